#include "libs/uni/src/uni_listview.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <vector>

#include "libs/uni/src/uni_listbox.h"
#include "platform/vcl/tests/vcl_test_util.h"

namespace uni {
namespace {

using namespace vcltest;

// A report of text rows: cell (row, column) reads "r<row>c<column index>".
class TTestView : public TUniListView {
 public:
  using TUniListView::TUniListView;
  using TCustomUniListView::DividerAt;
  using TCustomUniListView::GetLayoutMetric;
  using TCustomUniListView::DragOver;
  using TCustomUniListView::DragScrollTick;
  int SelectionChanges = 0;
  std::function<bool(TCustomUniListItem*, TUniListColumn*)> Editable;
  void DoSelectionChange() override {
    ++SelectionChanges;
    TUniListView::DoSelectionChange();
  }
  bool CanEdit(TCustomUniListItem* Item, TUniListColumn* Column) override {
    if (Editable) return Editable(Item, Column);
    return TUniListView::CanEdit(Item, Column);
  }
  int LastTop() const { return GetItem(ItemCount() - 1)->DisplayPosition().Y; }
};

class TCellItem : public TUniListItem {
 public:
  using TUniListItem::TUniListItem;
  void GetText(TUniListColumn* Column, bool ForEditing, String& Text) override {
    if (!Column || Column->IsMainColumn()) return TUniListItem::GetText(Column, ForEditing, Text);
    Text = Caption() + u"c" + platform::rtl::IntToStr(Column->Index());
  }
};

class ListViewTest : public FormFixture {
 protected:
  TTestView* View(TUniListLayout layout, int rows, int cols, int w = 300, int h = 200) {
    auto* v = Add<TTestView>(0, 0, w, h);
    v->SetShowBorder(false);
    v->BeginUpdate();
    for (int c = 0; c < cols; ++c) {
      auto* col = new TUniListColumn(v);
      col->SetCaption(u"Col" + platform::rtl::IntToStr(c));
      col->SetWidth(80);
    }
    for (int r = 0; r < rows; ++r) new TCellItem(v, u"r" + platform::rtl::IntToStr(r));
    v->SetLayout(layout);
    v->EndUpdate();
    ShowAndFocus(v);
    return v;
  }
  POINT Screen(TWinControl* c, int x, int y) {
    POINT p{x, y};
    ClientToScreen(c->Handle(), &p);
    return p;
  }
  // The client point in the middle of a row (and of a column when given).
  POINT RowPoint(TTestView* v, int row, TUniListColumn* col = nullptr) {
    TRect r;
    v->GetItemRect(v->GetItem(row), r);
    const int top = v->HeaderWnd() ? v->HeaderHeight() : 0;
    const TPoint off = v->GetScrollOffset();
    int x = col ? col->DisplayLeft() + col->DisplayWidthValue() / 2 : (r.Left + r.Right) / 2;
    return POINT{x - off.X, (r.Top + r.Bottom) / 2 - off.Y + top};
  }
  void ClickAt(TTestView* v, POINT p, TShiftState mods = 0) {
    HoldModifiers(mods, true);
    Click(Screen(v, p.x, p.y));
    HoldModifiers(mods, false);
    Pump();
  }
};

// ------------------------------------------------------------------ model

TEST_F(ListViewTest, MainColumnAndSortingColumn) {
  TTestView* v = View(ullReport, 2, 3);
  EXPECT_EQ(v->MainColumn(), v->GetColumn(0));
  v->GetColumn(1)->SetColumnSorting(ucsUp);
  v->GetColumn(2)->SetColumnSorting(ucsDown);
  EXPECT_EQ(v->GetColumn(1)->ColumnSorting(), ucsOff);
  EXPECT_EQ(v->GetSortingColumn(), v->GetColumn(2));
  // Off and disabled leave the sorted column alone.
  v->GetColumn(0)->SetColumnSorting(ucsOff);
  v->GetColumn(1)->SetColumnSorting(ucsDisabled);
  EXPECT_EQ(v->GetColumn(2)->ColumnSorting(), ucsDown);
  // Without a main column no cell shows the row's own text.
  delete v->GetColumn(0);
  EXPECT_EQ(v->MainColumn(), nullptr);
  String s;
  v->GetItem(0)->GetText(v->GetColumn(0), false, s);
  EXPECT_EQ(s, u"r0c0");
  EXPECT_EQ(v->GetItem(-1), nullptr);
  EXPECT_EQ(v->GetItem(v->ItemCount()), nullptr);
  EXPECT_EQ(v->GetColumn(v->ColumnCount()), nullptr);
}

// A cell or a caption cut short with "..." shows whole in a hint where the
// pointer rests; one that shows whole gives none.
TEST_F(ListViewTest, CutCellsAndCaptionsShowWholeInTheirHint) {
  TTestView* v = View(ullReport, 2, 3);
  v->SetHeaderVisible(true);
  v->GetColumn(1)->SetCaption(u"Target thickness of the second sheet");
  v->GetColumn(1)->SetWidth(60);
  static_cast<TUniListItem*>(v->GetItem(1))->SetCaption(u"WELD Group of the roof bow, left");
  v->GetColumn(2)->SetColumnSorting(ucsUp);
  Pump();
  auto hintAt = [&](POINT p) {
    platform::vcl::THintInfo info;
    info.CursorPos = TPoint{p.x, p.y};
    v->Perform(platform::vcl::CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    return std::make_pair(info.HintStr, info.CursorRect);
  };
  const int header = v->HeaderHeight();
  const auto headerAt = [&](int col) {
    TUniListColumn* c = v->GetColumn(col);
    return POINT{c->DisplayLeft() + c->DisplayWidthValue() / 2, header / 2};
  };
  const struct {
    POINT At;
    String Hint;
  } cases[] = {
      {RowPoint(v, 1, v->GetColumn(0)), u"WELD Group of the roof bow, left"},
      {RowPoint(v, 1, v->GetColumn(1)), u"WELD Group of the roof bow, leftc1"},
      {RowPoint(v, 0, v->GetColumn(0)), u""},
      {RowPoint(v, 0, v->GetColumn(2)), u""},
      {headerAt(1), u"Target thickness of the second sheet"},
      {headerAt(0), u""},
      {headerAt(2), u""},  // the sort arrow beside a short caption
  };
  for (const auto& c : cases) {
    const auto [hint, area] = hintAt(c.At);
    EXPECT_EQ(hint, c.Hint) << c.At.x << "," << c.At.y;
    if (!c.Hint.empty()) {
      // The hint is about that cell or caption: leaving it asks again.
      EXPECT_TRUE(c.At.x >= area.Left && c.At.x < area.Right && c.At.y >= area.Top && c.At.y < area.Bottom);
      EXPECT_LE(area.Width(), v->GetColumn(c.At.x < v->GetColumn(1)->DisplayLeft() ? 0 : 1)->DisplayWidthValue());
    }
  }
  // The pointer resting on the cut caption brings the hint on screen.
  Headless()->SetAutoAdvance(false);
  InjectMouseMove(Screen(v, 5, 150));
  Application->ProcessMessages();
  POINT cap = headerAt(1);
  ClientToScreen(v->HeaderWnd(), &cap);
  InjectMouseMove(cap);
  Application->ProcessMessages();
  Headless()->Advance(Application->HintPause + 1);
  Application->ProcessMessages();
  EXPECT_TRUE(Application->HintShowing());
  Application->CancelHint();
  Headless()->SetAutoAdvance(true);
}

TEST_F(ListViewTest, SelectionReportsOncePerChange) {
  TTestView* v = View(ullReport, 5, 1);
  v->GetItem(1)->SetSelected(true);
  v->SelectionChanges = 0;
  v->GetItem(3)->SetSelected(true);  // single select: the other goes, one report
  EXPECT_EQ(v->SelectionChanges, 1);
  EXPECT_FALSE(v->GetItem(1)->Selected());
  EXPECT_EQ(v->SelCount(), 1);
  v->SetMultiSelect(true);
  v->SelectionChanges = 0;
  v->SelectRange(v->GetItem(1));  // the anchor is row 3
  EXPECT_EQ(v->SelectionChanges, 1);
  EXPECT_EQ(v->FirstSelectedIndex(), 1);
  EXPECT_EQ(v->LastSelectedIndex(), 3);
}

TEST_F(ListViewTest, DestroyedRowLeavesNoReference) {
  TTestView* v = View(ullReport, 3, 1);
  TCustomUniListItem* it = v->GetItem(1);
  v->SetFocusedItem(it, v->GetColumn(0));
  it->SetSelected(true);
  InjectMouseMove(Screen(v, RowPoint(v, 1).x, RowPoint(v, 1).y));
  InjectMouseButton(0, true, Screen(v, RowPoint(v, 1).x, RowPoint(v, 1).y));
  Pump();
  EXPECT_EQ(v->PushedItem(), it);
  EXPECT_EQ(v->HotItem(), it);
  v->SelectionChanges = 0;
  delete it;
  InjectMouseButton(0, false, Screen(v, 5, 5));
  Pump();
  EXPECT_EQ(v->FocusedItem(), nullptr);
  EXPECT_EQ(v->FocusedColumn(), nullptr);
  EXPECT_EQ(v->HotItem(), nullptr);
  EXPECT_EQ(v->SelAnchor(), nullptr);
  EXPECT_EQ(v->PushedItem(), nullptr);
  EXPECT_EQ(v->SelectionChanges, 1);
}

// ------------------------------------------------------------------ layout

TEST_F(ListViewTest, SpringColumnsShareWidthWithCarriedRounding) {
  TTestView* v = View(ullReport, 2, 2, 301, 200);
  auto* a = v->GetColumn(0);
  auto* b = v->GetColumn(1);
  // The main column's minimum is its measured content; the others keep theirs.
  v->SetMainColumn(nullptr);
  a->SetWidth(100);
  b->SetWidth(300);
  a->SetSpring(true);
  b->SetSpring(true);
  v->SetBounds(0, 0, 701, 200);  // 301 spare: shared 1 : 3
  Pump();
  EXPECT_EQ(a->DisplayWidthValue() + b->DisplayWidthValue(), 701);
  EXPECT_NEAR(a->DisplayWidthValue(), 100 + 301 / 4.0, 1);
  // One spring and one fixed column: only the spring moves, not below MinWidth.
  b->SetSpring(false);
  a->SetMinWidth(60);
  struct Case {
    int width, spring;
  };
  for (Case c : {Case{500, 200}, Case{350, 60}, Case{200, 60}}) {
    v->SetBounds(0, 0, c.width, 400);
    Pump();
    EXPECT_EQ(b->DisplayWidthValue(), 300) << c.width;
    EXPECT_EQ(a->DisplayWidthValue(), c.spring) << c.width;
  }
  // Without springs the widths stay and a horizontal bar appears.
  a->SetSpring(false);
  Pump();
  EXPECT_EQ(a->DisplayWidthValue(), 100);
  EXPECT_TRUE(GetWindowLongW(v->Handle(), GWL_STYLE) & WS_HSCROLL);
  SCROLLINFO si;
  si.cbSize = sizeof(si);
  si.fMask = SIF_ALL;
  GetScrollInfo(v->Handle(), SB_HORZ, &si);
  EXPECT_EQ(si.nMax, 399);
}

TEST_F(ListViewTest, WrapLayoutsPlaceItemsInGrid) {
  TTestView* v = View(ullWrapHorz, 10, 0, 300, 200);
  const int cols = v->GetNumColumns();
  ASSERT_GE(cols, 2);
  EXPECT_EQ(v->GetNumRows(), (10 + cols - 1) / cols);
  // Each full row spreads its spare width over the gaps; the last item of
  // row 0 ends within the view.
  TRect first, last;
  v->GetItemRect(v->GetItem(0), first);
  v->GetItemRect(v->GetItem(cols - 1), last);
  EXPECT_EQ(first.Left, 0);
  EXPECT_EQ(v->GetItem(cols)->DisplayPosition().X, 0);
  EXPECT_GT(v->GetItem(cols)->DisplayPosition().Y, 0);
  EXPECT_LE(last.Right, 300 - GetSystemMetrics(SM_CXVSCROLL));
  v->SetLayout(ullWrapVert);
  Pump();
  EXPECT_EQ(v->GetNumColumns(), (10 + v->GetNumRows() - 1) / v->GetNumRows());
  EXPECT_EQ(v->GetItem(1)->DisplayPosition().X, 0);
}

TEST_F(ListViewTest, MouseWheelSteps) {
  TTestView* big = View(ullListVert, 200, 0, 200, 800);
  const int pitch = big->GetItemDisplaySize().Y;
  const int fit = 800 / pitch;
  ASSERT_GT(fit, 15);
  struct Case {
    int delta, expected;
  };
  const int notch = fit * pitch / 20;
  for (Case c : {Case{-120, notch}, Case{-30, notch / 4}, Case{0, 0}, Case{120, -notch}}) {
    SetScrollPos(big->Handle(), SB_VERT, 500, TRUE);
    big->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(c.delta)), 0);
    EXPECT_EQ(GetScrollPos(big->Handle(), SB_VERT) - 500, c.expected) << c.delta;
  }
  delete big;
  TTestView* small = View(ullListVert, 50, 0, 200, 10 * 17);
  const int p2 = small->GetItemDisplaySize().Y;
  small->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(-120)), 0);
  EXPECT_EQ(GetScrollPos(small->Handle(), SB_VERT), p2);
}

