// The main form on the headless backend against a real test-server process:
// command-line words, window placement, image-list sizes, the start-up
// views and the routing of exceptions by class.
#include "velmora/shell/main_form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/g32/g32_streaming.h"
#include "libs/g32/g32_vectorimages.h"
#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_uigfx.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/net/net_http.h"
#include "platform/net/tests/net_test_support.h"
#include "platform/rtl/tests/address_space_limit.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/controls/ctl_image_mediator.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/services/dm_parts.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/korvanthe_exceptiondlg.h"
#include "velmora/shell/tests/idle_script.h"
#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_base.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/page_welds.h"
#include "velmora/shell/view_main.h"
#include "velmora/shell/view_ws_config.h"
#include "velmora/services/ws_users.h"

namespace velmora {
namespace {

using namespace vcltest;
namespace fs = std::filesystem;

TEST(CommandLineTest, UrlAndLanguageWords) {
  struct Case {
    std::vector<String> Args;
    const char16_t* Url;
  } cases[] = {
      {{u"-URL=http://a:1"}, u"http://a:1"},
      {{u"/url=http://b"}, u"http://b"},
      {{u"-url", u"http://c"}, u""},  // without the equals sign: no address
      {{u"-lang=de", u"-url=first", u"-url=second"}, u"first"},
      {{}, u""},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.Args);
    EXPECT_EQ(GetUrlFromCommandLine(), c.Url);
  }
  SetCommandLine({u"/LANG=de-DE"});
  EXPECT_EQ(GetLangIdFromCommandLine(), typs::LanguageIdFromName(u"de-DE"));
  EXPECT_NE(GetLangIdFromCommandLine(), 0);
  SetCommandLine({u"-lang=Klingonish"});
  EXPECT_EQ(GetLangIdFromCommandLine(), 0);
  SetCommandLine({});
}

TEST(ImageListSizeTest, SmallMediumLargeForTheFontsTextHeight) {
  struct Case {
    int H, S, M, L;
  } cases[] = {{15, 17, 30, 60}, {16, 18, 32, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledImageSize(18, c.H), c.S) << c.H;
    EXPECT_EQ(ScaledImageSize(32, c.H), c.M) << c.H;
    EXPECT_EQ(ScaledImageSize(64, c.H), c.L) << c.H;
  }
}

// The shared lists render their catalogs when first used; what they then
// hold is what converting the catalog at once gives, image for image and
// name for name. Two lists of one catalog share its reading.
TEST(SharedImageListsTest, RenderedOnFirstUseAsConvertedAtOnce) {
  namespace win = platform::win;
  BuildSharedImageLists(16);
  struct TCase {
    const char16_t* Resource;
    uni::TUniImageList* List;
  } cases[] = {{u"toolbar_images", SharedImageLists().ToolbarImagesSmall.get()},
               {u"device_images", SharedImageLists().DeviceImagesLarge.get()},
               {u"device_images", SharedImageLists().DeviceImagesMedium.get()}};
  auto pixels = [](uni::TUniImageList& list, int index) {
    const int w = list.ItemWidth(), h = list.ItemHeight();
    win::BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    win::HBITMAP bitmap = win::CreateDIBSection(nullptr, &bi, win::DIB_RGB_COLORS, &bits, nullptr, 0);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, bitmap);
    uint32_t* px = static_cast<uint32_t*>(bits);
    std::fill_n(px, w * h, 0xFF808080u);
    list.Draw(dc, 0, 0, index, uni::TUniImageAttributes{});
    std::vector<uint32_t> out(px, px + w * h);
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    win::DeleteObject(bitmap);
    return out;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.List->ItemWidth());
    ASSERT_NE(c.List, nullptr);
    g32::TVectorImageList vector;
    g32::TG32ResourceStream stream(platform::rtl::HInstance, c.Resource, u"RCDATA");
    vector.LoadFromStream(stream);
    uni::TUniImageList direct(c.List->ItemWidth(), c.List->ItemHeight(), win::ILC_COLOR32);
    ConvertVectorImageList(&direct, &vector);
    ASSERT_GT(direct.ImageCount(), 0);
    ASSERT_EQ(c.List->ImageCount(), direct.ImageCount());
    for (size_t i = 0; i < vector.Images.size(); ++i)
      EXPECT_EQ(c.List->FindIndex(vector.Images[i]->Name), direct.FindIndex(vector.Images[i]->Name));
    int differing = 0;
    for (int i = 0; i < direct.ImageCount(); ++i) differing += pixels(*c.List, i) != pixels(direct, i);
    EXPECT_EQ(differing, 0);
  }
}

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    File = fs::temp_directory_path() / ("placement_" + std::to_string(::getpid()) + ".ini");
    fs::remove(File);
    Settings = std::make_unique<typs::TSettingsManager>(platform::rtl::Utf8ToString(File.string()), true, false);
  }
  void TearDown() override { fs::remove(File); }
  void Set(const char16_t* key, const char16_t* value) { Settings->SetSetting(u"application", key, value); }
  fs::path File;
  std::unique_ptr<typs::TSettingsManager> Settings;
};

TEST_F(PlacementTest, StoredBoundsAreKeptInsideTheNearestWorkArea) {
  TRect w = Screen->WorkAreaRect();
  struct Case {
    const char16_t *Left, *Top, *Width, *Height;
    TRect Expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, {w.Left + 1, w.Top + 1, w.Left + 1 + 899, w.Top + 1 + 727}},
      {u"5000", u"10", u"400", u"300", {w.Right - 400, 10, w.Right, 310}},  // flush with the right edge
      {u"10", u"10", u"50", u"20", {10, 10, 110, 110}},                     // at least 100 each
      {u"x", u"10", u"400", u"300", {1, 10, 401, 310}},                     // not an integer: the default
      {u"2147483647", u"0", u"400", u"300", {w.Left + 32, w.Top + 32, w.Right - 32, w.Bottom - 32}},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.Left) {
      Set(u"window-left", c.Left);
      Set(u"window-top", c.Top);
      Set(u"window-width", c.Width);
      Set(u"window-height", c.Height);
    }
    TForm form(nullptr);
    RestoreWindowPlacement(form, Settings.get());
    EXPECT_EQ(form.BoundsRect(), c.Expected) << platform::rtl::StringToUtf8(c.Left ? c.Left : u"-");
  }
}

TEST_F(PlacementTest, ClosingMaximisedKeepsTheNormalBounds) {
  TForm form(nullptr);
  form.SetBounds(20, 30, 500, 400);
  SaveWindowPlacement(form, Settings.get());
  form.Show();
  form.SetWindowState(TWindowState::wsMaximized);
  SaveWindowPlacement(form, Settings.get());
  EXPECT_EQ(Settings->GetSetting(u"application", u"is-window-maximized", u""), u"-1");
  EXPECT_EQ(Settings->GetSetting(u"application", u"window-left", u""), u"20");
  EXPECT_EQ(Settings->GetSetting(u"application", u"window-width", u""), u"500");
  TForm again(nullptr);
  RestoreWindowPlacement(again, Settings.get());
  EXPECT_EQ(again.WindowState(), TWindowState::wsMaximized);
}

