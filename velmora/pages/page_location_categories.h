// The categories-of-joints page: the weld and the bond categories in two
// tables (with their joint counts from data server 4.7.0 on), each with
// Edit and Delete, and Add under each table.
#pragma once

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "velmora/services/dm_locations.h"
#include "velmora/pages/page_base.h"

namespace velmora {

class TLocationCategoryLink : public layout::TLink {
 public:
  TLocationCategoryLink(layout::TFlow* AOwner, const TLocationCategory& ACategory)
      : TLink(AOwner), FLocationCategory(ACategory) {}
  TLocationCategory FLocationCategory;
};

// A table cell painted as a colour swatch with a black frame.
class TColorCell : public layout::TTableCell {
 public:
  TColorCell(layout::TTableRow* ARow, platform::win::COLORREF AColor) : TTableCell(ARow), FColor(AColor) {}
  void Paint(platform::win::HDC DC, int X, int Y) override;
  platform::win::COLORREF FColor;
};

class TLocationCategoriesPage : public TBasePage {
  VELMORA_PAGE_CLASS(TLocationCategoriesPage)

 public:
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void Rebuild();

  void AddCategory(TLocationType Type);
  void EditCategory(TLocationType Type, const TLocationCategory& Category);
  void DeleteCategory(TLocationType Type, const TLocationCategory& Category);

  layout::TRichContentControl* FContent = nullptr;
  TLocationCategories FBondCategories;
  TLocationCategories FWeldCategories;

 private:
  void AddSection(TLocationType Type, bool WithCount);
};

}  // namespace velmora
