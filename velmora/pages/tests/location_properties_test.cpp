// The property panel of the weld and bond pages as a user meets it on the
// headless backend against the test data server: after a return to the
// page, a jump from the search pane and a reload, every field of the
// panel shows what the grid shows for the selected location.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <tuple>

#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_hints.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/panel_number_fit.h"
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

// The panel's captions are whole wherever the window leaves room for them:
// in a window 955 pixels wide at 1x and in a maximised one at 2x, every
// widget is at least as wide as its caption, on weld and bond pages.
TEST_F(LocationPropertiesTest, EveryCaptionOfThePanelIsWholeWhereThereIsRoom) {
  const vcltest::TBackTo96 back;
  for (int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    platform::win::Headless()->SetDpi(dpi);
    StartMain();
    ShowEveryFieldFilled();
    Main->SetBounds(0, 0, dpi == 144 ? 1400 : 955 * dpi / 96, 700 * dpi / 96);
    Pump();
    for (auto [pageClass, part] : {std::pair{TWeldsPage::Class(), 2}, std::pair{TBondsPage::Class(), 3}}) {
      SCOPED_TRACE(StringToUtf8(pageClass->ClassName));
      Open(pageClass, part);
      ASSERT_NE(LocationPage(), nullptr);
      TLocationPropertyPanel* panel = LocationPage()->PropertyPanel();
      TPropCtl* sheet = panel->PropCtl();
      EXPECT_LE(sheet->GetMinWidth(), sheet->Width()) << "the panel is as wide as its sheet needs";
      int captions = 0;
      for (int s = 0; s < sheet->SectionCount(); ++s)
        for (int b = 0; b < sheet->GetSection(s)->BlockCount(); ++b)
          for (int i = 0; i < sheet->GetSection(s)->Block(b)->WidgetCount(); ++i) {
            TPropWidget* w = sheet->GetSection(s)->Block(b)->Widget(i);
            if (w->Caption().empty()) continue;
            ++captions;
            EXPECT_LE(w->LabelSize.X, w->ContentWidth) << StringToUtf8(w->Caption());
          }
      EXPECT_GE(captions, 3);
    }
    Page = nullptr;
    Main.reset();
    Pump();
  }
}

// A narrow window, 2x, the search pane beside the tree: every numeric field
// of the panel is wide enough for the widest value its range allows, so that
// a stack or diameter never shows as "0…" (the sheet scrolls instead).
TEST_F(LocationPropertiesTest, EveryNumberOfThePanelShowsWholeInANarrowWindow) {
  const vcltest::TBackTo96 back;
  for (const velmora::testing::TNarrowWindow& c : velmora::testing::kNarrowWindows) {
    SCOPED_TRACE(c.Name());
    platform::win::Headless()->SetDpi(c.Dpi);
    StartMain();
    ShowEveryFieldFilled();
    Main->SetBounds(0, 0, c.Width, 700 * c.Dpi / 96);
    if (c.SearchPane) Main->FViewMain->ShowSearchPane();
    Pump();
    for (auto [pageClass, part] : {std::pair{TWeldsPage::Class(), 2}, std::pair{TBondsPage::Class(), 3}}) {
      SCOPED_TRACE(StringToUtf8(pageClass->ClassName));
      Open(pageClass, part);
      ASSERT_NE(LocationPage(), nullptr);
      int fields = 0;
      EXPECT_EQ(CutNumbers(LocationPage()->PropertyPanel()->PropCtl(), fields), std::vector<std::string>{});
      EXPECT_GE(fields, pageClass == TWeldsPage::Class() ? 9 : 4);
    }
    Page = nullptr;
    Main.reset();
    Pump();
  }
}