// The desktop puts a frame around the window: the place stored is the
// frame's, where the person left the window, and the frame comes back there
// at every start, whether the window was hidden before it was saved or not.
TEST_F(PlacementTest, TheFramesPlaceIsStoredAndComesBack) {
  Headless()->SetFrameMargins(RECT{2, 20, 2, 2});
  struct TNoFrame {
    ~TNoFrame() { Headless()->SetFrameMargins(RECT{0, 0, 0, 0}); }
  } noFrame;
  {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsSizeable);
    form.SetBounds(302, 220, 640, 480);  // the frame at (300, 200)
    form.Show();
    form.Hide();  // File > Exit hides the window before it is saved
    SaveWindowPlacement(form, Settings.get());
  }
  EXPECT_EQ(Settings->GetSetting(u"application", u"window-left", u""), u"300");
  EXPECT_EQ(Settings->GetSetting(u"application", u"window-top", u""), u"200");
  for (int start = 0; start < 3; ++start) {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsSizeable);
    form.HandleNeeded();
    RestoreWindowPlacement(form, Settings.get());
    form.Show();
    RECT frame;
    ASSERT_TRUE(GetWindowFrameRect(form.Handle(), &frame));
    EXPECT_EQ(frame.left, 300) << "start " << start;
    EXPECT_EQ(frame.top, 200) << "start " << start;
    EXPECT_EQ(form.Left(), 302);
    EXPECT_EQ(form.Top(), 220);
    EXPECT_EQ(form.Width(), 640);
    SaveWindowPlacement(form, Settings.get());
  }
}

// The previous release stored the frame's place too, as these lines, with
// nothing to tell it by: the first start over its settings opens the window
// where that release left it, not a title bar's height higher.
TEST_F(PlacementTest, APlaceStoredByThePreviousReleaseIsWhereItLeftTheWindow) {
  Headless()->SetFrameMargins(RECT{2, 20, 2, 2});
  struct TNoFrame {
    ~TNoFrame() { Headless()->SetFrameMargins(RECT{0, 0, 0, 0}); }
  } noFrame;
  for (const auto& [key, value] : {std::pair{u"is-window-maximized", u"0"},
                                   {u"window-width", u"640"},
                                   {u"window-height", u"480"},
                                   {u"window-left", u"300"},
                                   {u"window-top", u"200"}})
    Set(key, value);
  for (int start = 0; start < 2; ++start) {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsSizeable);
    form.HandleNeeded();
    RestoreWindowPlacement(form, Settings.get());
    form.Show();
    RECT frame;
    ASSERT_TRUE(GetWindowFrameRect(form.Handle(), &frame));
    EXPECT_EQ(frame.left, 300) << "start " << start;
    EXPECT_EQ(frame.top, 200) << "start " << start;
    EXPECT_EQ(form.Top(), 220) << "start " << start;
    SaveWindowPlacement(form, Settings.get());
    EXPECT_EQ(Settings->GetSetting(u"application", u"window-top", u""), u"200");
  }
}

TEST_F(PlacementTest, MarkedPlacementNeverOpensMaximised) {
  Set(u"is-window-maximized", u"-1");
  Set(u"window-height", u"2147483647");
  TForm form(nullptr);
  RestoreWindowPlacement(form, Settings.get());
  EXPECT_EQ(form.WindowState(), TWindowState::wsNormal);
  const TRect w = Screen->WorkAreaRect();
  EXPECT_EQ(form.BoundsRect(), (TRect{w.Left + 32, w.Top + 32, w.Right - 32, w.Bottom - 32}));
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Dir = fs::temp_directory_path() / ("mainform_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    auto path = [&](const char* n) { return platform::rtl::Utf8ToString((Dir / n).string()); };
    SetConnectionSettings(std::make_unique<typs::TSettingsManager>(path("webservice.ini"), true, false));
    SetUISettings(std::make_unique<typs::TSettingsManager>(path("ui-settings.ini"), true, false));
    typs::OpenEventLog(platform::rtl::StringToUtf8(path("system-log.db3")));
  }
  void TearDown() override {
    typs::CloseEventLog();
    SetCommandLine({});
    FinalizeGlobals();
    fs::remove_all(Dir);
    Pump();
  }
  // Presses the keys together as the desktop sends them and runs what they post.
  static void PressKeys(std::initializer_list<int> keys) {
    for (int k : keys) InjectKey(k, true);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) InjectKey(*it, false);
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  }
  // Signs the administrator in on the form's server.
  static void SignInAdministrator(TfrmMain& form) {
    std::unique_ptr<TUser> user;
    ASSERT_TRUE(GetWebService()->LoginToWebService(u"admin", u"admin", user));
    form.SignIn(std::move(user));
  }
  // Runs the form's posted start-up messages.
  void Start(TfrmMain& form) {
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    (void)form;
  }
  fs::path Dir;
};

TEST_F(MainFormTest, AReachableServerReplacesTheConnectingViewAndTheAddressIsNotStored) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-URL=" + platform::rtl::Utf8ToString(server.Base())});
  uni::SetDefaultDialogCaptions(u"stale", u"stale");
  TfrmMain form(nullptr);
  Start(form);
  // Start-up gives the standard dialogs their translated button captions.
  EXPECT_EQ(uni::DefaultOkCaption(), typs::TranslateKey(u"[confirm]OK"));
  EXPECT_EQ(uni::DefaultCancelCaption(), typs::TranslateKey(u"[action]Cancel"));
  ASSERT_NE(GetWebService(), nullptr);
  EXPECT_EQ(form.FViewSplashScreen, nullptr);
  EXPECT_NE(form.FViewMain, nullptr);
  EXPECT_EQ(GetConnectionSettings()->GetSetting(u"connection", u"url", u"<none>"), u"<none>");
  EXPECT_EQ(typs::CountLogEntries(typs::llInfo, u"main"), 1);  // "Starting Application"
}

TEST_F(MainFormTest, AnUnreachableServerShowsTheConnectionViewWithTheError) {
  SetCommandLine({u"-url=http://127.0.0.1:1"});
  InstallExceptionDialog();  // it must not see the transport error
  TfrmMain form(nullptr);
  form.ApplicationEvents->MakeFirstReceiver();
  Start(form);
  UninstallExceptionDialog();
  EXPECT_EQ(GetWebService(), nullptr);
  ASSERT_NE(form.FViewWebServiceConfig, nullptr);
  EXPECT_FALSE(form.FViewWebServiceConfig->ErrorMessage().empty());
  EXPECT_EQ(form.FViewMain, nullptr);
  // A late UM_CONNECTED without a client does nothing.
  SendMessageW(form.Handle(), UM_CONNECTED, 1, 0);
  EXPECT_EQ(form.FViewMain, nullptr);
}

// Settings that cannot be saved (a folder where the file should be) are
// said once, on screen once the window has started and in the event log,
// and not again when the window's place cannot be saved as it closes.
TEST_F(MainFormTest, SettingsThatCannotBeSavedAreSaidOnce) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  InstallFileTroubleNotice();
  struct TEnd {
    ~TEnd() { UninstallFileTroubleNotice(); }
  } end;
  fs::create_directory(Dir / "ui-folder.ini");
  const String file = platform::rtl::Utf8ToString((Dir / "ui-folder.ini").string());
  SetUISettings(std::make_unique<typs::TSettingsManager>(file, true, false));
  std::vector<String> said;
  {
    TfrmMain form(nullptr);
    form.OnShowFileTrouble = [&](const String& Text) { said.push_back(Text); };
    Start(form);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], u"The settings file “" + file + u"” cannot be saved: a folder stands in its place.");
    EXPECT_NE(form.FViewMain, nullptr);
  }
  SetUISettings(nullptr);  // writes what was kept behind
  Pump();
  EXPECT_EQ(said.size(), 1u);
  EXPECT_EQ(typs::CountLogEntries(typs::llWarn, u"GENERAL"), 1);
}

