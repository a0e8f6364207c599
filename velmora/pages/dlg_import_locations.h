// The dialog in which the user imports welds or bonds of a part from a table
// copied to the clipboard: the import grid with its field tiles, and Add
// Metadata, Reload, Import and Close. The base holds the grid and the
// buttons; the weld and the bond variants define the fields and the upload.
//
// The location page opens it through ExecuteImportLocationsDlg and reloads
// its records when that answers true.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/vcl_stdctrls.h"
#include "velmora/controls/ctl_location_import.h"
#include "velmora/services/dm_locations.h"
#include "velmora/shell/base_dlg.h"

namespace velmora {

// Names for a message: at most twenty, then how many more.
String NameListForMessage(const std::vector<String>& Names);

class TImportLocationsDlg : public TBaseDlg {
 public:
  // The part's current welds or bonds find the names that exist already.
  TImportLocationsDlg(platform::vcl::TComponent* AOwner, const String& ClassName, int32_t PartId);
  TImportLocationsDlg(platform::vcl::TComponent* AOwner, const String& ClassName, int32_t PartId, const TWelds& Welds);
  TImportLocationsDlg(platform::vcl::TComponent* AOwner, const String& ClassName, int32_t PartId, const TBonds& Bonds);

  // Fills the grid from the clipboard and shows the dialog modally; true
  // when a successful import closed it.
  bool Execute() override;
  // What Execute does before it shows the dialog: the grid cleared, the
  // fields made, the text parsed and assigned, the Import button set. A
  // text too large to import leaves the grid empty and says so.
  void LoadGrid(const String& Text);
  // Imports the grid's data rows; true when all were handled and the dialog
  // may close. Rows that were not uploaded stay in the grid.
  virtual bool DoImport() = 0;

  TLocationImportControl* ImportControl() const { return FImportControl; }
  platform::vcl::TButton* ImportBtn() const { return FImportBtn; }
  platform::vcl::TLabel* NameNote() const { return FNameNote; }
  platform::vcl::TButton* CloseBtn() const { return FCloseBtn; }
  platform::vcl::TButton* ReloadBtn() const { return FReloadBtn; }
  platform::vcl::TButton* AddMetafieldBtn() const { return FAddMetafieldBtn; }
  int32_t PartId() const { return FPartId; }
  // A row the server refused, with the server's reason.
  struct TRefusedRow {
    int Row;  // in the grid, for the pasted order
    String Name;
    String Reason;
  };

  // Whether an import sent anything to the server, refused or not: then
  // the part's records may have changed, however the dialog closed.
  bool Sent() const { return FSent; }

 protected:
  virtual void CreateDescriptors() = 0;
  void Resize() override;
  // Import is possible once the name field has a column.
  void UpdateImportButton();
  void LayoutControls();
  // A descriptor with a validator of the field type.
  TImportDescriptor* AddDescriptor(const String& Key, const String& CaptionKey, TLocationFieldType Type);

  platform::vcl::TButton* FAddMetafieldBtn = nullptr;
  platform::vcl::TButton* FImportBtn = nullptr;
  platform::vcl::TLabel* FNameNote = nullptr;  // shown while Import waits for the name column
  platform::vcl::TButton* FCloseBtn = nullptr;
  bool FClosed = false;
  bool FSent = false;
  // The rows the server refused in the last import, for the summary.
  std::vector<TRefusedRow> FRefusedRows;
  // The rows the server would not make because another user had made a
  // record of their name meanwhile: merged into it, they left the grid.
  std::vector<TRefusedRow> FMergedNotMade;
  platform::vcl::TButton* FReloadBtn = nullptr;
  TLocationImportControl* FImportControl = nullptr;
  int32_t FPartId = 0;
  TBonds FBonds;
  TWelds FWelds;

 private:
  void CreateControls();
  // The text parsed into the grid and assigned; Import follows.
  void ImportText(const String& Text);
  void ImportClick();
  // The rows the grid's checks refused, named with their reasons, for the
  // summary of an import; empty when there are none.
  String RefusedHereText() const;
  // The rows merged after the server would not make them, each reason
  // with its names, each paragraph after a blank line.
  String MergedNotMadeText() const;
  void ReloadClick();
  void AddMetafieldClick();
};

class TImportWeldsDlg : public TImportLocationsDlg {
 public:
  TImportWeldsDlg(platform::vcl::TComponent* AOwner, int32_t PartId, const TWelds& Welds);
  bool DoImport() override;

 protected:
  void CreateDescriptors() override;

 private:
  const TLocationCategories& Categories();
  TLocationCategories FWeldCategories;
  bool FFetchedWeldCategories = false;
};

class TImportBondsDlg : public TImportLocationsDlg {
 public:
  TImportBondsDlg(platform::vcl::TComponent* AOwner, int32_t PartId, const TBonds& Bonds);
  bool DoImport() override;

 protected:
  void CreateDescriptors() override;

 private:
  const TLocationCategories& Categories();
  TLocationCategories FBondCategories;
  bool FFetchedBondCategories = false;
};

// The location page's way in: the weld or bond import for the part, with
// the part's current records of that kind (the other list is not read).
// True when the import sent anything, whole or partial, however the dialog
// was closed: the page then reloads what the server holds.
bool ExecuteImportLocationsDlg(TLocationType Kind, int32_t PartId, const TWelds& Welds, const TBonds& Bonds);

}  // namespace velmora
