#include "libs/uni/src/uni_listbox.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/tests/vcl_test_util.h"

namespace uni {
namespace {

using namespace vcltest;

// An item of a fixed size, so that layout cases do not depend on fonts.
class TFixedItem : public TUniListBoxItem {
 public:
  TFixedItem(TUniListBox* o, int w, int h) : TUniListBoxItem(o, u"x"), W(w), H(h) {}
  void CalcSize(HDC, const TEXTMETRICW&, int, int) override { DisplaySize = TPoint{W, H}; }
  int W, H;
};

class TRecBox : public TUniListBox {
 public:
  using TUniListBox::TUniListBox;
  std::vector<std::pair<TUniListBoxItem*, int>> Drops;
  int Selections = 0;
  void DragDropEx(TObject*, TShiftState, int, int) override { Drops.push_back({DragDropTarget, DragDropMode}); }
  void DoSelectionChange() override { ++Selections; }
  TPoint Content() const { return ContentSize; }
};

class ListBoxTest : public FormFixture {
 protected:
  TRecBox* Box(TUniListBoxLayout layout, int w, int h, TScrollStyle style = ssNone) {
    auto* b = Add<TRecBox>(0, 0, w, h);
    b->Font().SetName(u"DejaVu Sans");
    b->Font().SetHeight(-12);
    b->SetScrollStyle(style);
    b->SetLayout(layout);
    b->OnItemClick = [this](TObject*, TUniListBoxItem* it) { Clicks.push_back(it ? it->Index() : -1); };
    return b;
  }
  void Show(TUniListBox* b) {
    Form->Show();
    Pump();
    b->ValidateLayout();
  }
  std::vector<TFixedItem*> Fill(TUniListBox* b, int n, int w, int h) {
    std::vector<TFixedItem*> v;
    for (int i = 0; i < n; ++i) v.push_back(new TFixedItem(b, w, h));
    return v;
  }
  POINT At(TUniListBox* b, int x, int y) {
    POINT p{x, y};
    ClientToScreen(b->Handle(), &p);
    return p;
  }
  // Far enough in time from the last press not to make a double click.
  void Press(TUniListBox* b, int x, int y) {
    Headless()->Advance(1000);
    InjectMouseButton(0, true, At(b, x, y));
  }
  void Release(TUniListBox* b, int x, int y) { InjectMouseButton(0, false, At(b, x, y)); }
  void MoveTo(TUniListBox* b, int x, int y) { InjectMouseMove(At(b, x, y)); }
  static std::vector<int> Sel(TUniListBox* b) {
    std::vector<int> s;
    for (int i = 0; i < b->ItemCount(); ++i)
      if (b->GetItem(i)->Selected()) s.push_back(i);
    return s;
  }
  std::vector<int> Clicks;
};

// ------------------------------------------------------------------ layout

TEST_F(ListBoxTest, EmptyBoxAndTextOnlyLayouts) {
  TRecBox* b = Box(lblListVert, 200, 100);
  Show(b);
  EXPECT_EQ(b->ItemCount(), 0);
  EXPECT_EQ(b->GetItem(0), nullptr);
  EXPECT_EQ(b->MinItemSize, (TPoint{180, 180}));
  // Without an image list every item is text only; centred where images go on top.
  const std::pair<TUniListBoxLayout, TUniListBoxItemLayout> cases[] = {
      {lblListVert, lbilTextOnlyL}, {lblWrapHorz, lbilTextOnlyL}, {lblListHorz, lbilTextOnlyC}, {lblWrapVert, lbilTextOnlyC}};
  auto* it = new TUniListBoxItem(b, u"Text");
  for (auto [layout, item] : cases) {
    b->SetLayout(layout);
    b->ValidateLayout();
    EXPECT_EQ(it->DisplayLayout, item) << int(layout);
  }
  EXPECT_EQ(it->ImageIndex(), 0);
  EXPECT_EQ(it->ImageIndexDk(), -1);
  EXPECT_THROW(new TUniListBoxItem(nullptr, u"x"), platform::rtl::EAssertionFailed);
}

TEST_F(ListBoxTest, ImageLeftMeasurement) {
  TUniImageList images(24, 20, 32);
  TRecBox* b = Box(lblListVert, 300, 200);
  b->SetImages(&images);
  auto* bare = new TUniListBoxItem(b, u"");
  bare->SetTrailer(lbtArrow);
  auto* noImage = new TUniListBoxItem(b, u"Caption");
  noImage->SetImageIndex(-1);
  auto* detail = new TUniListBoxItem(b, u"Caption");
  detail->SetDetail(u"Some detail text");
  Show(b);
  HDC dc = GetDC(nullptr);
  SelectObject(dc, b->Font().Handle());
  const int L = b->GetMetric(dc, 1), R = b->GetMetric(dc, 3), G = b->GetMetric(dc, 6);
  ReleaseDC(nullptr, dc);
  // An image-left item without texts becomes image only: image, trailer and margins.
  EXPECT_EQ(bare->DisplayLayout, lbilImageOnly);
  EXPECT_EQ(bare->DisplaySize.X, L + 24 + bare->TrailerSz.X + R);
  // Index -1 still reserves the list's image room.
  EXPECT_EQ(noImage->ImageSz, (TPoint{24, 20}));
  EXPECT_FALSE(detail->DetailBelow);
  // With dpAuto the detail moves below once the row no longer fits.
  const int need = G + 24 + detail->CaptionSz.X + G + detail->DetailSz.X;
  b->SetBounds(0, 0, L + R + need + 10, 200);
  b->ValidateLayout();
  EXPECT_FALSE(detail->DetailBelow);
  b->SetBounds(0, 0, L + R + need - 1, 200);
  b->ValidateLayout();
  EXPECT_TRUE(detail->DetailBelow);
}

TEST_F(ListBoxTest, WrapVertRowsAndJustification) {
  struct Case {
    TUniWrapJustification j;
    std::vector<int> x, w;  // positions and widths of the items, row by row
  };
  // Items 30, 40, 20 wide in a box 100 wide: one row of 90, E = 10.
  const Case cases[] = {
      {wjNear, {0, 30, 70}, {30, 40, 20}},
      {wjCenter, {5, 35, 75}, {30, 40, 20}},
      {wjFar, {10, 40, 80}, {30, 40, 20}},
      {wjStretchLastNear, {0, 30, 70}, {30, 40, 20}},  // the single row is the last one
      {wjStretchAll, {0, 33, 77}, {33, 44, 23}},       // 3, 4 and 3 more
  };
  for (const Case& c : cases) {
    TRecBox* b = Box(lblWrapVert, 100, 80);
    b->SetItemWrapJustification(c.j);
    new TFixedItem(b, 30, 10);
    new TFixedItem(b, 40, 12);
    new TFixedItem(b, 20, 8);
    Show(b);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(b->GetItem(i)->DisplayPos.X, c.x[i]) << int(c.j) << " " << i;
      EXPECT_EQ(b->GetItem(i)->DisplaySize.X, c.w[i]) << int(c.j) << " " << i;
      EXPECT_EQ(b->GetItem(i)->DisplaySize.Y, 12);  // the row's tallest
    }
    delete b;
  }
  // An item wider than the box widens the rows; a width below 32 counts as 32.
  TRecBox* b = Box(lblWrapVert, 20, 80);
  auto items = Fill(b, 3, 15, 10);
  Show(b);
  EXPECT_EQ(items[1]->DisplayPos, (TPoint{15, 0}));  // two of 15 fit in 32
  EXPECT_EQ(items[2]->DisplayPos, (TPoint{0, 10}));
  new TFixedItem(b, 50, 10);
  b->ValidateLayout();
  EXPECT_EQ(items[2]->DisplayPos, (TPoint{30, 0}));
  EXPECT_EQ(b->GetItem(3)->ColRow, (TPoint{0, 1}));
}

TEST_F(ListBoxTest, ListVertMeasuresBesideTheScrollBar) {
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  std::vector<int> widths;
  class TProbe : public TUniListBoxItem {
   public:
    TProbe(TUniListBox* o, std::vector<int>* w) : TUniListBoxItem(o, u"p"), Widths(w) {}
    void CalcSize(HDC, const TEXTMETRICW&, int aw, int) override {
      Widths->push_back(aw);
      DisplaySize = TPoint{aw, 30};
    }
    std::vector<int>* Widths;
  };
  TRecBox* b = Box(lblListVert, 200, 100, ssScrollBars);
  for (int i = 0; i < 5; ++i) new TProbe(b, &widths);
  Show(b);
  widths.clear();
  b->InvalidateLayout();
  b->ValidateLayout();
  ASSERT_FALSE(widths.empty());
  // Taller than the box: measured again for the width beside the bar.
  EXPECT_EQ(widths.back(), b->ClientWidth() + (b->ClientWidth() == 200 ? -bar : 0));
  EXPECT_EQ(b->GetItem(4)->DisplayPos.Y, 4 * 31);
  EXPECT_EQ(b->MinItemSize.Y, 31);
}

// ------------------------------------------------------------------ keyboard

TEST_F(ListBoxTest, KeysFollowTheLayout) {
  // Six items 50 x 30: wrapped layouts give 3 per row (150 wide) or 3 per column (90 high).
  struct Case {
    TUniListBoxLayout layout;
    int start;  // selected before the key; -1 none
    uint16_t key;
    int target;  // -1: consumed, nothing moves
  };
  const Case cases[] = {
      {lblListVert, 2, VK_LEFT, -1},  {lblListVert, 2, VK_RIGHT, -1}, {lblListVert, 2, VK_DOWN, 3},
      {lblListVert, 5, VK_DOWN, 5},   {lblListVert, -1, VK_UP, 0},    {lblListVert, 3, VK_HOME, 0},
      {lblListVert, 3, VK_END, 5},    {lblListHorz, 2, VK_UP, -1},    {lblListHorz, 2, VK_RIGHT, 3},
      {lblListHorz, 0, VK_LEFT, 0},   {lblWrapVert, 1, VK_DOWN, 4},   {lblWrapVert, 4, VK_UP, 1},
      {lblWrapVert, 2, VK_RIGHT, 3},  {lblWrapVert, 4, VK_DOWN, -1},  {lblWrapHorz, 1, VK_RIGHT, 4},
      {lblWrapHorz, 5, VK_LEFT, 2},   {lblWrapHorz, 2, VK_DOWN, 3},   {lblWrapHorz, 0, VK_UP, 0},
  };
  for (const Case& c : cases) {
    const bool wv = c.layout == lblWrapVert, wh = c.layout == lblWrapHorz;
    TRecBox* b = Box(c.layout, wv ? 160 : 400, wh ? 95 : 200);
    Fill(b, 6, 50, 30);
    ShowAndFocus(b);
    b->ValidateLayout();
    if (c.start >= 0) b->GetItem(c.start)->SetSelected(true);
    Clicks.clear();
    uint16_t key = c.key;
    SendMessageW(b->Handle(), WM_KEYDOWN, key, 0);
    Pump();
    const int expect = c.target >= 0 ? c.target : c.start;
    EXPECT_EQ(Sel(b), std::vector<int>{expect}) << int(c.layout) << " key " << c.key << " from " << c.start;
    EXPECT_EQ(Clicks, c.target >= 0 ? std::vector<int>{c.target} : std::vector<int>{})
        << int(c.layout) << " key " << c.key;
    delete b;
  }
}

TEST_F(ListBoxTest, ShiftExtendsAndDeleteKey) {
  TRecBox* b = Box(lblListVert, 200, 200);
  b->SetMultiSelect(true);
  Fill(b, 6, 50, 20);
  ShowAndFocus(b);
  b->GetItem(1)->SetSelected(true);
  vcltest::Press(VK_DOWN, ssShift);
  vcltest::Press(VK_DOWN, ssShift);
  EXPECT_EQ(Sel(b), (std::vector<int>{1, 2, 3}));
  vcltest::Press(VK_DOWN);
  EXPECT_EQ(Sel(b), (std::vector<int>{4}));
  EXPECT_EQ(b->SelAnchor, b->GetItem(4));
  // Delete is consumed with a selection (with or without a handler) and not without.
  int removes = 0;
  uint16_t k = VK_DELETE;
  b->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { k = key; };
  SendMessageW(b->Handle(), WM_KEYDOWN, VK_DELETE, 0);
  b->OnRangeRemove = [&](TObject*) { ++removes; };
  SendMessageW(b->Handle(), WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(removes, 1);
  b->ClearSelection();
  SendMessageW(b->Handle(), WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(removes, 1);
}

TEST_F(ListBoxTest, ShiftInASingleSelectBoxMovesTheOneSelection) {
  TRecBox* b = Box(lblListVert, 200, 200);
  Fill(b, 6, 50, 20);
  ShowAndFocus(b);
  b->GetItem(2)->SetSelected(true);
  for (const auto& [key, expected] : {std::pair{VK_UP, 1}, std::pair{VK_DOWN, 2}, std::pair{VK_DOWN, 3}}) {
    vcltest::Press(key, ssShift);
    EXPECT_EQ(Sel(b), (std::vector<int>{expected}));
    EXPECT_EQ(b->FocusedItem, b->GetItem(expected));
  }
}

// Space picks the item that shows the keys when it is not selected: the
// first item of a box just reached, or the focused item a Ctrl+click left
// unselected; on a selected item it changes nothing.
TEST_F(ListBoxTest, SpaceSelectsTheItemThatShowsTheKeys) {
  TRecBox* b = Box(lblListVert, 200, 200);
  b->SetMultiSelect(true);
  Fill(b, 4, 50, 20);
  ShowAndFocus(b);
  vcltest::Press(VK_SPACE);
  EXPECT_EQ(Sel(b), (std::vector<int>{0}));
  EXPECT_EQ(Clicks, (std::vector<int>{0}));
  vcltest::Press(VK_DOWN, ssShift);
  vcltest::Press(VK_SPACE);
  EXPECT_EQ(Sel(b), (std::vector<int>{0, 1}));
  b->GetItem(1)->SetSelected(false);
  vcltest::Press(VK_SPACE);
  EXPECT_EQ(Sel(b), (std::vector<int>{1}));
  EXPECT_EQ(b->SelAnchor, b->GetItem(1));
}

// ------------------------------------------------------------------ selection model

TEST_F(ListBoxTest, BatchedSelectionChangesAndItemLifetime) {
  TRecBox* b = Box(lblListVert, 200, 200);
  b->SetMultiSelect(true);
  auto items = Fill(b, 5, 50, 20);
  Show(b);
  b->BeginUpdate();
  for (auto* it : items) it->SetSelected(true);
  EXPECT_EQ(b->Selections, 0);
  b->EndUpdate();
  EXPECT_EQ(b->Selections, 1);
  EXPECT_EQ(b->SelCount(), 5);
  b->SelAnchor = items[0];
  b->SelectRange(items[2]);
  EXPECT_EQ(Sel(b), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(b->Selections, 2);
  // Freeing a selected item unlinks it and reports the change.
  b->FocusedItem = items[1];
  delete items[1];
  EXPECT_EQ(b->FocusedItem, nullptr);
  EXPECT_EQ(b->Selections, 3);
  EXPECT_EQ(b->ItemCount(), 4);
  EXPECT_FALSE(b->MoveItem(0, 9));
  // Clear reports nothing.
  b->Clear();
  EXPECT_EQ(b->Selections, 3);
  EXPECT_EQ(b->SelAnchor, nullptr);
}

TEST_F(ListBoxTest, MoveSelection) {
  TRecBox* b = Box(lblListVert, 200, 200);
  b->SetMultiSelect(true);
  auto it = Fill(b, 5, 50, 20);
  it[1]->SetSelected(true);
  it[3]->SetSelected(true);
  auto order = [&] {
    std::vector<int> v;
    for (int i = 0; i < b->ItemCount(); ++i) v.push_back(static_cast<int>(std::find(it.begin(), it.end(), b->GetItem(i)) - it.begin()));
    return v;
  };
  EXPECT_TRUE(b->MoveSelection(it[0], true));
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4}));  // pretend changes nothing
  EXPECT_TRUE(b->MoveSelection(it[0], false));
  EXPECT_EQ(order(), (std::vector<int>{1, 3, 0, 2, 4}));
  EXPECT_FALSE(b->MoveSelection(it[0], false));  // already before the target
  EXPECT_TRUE(b->MoveSelection(nullptr, false));
  EXPECT_EQ(order(), (std::vector<int>{0, 2, 4, 1, 3}));
  // A selected target stands for the next unselected item after it.
  EXPECT_FALSE(b->MoveSelection(it[1], false));
}

// ------------------------------------------------------------------ mouse

TEST_F(ListBoxTest, PressReleaseSequences) {
  struct Case {
    const char* name;
    bool multi, drag, autoScroll;
    std::vector<int> before;
    TShiftState mods;
    int button;        // 0 left, 1 right
    int pressAt, releaseAt;
    std::vector<int> afterPress, afterRelease;
  };
  const Case cases[] = {
      {"plain", false, false, false, {}, 0, 0, 2, 2, {2}, {2}},
      {"right on unselected", true, false, false, {1, 3}, ssCtrl, 1, 2, 2, {2}, {2}},
      {"right on selected", true, false, false, {1, 3}, 0, 1, 3, 3, {1, 3}, {1, 3}},
      {"ctrl toggles at once without drag", true, false, false, {1, 3}, ssCtrl, 0, 3, 3, {1}, {1}},
      {"ctrl on draggable toggles on release", true, true, false, {1, 3}, ssCtrl, 0, 3, 3, {1, 3}, {1}},
      {"ctrl release elsewhere", true, true, false, {1, 3}, ssCtrl, 0, 3, 4, {1, 3}, {1, 3}},
      {"autoscroll selects on release", true, false, true, {1}, 0, 0, 3, 3, {1}, {3}},
      {"autoscroll selected ends unselected", true, false, true, {1, 3}, 0, 0, 3, 3, {1, 3}, {}},
      {"autoscroll with drag reselects", true, true, true, {1, 3}, 0, 0, 3, 3, {1, 3}, {3}},
      {"autoscroll release elsewhere", true, false, true, {1}, 0, 0, 3, 4, {1}, {1}},
  };
  for (const Case& c : cases) {
    TRecBox* b = Box(lblListVert, 200, 200);
    b->SetMultiSelect(c.multi);
    b->SetAutoScroll(c.autoScroll);
    if (c.drag) b->DragMode = TDragMode::dmAutomatic;
    Fill(b, 6, 50, 20);
    ShowAndFocus(b);
    for (int i : c.before) b->GetItem(i)->SetSelected(true);
    if (!c.before.empty()) b->FocusedItem = b->GetItem(c.before.back());
    Clicks.clear();
    HoldModifiers(c.mods, true);
    Headless()->Advance(1000);
    InjectMouseButton(c.button, true, At(b, 40, c.pressAt * 21 + 10));
    Pump();
    EXPECT_EQ(Sel(b), c.afterPress) << c.name;
    InjectMouseButton(c.button, false, At(b, 40, c.releaseAt * 21 + 10));
    HoldModifiers(c.mods, false);
    Pump();
    EXPECT_EQ(Sel(b), c.afterRelease) << c.name;
    EXPECT_EQ(b->ListState, 0) << c.name;
    EXPECT_EQ(b->PushedItem, nullptr) << c.name;
    delete b;
  }
}

TEST_F(ListBoxTest, ClickAndDoubleClickEvents) {
  TRecBox* b = Box(lblListVert, 200, 200);
  Fill(b, 4, 50, 20);
  std::vector<int> dbl;
  b->OnItemDblClick = [&](TObject*, TUniListBoxItem* it) { dbl.push_back(it->Index()); };
  ShowAndFocus(b);
  Press(b, 40, 31);
  Release(b, 40, 31);
  Pump();
  EXPECT_EQ(Clicks, std::vector<int>{1});
  SendMessageW(b->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, 31));
  SendMessageW(b->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(40, 31));
  EXPECT_EQ(dbl, std::vector<int>{1});
  // A press that leaves the item clicks nothing.
  Clicks.clear();
  Press(b, 40, 31);
  Release(b, 40, 60);
  Pump();
  EXPECT_TRUE(Clicks.empty());
}

