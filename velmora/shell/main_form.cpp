#include "velmora/shell/main_form.h"
#include "velmora/shell/home_background.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_streaming.h"
#include "libs/g32/g32_vectorimages.h"
#include "libs/typs/date_time_names.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/settings_manager.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_editablecontrol.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/net/net_http.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_resources.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/win/win_imagelist.h"
#include "platform/win/win_user.h"
#include "velmora/controls/ctl_image_mediator.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/services/dm_images.h"
#include "velmora/services/dm_parts.h"
#include "velmora/services/dm_presets.h"
#include "velmora/services/dm_reasons.h"
#include "velmora/services/dm_revisions.h"
#include "velmora/services/dm_route.h"
#include "velmora/services/ws_users.h"
#include "velmora/shell/globals.h"
#include "velmora/pages/dlg_add_image.h"
#include "velmora/pages/page_base.h"
#include "velmora/shell/view_login_required.h"
#include "velmora/shell/view_main.h"
#include "velmora/shell/view_ws_config.h"
#include "platform/win/win_cursors.h"

namespace velmora {

using namespace platform::vcl;
namespace win = platform::win;
using platform::rtl::IntToStr;

namespace {

std::vector<String> gArgs;

// The text after the first argument that starts with one of the prefixes.
String ArgumentAfter(StringView dash, StringView slash) {
  for (const String& a : gArgs) {
    if (a.size() < dash.size()) continue;
    String head = platform::rtl::LowerCase(StringView(a).substr(0, dash.size()));
    if (head == dash || head == slash) return a.substr(dash.size());
  }
  return String();
}

const char16_t kApplication[] = u"application";
constexpr uintptr_t kReloadTimer = 1;

// A change the server refused: the data-server client's own refusal and
// the refusals of the records, which derive from the base exception class.
bool IsUpdateFailure(const platform::rtl::Exception& E) {
  return dynamic_cast<const EUpdateFailed*>(&E) || dynamic_cast<const EUserUpdateFailed*>(&E) ||
         dynamic_cast<const EPartUpdateFailed*>(&E) || dynamic_cast<const EGroupUpdateFailed*>(&E) ||
         dynamic_cast<const EImageUpdateFailed*>(&E) || dynamic_cast<const EHotSpotUpdateFailed*>(&E) ||
         dynamic_cast<const EReasonUpdateFailed*>(&E) || dynamic_cast<const ERevisionUpdateError*>(&E) ||
         dynamic_cast<const EPresetUpdateFailed*>(&E) || dynamic_cast<const ERouteUpdateFailed*>(&E) ||
         dynamic_cast<const ERouteCloneFailed*>(&E);
}

// A picture the server no longer has, or an image asked of the wrong part:
// the user is told as for a refusal; nothing is wrong with the connection.
bool IsMissingImage(const platform::rtl::Exception& E) {
  return dynamic_cast<const EImageNotFound*>(&E) || dynamic_cast<const EImageMediatorError*>(&E);
}

// The server answered, only not as the protocol has it (an error status,
// a sign-in it has forgotten, an answer that is no XML, a redirect not
// followed): the connection itself did not fail.
bool IsServerAnswer(const platform::rtl::Exception& E) {
  return dynamic_cast<const platform::net::EIdHTTPProtocolException*>(&E) ||
         dynamic_cast<const ENotLoggedIn*>(&E) || dynamic_cast<const EBadResponse*>(&E) ||
         dynamic_cast<const ERedirectRefused*>(&E) || dynamic_cast<const ETooManyRedirects*>(&E) ||
         dynamic_cast<const EProbeFailed*>(&E);
}

int ReadInt(const typs::TSettingsManager* s, StringView key, int def) {
  if (!s) return def;
  int32_t v = 0;
  return platform::rtl::TryStrToInt(s->GetSetting(kApplication, key, StringView()), v) ? v : def;
}

}  // namespace

void SetCommandLine(std::vector<String> args) { gArgs = std::move(args); }
const std::vector<String>& CommandLine() { return gArgs; }

String GetUrlFromCommandLine() { return ArgumentAfter(u"-url=", u"/url="); }

uint16_t GetLangIdFromCommandLine() {
  String name = ArgumentAfter(u"-lang=", u"/lang=");
  return name.empty() ? 0 : typs::LanguageIdFromName(name);
}

uint16_t GetDefaultLangId() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string code(v);
    code = code.substr(0, code.find_first_of(".@"));
    if (code == "C" || code == "POSIX") break;
    for (char& c : code)
      if (c == '_') c = '-';
    if (uint16_t id = typs::LanguageIdFromName(platform::rtl::Utf8ToString(code))) return id;
  }
  return typs::LanguageIdFromName(u"en-US");
}

