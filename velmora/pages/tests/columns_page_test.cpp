// The order of the optional columns on the columns page, the page's
// switches against the test data server, and the settings landing page.
#include <gtest/gtest.h>

#include "velmora/pages/location_columns_order.h"
#include "velmora/pages/page_location_columns.h"
#include "velmora/pages/page_reasons.h"
#include "velmora/pages/page_settings.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/services/ws_locations.h"

namespace velmora {
namespace {

// Ids run from 1 in argument order and each column starts visible, so after arranging an Id of 0
// can only belong to an entry that did not come from the input.
TLocationOptionalColumns Columns(std::initializer_list<const char16_t*> names) {
  TLocationOptionalColumns c;
  int32_t id = 1;
  for (const char16_t* n : names) c.push_back({id++, n, true});
  return c;
}

// Drops ids and visibility, so that a comparison is about order and names alone.
std::vector<String> Names(const TLocationOptionalColumns& c) {
  std::vector<String> n;
  for (const auto& x : c) n.push_back(x.Name);
  return n;
}

TEST(ColumnOrderTest, FixedOrderOnlyForTheFullWeldSet) {
  const auto serverWeld = {u"robot",         u"schedule",    u"diameter_target", u"indentation_min",
                           u"indentation_max", u"thickness_min", u"thickness_max",  u"category_id",
                           u"preset_id",     u"metafield"};
  // Against the server's order, robot and schedule move from the front to behind category_id;
  // preset_id and metafield stay last.
  const std::vector<String> fixedWeld{u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min",
                                      u"thickness_max",   u"category_id",     u"robot",           u"schedule",
                                      u"preset_id",       u"metafield"};
  // Weld and Bond are the input and are rearranged in place; the After lists hold what each must
  // then read.
  struct Case {
    const char* What;
    TLocationOptionalColumns Weld, Bond;
    std::vector<String> WeldAfter, BondAfter;
  } cases[] = {
      {"ten weld and three bond columns", Columns(serverWeld), Columns({u"metafield", u"robot", u"preset_id"}),
       fixedWeld, {u"robot", u"preset_id", u"metafield"}},
      {"two bond columns are never rearranged", Columns(serverWeld), Columns({u"preset_id", u"robot"}), fixedWeld,
       {u"preset_id", u"robot"}},
      {"nine weld columns: the server's order for both",
       Columns({u"robot", u"schedule", u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min",
                u"thickness_max", u"category_id", u"preset_id"}),
       Columns({u"metafield", u"robot", u"preset_id"}),
       {u"robot", u"schedule", u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min",
        u"thickness_max", u"category_id", u"preset_id"},
       {u"metafield", u"robot", u"preset_id"}},
      // Unknown names follow the listed ones in the server's order; a listed
      // name the server lacks leaves no gap.
      {"unknown names and a missing listed one",
       Columns({u"zeta", u"robot", u"schedule", u"diameter_target", u"indentation_min", u"indentation_max",
                u"thickness_min", u"alpha", u"category_id", u"preset_id", u"metafield"}),
       Columns({u"extra", u"metafield", u"robot"}),
       {u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min", u"category_id", u"robot",
        u"schedule", u"preset_id", u"metafield", u"zeta", u"alpha"},
       {u"robot", u"metafield", u"extra"}},
  };
  // Taken by non-const reference, because the arranging works on the case's own lists.
  for (Case& c : cases) {
    SCOPED_TRACE(c.What);
    const size_t weldCount = c.Weld.size();
    // Both lists go in together because the weld count also decides for the bond table: the same
    // three bond columns become robot, preset_id, metafield beside ten weld columns, but keep the
    // server's order beside nine. The bond list needs three columns of its own as well; two stay
    // as they came even beside ten.
    ArrangeLocationColumns(c.Weld, c.Bond);
    EXPECT_EQ(Names(c.Weld), c.WeldAfter);
    EXPECT_EQ(Names(c.Bond), c.BondAfter);
    EXPECT_EQ(c.Weld.size(), weldCount);
    // Catches a blank entry put in for a listed name the server lacks, such as thickness_max in
    // the last case.
    for (const auto& col : c.Weld) EXPECT_NE(col.Id, 0);
  }
}

using namespace velmora::testing;

// The helpers walk the page's flow afresh on each call. Pointers they returned earlier must not be
// used once the page has read its columns again, since that builds new switches.
class ColumnsPageTest : public TSettingsPagesTest {
 protected:
  // Rules that change the column answers have to be set before this call, because opening the page
  // reads the columns.
  TLocationColumnsPage* Open(const String& login = u"admin", const String& password = u"admin") {
    StartMain(login, password);
    return OpenPage<TLocationColumnsPage>();
  }
  // An unchecked cast: valid only while Page holds the page made by Open.
  TLocationColumnsPage* P() { return static_cast<TLocationColumnsPage*>(Page); }
  // The tables of the page: weld, then bond.
  std::vector<layout::TTable*> Tables() {
    std::vector<layout::TTable*> out;
    layout::TFlow* flow = P()->FContent->Flow();
    // Flow items that are not tables are skipped, so index 1 of the result is the bond table
    // wherever it stands in the flow.
    for (int i = 0; i < flow->ItemCount(); ++i)
      if (auto* t = dynamic_cast<layout::TTable*>(flow->Items(i))) out.push_back(t);
    return out;
  }
  // The names a table shows and its switches, row by row.
  std::vector<String> RowNames(layout::TTable* t) {
    std::vector<String> out;
    // Takes each text in the table, so an exact comparison of the result also fails on a text that
    // is not a column name.
    for (layout::TInlineText* x : Texts(t)) out.push_back(x->Text());
    return out;
  }
  // With one text and one switch to a row, index i here belongs to name i of RowNames.
  std::vector<layout::TInlineSwitch*> Switches(layout::TTable* t) {
    std::vector<layout::TInlineSwitch*> out;
    for (layout::TInlineElement* e : Elements(t))
      if (auto* s = dynamic_cast<layout::TInlineSwitch*>(e)) out.push_back(s);
    return out;
  }
  // The weld columns the server answers with: names in this order, ids from 1.
  void ServeWeldColumns(std::initializer_list<const char*> names) {
    std::string body = "<response>";  // no declaration: a rule's text may hold no "="
    int id = 1;
    for (const char* n : names)
      body += "<WeldColumn><id>" + std::to_string(id++) + "</id><name>" + n + "</name><visible>1</visible></WeldColumn>";
    // Only GET is matched, so a switch's POST still reaches the server's normal handling, and the
    // bond columns stay those of the test data.
    Rule("path=/weld_columns&method=GET&status=200&count=-1&type=text/xml&body=" + body + "</response>");
  }
};

TEST_F(ColumnsPageTest, TheServersColumnsInTheFixedOrder) {
  Open();
  const auto tables = Tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(RowNames(tables[0]),
            (std::vector<String>{u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min",
                                 u"thickness_max", u"category_id", u"robot", u"schedule", u"preset_id", u"metafield"}));
  EXPECT_EQ(RowNames(tables[1]), (std::vector<String>{u"robot", u"preset_id", u"metafield"}));
  // Indexes follow the displayed order, not the server's.
  const auto switches = Switches(tables[0]);
  ASSERT_EQ(switches.size(), 10u);
  EXPECT_TRUE(switches[0]->Checked());    // diameter_target is shown
  EXPECT_FALSE(switches[3]->Checked());   // thickness_min is hidden
  EXPECT_EQ(switches[0]->Text(true), u"Show");
  EXPECT_EQ(switches[0]->Background(false), platform::win::RGB(255, 192, 192));
  // One map serves both tables: 10 weld and 3 bond switches.
  EXPECT_EQ(P()->FLocationColumnMap.size(), 13u);
}

TEST_F(ColumnsPageTest, UnlistedNamesFollowAndEverySwitchSendsItsOwnColumn) {
  // thickness_max is left out and zeta added, which keeps the count at ten, so the fixed order
  // still applies. zeta comes first and therefore has id 1.
  ServeWeldColumns({"zeta", "robot", "schedule", "diameter_target", "indentation_min", "indentation_max",
                    "thickness_min", "category_id", "preset_id", "metafield"});
  Open();
  const auto tables = Tables();
  ASSERT_EQ(tables.size(), 2u);
  const std::vector<String> names = RowNames(tables[0]);
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.back(), u"zeta");
  EXPECT_EQ(names.front(), u"diameter_target");
  // Every row has its switch, and the last one names the unlisted column.
  const auto switches = Switches(tables[0]);
  ASSERT_EQ(switches.size(), 10u);
  for (const auto& [type, id] : P()->FLocationColumnMap) EXPECT_NE(id, 0);
  // zeta is shown last but was served first, so its switch must post to id 1. Pairing switches
  // with the server's positions would give 10, the id of metafield.
  ClickElement(P()->FContent, switches.back());
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /weld_columns/1"});
}

TEST_F(ColumnsPageTest, NineWeldColumnsKeepTheServersOrder) {
  // The listed set without metafield: one short of ten, so robot stays in front and the bond table
  // also keeps the server's order.
  ServeWeldColumns({"robot", "schedule", "diameter_target", "indentation_min", "indentation_max", "thickness_min",
                    "thickness_max", "category_id", "preset_id"});
  Open();
  const auto tables = Tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(RowNames(tables[0]).front(), u"robot");
  EXPECT_EQ(RowNames(tables[1]), (std::vector<String>{u"metafield", u"robot", u"preset_id"}));
}

TEST_F(ColumnsPageTest, SwitchingTellsTheServerAndARefusalKeepsTheSwitch) {
  Open();
  // The page shows robot first among the bond columns, while the server lists it second, after
  // metafield. That is why the same column is row 0 here and bond[1] in the lists read below.
  layout::TInlineSwitch* robot = Switches(Tables()[1])[0];  // the bond robot column, id 12, shown
  ASSERT_TRUE(robot->Checked());
  ClickElement(P()->FContent, robot);
  EXPECT_FALSE(robot->Checked());
  const auto bodies = BodiesOf("POST", "/bond_columns/12");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<visible>0</visible>"), std::string::npos) << bodies[0];
  TLocationOptionalColumns bond;
  // Asks the server itself, so this proves the change was stored and not merely drawn.
  ReadColumns(ltBond, bond);
  EXPECT_FALSE(bond[1].Visible);
  // Refused: the switch stays where it was, the server's text in the update-error dialog.
  ClearLog();
  // With count=1 only the next POST is refused. The switch is off by now, so the refused click is
  // an attempt to show the column again.
  Rule("path=/bond_columns/12&method=POST&status=403&errors=Columns are locked.&count=1");
  ClickElement(P()->FContent, robot);
  // (A refusal reads the page again: its switches are new ones.)
  EXPECT_FALSE(Switches(Tables()[1])[0]->Checked());
  // The message names the table, the column, the status and the server's own text.
  EXPECT_EQ(UpdateErrors,
            std::vector<std::string>{"The server refused saving changes to bond column \u201Crobot\u201D (403 Forbidden: "
                                     "\u201CColumns are locked.\u201D). The change was not made."});
  // Still hidden on the server: the refused request changed nothing there either.
  ReadColumns(ltBond, bond);
  EXPECT_FALSE(bond[1].Visible);
  EXPECT_TRUE(Unrouted.empty());
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr);
  // A viewer gets the cover.
  Main->SignOut();
  SignIn(u"viewer", u"look");
  Pump();
  // The page is told of the new user by a direct call; the cover is checked only after it.
  P()->LoggedInUserChanged();
  EXPECT_NE(P()->AccessDeniedPanel(), nullptr);
}

class SettingsPageTest : public TSettingsPagesTest {};

TEST_F(SettingsPageTest, FourRowsThatOpenTheirPages) {
  StartMain();
  auto* page = OpenPage<TSettingsPage>();
  ASSERT_NE(page, nullptr);
  const std::string text = AllText(page->FContent->Flow());
  // The titles of the four rows, then the description that belongs to one of them.
  for (const char* t : {"Columns", "Categories of Joints", "Decision Reasons", "Algorithm Presets",
                        "Controlling the visibility of columns in the Part table view"})
    EXPECT_NE(text.find(t), std::string::npos) << t;
  // The click goes to the row's title text, found by its exact caption.
  ClickElement(page->FContent, FindText(page->FContent->Flow(), u"Decision Reasons"));
  Pump();
  TBasePage* current = CurrentMainViewPage(Main.get());
  ASSERT_NE(current, nullptr);
  // Compares the page class, so it holds whatever the opened page has loaded so far.
  EXPECT_EQ(current->PageClass(), TReasonsPage::Class());
}

}  // namespace
}  // namespace velmora