class TMultiLineView : public TTestView {
 public:
  using TTestView::TTestView;
  int GetCellEditKind(TCustomUniListItem*, TUniListColumn*) override { return 2; }
};

TEST_F(ListViewTest, AutoMultiLineHeightFitsLines) {
  auto* v = Add<TMultiLineView>(0, 0, 300, 200);
  new TUniListColumn(v);
  auto* it = new TUniListItem(v, u"one\ntwo\nthree");
  new TUniListItem(v, u"x");
  it->SetAutoMultiLineHeight(true);
  v->SetLayout(ullReport);
  ShowAndFocus(v);
  HDC dc = GetDC(nullptr);
  SelectObject(dc, v->Font().Handle());
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  ReleaseDC(nullptr, dc);
  TRect r;
  v->GetItemRect(it, r);
  EXPECT_EQ(r.Height(), 3 * tm.tmHeight + 4);
  v->GetItemRect(v->GetItem(1), r);
  EXPECT_EQ(r.Height(), v->GetItemDisplaySize().Y);
}

// ------------------------------------------------------------------ interaction

TEST_F(ListViewTest, ClickSelectionWithDeferredDrag) {
  TTestView* v = View(ullReport, 5, 1);
  v->SetMultiSelect(true);
  v->DragMode = platform::vcl::TDragMode::dmAutomatic;
  for (int i = 1; i <= 3; ++i) v->GetItem(i)->SetSelected(true);
  // A plain click on one of three selected rows keeps them until the release.
  const POINT p = Screen(v, RowPoint(v, 2).x, RowPoint(v, 2).y);
  InjectMouseMove(p);
  InjectMouseButton(0, true, p);
  Pump();
  EXPECT_EQ(v->SelCount(), 3);
  EXPECT_TRUE(v->GetViewState() & vsSelectOnlyPending);
  InjectMouseButton(0, false, p);
  Pump();
  EXPECT_EQ(v->SelCount(), 1);
  EXPECT_TRUE(v->GetItem(2)->Selected());
  // Ctrl+click toggles; Shift+click selects the range from the anchor.
  ClickAt(v, RowPoint(v, 4), platform::vcl::ssCtrl);
  EXPECT_EQ(v->SelCount(), 2);
  ClickAt(v, RowPoint(v, 0), platform::vcl::ssShift);
  EXPECT_EQ(v->FirstSelectedIndex(), 0);
  EXPECT_EQ(v->LastSelectedIndex(), 4);
  EXPECT_EQ(v->SelCount(), 5);
  // A move of 6 pixels starts dragging the whole selection.
  int started = 0, selectedAtStart = 0;
  v->OnStartDrag = [&](TObject*) {
    ++started;
    selectedAtStart = v->SelCount();
  };
  InjectMouseButton(0, true, p);
  Pump();
  EXPECT_TRUE(v->GetViewState() & vsDragArmed);
  InjectMouseMove(POINT{p.x, p.y + 5});
  Pump();
  EXPECT_EQ(started, 0);
  InjectMouseMove(POINT{p.x, p.y + 6});
  Key(VK_ESCAPE);
  InjectMouseButton(0, false, p);
  Pump();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(selectedAtStart, 5);
  EXPECT_FALSE(v->GetViewState() & (vsDragging | vsDragArmed));
}

