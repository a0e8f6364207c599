/*
 * Exercises a list box whose items are grouped under foldable section headers, mostly through
 * injected mouse input and key messages. A test builds sections and items, shows the form, lets
 * the layout settle, and then compares selection, folding, positions and drop targets with
 * expected values. Layout results such as positions and sizes are only meaningful once the layout
 * has been validated, so the tests do that before reading them. Item rectangles are in content
 * coordinates, while input needs screen coordinates, so helpers convert between the two.
 */
#include "libs/uni/src/uni_sectionbox.h"

#include <gtest/gtest.h>

#include <vector>

#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/tests/vcl_test_util.h"

namespace uni {
namespace {

using namespace vcltest;

// An item with a size chosen by the test, so expected positions do not depend on font metrics. The
// base calculation runs first and its DisplaySize is then overwritten; the other order would lose
// the fixed size.
class TSizedItem : public TUniSectionItem {
 public:
  TSizedItem(TUniSection* s, int w, int h) : TUniSectionItem(s, u"i"), W(w), H(h) {}
  void CalcSize(HDC DC, const TEXTMETRICW& TM, TUniSectionLayout L, int AW) override {
    TUniSectionItem::CalcSize(DC, TM, L, AW);
    DisplaySize = TPoint{W, H};
  }
  int W, H;
};

// A box inset by client margins, as the shared scroll base allows.
class TMarginBox : public TUniSectionBox {
 public:
  using TUniSectionBox::TUniSectionBox;
  void SetMargins(const TRect& m) {
    ClientMargins = m;
    InvalidateLayout();
  }
};

class SectionBoxTest : public FormFixture {
 protected:
  // Scroll bars are off so that they take no client area, and each selection notification is
  // counted in Changes.
  TUniSectionBox* Box(int w = 300, int h = 280) {
    auto* b = Add<TUniSectionBox>(0, 0, w, h);
    b->Font().SetName(u"DejaVu Sans");
    b->Font().SetHeight(-12);
    b->SetScrollStyle(ssNone);
    b->OnSelectionChange = [this](TObject*) { ++Changes; };
    return b;
  }
  POINT At(TUniSectionBox* b, int x, int y) {
    POINT p{x, y};
    ClientToScreen(b->Handle(), &p);
    return p;
  }
  // Gives the client y of the middle of a section header. It validates the layout first because
  // adding items or folding makes old positions stale, then subtracts the scroll offset to get
  // from content to client coordinates. It adds no client margin, so a box with margins needs its
  // own sum.
  int HeaderMid(TUniSectionBox* b, TUniSection* s) {
    b->ValidateLayout();
    return s->DisplayPos.Y + s->DisplayHeaderHeight / 2 - b->GetScrollOffset().Y;
  }
  int Changes = 0;
};

TEST_F(SectionBoxTest, FoldingByTheHeaderDeselects) {
  TUniSectionBox* b = Box();
  auto* s = new TUniSection(b, u"Admins");
  s->SetCollapsible(true);
  auto* a = new TUniSectionItem(s, u"Ada");
  new TUniSectionItem(s, u"Bob");
  ShowAndFocus(b);
  a->SetSelected(true);
  // Selecting the item above may have raised a notification of its own; only those caused by
  // folding should count.
  Changes = 0;
  // A press on the header, a right click meanwhile (ignored), a release elsewhere: folded.
  Headless()->Advance(1000);
  InjectMouseButton(0, true, At(b, 40, HeaderMid(b, s)));
  InjectMouseButton(1, true, At(b, 40, 200));
  InjectMouseButton(1, false, At(b, 40, 200));
  InjectMouseButton(0, false, At(b, 250, 250));
  Pump();
  EXPECT_TRUE(s->Collapsed());
  EXPECT_FALSE(a->Selected());
  // Folding hides the selected item, so its selection is dropped and reported once.
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(b->ToggleSection, nullptr);
  // Folding changes the section's height, which can be read only after a new layout. A folded
  // section is exactly as tall as its header.
  b->ValidateLayout();
  EXPECT_EQ(s->DisplaySize.Y, s->DisplayHeaderHeight);
  // Press and release again: unfolded.
  Headless()->Advance(1000);
  // The clock was moved on by a second first, past the usual double-click time, so this press
  // counts as a new single click.
  InjectMouseButton(0, true, At(b, 40, HeaderMid(b, s)));
  InjectMouseButton(0, false, At(b, 40, HeaderMid(b, s)));
  Pump();
  EXPECT_FALSE(s->Collapsed());
}

TEST_F(SectionBoxTest, EmptySectionsAndWrappedRows) {
  TUniSectionBox* b = Box();
  auto* bare = new TUniSection(b, u"Empty");
  auto* withText = new TUniSection(b, u"Also empty");
  withText->SetEmptyText(u"No users in this group.");
  auto* tiles = new TUniSection(b, u"Tiles");
  b->SetSectionLayout(uslWrap);
  // In a box 300 wide, two tiles take 240 and a third would need 360, so the rows are t1 with t2
  // and t3 with t4. The first row is as tall as t2, 60, which is where t3 starts. Positions are
  // relative to the section, so t2 has y 0 although two sections lie above it.
  auto* t1 = new TSizedItem(tiles, 120, 40);
  auto* t2 = new TSizedItem(tiles, 120, 60);
  auto* t3 = new TSizedItem(tiles, 120, 30);
  auto* t4 = new TSizedItem(tiles, 120, 20);
  ShowAndFocus(b);
  b->ValidateLayout();
  EXPECT_EQ(bare->DisplaySize.Y, bare->DisplayHeaderHeight);
  EXPECT_GT(withText->DisplaySize.Y, withText->DisplayHeaderHeight);
  // Two tiles fit per row; tiles keep their heights; the next row starts below the tallest.
  EXPECT_EQ(t2->DisplayPos, (TPoint{120, 0}));
  EXPECT_EQ(t1->DisplaySize.Y, 40);
  EXPECT_EQ(t3->DisplayPos, (TPoint{0, 60}));
  EXPECT_EQ(t4->LocalRowIndex, 1);
  EXPECT_EQ(b->LineScrollSize(true), 21);
}

TEST_F(SectionBoxTest, DownCrossesIntoAFoldedSection) {
  TUniSectionBox* b = Box();
  auto* first = new TUniSection(b, u"One");
  auto* second = new TUniSection(b, u"Two");
  second->SetCollapsible(true);
  auto* a = new TUniSectionItem(first, u"a");
  auto* last = new TUniSectionItem(first, u"b");
  auto* c = new TUniSectionItem(second, u"c");
  new TUniSectionItem(second, u"d");
  second->SetCollapsed(true);
  ShowAndFocus(b);
  last->SetSelected(true);
  // The selection is on the last item of the first section. Down does not skip the folded section:
  // it unfolds it and moves to its first item.
  SendMessageW(b->Handle(), WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_FALSE(second->Collapsed());
  EXPECT_TRUE(c->Selected());
  EXPECT_FALSE(last->Selected());
  SendMessageW(b->Handle(), WM_KEYDOWN, VK_HOME, 0);
  EXPECT_TRUE(a->Selected());
  EXPECT_EQ(b->SelCount(), 1);
}

TEST_F(SectionBoxTest, SortingReordersTheFlatList) {
  TUniSectionBox* b = Box();
  auto* s1 = new TUniSection(b, u"One");
  auto* s2 = new TUniSection(b, u"Two");
  new TUniSectionItem(s1, u"b");
  new TUniSectionItem(s1, u"a");
  new TUniSectionItem(s2, u"z");
  Form->Show();
  Pump();
  EXPECT_EQ(b->GetItem(0)->Caption(), u"b");
  // The comparison orders by caption, so "a" moves ahead of "b" in the first section and becomes
  // item 0 of the flat list.
  b->SortItems([](void* x, void* y, void*) {
    return static_cast<int32_t>(static_cast<TUniSectionItem*>(x)->Caption().compare(static_cast<TUniSectionItem*>(y)->Caption()));
  }, nullptr);
  EXPECT_EQ(b->GetItem(0)->Caption(), u"a");
  // The arguments are compared in reverse, giving descending order: "Two" comes before "One".
  b->SortSections([](void* x, void* y, void*) {
    return static_cast<int32_t>(static_cast<TUniSection*>(y)->Caption().compare(static_cast<TUniSection*>(x)->Caption()));
  }, nullptr);
  EXPECT_EQ(b->GetSection(0), s2);
  // The flat list follows the section order, so "z" is now first although its caption sorts last.
  EXPECT_EQ(b->GetItem(0)->Caption(), u"z");
  EXPECT_THROW(new TUniSectionItem(nullptr, u"x"), platform::rtl::EAssertionFailed);
}

TEST_F(SectionBoxTest, DropModes) {
  TUniSectionBox* b = Box();
  TUniSectionItem* item = nullptr;
  // Starts at a value that no check expects, so a call that left the mode untouched would be
  // noticed.
  int mode = -1;
  Form->Show();
  Pump();
  b->GetDropMode(nullptr, 0, 50, 50, item, mode);
  EXPECT_EQ(mode, 6);
  auto* s = new TUniSection(b, u"Users");
  auto* x = new TUniSectionItem(s, u"x");
  auto* y = new TUniSectionItem(s, u"y");
  b->ValidateLayout();
  TRect rx, ry;
  ASSERT_TRUE(b->GetItemRect(x, rx));
  ASSERT_TRUE(b->GetItemRect(y, ry));
  // Near an item's top edge the mode is 2 and near its bottom edge 4. The box is unscrolled and
  // has no margins, so content coordinates serve directly as client coordinates.
  b->GetDropMode(nullptr, 0, 50, rx.Top + 2, item, mode);
  EXPECT_EQ(item, x);
  EXPECT_EQ(mode, 2);
  b->GetDropMode(nullptr, 0, 50, ry.Bottom - 2, item, mode);
  EXPECT_EQ(item, y);
  EXPECT_EQ(mode, 4);
  b->GetDropMode(nullptr, 0, 50, s->DisplayPos.Y + 2, item, mode);  // the header
  EXPECT_EQ(mode, 0);
  // The last pixel row of the section lies under its items; the drop is then tied to the last
  // item, with a mode of its own.
  b->GetDropMode(nullptr, 0, 50, s->DisplayPos.Y + s->DisplaySize.Y - 1, item, mode);  // below the items
  EXPECT_EQ(item, y);
  EXPECT_EQ(mode, 5);
}

// With client margins the content starts at the margin box's top left:
// clicks, drag hover and header presses find what is painted under the
// pointer, and an item repaints exactly the rectangle it is painted in.
TEST_F(SectionBoxTest, ClientMarginsOffsetHitsAndRepaints) {
  auto* b = Add<TMarginBox>(0, 0, 300, 280);
  b->Font().SetName(u"DejaVu Sans");
  b->Font().SetHeight(-12);
  b->SetScrollStyle(ssNone);
  // The background must not be pure white, because the scan below takes white pixels for part of
  // the selection frame.
  b->SetColor(RGB(250, 250, 250));
  b->SetMargins(TRect{30, 40, 10, 10});
  auto* s = new TUniSection(b, u"Users");
  s->SetCollapsible(true);
  for (int i = 0; i < 5; ++i) new TSizedItem(s, 200, 20);
  ShowAndFocus(b);
  b->ValidateLayout();
  // Where item i is painted, in client pixels: found from the painted
  // selection colour down a column through the items, and the frame round
  // it that shows the keys (the box has them): white on the selection.
  auto px = [&](int x, int y) { return ReadWindowPixel(b->Handle(), x, y) & 0xFFFFFF; };
  // A COLORREF keeps red in its low byte while the pixels read back have it in the high byte, so
  // the channels are swapped before comparing.
  const uint32_t sel = GetRValue(GetSelectionColor()) << 16 | GetGValue(GetSelectionColor()) << 8 | GetBValue(GetSelectionColor());
  // Samples the column x = 120, which crosses the items since they start at the left margin of 30
  // and are 200 wide. Update paints pending changes first; otherwise old pixels would be read.
  auto paintedRows = [&] {
    b->Update();
    std::vector<int> rows;
    for (int y = 0; y < 280; ++y)
      if (px(120, y) == sel || px(120, y) == 0xFFFFFF) rows.push_back(y);
    return rows;
  };
  auto selected = [&] {
    std::vector<int> out;
    for (int i = 0; i < b->ItemCount(); ++i)
      if (b->GetItem(i)->Selected()) out.push_back(i);
    return out;
  };
  // A click at a client point selects the item painted under it; a drag
  // hovering there targets the same item.
  for (int i : {0, 3, 4}) {
    b->ClearSelection();
    b->GetItem(i)->SetSelected(true);
    const std::vector<int> rows = paintedRows();
    ASSERT_FALSE(rows.empty()) << i;
    // The item was selected only to find its painted rows. Clearing it again means that the click
    // alone must produce the selection checked below.
    b->ClearSelection();
    // The bottom is exclusive: painted rows 100 to 119, for example, give a bottom of 120 and a
    // click at 110.
    const int top = rows.front(), bottom = rows.back() + 1;
    const int y = (top + bottom) / 2;
    Headless()->Advance(1000);
    InjectMouseButton(0, true, At(b, 120, y));
    InjectMouseButton(0, false, At(b, 120, y));
    Pump();
    EXPECT_EQ(selected(), std::vector<int>{i}) << "click at " << y;
    TUniSectionItem* item = nullptr;
    int mode = -1;
    b->GetDropMode(nullptr, 0, 120, top + 1, item, mode);
    EXPECT_EQ(item, b->GetItem(i)) << "hover at " << top + 1;
    EXPECT_EQ(mode, 2);
    b->GetDropMode(nullptr, 0, 120, bottom - 1, item, mode);
    EXPECT_EQ(item, b->GetItem(i)) << "hover at " << bottom - 1;
    EXPECT_EQ(mode, 4);
  }
  // A change of one item repaints the rectangle it is painted in: the whole
  // of it, and nothing else.
  b->ClearSelection();
  // Flushes the repaint that clearing the selection may have caused, so the update rectangle read
  // next comes from item 2 alone.
  b->Update();
  b->GetItem(2)->SetSelected(true);
  RECT u{};
  ASSERT_TRUE(GetUpdateRect(b->Handle(), &u, FALSE));
  TRect r;
  ASSERT_TRUE(b->GetItemRect(b->GetItem(2), r));
  // GetItemRect leaves out the client margins, while the update rectangle is in client pixels, so
  // the top margin of 40 and the left margin of 30 are added here.
  EXPECT_EQ(u.top, 40 + r.Top);
  EXPECT_EQ(u.bottom, 40 + r.Bottom);
  EXPECT_EQ(u.left, 30 + r.Left);
  // This paints the window and so empties its update region, which is why the update rectangle had
  // to be read before.
  const std::vector<int> rows = paintedRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_GE(rows.front(), u.top);
  EXPECT_EQ(rows.back() + 1, u.bottom);
  // A press and release on the header, drawn below the top margin, folds.
  const int header = 40 + s->DisplayPos.Y + s->DisplayHeaderHeight / 2;
  Headless()->Advance(1000);
  InjectMouseButton(0, true, At(b, 120, header));
  InjectMouseButton(0, false, At(b, 120, header));
  Pump();
  EXPECT_TRUE(s->Collapsed());
}

// Presses and releases on items select as in the list box: at once, or on
// the release when a drag or a kinetic scroll may still start.
TEST_F(SectionBoxTest, PressReleaseSequences) {
  // One press and release: the items selected beforehand, the modifiers held, and the selections
  // expected after each half of the click.
  struct Case {
    const char* name;
    bool drag, autoScroll;
    std::vector<int> before;
    TShiftState mods;
    int button;  // 0 left, 1 right
    int pressAt, releaseAt;
    std::vector<int> afterPress, afterRelease;
  };
  // The two autoscroll cases differ only in where the button comes up. Pressing item 3 leaves {1}
  // selected in both; releasing on 3 then selects it, while releasing on 4 leaves {1}.
  const Case cases[] = {
      {"plain", false, false, {}, 0, 0, 2, 2, {2}, {2}},
      {"right on selected", false, false, {1, 3}, 0, 1, 3, 3, {1, 3}, {1, 3}},
      {"ctrl toggles at once without drag", false, false, {1, 3}, ssCtrl, 0, 3, 3, {1}, {1}},
      {"ctrl on draggable toggles on release", true, false, {1, 3}, ssCtrl, 0, 3, 3, {1, 3}, {1}},
      {"shift extends from the anchor", false, false, {1}, ssShift, 0, 3, 3, {1, 2, 3}, {1, 2, 3}},
      {"autoscroll selects on release", false, true, {1}, 0, 0, 3, 3, {1}, {3}},
      {"autoscroll release elsewhere", false, true, {1}, 0, 0, 3, 4, {1}, {1}},
  };
  for (const Case& c : cases) {
    TUniSectionBox* b = Box();
    b->SetMultiSelect(true);
    b->SetAutoScroll(c.autoScroll);
    if (c.drag) b->DragMode = TDragMode::dmAutomatic;
    auto* s = new TUniSection(b, u"Users");
    for (int i = 0; i < 5; ++i) new TSizedItem(s, 200, 20);
    ShowAndFocus(b);
    for (int i : c.before) b->GetItem(i)->SetSelected(true);
    // Setting the selection from code is not a click, so the anchor and focus are placed by hand
    // on the last preselected item. In the shift case the anchor is 1, and a press on 3 selects 1
    // to 3.
    if (!c.before.empty()) b->SelAnchor = b->FocusedItem = b->GetItem(c.before.back());
    auto mid = [&](int i) {
      TRect r;
      EXPECT_TRUE(b->GetItemRect(b->GetItem(i), r));
      return At(b, 40, (r.Top + r.Bottom) / 2 - b->GetScrollOffset().Y);
    };
    auto selected = [&] {
      std::vector<int> out;
      for (int i = 0; i < b->ItemCount(); ++i)
        if (b->GetItem(i)->Selected()) out.push_back(i);
      return out;
    };
    b->ValidateLayout();
    HoldModifiers(c.mods, true);
    Headless()->Advance(1000);
    InjectMouseButton(c.button, true, mid(c.pressAt));
    // Pumping between press and release lets the selection be checked while the button is still
    // down.
    Pump();
    EXPECT_EQ(selected(), c.afterPress) << c.name;
    InjectMouseButton(c.button, false, mid(c.releaseAt));
    // The modifier goes up only after the button, so a toggle that waits for the release still
    // finds Ctrl held.
    HoldModifiers(c.mods, false);
    Pump();
    EXPECT_EQ(selected(), c.afterRelease) << c.name;
    // After the release no press state may be left behind that could affect the next click.
    EXPECT_EQ(b->SectionBoxState, 0) << c.name;
    EXPECT_EQ(b->PushedItem, nullptr) << c.name;
    // Every case puts its box at the same place on the form, so the old one has to go before the
    // next is built.
    delete b;
  }
}

// Near the right edge a drag scrolls sideways, as the list box does.
TEST_F(SectionBoxTest, DragAutoScrollOnBothAxes) {
  TUniSectionBox* b = Box(300, 200);
  b->SetScrollStyle(ssScrollBars);
  auto* s = new TUniSection(b, u"Wide");
  // Twenty items of 600 by 30 make the content 600 by 600, larger than the 300 by 200 box on both
  // axes, so there is room to scroll both ways.
  for (int i = 0; i < 20; ++i) new TSizedItem(s, 600, 30);
  ShowAndFocus(b);
  b->ValidateLayout();
  POINT formPt{Form->Left() + 350, Form->Top() + 250};
  // The button goes down on the form beyond the box, and the pointer then moves to 3 pixels from
  // the box's bottom right corner.
  InjectMouseButton(0, true, formPt);
  InjectMouseMove(At(b, b->ClientWidth() - 3, b->ClientHeight() - 3));
  Pump();
  bool accept = false;
  b->DragOver(nullptr, b->ClientWidth() - 3, b->ClientHeight() - 3, TDragState::dsDragMove, accept);
  EXPECT_EQ(b->DragScrollDirection, (TPoint{2, 2}));
  const TPoint before = b->GetScrollOffset();
  // Sending the timer message directly runs one scroll step without waiting. The step moves the
  // offset by the stored direction, 2 pixels on each axis.
  SendMessageW(b->Handle(), WM_TIMER, DragScrollTimerId, 0);
  EXPECT_EQ(b->GetScrollOffset(), (TPoint{before.X + 2, before.Y + 2}));
  InjectMouseButton(0, false, formPt);
  Pump();
}

}  // namespace
}  // namespace uni
