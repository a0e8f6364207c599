// The spot welds of one part: the weld grid with its rows, the page, and
// the weld property panel.
#pragma once

#include "velmora/controls/ctl_location_grid.h"
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/pages/page_locations.h"

namespace velmora {

class TWeldGrid : public TLocationGrid {
 public:
  using TLocationGrid::TLocationGrid;
  String GetLocationNoun() override;

 protected:
  void CreateColumns() override;
  void PopulateRows() override;
  TLocationRow* DoLocationCreated(const TLocation& ALocation, TLocationRow* ATemplateRow) override;
};

class TWeldRow : public TLocationRow {
 public:
  TWeldRow(TWeldGrid* AWeldGrid, const TWeld& AWeld, const String& APartName, int AIndex);
  int32_t GetRowId() const override { return FWeld.Id; }
  String GetRowName() const override { return FWeld.Name; }
  int32_t GetRowCategoryId() const override { return FWeld.CategoryId; }
  uint64_t GetRowPresetId() const override { return FWeld.PresetId; }
  bool ReloadRecord() override;

  TWeld FWeld;

 protected:
  String GetCellText(TLocationColumn* AColumn) override;
};

class TWeldPropertiesSection : public TLocationPropertySection {
 public:
  explicit TWeldPropertiesSection(TPropCtl* APropCtl);
  void Populate();
  void EnabledChanged() override;
  void HandleEvent(TLocationMediatorEvent AEvent) override;
  void ShowSelection();

  TPropChoiceWidget* FCategory = nullptr;
  TLocationPropertyTextWidget *FDiameterMin = nullptr, *FDiameterTarget = nullptr;
  TPropBlock* FDiameterBlock = nullptr;
  TLocationPropertyTextWidget *FIndentMin = nullptr, *FIndentMax = nullptr, *FThicknessMin = nullptr,
                              *FThicknessMax = nullptr;
  bool FIsOptionalProperiesLoaded = false;
  TLocationPropertyTextWidget *FPlateFront = nullptr, *FPlateMiddle = nullptr, *FPlateBack = nullptr,
                              *FRobotName = nullptr, *FRobotSchedule = nullptr, *FPreset = nullptr,
                              *FMetafield = nullptr;

 private:
  void LoadOptionalProperties();
  void LoadCategories();
  void SafelyChangeCategorySelection(int AIndex, bool ASelected);
  void HandleCategoryChanged();
  void HandlePresetDropDown(uni::TUBPopupMenu* APopupMenu, const TRect& R);
};

class TWeldPropertyPanel : public TLocationPropertyPanel {
 public:
  TWeldPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator, bool ADisableImages,
                     bool ADisableRoutes);
};

class TWeldsPage : public TLocationPage {
  VELMORA_PAGE_CLASS(TWeldsPage)

 protected:
  TLocationGrid* CreateGrid() override;
  TLocationPropertyPanel* CreatePropertyPanel() override;
  bool ExecuteImportDialog() override;
  bool IsBondPage() const override { return false; }
};

}  // namespace velmora
