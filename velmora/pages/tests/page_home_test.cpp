// The home page against test-server processes: the notes on a data server
// that runs on this computer, read from its configuration file in fresh
// XDG folders.
#include "velmora/pages/page_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/shell/globals.h"

namespace velmora {
namespace {

using namespace vcltest;
using namespace layout;
namespace fs = std::filesystem;

// Gives each test an empty data folder, configuration folder and event log of its own. The web
// service is global: a test sets it to a client on its stack, and TearDown clears it even if the
// test stopped early.
class HomePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Dir = fs::temp_directory_path() / ("home_page_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
    // The folders are searched in the order listed, so a file written by a test is found before
    // one installed under /etc/xdg.
    setenv("XDG_CONFIG_DIRS", ((Dir / "config").string() + ":/etc/xdg").c_str(), 1);
    // Must follow the two setenv calls, as the paths are worked out from these variables.
    typs::InitAppPaths();
    typs::OpenEventLog((Dir / "system-log.db3").string());
    fs::create_directories(Dir / "config/korvanthe/qov2");
  }
  void TearDown() override {
    SetWebService(nullptr);
    // The log is closed before its database file is removed with the folder.
    typs::CloseEventLog();
    fs::remove_all(Dir);
    Pump();
  }
  void WriteConfig(const std::string& bytes) {
    // Binary mode keeps the byte order marks and zero bytes as given, and the temporary stream
    // closes at the end of the statement, so the file is complete before a page reads it.
    std::ofstream(Dir / "config/korvanthe/qov2/qov-server.json", std::ios::binary) << bytes;
  }
  // The texts of the page's information boxes, in order.
  static std::vector<String> InfoBoxes(THomePage& Page) {
    // A box is told from other paragraphs by its background colour, and its text is the first run,
    // which has to be a TInlineText for the cast to hold.
    std::vector<String> out;
    TFlow* flow = Page.Content()->Flow();
    for (int i = 0; i < flow->ItemCount(); ++i)
      if (auto* p = dynamic_cast<TParagraph*>(flow->Items(i)); p && p->BkColor != clNoneRef)
        out.push_back(static_cast<TInlineText*>(p->Runs(0))->Text());
    return out;
  }
  fs::path Dir;
};

// The configuration is looked at only if the server in use is on this computer. A loopback url
// gives the incomplete note, another host the complete one, and no usable url just the warning
// about this PC. Of the cases without a url, only a missing file and invalid JSON leave a debug
// row.
TEST_F(HomePageTest, NotesOnADataServerOnThisComputer) {
  qov::TTestServerProcess local;
  qov::TTestServerProcess remote({"--host", "127.0.0.2"});  // stands for another computer
  const String incomplete = u"WARNING: Server Configuration Incomplete!";
  const String complete = u"QOV Server Configuration Complete!";
  const String pointing = u"WARNING: Velmora pointing to this PC.";
  static const char kUtf16[] = "\xFF\xFE{\0\"\0s\0e\0r\0v\0e\0r\0\"\0:\0{\0\"\0u\0r\0l\0\"\0:\0\"\0h\0\"\0}\0}\0";
  // The text is full of zero bytes, so its length is taken from the array, less the closing zero
  // that the compiler adds. Its url is "h", which is not a loopback host, hence the complete note.
  const std::string utf16(kUtf16, sizeof kUtf16 - 1);
  // Boxes holds how each expected text begins, in page order; the comparison cuts the real text to
  // that length.
  struct Case {
    const char* Name;
    bool Local;
    const char* File;  // null: no file
    std::vector<String> Boxes;
    const char16_t* Logged;  // debug row of GENERAL, null: none
    const char16_t* Details;
  } cases[] = {
      {"another computer", false, R"({"server":{"url":"http://127.0.0.1:8080"}})", {}, nullptr, nullptr},
      {"loopback with a port",
       true,
       R"({"server":{"url":"http://127.0.0.1:8080"}})",
       {incomplete, pointing},
       nullptr,
       nullptr},
      {"localhost", true, R"({"server":{"url":"https://localhost"}})", {incomplete, pointing}, nullptr, nullptr},
      {"a real host",
       true,
       "\xEF\xBB\xBF{\"server\":{\"url\":\"https://qov.plant.example\"}}",
       {complete, pointing},
       nullptr,
       nullptr},
      {"UTF-16", true, utf16.c_str(), {complete, pointing}, nullptr, nullptr},
      {"no file", true, nullptr, {pointing}, u"QOV not running on this PC.", u""},
      {"no JSON", true, "{server:", {pointing}, u"qov-server.json can't parse", u"Invalid JSON"},
      {"no url member", true, R"({"server":{"port":443}})", {pointing}, nullptr, nullptr},
      {"server not an object", true, R"({"server":"http://127.0.0.1"})", {pointing}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Takes away the file of the case before, so that a null File really means no file.
    fs::remove(Dir / "config/korvanthe/qov2/qov-server.json");
    // The UTF-16 case is known by its pointer, since a string built from that pointer would stop
    // at the first zero byte, after three bytes.
    if (c.File) WriteConfig(c.File == utf16.c_str() ? utf16 : std::string(c.File));
    const std::string base = c.Local ? local.Base() : remote.Base("http", "127.0.0.2");
    // A new client for each case makes a new connection, so a note that is logged once for each
    // connection can be logged again.
    TWSInstance client(platform::rtl::Utf8ToString(base), true, 0);
    SetWebService(&client);
    // The log is kept across the cases, so rows are counted as a difference.
    const int before = typs::CountLogEntries(typs::llDebug, u"GENERAL");
    std::unique_ptr<TBasePage> page(TBasePage::CreateNew(THomePage::Class(), nullptr));
    auto* home = static_cast<THomePage*>(page.get());
    const std::vector<String> boxes = InfoBoxes(*home);
    // Has to stop the test on a mismatch, as the loop below indexes both lists by the same number.
    ASSERT_EQ(boxes.size(), c.Boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
      EXPECT_EQ(boxes[i].substr(0, c.Boxes[i].size()), c.Boxes[i]) << platform::rtl::StringToUtf8(boxes[i]);
    EXPECT_EQ(typs::CountLogEntries(typs::llDebug, u"GENERAL"), before + (c.Logged ? 1 : 0));
    if (c.Logged) {
      typs::TLogEntries rows;
      // Asks for one row. In the invalid JSON case the log already holds the row of the missing
      // file, so the row returned must be the newest.
      typs::QueryLogEntries(1, typs::llDebug, u"GENERAL", 0, 0, rows);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].Level, typs::llDebug);
      EXPECT_EQ(rows[0].Message, c.Logged);
      EXPECT_EQ(rows[0].Details, c.Details);
    }
    SetWebService(nullptr);
  }
}

// The page is built again whenever the tree is read (twice at each start
// and each Connect): the note that no data server runs here goes to the
// event log once for each connection.
TEST_F(HomePageTest, TheNoteOnNoLocalServerIsLoggedOnceForEachConnection) {
  qov::TTestServerProcess local;
  const int before = typs::CountLogEntries(typs::llDebug, u"GENERAL");
  // Connect makes the new client while the old one still stands.
  TWSInstance first(platform::rtl::Utf8ToString(local.Base()), true, 0);
  // Both clients stand through the whole loop, so the two connections are distinct objects at
  // distinct addresses.
  TWSInstance second(platform::rtl::Utf8ToString(local.Base()), true, 0);
  for (int connection = 0; connection < 2; ++connection) {
    SetWebService(connection == 0 ? &first : &second);
    for (int build = 0; build < 2; ++build)
      std::unique_ptr<TBasePage>(TBasePage::CreateNew(THomePage::Class(), nullptr)).reset();
    // Two builds add one row: the count is one above the start after the first connection and two
    // after the second. No configuration file is written here, so the missing file is what gets
    // logged.
    EXPECT_EQ(typs::CountLogEntries(typs::llDebug, u"GENERAL"), before + connection + 1);
    SetWebService(nullptr);
  }
}

// The warning that names the menu path wraps between its steps at any
// width, never inside an arrow, and the arrows look as typed.
TEST_F(HomePageTest, TheMenuPathOfTheWarningWrapsBetweenItsSteps) {
  qov::TTestServerProcess local;
  TWSInstance client(platform::rtl::Utf8ToString(local.Base()), true, 0);
  SetWebService(&client);
  std::unique_ptr<TBasePage> page(TBasePage::CreateNew(THomePage::Class(), nullptr));
  TFlow* flow = static_cast<THomePage*>(page.get())->Content()->Flow();
  TParagraph* warning = nullptr;
  for (int i = 0; i < flow->ItemCount(); ++i)
    if (auto* p = dynamic_cast<TParagraph*>(flow->Items(i)); p && p->BkColor != clNoneRef &&
                                                            static_cast<TInlineText*>(p->Runs(0))->Text().find(
                                                                u"Velmora pointing") != String::npos)
      warning = p;
  ASSERT_NE(warning, nullptr);
  const String text = static_cast<TInlineText*>(warning->Runs(0))->Text();
  HDC dc = GetDC(nullptr);
  SIZE typed{}, shown{};
  GetTextExtentPoint32W(dc, u"File -> Data", 12, &typed);
  // U+2060, the word joiner, forbids a line break between the dash and the bracket. It makes 13
  // characters of 12 and must add no width, or the arrow would look torn.
  GetTextExtentPoint32W(dc, u"File -\u2060> Data", 13, &shown);
  EXPECT_EQ(shown.cx, typed.cx);
  int wrapped = 0;
  // Goes through the widths pixel by pixel, so that breaks fall at many different places in the
  // text.
  for (int width = 100; width <= 1200; ++width) {
    warning->Layout(dc, width, 0);
    // Compares the last box of a line with the first box of the next. Both sides are needed: a
    // break before the joiner leaves a dash at the line's end, one after it puts the bracket at
    // the next line's start.
    for (size_t l = 1; l < warning->Lines.size(); ++l) {
      const TInlineBox& last = warning->Boxes[size_t(warning->Lines[l - 1].LastBoxIndex)];
      const TInlineBox& first = warning->Boxes[size_t(warning->Lines[l].FirstBoxIndex)];
      const String end = text.substr(size_t(last.FirstChar), size_t(last.ContentChars));
      const String start = text.substr(size_t(first.FirstChar), size_t(first.TotalChars));
      ASSERT_FALSE(!end.empty() && end.back() == u'-') << "width " << width;
      ASSERT_FALSE(!start.empty() && start.front() == u'>') << "width " << width;
    }
    wrapped = std::max(wrapped, static_cast<int>(warning->Lines.size()));
  }
  ReleaseDC(nullptr, dc);
  // Shows that the text did wrap into more than five lines at some width; without that the checks
  // in the loop could pass with nothing to compare.
  EXPECT_GT(wrapped, 5);
}

// The picture behind the title ends where the first section begins, at
// every density: it never runs across the links below.
TEST_F(HomePageTest, ThePictureBehindTheTitleEndsAboveTheFirstSection) {
  const TBackTo96 back;
  for (const int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    // Set before the page is made, so that the page is built and laid out at this density.
    Headless()->SetDpi(dpi);
    std::unique_ptr<TBasePage> page(TBasePage::CreateNew(THomePage::Class(), nullptr));
    auto* home = static_cast<THomePage*>(page.get());
    ASSERT_NE(home->Background(), nullptr);
    page->SetBounds(0, 0, 1200, 800);
    page->Show();
    Pump();
    TRichContentControl* content = home->Content();
    // Messages are pumped and the content is painted before its pixels are read and the items'
    // origins are asked for.
    content->Update();
    TFlow* flow = content->Flow();
    int tx = 0, titleTop = 0, hx = 0, headerTop = 0;
    ASSERT_TRUE(flow->Items(0)->GetOrigin(tx, titleTop));
    ASSERT_TRUE(flow->Items(1)->GetOrigin(hx, headerTop));
    const int right = content->ClientWidth() - 4;
    // Looks at the right-hand quarter of one pixel row, where the picture shows. With a client
    // width of 1200, right is 1196 and x runs from 897 to 1195. The mask drops the top byte, so
    // only the colour counts.
    const auto white = [&](int y) {
      for (int x = right * 3 / 4; x < right; ++x)
        if ((ReadWindowPixel(content->Handle(), x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
      return true;
    };
    // Proves that the picture is painted in the strip examined; otherwise a page with no picture
    // at all would pass the check below.
    EXPECT_FALSE(white(titleTop + flow->Items(0)->Height / 2)) << "the picture behind the title";
    // The header's upper half (its line runs along its bottom).
    for (int y = headerTop; y < headerTop + flow->Items(1)->Height / 2; ++y) EXPECT_TRUE(white(y)) << y;
    // The page goes, and its remaining messages are handled, before the next round changes the
    // density.
    page.reset();
    Pump();
  }
}

TEST_F(HomePageTest, TheIncompleteNoteNamesTheFileOnThisComputer) {
  qov::TTestServerProcess local;
  // An address without a scheme is still recognised as loopback, so the incomplete note appears;
  // likewise a client connected by the name localhost counts as this computer.
  WriteConfig(R"({"server":{"url":"127.0.0.1"}})");
  TWSInstance client(platform::rtl::Utf8ToString(local.Base("http", "localhost")), true, 0);
  SetWebService(&client);
  std::unique_ptr<TBasePage> page(TBasePage::CreateNew(THomePage::Class(), nullptr));
  const std::vector<String> boxes = InfoBoxes(*static_cast<THomePage*>(page.get()));
  ASSERT_EQ(boxes.size(), 2u);
  const String file = platform::rtl::Utf8ToString((Dir / "config/korvanthe/qov2/qov-server.json").string());
  EXPECT_NE(boxes[0].find(file), String::npos);
  EXPECT_EQ(boxes[0].find(u"C:\\ProgramData"), String::npos);
  EXPECT_NE(boxes[0].find(u"\r\nIn order"), String::npos);

  // The information rows: the program's version, the server's and its address.
  TFlow* flow = static_cast<THomePage*>(page.get())->Content()->Flow();
  TTable* info = nullptr;
  int tables = 0;
  for (int i = 0; i < flow->ItemCount(); ++i)
    if (auto* t = dynamic_cast<TTable*>(flow->Items(i)); t && ++tables == 2) info = t;
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->Body()->Rows.size(), 3u);
  // Reads a cell by its first item, which must be a TSimplePara, as the cast does not check it.
  auto cell = [&](size_t row, size_t col) {
    return static_cast<TSimplePara*>(info->Body()->Rows[row]->FCells[col]->Items(0))->Text();
  };
  EXPECT_EQ(cell(1, 0), u"Data Server (QOV) Version:");
  EXPECT_EQ(cell(1, 1), client.Version());
  // Two empty versions would also be equal, so the server must really have reported one.
  EXPECT_FALSE(client.Version().empty());
  EXPECT_EQ(cell(2, 1), client.Url());
}

}  // namespace
}  // namespace velmora