TEST_F(ListBoxTest, DragStartsAfterSixPixelsAndDropsWithModes) {
  TRecBox* b = Box(lblListVert, 200, 200);
  b->DragMode = TDragMode::dmAutomatic;
  Fill(b, 4, 50, 20);  // slots of 21 px
  ShowAndFocus(b);
  int starts = 0;
  b->OnStartDrag = [&](TObject*) { ++starts; };
  // 5 px is no drag yet.
  Press(b, 40, 10);

  MoveTo(b, 40, 15);
  Release(b, 40, 15);
  Pump();
  EXPECT_EQ(starts, 0);
  struct Case {
    int y;
    TUniListBoxItem* item;
    int mode;
  };
  const Case cases[] = {
      {23, b->GetItem(1), 2},   // first half of item 1
      {38, b->GetItem(1), 4},   // second half
      {150, b->GetItem(3), 5},  // below the last item
  };
  for (const Case& c : cases) {
    b->Drops.clear();
    Press(b, 40, 10);
    MoveTo(b, 40, 16);
    MoveTo(b, 40, c.y);
    Release(b, 40, c.y);
    Pump();
    ASSERT_EQ(b->Drops.size(), 1u) << c.y << " starts " << starts << " state " << int(b->ListState);
    EXPECT_EQ(b->Drops[0].first, c.item) << c.y;
    EXPECT_EQ(b->Drops[0].second, c.mode) << c.y;
    EXPECT_EQ(b->DragDropMode, 0);  // the mark is gone after the drop
    EXPECT_EQ(Sel(b), std::vector<int>{0});
  }
  EXPECT_EQ(starts, 3);
  // An empty box gives mode 6 with a mark along its top edge.
  TRecBox* e = Box(lblListVert, 100, 100);
  e->SetBounds(250, 0, 100, 100);
  Show(e);
  TUniListBoxItem* item = nullptr;
  int mode = -1;
  e->GetDropMode(nullptr, 0, 50, 50, item, mode);
  EXPECT_EQ(mode, 6);
  TRect r;
  EXPECT_TRUE(e->GetDropMarkRect(nullptr, 6, r));
  EXPECT_EQ(r.Top, r.Bottom);
  EXPECT_EQ(r.Top, 0);
}