TEST_F(ListViewTest, RightButtonKeepsSelectionOrSelects) {
  TTestView* v = View(ullReport, 4, 1);
  v->SetMultiSelect(true);
  v->GetItem(0)->SetSelected(true);
  v->GetItem(1)->SetSelected(true);
  auto right = [&](int row) {
    POINT p = Screen(v, RowPoint(v, row).x, RowPoint(v, row).y);
    InjectMouseButton(1, true, p);
    InjectMouseButton(1, false, p);
    Pump();
  };
  right(1);
  EXPECT_EQ(v->SelCount(), 2);
  right(3);
  EXPECT_EQ(v->SelCount(), 1);
  EXPECT_TRUE(v->GetItem(3)->Selected());
}

TEST_F(ListViewTest, KeysMoveFocusByLayout) {
  struct Case {
    TUniListLayout layout;
    int from;
    uint16_t key;
    TShiftState shift;
    int to;  // -1: not handled
  };
  // 12 rows; in the wrap layouts the grid is read from the view.
  const Case cases[] = {
      {ullListVert, 3, VK_DOWN, 0, 4},        {ullListVert, 3, VK_UP, 0, 2},
      {ullListVert, 3, VK_RIGHT, 0, -1},      {ullListVert, 3, VK_END, 0, 11},
      {ullListVert, 3, VK_HOME, 0, 0},        {ullListHorz, 3, VK_RIGHT, 0, 4},
      {ullListHorz, 3, VK_DOWN, 0, -1},       {ullReport, 3, VK_NEXT, platform::vcl::ssCtrl, 11},
      {ullReport, 0, VK_UP, 0, 0},            {ullReport, 3, VK_TAB, 0, -1},
  };
  for (const Case& c : cases) {
    TTestView* v = View(c.layout, 12, c.layout == ullReport ? 1 : 0, 300, 200);
    v->SetFocusedItem(v->GetItem(c.from), v->GetVisibleColumn(0));
    uint16_t key = c.key;
    const bool handled = v->Navigate(key, c.shift, true);
    EXPECT_EQ(handled, c.to >= 0) << c.layout << " key " << c.key;
    if (c.to >= 0) {
      EXPECT_EQ(v->FocusedItem(), v->GetItem(c.to)) << c.layout << " key " << c.key;
    }
    delete v;
  }
  // Wrapped rows: Down moves by a row of items and Page Down keeps the column.
  TTestView* w = View(ullWrapHorz, 12, 0, 300, 100);
  const int per = w->GetNumColumns();
  w->SetFocusedItem(w->GetItem(1), nullptr);
  w->Navigate(VK_DOWN, 0, true);
  EXPECT_EQ(w->FocusedItem()->Index(), 1 + per);
  w->Navigate(VK_NEXT, 0, true);
  EXPECT_EQ(w->FocusedItem()->Index() % per, 1);
}

