// The adhesive bonds of one part: the bond grid with its rows, the page,
// and the bond property panel.
#pragma once

#include "velmora/controls/ctl_location_grid.h"
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/pages/page_locations.h"

namespace velmora {

class TBondGrid : public TLocationGrid {
 public:
  using TLocationGrid::TLocationGrid;
  String GetLocationNoun() override;

 protected:
  void CreateColumns() override;
  void PopulateRows() override;
  TLocationRow* DoLocationCreated(const TLocation& ALocation, TLocationRow* ATemplateRow) override;
};

class TBondRow : public TLocationRow {
 public:
  TBondRow(TBondGrid* ABondGrid, const TBond& ABond, const String& APartName, int AIndex);
  int32_t GetRowId() const override { return FBond.Id; }
  String GetRowName() const override { return FBond.Name; }
  int32_t GetRowCategoryId() const override { return FBond.CategoryId; }
  uint64_t GetRowPresetId() const override { return FBond.PresetId; }
  bool ReloadRecord() override;

  TBond FBond;

 protected:
  String GetCellText(TLocationColumn* AColumn) override;
};

class TBondPropertiesSection : public TLocationPropertySection {
 public:
  explicit TBondPropertiesSection(TPropCtl* APropCtl);
  void Populate();
  void EnabledChanged() override;
  void HandleEvent(TLocationMediatorEvent AEvent) override;
  void ShowSelection();

  TLocationPropertyTextWidget *FSlots = nullptr, *FBeadWidth = nullptr, *FPlateFront = nullptr,
                              *FPlateBack = nullptr, *FRobotName = nullptr, *FPreset = nullptr,
                              *FMetafield = nullptr;
  TPropChoiceWidget* FCategory = nullptr;
  bool FIsOptionalProperiesLoaded = false;

 private:
  void LoadOptionalProperties();
  void LoadCategories();
  void SafelyChangeCategorySelection(int AIndex, bool ASelected);
  void HandleCategoryChanged();
  void HandlePresetDropDown(uni::TUBPopupMenu* APopupMenu, const TRect& R);
};

class TBondPropertyPanel : public TLocationPropertyPanel {
 public:
  TBondPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator, bool ADisableImages,
                     bool ADisableRoutes);
};

class TBondsPage : public TLocationPage {
  VELMORA_PAGE_CLASS(TBondsPage)

 protected:
  TLocationGrid* CreateGrid() override;
  TLocationPropertyPanel* CreatePropertyPanel() override;
  bool ExecuteImportDialog() override;
  bool IsBondPage() const override { return true; }
};

}  // namespace velmora