// Where the page leaves the panel less room than its sheet needs (2x, the
// search pane open), nothing of the sheet is out of reach: it scrolls
// sideways to every widget, and the panel keeps the grid beside it.
TEST_F(LocationPropertiesTest, ASheetWiderThanItsPanelScrollsSidewaysToEveryWidget) {
  const vcltest::TBackTo96 back;
  platform::win::Headless()->SetDpi(192);
  StartMain();
  ShowEveryFieldFilled();
  Main->SetBounds(0, 0, 1600, 1000);
  Main->FViewMain->ShowSearchPane();
  Pump();
  Open(TWeldsPage::Class(), 2);
  ASSERT_NE(LocationPage(), nullptr);
  TPropCtl* sheet = LocationPage()->PropertyPanel()->PropCtl();
  ASSERT_GT(sheet->GetMinWidth(), sheet->Width()) << "the situation: less room than the sheet needs";
  EXPECT_GT(LocationPage()->Grid()->Width(), sheet->Width());
  RECT client;
  GetClientRect(sheet->Handle(), &client);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL};
  ASSERT_TRUE(GetScrollInfo(sheet->Handle(), SB_HORZ, &si));
  EXPECT_EQ(static_cast<int>(si.nPage), client.right);
  EXPECT_GE(si.nMax + 1, sheet->ContentSize.X) << "the bar reaches the sheet's right end";
  EXPECT_GT(si.nMax + 1, static_cast<int>(si.nPage));
  EXPECT_TRUE(GetWindowLongW(sheet->Handle(), GWL_STYLE) & WS_HSCROLL) << "the bar shows";
  // Every widget lies within what the bar reaches.
  for (int s = 0; s < sheet->SectionCount(); ++s)
    for (int b = 0; b < sheet->GetSection(s)->BlockCount(); ++b)
      for (int i = 0; i < sheet->GetSection(s)->Block(b)->WidgetCount(); ++i) {
        TPropWidget* w = sheet->GetSection(s)->Block(b)->Widget(i);
        EXPECT_LE(w->ContentRect().Right, si.nMax + 1) << StringToUtf8(w->Caption());
      }
}

// In the window's first layout the panel is as wide as its sheet, at 1x and
// at 2x, also where the window's default size is cut to a 1600x1000 screen:
// no part of a field lies past the panel's right edge and the sheet has no
// sideways bar (one pixel short at 1x, 28 at 2x left a bar whose thumb
// filled its track and clipped "Stack back", "Robot" and "Algorithm preset").
TEST_F(LocationPropertiesTest, TheDefaultLayoutGivesThePanelItsSheetsWidth) {
  const vcltest::TBackTo96 back;
  for (const TDefaultLayout& c : kDefaultLayouts) {
    SCOPED_TRACE(c.Name());
    platform::win::Headless()->SetDpi(c.Dpi);
    StartMain();
    ShowEveryFieldFilled();
    c.Place(*Main);
    Pump();
    for (auto [pageClass, part, id] : {std::tuple{TWeldsPage::Class(), 2, 14}, std::tuple{TBondsPage::Class(), 3, 21}}) {
      SCOPED_TRACE(StringToUtf8(pageClass->ClassName));
      Open(pageClass, part);
      ASSERT_NE(LocationPage(), nullptr);
      LocationPage()->Grid()->SelectLocations({id});
      Pump();
      TPropCtl* sheet = LocationPage()->PropertyPanel()->PropCtl();
      EXPECT_EQ(PastTheRightEdge(sheet), std::vector<std::string>{});
      EXPECT_GT(LocationPage()->Grid()->Width(), sheet->Width());
    }
    Page = nullptr;
    Main.reset();
    Pump();
  }
}

