// The connection view on the main form against test-server processes:
// connecting to the same address, another one, a forced reconnect after a
// data-server error, without saving and to an unreachable address; its keys;
// and the two readers of the settings file.
#include "velmora/shell/view_ws_config.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/net/net_http.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/shell/tests/shell_test_support.h"
#include "velmora/shell/view_main.h"

namespace velmora {
namespace {

using testing::TShellTest;
using namespace vcltest;

class ConnectionViewTest : public TShellTest {};

TEST_F(ConnectionViewTest, ConnectReplacesTheClientOnlyWhenItMust) {
  qov::TTestServerProcess first, second;
  enum TOpen { byMenu, byError };
  struct Case {
    const char* Name;
    TOpen Open;
    std::string Url;  // empty: the address shown
    bool Uncheck;     // "Use this address next time" unchecked
    bool Replaced, StaysSignedIn, ViewStays;
    std::string Stored;  // "" when nothing is stored
  } cases[] = {
      {"same", byMenu, "", false, false, true, false, first.Base()},
      {"other", byMenu, second.Base(), false, true, false, false, second.Base()},
      {"forced", byError, "", false, true, false, false, first.Base()},
      {"unsaved", byMenu, second.Base(), true, true, false, false, ""},
      {"unreachable", byMenu, "http://127.0.0.1:1", false, false, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Control(first, "/_control/reset");
    GetConnectionSettings()->SetSetting(u"connection", u"url", u"");
    auto form = StartForm(first.Base());
    TWSInstance* before = GetWebService();
    ASSERT_NE(before, nullptr);
    std::unique_ptr<TUser> user;
    ASSERT_TRUE(before->LoginToWebService(u"admin", u"admin", user));
    form->SignIn(std::move(user));

    if (c.Open == byMenu) {
      PostMessageW(form->Handle(), UM_SHOW_WS_CONFIG, 0, 0);
    } else {
      try {
        throw EBadResponse(u"The page was not found.\r\nTry again.");
      } catch (...) {
        Application->HandleException(nullptr);
      }
    }
    Pump();
    TViewWebServiceConfig* view = form->FViewWebServiceConfig;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->UrlEdit()->Text(), before->Url());
    // Opened by an error: the message on one line and no Cancel.
    EXPECT_EQ(view->CancelButton() == nullptr, c.Open == byError);
    if (c.Open == byError) {
      EXPECT_EQ(view->ErrorMessage(), u"The page was not found.: Try again.");
    }

    if (!c.Url.empty()) TypeInto(view->UrlEdit(), platform::rtl::Utf8ToString(c.Url));
    if (c.Uncheck) {
      // The label clicks its box.
      ClickElement(view, view->SaveCB()->Link()->InlineElements.back());
      EXPECT_EQ(view->SaveCB()->State(), layout::cbUnchecked);
    }
    ClickElement(view, view->ConnectButton());
    Pump();

    TWSInstance* after = GetWebService();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after != before, c.Replaced);
    EXPECT_EQ(GetSignedInUser() != nullptr, c.StaysSignedIn);
    // The old server's sign-in ended when the client went.
    EXPECT_EQ(Asked(first, "/users/end_session"), c.Replaced);
    EXPECT_EQ(form->FViewWebServiceConfig != nullptr, c.ViewStays);
    if (c.ViewStays) {
      EXPECT_FALSE(form->FViewWebServiceConfig->ErrorMessage().empty());
      EXPECT_EQ(typs::CountLogEntries(typs::llWarn, u"web-config"), 1);
    } else {
      ASSERT_NE(form->FViewMain, nullptr);
      EXPECT_TRUE(form->FViewMain->Visible());
    }
    EXPECT_EQ(GetConnectionSettings()->GetSetting(u"connection", u"url", u""),
              platform::rtl::Utf8ToString(c.Stored));
    form.reset();
    FinalizeGlobals();
    typs::CloseEventLog();
    SetUp();
  }
}

TEST_F(ConnectionViewTest, EscapeCancelsOnlyWithTheCancelButton) {
  qov::TTestServerProcess server;
  auto form = StartForm(server.Base());
  ASSERT_NE(form->FViewMain, nullptr);
  // Opened by an error: no Cancel, Escape does nothing.
  form->ShowWebServiceConfigView(u"broken", true);
  form->FViewWebServiceConfig->SetFocus();
  Key(VK_ESCAPE);
  Pump();
  ASSERT_NE(form->FViewWebServiceConfig, nullptr);
  // Nor from the menu while that session is given up: it has no way back.
  PostMessageW(form->Handle(), UM_SHOW_WS_CONFIG, 0, 0);
  Pump();
  ASSERT_NE(form->FViewWebServiceConfig, nullptr);
  EXPECT_EQ(form->FViewWebServiceConfig->CancelButton(), nullptr);
  form->FViewWebServiceConfig->Connect();
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  ASSERT_EQ(form->FViewWebServiceConfig, nullptr) << platform::rtl::StringToUtf8(
      form->FViewWebServiceConfig ? form->FViewWebServiceConfig->ErrorMessage() : String());
  // From the menu: Escape is Cancel, and the main view comes back.
  PostMessageW(form->Handle(), UM_SHOW_WS_CONFIG, 0, 0);
  Pump();
  ASSERT_NE(form->FViewWebServiceConfig, nullptr);
  EXPECT_NE(form->FViewWebServiceConfig->CancelButton(), nullptr);
  form->FViewWebServiceConfig->SetFocus();
  Key(VK_ESCAPE);
  Pump();
  EXPECT_EQ(form->FViewWebServiceConfig, nullptr);
  // Where the view puts the focus itself, and in the address box.
  for (const bool inBox : {false, true}) {
    SCOPED_TRACE(inBox ? "in the address box" : "as opened");
    PostMessageW(form->Handle(), UM_SHOW_WS_CONFIG, 0, 0);
    Pump();
    ASSERT_NE(form->FViewWebServiceConfig, nullptr);
    if (inBox) {
      TEdit* box = form->FViewWebServiceConfig->UrlEdit()->EditControl();
      box->SetFocus();
      Pump();
      ASSERT_TRUE(box->Focused());
    }
    Key(VK_ESCAPE);
    Pump();
    EXPECT_EQ(form->FViewWebServiceConfig, nullptr);
    // The keys go on where they were: the navigation tree has the focus.
    EXPECT_TRUE(form->FViewMain->NavTree()->Focused());
  }
}

TEST_F(ConnectionViewTest, WithoutAnyClientCancelLeavesTheViewAndConnectStartsTheMainView) {
  qov::TTestServerProcess server;
  auto form = StartForm("http://127.0.0.1:1");
  ASSERT_EQ(GetWebService(), nullptr);
  ASSERT_NE(form->FViewWebServiceConfig, nullptr);
  // The view proposes the address that failed, as it was given, to be mended.
  EXPECT_EQ(form->FViewWebServiceConfig->UrlEdit()->Text(), u"http://127.0.0.1:1");
  PostMessageW(form->Handle(), UM_SHOW_WS_CONFIG, 0, 0);
  Pump();
  TViewWebServiceConfig* view = form->FViewWebServiceConfig;
  ClickElement(view, view->CancelButton());
  Pump();
  EXPECT_EQ(form->FViewMain, nullptr);
  ASSERT_EQ(form->FViewWebServiceConfig, view);
  // Enter in the address runs Connect.
  TypeInto(view->UrlEdit(), platform::rtl::Utf8ToString(server.Base()));
  Key(VK_RETURN);
  Pump();
  ASSERT_NE(GetWebService(), nullptr);
  ASSERT_NE(form->FViewMain, nullptr);
  EXPECT_EQ(form->FViewWebServiceConfig, nullptr);
  EXPECT_EQ(form->FViewSplashScreen, nullptr);
}

// An address given for the run that is no address at all is named as it was
// given, without a scheme or resource the person did not type, and is shown
// in the address box to be mended.
TEST_F(ConnectionViewTest, AnAddressThatIsNoAddressIsShownAsItWasGiven) {
  const String given = u"ht!tp:/%%%<>\"  x";
  auto form = StartForm(platform::rtl::StringToUtf8(given));
  ASSERT_EQ(GetWebService(), nullptr);
  TViewWebServiceConfig* view = form->FViewWebServiceConfig;
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->ErrorMessage(), u"Invalid address: " + given);
  EXPECT_EQ(view->UrlEdit()->Text(), given);
}