// A row that shows the keys but is not selected (a list reached by Tab) is
// picked by Space, and by Up or Down where there is no row beyond it; with
// a row beyond, Down goes on to it in a list as in a grid. Space on a grid
// cell that cannot be edited picks its row too.
TEST_F(ListViewTest, TheKeyboardsRowIsPickedBySpaceAndAtTheEnds) {
  struct Case {
    TUniListLayout layout;
    int rows;
    bool cell;  // a focused cell rather than a row
    uint16_t key;
    int selected;
  };
  const Case cases[] = {
      {ullReport, 3, false, VK_SPACE, 1}, {ullListVert, 3, false, VK_SPACE, 1},
      {ullGrid, 3, false, VK_SPACE, 1},   {ullReport, 1, false, VK_DOWN, 0},
      {ullReport, 1, false, VK_UP, 0},    {ullGrid, 1, true, VK_DOWN, 0},
      {ullGrid, 1, true, VK_UP, 0},       {ullReport, 3, false, VK_DOWN, 2},
      {ullGrid, 3, true, VK_DOWN, 2},     {ullGrid, 3, true, VK_SPACE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout << " rows " << c.rows << " key " << c.key);
    TTestView* v = View(c.layout, c.rows, c.layout == ullListVert ? 0 : 2);
    v->SetMultiSelect(true);
    TCustomUniListItem* focused = v->GetItem(c.rows == 1 ? 0 : 1);
    v->SetFocusedItem(focused, c.cell ? v->GetColumn(1) : nullptr);
    v->Editable = [](TCustomUniListItem*, TUniListColumn*) { return false; };  // no editor
    ASSERT_EQ(v->SelCount(), 0);
    vcltest::Press(c.key);
    Pump();
    EXPECT_EQ(v->FirstSelectedIndex(), c.selected);
    EXPECT_LE(v->SelCount(), 1);
    delete v;
  }
  // A selection elsewhere: Down at the end leaves it; Space makes the
  // keyboard's row the selection, as a click on it would.
  TTestView* v = View(ullReport, 2, 1);
  v->SetMultiSelect(true);
  v->GetItem(0)->SetSelected(true);
  v->SetFocusedItem(v->GetItem(1), nullptr);
  vcltest::Press(VK_DOWN);
  EXPECT_EQ(v->FirstSelectedIndex(), 0);
  EXPECT_EQ(v->SelCount(), 1);
  vcltest::Press(VK_SPACE);
  EXPECT_EQ(v->FirstSelectedIndex(), 1);
  EXPECT_EQ(v->SelCount(), 1);
}

TEST_F(ListViewTest, GridTabStaysInsideAndLeavesAtTheEnd) {
  TTestView* v = View(ullGrid, 2, 3);
  v->SetFocusedItem(v->GetItem(0), v->GetColumn(2));
  EXPECT_TRUE(v->Perform(WM_GETDLGCODE, 0, 0) & platform::vcl::DLGC_WANTTAB);
  EXPECT_TRUE(v->Navigate(VK_TAB, 0, true));
  EXPECT_EQ(v->FocusedItem(), v->GetItem(1));
  EXPECT_EQ(v->FocusedColumn(), v->GetColumn(0));
  // The very last cell: Tab is not handled, so the grid must not claim it.
  v->SetFocusedItem(v->GetItem(1), v->GetColumn(2));
  EXPECT_FALSE(v->Perform(WM_GETDLGCODE, 0, 0) & platform::vcl::DLGC_WANTTAB);
  EXPECT_FALSE(v->Navigate(VK_TAB, 0, true));
  // Unreachable cells are skipped; Ctrl+Home goes to the first reachable one.
  v->Editable = [&](TCustomUniListItem*, TUniListColumn* c) { return c && c->Index() != 0; };
  v->Navigate(VK_HOME, platform::vcl::ssCtrl, true);
  EXPECT_EQ(v->FocusedItem(), v->GetItem(0));
  EXPECT_EQ(v->FocusedColumn(), v->GetColumn(1));
  v->Navigate(VK_LEFT, 0, true);
  EXPECT_EQ(v->FocusedColumn(), v->GetColumn(1));  // nothing before it
}

// A grid row is wider than the view: showing it (after an edit, or moving
// by rows) keeps the view where the user scrolled to, and a cell or a row
// out of sight still scrolls the least that shows it.
TEST_F(ListViewTest, ShowingAWideRowKeepsTheViewOnTheCellInUse) {
  TTestView* v = View(ullGrid, 30, 8, 300, 200);  // 640 wide in 300
  v->SetFocusedItem(v->GetItem(2), v->GetColumn(7));
  v->MakeCellVisible(v->GetItem(2), v->GetColumn(7));
  const int right = v->GetScrollOffset().X;
  ASSERT_GT(right, 0);
  v->GetItem(2)->SetSelected(true);
  v->MakeSelectionVisible();
  EXPECT_EQ(v->GetScrollOffset().X, right);
  v->MakeItemVisible(v->GetItem(2), false);
  EXPECT_EQ(v->GetScrollOffset().X, right);
  // A row below the view: down to it, still at the same cell.
  v->GetItem(25)->SetSelected(true);
  v->MakeSelectionVisible();
  EXPECT_EQ(v->GetScrollOffset().X, right);
  EXPECT_GT(v->GetScrollOffset().Y, 0);
  // A cell left of the view scrolls back to it.
  v->MakeCellVisible(v->GetItem(2), v->GetColumn(1));
  EXPECT_EQ(v->GetScrollOffset().X, v->GetColumn(1)->DisplayLeft());
}

TEST_F(ListViewTest, DropModes) {
  TTestView* v = View(ullReport, 3, 1, 300, 200);
  int mode;
  TCustomUniListItem* item;
  POINT r1 = RowPoint(v, 1);
  TRect rr;
  v->GetItemRect(v->GetItem(1), rr);
  v->GetDropMode(nullptr, 0, r1.x, r1.y - 2, mode, item);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(item, v->GetItem(1));
  v->GetDropMode(nullptr, 0, r1.x, r1.y + 2, mode, item);
  EXPECT_EQ(mode, 4);
  v->GetDropMode(nullptr, 0, 10, 190, mode, item);
  EXPECT_EQ(mode, 5);
  EXPECT_EQ(item, v->GetItem(2));
  v->DeleteItems();
  v->GetDropMode(nullptr, 0, 10, 100, mode, item);
  EXPECT_EQ(mode, 6);
  EXPECT_EQ(item, nullptr);
}