TEST_F(ListBoxTest, LongPressPicksUpWithAutoScroll) {
  TRecBox* b = Box(lblListVert, 200, 200);
  b->SetAutoScroll(true);
  b->DragMode = TDragMode::dmAutomatic;
  Fill(b, 4, 50, 20);
  ShowAndFocus(b);
  Headless()->SetAutoAdvance(false);
  int starts = 0;
  b->OnStartDrag = [&](TObject*) {
    ++starts;
    Release(b, 40, 30);
  };
  Press(b, 40, 30);
  Pump();
  EXPECT_EQ(Sel(b), std::vector<int>{});
  Headless()->Advance(499);
  Pump();
  EXPECT_EQ(starts, 0);
  Headless()->Advance(1);
  Pump();
  Headless()->SetAutoAdvance(true);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(Sel(b), std::vector<int>{1});
}

// A drag carries the selection where the user pressed. The focus of an
// earlier click whose item was deselected since from elsewhere (a list
// that follows a selection made in a picture) does not ride along.
TEST_F(ListBoxTest, ADragCarriesTheSelectionNotAFocusDeselectedSince) {
  for (const bool autoScroll : {false, true}) {
    TRecBox* b = Box(lblListVert, 200, 200);
    b->SetMultiSelect(true);
    b->SetAutoScroll(autoScroll);
    b->DragMode = TDragMode::dmAutomatic;
    Fill(b, 6, 50, 20);  // slots of 21 px
    ShowAndFocus(b);
    Press(b, 40, 31);
    Release(b, 40, 31);
    Pump();
    ASSERT_EQ(b->FocusedItem, b->GetItem(1)) << autoScroll;
    b->GetItem(1)->SetSelected(false);
    b->GetItem(3)->SetSelected(true);
    std::vector<int> dragged{-1};
    b->OnStartDrag = [&](TObject*) {
      dragged = Sel(b);
      if (autoScroll) Release(b, 40, 73);
    };
    // Item 3 picked up: moved away without AutoScroll, held with it.
    Headless()->SetAutoAdvance(!autoScroll);
    Press(b, 40, 73);
    Pump();
    if (autoScroll) {
      Headless()->Advance(500);
      Pump();
    } else {
      MoveTo(b, 40, 80);
      MoveTo(b, 40, 115);
      Release(b, 40, 115);
      Pump();
    }
    Headless()->SetAutoAdvance(true);
    EXPECT_EQ(dragged, std::vector<int>{3}) << autoScroll;
    delete b;
  }
}

