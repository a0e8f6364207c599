// The program's one main window: finishes start-up in messages it posts to
// itself (settings, translations, window placement, the connecting view,
// the connection to the data server), decides which full-window view shows,
// routes the exceptions of network and data-server calls, and sends the
// mouse wheel to the control under the cursor.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/typs/settings_manager.h"
#include "velmora/services/dm_users.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_forms.h"

namespace uni {
class TUniImageList;
}
namespace g32 {
class TVectorImageList;
}

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;

constexpr unsigned UM_INITIALIZE = 0x7E9;
constexpr unsigned UM_CONNECTED = 0x7EA;
constexpr unsigned UM_SHOW_WS_CONFIG = 0x7EB;
constexpr unsigned UM_SHOW_LOG_WINDOW = 0x7EC;
constexpr unsigned UM_SHOW_LOGIN_REQUIRED = 0x7ED;
constexpr unsigned UM_SHOW_SHORTCUTS = 0x7EE;
constexpr unsigned UM_SHOW_ABOUT = 0x7EF;
// Frees the views taken out of use inside one of their own handlers.
constexpr unsigned UM_FREE_RETIRED_VIEWS = 0x7F0;
// Run the sign-in or sign-out that a control asked for from inside its own
// handler, once that handler has returned (the page or panel it belongs to
// may be rebuilt by them).
constexpr unsigned UM_SIGN_IN = 0x7F1;
constexpr unsigned UM_SIGN_OUT = 0x7F7;
// Say the trouble with the program's files reported so far.
constexpr unsigned UM_SHOW_FILE_TROUBLE = 0x7F8;
// After a refusal has been told: the page shows again what the server holds.
constexpr unsigned UM_RELOAD_AFTER_REFUSAL = 0x7F9;

// The screen cursor of panning (from the cursor resource "HAND_CURSOR").
constexpr platform::vcl::TCursor crHandGrab = 10;

// The program's arguments (without the program itself), set by main.
void SetCommandLine(std::vector<String> args);
const std::vector<String>& CommandLine();
// The text after the first "-url=" or "/url=" argument (any case); empty without one.
String GetUrlFromCommandLine();
// The language of the first "-lang=" or "/lang=" argument; 0 without one
// or when no language matches.
uint16_t GetLangIdFromCommandLine();
uint16_t GetDefaultLangId();

// The sizes of the shared image lists for a font of text height h: the
// nearest integer to (base * h + 7) / 16, halves to the even neighbour.
int ScaledImageSize(int base, int textHeight);

// Renders each vector image into a square 32-bit image of the list and
// registers its name; the index of the last image added, -1 when either list
// is missing or the vector list is empty.
int ConvertVectorImageList(uni::TUniImageList* ImageList, g32::TVectorImageList* VectorList);
// Builds the eight shared image lists from the program's icon catalogs for a
// font of text height h; each list renders its images when first used.
void BuildSharedImageLists(int TextHeight);

// Makes the trouble with the program's own files (typs::ReportFileTrouble)
// said on screen: what is reported before the main window exists, or from
// another thread, waits for the window, which says it once its start-up
// has run.
void InstallFileTroubleNotice();
// Ends it, dropping what was not said.
void UninstallFileTroubleNotice();
// The window that says it: the texts, one paragraph each, under a title.
void ShowFileTroubleNotice(const String& Text);

// The window placement kept in section "application" of the interface
// settings: restored into the form, saved from it.
void RestoreWindowPlacement(platform::vcl::TCustomForm& Form, const typs::TSettingsManager* Settings);
void SaveWindowPlacement(const platform::vcl::TCustomForm& Form, typs::TSettingsManager* Settings);

class TBaseDlg;
class TViewWebServiceConfig;
class TViewLoginRequired;
class TViewMain;
class TfrmMain;

// The dialogs start-up creates in its guarded block, each nil until its
// unit is there (the menu commands that need one then do nothing). The
// form frees them in this order: log viewer, about, shortcuts, data source.
// (Shared pointers only so that this header needs no dialog header.)
struct TStartupDialogs {
  // First, so that it goes last: the log viewer reads it.
  std::shared_ptr<void> LogDataSource;
  std::shared_ptr<TBaseDlg> LogWindow;
  std::shared_ptr<TBaseDlg> AboutWindow;
  std::shared_ptr<TBaseDlg> KeyboardShortcutsDlg;
};
// Fills the dialogs; tests replace it to see a failure leave start-up going.
extern std::function<void(TStartupDialogs& Dialogs)> CreateStartupDialogs;

