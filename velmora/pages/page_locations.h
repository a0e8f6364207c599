// The common base of the weld and bond pages: an entity page of one part
// (or of all parts, or of the quick collection) whose grid lists locations.
// It owns the mediator, builds toolbar, grid and property panel, turns
// menus and keys into grid and mediator operations, exports the selected
// rows to the clipboard and keeps column widths, sorting and the panel's
// width in the page settings.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "velmora/controls/ctl_location_grid.h"
#include "velmora/controls/ctl_location_mediator.h"
#include "velmora/pages/page_base.h"

namespace uni {
class TUBToolbar;
class TUBPopupMenu;
class TSidePanel;
}  // namespace uni

namespace velmora {

class TLocationPropertyPanel;

class TLocationPage : public TEntityPage {
  VELMORA_PAGE_CLASS(TLocationPage)

 public:
  ~TLocationPage() override;

  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void PopulateEditMenu(uni::TUBCustomItem* EditItem) override;
  // The grid's keyboard row, by its location id, and cell, by its field.
  String KeysPlace() const override;
  void RestoreKeysPlace(const String& APlace) override;
  void ExecuteKeyDownHandler(platform::vcl::TMessage& Message) override;

  // Selects the location in the grid (the search pane calls it).
  virtual void HandleSelectLocation(int32_t Id);
  std::vector<String> GetAllLocationNames() const;

  void HandleAddOneClick();
  void HandleAddManyClick();
  void HandleImportClick();
  void HandleDeleteClick();
  void HandleFlipClick();
  void HandleCalculateNuggetClick();
  void HandleAddToQuickCollectionClick();
  void HandleRemoveFromQuickCollectionClick();
  void HandleExportClick();
  void HandleSelectAllClick();
  void HandleInvertSelectionClick();
  // The clipboard text of the selected rows, a header line first.
  String ExportText() const;
  // What the page does on a key (with its whole shift state); none for a
  // key the page leaves alone.
  std::function<void()> KeyAction(uint16_t Key, TShiftState Shift);

  TLocationGrid* Grid() const { return FGrid; }
  TLocationMediator* Mediator() const { return FMediator.get(); }
  TLocationPropertyPanel* PropertyPanel() const { return FPropertyPanel; }
  uni::TUBToolbar* Toolbar() const { return FToolbar; }

 protected:
  virtual void PopulateLocationEditMenu(uni::TUBCustomItem* AEditItem);
  virtual void PopulateLocationPopupMenu(uni::TUBPopupMenu* APopupMenu);
  virtual TLocationGrid* CreateGrid() = 0;
  virtual TLocationPropertyPanel* CreatePropertyPanel() = 0;
  // Runs the import dialog of the page's kind; true when it imported.
  virtual bool ExecuteImportDialog() = 0;
  virtual bool IsBondPage() const = 0;
  TLocationType LocationType() const { return IsBondPage() ? ltBond : ltWeld; }
  bool QuickCollectionSupported() const;

  void UpdateEditingRights();
  void LoadColumnSettings();
  void SaveColumnSettings();
  void SavePanelWidth();

  TLocationGrid* FGrid = nullptr;
  std::unique_ptr<TLocationMediator> FMediator;
  TLocationPropertyPanel* FPropertyPanel = nullptr;
  uni::TUBToolbar* FToolbar = nullptr;
  uni::TSidePanel* FClientPanel = nullptr;
  bool FDisableAddingJoints = false;
  bool FDisableImages = false;
  bool FDisableRoutes = false;
  bool FDisplayPartName = false;

 private:
  void FillLocationItems(uni::TUBCustomItem* AParent);
};

}  // namespace velmora