TEST_F(ListBoxTest, AutoScrollPressThatMovesScrolls) {
  TRecBox* b = Box(lblListVert, 200, 100);
  b->SetAutoScroll(true);
  Fill(b, 20, 50, 20);
  ShowAndFocus(b);
  // The rest of the gesture is fed once the first move has been seen (moves coalesce).
  bool fed = false;
  b->OnMouseMove = [&](TObject*, TShiftState, int, int) {
    if (fed) return;
    fed = true;
    Headless()->Advance(200);
    MoveTo(b, 40, 40);
    Headless()->Advance(200);
    Release(b, 40, 40);
  };
  Press(b, 40, 80);
  MoveTo(b, 40, 74);
  Pump();
  EXPECT_GT(b->GetScrollOffset().Y, 20);
  EXPECT_TRUE(Sel(b).empty());
  EXPECT_TRUE(Clicks.empty());
}

TEST_F(ListBoxTest, WheelScrollsTheLayoutsOwnAxis) {
  const std::pair<TUniListBoxLayout, bool> cases[] = {
      {lblListVert, true}, {lblWrapVert, true}, {lblListHorz, false}, {lblWrapHorz, false}};
  for (auto [layout, vertical] : cases) {
    TRecBox* b = Box(layout, 120, 120);
    Fill(b, 40, 40, 30);
    Show(b);
    b->ScrollTo(vertical ? 0 : 10, vertical ? 10 : 0);
    const TPoint before = b->GetScrollOffset();
    SendMessageW(b->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                 MAKELPARAM(At(b, 10, 10).x, At(b, 10, 10).y));
    const TPoint after = b->GetScrollOffset();
    if (vertical)
      EXPECT_EQ(after, (TPoint{before.X, before.Y + b->MinItemSize.Y})) << int(layout);
    else
      EXPECT_EQ(after, (TPoint{before.X + b->MinItemSize.X, before.Y})) << int(layout);
    delete b;
  }
}