// A sheet wider than its panel keeps its left edge in view: a click on a
// field whose start shows (one running past the panel's edge in a 700-pixel
// window) scrolls neither the labels nor the sections' arrows away, nor does
// Enter in it; a sheet scrolled sideways by hand shows from its left edge
// again once the page reads its data anew, as after Import Data.
TEST_F(LocationPropertiesTest, ASheetWiderThanItsPanelKeepsItsLabelsInView) {
  StartMain();
  ShowEveryFieldFilled();
  Main->SetBounds(0, 0, 700, 700);
  Pump();
  Open(TWeldsPage::Class(), 2);
  ASSERT_NE(LocationPage(), nullptr);
  LocationPage()->Grid()->SelectLocations({14});
  Pump();
  TPropCtl* sheet = LocationPage()->PropertyPanel()->PropCtl();
  ASSERT_EQ(sheet->ScrollPos().X, 0);
  RECT client;
  GetClientRect(sheet->Handle(), &client);
  // The first field that starts in view and runs past its right edge.
  TLocationPropertyTextWidget* field = nullptr;
  TPropSection* fields = LocationPage()->PropertyPanel()->Sections()[0].get();
  for (int b = 0; b < fields->BlockCount() && !field; ++b)
    for (int i = 0; i < fields->Block(b)->WidgetCount() && !field; ++i)
      if (auto* w = dynamic_cast<TLocationPropertyTextWidget*>(fields->Block(b)->Widget(i));
          w && w->CanEdit() && w->ContentRect().Left < client.right && w->ContentRect().Right > client.right)
        field = w;
  ASSERT_NE(field, nullptr) << "the situation: a field runs past the panel's edge";
  const TRect r = field->ContentRect();
  ASSERT_LT(r.Bottom - sheet->ScrollPos().Y, client.bottom);

  bool edited = false;
  field->OnRunEdit = [&edited](String&, TRect, uni::TEditStatus& st) {
    edited = true;
    st.LastKey = VK_RETURN;
    return true;
  };
  POINT p{(r.Left + client.right) / 2, (r.Top + r.Bottom) / 2 - sheet->ScrollPos().Y};
  ClientToScreen(sheet->Handle(), &p);
  Click(p);
  Pump();
  EXPECT_TRUE(edited) << StringToUtf8(field->Field());
  EXPECT_EQ(sheet->KeyWidget(), field);
  EXPECT_EQ(sheet->ScrollPos().X, 0);

  SendMessageW(sheet->Handle(), WM_HSCROLL, SB_PAGEDOWN, 0);
  ASSERT_GT(sheet->ScrollPos().X, 0);
  LocationPage()->Populate();
  Pump();
  EXPECT_EQ(sheet->ScrollPos().X, 0);
}