int ScaledImageSize(int base, int textHeight) {
  return static_cast<int>(std::nearbyint((static_cast<double>(base) * textHeight + 7.0) / 16.0));
}

void RestoreWindowPlacement(TCustomForm& Form, const typs::TSettingsManager* Settings) {
  // The default size is in the units the form was laid out in; stored
  // sizes are what the window really had.
  auto scaled = [&](int v) { return static_cast<int>(std::lround(static_cast<double>(v) * Form.PixelsPerInch / 96)); };
  int width = ReadInt(Settings, u"window-width", scaled(899));
  int height = ReadInt(Settings, u"window-height", scaled(727));
  int left = ReadInt(Settings, u"window-left", 1);
  int top = ReadInt(Settings, u"window-top", 1);
  constexpr int kMax = std::numeric_limits<int32_t>::max();
  if (width == kMax || height == kMax || left == kMax || top == kMax) {
    TRect w = Screen->WorkAreaRect();
    Form.SetBounds(w.Left + 32, w.Top + 32, w.Width() - 64, w.Height() - 64);
    // A marked placement opens in that normal window, never maximised.
    return;
  } else {
    // 64-bit sums: a stored left or width near the limit must not wrap.
    TRect stored{left, top, static_cast<int>(std::min<int64_t>(int64_t(left) + width, kMax)),
                 static_cast<int>(std::min<int64_t>(int64_t(top) + height, kMax))};
    TRect w = Screen->MonitorFromRect(stored).WorkareaRect;
    width = std::max(std::min(width, w.Width()), 100);
    height = std::max(std::min(height, w.Height()), 100);
    left = std::max(std::min(left, w.Right - width), w.Left);
    top = std::max(std::min(top, w.Bottom - height), w.Top);
    Form.SetBounds(left, top, width, height);
    // The stored place is the frame's, where the person left the window
    // (the previous release stored it so too): the desktop's frame goes
    // there, the window inside it.
    if (Form.HandleAllocated()) platform::win::SetWindowFramePos(Form.Handle(), left, top);
  }
  bool maximized = false;
  if (Settings && !platform::rtl::TryStrToBool(Settings->GetSetting(kApplication, u"is-window-maximized", u"0"),
                                               maximized))
    maximized = false;
  if (maximized) Form.SetWindowState(TWindowState::wsMaximized);
}

void SaveWindowPlacement(const TCustomForm& Form, typs::TSettingsManager* Settings) {
  if (!Settings) return;
  if (Form.WindowState() == TWindowState::wsMaximized) {
    Settings->SetSetting(kApplication, u"is-window-maximized", u"-1");
    return;
  }
  Settings->SetSetting(kApplication, u"is-window-maximized", u"0");
  Settings->SetSetting(kApplication, u"window-width", IntToStr(Form.Width()));
  Settings->SetSetting(kApplication, u"window-height", IntToStr(Form.Height()));
  // The frame's place (the window's own lies inside it, below the title bar).
  platform::win::RECT frame{Form.Left(), Form.Top(), Form.Left() + Form.Width(), Form.Top() + Form.Height()};
  if (Form.HandleAllocated()) platform::win::GetWindowFrameRect(const_cast<TCustomForm&>(Form).Handle(), &frame);
  Settings->SetSetting(kApplication, u"window-left", IntToStr(frame.left));
  Settings->SetSetting(kApplication, u"window-top", IntToStr(frame.top));
}