TEST_F(ListBoxTest, DragAutoScrollSpeedsUp) {
  TRecBox* b = Box(lblListVert, 200, 100);
  Fill(b, 40, 50, 20);
  Show(b);
  // The primary button is held elsewhere (on the form) and the pointer rests at the box's bottom edge.
  POINT formPt{Form->Left() + 300, Form->Top() + 250};
  InjectMouseButton(0, true, formPt);
  MoveTo(b, 50, 97);
  Pump();
  bool accept = false;
  b->DragOver(nullptr, 50, 97, TDragState::dsDragMove, accept);
  EXPECT_EQ(b->DragScrollDirection, (TPoint{0, 2}));
  std::vector<int> steps;
  int last = b->GetScrollOffset().Y;
  for (int t = 0; t < 25; ++t) {
    SendMessageW(b->Handle(), WM_TIMER, DragScrollTimerId, 0);
    const int y = b->GetScrollOffset().Y;
    steps.push_back(y - last);
    last = y;
  }
  const std::vector<int> expect = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5};
  EXPECT_EQ(steps, expect);
  // At the end of the content the timer stops and the mark returns.
  for (int t = 0; t < 400; ++t) SendMessageW(b->Handle(), WM_TIMER, DragScrollTimerId, 0);
  EXPECT_EQ(b->GetScrollOffset().Y, b->Content().Y - b->ClientHeight());
  b->SetDropTarget(b->GetItem(39), 5);
  SendMessageW(b->Handle(), WM_TIMER, DragScrollTimerId, 0);
  EXPECT_EQ(b->DragDropMode, 5);
  EXPECT_EQ(b->DragTimerCounter, 0);
  InjectMouseButton(0, false, formPt);
  Pump();
}

