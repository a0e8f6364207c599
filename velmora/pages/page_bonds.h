// The adhesive bonds of one part: the bond grid with its rows, the page,
// and the bond property panel.
#pragma once

#include "velmora/pages/location_rows.h"
#include "velmora/pages/location_sections.h"
#include "velmora/pages/page_locations.h"

namespace velmora {

// Turns one TBond record into cell text; it holds no column knowledge beyond the field names the
// grid declares.
class TBondRow : public TRecordRow<TBond> {
 public:
  using TRecordRow::TRecordRow;

 protected:
  String GetCellText(TLocationColumn* AColumn) override;
};

class TBondGrid : public TRecordGrid<TBondRow> {
 public:
  using TRecordGrid::TRecordGrid;
  String GetLocationNoun() override;

 protected:
  void CreateColumns() override;
};

// The fixed fields are made in the constructor, the optional ones on the first Populate, so
// Populate must run before ShowSelection can fill the latter.
class TBondPropertiesSection : public TLocationFieldsSection {
 public:
  explicit TBondPropertiesSection(TPropCtl* APropCtl);
  void Populate() override;
  void ShowSelection() override;

  // The last three stay null while the server hides their columns; check them before use.
  TLocationPropertyTextWidget *FSlots = nullptr, *FBeadWidth = nullptr, *FPlateFront = nullptr,
                              *FPlateBack = nullptr, *FRobotName = nullptr, *FPreset = nullptr,
                              *FMetafield = nullptr;

 private:
  void LoadOptionalProperties();
  bool FindPreset(int32_t AId, uint64_t& APreset) const override;
};

class TBondPropertyPanel : public TLocationPropertyPanel {
 public:
  TBondPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator, bool ADisableImages,
                     bool ADisableRoutes);
};

// Supplies the bond-specific grid, property panel and import dialog that TLocationPage asks for
// through its virtual methods.
class TBondsPage : public TLocationPage {
  VELMORA_PAGE_CLASS(TBondsPage)

 protected:
  TLocationGrid* CreateGrid() override;
  TLocationPropertyPanel* CreatePropertyPanel() override;
  bool ExecuteImportDialog() override;
  bool IsBondPage() const override { return true; }
};

}  // namespace velmora