int ConvertVectorImageList(uni::TUniImageList* ImageList, g32::TVectorImageList* VectorList) {
  if (!ImageList || !VectorList || VectorList->Images.empty()) return -1;
  const int w = ImageList->ItemWidth(), h = ImageList->ItemHeight();
  g32::TG32Pixmap pm(w, h, true);
  pm.SetColorSpace(g32::csSRGB);
  pm.SetBlendMode(g32::bmOVER_ARGB);
  int last = -1;
  for (size_t i = 0; i < VectorList->Images.size(); ++i) {
    pm.ClearARGB(0);
    VectorList->DrawImage(pm.RC, platform::rtl::TRect{0, 0, w, h}, static_cast<int32_t>(i), 255);
    // The image list copies the pixels out of the bitmap: it must not be
    // selected into the pixmap's DC meanwhile.
    pm.ReleaseDC();
    last = ImageList->AddBitmap(pm.BitmapHandle());
    ImageList->RegisterName(VectorList->Images[i]->Name, last);
  }
  return last;
}

void BuildSharedImageLists(int TextHeight) {
  const int S = ScaledImageSize(18, TextHeight), M = ScaledImageSize(32, TextHeight),
            L = ScaledImageSize(64, TextHeight);
  TSharedImageLists& lists = SharedImageLists();
  auto make = [](int size) { return std::make_unique<uni::TUniImageList>(size, size, win::ILC_COLOR32); };
  struct TTarget {
    std::unique_ptr<uni::TUniImageList>* List;
    int Size;
  };
  struct TCatalog {
    const char16_t* Resource;
    std::vector<TTarget> Targets;
  } catalogs[] = {
      {u"project_images", {{&lists.ProjectImagesSmall, S}, {&lists.ProjectImagesMedium, M}}},
      {u"toolbar_images", {{&lists.ToolbarImagesSmall, S}}},
      {u"device_images", {{&lists.DeviceImagesMedium, M}, {&lists.DeviceImagesLarge, L}}},
      {u"user_images", {{&lists.UserImagesMedium, M}, {&lists.UserImagesSmall, S}}},
      {u"lock_images", {{&lists.LockImages, 128}}},
  };
  // Lists already built for this text height stay: rendering every icon
  // again would cost a new main window most of its start, and windows still
  // open keep the lists they were given.
  const bool built = std::all_of(std::begin(catalogs), std::end(catalogs), [](const TCatalog& c) {
    return std::all_of(c.Targets.begin(), c.Targets.end(),
                       [](const TTarget& t) { return *t.List && (*t.List)->ItemWidth() == t.Size; });
  });
  if (built) return;
  // Each list renders its images when it is first used: the first window
  // shows only some of the sizes and catalogs, and rendering all of them
  // took a good part of the start. A catalog is read once, by the first of
  // its lists that is used, and kept until the last one has rendered.
  for (const TCatalog& c : catalogs) {
    auto vector = std::make_shared<std::unique_ptr<g32::TVectorImageList>>();
    const char16_t* resource = c.Resource;
    for (const TTarget& t : c.Targets) {
      *t.List = make(t.Size);
      (*t.List)->SetPendingImages([vector, resource](uni::TUniImageList& list) {
        if (!*vector) {
          *vector = std::make_unique<g32::TVectorImageList>();
          g32::TG32ResourceStream stream(platform::rtl::HInstance, resource, u"RCDATA");
          (*vector)->LoadFromStream(stream);
        }
        ConvertVectorImageList(&list, vector->get());
      });
    }
  }
}

// ---------------------------------------------------------------- the main form

TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner) {
  SetCaption(u"Velmora");
  // The window is made first: with it the form takes its screen's density,
  // so that the images are chosen for the text as it is shown (measuring
  // would make it too, after the canvas took the unscaled font).
  HandleNeeded();
  Canvas().Font().Assign(Font());
  BuildSharedImageLists(Canvas().TextHeight(u"Wg"));
  // Read while the program connects; the home page follows the connection.
  PrepareHomeBackground();
  ApplicationEvents = new TApplicationEvents(this);
  ApplicationEvents->OnException = [this](TObject* Sender, platform::rtl::Exception& E) {
    ApplicationEventsException(Sender, E);
  };
  ApplicationEvents->OnMessage = [this](win::MSG& Msg, bool& Handled) { ApplicationEventsMessage(Msg, Handled); };
  TShellHooks& hooks = ShellHooks();
  hooks.ShowSignInDialog = [this](const String& Title, const String& MainInstruction, const String& Description,
                                  bool AllowSignIn) { ShowSignInDialog(Title, MainInstruction, Description, AllowSignIn); };
  hooks.SignIn = [this] { win::PostMessageW(Handle(), UM_SIGN_IN, 0, 0); };
  hooks.SignOut = [this] { win::PostMessageW(Handle(), UM_SIGN_OUT, 0, 0); };
  win::PostMessageW(Handle(), UM_INITIALIZE, 0, 0);
}

TfrmMain::~TfrmMain() {
  // Placement, pane and dialog sizes are written behind, once: closing the
  // window does not wait for the disk. The store flushes them at exit.
  typs::TSettingsBatch batch(GetUISettings());
  SaveWindowPlacement(*this, GetUISettings());
  if (FViewMain) FViewMain->CacheSettings();
  SayFileTroubleHere(false);
  TShellHooks& hooks = ShellHooks();
  hooks.ShowSignInDialog = nullptr;
  hooks.SignIn = nullptr;
  hooks.SignOut = nullptr;
  FreeRetiredViews();
  FreeDialogs();
}

void TfrmMain::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case UM_INITIALIZE:
      Initialize();
      return;
    case UM_CONNECTED:
      Connected(Message.WParam != 0);
      return;
    case UM_SHOW_WS_CONFIG:
      ShowWebServiceConfigView(String(), false);
      return;
    case UM_SHOW_LOG_WINDOW:
      ExecuteDialog(FLogWindow.get());
      return;
    case UM_SHOW_LOGIN_REQUIRED:
      ShowLoginRequired();
      return;
    case UM_SHOW_SHORTCUTS:
      ExecuteDialog(FKeyboardShortcutsDlg.get());
      return;
    case UM_SHOW_ABOUT:
      ExecuteDialog(FAboutWindow.get());
      return;
    case UM_FREE_RETIRED_VIEWS:
      FreeRetiredViews();
      return;
    case UM_SIGN_IN:
      if (!GetSignedInUser()) SignIn();
      return;
    case UM_SIGN_OUT:
      if (GetSignedInUser()) SignOut();
      return;
    case UM_SHOW_FILE_TROUBLE:
      ShowFileTrouble();
      return;
    case UM_RELOAD_AFTER_REFUSAL:
      ReloadAfterRefusal();
      return;
    case win::WM_TIMER:
      if (Message.WParam == kReloadTimer) {
        win::KillTimer(Handle(), kReloadTimer);
        ReloadAfterRefusal();
        return;
      }
      TForm::Dispatch(Message);
      return;
    default:
      TForm::Dispatch(Message);
  }
}

void TfrmMain::LoadTranslationsForRun() {
  uint16_t lang = GetLangIdFromCommandLine();
  if (lang == 0) lang = GetDefaultLangId();
  String exe = typs::ExeFolder;
  if (exe.empty() || exe.back() != u'/') exe += u'/';
  for (const char16_t* rel :
       {u"translations", u"../../ext/translation/qelt-4/translations", u"../ext/translation/qelt-4/translations"}) {
    String folder = exe + rel;
    if (platform::rtl::DirectoryExists(folder)) {
      typs::LoadTranslations(folder, lang);
      break;
    }
  }
  uni::SetDefaultDialogCaptions(typs::TranslateKey(u"[confirm]OK"), typs::TranslateKey(u"[action]Cancel"));
  typs::LoadDateTimeNames();
}