// The notice of trouble with the program's files breaks its lines only
// where a line may break: a long file name after a "/" or a hyphen, never
// inside a word nor before the "." or ":" after a name; and its text keeps
// within the dialog's margins, at either density.
TEST_F(MainFormTest, TheFileTroubleNoticeBreaksLinesOnlyWhereALineMayBreak) {
  const String text =
      u"The event log “/home/anastasia-verylongname/.local/share/korvanthe/velmora/4/logs/system-log.db3” could not "
      u"be made smaller: there is not enough room on its disk (3 MiB free, 104 MiB needed). It is kept as it is, "
      u"and new entries are still written.\n\nThe settings file “/home/anastasia-verylongname/.local/share/"
      u"korvanthe/velmora/4/config-cache.ini” cannot be saved: Permission denied.";
  testing::TIdleScript script;
  testing::RunScriptWhenIdle(script);
  struct TReset {
    ~TReset() {
      Application->OnIdle = nullptr;
      Headless()->SetDpi(96);
    }
  } reset;
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    Headless()->SetDpi(dpi);
    int lines = 0;
    script.push_back([&] {
      TCustomForm* d = Screen->ActiveForm();
      ASSERT_NE(d, nullptr);
      std::function<layout::TRichContentControl*(TWinControl*)> find = [&](TWinControl* c) {
        if (auto* rich = dynamic_cast<layout::TRichContentControl*>(c)) return rich;
        for (int i = 0; i < c->ControlCount(); ++i)
          if (auto* w = dynamic_cast<TWinControl*>(c->Controls(i)))
            if (auto* rich = find(w)) return rich;
        return static_cast<layout::TRichContentControl*>(nullptr);
      };
      layout::TRichContentControl* c = find(d);
      ASSERT_NE(c, nullptr);
      int right = c->Left() + c->Width();
      for (TWinControl* p = c->Parent(); p && p != d; p = p->Parent()) right += p->Left();
      EXPECT_LE(right, d->ClientWidth() - 4 * dpi / 96) << "a margin on the right";
      layout::TFlow* flow = c->Flow();
      for (int i = 0; i < flow->ItemCount(); ++i) {
        auto* p = dynamic_cast<layout::TParagraph*>(flow->Items(i));
        ASSERT_NE(p, nullptr);
        for (size_t l = 0; l < p->Lines.size(); ++l) {
          ++lines;
          EXPECT_LE(p->Lines[l].ContentWidth, c->ClientWidth());
          if (l == 0) continue;
          const layout::TInlineBox& box = p->Boxes[size_t(p->Lines[l].FirstBoxIndex)];
          const String& run = static_cast<layout::TInlineText*>(box.Run)->Text();
          ASSERT_GT(box.FirstChar, 0);
          const char16_t before = run[size_t(box.FirstChar - 1)], first = run[size_t(box.FirstChar)];
          EXPECT_TRUE(before == u' ' || before == u'/' || before == u'-')
              << "a line starts with “" << platform::rtl::StringToUtf8(run.substr(size_t(box.FirstChar), 12)) << "”";
          EXPECT_EQ(String(u".:”").find(first), String::npos);
        }
        for (const layout::TInlineBox& box : p->Boxes) EXPECT_FALSE(box.Shortened);
      }
      Key(VK_RETURN);
    });
    ShowFileTroubleNotice(text);
    EXPECT_GT(lines, 6) << "the text was laid out in lines";
  }
}

// The probe of the server, the client's first call, already keeps the
// limits of the settings: here a short stall limit ends it.
TEST_F(MainFormTest, TheFirstCallKeepsTheLimitsOfTheSettings) {
  qov::TTestServerProcess server;
  ASSERT_EQ(nettest::Control(server, "/_control/rule?path=/meta&delay=3000"), "ok");
  GetConnectionSettings()->SetSetting(u"connection", u"stall-timeout-ms", 300);
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  TfrmMain form(nullptr);
  Start(form);
  EXPECT_EQ(GetWebService(), nullptr);
  ASSERT_NE(form.FViewWebServiceConfig, nullptr);
  EXPECT_NE(form.FViewWebServiceConfig->ErrorMessage().find(u"stalled"), String::npos)
      << platform::rtl::StringToUtf8(form.FViewWebServiceConfig->ErrorMessage());
}

TEST_F(MainFormTest, ExceptionsAreRoutedByClass) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  TfrmMain form(nullptr);
  Start(form);
  std::vector<String> prohibited, updateErrors;
  form.OnShowSignInDialog = [&](const String&, const String&, const String& d, bool allow) {
    EXPECT_FALSE(allow);
    prohibited.push_back(d);
    return false;
  };
  form.OnShowUpdateError = [&](const String& m) { updateErrors.push_back(m); };
  // What reaches the receivers after the form: the crash report's road.
  std::vector<String> passedOn;
  TApplicationEvents after(nullptr);
  after.OnException = [&](TObject*, Exception& e) { passedOn.push_back(e.Message()); };

  auto raise = [](auto e) {
    try {
      throw e;
    } catch (...) {
      Application->HandleException(nullptr);
    }
  };
  raise(ENotAuthorized(u"no right"));
  EXPECT_EQ(prohibited, std::vector<String>{u"no right"});
  EXPECT_EQ(form.FViewWebServiceConfig, nullptr);

  raise(EUpdateFailed(u"refused"));
  raise(EPartUpdateFailed(u"part refused"));
  raise(EUserUpdateFailed(u"user refused"));
  // A picture that is gone and an image of another part are told the same way.
  raise(EImageNotFound(u"no picture"));
  raise(EImageMediatorError(u"not this part"));
  // A record another user deleted, and an answer to a change that could
  // not be read: said as a refusal, and the user stays signed in.
  raise(ENotFound(u"gone"));
  raise(EAnswerUnreadable(u"not read"));
  EXPECT_EQ(updateErrors, (std::vector<String>{u"refused", u"part refused", u"user refused", u"no picture",
                                               u"not this part", u"gone", u"not read"}));
  EXPECT_EQ(form.FViewWebServiceConfig, nullptr);  // the connection stays

  raise(EBadResponse(u"a read not understood"));
  ASSERT_NE(form.FViewWebServiceConfig, nullptr);
  EXPECT_EQ(form.FViewWebServiceConfig->ErrorMessage(), u"a read not understood");
  raise(platform::net::EIdException(u"socket closed"));
  EXPECT_EQ(form.FViewWebServiceConfig->ErrorMessage(), u"socket closed");

  raise(platform::rtl::EConvertError(u"a bug"));
  EXPECT_EQ(passedOn, std::vector<String>{u"a bug"});

  // All but the last were logged under DATA.
  EXPECT_EQ(typs::CountLogEntries(typs::llDebug, u"DATA"), 10);
}

