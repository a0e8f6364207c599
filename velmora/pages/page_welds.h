// The spot welds of one part: the weld grid with its rows, the page, and
// the weld property panel.
#pragma once

#include "velmora/pages/location_rows.h"
#include "velmora/pages/location_sections.h"
#include "velmora/pages/page_locations.h"

namespace velmora {

// Adds only the weld's own cell text to the record row; construction comes from TRecordRow through
// the inherited constructors.
class TWeldRow : public TRecordRow<TWeld> {
 public:
  using TRecordRow::TRecordRow;

 protected:
  String GetCellText(TLocationColumn* AColumn) override;
};

// Parameterized on TWeldRow, so the rows of this grid are the ones whose GetCellText knows the
// weld columns.
class TWeldGrid : public TRecordGrid<TWeldRow> {
 public:
  using TRecordGrid::TRecordGrid;
  String GetLocationNoun() override;

 protected:
  void CreateColumns() override;
};

// Holds the widgets for a weld's fields. Populate and ShowSelection are both overridden here,
// keeping the set-up of the section apart from showing the selected welds.
class TWeldPropertiesSection : public TLocationFieldsSection {
 public:
  explicit TWeldPropertiesSection(TPropCtl* APropCtl);
  void Populate() override;
  void ShowSelection() override;

  // Each widget pointer here and below starts null, so code that reads one must not run before it
  // has been assigned.
  TLocationPropertyTextWidget *FDiameterMin = nullptr, *FDiameterTarget = nullptr;
  TPropBlock* FDiameterBlock = nullptr;
  TLocationPropertyTextWidget *FIndentMin = nullptr, *FIndentMax = nullptr, *FThicknessMin = nullptr,
                              *FThicknessMax = nullptr;
  TLocationPropertyTextWidget *FPlateFront = nullptr, *FPlateMiddle = nullptr, *FPlateBack = nullptr,
                              *FRobotName = nullptr, *FRobotSchedule = nullptr, *FPreset = nullptr,
                              *FMetafield = nullptr;

 private:
  void LoadOptionalProperties();
  // The preset travels back through APreset as a 64-bit value, while the weld side passes a 32-bit
  // id; the result is a bool.
  bool FindPreset(int32_t AId, uint64_t& APreset) const override;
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