void TfrmMain::InstallCursors() {
  Screen->SetCursors(crHandPoint, win::LoadCursorW(nullptr, win::IDC_HAND));
  if (win::HCURSOR grab = win::LoadCursorW(nullptr, u"HAND_CURSOR"))
    Screen->SetCursors(crHandGrab, grab);
}

void TfrmMain::Initialize() {
  // Said once the start below has run: what the folders, the settings files
  // or the connection's first try leave to say.
  SayFileTroubleHere(true);
  if (!GetConnectionSettings())
    SetConnectionSettings(std::make_unique<typs::TSettingsManager>(typs::WebServiceFileName, true, false,
                                                                   typs::SystemWebServiceFileName));
  if (!GetUISettings())
    SetUISettings(std::make_unique<typs::TSettingsManager>(typs::UiSettingsFileName, true, false));
  TBasePage::AttachSettingsManager(GetUISettings());
  LoadTranslationsForRun();
  RestoreWindowPlacement(*this, GetUISettings());
  FViewSplashScreen = new layout::TRichContentControl(this);
  FViewSplashScreen->SetParent(this);
  FViewSplashScreen->SetAlign(TAlign::alClient);
  FViewSplashScreen->SetParentColor(false);
  FViewSplashScreen->SetColor(clWindow);
  FViewSplashScreen->SetEmptyText(typs::TranslateKey(u"Connecting to server..."));
  BringViewToFront(FViewSplashScreen);
  InstallCursors();
  CreateDialogs();
  Connect();
}

void TfrmMain::Connect() {
  TConnectionSettings s = ReadConnectionSettings(GetConnectionSettings(), GetUrlFromCommandLine());
  // The limits hold from the first call on, the probe of the server.
  auto client = std::make_unique<TWSInstance>(s.Url, s.IgnoreAutoProxy, 0, ConnectionLimits(s));
  ReplaceWebService(std::move(client));
  win::PostMessageW(Handle(), UM_CONNECTED, 0, 0);
  if (FViewMain) {
    FViewMain->UpdateSignInButtons();
    FViewMain->TellCurrentPageLoggedInUserChanged();
  }
}

void TfrmMain::Connected(bool Changed) {
  TWSInstance* client = GetWebService();
  // Without a client (the first connect failed, or the connection view was
  // left with Cancel before any connect) there is nothing to show.
  if (!client) return;
  if (client->IsLoginRequired() && !client->IsLoggedInLocally()) {
    win::PostMessageW(Handle(), UM_SHOW_LOGIN_REQUIRED, 0, 0);
    return;
  }
  uni::BeginLongOperation();
  try {
    if (!FViewMain) FViewMain = new TViewMain(this, this);
    const auto show = [&] {
      FViewMain->ShowConnected(Changed, FViewWebServiceConfig != nullptr,
                               FViewWebServiceConfig && FViewWebServiceConfig->ServerChanged());
    };
    if (TViewWebServiceConfig* view = FViewWebServiceConfig) {
      // What the main view reads before it shows is waited for in the
      // connection view, which says so and lets it be given up; given up,
      // that view stays.
      view->BringToFront();
      if (!view->WaitOn(*client, show)) {
        uni::EndLongOperation();
        return;
      }
    } else {
      show();
    }
    if (FViewMain->HandleAllocated()) win::UpdateWindow(FViewMain->Handle());
  } catch (...) {
    uni::EndLongOperation();
    throw;
  }
  uni::EndLongOperation();
  RetireView(FViewLoginRequired);
  RetireView(FViewSplashScreen);
  RetireView(FViewWebServiceConfig);
}

void TfrmMain::BringViewToFront(TWinControl* View) {
  View->SetVisible(true);
  View->BringToFront();
  if (View->HandleAllocated()) win::UpdateWindow(View->Handle());
}