// A server that answered with an error was reached: its answer is not said
// as a connection that failed. The event log says what the user is told,
// with what lies behind it (the whole answer, the library's words) in the
// details.
TEST_F(MainFormTest, AServersAnswerIsNotSaidAsAFailedConnection) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  TfrmMain form(nullptr);
  Start(form);
  auto raise = [](auto e) {
    try {
      throw e;
    } catch (...) {
      Application->HandleException(nullptr);
    }
  };
  auto lastData = [] {
    typs::TLogEntries entries;
    typs::QueryLogEntries(1, typs::llDebug, u"DATA", 0, 0, entries);
    return entries.empty() ? typs::TLogEntry{} : entries.front();
  };
  platform::net::EIdHTTPProtocolException answer(u"The server answered with an error: 503 Service Unavailable", 503,
                                                 u"Down");
  answer.SetDetails(u"HTTP/1.1 503 Service Unavailable\r\nDown");
  raise(answer);
  ASSERT_NE(form.FViewWebServiceConfig, nullptr);
  EXPECT_EQ(form.FViewWebServiceConfig->ErrorText(), u"The server answered with an error: 503 Service Unavailable");
  EXPECT_EQ(lastData().Message, u"The server answered with an error: 503 Service Unavailable");
  EXPECT_EQ(lastData().Details, u"HTTP/1.1 503 Service Unavailable\r\nDown");

  ENotLoggedIn forgotten(u"The server no longer knows your sign-in");
  raise(forgotten);
  EXPECT_EQ(form.FViewWebServiceConfig->ErrorText(), u"The server no longer knows your sign-in");

  platform::net::EIdSocketError broken(u"The server at here stopped before its answer was complete", 0);
  broken.SetDetails(u"libcurl error 18: Transferred a partial file");
  raise(broken);
  EXPECT_EQ(form.FViewWebServiceConfig->ErrorText(),
            u"Cannot connect to web service: The server at here stopped before its answer was complete");
  EXPECT_EQ(lastData().Details, u"libcurl error 18: Transferred a partial file");
}