TEST_F(ListViewTest, DragAutoScrollGrowsItsStep) {
  TTestView* v = View(ullListVert, 300, 0, 200, 200);
  // The drag button is down (pressed outside the view).
  InjectMouseButton(0, true, POINT{1000, 700});
  const POINT bottom = Screen(v, 50, 197);
  InjectMouseMove(bottom);
  Pump();
  bool accept = false;
  v->DragOver(nullptr, 50, 197, platform::vcl::TDragState::dsDragMove, accept);
  std::vector<int> steps;
  for (int i = 0; i < 20; ++i) {
    int before = GetScrollPos(v->Handle(), SB_VERT);
    v->DragScrollTick();
    steps.push_back(GetScrollPos(v->Handle(), SB_VERT) - before);
  }
  EXPECT_EQ(steps[0], 2);
  EXPECT_EQ(steps[10], 2);
  EXPECT_EQ(steps[11], 3);
  EXPECT_EQ(steps[15], 3);
  EXPECT_EQ(steps[16], 4);
  // At the end the timer stops.
  SetScrollPos(v->Handle(), SB_VERT, 100000, TRUE);
  int end = GetScrollPos(v->Handle(), SB_VERT);
  v->DragScrollTick();
  EXPECT_EQ(GetScrollPos(v->Handle(), SB_VERT), end);
  InjectMouseButton(0, false, POINT{1000, 700});
  Pump();
}

// ------------------------------------------------------------------ header

TEST_F(ListViewTest, HeaderClicksCycleSorting) {
  TTestView* v = View(ullReport, 3, 2);
  auto* c = v->GetColumn(0);
  c->SetColumnSorting(ucsOff);
  ASSERT_NE(v->HeaderWnd(), nullptr);
  int clicks = 0;
  v->OnColumnClick = [&](TObject*, TUniListColumn*) { ++clicks; };
  auto headerPoint = [&](int x) {
    POINT p{x, 5};
    ClientToScreen(v->HeaderWnd(), &p);
    return p;
  };
  std::vector<TUniColumnSorting> seen;
  for (int i = 0; i < 3; ++i) {
    InjectMouseMove(headerPoint(30));
    Click(headerPoint(30));
    Pump();
    seen.push_back(c->ColumnSorting());
  }
  EXPECT_EQ(seen, (std::vector<TUniColumnSorting>{ucsUp, ucsDown, ucsUp}));
  // Press, leave, release elsewhere: no click; coming back before the release clicks.
  InjectMouseButton(0, true, headerPoint(30));
  InjectMouseMove(headerPoint(120));
  InjectMouseButton(0, false, headerPoint(120));
  Pump();
  EXPECT_EQ(clicks, 3);
  InjectMouseButton(0, true, headerPoint(30));
  InjectMouseMove(headerPoint(120));
  InjectMouseMove(headerPoint(31));
  InjectMouseButton(0, false, headerPoint(31));
  Pump();
  EXPECT_EQ(clicks, 4);
  // A column that cannot sort neither lights up nor clicks.
  InjectMouseMove(headerPoint(120));
  Pump();
  EXPECT_EQ(v->HotColumnHdr(), nullptr);
}

// A list laid out at 96 DPI in a form shown on a screen of twice the
// density: its columns, the paddings of its header and its cells' margins
// grow with the text.
TEST_F(ListViewTest, ColumnsAndHeaderFollowTheFormsDensity) {
  struct TAt {
    int Width, MinWidth, Header, Band, Line, CellMargin, ImageGap;
  };
  auto at = [](int dpi) {
    Headless()->SetDpi(dpi);
    platform::vcl::TForm form(nullptr);
    form.SetBounds(40, 40, 500, 300);
    auto* v = new TTestView(&form);
    v->SetParent(&form);
    v->SetBounds(0, 0, 480, 280);
    auto* a = new TUniListColumn(v);
    a->SetCaption(u"Front");
    a->SetWidth(90);
    a->SetMinWidth(40);
    auto* b = new TUniListColumn(v);
    b->SetCaption(u"Back");
    b->SetWidth(70);
    auto* g = new TUniHeaderGroup(v, u"Stack");
    a->SetHeaderGroup(g);
    b->SetHeaderGroup(g);
    v->SetHeaderGroupsVisible(true);
    v->SetLayout(ullReport);
    new TCellItem(v, u"r0");
    form.Show();
    Pump();
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, v->Font().Handle());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    RECT header{};
    if (v->HeaderWnd()) GetClientRect(v->HeaderWnd(), &header);
    const TAt r{a->DisplayWidthValue(), a->MinWidth(), static_cast<int>(header.bottom), v->HeaderGroupHeight(),
                static_cast<int>(tm.tmHeight + tm.tmInternalLeading), v->GetLayoutMetric(dc, 1),
                v->GetLayoutMetric(dc, 5)};
    ReleaseDC(nullptr, dc);
    Headless()->SetDpi(96);
    return r;
  };
  const TAt one = at(96), two = at(192);
  EXPECT_EQ(one.Width, 90);
  EXPECT_EQ(two.Width, 180);
  EXPECT_EQ(one.Header, 2 * one.Line + 6);
  EXPECT_EQ(two.Header, 2 * two.Line + 12);
  EXPECT_EQ(two.Band, two.Line + 6);
  // The cells' margins and the gap beside an item's image.
  EXPECT_EQ(one.CellMargin, 5);
  EXPECT_EQ(two.CellMargin, 10);
  EXPECT_EQ(two.ImageGap, 2 * one.ImageGap);
}