void TfrmMain::RetireControl(TWinControl* View) {
  if (!View) return;
  View->SetVisible(false);
  View->SetParent(nullptr);
  FRetiredViews.push_back(View);
  if (HandleAllocated()) win::PostMessageW(Handle(), UM_FREE_RETIRED_VIEWS, 0, 0);
}

void TfrmMain::FreeRetiredViews() {
  std::vector<TWinControl*> views;
  views.swap(FRetiredViews);
  for (TWinControl* v : views) delete v;
}

void TfrmMain::ShowWebServiceConfigView(const String& ErrorMessage, bool ForceReconnect, bool ServerAnswered) {
  // A session given up stays so: the view offers no way back to it (no
  // Cancel), and still says why it ended.
  String message = ErrorMessage;
  TWSInstance* client = GetWebService();
  if (client && client->SessionGivenUp()) {
    ForceReconnect = true;
    if (message.empty() && FViewWebServiceConfig) message = FViewWebServiceConfig->ErrorMessage();
  }
  if (ForceReconnect) GiveUpSession();
  RetireView(FViewWebServiceConfig);
  FViewWebServiceConfig = new TViewWebServiceConfig(this, this, message, ForceReconnect, ServerAnswered);
  BringViewToFront(FViewWebServiceConfig);
}

void TfrmMain::GiveUpSession() {
  // Nothing more goes out on the old sign-in, whatever is still open on it.
  if (TWSInstance* client = GetWebService()) client->GiveUpSession();
  // Every dialog open over the window closes as if cancelled, each when
  // its loop next looks: one left open would send again, on a sign-in the
  // window no longer shows, what it sent when the answer was lost. What
  // the lost call may have made is said in the connection view, and the
  // page reads what the server holds after the new connection.
  for (int i = Screen->FormCount() - 1; i >= 0; --i) {
    TCustomForm* form = Screen->Forms(i);
    if (form != this && (form->FormState() & fsModal)) form->SetModalResult(mrCancel);
  }
}

void TfrmMain::ShowLoginRequired() {
  RetireView(FViewLoginRequired);
  FViewLoginRequired = new TViewLoginRequired(this, this);
  BringViewToFront(FViewLoginRequired);
  FViewLoginRequired->FocusUserEdit();
}

void TfrmMain::SignIn(std::unique_ptr<TUser> User) {
  VELMORA_ASSERT(User != nullptr, "TfrmMain.SignIn: no user");
  SetSignedInUser(std::move(User));
  if (FViewMain) {
    FViewMain->UpdateSignInButtons();
    FViewMain->TellCurrentPageLoggedInUserChanged();
  }
}

void TfrmMain::SignOut() {
  SetSignedInUser(nullptr);
  if (FViewMain) FViewMain->TellCurrentPageLoggedInUserChanged();
  TWSInstance* client = GetWebService();
  if (client) client->LogoutOfWebService();
  if (client && client->IsLoginRequired())
    win::PostMessageW(Handle(), UM_SHOW_LOGIN_REQUIRED, 0, 0);
  else if (FViewMain)
    FViewMain->UpdateSignInButtons();
}