TEST_F(MainFormTest, TheWheelGoesToTheControlUnderTheCursor) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  TfrmMain form(nullptr);
  form.Show();
  Start(form);
  form.SetBounds(-800, 100, 600, 400);  // on a monitor left of the primary one
  struct TWheelCounter : TPanel {
    using TPanel::TPanel;
    int Wheels = 0;
    void Dispatch(TMessage& m) override {
      if (m.Msg == CM_MOUSEWHEEL) ++Wheels;
      TPanel::Dispatch(m);
    }
  };
  auto* target = new TWheelCounter(&form);
  target->SetParent(&form);
  target->SetBounds(10, 10, 100, 100);
  target->BringToFront();
  Pump();
  POINT p{50, 50};
  ClientToScreen(target->Handle(), &p);
  ASSERT_LT(p.x, 0);
  MSG m{};
  m.hwnd = form.Handle();  // addressed to another control (the form)
  m.message = WM_MOUSEWHEEL;
  m.wParam = static_cast<WPARAM>(120) << 16;
  m.lParam = static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16) |
                                 static_cast<uint16_t>(p.x));
  bool handled = false;
  form.ApplicationEventsMessage(m, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(target->Wheels, 1);
  // Over nothing: dropped.
  handled = false;
  m.lParam = static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(-5000)) << 16) | 60000);
  form.ApplicationEventsMessage(m, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(target->Wheels, 1);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(MainFormTest, SignInAndOutAgainstTheServer) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  TfrmMain form(nullptr);
  Start(form);
  ASSERT_NE(GetWebService(), nullptr);
  std::unique_ptr<TUser> user;
  ASSERT_TRUE(GetWebService()->LoginToWebService(u"admin", u"admin", user));
  form.SignIn(std::move(user));
  ASSERT_NE(GetSignedInUser(), nullptr);
  EXPECT_TRUE(GetWebService()->IsLoggedInLocally());
  form.SignOut();
  EXPECT_EQ(GetSignedInUser(), nullptr);
  EXPECT_FALSE(GetWebService()->IsLoggedInLocally());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The keys a user presses right after start, and after each page switch,
// reach the pages' shortcuts without a click into the content first.
TEST_F(MainFormTest, ShortcutsWorkRightAfterStartAndAfterEveryPageSwitch) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  TfrmMain form(nullptr);
  form.Show();
  Start(form);
  ASSERT_NE(form.FViewMain, nullptr);
  struct Step {
    int Digit;
    const char16_t* Page;
  } steps[] = {{'4', u"TUsersPage"}, {'7', u"TReasonsPage"}, {'1', u"THomePage"}, {'3', u"TRevisionsPage"}};
  for (const Step& s : steps) {
    PressKeys({VK_CONTROL, VK_SHIFT, s.Digit});
    ASSERT_NE(form.FViewMain->CurrentPage(), nullptr);
    EXPECT_EQ(String(form.FViewMain->CurrentPage()->PageClass()->ClassName), s.Page) << static_cast<char>(s.Digit);
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The main window at twice the density: every part twice the size of the
// 1x one, within a pixel or two: the window's default size, the menu bar,
// the stored pane widths, the shared images and the page's text.
TEST_F(MainFormTest, TheMainWindowAtTwiceTheDensityIsTwiceTheSize) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  GetUISettings()->SetSetting(u"TViewMain", u"sidebar-width", u"150");
  struct TSizes {
    int FormWidth, FormHeight, Menu, MenuFont, Nav, NavImage, PageFont;
    String Stored;
  };
  auto measure = [&](int dpi) {
    Headless()->SetDpi(dpi);
    // A first start on this screen: no stored placement.
    for (const char16_t* key : {u"window-left", u"window-top", u"window-width", u"window-height"})
      GetUISettings()->SetSetting(u"application", key, u"");
    TSizes r{};
    {
      TfrmMain form(nullptr);
      form.Show();
      Start(form);
      Pump();
      TViewMain* v = form.FViewMain;
      r = {form.Width(),
           form.Height(),
           v->Menu()->Height(),
           std::abs(v->Menu()->Font().Height()),
           v->NavPane()->Width(),
           SharedImageLists().ProjectImagesSmall->ItemHeight(),
           v->CurrentPage() ? std::abs(v->CurrentPage()->Font().Height()) : 0,
           {}};
      v->CacheSettings();
      r.Stored = GetUISettings()->GetSetting(u"TViewMain", u"sidebar-width", u"");
    }
    Pump();
    Headless()->SetDpi(96);
    return r;
  };
  TSizes one = measure(96), two = measure(192);
  struct TPair {
    const char* What;
    int At96, At192;
  } pairs[] = {{"window width", one.FormWidth, two.FormWidth},
               {"menu bar", one.Menu, two.Menu},              {"menu font", one.MenuFont, two.MenuFont},
               {"navigation pane", one.Nav, two.Nav},         {"navigation images", one.NavImage, two.NavImage},
               {"page font", one.PageFont, two.PageFont}};
  for (const TPair& p : pairs) {
    SCOPED_TRACE(p.What);
    EXPECT_GT(p.At96, 0);
    EXPECT_LE(std::abs(p.At192 - 2 * p.At96), 2) << p.At96 << " at 1x, " << p.At192 << " at 2x";
  }
  // Twice the height does not fit the 1040-pixel work area: clamped to it.
  EXPECT_EQ(two.FormHeight, 1040);
  EXPECT_EQ(one.Nav, 150);
  // The stored width means the same on either screen.
  EXPECT_EQ(one.Stored, u"150");
  EXPECT_EQ(two.Stored, u"150");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A gateway's error page answering a page's first read sends the person to
// the connection view; Connect brings back a main view whose page is shown
// and loaded, the tree's selection on it, and the keys working there.
TEST_F(MainFormTest, APageWhoseReadAGatewayRefusedIsShownAfterTheReconnect) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  TfrmMain form(nullptr);
  form.Show();
  Start(form);
  ASSERT_NE(form.FViewMain, nullptr);
  // Signed in with the right to the presets, whose page reads them as it is made.
  SignInAdministrator(form);
  ASSERT_EQ(nettest::Control(server, "/_control/rule?path=/presets&method=GET&count=1&status=502&type=text/html&"
                                     "body=%3Chtml%3E%3Cbody%3E%3Ch1%3E502%20Bad%20Gateway%3C/h1%3E%3C/body%3E%3C/html%3E"),
            "ok");
  PressKeys({VK_CONTROL, VK_SHIFT, '8'});
  ASSERT_NE(form.FViewWebServiceConfig, nullptr);
  form.FViewWebServiceConfig->Connect();
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  ASSERT_EQ(form.FViewWebServiceConfig, nullptr);
  TBasePage* page = form.FViewMain->CurrentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->Visible());
  EXPECT_EQ(page->Parent(), form.FViewMain->ContentPane());
  TNavNode* selected = form.FViewMain->NavTree()->FirstSelectedNavNode();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->PageClass(), page->PageClass());
  // The reconnect replaced the client: the home page, as after any change of server.
  EXPECT_EQ(String(page->PageClass()->ClassName), u"THomePage");
  // The keys reach the page's shortcuts: Ctrl+Shift+4 opens the users page.
  PressKeys({VK_CONTROL, VK_SHIFT, '4'});
  ASSERT_NE(form.FViewMain->CurrentPage(), nullptr);
  EXPECT_EQ(String(form.FViewMain->CurrentPage()->PageClass()->ClassName), u"TUsersPage");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A page whose first read the server refuses (the right, or the record,
// denied) leaves the content without a page. The refusal is said once; the
// program's keys still work from the tree, and F5 makes the chosen node's
// page again once the server answers, the tree's selection kept.
TEST_F(MainFormTest, WithoutAPageTheProgramKeysWorkAndF5MakesThePageAgain) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  TfrmMain form(nullptr);
  form.Show();
  Start(form);
  ASSERT_NE(form.FViewMain, nullptr);
  auto signIn = [&] { SignInAdministrator(form); };
  signIn();
  std::vector<String> said;
  form.OnShowSignInDialog = [&](const String&, const String&, const String& d, bool) {
    said.push_back(d);
    return false;
  };
  form.OnShowUpdateError = [&](const String& m) { said.push_back(m); };
  TViewMain* view = form.FViewMain;
  TNavTree* tree = view->NavTree();
  const char* statuses[] = {"401", "404"};
  for (const char* status : statuses) {
    SCOPED_TRACE(status);
    said.clear();
    PressKeys({VK_CONTROL, VK_SHIFT, '1'});
    ASSERT_EQ(nettest::Control(server, std::string("/_control/rule?path=/presets&method=GET&count=1&status=") + status),
              "ok");
    PressKeys({VK_CONTROL, VK_SHIFT, '8'});
    ASSERT_EQ(form.FViewMain, view);
    EXPECT_EQ(view->CurrentPage(), nullptr);
    EXPECT_EQ(said.size(), 1u);
    TNavNode* selected = tree->FirstSelectedNavNode();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(String(selected->PageClass()->ClassName), u"TAlgorithmPresetsPage");
    // The keys are in the tree, and reach the program without a page; so
    // do those of the search pane.
    ASSERT_TRUE(tree->Focused());
    PressKeys({VK_CONTROL, 'F'});
    EXPECT_TRUE(view->SearchPane()->Visible()) << "Ctrl+F opens the search";
    EXPECT_EQ(GetFocus(), view->SearchPane()->SearchBox()->Handle());
    PressKeys({VK_F6});
    EXPECT_TRUE(tree->Focused()) << "F6 in the search goes to the tree";
    view->HideSearchPane();
    tree->SetFocus();
    PressKeys({VK_CONTROL, VK_SHIFT, 'L'});
    ASSERT_NE(form.FLogWindow, nullptr);
    EXPECT_TRUE(form.FLogWindow->Visible()) << "Ctrl+Shift+L shows the logs";
    form.FLogWindow->Hide();
    tree->SetFocus();
    // Ctrl+L signs in when nobody is (a refusal does not sign out: here the
    // person signed out meanwhile).
    int signIns = 0;
    auto keptSignIn = ShellHooks().SignIn;
    ShellHooks().SignIn = [&] { ++signIns; };
    SetSignedInUser(nullptr);
    PressKeys({VK_CONTROL, 'L'});
    EXPECT_EQ(signIns, 1) << "Ctrl+L signs in";
    ShellHooks().SignIn = keptSignIn;
    signIn();
    ASSERT_EQ(form.FViewMain, view);
    tree->SetFocus();
    // The rule was for one read: F5 now makes the chosen node's page.
    PressKeys({VK_F5});
    ASSERT_NE(view->CurrentPage(), nullptr);
    EXPECT_EQ(String(view->CurrentPage()->PageClass()->ClassName), u"TAlgorithmPresetsPage");
    EXPECT_EQ(tree->FirstSelectedNavNode(), selected);
    EXPECT_EQ(said.size(), 1u) << "said once";
  }
  // From a blank page the keys of the pages open them.
  PressKeys({VK_CONTROL, VK_SHIFT, '1'});
  ASSERT_EQ(nettest::Control(server, "/_control/rule?path=/presets&method=GET&count=1&status=401"), "ok");
  PressKeys({VK_CONTROL, VK_SHIFT, '8'});
  ASSERT_EQ(view->CurrentPage(), nullptr);
  PressKeys({VK_CONTROL, VK_SHIFT, '4'});
  ASSERT_NE(view->CurrentPage(), nullptr);
  EXPECT_EQ(String(view->CurrentPage()->PageClass()->ClassName), u"TUsersPage");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The captions of the tree's rows that show the keys' frame as painted now:
// a row is framed when the four sides its frame's width inside it are of one
// ink, black or white, that its inside is not.
std::vector<String> FramedRows(TNavTree* tree) {
  UpdateWindow(tree->Handle());
  const int w = uni::FocusFrameWidth(96);
  const TPoint off = tree->GetScrollOffset();
  RECT client;
  GetClientRect(tree->Handle(), &client);
  std::vector<String> framed;
  for (int i = 0; i < tree->ItemCount(); ++i) {
    TRect r;
    if (!tree->GetItemRect(tree->GetItem(i), r)) continue;
    if (r.Top - off.Y < 0 || r.Bottom - off.Y > client.bottom) continue;
    const int left = r.Left - off.X + w, top = r.Top - off.Y + w;
    const int right = std::min<int>(r.Right - off.X, client.right) - 1 - w, bottom = r.Bottom - off.Y - 1 - w;
    auto px = [&](int x, int y) { return ReadWindowPixel(tree->Handle(), x, y) & 0xFFFFFF; };
    const uint32_t ink = px(left, top);
    if (ink != 0 && ink != 0xFFFFFF) continue;
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    const bool sides = px(midX, top) == ink && px(right, top) == ink && px(left, bottom) == ink &&
                       px(midX, bottom) == ink && px(right, bottom) == ink && px(left, midY) == ink &&
                       px(right, midY) == ink;
    if (sides && px(left + w + 1, top + w + 1) != ink) {
      String caption;
      tree->GetItem(i)->GetText(nullptr, false, caption);
      framed.push_back(caption);
    }
  }
  return framed;
}

// However the program moves the tree's selection, also when the page of the
// node chosen cannot be made (the server refused its first read), the keys'
// frame is on the chosen row only and Down goes on from it.
TEST_F(MainFormTest, TheTreesKeysFollowTheSelectionTheProgramMakes) {
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  TfrmMain form(nullptr);
  form.Show();
  Start(form);
  ASSERT_NE(form.FViewMain, nullptr);
  SignInAdministrator(form);
  form.OnShowSignInDialog = [](const String&, const String&, const String&, bool) { return false; };
  form.OnShowUpdateError = [](const String&) {};
  TViewMain* view = form.FViewMain;
  TNavTree* tree = view->NavTree();
  // The home page's link to the page of a class, and the control it is in.
  using TLinkIn = std::pair<layout::TRichContentControl*, TNavLink*>;
  auto homeLink = [&](TPageClass target) {
    std::function<TLinkIn(TWinControl*)> find = [&](TWinControl* parent) -> TLinkIn {
      for (int i = 0; i < parent->ControlCount(); ++i) {
        if (auto* rich = dynamic_cast<layout::TRichContentControl*>(parent->Controls(i)))
          for (layout::TLink* l : rich->Flow()->Links)
            if (auto* nav = dynamic_cast<TNavLink*>(l); nav && nav->FPageClass == target) return {rich, nav};
        if (auto* child = dynamic_cast<TWinControl*>(parent->Controls(i)))
          if (TLinkIn found = find(child); found.second) return found;
      }
      return {nullptr, nullptr};
    };
    return view->CurrentPage() ? find(view->CurrentPage()) : TLinkIn{nullptr, nullptr};
  };
  struct Way {
    const char* Name;
    std::function<void()> Before;  // from the home page, the tree with the keys
    const char* Refused;           // a first read of the page chosen that the server refuses once
    std::function<void()> Move;
    TPageClass Chosen;
    int32_t Id;
  } ways[] = {
      {"a page's key", nullptr, "/presets", [] { PressKeys({VK_CONTROL, VK_SHIFT, '8'}); },
       TAlgorithmPresetsPage::Class(), 0},
      {"a link of the home page", nullptr, nullptr,
       [&] {
         auto [rich, link] = homeLink(TUsersPage::Class());
         ASSERT_NE(link, nullptr);
         rich->SetFocus();
         rich->Flow()->SetFocusedLink(link);
         PressKeys({VK_RETURN});
       },
       TUsersPage::Class(), 0},
      {"F5 on a part", [&] { tree->SelectNode(TPartPage::Class(), 1, 0); }, nullptr,
       [] { PressKeys({VK_F5}); }, TPartPage::Class(), 1},
      {"Del of a subgroup", [&] { tree->SelectNode(TGroupPage::Class(), 2, 0); }, nullptr,
       [&] {
         // The question is answered as soon as it is asked.
         Application->OnIdle = [](TObject*, bool&) {
           if (Screen->ActiveForm() && Screen->ActiveForm() != Application->MainForm()) Key(VK_RETURN);
         };
         PressKeys({VK_DELETE});
         Application->OnIdle = nullptr;
       },
       TGroupPage::Class(), 1},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.Name);
    tree->SetFocus();
    PressKeys({VK_CONTROL, VK_SHIFT, '1'});
    ASSERT_NE(view->CurrentPage(), nullptr);
    if (way.Before) way.Before();
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    tree->SetFocus();
    if (way.Refused) {
      ASSERT_EQ(nettest::Control(server, std::string("/_control/rule?path=") + way.Refused +
                                             "&method=GET&count=1&status=401"),
                "ok");
    }
    way.Move();
    if (way.Refused) {
      EXPECT_EQ(view->CurrentPage(), nullptr) << "the page was made";
    }
    TNavNode* chosen = tree->FindNode(way.Chosen, way.Id);
    ASSERT_NE(chosen, nullptr);
    ASSERT_TRUE(chosen->Selected());
    tree->SetFocus();
    Pump();
    EXPECT_EQ(FramedRows(tree), std::vector<String>{chosen->Caption()});
    ASSERT_LT(chosen->ListItem()->Index() + 1, tree->ItemCount());
    auto* below = dynamic_cast<uni::TInternalTreeListItem*>(tree->GetItem(chosen->ListItem()->Index() + 1));
    ASSERT_NE(below, nullptr);
    PressKeys({VK_DOWN});
    EXPECT_TRUE(below->TreeNode()->Selected()) << "Down went from " << tree->FirstSelectedNavNode();
    EXPECT_EQ(FramedRows(tree), std::vector<String>{below->TreeNode()->Caption()});
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The main form signed in on the server, showing the welds of part 1; what
// it says, and what its routing leaves to the next receiver (the crash
// report's).
class MainFormOnWeldsTest : public MainFormTest {
 protected:
  void ShowWelds() {
    SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
    form = std::make_unique<TfrmMain>(nullptr);
    form->OnShowUpdateError = [this](const String& m) { said.push_back(m); };
    last = std::make_unique<TApplicationEvents>(nullptr);
    last->OnException = [this](TObject*, platform::rtl::Exception&) { ++crashes; };
    form->Show();
    Start(*form);
    ASSERT_NE(form->FViewMain, nullptr);
    SignInAdministrator(*form);
    view = form->FViewMain;
    view->NavTree()->SelectNode(TWeldsPage::Class(), 1, 0);
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    ASSERT_NE(dynamic_cast<TWeldsPage*>(view->CurrentPage()), nullptr);
  }
  void TearDown() override {
    last.reset();
    form.reset();
    MainFormTest::TearDown();
  }
  qov::TTestServerProcess server;
  std::vector<String> said;
  int crashes = 0;
  std::unique_ptr<TfrmMain> form;
  std::unique_ptr<TApplicationEvents> last;
  TViewMain* view = nullptr;
};

// Running out of memory while a page is made (F5 on the welds of a part
// that now has 27,000 of them, under a limit on the address space) is said
// in words - the page is too large for the memory available - never as a
// fault of the program: no crash report, and no half-made page left saying
// "Loading product information..." without its rows. F5 makes the page
// again, whole, once memory allows.
TEST_F(MainFormOnWeldsTest, APageTooLargeForTheMemoryIsSaidSoAndF5MakesItWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own reservations leave no address-space limit to test";
#else
  ASSERT_NO_FATAL_FAILURE(ShowWelds());
  ASSERT_EQ(nettest::Control(server, "/_control/parts?add_locations=27000&part=1&kind=weld"), "ok");
  int64_t mb = 0;
  view->NavTree()->SetFocus();
  {
    // Room for a little more than what the program holds now, not for the
    // page's rows.
    rtltest::TAddressSpaceLimit limit(24 << 20);
    ASSERT_TRUE(limit.Set());
    PressKeys({VK_F5});
    limit.Lift();
    mb = limit.Megabytes();
  }
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  EXPECT_EQ(crashes, 0) << "left to the crash report";
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], u"The page “Spot Welds” of “Door inner panel left” is too large for the memory available, and "
                     u"the program may use at most " +
                         platform::rtl::IntToStr(mb) + u" MB in all. Press F5 to make it again.");
  // No page is left half-made.
  if (auto* page = dynamic_cast<TWeldsPage*>(view->CurrentPage())) {
    EXPECT_NE(page->Grid()->EmptyText(), u"Loading product information...");
    EXPECT_EQ(page->Grid()->ItemCount(), 27003);
  }
  // With the memory it needs, F5 makes the page whole.
  view->NavTree()->SetFocus();
  PressKeys({VK_F5});
  auto* page = dynamic_cast<TWeldsPage*>(view->CurrentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Grid()->ItemCount(), 27003);
  EXPECT_EQ(page->Grid()->EmptyText(), u"This list is currently empty.");
  EXPECT_EQ(said.size(), 1u);
  // Memory that runs out in a handler of a whole page is said too; the
  // page stays.
  try {
    throw std::bad_alloc();
  } catch (...) {
    Application->HandleException(nullptr);
  }
  EXPECT_EQ(view->CurrentPage(), page);
  ASSERT_EQ(said.size(), 2u);
  // (with the limit the program runs under, when it runs under one)
  EXPECT_EQ(said[1].rfind(u"There is not enough memory available to complete the operation", 0), 0u)
      << platform::rtl::StringToUtf8(said[1]);
  EXPECT_EQ(crashes, 0);
  // A picture too large to prepare is said with its size and what it needs.
  try {
    throw g32::EPictureTooLarge(12000, 12000, uint64_t{12000} * 12000 * 4);
  } catch (...) {
    Application->HandleException(nullptr);
  }
  EXPECT_EQ(view->CurrentPage(), page);
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[2].rfind(u"The picture (12000 \u00D7 12000 pixels) is too large for the memory available: it needs "
                          u"about 550 MB",
                          0),
            0u)
      << platform::rtl::StringToUtf8(said[2]);
  EXPECT_EQ(crashes, 0);
