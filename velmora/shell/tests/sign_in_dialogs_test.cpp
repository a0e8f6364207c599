// Signing in through the main form against a test-server process: the pick
// list of the server's users, the user-name dialog of a server that does
// not list them, the sign-in prompt, the login-required view, and the
// start-up dialogs' guarded block.
#include "velmora/shell/dialog_login.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "libs/uni/src/uni_dialogbuilder.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/tests/shell_test_support.h"
#include "velmora/shell/view_login_required.h"
#include "velmora/shell/view_ws_config.h"

namespace velmora {
namespace {

using testing::TShellTest;
using namespace vcltest;

class SignInDialogsTest : public TShellTest {
 protected:
  // A user on another thread: once the sign-in reads the new user (held by
  // the server's rule "signin") and `Delay` more has passed, `Look` notes
  // what the dialog shows and Escape is pressed. The held answer is let go
  // once the sign-in has ended (had the Escape been dropped, that answer
  // would end the wait).
  std::thread EscapeWhileSigningIn(const qov::TTestServerProcess& Server, std::function<void()> Look,
                                   std::chrono::milliseconds Delay = std::chrono::milliseconds(0)) {
    const auto reads = [&Server] {
      const std::vector<std::string> paths = Paths(Server);
      return std::count(paths.begin(), paths.end(), "/users/self");
    };
    const auto before = reads();
    FEnded = false;
    return std::thread([this, &Server, reads, before, Look = std::move(Look), Delay] {
      while (reads() == before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(Delay);
      Look();
      InjectKey(VK_ESCAPE, true);
      InjectKey(VK_ESCAPE, false);
      for (int i = 0; i < 1000 && !FEnded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Control(Server, "/_control/release?name=signin");
    });
  }
  std::atomic<bool> FEnded{false};
};

TLoginSelectDialog* PickListDialog() { return dynamic_cast<TLoginSelectDialog*>(Screen->ActiveForm()); }

common::TPickListItem* Tile(TLoginSelectDialog* d, const String& Caption) {
  for (common::TPickListItem* item : d->UserList()->Items())
    if (item->Caption() == Caption) return item;
  return nullptr;
}

TEST_F(SignInDialogsTest, PickListSignsInWithThePasswordAndKeepsTheDialogOnAWrongOne) {
  qov::TTestServerProcess server;
  auto form = StartForm(server.Base());
  std::vector<String> captions;
  Script.push_back([&] {
    TLoginSelectDialog* d = PickListDialog();
    ASSERT_NE(d, nullptr);
    for (common::TPickListItem* item : d->UserList()->Items()) captions.push_back(item->Caption());
    EXPECT_EQ(d->UserList()->SelectedItem(), d->UserList()->Items().front());
    d->UserList()->ClickItem(Tile(d, u"Administrator"));
  });
  Script.push_back([&] {
    TLoginSelectDialog* d = PickListDialog();
    EXPECT_EQ(d->UserList()->ViewMode(), common::plvmPassword);
    EXPECT_EQ(d->UserList()->LoginTitle, u"Signing in as “Administrator”\r\n\r\nPassword:");
    Type(u"wrong");
    Key(VK_RETURN);
  });
  Script.push_back([&] {
    TLoginSelectDialog* d = PickListDialog();
    ASSERT_NE(d, nullptr);  // still open
    EXPECT_EQ(d->UserList()->HintText, u"Invalid password. Please try again.");
    EXPECT_EQ(GetSignedInUser(), nullptr);
    d->UserList()->Edit()->SetText(String());
    Type(u"admin");
    Key(VK_RETURN);
  });
  form->SignIn();
  EXPECT_TRUE(Script.empty());
  ASSERT_GE(captions.size(), 3u);
  EXPECT_EQ(captions[0], u"Administrator");
  ASSERT_NE(GetSignedInUser(), nullptr);
  EXPECT_EQ(GetSignedInUser()->GetLogin(), u"admin");
  EXPECT_TRUE(GetWebService()->IsLoggedInLocally());

  // Escape leaves the list without a user.
  form->SignOut();
  EXPECT_TRUE(Asked(server, "/users/end_session"));
  Script.push_back([] { Key(VK_ESCAPE); });
  form->SignIn();
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(GetSignedInUser(), nullptr);
}

// A slow sign-in: the dialog shows that it waits, and Escape gives the
// sign-in up at once, here while it reads the new user; nothing of it is
// kept (the user signed in before stays so) and the client goes on.
TEST_F(SignInDialogsTest, ASlowSignInIsGivenUpWithEscape) {
  qov::TTestServerProcess server;
  auto form = StartForm(server.Base());
  std::unique_ptr<TUser> inspector;
  ASSERT_TRUE(GetWebService()->LoginToWebService(u"inspector", u"Weld4ever", inspector));
  form->SignIn(std::move(inspector));
  const auto token = GetWebService()->Token();
  ASSERT_EQ(Control(server, "/_control/rule?path=/users/self&method=GET&hold=signin"), "ok");
  String hint;
  bool okEnabled = true;
  std::thread user;
  Script.push_back([&] { PickListDialog()->UserList()->ClickItem(Tile(PickListDialog(), u"Administrator")); });
  Script.push_back([&] {
    TLoginSelectDialog* d = PickListDialog();
    ASSERT_NE(d, nullptr);
    Type(u"admin");
    // The user sees the sign-in under way, and presses Escape.
    user = EscapeWhileSigningIn(server, [&, d] {
      hint = d->UserList()->HintText;
      okEnabled = d->UserList()->OkButton()->Enabled();
    });
    Key(VK_RETURN);
  });
  form->SignIn();
  FEnded = true;
  user.join();
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(hint, u"Signing in\u2026");
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(PickListDialog(), nullptr);
  ASSERT_NE(GetSignedInUser(), nullptr);
  EXPECT_EQ(GetSignedInUser()->GetLogin(), u"inspector");
  EXPECT_EQ(GetWebService()->Token(), token);
  EXPECT_EQ(GetWebService()->UserId(), GetSignedInUser()->GetId());
  IWSResponsePtr response;
  ASSERT_TRUE(GetWebService()->SendRequest(httpGET, GetWebService()->BuildUrl(u"users", 0, u"", u"self"), nullptr,
                                           response))
      << "the next call is not cancelled";
  EXPECT_EQ(response->ReadValue(u"User/login", u""), u"inspector") << "the server still knows the sign-in";
}

// A sign-in that fails on the way (the connection breaks) or that the
// server answers with anything but a refusal of the credentials (a server
// error, a gateway's page) closes its dialog: the connection view that then
// says why is not covered, and it says the server's answer, never "Invalid
// password". The event log keeps it.
TEST_F(SignInDialogsTest, AFailedSignInLeavesNoDialogOverTheConnectionView) {
  const std::string page =
      "%3Chtml%3E%3Chead%3E%3Ctitle%3E502%20Bad%20Gateway%3C/title%3E%3C/head%3E%3Cbody%3Enginx%3C/body%3E%3C/html%3E";
  struct TCase {
    std::string rule;
    const char16_t* said;
    const char16_t* logged;  // in the event log's details
  } cases[] = {
      {"drop=1", u"stopped before its answer was complete", u"partial"},
      {"status=500&errors=Database%20is%20locked",
       u"The server answered with an error: 500 Internal Server Error: \u201CDatabase is locked\u201D",
       u"HTTP/1.1 500 Internal Server Error\r\n"},
      {"status=502&type=text/html&body=" + page, u"502 Bad Gateway: \u201C502 Bad Gateway\u201D",
       u"HTTP/1.1 502 Bad Gateway\r\n"},
      {"type=text/html&body=" + page,
       u"The server's answer could not be read: it was a web page (text/html): \u201C502 Bad Gateway\u201D",
       u"HTTP/1.1 200 OK\r\n"},
      // A network's own sign-in page (a captive portal) answered for the server.
      {"status=302&location=http://portal.example/login&body=Sign%20in",
       u"redirect (302 Found) to http://portal.example/login",
       u"HTTP/1.1 302 Found\r\nLocation: http://portal.example/login\r\nSign in"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rule);
    qov::TTestServerProcess server;
    auto form = StartForm(server.Base());
    ASSERT_EQ(Control(server, "/_control/rule?path=/users/get_token&method=POST&" + c.rule), "ok");
    String hint;
    Script.push_back([&] { PickListDialog()->UserList()->ClickItem(Tile(PickListDialog(), u"Administrator")); });
    Script.push_back([&] {
      TLoginSelectDialog* d = PickListDialog();
      ASSERT_NE(d, nullptr);
      Type(u"admin");
      Press(VK_RETURN);  // the sign-in runs, and fails, here
      hint = d->UserList()->HintText;
      if (d->ModalResult() == mrNone) {
        ADD_FAILURE() << "the dialog stays over the connection view";
        d->SetModalResult(mrCancel);
      }
    });
    PostMessageW(form->Handle(), UM_SIGN_IN, 0, 0);
    Application->ProcessMessages();
    EXPECT_TRUE(Script.empty());
    EXPECT_EQ(PickListDialog(), nullptr);
    EXPECT_NE(hint, u"Invalid password. Please try again.");
    ASSERT_NE(form->FViewWebServiceConfig, nullptr);
    const String text = form->FViewWebServiceConfig->ErrorText();
    EXPECT_NE(text.find(c.said), String::npos) << platform::rtl::StringToUtf8(text);
    EXPECT_EQ(text.find(u"Invalid password"), String::npos);
    EXPECT_GE(typs::CountLogEntries(typs::llWarn, u"DATA"), 1);
    // Logged with the answer as it came.
    typs::TLogEntries entries;
    typs::QueryLogEntries(1, typs::llWarn, u"DATA", 0, 0, entries);
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries.front().Details.find(c.logged), String::npos)
        << platform::rtl::StringToUtf8(entries.front().Details);
    EXPECT_EQ(GetSignedInUser(), nullptr);
    form.reset();
    Pump();
  }
}

TEST_F(SignInDialogsTest, AServerThatDoesNotListItsUsersGetsTheNameDialog) {
  qov::TTestServerProcess server;
  Control(server, "/_control/services?login_user_enum=false");
  auto form = StartForm(server.Base());
  auto dialog = [] { return dynamic_cast<TLoginOpenDialog*>(Screen->ActiveForm()); };
  Script.push_back([&] {
    ASSERT_NE(dialog(), nullptr);
    // The password goes as typed: blanks around it make it wrong.
    dialog()->UserEdit()->Edit()->SetText(u"admin");
    dialog()->PassEdit()->Edit()->SetText(u" admin ");
    dialog()->PassEdit()->Edit()->SetFocus();
    Key(VK_RETURN);
  });
  Script.push_back([&] {
    ASSERT_NE(dialog(), nullptr);
    ASSERT_NE(uni::CurrentBalloonHint(), nullptr);
    dialog()->PassEdit()->Edit()->SetText(u"admin");
    Key(VK_RETURN);
  });
  form->SignIn();
  EXPECT_TRUE(Script.empty());
  ASSERT_NE(GetSignedInUser(), nullptr);
  EXPECT_EQ(GetSignedInUser()->GetLogin(), u"admin");
}

// The name dialog of a slow sign-in says what it waits for, beside its
// button, for as long as it waits; Escape gives the sign-in up.
TEST_F(SignInDialogsTest, TheNameDialogSaysItIsSigningInWhileItWaits) {
  qov::TTestServerProcess server;
  Control(server, "/_control/services?login_user_enum=false");
  auto form = StartForm(server.Base());
  auto dialog = [] { return dynamic_cast<TLoginOpenDialog*>(Screen->ActiveForm()); };
  ASSERT_EQ(Control(server, "/_control/rule?path=/users/self&method=GET&hold=signin"), "ok");
  String title;
  bool shown = false;
  std::thread user;
  Script.push_back([&] {
    TLoginOpenDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    d->UserEdit()->Edit()->SetText(u"admin");
    d->PassEdit()->Edit()->SetText(u"admin");
    d->PassEdit()->Edit()->SetFocus();
    // Looked at after longer than a balloon's own time.
    user = EscapeWhileSigningIn(
        server,
        [&, d] {
          if (platform::vcl::TBalloonHint* w = d->Waiting()) {
            title = w->Title;
            shown = w->ShowingHint();
          }
        },
        std::chrono::milliseconds(4500));
    Key(VK_RETURN);
  });
  form->SignIn();
  FEnded = true;
  user.join();
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(title, u"Signing in\u2026");
  EXPECT_TRUE(shown);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(GetSignedInUser(), nullptr);
}

TEST_F(SignInDialogsTest, ThePromptOffersSignInOnlyWhenAllowed) {
  qov::TTestServerProcess server;
  auto form = StartForm(server.Base());
  auto buttons = [] {
    std::vector<String> out;
    auto* d = dynamic_cast<uni::TDialogBuilder*>(Screen->ActiveForm());
    if (!d) return out;
    auto* last = dynamic_cast<uni::TContainer*>(d->Root()->Children().back());
    auto* row = last && !last->Children().empty() ? dynamic_cast<uni::TButtonSetWidget*>(last->Children().front())
                                                  : nullptr;
    if (row)
      for (uni::TButtonEx* b : row->Buttons()) out.push_back(b->Caption());
    return out;
  };
  std::vector<String> seen;
  Script.push_back([&] {
    seen = buttons();
    Key(VK_ESCAPE);
  });
  form->ShowSignInDialog(u"Operation Prohibited", u"Operation Prohibited", u"no right", false);
  EXPECT_EQ(seen, std::vector<String>{u"OK"});
  // Sign In opens the pick list, whose Escape leaves nobody signed in.
  Script.push_back([&] {
    seen = buttons();
    Key(VK_RETURN);
  });
  bool pickListShown = false;
  Script.push_back([&] {
    pickListShown = PickListDialog() != nullptr;
    Key(VK_ESCAPE);
  });
  form->ShowSignInDialog(u"Operation Prohibited", u"Sign into your account.", u"no right", true);
  EXPECT_EQ(seen, (std::vector<String>{u"Sign In", u"Cancel"}));
  EXPECT_TRUE(pickListShown);
  EXPECT_EQ(GetSignedInUser(), nullptr);
}

TEST_F(SignInDialogsTest, LoginRequiredViewTrimsAndRebuildsWithANoteOnFailure) {
  qov::TTestServerProcess server;
  auto form = StartForm(server.Base());
  PostMessageW(form->Handle(), UM_SHOW_LOGIN_REQUIRED, 0, 0);
  Pump();
  TViewLoginRequired* view = form->FViewLoginRequired;
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->EditPassword()->EditControl()->PasswordChar, u'*');
  EXPECT_EQ(GetFocus(), view->EditUser()->EditControl()->Handle());
  TypeInto(view->EditUser(), u"admin");
  TypeInto(view->EditPassword(), u"nope");
  // Rebuilt from inside the button's own click.
  ClickElement(view, view->SignInButton());
  EXPECT_TRUE(view->Failed());
  EXPECT_EQ(GetFocus(), view->EditUser()->EditControl()->Handle());
  EXPECT_EQ(GetSignedInUser(), nullptr);
  // Blanks around the texts are trimmed; Enter in the password signs in.
  TypeInto(view->EditUser(), u"  admin ");
  TypeInto(view->EditPassword(), u" admin  ");
  Key(VK_RETURN);
  Pump();
  ASSERT_NE(GetSignedInUser(), nullptr);
  EXPECT_EQ(form->FViewLoginRequired, nullptr);  // the main view is back
  // Its link asks for the connection view.
  PostMessageW(form->Handle(), UM_SHOW_LOGIN_REQUIRED, 0, 0);
  Pump();
  ClickElement(form->FViewLoginRequired, form->FViewLoginRequired->OtherServerLink()->InlineElements.front());
  EXPECT_NE(form->FViewWebServiceConfig, nullptr);
}

TEST_F(SignInDialogsTest, StartUpGoesOnWhenItsDialogsFailToBuild) {
  qov::TTestServerProcess server;
  // Stored sizes that are no integers must not cost the program's dialogs.
  for (const char16_t* section : {u"TLogViewDlg", u"TAboutDlg", u"TKeyboardShortcutsDlg"}) {
    GetUISettings()->SetSetting(section, u"width", u"wide");
    GetUISettings()->SetSetting(section, u"height", u"1.5");
  }
  {
    auto form = StartForm(server.Base());
    EXPECT_NE(form->FLogWindow, nullptr);
    EXPECT_NE(form->FAboutWindow, nullptr);
    EXPECT_NE(form->FKeyboardShortcutsDlg, nullptr);
    EXPECT_NE(form->FLogDataSource, nullptr);
    EXPECT_EQ(typs::CountLogEntries(typs::llInfo, u"main"), 1);  // "Starting Application"
  }
  // A failure in the block: what was made is freed, the viewer before the
  // data source it reads, and start-up goes on without them.
  struct TSource {
    bool* Alive;
    ~TSource() { *Alive = false; }
  };
  struct TProbeDlg : TBaseDlg {
    TProbeDlg(bool* SourceAlive, bool* SawItGone)
        : TBaseDlg(nullptr, u"TProbeDlg"), FSourceAlive(SourceAlive), FSawItGone(SawItGone) {}
    ~TProbeDlg() override { *FSawItGone |= !*FSourceAlive; }
    bool Execute() override { return true; }
    bool* FSourceAlive;
    bool* FSawItGone;
  };
  bool sourceAlive = true, sawItGone = false;
  auto saved = CreateStartupDialogs;
  CreateStartupDialogs = [&](TStartupDialogs& d) {
    d.LogDataSource = std::make_shared<TSource>(&sourceAlive);
    d.LogWindow = std::make_shared<TProbeDlg>(&sourceAlive, &sawItGone);
    throw platform::rtl::Exception(u"no about dialog");
  };
  auto form = StartForm(server.Base());
  CreateStartupDialogs = saved;
  EXPECT_FALSE(sourceAlive);
  EXPECT_FALSE(sawItGone);
  EXPECT_EQ(form->FLogWindow, nullptr);
  EXPECT_EQ(form->FLogDataSource, nullptr);
  EXPECT_NE(form->FViewMain, nullptr);
  // Without a dialog its command does nothing.
  SendMessageW(form->Handle(), UM_SHOW_SHORTCUTS, 0, 0);
  SendMessageW(form->Handle(), UM_SHOW_LOG_WINDOW, 0, 0);
}

}  // namespace
}  // namespace velmora