void TfrmMain::ApplicationEventsException(TObject*, platform::rtl::Exception& E) {
  if (dynamic_cast<const platform::rtl::EOutOfMemory*>(&E)) {
    ApplicationEvents->CancelDispatch();
    SayOutOfMemory(E);
    return;
  }
  // A refused change leaves the connection as it is: the user is told and
  // stays signed in. So does a record another user deleted meanwhile (read
  // or changed, the server answers "not found"), and an answer to a change
  // that could not be read: the page then shows what the server holds.
  const bool gone = dynamic_cast<const ENotFound*>(&E) != nullptr;
  if (IsUpdateFailure(E) || IsMissingImage(E) || gone || dynamic_cast<const EAnswerUnreadable*>(&E)) {
    typs::WriteLogEntry(typs::llWarn, u"DATA", E.Message(), E.Details());
    ApplicationEvents->CancelDispatch();
    ShowUpdateError(E.Message());
    // The tree is read again with the page: the node of what is gone goes.
    if (gone && !FReloading) FReloadTree = true;
    if (!FReloadPending && !FReloading) {
      FReloadPending = true;
      win::PostMessageW(Handle(), UM_RELOAD_AFTER_REFUSAL, 0, 0);
    }
    return;
  }
  if (dynamic_cast<const platform::net::EIdCancelled*>(&E)) {
    // The user gave a wait on the server up: the connection and the
    // sign-in stay as they are.
    ApplicationEvents->CancelDispatch();
    SayGivenUp(E);
    return;
  }
  bool transport = dynamic_cast<platform::net::EIdException*>(&E) != nullptr;
  bool service = dynamic_cast<EWebServiceError*>(&E) != nullptr;
  if (!transport && !service) return;  // the crash report's
  if (dynamic_cast<ESessionGivenUp*>(&E)) {
    // A call that was not sent, on the sign-in the connection view in
    // front has already given up and says why: logged only.
    typs::WriteLogEntry(typs::llInfo, u"DATA", E.Message(), E.Details());
    ApplicationEvents->CancelDispatch();
    return;
  }
  // The event log says what the user is told; what lies behind it (the
  // server's whole answer, the library's own words) goes to the details.
  typs::WriteLogEntry(typs::llWarn, u"DATA", E.Message(), E.Details());
  ApplicationEvents->CancelDispatch();
  if (dynamic_cast<ENotAuthorized*>(&E)) {
    String title = typs::TranslateKey(u"Operation Prohibited");
    ShowSignInDialog(title, title, E.Message(), false);
    return;
  }
  ShowWebServiceConfigView(E.Message(), true, IsServerAnswer(E));
}

void TfrmMain::SayOutOfMemory(const platform::rtl::Exception& E) {
  // A page whose making it stopped is half-made (its rows not all there):
  // it goes first, which also gives back what it held, and F5 makes it
  // again.
  String page;
  const bool dropped = FViewMain && FViewMain->DropPageInMaking(page);
  if (const auto* picture = dynamic_cast<const g32::EPictureTooLarge*>(&E); picture && !dropped) {
    // A picture being prepared: named by its size, with what it needs.
    const String text = PictureTooLargeText(String(), *picture);
    typs::WriteLogEntry(typs::llWarn, u"main", text, E.Message());
    ShowUpdateError(text);
    return;
  }
  String text = !dropped       ? typs::TranslateKey(u"[memory]There is not enough memory available to complete the operation")
                : page.empty() ? typs::TranslateKey(u"[memory]The page is too large for the memory available")
                               : typs::TranslateKeyFmt(u"[memory]The page %s is too large for the memory available", {page});
  // The limit the program runs under, when one is set for it.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    text += typs::TranslateKeyFmt(u"[memory], and the program may use at most %d MB in all",
                                  {static_cast<int64_t>((uint64_t(limit.rlim_cur) + (1u << 20) - 1) >> 20)});
  text += u".";
  if (dropped) text += u" " + typs::TranslateKey(u"[memory]Press F5 to make it again.");
  typs::WriteLogEntry(typs::llWarn, u"main", text, E.Message());
  ShowUpdateError(text);
}

void TfrmMain::SayGivenUp(const platform::rtl::Exception& E) {
  // A page given up as it was being made is half-made: it goes, and F5
  // makes it again. Otherwise what shows stays as it was, and only the
  // event log keeps what the user did.
  String page;
  const bool dropped = FViewMain && FViewMain->DropPageInMaking(page);
  const String text =
      !dropped       ? typs::TranslateKey(u"Waiting for the server was given up.")
      : page.empty() ? typs::TranslateKey(u"Making the page was given up. Press F5 to make it again.")
                     : typs::TranslateKeyFmt(u"Making the page %s was given up. Press F5 to make it again.", {page});
  typs::WriteLogEntry(typs::llInfo, u"DATA", text, E.Message());
  if (dropped) ShowUpdateError(text);
}