// ------------------------------------------------------------------ painting

TEST_F(ListBoxTest, PaintedPixels) {
  TRecBox* b = Box(lblListVert, 200, 200);
  b->SetColor(RGB(240, 240, 240));
  b->SetAlternateRowColors(true);
  Fill(b, 4, 50, 20);
  auto* other = Add<TRecBox>(250, 0, 50, 50);
  ShowAndFocus(other);
  auto px = [&](int x, int y) { return ReadWindowPixel(b->Handle(), x, y) & 0xFFFFFF; };
  auto rgb = [](COLORREF c) { return uint32_t((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)); };
  const COLORREF base = RGB(240, 240, 240);
  b->Update();
  // Slot 0 is rows 0..20, its separator on row 20; even rows darker, odd rows lighter.
  EXPECT_EQ(px(100, 20), rgb(BlendColors(base, ContrastingTextColor(base), 224)));
  EXPECT_EQ(px(100, 5), rgb(ShadeColor(base, -4)));
  EXPECT_EQ(px(100, 26), rgb(ShadeColor(base, 4)));
  // Selected, unfocused: the desaturated blend; focused: the selection colour.
  b->GetItem(1)->SetSelected(true);
  b->Update();
  EXPECT_EQ(px(100, 26), rgb(BlendColors(base, DesaturateColor(GetSelectionColor(), 96), 64)));
  b->SetFocus();
  Pump();
  b->Update();
  EXPECT_EQ(px(100, 26), rgb(GetSelectionColor()));
  // The shadow after the last item.
  EXPECT_EQ(px(100, 84), rgb(ShadeColor(base, -16)));
  EXPECT_EQ(px(100, 95), rgb(base));
}