// A reading that fails on a page that shows the part's images lets the
// mediator go of its images without a notice. The tiles still paint, open
// their menu and select the image's entries; under AddressSanitizer a tile
// that kept a pointer to the mediator's image reads freed memory here.
TEST_F(LocationPropertiesTest, ImageTilesOutliveAReadingThatFails) {
  StartMain();
  struct Case {
    const char* what;
    const char* rule;  // what the part's reading meets
    bool addMany;      // the reading after Add Many, else the one after an import
  } cases[] = {
      {"connection lost", "path=/parts/1&drop=1&count=3", false},
      {"signed out", "path=/parts/1&status=302&location=/users/login", true},
      {"refused", "path=/parts/1&status=500&body=oops", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(TWeldsPage::Class(), 1);
    ASSERT_NE(LocationPage(), nullptr);
    auto* images = dynamic_cast<TLocationImageSection*>(LocationPage()->PropertyPanel()->Sections()[1].get());
    ASSERT_NE(images, nullptr);
    TPropImgList* tiles = images->ImageList();
    ASSERT_EQ(tiles->ItemCount(), 2);
    LocationPage()->Grid()->SelectLocations({13});
    Pump();

    Rule(c.rule);
    TLocationMediator* mediator = LocationPage()->Mediator();
    if (c.addMany)
      EXPECT_ANY_THROW(mediator->AddLocations({u"W-150"}));
    else
      EXPECT_ANY_THROW(LocationPage()->Populate());
    EXPECT_TRUE(mediator->Images().empty());

    // Painted, marked, and the first tile's menu: "Highlight entries that
    // belong to this image" selects the welds of its hot spots.
    LocationPage()->PropertyPanel()->PropCtl()->Repaint();
    Pump();
    LocationPage()->Grid()->SelectLocations({12});
    Pump();
    ASSERT_EQ(tiles->ItemCount(), 2);
    EXPECT_TRUE(tiles->GetItem(0)->Selected());
    for (int vk : {VK_DOWN, VK_RETURN}) {
      InjectKey(vk, true);
      InjectKey(vk, false);
    }
    tiles->ItemClick(tiles->GetItem(0), 2);
    Pump();
    EXPECT_EQ(mediator->SelectedIds(), (std::vector<int32_t>{11, 12}));

    // The next reading that succeeds shows the part's images again.
    LocationPage()->Populate();
    Pump();
    EXPECT_EQ(mediator->Images().size(), 2u);
    ASSERT_EQ(tiles->ItemCount(), 2);
    LocationPage()->PropertyPanel()->PropCtl()->Repaint();
    Pump();
  }
}

// A menu runs a loop of its own that goes on dispatching; a reading done
// meanwhile makes the tiles and rows anew. The choice made afterwards acts
// on the image or route the menu was opened for.
TEST_F(LocationPropertiesTest, MenusOutliveTheTilesAndRowsTheyWereOpenedFor) {
  StartMain();
  Open(TWeldsPage::Class(), 1);
  ASSERT_NE(LocationPage(), nullptr);
  const auto& sections = LocationPage()->PropertyPanel()->Sections();
  ASSERT_EQ(sections.size(), 3u);
  auto* images = dynamic_cast<TLocationImageSection*>(sections[1].get());
  auto* routes = dynamic_cast<TRoutePropertyPanel*>(sections[2].get());
  ASSERT_NE(images, nullptr);
  ASSERT_NE(routes, nullptr);
  ASSERT_GT(routes->RouteList()->ItemCount(), 0);
  std::vector<int32_t> routeWelds;
  for (const TRouteItem& item : dynamic_cast<TPropRouteItem*>(routes->RouteList()->GetItem(0))->Route()->GetItems())
    if (item.Location.Kind == ltWeld) routeWelds.push_back(item.Location.Id);
  ASSERT_FALSE(routeWelds.empty());

  // Once the menu waits: the page reads its data again, then the first
  // item ("Highlight entries that belong to this ...") is chosen.
  static TLocationPage* page;
  page = LocationPage();
  auto readAgainThenHighlight = [] {
    platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
      platform::win::KillTimer(nullptr, id);
      page->Populate();
      Key(VK_DOWN);
      Key(VK_RETURN);
    });
  };
  TLocationMediator* mediator = LocationPage()->Mediator();
  readAgainThenHighlight();
  images->ImageList()->ItemClick(images->ImageList()->GetItem(0), 2);
  Pump();
  EXPECT_EQ(mediator->SelectedIds(), (std::vector<int32_t>{11, 12}));
  readAgainThenHighlight();
  routes->RouteList()->ItemClick(routes->RouteList()->GetItem(0), 2);
  Pump();
  EXPECT_EQ(mediator->SelectedIds(), routeWelds);
  EXPECT_EQ(routes->RouteList()->ItemCount(), 2);
}

