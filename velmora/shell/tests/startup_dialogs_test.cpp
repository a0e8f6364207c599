// The about and shortcut windows that the main form makes at start-up,
// against a test-server process: a hand-edited size must not take them away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "libs/typs/eventlog.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/shell/dlg_about.h"
#include "velmora/shell/dlg_keyboard_shortcuts.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"

namespace velmora {
namespace {

using namespace vcltest;
namespace fs = std::filesystem;

TEST(StartupDialogsTest, AStoredSizeThatIsNoNumberKeepsBothWindows) {
  Headless()->SetAutoAdvance(true);
  const fs::path dir = fs::temp_directory_path() / ("startup_dialogs_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto path = [&](const char* n) { return platform::rtl::Utf8ToString((dir / n).string()); };
  SetConnectionSettings(std::make_unique<typs::TSettingsManager>(path("webservice.ini"), true, false));
  SetUISettings(std::make_unique<typs::TSettingsManager>(path("ui-settings.ini"), true, false));
  typs::OpenEventLog(platform::rtl::StringToUtf8(path("system-log.db3")));
  GetUISettings()->SetSetting(u"TAboutDlg", u"width", u"1200.5");
  GetUISettings()->SetSetting(u"TKeyboardShortcutsDlg", u"height", u"tall");
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  {
    TfrmMain form(nullptr);
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    ASSERT_NE(form.FAboutWindow, nullptr);
    ASSERT_NE(form.FKeyboardShortcutsDlg, nullptr);
    EXPECT_EQ(typs::CountLogEntries(typs::llInfo, u"main"), 1);  // the guarded block ran to its end
    // Help > About and Help > Keyboard Shortcuts show them.
    PostMessageW(form.Handle(), UM_SHOW_ABOUT, 0, 0);
    PostMessageW(form.Handle(), UM_SHOW_SHORTCUTS, 0, 0);
    Application->ProcessMessages();
    EXPECT_TRUE(form.FAboutWindow->Visible());
    EXPECT_TRUE(form.FKeyboardShortcutsDlg->Visible());
    EXPECT_NE(dynamic_cast<TKeyboardShortcutsDlg*>(form.FKeyboardShortcutsDlg.get())->Content(), nullptr);
    form.FAboutWindow->SetBounds(0, 0, 700, 500);
  }
  // Freeing the form wrote whole numbers back.
  EXPECT_EQ(GetUISettings()->GetSetting(u"TAboutDlg", u"width", u""), u"700");
  const String height = GetUISettings()->GetSetting(u"TKeyboardShortcutsDlg", u"height", u"");
  EXPECT_FALSE(height.empty());
  EXPECT_EQ(height.find_first_not_of(u"0123456789"), String::npos);
  typs::CloseEventLog();
  SetCommandLine({});
  FinalizeGlobals();
  fs::remove_all(dir);
  Pump();
}

}  // namespace
}  // namespace velmora
