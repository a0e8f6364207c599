// The add-image step on the headless backend, through both ways of opening
// the chosen file (the shell dialog with its bounded copy and the classic
// dialog with a file stream): pictures made by ImageMagick, a text file, a
// file that went away, and the sizes around one copy buffer.
#include "velmora/pages/dlg_add_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "libs/g32/g32_streaming.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/tests/address_space_limit.h"
#include "platform/sys/sys_version.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_dialogs.h"
#include "velmora/shell/tests/idle_script.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace vcltest;
using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

String U(const fs::path& p) { return platform::rtl::Utf8ToString(p.string()); }

void WriteBytes(const fs::path& p, size_t n) {
  std::ofstream f(p, std::ios::binary);
  for (size_t i = 0; i < n; ++i) f.put(static_cast<char>(i * 7 + 3));
}

// Both ways of opening a file: the shell dialog (version 10) and the classic
// one (version 5).
class AddImageTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    RunScriptWhenIdle(Script);
    platform::sys::Win32MajorVersion = GetParam();
    Dir = fs::temp_directory_path() / ("add_image_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    FileDialogProvider = [this](TFileDialogRequest& r) {
      Requests.push_back(r);
      if (Choice.empty()) return false;
      r.Files = {Choice};
      r.FileName = Choice;
      return true;
    };
  }
  void TearDown() override {
    FileDialogProvider = nullptr;
    platform::sys::Win32MajorVersion = 10;
    Application->OnIdle = nullptr;
    fs::remove_all(Dir);
    Pump();
  }
  // A picture written by ImageMagick; Format forces the writer ("PNG32:").
  fs::path Make(const std::string& name, const std::string& convertArgs, const std::string& Format = "") {
    const fs::path p = Dir / name;
    const std::string cmd = "convert " + convertArgs + " '" + Format + p.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return p;
  }
  // Runs the step; the text of a message box it showed, if any.
  bool Run(TAddImageDlg& dlg, String& told) {
    Script.push_back([&told] {
      TCustomForm* box = Screen->ActiveForm();
      if (!box) return;
      auto* text = dynamic_cast<TControl*>(box->FindComponent(u"Message"));
      told = text ? text->Caption() : u"<no message>";
      Key(VK_RETURN);
    });
    const bool ok = dlg.Execute();
    if (!Script.empty()) Script.clear();
    EXPECT_EQ(Screen->Cursor(), crDefault);
    return ok;
  }

  fs::path Dir;
  String Choice;
  std::vector<TFileDialogRequest> Requests;
  TIdleScript Script;
};

TEST_P(AddImageTest, CancellingAnswersFalseWithoutAMessage) {
  TAddImageDlg dlg(nullptr);
  String told;
  EXPECT_FALSE(Run(dlg, told));
  EXPECT_EQ(told, u"");
  EXPECT_EQ(dlg.FPixmap, nullptr);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Kind, TFileDialogKind::fdkOpen);
}

// The dialog offers the pictures first, every file second, and opens where
// the last picture was added from (a picture that could not be read moves
// nothing).
TEST_P(AddImageTest, TheDialogOffersPicturesFirstAndOpensWhereTheLastOneCameFrom) {
  fs::create_directories(Dir / "photos");
  Choice = U(Make("photos/door.png", "-size 4x3 xc:red"));
  TAddImageDlg first(nullptr);
  String told;
  ASSERT_TRUE(Run(first, told));
  ASSERT_EQ(Requests.size(), 1u);
  ASSERT_EQ(Requests[0].Filters.size(), 2u);
  EXPECT_NE(Requests[0].Filters[0].Masks.find(u"*.png"), String::npos);
  EXPECT_NE(Requests[0].Filters[0].Masks.find(u"*.jpg"), String::npos);
  EXPECT_EQ(Requests[0].Filters[1].Masks, u"*");
  EXPECT_EQ(Requests[0].FilterIndex, 1);
  std::ofstream(Dir / "notes.txt") << "not a picture\n";
  Choice = U(Dir / "notes.txt");
  TAddImageDlg second(nullptr);
  EXPECT_FALSE(Run(second, told));
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[1].InitialDir, U(Dir / "photos"));
  Choice.clear();
  TAddImageDlg third(nullptr);
  EXPECT_FALSE(Run(third, told));
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_EQ(Requests[2].InitialDir, U(Dir / "photos"));
}