#endif
}

// A page whose making failed for another reason (its part's read answered
// "not found" at F5, and again as the page read once more after it) stays:
// memory that later runs out in one of its handlers is said as not enough
// for what was asked, and the page is kept, not taken for half-made.
TEST_F(MainFormOnWeldsTest, APageWhoseMakingFailedOtherwiseIsKeptWhenMemoryLaterRunsOut) {
  ASSERT_NO_FATAL_FAILURE(ShowWelds());
  ASSERT_EQ(
      nettest::Control(server, "/_control/rule?path=/parts/1&method=GET&count=2&status=404&body=Part%20not%20found."),
      "ok");
  view->NavTree()->SetFocus();
  PressKeys({VK_F5});
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  TBasePage* page = view->CurrentPage();
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(said.empty()) << "the failure was said";
  said.clear();
  try {
    throw std::bad_alloc();
  } catch (...) {
    Application->HandleException(nullptr);
  }
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  EXPECT_EQ(view->CurrentPage(), page) << "the page was dropped";
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind(u"There is not enough memory available to complete the operation", 0), 0u)
      << platform::rtl::StringToUtf8(said[0]);
  EXPECT_EQ(crashes, 0);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The main form on its own server, the stall limit far off for waits on the
// server stopped: what it says and the crashes it had are kept.
struct TFormOnStoppableServer {
  qov::TTestServerProcess Server;
  std::vector<String> Said;
  int Crashes = 0;
  std::unique_ptr<TfrmMain> Form;
  // After the form's own: what it leaves to the next receiver.
  std::unique_ptr<TApplicationEvents> Last;