// An address that cannot be saved (a folder where the settings file should
// be) does not stop Connect: the connection stands and the person is told,
// once the main view shows, that the address is not kept and why.
TEST_F(ConnectionViewTest, AnAddressThatCannotBeSavedStillConnects) {
  qov::TTestServerProcess server;
  std::filesystem::create_directory(Dir / "webservice.ini");
  InstallFileTroubleNotice();
  struct TEnd {
    ~TEnd() { UninstallFileTroubleNotice(); }
  } end;
  auto form = StartForm("http://127.0.0.1:1");
  std::vector<String> said;
  form->OnShowFileTrouble = [&](const String& Text) { said.push_back(Text); };
  TViewWebServiceConfig* view = form->FViewWebServiceConfig;
  ASSERT_NE(view, nullptr);
  TypeInto(view->UrlEdit(), platform::rtl::Utf8ToString(server.Base()));
  ASSERT_EQ(view->SaveCB()->State(), layout::cbChecked);
  ClickElement(view, view->ConnectButton());
  Pump();
  ASSERT_NE(GetWebService(), nullptr);
  EXPECT_EQ(GetWebService()->Url(), platform::rtl::Utf8ToString(server.Base()));
  ASSERT_NE(form->FViewMain, nullptr);
  EXPECT_EQ(form->FViewWebServiceConfig, nullptr);
  ASSERT_EQ(said.size(), 1u);
  // Worded as the start words it, and what it means here.
  EXPECT_EQ(said[0], u"The settings file “" + Path("webservice.ini") +
                         u"” cannot be saved: a folder stands in its place. The address is used for this run only.");
}