TEST_F(ListViewTest, HeaderPixelsAndGroupBand) {
  TTestView* v = View(ullReport, 3, 3);
  auto* g = new TUniHeaderGroup(v, u"Group");
  v->GetColumn(0)->SetHeaderGroup(g);
  v->GetColumn(1)->SetHeaderGroup(g);
  v->SetHeaderGroupsVisible(true);
  v->GetColumn(2)->SetColumnSorting(ucsOff);
  Pump();
  const int hh = v->HeaderHeight();
  EXPECT_EQ(v->HeaderGroupHeight() * 2 - 6 + 6, hh);  // band L + 3, header 2L + 6
  // The divider between two columns of one group cannot be taken in the band.
  const int edge = v->GetColumn(0)->DisplayWidthValue();
  EXPECT_EQ(v->DividerAt(edge, 2), -1);
  EXPECT_EQ(v->DividerAt(edge, hh - 3), 0);
  // The hot column's bar is orange.
  POINT p{v->GetColumn(2)->DisplayLeft() + 20, hh - 5};
  ClientToScreen(v->HeaderWnd(), &p);
  InjectMouseMove(p);
  Pump();
  EXPECT_EQ(v->HotColumnHdr(), v->GetColumn(2));
  UpdateWindow(v->HeaderWnd());
  EXPECT_EQ(ReadWindowPixel(v->HeaderWnd(), v->GetColumn(2)->DisplayLeft() + 20, hh - 2) & 0xFFFFFF,
            0xE08000u);
  // The picture, for a person to look at, goes to a folder of this run alone.
  std::string folder = (std::filesystem::temp_directory_path() / "lv-header-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::filesystem::path png = std::filesystem::path(folder) / "header.png";
  EXPECT_TRUE(WriteWindowPng(v->HeaderWnd(), png.string()));
  EXPECT_GT(std::filesystem::file_size(png), 0u);
  std::filesystem::remove_all(folder);
}

TEST_F(ListViewTest, DividerDragWithSpringKeepsTheTotal) {
  TTestView* v = View(ullReport, 2, 3, 400, 200);
  v->GetColumn(2)->SetSpring(true);
  Pump();
  auto total = [&] {
    int t = 0;
    for (int i = 0; i < 3; ++i) t += v->GetColumn(i)->DisplayWidthValue();
    return t;
  };
  const int before = total();
  const int edge = v->GetColumn(0)->DisplayWidthValue();
  // The last divider cannot be dragged while a spring column exists.
  EXPECT_EQ(v->DividerAt(before - 1, 10), -1);
  POINT down{edge, 10}, to{edge + 30, 10};
  ClientToScreen(v->HeaderWnd(), &down);
  ClientToScreen(v->HeaderWnd(), &to);
  InjectMouseMove(down);
  InjectMouseButton(0, true, down);
  InjectMouseMove(to);
  InjectMouseButton(0, false, to);
  Pump();
  EXPECT_EQ(v->GetColumn(0)->DisplayWidthValue(), edge + 30);
  EXPECT_EQ(total(), before);
}

TEST_F(ListViewTest, FirstNearDividerDecides) {
  // Fixed, narrow resizeable, fixed, resizeable: near the first two edges the
  // first decides, and its neighbour cannot move for want of a resizeable
  // column on its left, so there is no divider there.
  TTestView* v = View(ullReport, 2, 4, 400, 200);
  v->GetColumn(0)->SetResizeable(false);
  v->GetColumn(1)->SetWidth(2);
  v->GetColumn(2)->SetResizeable(false);
  Pump();
  const int edge = v->GetColumn(0)->DisplayWidthValue();
  EXPECT_EQ(v->DividerAt(edge + 1, 10), -1);
  // Past the first edge's reach the narrow column's own edge is a divider.
  const int tol = std::abs(v->Font().Height()) / 3;
  EXPECT_EQ(v->DividerAt(edge + tol, 10), 1);
}

TEST_F(ListViewTest, BalanceColumnsFitsContent) {
  TTestView* v = View(ullReport, 3, 2);
  v->GetItem(1)->SetSelected(true);
  static_cast<TUniListItem*>(v->GetItem(2))->SetCaption(u"a much longer caption here");
  v->BalanceColumns();
  HDC dc = GetDC(nullptr);
  SelectObject(dc, v->Font().Handle());
  SIZE sz;
  String s = u"a much longer caption here";
  GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &sz);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(v->GetColumn(0)->Width(), sz.cx + 10 + 1);
}

// Columns grow into the width the view leaves empty, each at most to its
// contents; short of room, the columns that lack little get what they lack
// and the others share the rest evenly; none narrows.
TEST_F(ListViewTest, ColumnsGrowIntoTheRoomLeftUpToTheirContents) {
  TTestView* v = View(ullReport, 3, 3, 300, 200);  // three columns of 80: 60 to spare at most
  const int room = v->ClientWidth() - 240;
  ASSERT_GT(room, 20);
  v->GrowColumnsIntoRoom({90, 60, 95});  // lacking 10, 0, 15: room for all
  EXPECT_EQ(v->GetColumn(0)->Width(), 90);
  EXPECT_EQ(v->GetColumn(1)->Width(), 80);
  EXPECT_EQ(v->GetColumn(2)->Width(), 95);
  const struct {
    std::vector<int> Contents, Widths;
  } cases[] = {
      // Both lack more than half the room: half each.
      {{80 + 3 * room, 80, 80 + room}, {80 + room - room / 2, 80, 80 + room / 2}},
      // A name of hundreds of characters beside a short column: the short
      // one whole, the name the rest.
      {{80 + 40 * room, 80 + room / 4, 60}, {80 + room - room / 4, 80 + room / 4, 80}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 3; ++i) v->GetColumn(i)->SetWidth(80);
    v->GrowColumnsIntoRoom(c.Contents);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v->GetColumn(i)->Width(), c.Widths[i]) << i;
  }
  v->GrowColumnsIntoRoom({500, 500, 500});  // no room left
  EXPECT_EQ(v->GetColumn(0)->Width() + v->GetColumn(1)->Width() + v->GetColumn(2)->Width(), 240 + room);
}

// ------------------------------------------------------------------ painting