  TFormOnStoppableServer() {
    SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(Server.Base())});
    GetConnectionSettings()->SetSetting(u"connection", u"stall-timeout-ms", 60000);
    Form = std::make_unique<TfrmMain>(nullptr);
    Form->OnShowUpdateError = [this](const String& m) { Said.push_back(m); };
    Last = std::make_unique<TApplicationEvents>(nullptr);
    Last->OnException = [this](TObject*, platform::rtl::Exception&) { ++Crashes; };
    Form->Show();
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  }
  String Base() const { return platform::rtl::Utf8ToString(Server.Base()); }
  // Runs `act`, during which the server holds the read of `held`: once it
  // is asked for the server stops (as with SIGSTOP), and once `ready` (or
  // after ten seconds) the person notes what the view waits on and presses
  // Escape. The server goes on afterwards. Says how long `act` took.
  std::chrono::steady_clock::duration EscapeOnceStopped(const std::string& held, const std::function<bool()>& ready,
                                                        const std::function<void()>& act, String& waitingOn) {
    EXPECT_EQ(nettest::Control(Server, "/_control/rule?path=" + held + "&hold=held"), "ok");
    const auto asked = [&] {
      for (const auto& r : nettest::Log(Server))
        if (r["path"] == held) return true;
      return false;
    };
    std::thread person([&] {
      for (int i = 0; i < 3000 && !asked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Server.Pause();
      for (int i = 0; i < 1000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      waitingOn = Form->FViewMain->WaitingOn();
      InjectKey(VK_ESCAPE, true);
      InjectKey(VK_ESCAPE, false);
    });
    const auto start = std::chrono::steady_clock::now();
    act();
    const auto took = std::chrono::steady_clock::now() - start;
    person.join();
    Server.Resume();
    nettest::Control(Server, "/_control/release?name=held");
    return took;
  }
};

// F5 while the server is stopped (it holds the read, as one stopped with
// SIGSTOP does): the main view says whom it waits on, and Escape gives the
// wait up at once. The user stays signed in and on the connection he has;
// a page given up while it was being made is said and goes, and F5 makes it
// again once the server answers. Held on the first read (the user's own
// rights) and on the page's own read.
TEST_F(MainFormTest, F5WhileTheServerIsStoppedShowsTheWaitAndEscapeGivesItUp) {
  struct TCase {
    const char* held;
    bool pageGoes;
  };
  for (const TCase& c : {TCase{"/users/self", false}, TCase{"/parts/1", true}}) {
    SCOPED_TRACE(c.held);
    TFormOnStoppableServer on;
    TfrmMain& form = *on.Form;
    ASSERT_NE(form.FViewMain, nullptr);
    SignInAdministrator(form);
    TViewMain* view = form.FViewMain;
    TWSInstance* client = GetWebService();
    view->NavTree()->SelectNode(TWeldsPage::Class(), 1, 0);
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    ASSERT_NE(dynamic_cast<TWeldsPage*>(view->CurrentPage()), nullptr);
    view->NavTree()->SetFocus();
    String waitingOn;
    const auto took = on.EscapeOnceStopped(
        c.held,
        [] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          return true;
        },
        [] { PressKeys({VK_F5}); }, waitingOn);
    EXPECT_LT(took, std::chrono::seconds(20)) << "given up at once";
    EXPECT_EQ(waitingOn, on.Base());
    EXPECT_EQ(view->WaitingOn(), u"");
    EXPECT_EQ(form.FViewWebServiceConfig, nullptr) << "a wait given up is no broken connection";
    EXPECT_EQ(GetWebService(), client);
    EXPECT_NE(GetSignedInUser(), nullptr);
    EXPECT_EQ(on.Crashes, 0);
    if (c.pageGoes) {
      EXPECT_EQ(view->CurrentPage(), nullptr) << "no page is left half-made";
      ASSERT_EQ(on.Said.size(), 1u);
      EXPECT_EQ(on.Said[0], u"Making the page “Spot Welds” of “Door inner panel left” was given up. Press F5 to make it "
                         u"again.");
    } else {
      EXPECT_NE(dynamic_cast<TWeldsPage*>(view->CurrentPage()), nullptr) << "the page stays as it was";
      EXPECT_TRUE(on.Said.empty()) << platform::rtl::StringToUtf8(on.Said.empty() ? String() : on.Said[0]);
    }
    // The server goes on: F5 reads it all again, at once.
    view->NavTree()->SetFocus();
    PressKeys({VK_F5});
    auto* page = dynamic_cast<TWeldsPage*>(view->CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Grid()->ItemCount(), 3);
    EXPECT_EQ(form.FViewWebServiceConfig, nullptr);
    EXPECT_EQ(on.Crashes, 0);
  }
}

