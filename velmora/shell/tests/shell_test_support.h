// The shell's tests: fresh settings and event log per test, test-server
// processes, and clicks on the inline elements of the full-window views.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <nlohmann/json.hpp>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/typs/eventlog.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/tests/idle_script.h"

namespace velmora::testing {

using namespace vcltest;

class TShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Dir = std::filesystem::temp_directory_path() / ("shell_" + std::to_string(::getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    SetConnectionSettings(std::make_unique<typs::TSettingsManager>(Path("webservice.ini"), true, false));
    SetUISettings(std::make_unique<typs::TSettingsManager>(Path("ui-settings.ini"), true, false));
    typs::OpenEventLog(platform::rtl::StringToUtf8(Path("system-log.db3")));
    RunScriptWhenIdle(Script);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    typs::CloseEventLog();
    SetCommandLine({});
    FinalizeGlobals();
    std::filesystem::remove_all(Dir);
    Pump();
  }
  String Path(const char* name) const { return platform::rtl::Utf8ToString((Dir / name).string()); }

  // A shown main form started against the address; its posted start-up run.
  std::unique_ptr<TfrmMain> StartForm(const std::string& url) {
    SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(url)});
    auto form = std::make_unique<TfrmMain>(nullptr);
    form->Show();
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    return form;
  }

  // Clicks the middle of an inline element of a rich-content view.
  static void ClickElement(layout::TRichContentControl* View, layout::TInlineElement* E) {
    Pump();
    ASSERT_NE(E, nullptr);
    RECT r;
    ASSERT_TRUE(E->GetRect(r));
    POINT off = View->HostScrollOffset();
    POINT p{(r.left + r.right) / 2 - off.x, (r.top + r.bottom) / 2 - off.y};
    ClientToScreen(View->Handle(), &p);
    Click(p);
    Pump();
  }
  // Focuses an inline edit and types into it (replacing its text).
  static void TypeInto(layout::TInlineEdit* Edit, const String& Text) {
    Pump();
    Edit->EditControl()->SetFocus();
    Edit->SetText(String());
    Type(Text);
  }

  static std::string Control(const qov::TTestServerProcess& Server, const std::string& PathAndQuery) {
    return qov::ControlGet(Server.Port(), PathAndQuery);
  }
  // The paths the server was asked for.
  static std::vector<std::string> Paths(const qov::TTestServerProcess& Server) {
    std::vector<std::string> out;
    for (const auto& r : nlohmann::json::parse(Control(Server, "/_control/log"))) out.push_back(r["path"]);
    return out;
  }
  static bool Asked(const qov::TTestServerProcess& Server, const std::string& Path) {
    for (const std::string& p : Paths(Server))
      if (p == Path) return true;
    return false;
  }

  std::filesystem::path Dir;
  TIdleScript Script;
};

// The event log's messages as "source:message" lines in the order they
// were written, read with the sqlite3 tool.
inline std::string EventLogMessages(const std::filesystem::path& Db) {
  const std::string cmd =
      "sqlite3 '" + Db.string() + "' 'SELECT source || \":\" || message FROM entries ORDER BY id'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

}  // namespace velmora::testing