TEST_F(ListViewTest, RowColoursByState) {
  TTestView* v = View(ullReport, 6, 1, 300, 200);
  v->SetHotTrack(false);
  v->SetFocusedItem(v->GetItem(0), v->GetColumn(0));
  v->GetItem(3)->SetSelected(true);
  UpdateWindow(v->Handle());
  auto px = [&](int row) { return ReadWindowPixel(v->Handle(), 290, RowPoint(v, row).y) & 0xFFFFFF; };
  auto rgb = [](COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
  EXPECT_EQ(px(0), rgb(v->GetColor(3)));
  EXPECT_EQ(px(1), rgb(v->GetColor(4)));
  EXPECT_NE(px(0), px(1));
  EXPECT_EQ(px(3), rgb(GetSelectionColor()));
  // Unfocused: a pale selection; with HideSelection none.
  Form->SetFocus();
  SetFocus(nullptr);
  Pump();
  v->Invalidate();
  UpdateWindow(v->Handle());
  EXPECT_EQ(px(3), rgb(BlendColors(platform::win::ColorToRGB(v->Color()), DesaturateColor(GetSelectionColor(), 96), 64)));
  v->SetHideSelection(true);
  UpdateWindow(v->Handle());
  EXPECT_EQ(px(3), rgb(v->GetColor(4)));
}

TEST_F(ListViewTest, EmptyTextAndDropMark) {
  TTestView* v = View(ullListVert, 0, 0, 200, 120);
  v->SetEmptyText(u"Nothing here to show");
  UpdateWindow(v->Handle());
  int ink = 0;
  // (Inside the frame that shows the empty view has the keys.)
  for (int y = 1; y < 119; ++y)
    for (int x = 1; x < 199; ++x)
      if ((ReadWindowPixel(v->Handle(), x, y) & 0xFFFFFF) != Rgb(v->Color())) {
        EXPECT_GE(y, 16);
        EXPECT_GE(x, 16);
        ++ink;
      }
  EXPECT_GT(ink, 0);
  v->SetEmptyText(u"");
  new TUniListItem(v, u"a");
  new TUniListItem(v, u"b");
  bool accept;
  POINT r = RowPoint(v, 1);
  v->DragOver(nullptr, r.x, r.y + 1, platform::vcl::TDragState::dsDragMove, accept);
  EXPECT_EQ(v->DragDropMode(), 4);
  UpdateWindow(v->Handle());
  TRect rr;
  v->GetItemRect(v->GetItem(1), rr);
  EXPECT_EQ(ReadWindowPixel(v->Handle(), 100, rr.Top) & 0xFFFFFF, 0u);  // the frame of the row
  v->DragOver(nullptr, 100, 115, platform::vcl::TDragState::dsDragMove, accept);
  EXPECT_EQ(v->DragDropMode(), 5);
  UpdateWindow(v->Handle());
  EXPECT_EQ(ReadWindowPixel(v->Handle(), 100, rr.Bottom) & 0xFFFFFF, 0u);  // the bar after the row
  v->DragOver(nullptr, 100, 115, platform::vcl::TDragState::dsDragLeave, accept);
  EXPECT_EQ(v->DragDropMode(), 0);
}

// The keyboard's row shows while the view has the focus, also when no cell
// of it can be edited and nothing is selected: Down then goes on from the
// row the person sees.
TEST_F(ListViewTest, TheFocusedRowShowsWithoutASelection) {
  TTestView* v = View(ullGrid, 3, 2, 300, 120);
  v->Editable = [](TCustomUniListItem*, TUniListColumn*) { return false; };
  v->SetFocusedItem(v->GetItem(1), v->GetColumn(0));
  v->Invalidate();
  UpdateWindow(v->Handle());
  TRect r;
  v->GetItemRect(v->GetItem(1), r);
  const int top = v->HeaderHeight();
  // The row's frame lies its width inside the row, between bands of the row.
  const int w = FocusFrameWidth(96);
  auto marked = [&](int row) {
    TRect rr;
    v->GetItemRect(v->GetItem(row), rr);
    int n = 0;
    for (int x = 20; x < 200; ++x)
      n += (ReadWindowPixel(v->Handle(), x, top + rr.Top + w) & 0xFFFFFF) != Rgb(v->GetColor(row & 1 ? 4 : 3));
    return n;
  };
  EXPECT_GT(marked(1), 20);
  EXPECT_EQ(marked(2), 0);
  // Selected, the selection fills it and the frame still marks it; without
  // the focus nothing does.
  v->GetItem(1)->SetSelected(true);
  UpdateWindow(v->Handle());
  for (const int y : {r.Top, r.Top + 2 * w})
    EXPECT_EQ(ReadWindowPixel(v->Handle(), 100, top + y) & 0xFFFFFF, Rgb(GetSelectionColor()));
  EXPECT_NE(ReadWindowPixel(v->Handle(), 100, top + r.Top + w) & 0xFFFFFF, Rgb(GetSelectionColor()));
  v->GetItem(1)->SetSelected(false);
  Form->SetFocus();
  SetFocus(nullptr);
  Pump();
  v->Invalidate();
  UpdateWindow(v->Handle());
  EXPECT_EQ(marked(1), 0);
}

class TPathView : public TTestView {
 public:
  using TTestView::TTestView;
  int GetCellEditKind(TCustomUniListItem*, TUniListColumn*) override { return 1; }
};

TEST_F(ListViewTest, GridFocusFrameAndPathEllipsis) {
  TTestView* v = View(ullGrid, 3, 2, 300, 120);
  v->SetFocusedItem(v->GetItem(1), v->GetColumn(1));
  UpdateWindow(v->Handle());
  TRect r;
  v->GetItemRect(v->GetItem(1), r);
  const int top = v->HeaderHeight();
  const int x = v->GetColumn(1)->DisplayLeft();
  // The cell's frame and fill inside the row's frame, which lies its width
  // inside the row between bands of the row.
  const int w = FocusFrameWidth(96);
  EXPECT_EQ(ReadWindowPixel(v->Handle(), x, top + (r.Top + r.Bottom) / 2) & 0xFFFFFF, Rgb(clWindowFrame));
  EXPECT_EQ(ReadWindowPixel(v->Handle(), x + 10, top + r.Top + w) & 0xFFFFFF, 0u);
  EXPECT_EQ(ReadWindowPixel(v->Handle(), x + 10, top + r.Top + 3 * w) & 0xFFFFFF,
            static_cast<uint32_t>(Rgb(BlendColors(GetSelectionColor(), GetSysColor(COLOR_WINDOW), 16))));
  // A path keeps its end: the file name stays visible.
  auto* p = Add<TPathView>(0, 130, 200, 40);
  new TUniListColumn(p);
  new TUniListItem(p, u"/very/long/path/to/somewhere/deep/file.txt");
  p->SetLayout(ullListVert);
  ShowAndFocus(p);
  UpdateWindow(p->Handle());
  auto ink = [&](int x2, int y) { return (ReadWindowPixel(p->Handle(), x2, y) & 0xFFFFFF) == 0; };
  int right = 0;
  for (int x2 = 0; x2 < 200; ++x2)
    for (int y = 0; y < 20; ++y)
      if (ink(x2, y)) right = std::max(right, x2);
  EXPECT_GT(right, 150);  // drawn to the end, shortened in the middle
  // The text ends in the letters of "txt", not in the dots of an end
  // ellipsis, which lie on one or two rows only.
  int minY = 20, maxY = -1;
  for (int x2 = right - 5; x2 <= right; ++x2)
    for (int y = 0; y < 20; ++y)
      if (ink(x2, y)) minY = std::min(minY, y), maxY = std::max(maxY, y);
  EXPECT_GE(maxY - minY, 4);
}

class TDropDownView : public TTestView {
 public:
  using TTestView::TTestView;
  int GetCellEditKind(TCustomUniListItem*, TUniListColumn* Column) override {
    return Column && Column->Index() == 1 ? 3 : 0;
  }
};

// The focused drop-down cell's arrow lies whole inside the cell's frame, at
// either density.
TEST_F(ListViewTest, TheDropDownArrowFitsInsideTheFocusedCell) {
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    Headless()->SetDpi(dpi);
    {
      platform::vcl::TForm form(nullptr);
      form.SetBounds(40, 40, 400, 200);
      auto* v = new TDropDownView(&form);
      v->SetParent(&form);
      v->SetBounds(0, 0, 380, 180);
      v->SetShowBorder(false);
      for (int c = 0; c < 3; ++c) (new TUniListColumn(v))->SetWidth(80);
      for (int r = 0; r < 3; ++r) new TCellItem(v, u"r" + platform::rtl::IntToStr(r));
      v->SetLayout(ullGrid);
      form.Show();
      Pump();
      v->SetFocus();
      v->SetFocusedItem(v->GetItem(1), v->GetColumn(1));
      Pump();
      UpdateWindow(v->Handle());
      TRect r;
      v->GetItemRect(v->GetItem(1), r);
      const int top = v->HeaderWnd() ? v->HeaderHeight() : 0;
      const int left = v->GetColumn(1)->DisplayLeft(), right = left + v->GetColumn(1)->DisplayWidthValue();
      HDC dc = GetDC(nullptr);
      HGDIOBJ old = SelectObject(dc, v->Font().Handle());
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(nullptr, dc);
      const int s = (tm.tmHeight + 2) / 4;
      // The arrow's widest row: its ink from the right half of the cell on,
      // inside the row's frame and the bands round it.
      const int band = 3 * FocusFrameWidth(dpi);
      int widest = 0, inkRight = 0;
      for (int y = top + r.Top + band; y < top + r.Bottom - band; ++y) {
        int lo = -1, hi = -1;
        for (int x = (left + right) / 2 + 10; x < right + 4; ++x)
          if ((ReadWindowPixel(v->Handle(), x, y) & 0xFFFFFF) == 0) {
            if (lo < 0) lo = x;
            hi = x;
          }
        if (lo >= 0) widest = std::max(widest, hi - lo + 1), inkRight = std::max(inkRight, hi);
      }
      EXPECT_GE(widest, 2 * s - 1) << "the arrow is cut";
      EXPECT_LT(inkRight, right - 2) << "the arrow runs into the cell's frame";
      Headless()->SetDpi(96);
    }
    Pump();
  }
}