TEST_P(AddImageTest, TransparentPixelsArriveOnWhite) {
  // Red, half-transparent blue, fully transparent.
  Choice = U(Make("alpha.png", "-size 3x1 xc:none -fill red -draw 'point 0,0' -fill 'rgba(0,0,255,0.5)' "
                               "-draw 'point 1,0'", "PNG32:"));
  TAddImageDlg dlg(nullptr);
  String told;
  ASSERT_TRUE(Run(dlg, told));
  EXPECT_EQ(told, u"");
  ASSERT_NE(dlg.FPixmap, nullptr);
  ASSERT_EQ(dlg.FPixmap->Width(), 3);
  EXPECT_EQ(*dlg.FPixmap->PixelPtr(0, 0), 0xFFFF0000u);
  EXPECT_EQ(*dlg.FPixmap->PixelPtr(2, 0), 0xFFFFFFFFu);
  const uint32_t half = *dlg.FPixmap->PixelPtr(1, 0);
  EXPECT_EQ(half >> 24, 0xFFu);
  EXPECT_EQ(half & 0xFF, 0xFFu);                    // blue over white keeps full blue
  EXPECT_NEAR((half >> 16) & 0xFF, 0x80, 0x40);     // red and green half way to white
  EXPECT_EQ((half >> 16) & 0xFF, (half >> 8) & 0xFF);
}

TEST_P(AddImageTest, AnOpaqueJpegArrivesUnchanged) {
  const fs::path jpeg = Make("photo.jpg", "-size 40x30 gradient:yellow-navy -quality 90");
  Choice = U(jpeg);
  TAddImageDlg dlg(nullptr);
  String told;
  ASSERT_TRUE(Run(dlg, told));
  g32::TG32FileStream direct(Choice, 'r');
  auto want = g32::LoadPixmapFromStream(&direct);
  ASSERT_EQ(dlg.FPixmap->Width(), want->Width());
  ASSERT_EQ(dlg.FPixmap->Height(), want->Height());
  for (int y = 0; y < want->Height(); ++y)
    for (int x = 0; x < want->Width(); ++x) ASSERT_EQ(*dlg.FPixmap->PixelPtr(x, y), *want->PixelPtr(x, y));
}

TEST_P(AddImageTest, UnreadableFilesAreToldWithTheirFullPath) {
  const fs::path text = Dir / "notes.txt";
  std::ofstream(text) << "not a picture\n";
  const fs::path gone = Dir / "gone.png";
  for (const fs::path& p : {text, gone, Dir}) {
    Choice = U(p);
    TAddImageDlg dlg(nullptr);
    String told;
    EXPECT_FALSE(Run(dlg, told));
    EXPECT_EQ(told, u"Can not read graphic from file " + Choice);
    EXPECT_EQ(dlg.FPixmap, nullptr);
  }
}