bool TfrmMain::CloseQuery() {
  uni::TEditableControl* editor = uni::TEditableControl::OpenEditor();
  if (editor && editor->HandleAllocated() && win::IsChild(Handle(), editor->Handle())) {
    bool saved = false;
    try {
      saved = editor->CommitOpenEdit();
    } catch (...) {
      Application->HandleException(this);
    }
    if (!saved) return false;
  }
  return TForm::CloseQuery();
}

void TfrmMain::SaveOpenEditAtEnd() {
  uni::TEditableControl* editor = uni::TEditableControl::OpenEditor();
  if (!editor || !editor->HandleAllocated() || !win::IsChild(Handle(), editor->Handle())) return;
  String typed;
  if (win::HWND edit = editor->EditWnd()) {
    typed.resize(static_cast<size_t>(win::GetWindowTextLengthW(edit)) + 1);
    typed.resize(static_cast<size_t>(std::max(0, win::GetWindowTextW(edit, typed.data(), static_cast<int>(typed.size())))));
  }
  bool saved = false;
  String why;
  // Nobody is there to answer a dialog: what one would say (a refusal of
  // the server) goes to the event log with the text.
  Application->NobodyAnswers = true;
  Application->OnUnansweredModal = [&why](const String& Texts) { why += (why.empty() ? u"" : u"; ") + Texts; };
  try {
    saved = editor->CommitOpenEdit();
  } catch (const platform::rtl::Exception& e) {
    why += (why.empty() ? u"" : u"; ") + e.Message();
  } catch (const std::exception& e) {
    why += (why.empty() ? u"" : u"; ") + platform::rtl::Utf8ToString(e.what());
  }
  Application->NobodyAnswers = false;
  Application->OnUnansweredModal = nullptr;
  if (saved) return;
  if (why.empty()) why = typs::TranslateKey(u"it was refused");
  typs::WriteLogEntry(typs::llWarn, u"GENERAL",
                      typs::TranslateKeyFmt(u"A value typed but not entered was not saved as the program ended: %s",
                                            {why}),
                      u"text: " + typed);
}

void TfrmMain::ReloadAfterRefusal() {
  if (!FReloadPending) return;
  if (Application->ModalLevel() > 0) {
    win::SetTimer(Handle(), kReloadTimer, 250, nullptr);
    return;
  }
  FReloadPending = false;
  const bool tree = FReloadTree;
  FReloadTree = false;
  TBasePage* page = FViewMain && !FViewWebServiceConfig ? FViewMain->CurrentPage() : nullptr;
  if (!page) return;
  // A refusal of the reading itself is told too, but reads nothing again.
  FReloading = true;
  try {
    if (tree) {
      // Something is gone: the tree read again makes the page again, or
      // the products page when the page's own record went.
      FViewMain->RefreshProductIndex();
    } else {
      try {
        FViewMain->MakePage(page);
        // The page may now show names the tree does not have yet.
        FViewMain->RenameProductNodes();
      } catch (const ENotFound& e) {
        // What the page shows is gone (another user deleted it): said once,
        // naming it, since the refusal told before did not say so; the tree
        // is read again, and the page goes with its node.
        typs::WriteLogEntry(typs::llWarn, u"DATA", e.Message(), e.Details());
        ShowUpdateError(e.Message());
        FViewMain->RefreshProductIndex();
      }
    }
  } catch (...) {
    Application->HandleException(this);
  }
  FReloading = false;
}

void TfrmMain::ApplicationEventsMessage(win::MSG& Msg, bool& Handled) {
  if (Msg.message != win::WM_MOUSEWHEEL) return;
  TPoint p{static_cast<int16_t>(Msg.lParam & 0xFFFF), static_cast<int16_t>((Msg.lParam >> 16) & 0xFFFF)};
  TWinControl* target = FindVCLWindow(p);
  if (!target) {
    Handled = true;
    return;
  }
  if (target->HandleAllocated() && target->Handle() == Msg.hwnd) return;
  win::SendMessageW(target->Handle(), CM_MOUSEWHEEL, Msg.wParam, Msg.lParam);
  Handled = true;
}

}  // namespace velmora