TEST_F(ListBoxTest, DarkBackgroundUsesImageIndexDk) {
  TUniImageList images(8, 8, 32);
  for (COLORREF c : {RGB(255, 0, 0), RGB(0, 255, 0)}) {
    platform::vcl::TBitmap bmp(8, 8);
    const uint32_t argb = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) bmp.ScanLine(y)[x] = argb;
    images.AddBitmap(bmp);
  }
  TRecBox* b = Box(lblListVert, 200, 100);
  b->SetImages(&images);
  b->SetColor(RGB(20, 20, 40));
  auto* it = new TUniListBoxItem(b, u"Dark");
  Show(b);
  b->Update();
  TRect r;
  ASSERT_TRUE(b->GetItemRect(it, r));
  const int y = (r.Top + r.Bottom - 1) / 2;
  HDC dc = GetDC(nullptr);
  SelectObject(dc, b->Font().Handle());
  const int x = b->GetMetric(dc, 1) + 3;
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(ReadWindowPixel(b->Handle(), x, y) & 0xFFFFFF, 0xFF0000u);
  it->SetImageIndexDk(1);
  b->Update();
  EXPECT_EQ(ReadWindowPixel(b->Handle(), x, y) & 0xFFFFFF, 0x00FF00u);
}

}  // namespace
}  // namespace uni

