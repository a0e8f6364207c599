// The add-many and nugget dialogs: the add-many preview and its refusals,
// the nugget rules offered, and both run from a weld page.
#include <gtest/gtest.h>

#include <set>

#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_memo.h"
#include "velmora/pages/dlg_add_locations.h"
#include "velmora/pages/dlg_calculate_nugget.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/settings_pages_fixture.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using platform::rtl::StringToUtf8;

// Each case builds its own weld dialog, never shown, types into the three fields and at once reads
// the Add button and the examples memo. No messages are pumped between, so the dialog has to work
// out its preview within the text changes themselves. The one memo carries either the generated
// names or the reason for a refusal.
TEST(AddLocationsDialog, PreviewCases) {
  static constexpr const char16_t* kCountWrong =
      u"Number of new entries: Please provide a whole number between 1 and 999.";
  // Expected where the text is no number at all, as "x" is; "2.5" and "99999999999" are numbers,
  // only not whole or not in range, and get the shorter message.
  static constexpr const char16_t* kCountNoNumber =
      u"Number of new entries: Please provide a whole number between 1 and 999. Numbers are written like 1.25.";
  static constexpr const char16_t* kIncrementWrong =
      u"Increment number by: Please provide a whole number between 1 and 2147483647.";
  static constexpr const char16_t* kIncrementNoNumber =
      u"Increment number by: Please provide a whole number between 1 and 2147483647. Numbers are written like 1.25.";
  struct Case {
    const char16_t *count, *name, *increment;
    // Only generated names can clash: three entries from W-1 make W-1, W-2 and W-3, so an existing
    // W-7 is not reported.
    std::vector<String> existing;
    bool canCreate;
    // Null leaves the memo unchecked. The 999 entries that step by 2147483647 use it: their last
    // number is 999 * 2147483647 = 2145336163353, far past 32 bits, and only the enabled button is
    // checked.
    const char16_t* preview;
  } cases[] = {
      {u"10", u"Weld 001", u"1", {}, true, u"Weld 001\r\nWeld 002\r\nWeld 003\r\n...\r\nWeld 010"},
      {u"3", u"W-9", u"5", {}, true, u"W-9\r\nW-14\r\nW-19"},
      {u"2", u"Joint", u"1", {}, true, u"Joint1\r\nJoint2"},
      {u"2", u" Weld 5 (2) ", u"1", {}, true, u"Weld 5\r\nWeld 6"},
      {u"5", u"A1", u"1", {}, true, u"A1\r\nA2\r\nA3\r\nA4\r\nA5"},
      {u"6", u"A1", u"1", {}, true, u"A1\r\nA2\r\nA3\r\n...\r\nA6"},
      {u"2", u"W 2147483647", u"1", {}, true, u"W 2147483647\r\nW 2147483648"},  // no wrap
      {u"999", u"W 2147483647", u"2147483647", {}, true, nullptr},
      {u"3", u"W-1", u"1", {u"W-2", u"W-3", u"W-7"}, false, u"The following entries already exist: W-2, W-3"},
      // What is wrong is said: the count or the increment, never the name.
      {u"0", u"Weld 001", u"1", {}, false, kCountWrong},
      {u"1000", u"W-1", u"1", {}, false, kCountWrong},
      {u"x", u"W-1", u"1", {}, false, kCountNoNumber},
      {u"2.5", u"W-1", u"1", {}, false, kCountWrong},
      {u"99999999999", u"W-1", u"1", {}, false, kCountWrong},
      {u"0", u"Joint", u"0", {}, false, kCountWrong},
      {u"3", u"W-1", u"-1", {}, false, kIncrementWrong},
      {u"3", u"W-1", u"", {}, false, kIncrementNoNumber},
      {u"3,0", u"W-1", u"1.2.3", {}, false, kIncrementNoNumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(String(c.count) + u" " + c.name + u" " + c.increment));
    TAddLocationsDialog d(ltWeld, c.existing);
    d.FCount->Edit()->SetText(c.count);
    d.FName->Edit()->SetText(c.name);
    d.FIncrement->Edit()->SetText(c.increment);
    EXPECT_EQ(d.FAddButton->Enabled(), c.canCreate);
    const String memo = d.FExamples->Memo()->Text();
    if (c.preview) {
      EXPECT_EQ(StringToUtf8(memo), StringToUtf8(c.preview));
    }
  }
  // The defaults of a bond dialog.
  TAddLocationsDialog bonds(ltBond, {});
  EXPECT_EQ(bonds.Caption(), u"Adhesive Bonds");
  EXPECT_EQ(bonds.FName->Edit()->Text(), u"Bond 001");
  // No field was touched, so this counts the names made from the default count of ten.
  EXPECT_EQ(bonds.GetLocationNames().size(), 10u);
}

