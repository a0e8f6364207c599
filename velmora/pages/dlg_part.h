// The dialogs and background work of parts: creating a part (name and
// measurement type), changing its material, editing its metadata text,
// cloning a part and importing a part file on the progress dialog's worker
// thread, and the import command of the group and products pages.
#pragma once

#include <memory>
#include <vector>

#include "libs/uni/src/uni_dialogbuilder.h"
#include "shared/signal_processing/measurement_type.h"
#include "velmora/pages/page_base.h"
#include "velmora/services/dm_parts.h"
#include "velmora/shell/progress_dlg.h"

namespace velmora {

// The longest part or group name the server takes: 255 from "4.8.0" on, 50
// before.
int MaxEntityNameLength();
// Names longer than this ask whether to keep them (they may show badly).
constexpr int kSoftNameLength = 50;

class TAddPartDialog : public uni::TDialogBuilder {
 public:
  explicit TAddPartDialog(const String& ADefaultName);
  // Asks for the name and kind and creates the part in the group (0: at the
  // root); the new id, 0 when nothing was created.
  static int32_t Execute(TBasePage* APage, int32_t AGroupId);

  uni::TTextEditWidget* NameWidget = nullptr;
  uni::TComboBoxWidget* FSelect = nullptr;
  signal_processing::TMeasurementTypes FSupported;
  uni::TButtonEx* OkBtn = nullptr;
  TBasePage* RefPage = nullptr;

  // 0 valid, 1 blank; cuts an over-long name and refreshes the counter.
  int ValidateName();
  void HandleNameChanged();
  void HandleCreateClicked();
  String SelectedKey() const;

 private:
  void UpdateCaption();
};

class TChangeMaterialDialog : public uni::TDialogBuilder {
 public:
  explicit TChangeMaterialDialog(const String& AMeasurementType);
  // True when the server was changed.
  static bool Execute(const TPart* APart);
  String GetSelectedMeasurementType() const;

  uni::TComboBoxWidget* FSelect = nullptr;
  signal_processing::TMeasurementTypes FSupported;

 private:
  void PopulateMaterialTypes(const String& AMeasurementType);
};

class TEditMetafieldDialog : public uni::TDialogBuilder {
 public:
  explicit TEditMetafieldDialog(const String& AMetafield);
  // True when the server was changed; an emptied text clears the metadata.
  static bool Execute(const TPart* APart);
  String Metafield() const;

  uni::TTextEditWidget* FMetaField = nullptr;
};

class TCloneWorker : public TProgressWorker {
 public:
  explicit TCloneWorker(int32_t APartId) : FPartID(APartId) {}
  bool DoWork() override;
  int32_t FPartID;
};

// Imports on the worker thread; the messages meant for the user are kept
// for the main thread, which shows them once the progress dialog closed.
class TImportWorker : public TProgressWorker {
 public:
  TImportWorker(const String& APartXMLFile, int32_t AGroup) : FPartXMLFile(APartXMLFile), FGroup(AGroup) {}
  bool DoWork() override;
  String FPartXMLFile;
  int32_t FGroup;
  int32_t FPartId = -1;
  std::vector<String> FMessages;
};

// Runs the import of the file into the group (-1: the root) under the
// progress dialog, then tells its messages on the main thread (also when
// the work raised, before the exception goes on); the id of the last part
// created, -1 when none was.
int32_t RunPartImport(const String& AFileName, TBasePage* APage, int32_t AGroupId);
// Asks for a part file and imports it; selects the imported part.
void ImportPartXml(TBasePage* APage, int32_t AGroupId);

}  // namespace velmora
