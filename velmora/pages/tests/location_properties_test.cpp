// The property panel of the weld and bond pages as a user meets it on the
// headless backend against the test data server: after a return to the
// page, a jump from the search pane and a reload, every field of the
// panel shows what the grid shows for the selected location.
#include <gtest/gtest.h>

#include "velmora/controls/ctl_location_grid.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/services/ws_locations.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using platform::rtl::StringToUtf8;

class LocationPropertiesTest : public TSettingsPagesTest {
 protected:
  void TearDown() override {
    TLocationGrid::SelectionStore().SetSelectedIds({}, {});
    TSettingsPagesTest::TearDown();
  }

  // Every optional column shown, and a value in each field the seed leaves unset.
  static void ShowEveryFieldFilled() {
    for (TLocationType type : {ltWeld, ltBond}) {
      TLocationOptionalColumns columns;
      ReadColumns(type, columns);
      for (const TLocationOptionalColumn& c : columns) UpdateColumns(type, c.Id, true);
    }
    const std::pair<const char16_t*, const char16_t*> weld[] = {
        {u"indentation_min", u"300"}, {u"indentation_max", u"600"}, {u"thickness_min", u"2500"},
        {u"thickness_max", u"3200"},  {u"meta", u"cell 4"}};
    for (const auto& [field, value] : weld) UpdateLocationsField(ltWeld, {14}, field, value);
    for (const auto& [field, value] : {std::pair{u"meta", u"line 2"}, std::pair{u"preset_id", u"1"}})
      UpdateLocationsField(ltBond, {21, 22}, field, value);
  }

  TBasePage* Open(TPageClass pageClass, int32_t entityId) {
    Page = OpenMainViewEntityPage(Main.get(), pageClass, entityId);
    Pump();
    return Page;
  }
  TLocationPage* LocationPage() const { return dynamic_cast<TLocationPage*>(Page); }

  // The ways back to a location: selected on its page, then another page
  // and back again; chosen in the search pane (the tree is told the
  // location) from another page; selected, then the page reads its data
  // again (as after an import).
  enum TWay { wReturnVisit, wSearchJump, wReload };
  void ComeBack(TWay way, TPageClass page, int32_t part, int32_t id) {
    const TPageClass elsewhere = page == TWeldsPage::Class() ? TBondsPage::Class() : TWeldsPage::Class();
    if (way == wSearchJump) {
      Open(elsewhere, elsewhere == TBondsPage::Class() ? 3 : 1);
      Main->FViewMain->NavTree()->SelectNode(page, part, id);
      Pump();
      Page = CurrentMainViewPage(Main.get());
      return;
    }
    Open(page, part);
    LocationPage()->Grid()->SelectLocations({id});
    Pump();
    if (way == wReload) {
      Page->Populate();
      Pump();
      return;
    }
    Open(elsewhere, elsewhere == TBondsPage::Class() ? 3 : 1);
    Open(page, part);
  }

  // Each field of the panel's properties section that differs from the
  // grid's cell of the selected row, as "field: panel | grid"; `compared`
  // counts the fields looked at.
  std::vector<std::string> Mismatches(int& compared) {
    compared = 0;
    std::vector<std::string> out;
    TLocationGrid* grid = LocationPage()->Grid();
    const std::vector<int32_t> ids = grid->SelectedIds();
    if (ids.size() != 1) return {"selected rows: " + std::to_string(ids.size())};
    TLocationRow* row = nullptr;
    for (int i = 0; i < grid->ItemCount(); ++i)
      if (grid->Row(i)->GetRowId() == ids[0]) row = grid->Row(i);
    TPropSection* section = LocationPage()->PropertyPanel()->Sections()[0].get();
    auto compare = [&](StringView field, const String& shown) {
      ++compared;
      TLocationColumn* column = grid->ColumnByField(field);
      const String cell = column ? row->GetText(column) : String(u"(no column)");
      if (shown != cell)
        out.push_back(StringToUtf8(String(field)) + ": " + StringToUtf8(shown) + " | " + StringToUtf8(cell));
    };
    for (int b = 0; b < section->BlockCount(); ++b)
      for (int w = 0; w < section->Block(b)->WidgetCount(); ++w) {
        TPropWidget* widget = section->Block(b)->Widget(w);
        if (auto* text = dynamic_cast<TLocationPropertyTextWidget*>(widget)) {
          if (text->Disabled()) out.push_back(StringToUtf8(text->Field()) + ": disabled");
          compare(text->Field(), text->Text());
        } else if (auto* chooser = dynamic_cast<TPropChoiceWidget*>(widget)) {
          const int chip = chooser->FirstSelectedIndex();
          compare(u"category_id", chip < 0 ? String(u"(no chip)") : chooser->GetItem(chip)->Caption());
        }
      }
    return out;
  }
};

TEST_F(LocationPropertiesTest, ThePanelShowsTheGridsValuesAfterEveryWayBackToTheSelection) {
  StartMain();
  ShowEveryFieldFilled();
  struct Case {
    TWay way;
    TPageClass page;
    int32_t part, id, fields;
  } cases[] = {
      {wReturnVisit, TWeldsPage::Class(), 2, 14, 14}, {wSearchJump, TWeldsPage::Class(), 2, 14, 14},
      {wReload, TWeldsPage::Class(), 2, 14, 14},      {wReturnVisit, TBondsPage::Class(), 3, 21, 8},
      {wSearchJump, TBondsPage::Class(), 3, 22, 8},   {wReload, TBondsPage::Class(), 3, 21, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.page->ClassName) + " " + std::to_string(c.way));
    ComeBack(c.way, c.page, c.part, c.id);
    ASSERT_NE(LocationPage(), nullptr);
    ASSERT_EQ(Page->PageClass(), c.page);
    EXPECT_EQ(LocationPage()->Grid()->SelectedIds(), (std::vector<int32_t>{c.id}));
    int compared = 0;
    EXPECT_EQ(Mismatches(compared), std::vector<std::string>{});
    EXPECT_EQ(compared, c.fields);  // every field of the kind is shown
    TLocationGrid::SelectionStore().SetSelectedIds({}, {});
  }
}

}  // namespace
}  // namespace velmora