// The hint windows shown on the window thread while it lives (balloons
// among them), by the title of the view's wait when it was that one's.
class THintsShown {
 public:
  explicit THintsShown(TViewMain* View) : FView(View) {
    sSelf = this;
    FHook = SetWindowsHookExW(WH_CALLWNDPROC, &Proc, nullptr, GetCurrentThreadId());
  }
  ~THintsShown() {
    UnhookWindowsHookEx(FHook);
    sSelf = nullptr;
  }
  std::vector<String> Titles() const {
    std::lock_guard<std::mutex> g(FLock);
    return FTitles;
  }

 private:
  static LRESULT Proc(int Code, WPARAM WParam, LPARAM LParam) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(LParam);
    if (Code == HC_ACTION && sSelf && m->message == WM_SHOWWINDOW && m->wParam &&
        dynamic_cast<platform::vcl::THintWindow*>(TWinControl::FindControl(m->hwnd))) {
      const platform::vcl::TBalloonHint* wait = sSelf->FView->WaitingHint();
      std::lock_guard<std::mutex> g(sSelf->FLock);
      sSelf->FTitles.push_back(wait ? wait->Title : u"(another hint)");
    }
    return CallNextHookEx(nullptr, Code, WParam, LParam);
  }
  static inline THintsShown* sSelf = nullptr;
  TViewMain* FView;
  HHOOK FHook = nullptr;
  mutable std::mutex FLock;
  std::vector<String> FTitles;
};

// A node picked in the tree while the server is stopped (with the keys, a
// click, or a page's key the program selects the node for) opens its page
// in sight, as F5 does: once the wait has lasted a moment the balloon says
// whom the window waits on, Escape gives the page up at once and it is
// said, also for a page that reads the server as it is built; the tree
// keeps the keys and F5 there makes the page again.
TEST_F(MainFormTest, APagePickedInTheTreeWhileTheServerIsStoppedShowsTheWaitAndEscapeGivesItUp) {
  struct TWay {
    const char* name;
    const char* held;
    std::function<void(TNavTree*)> pick;
    TPageClass page;
    int32_t id;
    const char16_t* said;
  };
  const auto clickNode = [](TNavTree* tree) {
    TNavNode* node = tree->FindNode(TWeldsPage::Class(), 1);
    ASSERT_NE(node, nullptr);
    TRect r;
    ASSERT_TRUE(tree->GetItemRect(node->ListItem(), r));
    const TPoint off = tree->GetScrollOffset();
    POINT p{(r.Left + r.Right) / 2 - off.X, (r.Top + r.Bottom) / 2 - off.Y + tree->HeaderHeight()};
    ClientToScreen(tree->Handle(), &p);
    InjectMouseMove(p);
    Click(p);
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  };
  const TWay ways[] = {
      {"Down", "/parts/1", [](TNavTree*) { PressKeys({VK_DOWN}); }, TWeldsPage::Class(), 1,
       u"Making the page “Spot Welds” of “Door inner panel left” was given up. Press F5 to make it again."},
      {"a click", "/parts/1", clickNode, TWeldsPage::Class(), 1,
       u"Making the page “Spot Welds” of “Door inner panel left” was given up. Press F5 to make it again."},
      {"a page's key", "/presets", [](TNavTree*) { PressKeys({VK_CONTROL, VK_SHIFT, '8'}); },
       TAlgorithmPresetsPage::Class(), 0, u"Making the page “Algorithm Presets” was given up. Press F5 to make it again."},
  };
  for (const TWay& way : ways) {
    SCOPED_TRACE(way.name);
    TFormOnStoppableServer on;
    TfrmMain& form = *on.Form;
    ASSERT_NE(form.FViewMain, nullptr);
    SignInAdministrator(form);
    TViewMain* view = form.FViewMain;
    TNavTree* tree = view->NavTree();
    TWSInstance* client = GetWebService();
    // On the part, shown with its nodes, from where Down goes to its welds.
    tree->SelectNode(TWeldsPage::Class(), 1, 0);
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    tree->SetFocus();
    Pump();
    PressKeys({VK_UP});
    ASSERT_NE(dynamic_cast<TPartPage*>(view->CurrentPage()), nullptr);
    THintsShown hints(view);
    String waitingOn;
    const auto took = on.EscapeOnceStopped(
        way.held, [&] { return !hints.Titles().empty(); }, [&] { way.pick(tree); }, waitingOn);
    EXPECT_LT(took, std::chrono::seconds(20)) << "given up at once";
    EXPECT_EQ(waitingOn, on.Base());
    EXPECT_EQ(hints.Titles(), std::vector<String>{u"Waiting for " + on.Base() + u"\u2026 (Escape gives it up)"});
    EXPECT_EQ(view->WaitingOn(), u"");
    EXPECT_EQ(view->WaitingHint(), nullptr);
    EXPECT_EQ(form.FViewWebServiceConfig, nullptr) << "a wait given up is no broken connection";
    EXPECT_EQ(GetWebService(), client);
    EXPECT_NE(GetSignedInUser(), nullptr);
    EXPECT_EQ(on.Crashes, 0);
    EXPECT_EQ(view->CurrentPage(), nullptr) << "no page is left half-made";
    EXPECT_EQ(on.Said, std::vector<String>{way.said});
    EXPECT_TRUE(tree->Focused()) << "the tree keeps the keys";
    TNavNode* picked = tree->FindNode(way.page, way.id);
    ASSERT_NE(picked, nullptr);
    EXPECT_TRUE(picked->Selected());
    PressKeys({VK_F5});
    ASSERT_NE(view->CurrentPage(), nullptr);
    EXPECT_EQ(view->CurrentPage()->PageClass(), way.page);
    if (auto* welds = dynamic_cast<TWeldsPage*>(view->CurrentPage())) {
      EXPECT_EQ(welds->Grid()->ItemCount(), 3);
    }
    EXPECT_EQ(on.Crashes, 0);
  }
}

// Pages that come at once show no balloon that would only flash: going
// through the tree with the arrows, and F5.
TEST_F(MainFormTest, PagesThatComeAtOnceShowNoBalloon) {
  TFormOnStoppableServer on;
  ASSERT_NE(on.Form->FViewMain, nullptr);
  SignInAdministrator(*on.Form);
  TViewMain* view = on.Form->FViewMain;
  view->NavTree()->SelectNode(TPartPage::Class(), 1, 0);
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  view->NavTree()->SetFocus();
  Pump();
  THintsShown hints(view);
  for (int key : {VK_DOWN, VK_DOWN, VK_UP, VK_F5}) {
    SCOPED_TRACE(key);
    const TNavNode* before = view->NavTree()->FirstSelectedNavNode();
    PressKeys({key});
    ASSERT_NE(view->CurrentPage(), nullptr);
    EXPECT_EQ(view->CurrentPage()->NavNode(), view->NavTree()->FirstSelectedNavNode());
    if (key != VK_F5) {
      EXPECT_NE(view->NavTree()->FirstSelectedNavNode(), before) << "the arrow went on";
    }
  }
  EXPECT_EQ(hints.Titles(), std::vector<String>{});
  EXPECT_EQ(on.Crashes, 0);
}

}  // namespace
}  // namespace velmora