// Tab goes round the fields and buttons; the generated examples, which
// only show, are passed by.
TEST(AddLocationsDialog, TabPassesTheGeneratedExamplesBy) {
  TAddLocationsDialog d(ltWeld, {});
  d.Show();
  Pump();
  d.FName->Edit()->SetFocus();
  Pump();
  // The focus after each Tab is collected in a set, so going round more than once does no harm.
  // The two fields that must be found prove that the focus moved, without which the memo's absence
  // would mean nothing.
  std::set<HWND> reached;
  for (int i = 0; i < 12; ++i) {
    Press(VK_TAB);
    Pump();
    reached.insert(GetFocus());
  }
  EXPECT_TRUE(reached.count(d.FCount->Edit()->Handle()));
  EXPECT_TRUE(reached.count(d.FAddButton->Handle()));
  EXPECT_FALSE(reached.count(d.FExamples->Memo()->Handle()));
  d.Hide();
}

TEST(AddLocationsDialog, ProposesAFirstNameWhoseNamesAreFree) {
  std::vector<String> tenWelds;
  // The precision in %.3d pads with zeros, giving Weld 001 to Weld 010, the same pattern as the
  // dialog's own default.
  for (int i = 1; i <= 10; ++i) tenWelds.push_back(platform::rtl::Format(u"Weld %.3d", {i}));
  struct Case {
    TLocationType type;
    std::vector<String> existing;
    const char16_t* proposed;
  } cases[] = {
      {ltWeld, {u"W-101", u"Weld 1"}, u"Weld 001"},  // another pattern is no clash
      {ltWeld, {u"Weld 001"}, u"Weld 002"},
      {ltWeld, tenWelds, u"Weld 011"},
      {ltWeld, {u"Weld 004", u"Weld 120"}, u"Weld 121"},
      {ltBond, {u"Bond 010"}, u"Bond 011"},
  };
  // The proposal is read straight after construction. It follows the highest number of the pattern
  // rather than filling a gap: with 004 and 120 taken it is 121, not 005. The enabled button shows
  // that none of the names generated from it exist yet.
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.proposed));
    TAddLocationsDialog d(c.type, c.existing);
    EXPECT_EQ(d.FName->Edit()->Text(), c.proposed);
    EXPECT_TRUE(d.FAddButton->Enabled());
  }
}

TEST(CalculateNuggetDialog, OffersTheRulesWithTheirDefaults) {
  TCalculateNuggetDialog d;
  EXPECT_EQ(d.Caption(), u"Calculate Nugget Diameter");
  auto* min = d.FMinDiameter->ComboBox();
  auto* nom = d.FNomDiameter->ComboBox();
  // The counts are asserted, not just expected, because the entries up to index 7 are read below.
  ASSERT_EQ(min->Items().Count(), 3);
  ASSERT_EQ(nom->Items().Count(), 8);
  EXPECT_EQ(min->ItemIndex(), 1);
  EXPECT_EQ(min->Items()[1], u"4\u221AGMT");
  EXPECT_EQ(nom->ItemIndex(), 2);
  EXPECT_EQ(nom->Items()[2], u"Minimum diameter+ 0.5mm");
  EXPECT_EQ(nom->Items()[7], u"Minimum diameter+ 30%");
}

class LocationDialogsOnPage : public TSettingsPagesTest {};

