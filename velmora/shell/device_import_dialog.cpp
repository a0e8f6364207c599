/*
 * Runs a modal dialog that drives one import of inspections through a manager object it is given.
 * The constructor builds the controls, hooks the manager's five events and starts the search; from
 * then on the manager's events and clicks on the single button move the dialog between gathering,
 * ready, importing, complete, cancelled and failed. What a click does depends on the action stored
 * with the button's caption, so the two are changed together. A cancel is only requested by the
 * click, and the event that follows from the manager puts up the closing state. The dialog borrows
 * the manager, which has to live until the dialog is destroyed.
 */
#include "velmora/shell/device_import_dialog.h"

#include <algorithm>
#include <cmath>

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "platform/rtl/rtl_format.h"
#include "velmora/devices/import_manager_v3.h"

namespace velmora {

using namespace platform::vcl;
using platform::rtl::Format;
using typs::TranslateKey;

namespace {

// The four numbers are margins around the control, not its position: the alignment places it and
// gives it its width. The form is both owner and parent, so the raw pointer returned needs no
// delete.
template <class T>
T* AddTop(TForm* form, TAlign align, int left, int top, int right, int bottom) {
  auto* c = new T(form);
  c->SetParent(form);
  c->SetAlign(align);
  c->SetAlignWithMargins(true);
  c->Margins().SetBounds(left, top, right, bottom);
  return c;
}

}  // namespace

// The manager is used without a null check. The search has already been started when the
// constructor returns, before ShowModal is called.
TDeviceImportDialog::TDeviceImportDialog(TInspectionImportManager* AImportManager)
    : TForm(nullptr), FImportManager(AImportManager) {
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetCaption(TranslateKey(u"{title}Import Inspections"));
  SetBounds(0, 0, 450, 200);

  // Top-aligned controls stack in the order they are made.
  FCtlTitle = AddTop<TLabel>(this, TAlign::alTop, 16, 16, 16, 4);
  FCtlTitle->SetParentFont(false);
  FCtlTitle->Font().SetSize(16);
  FCtlTitle->SetAutoSize(true);
  FCtlSubTitle = AddTop<TLabel>(this, TAlign::alTop, 16, 4, 16, 16);
  FCtlSubTitle->SetParentFont(false);
  FCtlSubTitle->Font().SetSize(10);
  FCtlSubTitle->WordWrap = true;
  // The subtitle names what a stick holds: an "&" there is a character, never
  // the mark of an accelerator.
  FCtlSubTitle->ShowAccelChar = false;
  FCtlProgressBar = AddTop<TProgressBar>(this, TAlign::alTop, 16, 4, 16, 4);
  FCtlProgressBar->SetHeight(24);
  FCtlProgressBar->SetMarqueeInterval(5);
  FCtlProgressText = AddTop<TLabel>(this, TAlign::alTop, 16, 4, 16, 16);
  FCtlProgressText->SetParentFont(false);
  FCtlProgressText->Font().SetSize(10);
  // With side margins of 150 in a client width of 450, the button is left 150 wide in the middle,
  // at 96 DPI.
  FCtlButton = AddTop<TButton>(this, TAlign::alBottom, 150, 16, 150, 16);
  FCtlButton->SetHeight(32);
  FCtlButton->SetEnabled(false);
  FCtlButton->OnClick = [this](TObject*) { ButtonClick(); };
  // The window is made once the controls stand at their 96-DPI places, so
  // that the form and all of them are scaled once to the screen's density.
  HandleNeeded();
  // The client area is 450 x 200 at 96 DPI: the frame comes on top.
  const int ppi = PixelsPerInch > 0 ? PixelsPerInch : 96;
  // At 144 DPI the client area becomes 450 * 144 / 96 = 675 by 300, and the difference between
  // window and client size adds the frame.
  SetBounds(0, 0, 450 * ppi / 96 + (Width() - ClientWidth()), 200 * ppi / 96 + (Height() - ClientHeight()));
  // A single blank gives the subtitle the height of one line. That height and the window's height
  // at this moment are the base from which FitSubTitle works, so both are taken after scaling and
  // before any real text is set.
  FCtlSubTitle->SetCaption(u" ");
  FOneLineSubTitleHeight = FCtlSubTitle->Height();
  FBaseHeight = Height();

  FImportManager->OnDoneImporting = [this](TInspectionImportManager*) { DoneImporting(); };
  FImportManager->OnDonePopulating = [this](TInspectionImportManager*) { DonePopulating(); };
  FImportManager->OnError = [this](TInspectionImportManager*) { ManagerError(); };
  FImportManager->OnInspectionImported = [this](TInspectionImportManager*) { InspectionImported(); };
  FImportManager->OnWaiting = [this](TInspectionImportManager*) { WaitingChanged(); };
  // The handlers are hooked and the gathering state is shown before Populate, so an event raised
  // while it runs finds both ready and its own texts are not overwritten.
  ShowGathering();
  FImportManager->Populate();
}

TDeviceImportDialog::~TDeviceImportDialog() {
  // The manager outlives the dialog: its events must not reach it any more.
  FImportManager->OnDoneImporting = nullptr;
  FImportManager->OnDonePopulating = nullptr;
  FImportManager->OnError = nullptr;
  FImportManager->OnInspectionImported = nullptr;
  FImportManager->OnWaiting = nullptr;
}

void TDeviceImportDialog::SetButton(const String& caption, TButtonAction action) {
  FCtlButton->SetCaption(caption);
  FButtonAction = action;
  // A closing button ends the modal loop by itself.
  FCtlButton->ModalResult = action == TButtonAction::Close ? mrClose : mrNone;
}

// While the form is not yet active, as during construction, this only enables the button and
// leaves the focus alone.
void TDeviceImportDialog::OfferButton() {
  FCtlButton->SetEnabled(true);
  // The one button of the state now shown has the keys, with their frame:
  // while it was disabled they had no place, and Enter or Space would do
  // nothing.
  if (Active() && FCtlButton->CanFocus()) FCtlButton->SetFocus();
}

void TDeviceImportDialog::ShowGathering() {
  FCtlTitle->SetCaption(TranslateKey(u"{title}Import Inspections"));
  FCtlSubTitle->SetCaption(TranslateKey(u"Gathering inspections information from the device."));
  FCtlProgressBar->SetStyle(TProgressBarStyle::pbstMarquee);
  FCtlProgressText->SetCaption(u"");
  SetButton(TranslateKey(u"[action]Cancel"), TButtonAction::Cancel);
  OfferButton();
}

void TDeviceImportDialog::WaitingChanged() {
  // Only while gathering: a Cancel clicked meanwhile has said its own.
  if (FButtonAction != TButtonAction::Cancel || FImportManager->Status() != imsPopulating || FLongOperation) return;
  FCtlSubTitle->SetCaption(
      FImportManager->WaitingForOtherImport()
          ? TranslateKey(u"Another import of inspections is running on this computer, in this or another window of "
                         u"the program. This one waits until it has ended; Cancel stops waiting.")
          : TranslateKey(u"Gathering inspections information from the device."));
  // The waiting text is longer than the gathering one: the dialog grows for it and shrinks back
  // when the wait ends.
  FitSubTitle();
}

void TDeviceImportDialog::ShowImporting() {
  FCtlTitle->SetCaption(TranslateKey(u"{title}Import Inspections"));
  FCtlSubTitle->SetCaption(Format(TranslateKey(u"Importing %d inspections."), {FImportManager->InspectionCount()}));
  FCtlProgressBar->SetStyle(TProgressBarStyle::pbstMarquee);
  FCtlProgressText->SetCaption(TranslateKey(u"Importing..."));
  SetButton(TranslateKey(u"[action]Cancel"), TButtonAction::Cancel);
  OfferButton();
}

// Each part brings its own leading blank, so the result is appended straight to a sentence, and is
// empty when there is nothing to tell. With 3 already imported and no note it gives " Already
// imported: 3."
String TDeviceImportDialog::Summary() const {
  String summary;
  if (const int32_t already = FImportManager->AlreadyImportedCount(); already > 0)
    summary += u" " + Format(TranslateKey(u"Already imported: %d."), {already});
  if (const String note = FImportManager->ImportNote(); !note.empty()) summary += u" " + note;
  return summary;
}

void TDeviceImportDialog::FitSubTitle() {
  const int extra = std::max(0, FCtlSubTitle->Height() - FOneLineSubTitleHeight);
  if (Height() != FBaseHeight + extra) SetBounds(Left(), Top(), Width(), FBaseHeight + extra);
}

void TDeviceImportDialog::ShowComplete(const String& subtitle) {
  FCtlTitle->SetCaption(TranslateKey(u"Import Complete"));
  FCtlSubTitle->SetCaption(subtitle + Summary());
  FitSubTitle();
  FCtlProgressBar->SetStyle(TProgressBarStyle::pbstNormal);
  SetButton(TranslateKey(u"[confirm]OK"), TButtonAction::Close);
  OfferButton();
}

// Balances the BeginLongOperation of CancelClick. The flag makes it harmless to call when no
// cancel is pending, which is why the ending events call it first without asking.
void TDeviceImportDialog::EndCancelling() {
  if (!FLongOperation) return;
  FLongOperation = false;
  uni::EndLongOperation();
}

void TDeviceImportDialog::DonePopulating() {
  // A Cancel clicked as populating ended came too late: the busy cursor goes.
  EndCancelling();
  // Both branches below end in OfferButton, which enables the button again once its new caption
  // and action are set.
  FCtlButton->SetEnabled(false);
  const int32_t count = FImportManager->InspectionCount();
  if (count > 0) {
    FCtlTitle->SetCaption(TranslateKey(u"Ready To Import"));
    String subtitle = Format(TranslateKey(u"Inspections found: %d."), {count});
    // Said before they are sent again: the server cannot tell whether it has them.
    if (const int32_t uncertain = FImportManager->MayBeOnServerCount(); uncertain > 0)
      subtitle += u" " + Format(TranslateKey(u"%d of them may already be on the server: an earlier import was "
                                             u"sending them when it ended unfinished. Import sends them again."),
                                {uncertain});
    FCtlSubTitle->SetCaption(subtitle);
    FitSubTitle();
    FCtlProgressBar->SetStyle(TProgressBarStyle::pbstNormal);
    SetButton(TranslateKey(u"[action]Import"), TButtonAction::Import);
    OfferButton();
  } else {
    // What the search skipped is told here too: nothing else may be found.
    ShowComplete(TranslateKey(u"No new inspections to import have been found."));
  }
}

void TDeviceImportDialog::DoneImporting() {
  EndCancelling();
  ShowComplete(TranslateKey(u"Done importing inspections from device."));
}

void TDeviceImportDialog::InspectionImported() {
  // Text and bar are both drawn from this one copy of the counts, so they agree.
  const TImportStats stats = FImportManager->ImportStats();
  FCtlProgressText->SetCaption(Format(TranslateKey(u"%d imported, %d failed, %d waiting"),
                                      {stats.ImportedCount, stats.FailedCount, stats.WaitingCount}));
  FCtlProgressBar->SetStyle(TProgressBarStyle::pbstNormal);
  // Failed inspections count as dealt with: of 8 with 2 still waiting the bar shows 6 * 100 / 8 =
  // 75, however many of the 6 failed. The check keeps a count of zero out of the division.
  if (stats.InspectionCount > 0)
    FCtlProgressBar->SetPosition(
        static_cast<int>(std::lround((stats.InspectionCount - stats.WaitingCount) * 100.0 / stats.InspectionCount)));
}

// Reached after a cancel as well as after a failure; only a failure gets the red subtitle.
void TDeviceImportDialog::ManagerError() {
  EndCancelling();
  // What stayed on the stick is told after a failure or a cancel too.
  if (FImportManager->IsCancelled()) {
    FCtlSubTitle->SetCaption(FImportManager->StatusMessage() + Summary());
  } else {
    FCtlSubTitle->SetCaption(
        Format(TranslateKey(u"Unable to communicate with device. (%s)"), {FImportManager->StatusMessage()}) + Summary());
    // A transparent label does not paint its own background, so the red would not show without
    // this.
    FCtlSubTitle->Transparent = false;
    FCtlSubTitle->SetColor(clRed);
    FCtlSubTitle->Font().SetColor(clWhite);
    FCtlSubTitle->Invalidate();
  }
  FitSubTitle();
  // A bar filled to 100 by a cancel during gathering thus ends at 99; one at 0 stays there.
  if (FCtlProgressBar->Position() > 0) FCtlProgressBar->SetPosition(FCtlProgressBar->Position() - 1);
  FCtlProgressBar->SetState(TProgressBarState::pbsError);
  SetButton(TranslateKey(u"[confirm]OK"), TButtonAction::Close);
  OfferButton();
}

void TDeviceImportDialog::CancelClick() {
  // Gathering runs as a marquee, which has no position to stop at, so the bar is made a normal,
  // full one. During the import it keeps the progress reached.
  if (FImportManager->Status() == imsPopulating) {
    FCtlProgressBar->SetStyle(TProgressBarStyle::pbstNormal);
    FCtlProgressBar->SetPosition(100);
  }
  FCtlTitle->SetCaption(TranslateKey(u"Import Cancelled"));
  FCtlSubTitle->SetCaption(TranslateKey(u"This may take a few seconds..."));
  FCtlProgressBar->SetState(TProgressBarState::pbsPaused);
  FImportManager->Cancel();
  // The button still carries the Cancel action, so a second click comes here again; the flag keeps
  // the long operation from being begun twice for one end.
  if (!FLongOperation) uni::BeginLongOperation();
  FLongOperation = true;
}

void TDeviceImportDialog::ButtonClick() {
  switch (FButtonAction) {
    case TButtonAction::Cancel: CancelClick(); break;
    case TButtonAction::Import:
      // The importing state goes up first, so that counts reported by the import replace its texts
      // and not the other way round.
      ShowImporting();
      FImportManager->ImportInspections();
      break;
    case TButtonAction::Close: break;  // the button's modal result closes the dialog
  }
}

// Takes over the manager and returns only when the dialog has closed. The inner block ends the
// dialog's life before the manager is released, because the dialog's destructor still clears the
// manager's events.
void ExecuteImportDialog(std::unique_ptr<TInspectionImportManager> AImportManager) {
  {
    std::unique_ptr<TDeviceImportDialog> dialog;
    try {
      dialog = std::make_unique<TDeviceImportDialog>(AImportManager.get());
      dialog->Position = TPosition::poMainFormCenter;
      dialog->ShowModal();
    } catch (...) {
      // The same order holds on failure: dialog first, then manager, then the exception goes on to
      // the caller.
      dialog.reset();
      AImportManager.reset();
      throw;
    }
  }
  AImportManager.reset();
}

// This and the three functions below differ only in the kind of manager they make; the dialog
// treats them alike.
void ImportFromStorage(const TStorageEntry& AStorageEntry) {
  ExecuteImportDialog(std::make_unique<TStorageInspectionImportManager>(AStorageEntry));
}

void ImportFromFile(StringView APath) { ExecuteImportDialog(std::make_unique<TFileInspectionImportManager>(APath)); }

void ImportFromV3Files(StringView APath) {
  ExecuteImportDialog(std::make_unique<TFileInspectionV3ImportManager>(APath));
}

void ImportFromV3Storage(TDriveLetter ADrive) {
  ExecuteImportDialog(std::make_unique<TInspectionV3ImportManager>(ADrive));
}

}  // namespace velmora