// Where the keys are shows plainly at either density: a solid frame as many
// pixels wide as the density's scale, standing out from what lies under it -
// round the keyboard's row among selected rows, round the inside of a view
// with no rows or no keyboard's row, round a list box's selected key item.
TEST_F(ListViewTest, TheKeysShowAsAPlainFrameAtEitherDensity) {
  auto light = [](uint32_t c) { return (int(c & 0xFF) + 2 * int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF)) / 4; };
  // Every pixel of the Width-thick band starting at (x, y) going inward
  // (dy = 1 from a top edge, dx = 1 from a left edge) stands out from the
  // pixel just inside it.
  auto plain = [&](HWND h, int x, int y, int dx, int dy, int width) {
    const int under = light(ReadWindowPixel(h, x + dx * width, y + dy * width));
    for (int k = 0; k < width; ++k)
      if (std::abs(light(ReadWindowPixel(h, x + dx * k, y + dy * k)) - under) < 100) return false;
    return true;
  };
  const TBackTo96 back;
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    Headless()->SetDpi(dpi);
    const int w = dpi / 96;
    platform::vcl::TForm form(nullptr);
    form.SetBounds(40, 40, 500, 300);
    auto* grid = new TTestView(&form);
    grid->SetParent(&form);
    grid->SetBounds(0, 0, 240, 140);
    grid->SetShowBorder(false);
    for (int c = 0; c < 2; ++c) (new TUniListColumn(grid))->SetWidth(100);
    for (int r = 0; r < 3; ++r) new TCellItem(grid, u"r" + platform::rtl::IntToStr(r));
    grid->SetLayout(ullReport);
    grid->SetMultiSelect(true);
    auto* empty = new TTestView(&form);
    empty->SetParent(&form);
    empty->SetBounds(250, 0, 120, 140);
    empty->SetShowBorder(false);
    auto* box = new TUniListBox(&form);
    box->SetParent(&form);
    box->SetBounds(0, 150, 240, 120);
    box->SetLayout(lblListVert);
    new TUniListBoxItem(box, u"Preset A");
    new TUniListBoxItem(box, u"Preset B");
    form.Show();
    Pump();

    // Two selected rows, the keys on the second.
    grid->SetFocus();
    grid->GetItem(0)->SetSelected(true);
    grid->GetItem(1)->SetSelected(true);
    grid->SetFocusedItem(grid->GetItem(1), grid->GetColumn(0));
    Pump();
    grid->Invalidate();
    UpdateWindow(grid->Handle());
    TRect r;
    grid->GetItemRect(grid->GetItem(1), r);
    const int top = grid->HeaderWnd() ? grid->HeaderHeight() : 0;
    EXPECT_TRUE(plain(grid->Handle(), 150, top + r.Top, 0, 1, w)) << "the keyboard's row among selected rows";
    EXPECT_TRUE(plain(grid->Handle(), r.Left, top + (r.Top + r.Bottom) / 2, 1, 0, w));
    grid->GetItemRect(grid->GetItem(0), r);
    EXPECT_FALSE(plain(grid->Handle(), 150, top + r.Top + 1, 0, 1, 1)) << "only the keyboard's row is framed";

    // Rows wider than the view: the frame closes at the view's right edge,
    // round what shows of the row.
    grid->GetColumn(1)->SetWidth(300);
    Pump();
    grid->Invalidate();
    UpdateWindow(grid->Handle());
    RECT client;
    GetClientRect(grid->Handle(), &client);
    grid->GetItemRect(grid->GetItem(1), r);
    ASSERT_GT(r.Right, client.right);
    EXPECT_TRUE(plain(grid->Handle(), client.right - 1, top + (r.Top + r.Bottom) / 2, -1, 0, w))
        << "the right side of a row wider than the view";
    grid->GetColumn(1)->SetWidth(100);
    Pump();

    // No rows at all, then rows but none for the keys.
    empty->SetFocus();
    Pump();
    UpdateWindow(empty->Handle());
    EXPECT_TRUE(plain(empty->Handle(), 0, 60, 1, 0, w)) << "an empty view";
    EXPECT_TRUE(plain(empty->Handle(), 60, 0, 0, 1, w));
    new TCellItem(empty, u"stop");
    empty->SetFocusedItem(nullptr, nullptr);
    Pump();
    empty->Invalidate();
    UpdateWindow(empty->Handle());
    EXPECT_TRUE(plain(empty->Handle(), 0, 100, 1, 0, w)) << "a view with no keyboard's row";

    // A list box's selected item with the keys: its tint alone is not enough.
    box->SetFocus();
    box->GetItem(1)->SetSelected(true);
    Pump();
    box->Invalidate();
    UpdateWindow(box->Handle());
    POINT o{0, 0};
    ClientToScreen(box->Handle(), &o);
    RECT wr;
    GetWindowRect(box->Handle(), &wr);
    const int y1 = o.y - wr.top + box->GetItem(1)->DisplayPos.Y;
    EXPECT_TRUE(plain(box->Handle(), o.x - wr.left + 60, y1, 0, 1, w)) << "the list box's key item";
    Headless()->SetDpi(96);
  }
  Pump();
}

}  // namespace
}  // namespace uni