// Connect to a server that does not answer (it holds its answer, as one
// stopped with SIGSTOP does): the view says whom it tries and greys
// Connect; Escape gives the attempt up at once, and the client in use and
// its sign-in stay. Left to run, the stall names the address.
// Behind a network that wants a sign-in of its own, every request is
// answered with a redirect to its login page: at the start and at Connect
// the view names that page, and the event log keeps the answer.
TEST_F(ConnectionViewTest, ARedirectElsewhereIsNamedAtTheStartAndAtConnect) {
  qov::TTestServerProcess server;
  ASSERT_EQ(Control(server, "/_control/rule?path=/meta&status=302&location=http://portal.example/login&count=-1"),
            "ok");
  auto lastData = [] {
    typs::TLogEntries entries;
    typs::QueryLogEntries(1, typs::llDebug, u"DATA", 0, 0, entries);
    return entries.empty() ? typs::TLogEntry{} : entries.front();
  };
  auto form = StartForm(server.Base());
  int32_t logged = 0;
  for (const char* when : {"start", "Connect"}) {
    SCOPED_TRACE(when);
    TViewWebServiceConfig* view = form->FViewWebServiceConfig;
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->ErrorText().find(u"redirect (302 Found) to http://portal.example/login"), String::npos)
        << platform::rtl::StringToUtf8(view->ErrorText());
    EXPECT_EQ(view->ErrorText().find(u"Not logged in"), String::npos);
    EXPECT_NE(lastData().Details.find(u"HTTP/1.1 302 Found\r\nLocation: http://portal.example/login"), String::npos)
        << platform::rtl::StringToUtf8(lastData().Details);
    EXPECT_GT(typs::CountLogEntries(typs::llWarn, u"DATA"), logged);
    logged = typs::CountLogEntries(typs::llWarn, u"DATA");
    ClickElement(view, view->ConnectButton());
    Pump();
  }
}

