// The modal dialog through which a user imports inspections: it starts the
// manager's populate step as it opens, shows what was found, lets the user
// start the import, shows per-inspection progress and ends with a
// completion or error state. The dialog does not own its manager.
#pragma once

#include <memory>

#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "velmora/devices/import_manager.h"

namespace velmora {

class TDeviceImportDialog : public platform::vcl::TForm {
 public:
  explicit TDeviceImportDialog(TInspectionImportManager* AImportManager);
  ~TDeviceImportDialog() override;

  platform::vcl::TLabel* FCtlTitle;
  platform::vcl::TProgressBar* FCtlProgressBar;
  platform::vcl::TLabel* FCtlProgressText;
  platform::vcl::TLabel* FCtlSubTitle;
  platform::vcl::TButton* FCtlButton;

 private:
  enum class TButtonAction { Cancel, Import, Close };
  void SetButton(const String& caption, TButtonAction action);
  // Enables the button and gives it the keys when the dialog has them.
  void OfferButton();
  void ShowGathering();
  void ShowImporting();
  void ShowComplete(const String& subtitle);
  // What the end adds to its main sentence: the inspections imported
  // before, and what stayed on the stick and why.
  String Summary() const;
  // Grows the dialog by the subtitle's lines beyond its first, so that the
  // bar and the progress text stay above the button.
  void FitSubTitle();
  void DonePopulating();
  void DoneImporting();
  void InspectionImported();
  // Populate began or ended waiting for another import of the data folder.
  void WaitingChanged();
  void ManagerError();
  void ButtonClick();
  void CancelClick();
  void EndCancelling();  // ends the busy cursor of a Cancel, if shown

  TInspectionImportManager* FImportManager;
  TButtonAction FButtonAction = TButtonAction::Cancel;
  bool FLongOperation = false;
  int FOneLineSubTitleHeight = 0;  // at the screen's density
  int FBaseHeight = 0;             // the window's height for a one-line subtitle
};

// Shows the dialog modally at the centre of the main form, then frees the
// dialog and afterwards the manager (which waits for a running step).
void ExecuteImportDialog(std::unique_ptr<TInspectionImportManager> AImportManager);
void ImportFromStorage(const TStorageEntry& AStorageEntry);
void ImportFromFile(StringView APath);
// ".rid" files of the older units: one file or a folder of them...
void ImportFromV3Files(StringView APath);
// ...or the export folder of such a unit on a memory stick.
void ImportFromV3Storage(TDriveLetter ADrive);

}  // namespace velmora