// A picture beyond 8192 x 8192 pixels is added when memory allows; under a
// limit on the address space it is said in words (too large for the memory
// available, its size, what it needs and the limit), never as a program's
// fault, and the step ends without a picture.
TEST_P(AddImageTest, APictureTooLargeForTheMemoryIsSaidSoAndOneThatFitsIsAdded) {
  const fs::path big = Make("plan.png", "-size 9000x9000 xc:white", "PNG24:");
  Choice = U(big);
  {
    TAddImageDlg dlg(nullptr);
    String told;
    ASSERT_TRUE(Run(dlg, told)) << platform::rtl::StringToUtf8(told);
    EXPECT_EQ(dlg.FPixmap->Width(), 9000);
    EXPECT_EQ(dlg.FPixmap->Height(), 9000);
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own reservations leave no address-space limit to test";
#else
  // Room for the picture's pixmap, not for its decoding beside it.
  rtltest::TAddressSpaceLimit limit(400 << 20);
  ASSERT_TRUE(limit.Set());
  TAddImageDlg dlg(nullptr);
  String told;
  const bool added = Run(dlg, told);
  limit.Lift();
  EXPECT_FALSE(added);
  EXPECT_EQ(dlg.FPixmap, nullptr);
  const String want = u"The picture " + Choice + u" (9000 \u00D7 9000 pixels) is too large for the memory available: it "
                      u"needs about 618 MB, and the program may use at most " +
                      platform::rtl::IntToStr(limit.Megabytes()) +
                      u" MB in all.";
  EXPECT_EQ(told, want);
#endif
}

TEST_P(AddImageTest, TheChosenFileComesBackAsAStream) {
  WriteBytes(Dir / "data.bin", 70000);
  Choice = U(Dir / "data.bin");
  TOpenFileStreamInfo info;
  ASSERT_TRUE(OpenFileStream(info));
  EXPECT_EQ(info.FilePath, Choice);
  ASSERT_NE(info.Stream, nullptr);
  std::vector<char> got(70001);
  EXPECT_EQ(info.Stream->Read(got.data(), 70001), 70000);
  std::ifstream f(Dir / "data.bin", std::ios::binary);
  std::vector<char> want((std::istreambuf_iterator<char>(f)), {});
  got.resize(70000);
  EXPECT_EQ(got, want);

  Choice = U(Dir / "missing.bin");
  ASSERT_TRUE(OpenFileStream(info));  // picked, but nothing to open
  EXPECT_EQ(info.FilePath, Choice);
  EXPECT_EQ(info.Stream, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Paths, AddImageTest, ::testing::Values(10, 5),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param >= 6 ? "Shell" : "Classic"; });

TEST(CopyIStreamToStream, ReadsAtMostOneBufferAtATime) {
  struct Case {
    int64_t count;
    std::vector<int64_t> reads;
  };
  const Case cases[] = {{61440, {61440}}, {61441, {61440, 1}}, {0, {}}, {-5, {}}, {3, {3}}, {122881, {61440, 61440, 1}}};
  for (const Case& c : cases) {
    std::vector<int64_t> reads;
    g32::TG32DynMemoryStream target;
    const int64_t answered = CopyIStreamToStream(
        [&](void* Buffer, int64_t Count) {
          reads.push_back(Count);
          std::memset(Buffer, 0x5A, static_cast<size_t>(Count));
          return Count;
        },
        &target, c.count);
    EXPECT_EQ(reads, c.reads) << c.count;
    EXPECT_EQ(answered, std::max<int64_t>(c.count, 0));
    EXPECT_EQ(target.Size(), std::max<int64_t>(c.count, 0));
  }
}

TEST(CopyIStreamToStream, AShortOrFailedReadRaises) {
  g32::TG32DynMemoryStream target;
  for (int64_t answer : {int64_t{10}, int64_t{-1}}) {
    try {
      CopyIStreamToStream(
          [answer](void*, int64_t) {
            if (answer < 0) errno = EACCES;
            return answer;
          },
          &target, 100);
      ADD_FAILURE() << "no exception for " << answer;
    } catch (const platform::rtl::Exception& e) {
      EXPECT_EQ(e.Message().rfind(u"Copy Failed: ", 0), 0u) << platform::rtl::StringToUtf8(e.Message());
      EXPECT_GT(e.Message().size(), 13u);  // with the system's text
    }
  }
}

TEST(ReadShellItemToStream, FilesAroundOneBufferAreCopiedWhole) {
  const fs::path dir = fs::temp_directory_path() / ("shell_item_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (size_t n : {size_t{0}, size_t{61440}, size_t{61441}}) {
    WriteBytes(dir / "f", n);
    auto s = ReadShellItemToStream(platform::rtl::Utf8ToString((dir / "f").string()));
    ASSERT_NE(s, nullptr);
    auto* mem = dynamic_cast<g32::TG32DynMemoryStream*>(s.get());
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->Size(), static_cast<int32_t>(n));
    EXPECT_EQ(mem->Position(), 0);
    if (n) {
      EXPECT_EQ(static_cast<uint8_t*>(mem->Memory())[n - 1], static_cast<uint8_t>((n - 1) * 7 + 3));
    }
  }
  EXPECT_EQ(ReadShellItemToStream(platform::rtl::Utf8ToString((dir / "none").string())), nullptr);
  EXPECT_EQ(ReadShellItemToStream(platform::rtl::Utf8ToString(dir.string())), nullptr);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