// Every numeric field of the weld and bond pages - each grid column and
// each panel field whose value is a number, found by its field's type -
// reads a number by the one rule: "2,0" is the number 2 and reaches the
// server as a number, and what is no number of the field ("1.2.3", "abc", a
// fraction where only whole numbers go) or lies beyond its range is refused
// with the range and, for what is no number, how numbers are written;
// nothing refused is sent or changed into the range's end.
TEST_F(LocationPropertiesTest, EveryNumberFieldReadsTheOneRuleAndSendsANumber) {
  StartMain();
  ShowEveryFieldFilled();
  int columns = 0, fields = 0;
  for (const auto& [pageClass, part, id] : {std::tuple{TWeldsPage::Class(), 2, 14}, std::tuple{TBondsPage::Class(), 3, 21}}) {
    Open(pageClass, part);
    ASSERT_NE(LocationPage(), nullptr);
    TLocationGrid* grid = LocationPage()->Grid();
    auto row = [&] {
      for (int i = 0; i < grid->ItemCount(); ++i)
        if (grid->Row(i)->GetRowId() == id) return grid->Row(i);
      return static_cast<TLocationRow*>(nullptr);
    };
    // Each numeric member as (its field, its type, how a text is entered
    // there and the refusal it shows).
    struct TMember {
      std::string name;
      TLocationColumn* column;
      std::function<bool(const String&, String&)> enter;
    };
    std::vector<TMember> members;
    auto numeric = [](const TLocationValidator* v) { return v && v->LargestNumber() > 0; };
    for (int c = 0; c < grid->ColumnCount(); ++c) {
      auto* column = dynamic_cast<TLocationColumn*>(grid->Column(c));
      if (!column || !numeric(column->FValidator.get())) continue;
      ++columns;
      members.push_back({"cell " + StringToUtf8(column->FField), column, [&, column](const String& text, String& said) {
                           grid->SelectLocations({id});
                           Pump();
                           const bool taken = grid->AcceptEditing(row(), column, text);
                           said = grid->EditingErrorHint() ? grid->EditingErrorHint()->Description : String();
                           return taken;
                         }});
    }
    TPropSection* section = LocationPage()->PropertyPanel()->Sections()[0].get();
    for (int b = 0; b < section->BlockCount(); ++b)
      for (int w = 0; w < section->Block(b)->WidgetCount(); ++w) {
        auto* text = dynamic_cast<TLocationPropertyTextWidget*>(section->Block(b)->Widget(w));
        TLocationColumn* column = text ? grid->ColumnByField(text->Field()) : nullptr;
        if (!column || !numeric(column->FValidator.get())) continue;
        ++fields;
        members.push_back({"panel " + StringToUtf8(text->Field()), column, [&, text](const String& typed, String& said) {
                             grid->SelectLocations({id});
                             Pump();
                             String value = typed;
                             const bool taken = text->AcceptText(value);
                             said = text->EditErrorHint() ? text->EditErrorHint()->Description : String();
                             return taken;
                           }});
      }
    for (TMember& m : members) {
      SCOPED_TRACE(m.name);
      const TLocationValidator& v = *m.column->FValidator;
      const bool whole = v.FieldType() == lfSlots;
      const int32_t largest = v.LargestNumber();
      const String top = whole ? platform::rtl::IntToStr(largest) : platform::rtl::Format(u"%.2f", {largest / 1000.0});
      const String beyond =
          whole ? platform::rtl::IntToStr(largest + 1) : platform::rtl::Format(u"%.2f", {largest / 1000.0 + 1});
      struct TTry {
        String typed;
        bool number;  // a number of the field, inside its range
        bool form;    // the refusal says how numbers are written
      };
      std::vector<TTry> tries = {{u"2,0", true, false}, {u"1.2.3", false, true}, {beyond, false, false},
                                 {u"abc", false, true}};
      if (whole) tries.push_back({u"1.5", false, false});
      for (const TTry& t : tries) {
        SCOPED_TRACE(StringToUtf8(t.typed));
        const String before = row()->GetText(m.column);
        ClearLog();
        String said;
        const bool taken = m.enter(t.typed, said);
        EXPECT_EQ(taken, t.number) << StringToUtf8(said);
        std::string sent;
        for (const std::string& c : Changes())
          for (const std::string& body : BodiesOf(c.substr(0, c.find(' ')), c.substr(c.find(' ') + 1))) sent += body;
        if (t.number) {
          EXPECT_EQ(sent.find(StringToUtf8(t.typed)), std::string::npos) << sent;
          const std::string number = whole ? "2" : "2000";
          EXPECT_NE(sent.find(">" + number + "<"), std::string::npos) << sent;
          EXPECT_EQ(row()->GetText(m.column), whole ? String(u"2") : LocationLengthText(2000));
        } else {
          EXPECT_EQ(sent, "");
          EXPECT_EQ(row()->GetText(m.column), before);
          const std::string refusal = StringToUtf8(said);
          EXPECT_NE(refusal.find(StringToUtf8(top)), std::string::npos) << refusal;
          if (t.form) {
            EXPECT_TRUE(refusal.find("Numbers are written like") != std::string::npos ||
                        refusal.find("Please write it as one of these") != std::string::npos)
                << refusal;
          }
        }
      }
    }
  }
  std::cout << columns << " numeric columns, " << fields << " numeric panel fields\n";
  EXPECT_GE(columns, 10);
  EXPECT_GE(fields, 10);
}

}  // namespace
}  // namespace velmora
