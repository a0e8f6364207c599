// The pages of the settings and template-revision area on the headless
// backend against a test data server process: the real main form connected
// to it (so that refusals take the program's own exception routing), the
// program's folders in a fresh temporary folder, a signed-in user, and a
// script of steps that run while a modal dialog waits.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "platform/net/tests/net_test_support.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/pages/page_base.h"
#include "velmora/shell/tests/idle_script.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"

namespace velmora::testing {

using namespace vcltest;

// Selects the node of the page class in the main view's tree; the page the
// main view then shows (null without a main view or for another class).
// Kept out of this header: the tree's header and the list box's do not go
// into one unit.
TBasePage* OpenMainViewPage(TfrmMain* Main, TPageClass PageClass);
// Selects the node of an entity page (a part's welds...) for that entity.
TBasePage* OpenMainViewEntityPage(TfrmMain* Main, TPageClass PageClass, int32_t EntityId);
// The page the main view shows now.
TBasePage* CurrentMainViewPage(TfrmMain* Main);
namespace fs = std::filesystem;

class TSettingsPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    UpdateErrors.clear();
    SignInPrompts.clear();
    Unrouted.clear();
    static int run = 0;
    Dir = fs::temp_directory_path() / ("settings_pages_" + std::to_string(::getpid()) + "_" + std::to_string(++run));
    fs::remove_all(Dir);
    fs::create_directories(Dir / "data");
    fs::create_directories(Dir / "config");
    fs::create_directories(Dir / "cache");
    setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
    typs::CacheFolder = platform::rtl::Utf8ToString((Dir / "cache").string() + "/");
    auto path = [&](const char* n) { return platform::rtl::Utf8ToString((Dir / n).string()); };
    SetConnectionSettings(std::make_unique<typs::TSettingsManager>(path("webservice.ini"), true, false));
    SetUISettings(std::make_unique<typs::TSettingsManager>(path("ui-settings.ini"), true, false));
    typs::OpenEventLog(platform::rtl::StringToUtf8(path("system-log.db3")));
    Server = std::make_unique<qov::TTestServerProcess>();
    SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(Server->Base())});
    RunScriptWhenIdle(Script);
  }

  void TearDown() override {
    Application->OnIdle = nullptr;
    EXPECT_TRUE(Script.empty()) << "steps left over";
    Script.clear();
    uni::HideBalloonHint();
    Page = nullptr;
    Sentinel.reset();
    Main.reset();
    OtherClient.reset();
    Pump();
    typs::CloseEventLog();
    SetCommandLine({});
    FinalizeGlobals();
    Server.reset();
    fs::remove_all(Dir);
  }

  // The main form, connected to the server, with `login` signed in (none
  // for an empty login). Refusals it routes to the update-error dialog are
  // collected in UpdateErrors; anything that would reach the crash dialog
  // after it in Unrouted.
  void StartMain(const String& login = u"admin", const String& password = u"admin") {
    Main = std::make_unique<TfrmMain>(nullptr);
    Main->OnShowUpdateError = [this](const String& m) { UpdateErrors.push_back(platform::rtl::StringToUtf8(m)); };
    // The rights prompt of the pages: recorded; nobody signs in there.
    Main->OnShowSignInDialog = [this](const String& t, const String& i, const String& d, bool allow) {
      SignInPrompts.push_back(platform::rtl::StringToUtf8(t + u" | " + i + u" | " + d) +
                              (allow ? " | sign-in offered" : ""));
      return false;
    };
    Main->SetBounds(0, 0, 1000, 760);
    Main->Show();
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    ASSERT_NE(GetWebService(), nullptr);
    Sentinel = std::make_unique<TApplicationEvents>(nullptr);
    Sentinel->OnException = [this](TObject*, platform::rtl::Exception& E) {
      Unrouted.push_back(platform::rtl::StringToUtf8(E.Message()));
    };
    if (!login.empty()) SignIn(login, password);
    ClearLog();
  }

  // A second person on the same server: `calls` run on a client of its own,
  // signed in as "inspector", as another program on the floor makes them.
  void AsOtherUser(const std::function<void()>& calls) {
    if (!OtherClient) {
      OtherClient = std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(Server->Base()), true, 0);
      ASSERT_TRUE(OtherClient->LoginToWebService(u"inspector", u"Weld4ever"));
    }
    WithWebService(*OtherClient, calls);
  }

  // The page of the class, opened by selecting its node in the main view's tree.
  template <class T>
  T* OpenPage() {
    Page = OpenMainViewPage(Main.get(), T::Class());
    Pump();
    EXPECT_NE(dynamic_cast<T*>(Page), nullptr);
    return dynamic_cast<T*>(Page);
  }

  void SignIn(const String& login, const String& password) {
    std::unique_ptr<TUser> user;
    ASSERT_TRUE(GetWebService()->LoginToWebService(login, password, user));
    ASSERT_NE(user, nullptr);
    Main->SignIn(std::move(user));
  }

  // --- the server ---
  std::string Control(const std::string& pathAndQuery) {
    return qov::ControlGet(Server->Port(), pathAndQuery);
  }
  // A rule of the test server, given as "path=/x&status=403&errors=Text".
  void Rule(const std::string& query) { ASSERT_EQ(Control("/_control/rule?" + nettest::EncodeQuery(query)), "ok"); }
  void ClearLog() { LogStart = nlohmann::json::parse(Control("/_control/log")).size(); }
  // The requests since the last ClearLog, as "METHOD /path".
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    const auto log = nlohmann::json::parse(Control("/_control/log"));
    for (size_t i = LogStart; i < log.size(); ++i)
      out.push_back(std::string(log[i]["method"]) + " " + std::string(log[i]["path"]));
    return out;
  }
  // The bodies of the requests since the last ClearLog with that method and path.
  std::vector<std::string> BodiesOf(const std::string& method, const std::string& path) {
    std::vector<std::string> out;
    const auto log = nlohmann::json::parse(Control("/_control/log"));
    for (size_t i = LogStart; i < log.size(); ++i)
      if (log[i]["method"] == method && log[i]["path"] == path) out.push_back(log[i]["body"]);
    return out;
  }
  // Requests that change data (everything but GET) since the last ClearLog.
  std::vector<std::string> Changes() {
    std::vector<std::string> out;
    for (const std::string& r : Requests())
      if (r.rfind("GET ", 0) != 0) out.push_back(r);
    return out;
  }

  // --- modal dialogs ---
  void Then(std::function<void()> step) { Script.push_back(std::move(step)); }
  static uni::TDialogBuilder* ActiveDialog() { return dynamic_cast<uni::TDialogBuilder*>(Screen->ActiveForm()); }
  // Every text of the active built dialog (caption first), joined by " | ".
  static std::string DialogTexts() {
    uni::TDialogBuilder* d = ActiveDialog();
    if (!d) return "(no dialog)";
    std::string out = platform::rtl::StringToUtf8(d->Caption());
    std::function<void(uni::TWidget*)> walk = [&](uni::TWidget* w) {
      if (auto* t = dynamic_cast<uni::TTextWidget*>(w)) out += " | " + platform::rtl::StringToUtf8(t->Text());
      if (auto* c = dynamic_cast<uni::TContainer*>(w))
        for (uni::TWidget* child : c->Children()) walk(child);
    };
    walk(d->Root());
    return out;
  }
  // The first edit of the active dialog.
  static TEdit* DialogEdit() {
    uni::TDialogBuilder* d = ActiveDialog();
    if (!d) return nullptr;
    TEdit* found = nullptr;
    std::function<void(uni::TWidget*)> walk = [&](uni::TWidget* w) {
      if (found) return;
      if (auto* t = dynamic_cast<uni::TTextEditWidget*>(w)) found = t->Edit();
      if (auto* c = dynamic_cast<uni::TContainer*>(w))
        for (uni::TWidget* child : c->Children()) walk(child);
    };
    walk(d->Root());
    return found;
  }
  // Replaces the text of the active dialog's edit as typed.
  static void TypeIntoDialog(const String& text) {
    TEdit* e = DialogEdit();
    ASSERT_NE(e, nullptr);
    e->SetFocus();
    e->SelectAll();
    Key(VK_DELETE);
    Pump();
    InjectText(text);
    Pump();
  }
  // Enter (the default button) or Escape in the active dialog.
  void ThenEnter() {
    Then([] { Key(VK_RETURN); });
  }
  void ThenEscape() {
    Then([] { Key(VK_ESCAPE); });
  }

  // --- input ---
  static POINT ScreenPoint(TWinControl* c, int x, int y) {
    POINT p{x, y};
    ClientToScreen(c->Handle(), &p);
    return p;
  }
  static void ClickAt(TWinControl* c, int x, int y) {
    Click(ScreenPoint(c, x, y));
    Pump();
  }
  // Clicks the middle of an inline element of a rich content control.
  static void ClickElement(layout::TRichContentControl* c, layout::TInlineElement* e) {
    Pump();  // laid out by the paint
    ASSERT_NE(e, nullptr);
    RECT r;
    ASSERT_TRUE(e->GetRect(r));
    const POINT off = c->HostScrollOffset();
    ClickAt(c, (r.left + r.right) / 2 - off.x, (r.top + r.bottom) / 2 - off.y);
  }
  // The inline elements of a flow, in order (tables cell by cell).
  static std::vector<layout::TInlineElement*> Elements(layout::TBlockNode* node) {
    std::vector<layout::TInlineElement*> out;
    for (int i = 0; i < node->ItemCount(); ++i) {
      layout::TBlock* b = node->Items(i);
      if (auto* p = dynamic_cast<layout::TParagraph*>(b)) {
        for (int j = 0; j < p->RunCount(); ++j) out.push_back(p->Runs(j));
      } else if (auto* t = dynamic_cast<layout::TTable*>(b)) {
        for (layout::TTableCell* c : t->Cells) {
          auto inner = Elements(c);
          out.insert(out.end(), inner.begin(), inner.end());
        }
      } else if (auto* n = dynamic_cast<layout::TBlockNode*>(b)) {
        auto inner = Elements(n);
        out.insert(out.end(), inner.begin(), inner.end());
      }
    }
    return out;
  }
  static std::vector<layout::TInlineText*> Texts(layout::TBlockNode* node) {
    std::vector<layout::TInlineText*> out;
    for (layout::TInlineElement* e : Elements(node))
      if (auto* t = dynamic_cast<layout::TInlineText*>(e)) out.push_back(t);
    return out;
  }
  // The first inline text of a flow with that text.
  static layout::TInlineText* FindText(layout::TBlockNode* node, const String& text, int skip = 0) {
    for (layout::TInlineText* t : Texts(node))
      if (t->Text() == text && skip-- == 0) return t;
    return nullptr;
  }
  static layout::TInlineButton* FindButton(layout::TBlockNode* node, const String& caption) {
    for (layout::TInlineElement* e : Elements(node))
      if (auto* b = dynamic_cast<layout::TInlineButton*>(e); b && b->Caption() == caption) return b;
    return nullptr;
  }
  // Every text of a flow (simple paragraphs too), joined by " | ".
  static std::string AllText(layout::TBlockNode* node) {
    std::string out;
    for (int i = 0; i < node->ItemCount(); ++i) {
      layout::TBlock* b = node->Items(i);
      if (auto* s = dynamic_cast<layout::TSimplePara*>(b)) out += platform::rtl::StringToUtf8(s->Text()) + " | ";
    }
    for (layout::TInlineElement* e : Elements(node)) {
      if (auto* t = dynamic_cast<layout::TInlineText*>(e)) out += platform::rtl::StringToUtf8(t->Text()) + " | ";
      if (auto* b = dynamic_cast<layout::TInlineButton*>(e)) out += "[" + platform::rtl::StringToUtf8(b->Caption()) + "] | ";
    }
    return out;
  }

  fs::path Dir;
  std::unique_ptr<qov::TTestServerProcess> Server;
  std::unique_ptr<TfrmMain> Main;
  std::unique_ptr<TWSInstance> OtherClient;
  TBasePage* Page = nullptr;  // the main view's
  std::unique_ptr<TApplicationEvents> Sentinel;
  std::vector<std::string> UpdateErrors, SignInPrompts, Unrouted;
  TIdleScript Script;
  size_t LogStart = 0;
};

}  // namespace velmora::testing
