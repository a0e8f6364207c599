// The program end to end on the headless backend, against a test-server
// process, in fresh per-user folders: the start-up of the entry, signing in
// through the pick list, a page by its shortcut, a search result, signing
// out, closing (placement and pane widths saved, the event log's entries),
// and an unreachable address mended in the connection view.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/file_trouble.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/shell/app_startup.h"
#include "velmora/shell/ctl_search_pane.h"
#include "velmora/shell/dialog_login.h"
#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/page_welds.h"
#include "velmora/shell/tests/shell_test_support.h"
#include "velmora/shell/view_main.h"
#include "velmora/shell/view_ws_config.h"

namespace velmora {
namespace {

using testing::TShellTest;
using namespace vcltest;

class EndToEndTest : public TShellTest {
 protected:
  void SetUp() override {
    TShellTest::SetUp();
    // The program makes its own stores and event log in the user's folders.
    SetConnectionSettings(nullptr);
    SetUISettings(nullptr);
    typs::CloseEventLog();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_DIRS"}) {
      const char* v = std::getenv(name);
      Saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (Dir / "config").c_str(), 1);
    StartProgram();
  }
  void TearDown() override {
    TShellTest::TearDown();
    for (auto& [name, value] : Saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // The page of the main view's current node.
  TBasePage* Page(TfrmMain& Form) const { return Form.FViewMain ? Form.FViewMain->CurrentPage() : nullptr; }
  // A key pressed while the current page has the focus.
  void PageKey(TfrmMain& Form, int Vk, TShiftState Mods) {
    Page(Form)->SetFocus();
    Press(Vk, Mods);
    Pump();
  }
  static std::string LogMessages() {
    return testing::EventLogMessages(platform::rtl::StringToUtf8(typs::EventLogFileName));
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

TEST_F(EndToEndTest, SignInShortcutSearchSignOutAndClose) {
  qov::TTestServerProcess server;
  auto form = StartForm(server.Base());
  ASSERT_NE(form->FViewMain, nullptr);
  EXPECT_NE(dynamic_cast<THomePage*>(Page(*form)), nullptr);
  EXPECT_TRUE(form->FViewMain->SignInButton()->Visible());

  // Ctrl+L asks for a sign-in: the pick list, "Administrator", the password.
  bool picked = false;
  Script.push_back([&] {
    auto* d = dynamic_cast<TLoginSelectDialog*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    for (common::TPickListItem* item : d->UserList()->Items())
      if (item->Caption() == u"Administrator") {
        d->UserList()->ClickItem(item);
        picked = true;
      }
  });
  Script.push_back([] {
    Type(u"admin");
    Key(VK_RETURN);
  });
  PageKey(*form, 'L', ssCtrl);
  EXPECT_TRUE(picked);
  ASSERT_NE(GetSignedInUser(), nullptr);
  EXPECT_EQ(GetSignedInUser()->GetName(), u"Administrator");
  EXPECT_TRUE(form->FViewMain->SignOutButton()->Visible());
  EXPECT_FALSE(form->FViewMain->SignInButton()->Visible());

  // Ctrl+Shift+4: the users page.
  PageKey(*form, '4', ssCtrl | ssShift);
  EXPECT_NE(dynamic_cast<TUsersPage*>(Page(*form)), nullptr);

  // A search result opens its page.
  TViewMain* view = form->FViewMain;
  view->ShowSearchPane();
  auto* pane = dynamic_cast<TSearchPane*>(view->SearchPane());
  ASSERT_NE(pane, nullptr);
  pane->SetUserSize(380, 380);
  pane->UpdateSize();
  pane->Focus();
  Pump();
  Type(u"W-102");
  Pump();
  layout::TFlow* results = pane->SearchResults()->Flow();
  TNavLink* weld = nullptr;
  for (int i = 0; i < results->ItemCount() && !weld; ++i)
    if (auto* p = dynamic_cast<layout::TParagraph*>(results->Items(i)))
      for (int r = 0; r < p->RunCount() && !weld; ++r) weld = dynamic_cast<TNavLink*>(p->Runs(r)->Link());
  ASSERT_NE(weld, nullptr);
  Headless()->Advance(2000);
  ClickElement(pane->SearchResults(), weld->InlineElements.front());
  EXPECT_NE(dynamic_cast<TWeldsPage*>(Page(*form)), nullptr);

  // Sign Out: the server ends the session.
  ShellHooks().SignOut();
  Pump();
  EXPECT_EQ(GetSignedInUser(), nullptr);
  EXPECT_TRUE(Asked(server, "/users/end_session"));
  EXPECT_TRUE(form->FViewMain->SignInButton()->Visible());

  // Closing keeps the placement and the pane widths.
  form->SetBounds(40, 50, 820, 640);
  view->NavPane()->SetUserSize(210, 210);
  view->NavPane()->UpdateSize();
  const int navWidth = view->NavPane()->Width();
  form.reset();
  typs::CloseEventLog();
  typs::TSettingsManager ui(typs::UiSettingsFileName, false, false);
  EXPECT_EQ(ui.GetSetting(u"application", u"window-left", u""), u"40");
  EXPECT_EQ(ui.GetSetting(u"application", u"window-width", u""), u"820");
  EXPECT_EQ(ui.GetSetting(u"application", u"is-window-maximized", u""), u"0");
  EXPECT_EQ(ui.GetSetting(u"TViewMain", u"sidebar-width", u""), platform::rtl::IntToStr(navWidth));
  const std::string log = LogMessages();
  EXPECT_NE(log.find("GENERAL:App Started"), std::string::npos) << log;
  EXPECT_NE(log.find("main:Starting Application"), std::string::npos) << log;
}

// The start reads no database before the main window's first frame: the
// log opens once a frame went to the desktop, its first rows those written
// before, in order. A window that never shows a frame keeps it shut two
// seconds at most.
TEST_F(EndToEndTest, TheEventLogOpensAfterTheFirstFrameWithTheRowsWrittenBefore) {
  const std::filesystem::path db(platform::rtl::StringToUtf8(typs::EventLogFileName));
  for (const bool presented : {true, false}) {
    SCOPED_TRACE(presented ? "a frame presented" : "no frame");
    typs::WriteLogEntry(typs::llWarn, u"GENERAL", u"before the frame", u"");
    TTestHost host(nullptr);
    host.SetBounds(10, 10, 120, 80);
    ShowWindow(host.Handle(), SW_SHOW);
    OpenEventLogAfterFirstFrame(host.Handle());
    Headless()->Advance(50);
    Pump();  // painted, but nothing presented yet
    EXPECT_FALSE(std::filesystem::exists(db));
    if (presented)
      UpdateWindow(host.Handle());
    else
      Headless()->Advance(2000);
    Headless()->Advance(20);
    Pump();
    typs::WaitForEventLogPurge();  // the open runs behind the window
    ASSERT_TRUE(std::filesystem::exists(db));
    EXPECT_EQ(LogMessages(), "GENERAL:App Started\nGENERAL:before the frame\n");
    // The next start: a fresh log, put off again.
    typs::CloseEventLog();
    std::filesystem::remove(db);
    StartProgram();
  }
}

// Homes as people have them: a home folder that is a link (as /home is on
// some systems) and the program's data folder linked to another disk. The
// start keeps its event log there and says nothing about links; and a save
// cut short by a program killed during it leaves nothing behind.
TEST_F(EndToEndTest, AHomeThatIsALinkKeepsItsEventLog) {
  typs::CloseEventLog();
  namespace fs = std::filesystem;
  const fs::path realHome = Dir / "real-home", otherDisk = Dir / "other-disk";
  fs::create_directories(realHome / ".local/share");
  fs::create_directories(otherDisk / "korvanthe/velmora/4");
  fs::create_directory_symlink(realHome, Dir / "home");
  fs::create_directory_symlink(otherDisk / "korvanthe", realHome / ".local/share/korvanthe");
  const char* oldHome = std::getenv("HOME");
  const std::optional<std::string> savedHome = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
  struct TRestoreHome {
    const std::optional<std::string>& Home;
    ~TRestoreHome() {
      if (Home)
        setenv("HOME", Home->c_str(), 1);
      else
        unsetenv("HOME");
    }
  } restoreHome{savedHome};
  setenv("HOME", (Dir / "home").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  // What a program killed while it saved its window's place left.
  const pid_t killed = fork();
  if (killed == 0) _exit(0);
  waitpid(killed, nullptr, 0);
  const fs::path left = otherDisk / ("korvanthe/velmora/4/ui-settings.ini." + std::to_string(killed) + "-0.tmp~");
  std::ofstream(left) << "[application]\nwindow-left=";
  fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::minutes(5));

  std::vector<String> said;
  typs::SetFileTroubleNotice([&](const String& Text) { said.push_back(Text); });
  struct TEnd {
    ~TEnd() { typs::SetFileTroubleNotice(nullptr); }
  } end;
  ASSERT_NO_THROW(StartProgram());
  TTestHost host(nullptr);
  host.SetBounds(10, 10, 120, 80);
  ShowWindow(host.Handle(), SW_SHOW);
  OpenEventLogAfterFirstFrame(host.Handle());
  UpdateWindow(host.Handle());
  Headless()->Advance(20);
  Pump();
  typs::WaitForEventLogPurge();
  typs::CloseEventLog();
  EXPECT_TRUE(said.empty()) << platform::rtl::StringToUtf8(said.front());
  EXPECT_EQ(testing::EventLogMessages((otherDisk / "korvanthe/velmora/4/logs/system-log.db3").string()),
            "GENERAL:App Started\n");
  EXPECT_FALSE(fs::exists(left));
}

// The access cover's own Sign In button: the sign-in runs once its click
// has returned, and the cover it rebuilds the page without is gone then.
TEST_F(EndToEndTest, TheCoversSignInButtonSignsInAfterItsClick) {
  qov::TTestServerProcess server;
  auto form = StartForm(server.Base());
  PageKey(*form, '8', ssCtrl | ssShift);
  auto* page = dynamic_cast<TAlgorithmPresetsPage*>(Page(*form));
  ASSERT_NE(page, nullptr);
  layout::TRichContentControl* cover = page->AccessDeniedPanel();
  ASSERT_NE(cover, nullptr);
  layout::TInlineButton* signIn = nullptr;
  layout::TFlow* flow = cover->Flow();
  for (int i = 0; i < flow->ItemCount() && !signIn; ++i)
    if (auto* p = dynamic_cast<layout::TParagraph*>(flow->Items(i)))
      for (int r = 0; r < p->RunCount() && !signIn; ++r) signIn = dynamic_cast<layout::TInlineButton*>(p->Runs(r));
  ASSERT_NE(signIn, nullptr);
  bool coverAliveAtPrompt = false;
  Script.push_back([&] {
    auto* d = dynamic_cast<TLoginSelectDialog*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    // The click has returned before the prompt shows; the cover is still the page's.
    coverAliveAtPrompt = page->AccessDeniedPanel() == cover;
    for (common::TPickListItem* item : d->UserList()->Items())
      if (item->Caption() == u"Administrator") d->UserList()->ClickItem(item);
  });
  Script.push_back([] {
    Type(u"admin");
    Key(VK_RETURN);
  });
  ClickElement(cover, signIn);
  Pump();
  EXPECT_TRUE(coverAliveAtPrompt);
  ASSERT_NE(GetSignedInUser(), nullptr);
  EXPECT_EQ(Page(*form), page);
  EXPECT_EQ(page->AccessDeniedPanel(), nullptr);
}

// A file where the logs folder should be (or the cache's) does not stop the
// start: the program runs without its event log and says why once its
// window is up.
TEST_F(EndToEndTest, AFileWhereTheLogsFolderShouldBeDoesNotStopTheStart) {
  // The start is made again, over a file in the logs folder's place.
  typs::CloseEventLog();
  const std::filesystem::path logs =
      platform::rtl::StringToUtf8(platform::rtl::ExcludeTrailingPathDelimiter(typs::LogsFolder));
  std::filesystem::remove_all(logs);
  std::ofstream(logs) << "a file, not a folder";
  InstallFileTroubleNotice();
  struct TEnd {
    ~TEnd() { UninstallFileTroubleNotice(); }
  } end;
  ASSERT_NO_THROW(StartProgram());
  qov::TTestServerProcess server;
  std::vector<String> said;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  auto form = std::make_unique<TfrmMain>(nullptr);
  form->OnShowFileTrouble = [&](const String& Text) { said.push_back(Text); };
  form->Show();
  OpenEventLogAfterFirstFrame(form->Handle());
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  EXPECT_NE(form->FViewMain, nullptr);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], u"A file stands where the folder “" + platform::rtl::Utf8ToString(logs.string()) +
                         u"” should be: the program runs without its event log.");
  EXPECT_FALSE(std::filesystem::exists(logs / "system-log.db3"));
}

TEST_F(EndToEndTest, AnUnreachableAddressIsMendedInTheConnectionView) {
  qov::TTestServerProcess server;
  auto form = StartForm("http://127.0.0.1:1");
  EXPECT_EQ(form->FViewMain, nullptr);
  TViewWebServiceConfig* view = form->FViewWebServiceConfig;
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->CancelButton(), nullptr);
  TypeInto(view->UrlEdit(), platform::rtl::Utf8ToString(server.Base()));
  ClickElement(view, view->ConnectButton());
  Pump();
  ASSERT_NE(form->FViewMain, nullptr);
  EXPECT_TRUE(form->FViewMain->Visible());
  EXPECT_NE(dynamic_cast<THomePage*>(Page(*form)), nullptr);
  EXPECT_EQ(form->FViewWebServiceConfig, nullptr);
  // The address is kept for the next start.
  EXPECT_EQ(GetConnectionSettings()->GetSetting(u"connection", u"url", u""),
            platform::rtl::Utf8ToString(server.Base()));
  EXPECT_GE(typs::CountLogEntries(typs::llWarn, u"DATA"), 1);
}

}  // namespace
}  // namespace velmora