TEST_F(LocationDialogsOnPage, AddManyAndNuggetsFromTheWeldPage) {
  StartMain();
  auto* page = dynamic_cast<TWeldsPage*>(OpenMainViewEntityPage(Main.get(), TWeldsPage::Class(), 1));
  Page = page;
  ASSERT_NE(page, nullptr);
  Pump();
  // Queued before the click, since the handler runs the dialog modally and returns only once a
  // step has closed it.
  Then([] {
    auto* d = dynamic_cast<TAddLocationsDialog*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    d->FCount->Edit()->SetText(u"3");
    d->FName->Edit()->SetText(u"W-201");
    d->FIncrement->Edit()->SetText(u"10");
    d->SetModalResult(platform::vcl::mrOk);
  });
  ClearLog();
  page->HandleAddManyClick();
  Pump();
  auto bodies = BodiesOf("POST", "/welds/addMany");
  ASSERT_EQ(bodies.size(), 1u);
  // W-211 is the second name, 201 + 10, so finding it shows that the typed increment was used.
  EXPECT_NE(bodies[0].find("<names>W-211</names>"), std::string::npos) << bodies[0];
  // The new ones are selected.
  std::vector<String> selected;
  for (int i = 0; i < page->Grid()->ItemCount(); ++i)
    if (page->Grid()->GetItem(i)->Selected()) selected.push_back(page->Grid()->Row(i)->GetRowName());
  EXPECT_EQ(selected, (std::vector<String>{u"W-201", u"W-211", u"W-221"}));
  // Enter presses Create, but not while Create is refused.
  bool stayed = false;
  // Declared out here because the second step sets the timer and the test has to kill it after the
  // dialog has closed.
  UINT_PTR rescue = 0;
  Then([] {
    auto* d = dynamic_cast<TAddLocationsDialog*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    // The first run created W-201, so Create is refused and this Enter must leave the dialog open
    // for the next step.
    d->FName->Edit()->SetText(u"W-201");  // exists
    d->FName->Edit()->SetFocus();
    Key(VK_RETURN);
  });
  Then([&] {
    auto* d = dynamic_cast<TAddLocationsDialog*>(Screen->ActiveForm());
    // Had the first Enter closed the dialog, the active form would be another one and this would
    // stay false.
    stayed = d != nullptr;
    ASSERT_NE(d, nullptr);
    d->FCount->Edit()->SetText(u"2");
    d->FName->Edit()->SetText(u"W-301");
    Key(VK_RETURN);
    // A dialog that Enter left open is noted and closed a moment later.
    rescue = SetTimer(nullptr, 0, 500, [](HWND, UINT, UINT_PTR id, DWORD) {
      // A timer repeats until it is killed, so it ends itself before doing anything else.
      KillTimer(nullptr, id);
      if (auto* left = dynamic_cast<TAddLocationsDialog*>(Screen->ActiveForm())) {
        ADD_FAILURE() << "Enter did not press Create";
        // Without this the modal loop would wait for ever and the test would hang instead of
        // failing.
        left->SetModalResult(platform::vcl::mrCancel);
      }
    });
  });
  ClearLog();
  page->HandleAddManyClick();
  Pump();
  // When Enter did close the dialog the timer is still pending, and it must not fire into a later
  // one.
  KillTimer(nullptr, rescue);
  EXPECT_TRUE(stayed);
  bodies = BodiesOf("POST", "/welds/addMany");
  ASSERT_EQ(bodies.size(), 1u);
  // The increment was not typed this time: W-302 after W-301 shows the default step of 1, not the
  // 10 of the first run.
  EXPECT_NE(bodies[0].find("<names>W-302</names>"), std::string::npos) << bodies[0];
  // Cancelled or both rules "Do not change": nothing is sent.
  page->Grid()->SelectLocations({11});
  // Cleared once for both nugget runs, so the final check covers the cancelled one and the
  // accepted one together.
  ClearLog();
  ThenEscape();
  page->HandleCalculateNuggetClick();
  Then([] {
    auto* d = dynamic_cast<TCalculateNuggetDialog*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    // Entry 0 is the "Do not change" rule in both boxes; OK is then accepted with nothing to
    // calculate.
    d->FMinDiameter->ComboBox()->SetItemIndex(0);
    d->FNomDiameter->ComboBox()->SetItemIndex(0);
    d->SetModalResult(platform::vcl::mrOk);
  });
  page->HandleCalculateNuggetClick();
  Pump();
  EXPECT_TRUE(Changes().empty());
}

}  // namespace
}  // namespace velmora
