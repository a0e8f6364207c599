// The main form's dialogs: the sign-in prompt and dialogs, the dialogs that
// start-up creates and the update-error dialog.
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/dialog_login.h"
#include "velmora/shell/dlg_about.h"
#include "velmora/shell/dlg_sign_in_prompt.h"
#include "velmora/shell/dlg_keyboard_shortcuts.h"
#include "velmora/shell/log_view_dlg.h"
#include "velmora/shell/main_form.h"

namespace velmora {

using namespace platform::vcl;

std::function<void(TStartupDialogs& Dialogs)> CreateStartupDialogs = [](TStartupDialogs& Dialogs) {
  auto logSource = std::make_shared<TAppLogDataSource>();
  Dialogs.LogDataSource = logSource;
  Dialogs.LogWindow.reset(TLogViewDlg::CreateNew(nullptr, logSource.get()));
  Dialogs.AboutWindow = std::make_shared<TAboutDlg>(nullptr);
  Dialogs.KeyboardShortcutsDlg = std::make_shared<TKeyboardShortcutsDlg>(nullptr);
};

void TfrmMain::CreateDialogs() {
  TStartupDialogs dialogs;
  try {
    CreateStartupDialogs(dialogs);
    FLogWindow = std::move(dialogs.LogWindow);
    FAboutWindow = std::move(dialogs.AboutWindow);
    FKeyboardShortcutsDlg = std::move(dialogs.KeyboardShortcutsDlg);
    FLogDataSource = std::move(dialogs.LogDataSource);
    typs::WriteLogEntry(typs::llInfo, u"main", u"Starting Application", u"version: " + typs::AppVersionString);
  } catch (...) {
    // Start-up goes on without them; their menu commands do nothing. The
    // log viewer goes before the data source it reads.
    dialogs.LogWindow.reset();
    dialogs.AboutWindow.reset();
    dialogs.KeyboardShortcutsDlg.reset();
    dialogs.LogDataSource.reset();
    FreeDialogs();
  }
}

void TfrmMain::FreeDialogs() {
  FLogWindow.reset();
  FAboutWindow.reset();
  FKeyboardShortcutsDlg.reset();
  FLogDataSource.reset();
}

void TfrmMain::ExecuteDialog(TBaseDlg* Dialog) {
  if (Dialog) Dialog->Execute();
}

void TfrmMain::ShowUpdateError(const String& Message) {
  if (OnShowUpdateError)
    OnShowUpdateError(Message);
  else
    ShowUpdateErrorDlg(Message);
}

void TfrmMain::SignIn() {
  if (std::unique_ptr<TUser> user = RunSignInDialog(this)) SignIn(std::move(user));
}

void TfrmMain::ShowSignInDialog(const String& Title, const String& MainInstruction, const String& Description,
                                bool AllowSignIn) {
  bool signIn = false;
  if (OnShowSignInDialog) {
    signIn = OnShowSignInDialog(Title, MainInstruction, Description, AllowSignIn);
  } else {
    TSignInPromptDialog d(this, Title, MainInstruction, Description, AllowSignIn);
    signIn = d.Execute() == mrOk;
  }
  if (signIn && AllowSignIn) SignIn();
}

}  // namespace velmora