TEST_F(ConnectionViewTest, ConnectShowsThatItTriesAndEscapeGivesItUp) {
  qov::TTestServerProcess server, silent;
  GetConnectionSettings()->SetSetting(u"connection", u"stall-timeout-ms", 30000);
  auto form = StartForm(server.Base());
  std::unique_ptr<TUser> user;
  ASSERT_TRUE(GetWebService()->LoginToWebService(u"admin", u"admin", user));
  form->SignIn(std::move(user));
  TWSInstance* before = GetWebService();
  ASSERT_EQ(Control(silent, "/_control/rule?path=/meta&hold=meta&count=-1"), "ok");
  PostMessageW(form->Handle(), UM_SHOW_WS_CONFIG, 0, 0);
  Pump();
  TViewWebServiceConfig* view = form->FViewWebServiceConfig;
  ASSERT_NE(view, nullptr);
  TypeInto(view->UrlEdit(), platform::rtl::Utf8ToString(silent.Base()));
  String tried;
  bool connectEnabled = true;
  // The user, on another thread: once the server has the request, looks at
  // the view and presses Escape.
  std::thread person([&] {
    for (int i = 0; i < 3000 && !Asked(silent, "/meta"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tried = view->ConnectingTo();
    connectEnabled = view->ConnectButton() && view->ConnectButton()->Link()->Enabled();
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
  });
  const auto start = std::chrono::steady_clock::now();
  ClickElement(view, view->ConnectButton());
  Pump();
  person.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "given up at once";
  EXPECT_EQ(tried, platform::rtl::Utf8ToString(silent.Base()));
  EXPECT_FALSE(connectEnabled);
  ASSERT_EQ(form->FViewWebServiceConfig, view);
  EXPECT_EQ(view->ConnectingTo(), u"");
  EXPECT_EQ(view->ErrorText(), u"Cannot connect to web service: Connecting to " +
                                   platform::rtl::Utf8ToString(silent.Base()) + u" was given up.");
  EXPECT_EQ(GetWebService(), before);
  ASSERT_NE(GetSignedInUser(), nullptr);

  // Left to run into the stall limit: the message names the server.
  GetConnectionSettings()->SetSetting(u"connection", u"stall-timeout-ms", 500);
  ClickElement(view, view->ConnectButton());
  Pump();
  const std::string port = silent.Base().substr(silent.Base().rfind(':') + 1);
  EXPECT_NE(view->ErrorText().find(u"The connection to the server at 127.0.0.1 port " +
                                   platform::rtl::Utf8ToString(port) + u" stalled"),
            String::npos)
      << platform::rtl::StringToUtf8(view->ErrorText());
  EXPECT_EQ(GetWebService(), before);
  Control(silent, "/_control/release?name=meta");
}

// The server stopped: leaving the view (Escape from the menu's view) waits
// on what the main view reads, and that wait shows in the view, with its
// buttons out of use; Escape gives it up and the view stays, saying so.
// Once the server goes on, Cancel returns to the session.
TEST_F(ConnectionViewTest, LeavingTheViewWhileTheServerIsStoppedShowsTheWaitAndEscapeGivesItUp) {
  qov::TTestServerProcess server;
  GetConnectionSettings()->SetSetting(u"connection", u"stall-timeout-ms", 60000);
  auto form = StartForm(server.Base());
  std::unique_ptr<TUser> user;
  ASSERT_TRUE(GetWebService()->LoginToWebService(u"admin", u"admin", user));
  form->SignIn(std::move(user));
  TWSInstance* before = GetWebService();
  PostMessageW(form->Handle(), UM_SHOW_WS_CONFIG, 0, 0);
  Pump();
  TViewWebServiceConfig* view = form->FViewWebServiceConfig;
  ASSERT_NE(view, nullptr);
  // The server is stopped once it has the main view's read of the groups.
  ASSERT_EQ(Control(server, "/_control/rule?path=/groups&hold=groups"), "ok");
  String waitingOn;
  bool connectEnabled = true, cancelEnabled = true;
  std::thread person([&] {
    for (int i = 0; i < 3000 && !Asked(server, "/groups"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.Pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    waitingOn = view->ConnectingTo();
    connectEnabled = view->ConnectButton() && view->ConnectButton()->Link()->Enabled();
    cancelEnabled = view->CancelButton() && view->CancelButton()->Link()->Enabled();
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
  });
  const auto start = std::chrono::steady_clock::now();
  view->SetFocus();
  Press(VK_ESCAPE);  // leaves the view: the main view reads the server
  Pump();
  person.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "given up at once";
  EXPECT_EQ(waitingOn, platform::rtl::Utf8ToString(server.Base()));
  EXPECT_FALSE(connectEnabled);
  EXPECT_FALSE(cancelEnabled);
  ASSERT_EQ(form->FViewWebServiceConfig, view) << "given up, the view stays";
  EXPECT_EQ(view->ConnectingTo(), u"");
  EXPECT_EQ(view->ErrorText(), u"Cannot connect to web service: Connecting to " +
                                   platform::rtl::Utf8ToString(server.Base()) + u" was given up.");
  EXPECT_EQ(GetWebService(), before);
  ASSERT_NE(GetSignedInUser(), nullptr);

  server.Resume();
  Control(server, "/_control/release?name=groups");
  ASSERT_NE(view->CancelButton(), nullptr);
  ClickElement(view, view->CancelButton());
  Pump();
  EXPECT_EQ(form->FViewWebServiceConfig, nullptr);
  ASSERT_NE(form->FViewMain, nullptr);
  EXPECT_TRUE(form->FViewMain->Visible());
  EXPECT_EQ(GetWebService(), before);
}

TEST_F(ConnectionViewTest, ReadersOfTheSettingsFile) {
  struct Case {
    const char* Text;
    const char16_t* Url;
    bool IgnoreProxy;
  } cases[] = {
      {"", u"https://127.0.0.1", false},
      {"[connection]\nurl=http://qov:8080\nignore-auto-proxy=-1\n", u"http://qov:8080", true},
      {"[connection]\nignore-auto-proxy=True\n", u"https://127.0.0.1", true},
      {"[connection]\nignore-auto-proxy=maybe\n", u"https://127.0.0.1", false},
      {"[other]\nurl=http://elsewhere\n", u"https://127.0.0.1", false},
  };
  for (const Case& c : cases) {
    std::ofstream(Dir / "read.ini") << c.Text;
    EXPECT_EQ(ReadServerUrlSetting(Path("read.ini")), c.Url) << c.Text;
    EXPECT_EQ(ReadIgnoreAutoProxySetting(Path("read.ini")), c.IgnoreProxy) << c.Text;
  }
  EXPECT_EQ(ReadServerUrlSetting(Path("missing.ini")), u"https://127.0.0.1");
  // A file the program cannot use gives the defaults, as a missing one does.
  std::ofstream(Dir / "large.ini") << "[connection]\nurl=http://large\n" << std::string(5 << 20, ';');
  EXPECT_EQ(ReadServerUrlSetting(Path("large.ini")), u"https://127.0.0.1");
  EXPECT_FALSE(ReadIgnoreAutoProxySetting(Path("large.ini")));
}

}  // namespace
}  // namespace velmora