class TfrmMain : public platform::vcl::TForm {
 public:
  explicit TfrmMain(platform::vcl::TComponent* AOwner);
  ~TfrmMain() override;

  // A new connection view in front (any previous one is retired).
  // `ServerAnswered`: the error is the server's answer, not a failed connection.
  // A forced reconnect gives the session up first (GiveUpSession).
  void ShowWebServiceConfigView(const String& ErrorMessage, bool ForceReconnect, bool ServerAnswered = false);
  // Ends what the window does on the current sign-in: no call goes out on
  // it any more, and every modal dialog closes as cancelled.
  void GiveUpSession();
  // Asks who signs in (the pick list or the name dialog) and signs him in.
  void SignIn();
  // Makes the user the signed-in user (the previous one is freed).
  void SignIn(std::unique_ptr<TUser> User);
  void SignOut();
  // The "Operation Prohibited" kind of prompt: with AllowSignIn it offers
  // Sign In and Cancel, and Sign In runs SignIn(); otherwise only OK.
  void ShowSignInDialog(const String& Title, const String& MainInstruction, const String& Description,
                        bool AllowSignIn);
  // The program ends without its window being closed (the display went
  // away, the system told it to end): a value typed into a cell or field and
  // not yet entered is saved as closing the window saves it; what cannot be
  // saved is written to the event log with its text. No dialog is shown.
  void SaveOpenEditAtEnd();

  platform::vcl::TApplicationEvents* ApplicationEvents = nullptr;
  void ApplicationEventsException(platform::vcl::TObject* Sender, platform::rtl::Exception& E);
  void ApplicationEventsMessage(platform::win::MSG& Msg, bool& Handled);

  // Owned; nil when start-up could not make them.
  std::shared_ptr<TBaseDlg> FLogWindow;
  std::shared_ptr<TBaseDlg> FKeyboardShortcutsDlg;
  std::shared_ptr<TBaseDlg> FAboutWindow;
  std::shared_ptr<void> FLogDataSource;
  // The views, children of the form, each nil when not there.
  TViewLoginRequired* FViewLoginRequired = nullptr;
  TViewMain* FViewMain = nullptr;
  layout::TRichContentControl* FViewSplashScreen = nullptr;
  TViewWebServiceConfig* FViewWebServiceConfig = nullptr;

  // For tests: the sign-in prompt is reported here instead of shown; the
  // answer tells whether the user chose Sign In.
  std::function<bool(const String& Title, const String& MainInstruction, const String& Description,
                     bool AllowSignIn)>
      OnShowSignInDialog;
  // For tests: the update-error dialog is reported here instead of shown.
  std::function<void(const String& Message)> OnShowUpdateError;
  // For tests: the trouble with the program's files, reported here instead
  // of shown (the texts, one per line).
  std::function<void(const String& Text)> OnShowFileTrouble;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  // A value typed into a cell and not yet entered is saved before the
  // window goes; one that cannot be saved is told, and the window stays.
  bool CloseQuery() override;

 private:
  void Initialize();
  void Connected(bool Changed);
  void Connect();
  void LoadTranslationsForRun();
  void InstallCursors();
  void CreateDialogs();
  void FreeDialogs();
  static void ExecuteDialog(TBaseDlg* Dialog);
  void ShowUpdateError(const String& Message);
  // Memory that ran out is said in words, never as the program's fault.
  void SayOutOfMemory(const platform::rtl::Exception& E);
  // A wait on the server the user gave up is said as such.
  void SayGivenUp(const platform::rtl::Exception& E);
  void ShowFileTrouble();
  // Whether this window says the trouble (from its start-up to its end).
  void SayFileTroubleHere(bool Here);
  // The page shown reads again what the server holds, once no dialog is
  // open (one that a refusal came from may still use the page).
  void ReloadAfterRefusal();
  bool FReloadPending = false;
  bool FReloading = false;
  bool FReloadTree = false;  // the reload reads the product tree too
  void ShowLoginRequired();
  void BringViewToFront(platform::vcl::TWinControl* View);
  // Hides the view at once and frees it once the message being handled has
  // returned: a view may be replaced from inside its own click.
  template <class T>
  void RetireView(T*& View) {
    RetireControl(View);
    View = nullptr;
  }
  void RetireControl(platform::vcl::TWinControl* View);
  void FreeRetiredViews();
  std::vector<platform::vcl::TWinControl*> FRetiredViews;
};

}  // namespace velmora
