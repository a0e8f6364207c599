// Message boxes built as forms: MessageDlg with a type and a set of buttons,
// ShowMessage, and the Win32-shaped MessageBox of the application. The
// first of Yes/OK is the default button; Cancel (else No, else a lone OK)
// is the cancel button, so Enter and Escape answer as users expect.
#pragma once

#include <functional>
#include <vector>

#include "platform/vcl/vcl_forms.h"

namespace platform::vcl {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64,
                         mbAll = 128, mbNoToAll = 256, mbYesToAll = 512, mbHelp = 1024, mbClose = 2048;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo, mbYesNoCancel = mbYes | mbNo | mbCancel, mbOKCancel = mbOK | mbCancel,
                         mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// The dialog, not yet shown (the caller owns it).
TForm* CreateMessageDialog(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
// Shows the dialog modally; the result is the modal result of the button pressed.
TModalResult MessageDlg(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);
void ShowMessage(const String& Msg);
// Asks for one line of text: a dialog with the prompt over an edit holding
// Value, OK (Enter) and Cancel (Escape, also the close box). True with the
// typed text in Value on OK; Value unchanged otherwise. The edit takes at
// most MaxLength characters, refusing more as every edit does: the caller
// says what the answer's use can hold.
bool InputQuery(const String& ACaption, const String& APrompt, String& Value, int MaxLength);

// MessageBox flags and results (Win32 numbers).
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
               MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10, MB_ICONERROR = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
               MB_ICONASTERISK = 0x40, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
// The caption defaults to the application's title.
int MessageBox(const String& Text, const String& Caption, UINT Flags);

// ---------------------------------------------------------------- file, folder and colour dialogs
// The window layer shows these (Qt's dialogs on screen, answered by a test on
// the headless backend), owned by the active window; a test may install a
// provider in its place. Execute returns false when the user cancelled.

// One filter of a file dialog: "Images (*.png;*.jpg)" with its masks "*.png;*.jpg".
struct TFileFilter {
  String Name;
  String Masks;
};
// Splits "Name|Masks|Name|Masks"; a trailing name without masks is dropped.
std::vector<TFileFilter> ParseFileFilter(const String& filter);

enum class TFileDialogKind { fdkOpen, fdkSave, fdkFolder };
struct TFileDialogRequest {
  TFileDialogKind Kind = TFileDialogKind::fdkOpen;
  String Title;
  String InitialDir;
  String FileName;  // proposed name in, chosen name out
  std::vector<TFileFilter> Filters;
  int FilterIndex = 1;  // 1-based, in and out
  String DefaultExt;    // so that the overwrite prompt sees the whole name
  bool MultiSelect = false;
  bool MustExist = false;
  bool OverwritePrompt = false;
  std::vector<String> Files;  // the chosen names (several with MultiSelect)
};
struct TColorDialogRequest {
  TColor Color = clBlack;  // in and out
};
// Installed by a test in place of the window layer's dialogs (null: those);
// true when the user confirmed.
extern std::function<bool(TFileDialogRequest&)> FileDialogProvider;
extern std::function<bool(TColorDialogRequest&)> ColorDialogProvider;

using TOpenOptions = uint32_t;
constexpr TOpenOptions ofOverwritePrompt = 1, ofAllowMultiSelect = 2, ofFileMustExist = 4, ofPathMustExist = 8;

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
  String Title;
  String InitialDir;
  String FileName;
  String Filter;
  int FilterIndex = 1;
  // Appended (without its dot) to a chosen name that has no extension.
  String DefaultExt;
  TOpenOptions Options = 0;
  const std::vector<String>& Files() const { return FFiles; }
  virtual bool Execute();

 protected:
  virtual TFileDialogKind Kind() const { return TFileDialogKind::fdkOpen; }
  std::vector<String> FFiles;
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  TFileDialogKind Kind() const override { return TFileDialogKind::fdkSave; }
};

using TFileDialogOptions = uint32_t;
constexpr TFileDialogOptions fdoPickFolders = 1, fdoFileMustExist = 2, fdoAllowMultiSelect = 4, fdoOverWritePrompt = 8;

// The newer shell dialog: folders too (fdoPickFolders).
class TFileOpenDialog : public TComponent {
 public:
  explicit TFileOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
  String Title;
  String DefaultFolder;
  String FileName;
  std::vector<TFileFilter> FileTypes;
  int FileTypeIndex = 1;
  TFileDialogOptions Options = 0;
  const std::vector<String>& Files() const { return FFiles; }
  bool Execute();

 private:
  std::vector<String> FFiles;
};

class TColorDialog : public TComponent {
 public:
  explicit TColorDialog(TComponent* AOwner) : TComponent(AOwner) {}
  TColor Color = clBlack;
  bool Execute();
};

}  // namespace platform::vcl