namespace uni {
namespace {

class ListBoxPaintTest : public ListBoxTest {};

TEST_F(ListBoxPaintTest, EmptyTextShadowHideSelectionAndRings) {
  auto rgb = [](COLORREF c) { return uint32_t((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)); };
  const COLORREF base = RGB(250, 250, 250);
  TRecBox* b = Box(lblListVert, 200, 120);
  b->SetColor(base);
  b->SetEmptyText(u"Nothing here");
  Show(b);
  b->Update();
  auto px = [&](TUniListBox* x, int X, int Y) { return ReadWindowPixel(x->Handle(), X, Y) & 0xFFFFFF; };
  // The shadow runs along the top edge of an empty list; the text is in the kind-8 colour.
  EXPECT_EQ(px(b, 100, 0), rgb(ShadeColor(base, -16)));
  bool text = false;
  for (int y = 8; y < 112 && !text; ++y)
    for (int x = 8; x < 192 && !text; ++x) text = px(b, x, y) == rgb(b->GetPaintColor(nullptr, 8));
  EXPECT_TRUE(text);
  // HideSelection: an unfocused selected item looks unselected.
  auto items = Fill(b, 3, 50, 20);
  auto* focusHolder = Add<TRecBox>(0, 200, 50, 50);
  ShowAndFocus(focusHolder);
  b->SetHideSelection(true);
  items[0]->SetSelected(true);
  b->ValidateLayout();
  b->Update();
  EXPECT_EQ(px(b, 150, 10), rgb(base));
  // Wrapped tiles keep a 2-px ring of the box colour.
  TRecBox* w = Box(lblWrapVert, 200, 120);
  w->SetBounds(210, 0, 200, 120);
  w->SetColor(base);
  w->SetItemColor(RGB(200, 220, 240));
  Fill(w, 4, 60, 40);
  Form->Show();
  Pump();
  w->Update();
  EXPECT_EQ(px(w, 1, 20), rgb(base));
  EXPECT_EQ(px(w, 30, 1), rgb(base));
  EXPECT_EQ(px(w, 30, 20), rgb(RGB(200, 220, 240)));
}

// A box with the keys shows them: on the item the arrows start from (the
// first while none was chosen), and round the inside of an empty box.
TEST_F(ListBoxPaintTest, AFocusedBoxShowsWhereTheKeysAre) {
  TRecBox* b = Box(lblListVert, 200, 120);
  b->SetColor(RGB(250, 250, 250));
  auto* other = Add<TRecBox>(0, 200, 50, 50);
  ShowAndFocus(other);
  auto row = [&](int y) {
    b->Invalidate();
    b->Update();
    std::vector<uint32_t> out;
    for (int x = 10; x < 190; ++x) out.push_back(ReadWindowPixel(b->Handle(), x, y) & 0xFFFFFF);
    return out;
  };
  auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& c) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != c[i];
    return n;
  };
  const auto emptyTop = row(1);
  b->SetFocus();
  Pump();
  EXPECT_GT(differing(emptyTop, row(1)), 40);
  auto items = Fill(b, 3, 50, 20);
  b->ValidateLayout();
  TRect r0, r1;
  ASSERT_TRUE(b->GetItemRect(items[0], r0));
  ASSERT_TRUE(b->GetItemRect(items[1], r1));
  other->SetFocus();
  Pump();
  // The item's frame lies its width inside the item, a band of the item
  // round it.
  const int in = FocusFrameWidth(96);
  const auto first = row(r0.Top + in), second = row(r1.Top + in);
  b->SetFocus();
  Pump();
  EXPECT_GT(differing(first, row(r0.Top + in)), 40);
  EXPECT_EQ(differing(second, row(r1.Top + in)), 0);
}

TEST_F(ListBoxPaintTest, DetailStylesAndTrailer) {
  TRecBox* b = Box(lblListVert, 300, 120);
  b->SetColor(RGB(255, 255, 255));
  auto* faded = new TUniListBoxItem(b, u"A");
  faded->SetDetail(u"MMMM");
  faded->SetTrailer(lbtArrow);
  auto* normal = new TUniListBoxItem(b, u"A");
  normal->SetDetail(u"MMMM");
  normal->SetDetailStyle(dsNormal);
  normal->SetTrailer(lbtArrow);
  // The keys elsewhere: no focus frame on the items measured.
  auto* holder = Add<TRecBox>(0, 130, 50, 50);
  Show(b);
  holder->SetFocus();
  Pump();
  b->Update();
  // Faded and normal details are painted alike, half-way to the background.
  TRect r0, r1;
  ASSERT_TRUE(b->GetItemRect(faded, r0));
  ASSERT_TRUE(b->GetItemRect(normal, r1));
  int darkest0 = 255, darkest1 = 255, trailer = 0;
  for (int y = 0; y < r0.Height() - 1; ++y)
    for (int x = r0.Width() / 2; x < r0.Width() - faded->TrailerSz.X - 4; ++x) {
      darkest0 = std::min<int>(darkest0, ReadWindowPixel(b->Handle(), x, r0.Top + y) & 0xFF);
      darkest1 = std::min<int>(darkest1, ReadWindowPixel(b->Handle(), x, r1.Top + y) & 0xFF);
    }
  EXPECT_EQ(darkest0, darkest1);
  EXPECT_GE(darkest0, 120);  // never the full text colour
  // The trailer arrow keeps the contrasting colour (black) after a faded detail.
  for (int y = r0.Top; y < r0.Bottom; ++y)
    for (int x = r0.Right - faded->TrailerSz.X - 6; x < r0.Right; ++x)
      trailer += (ReadWindowPixel(b->Handle(), x, y) & 0xFFFFFF) == 0 ? 1 : 0;
  EXPECT_GT(trailer, 3);
}

}  // namespace
}  // namespace uni
