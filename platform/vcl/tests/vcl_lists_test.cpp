// List boxes and check list boxes driven with real input: selection by
// clicks and keys with Shift and Ctrl, owner drawing, variable heights,
// scrolling, list box messages, check states, and drag and drop between lists.
#include "platform/vcl/vcl_lists.h"

#include <set>
#include <string>

#include "platform/vcl/tests/vcl_test_util.h"

namespace vcltest {
namespace {

class ListTest : public FormFixture {
 protected:
  // A list of type T on the form holding `items` items "Item 0", "Item 1"...
  template <class T>
  T* Add(int x, int y, int w, int h, int items = 0) {
    auto* c = FormFixture::Add<T>(x, y, w, h);
    for (int i = 0; i < items; ++i) c->Items().Add(u"Item " + platform::rtl::IntToStr(i));
    return c;
  }
  // A press and release in the middle of an item, far enough in time from
  // the last one not to make a double click.
  static POINT ItemPoint(TCustomListBox* l, int index, int dx = -1) {
    TRect r = l->ItemRect(index);
    TPoint p = l->ClientToScreen(TPoint{dx >= 0 ? r.Left + dx : (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    return POINT{p.X, p.Y};
  }
  void ClickItem(TCustomListBox* l, int index, TShiftState s = 0, int button = 0, int dx = -1) {
    Headless()->Advance(1000);
    HoldModifiers(s, true);
    POINT p = ItemPoint(l, index, dx);
    InjectMouseButton(button, true, p);
    InjectMouseButton(button, false, p);
    HoldModifiers(s, false);
    Application->ProcessMessages();
  }
  static std::set<int> Selection(TCustomListBox* l) {
    std::set<int> r;
    for (int i = 0; i < l->Items().Count(); ++i)
      if (l->Selected(i)) r.insert(i);
    return r;
  }
  // A pixel of a list box's client area, read from the form's surface.
  uint32_t ClientPixel(TCustomListBox* l, int x, int y) {
    TPoint s = Form->ScreenToClient(l->ClientToScreen(TPoint{x, y}));
    return ReadWindowPixel(Form->Handle(), s.X, s.Y) & 0xFFFFFF;
  }
};

// One user action on a list: a click (Shift and Ctrl as given), a right
// click, or a key.
struct Step {
  enum { click, right, key } kind;
  int arg;
  TShiftState shift = 0;
};

struct SelectionCase {
  const char* name;
  bool multi, extended;
  std::vector<Step> steps;
  std::set<int> selected;
  int focus;
  int changes;  // OnChange notifications over all steps
};

TEST_F(ListTest, ClicksAndKeysWithShiftAndCtrlSelectAsEachModeSays) {
  const TShiftState sh = ssShift, ct = ssCtrl;
  auto C = [](int item, TShiftState s = 0) { return Step{Step::click, item, s}; };
  auto R = [](int item) { return Step{Step::right, item, 0}; };
  auto K = [](int vk, TShiftState s = 0) { return Step{Step::key, vk, s}; };
  // clang-format off
  const SelectionCase cases[] = {
      {"click selects one", true, true, {C(2), C(5)}, {5}, 5, 2},
      {"ctrl+click adds", true, true, {C(2), C(4, ct), C(6, ct)}, {2, 4, 6}, 6, 3},
      {"ctrl+click removes", true, true, {C(2), C(4, ct), C(2, ct)}, {4}, 2, 3},
      {"shift+click takes the range", true, true, {C(2), C(5, sh)}, {2, 3, 4, 5}, 5, 2},
      {"the anchor stays for the next shift+click", true, true, {C(5), C(2, sh), C(7, sh)}, {5, 6, 7}, 7, 3},
      {"ctrl+click moves the anchor", true, true, {C(2), C(6, ct), C(8, sh)}, {6, 7, 8}, 8, 3},
      {"ctrl+shift+click adds a range",
       true, true, {C(2), C(4, sh | ct), C(7, ct), C(9, sh | ct)}, {2, 3, 4, 7, 8, 9}, 9, 4},
      {"shift+click without an anchor selects one", true, true, {C(3, sh)}, {3}, 3, 1},
      {"shift+arrows extend and shrink", true, true, {C(3), K(VK_DOWN, sh), K(VK_DOWN, sh)}, {3, 4, 5}, 5, 3},
      {"shift+arrows pass the anchor", true, true, {C(3), K(VK_DOWN, sh), K(VK_UP, sh), K(VK_UP, sh)}, {2, 3}, 2, 4},
      {"ctrl+arrows move the focus, space toggles",
       true, true, {C(3), K(VK_DOWN, ct), K(VK_DOWN, ct), K(VK_SPACE)}, {3, 5}, 5, 2},
      {"shift after ctrl+arrows ranges from the anchor",
       true, true, {C(4), K(VK_DOWN, ct), K(VK_DOWN, ct), K(VK_DOWN, sh)}, {4, 5, 6, 7}, 7, 2},
      {"an arrow selects one", true, true, {C(3), C(5, ct), K(VK_DOWN)}, {6}, 6, 3},
      {"end and home", true, true, {C(1), K(VK_END), K(VK_HOME, sh)}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 3},
      {"a right click keeps a selection it is in", true, true, {C(2), C(4, ct), R(4)}, {2, 4}, 4, 2},
      {"a right click elsewhere selects that item", true, true, {C(2), C(4, ct), R(6)}, {6}, 6, 3},
      {"a click again on the only selected item changes nothing", true, true, {C(2), C(2)}, {2}, 2, 1},
      {"simple: clicks toggle", true, false, {C(2), C(4), C(2)}, {4}, 2, 3},
      {"simple: modifiers change nothing", true, false, {C(2), C(6, sh)}, {2, 6}, 6, 2},
      {"simple: arrows move the focus, space toggles",
       true, false, {C(1), K(VK_DOWN), K(VK_DOWN), K(VK_SPACE)}, {1, 3}, 3, 2},
      {"single: the last click wins", false, true, {C(2), C(4, ct), C(6, sh)}, {6}, 6, 3},
      {"single: arrows move the selection", false, true, {C(2), K(VK_DOWN), K(VK_DOWN, ct)}, {4}, 4, 3},
      {"single: space changes nothing", false, true, {C(2), K(VK_SPACE)}, {2}, 2, 1},
  };
  // clang-format on
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* l = Add<TListBox>(10, 10, 150, 200, 10);
    l->SetMultiSelect(c.multi);
    l->SetExtendedSelect(c.extended);
    int changes = 0, clicks = 0;
    l->OnChange = [&](TObject*) { ++changes; };
    l->OnClick = [&](TObject*) { ++clicks; };
    ShowAndFocus(l);
    for (const Step& s : c.steps) {
      if (s.kind == Step::key)
        Press(s.arg, s.shift);
      else
        ClickItem(l, s.arg, s.shift, s.kind == Step::right ? 1 : 0);
    }
    EXPECT_EQ(Selection(l), c.selected);
    EXPECT_EQ(l->ItemIndex(), c.focus);
    EXPECT_EQ(l->SelCount(), static_cast<int>(c.selected.size()));
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(clicks, c.changes);  // OnClick once for each change, not for each release
    delete l;
    Pump();
  }
}

TEST_F(ListTest, SelectionFollowsItsItemsThroughInsertDeleteAndSorting) {
  auto* l = Add<TListBox>(10, 10, 150, 200);
  for (auto* s : {u"delta", u"alpha", u"echo", u"charlie"}) l->Items().Add(s);
  l->SetMultiSelect(true);
  l->SetSelected(0, true);  // delta
  l->SetSelected(2, true);  // echo
  l->SetItemIndex(2);
  l->SetSorted(true);
  EXPECT_EQ(l->Items().Text(), u"alpha\r\ncharlie\r\ndelta\r\necho\r\n");
  EXPECT_EQ(Selection(l), (std::set<int>{2, 3}));
  EXPECT_EQ(l->ItemIndex(), 3);
  EXPECT_EQ(l->Items().Add(u"Bravo"), 1);  // sorted without regard to case
  EXPECT_THROW(l->Items().Insert(0, u"zulu"), EInvalidOperation);
  EXPECT_EQ(Selection(l), (std::set<int>{3, 4}));
  l->Items().SetStrings(3, u"able");  // delta moves to the front, still selected
  EXPECT_EQ(l->Items()[0], u"able");
  EXPECT_EQ(Selection(l), (std::set<int>{0, 4}));
  l->Items().Delete(1);
  EXPECT_EQ(Selection(l), (std::set<int>{0, 3}));
  EXPECT_EQ(l->ItemIndex(), 3);
  l->DeleteSelected();
  EXPECT_EQ(l->Items().Text(), u"Bravo\r\ncharlie\r\n");
  EXPECT_EQ(l->ItemIndex(), -1);
  l->SelectAll();
  EXPECT_EQ(l->SelCount(), 2);
  l->ClearSelection();
  EXPECT_EQ(l->SelCount(), 0);

  // A single selection is its ItemIndex, which follows its item too.
  auto* s = Add<TListBox>(200, 10, 150, 100, 5);
  s->SetItemIndex(3);
  s->Items().Delete(0);
  EXPECT_EQ(s->ItemIndex(), 2);
  s->Items().Insert(0, u"new");
  EXPECT_EQ(s->ItemIndex(), 3);
  s->Items().Delete(3);
  EXPECT_EQ(s->ItemIndex(), -1);
  s->SetSelected(1, true);
  EXPECT_EQ(s->ItemIndex(), 1);
  EXPECT_EQ(s->SelCount(), 1);
  s->SetSelected(1, false);
  EXPECT_EQ(s->ItemIndex(), -1);
  // Switching to a multiple selection keeps the selected item selected.
  s->SetItemIndex(2);
  s->SetMultiSelect(true);
  EXPECT_EQ(Selection(s), (std::set<int>{2}));
  EXPECT_THROW(s->Selected(9), platform::rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(s->SetItemIndex(4), platform::rtl::EArgumentOutOfRangeException);
  // Objects travel with their strings.
  TObject tag;
  s->Items().AddObject(u"tagged", &tag);
  s->Items().Delete(0);
  EXPECT_EQ(s->Items().Objects(s->Items().IndexOf(u"tagged")), &tag);
}

struct DrawCall {
  int index;
  TRect rect;
  TOwnerDrawState state;
  TColor brush, text;
  int fontHeight;
};

TEST_F(ListTest, OwnerDrawnItemsGetTheirRectAndStateOnAPreparedCanvas) {
  auto* l = Add<TListBox>(10, 10, 150, 104, 10);
  l->SetStyle(TListBoxStyle::lbOwnerDrawFixed);
  l->SetItemHeight(20);
  l->Font().SetHeight(-15);
  l->SetMultiSelect(true);
  std::vector<DrawCall> calls;
  l->OnDrawItem = [&](TWinControl* c, int index, const TRect& r, TOwnerDrawState st) {
    TCanvas& cv = l->Canvas();
    EXPECT_EQ(c, l);
    calls.push_back({index, r, st, cv.Brush().Color(), cv.Font().Color(), cv.Font().Height()});
    if (!(st & odSelected)) cv.Brush().SetColor(static_cast<TColor>(RGB(10 * index, 100, 200)));
    cv.FillRect(r);
  };
  ShowAndFocus(l);
  ClickItem(l, 1);
  Press(VK_DOWN, ssCtrl);
  calls.clear();
  l->Repaint();
  // Five whole rows in 100 pixels; item 1 selected, item 2 focused.
  ASSERT_EQ(calls.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const DrawCall& d = calls[static_cast<size_t>(i)];
    EXPECT_EQ(d.index, i);
    EXPECT_EQ(d.rect, (TRect{0, 20 * i, l->ClientWidth(), 20 * i + 20}));
    EXPECT_EQ(d.state, i == 1 ? odSelected : i == 2 ? odFocused : 0u);
    EXPECT_EQ(d.brush, i == 1 ? clHighlight : clWindow);
    EXPECT_EQ(d.text, i == 1 ? clHighlightText : clWindowText);
    EXPECT_EQ(d.fontHeight, -15);
  }
  EXPECT_EQ(ClientPixel(l, 50, 10), Rgb(RGB(0, 100, 200)));
  EXPECT_EQ(ClientPixel(l, 50, 30), Rgb(clHighlight));
  EXPECT_EQ(ClientPixel(l, 50, 90), Rgb(RGB(40, 100, 200)));
  // The focus rectangle is drawn round the focused item, and only there.
  auto edgeMarked = [&](int index) {
    TRect r = l->ItemRect(index);
    uint32_t fill = Rgb(RGB(10 * index, 100, 200));
    for (int x = r.Left; x < r.Right; ++x)
      if (ClientPixel(l, x, r.Top) != fill) return true;
    return false;
  };
  EXPECT_TRUE(edgeMarked(2));
  EXPECT_FALSE(edgeMarked(3));
  // Without focus nothing is focused; a disabled list draws its items disabled.
  l->SetEnabled(false);
  calls.clear();
  l->Repaint();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[2].state, odDisabled);
  EXPECT_EQ(calls[0].text, clGrayText);
  EXPECT_FALSE(edgeMarked(2));
  // lbStandard ignores OnDrawItem and paints the text itself.
  l->SetEnabled(true);
  l->SetStyle(TListBoxStyle::lbStandard);
  calls.clear();
  l->Repaint();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(ClientPixel(l, 100, 30), Rgb(clHighlight));
}

TEST_F(ListTest, VariableHeightsPlaceHitAndScrollTheItems) {
  auto* l = Add<TListBox>(10, 10, 150, 120, 12);  // 116 pixels inside the edge
  l->SetStyle(TListBoxStyle::lbOwnerDrawVariable);
  int measured = 0;
  l->OnMeasureItem = [&](TWinControl*, int index, int& h) {
    ++measured;
    EXPECT_EQ(h, l->ItemHeight());
    h = 10 + 10 * (index % 3);  // 10, 20, 30, ...
  };
  std::vector<DrawCall> calls;
  l->OnDrawItem = [&](TWinControl*, int index, const TRect& r, TOwnerDrawState st) {
    calls.push_back({index, r, st, 0, 0, 0});
  };
  ShowAndFocus(l);
  EXPECT_EQ(l->ItemRect(3), (TRect{0, 60, l->ClientWidth(), 70}));
  EXPECT_EQ(l->ItemAtPos(TPoint{5, 35}), 2);
  EXPECT_EQ(l->ItemAtPos(TPoint{5, 115}), 5);  // partly shown
  EXPECT_EQ(l->ItemAtPos(TPoint{5, 200}), -1);
  // Items 0 to 5 take 120 pixels: the last one shows in part.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[5].rect, (TRect{0, 90, l->ClientWidth(), 120}));
  // Moving onto item 5 scrolls just enough to show it whole.
  ClickItem(l, 4);
  Press(VK_DOWN);
  EXPECT_EQ(l->TopIndex(), 1);
  EXPECT_EQ(l->ItemRect(5).Bottom, 110);
  // The last page starts at item 7: 20 + 30 + 10 + 20 + 30 = 110 pixels.
  Press(VK_END);
  EXPECT_EQ(l->TopIndex(), 7);
  l->SetTopIndex(100);
  EXPECT_EQ(l->TopIndex(), 7);
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  GetScrollInfo(l->Handle(), SB_VERT, &si);
  EXPECT_EQ(si.nMax, 11);
  EXPECT_EQ(si.nPage, 5u);
  EXPECT_EQ(si.nPos, 7);
  EXPECT_EQ(l->ItemRect(6), (TRect{0, -10, l->ClientWidth(), 0}));
  // Each item is measured once; a new item alone is measured, the others keep their heights.
  EXPECT_EQ(measured, 12);
  l->Items().Insert(0, u"first");
  EXPECT_EQ(l->ItemRect(l->TopIndex()).Height(), 10);
  l->SetTopIndex(0);
  // Were heights measured again by index, items 2 and 3 would be 30 and 10 high.
  EXPECT_EQ(l->ItemRect(1), (TRect{0, 10, l->ClientWidth(), 20}));
  EXPECT_EQ(l->ItemRect(2).Height(), 20);
  EXPECT_EQ(l->ItemRect(3).Height(), 30);
  EXPECT_EQ(measured, 13);
}

TEST_F(ListTest, TheScrollBarFollowsTopIndexKeysWheelAndItsOwnArrows) {
  auto* l = Add<TListBox>(10, 10, 150, 112, 30);  // 108 pixels: six rows of 18
  ShowAndFocus(l);
  auto info = [&] {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    GetScrollInfo(l->Handle(), SB_VERT, &si);
    return std::vector<int>{si.nMin, si.nMax, static_cast<int>(si.nPage), si.nPos};
  };
  EXPECT_TRUE(GetWindowLongW(l->Handle(), GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(l->VisibleRows(), 6);
  EXPECT_EQ(info(), (std::vector<int>{0, 29, 6, 0}));
  struct {
    const char* name;
    std::function<void()> act;
    int top;
  } steps[] = {
      {"line down", [&] { SendMessageW(l->Handle(), WM_VSCROLL, SB_LINEDOWN, 0); }, 1},
      {"page down", [&] { SendMessageW(l->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0); }, 7},
      {"bottom", [&] { SendMessageW(l->Handle(), WM_VSCROLL, SB_BOTTOM, 0); }, 24},
      {"wheel up",
       [&] {
         InjectMouseWheel(WHEEL_DELTA, ItemPoint(l, 26));
         Application->ProcessMessages();
       },
       21},
      {"home", [&] { Press(VK_HOME); }, 0},
      {"page down key", [&] { Press(VK_NEXT); }, 0},  // the focus goes to the last row shown
      {"page down key again", [&] { Press(VK_NEXT); }, 5},
      {"down arrow of the bar",
       [&] {
         Headless()->Advance(1000);
         TPoint p = l->ClientToScreen(TPoint{l->ClientWidth() + 5, l->ClientHeight() - 5});
         InjectMouseButton(0, true, {p.X, p.Y});
         InjectMouseButton(0, false, {p.X, p.Y});
         Application->ProcessMessages();
       },
       6},
      {"top index", [&] { l->SetTopIndex(12); }, 12},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(l->TopIndex(), s.top);
    EXPECT_EQ(info()[3], s.top);
  }
  EXPECT_EQ(l->ItemIndex(), 10);
  // A key brings the focused item back into view, also when it stays where it is.
  Press(VK_END);
  l->SetTopIndex(0);
  Press(VK_END);
  EXPECT_EQ(l->TopIndex(), 24);
  // The items go: so does the bar, and the view comes back to the top.
  while (l->Items().Count() > 4) l->Items().Delete(l->Items().Count() - 1);
  EXPECT_EQ(l->TopIndex(), 0);
  EXPECT_FALSE(GetWindowLongW(l->Handle(), GWL_STYLE) & WS_VSCROLL);
  // A shorter list box needs the bar again.
  l->SetHeight(40);
  Pump();
  EXPECT_TRUE(GetWindowLongW(l->Handle(), GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(info(), (std::vector<int>{0, 3, 2, 0}));
}

TEST_F(ListTest, ListBoxMessagesAnswerAsTheSystemListDoes) {
  auto* l = Add<TListBox>(10, 10, 150, 112, 20);
  ShowAndFocus(l);
  HWND h = l->Handle();
  EXPECT_EQ(SendMessageW(h, LB_GETCOUNT, 0, 0), 20);
  EXPECT_EQ(SendMessageW(h, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessageW(h, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageW(h, LB_GETSEL, 2, 0), 1);
  EXPECT_EQ(SendMessageW(h, LB_GETSEL, 3, 0), 0);
  EXPECT_EQ(SendMessageW(h, LB_GETSEL, 20, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(h, LB_SETSEL, TRUE, 3), LB_ERR);  // only for multiple selections
  EXPECT_EQ(SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(l->ItemIndex(), -1);
  EXPECT_EQ(SendMessageW(h, LB_SETTOPINDEX, 5, 0), 0);
  EXPECT_EQ(SendMessageW(h, LB_GETTOPINDEX, 0, 0), 5);
  EXPECT_EQ(SendMessageW(h, LB_SETTOPINDEX, 20, 0), LB_ERR);
  RECT r{};
  EXPECT_NE(SendMessageW(h, LB_GETITEMRECT, 6, reinterpret_cast<LPARAM>(&r)), LB_ERR);
  EXPECT_EQ(ToTRect(r), (TRect{0, 18, l->ClientWidth(), 36}));
  EXPECT_EQ(ToTRect(r), l->ItemRect(6));
  EXPECT_EQ(SendMessageW(h, LB_GETITEMRECT, 99, reinterpret_cast<LPARAM>(&r)), LB_ERR);
  EXPECT_EQ(SendMessageW(h, LB_ITEMFROMPOINT, 0, MAKELPARAM(10, 20)), MAKELPARAM(6, 0));
  EXPECT_EQ(SendMessageW(h, LB_ITEMFROMPOINT, 0, MAKELPARAM(10, 500)), MAKELPARAM(19, 1));
  l->SetMultiSelect(true);
  EXPECT_EQ(SendMessageW(h, LB_SETCURSEL, 2, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(h, LB_SETSEL, TRUE, -1), 0);
  EXPECT_EQ(l->SelCount(), 20);
  SendMessageW(h, LB_SETSEL, FALSE, 3);
  EXPECT_EQ(SendMessageW(h, LB_GETSEL, 3, 0), 0);
  EXPECT_EQ(l->SelCount(), 19);
  SendMessageW(h, LB_SETSEL, FALSE, -1);
  EXPECT_EQ(l->SelCount(), 0);
  l->Items().Clear();
  EXPECT_EQ(SendMessageW(h, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(h, LB_ITEMFROMPOINT, 0, MAKELPARAM(10, 20)), MAKELPARAM(0, 1));
}

TEST_F(ListTest, CheckListBoxCyclesStatesSkipsDisabledItemsAndPassesOwnerDrawingOn) {
  auto* l = Add<TCheckListBox>(10, 10, 150, 112, 4);
  int checks = 0;
  l->OnClickCheck = [&](TObject*) { ++checks; };
  ShowAndFocus(l);
  ClickItem(l, 1);
  using C = TCheckBoxState;
  std::vector<C> seen;
  for (int i = 0; i < 3; ++i) {
    Press(VK_SPACE);
    seen.push_back(l->State(1));
  }
  EXPECT_EQ(seen, (std::vector<C>{C::cbChecked, C::cbUnchecked, C::cbChecked}));
  l->AllowGrayed = true;
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    ClickItem(l, 1, 0, 0, 5);  // in the box
    seen.push_back(l->State(1));
  }
  EXPECT_EQ(seen, (std::vector<C>{C::cbGrayed, C::cbUnchecked, C::cbChecked}));
  EXPECT_EQ(checks, 6);
  ClickItem(l, 2, 0, 0, 60);  // on the text: selects only
  EXPECT_EQ(l->ItemIndex(), 2);
  EXPECT_EQ(l->State(2), C::cbUnchecked);
  // A disabled item keeps its state; it can still be selected.
  l->SetItemEnabled(3, false);
  ClickItem(l, 3, 0, 0, 5);
  Press(VK_SPACE);
  EXPECT_EQ(l->ItemIndex(), 3);
  EXPECT_EQ(l->State(3), C::cbUnchecked);
  EXPECT_EQ(checks, 6);
  // States follow their items.
  l->Items().Insert(0, u"new");
  EXPECT_TRUE(l->Checked(2));
  EXPECT_FALSE(l->ItemEnabled(4));
  l->SetState(0, C::cbGrayed);
  EXPECT_FALSE(l->Checked(0));

  // Owner drawing gets the part right of the boxes.
  l->SetStyle(TListBoxStyle::lbOwnerDrawFixed);
  std::vector<DrawCall> calls;
  l->OnDrawItem = [&](TWinControl*, int index, const TRect& r, TOwnerDrawState st) {
    calls.push_back({index, r, st, 0, 0, 0});
    l->Canvas().Brush().SetColor(clYellow);
    l->Canvas().FillRect(r);
  };
  l->Repaint();
  ASSERT_EQ(calls.size(), 5u);
  int h = l->ItemHeight();
  EXPECT_EQ(calls[2].rect, (TRect{17, 2 * h, l->ClientWidth(), 3 * h}));
  EXPECT_EQ(calls[2].state, odChecked);
  EXPECT_EQ(calls[0].state, 0u);  // grayed is not checked
  EXPECT_EQ(calls[4].state, odSelected | odFocused | odDisabled);
  EXPECT_EQ(ClientPixel(l, 60, 2 * h + h / 2), Rgb(clYellow));
  // The box of a checked item shows its mark; an unchecked one is empty.
  auto marks = [&](int index) {
    int n = 0;
    for (int y = index * h + 5; y < index * h + h - 5; ++y)
      for (int x = 5; x < 13; ++x) n += ClientPixel(l, x, y) != Rgb(clWindow);
    return n;
  };
  EXPECT_GT(marks(2), 0);
  EXPECT_EQ(marks(1), 0);
  EXPECT_THROW(l->State(5), platform::rtl::EArgumentOutOfRangeException);
}

TEST_F(ListTest, ItemsAreDraggedBetweenListsWithTheirSelection) {
  auto* from = Add<TListBox>(10, 10, 150, 200);
  auto* to = Add<TListBox>(200, 10, 150, 200);
  for (auto* s : {u"A", u"B", u"C", u"D"}) from->Items().Add(s);
  for (auto* s : {u"X", u"Y"}) to->Items().Add(s);
  from->SetMultiSelect(true);
  from->DragMode = TDragMode::dmAutomatic;
  int started = 0;
  from->OnStartDrag = [&](TObject*) { ++started; };
  to->OnDragOver = [&](TObject*, TObject* src, int, int, TDragState, bool& accept) {
    accept = dynamic_cast<TListBox*>(src) != nullptr;
  };
  to->OnDragDrop = [&](TObject*, TObject* src, int x, int y) {
    auto* s = static_cast<TListBox*>(src);
    int at = to->ItemAtPos(TPoint{x, y}, false);
    for (int i = 0; i < s->Items().Count(); ++i)
      if (s->Selected(i)) to->Items().Insert(at++, s->Items()[i]);
    s->DeleteSelected();
  };
  ShowAndFocus(from);
  ClickItem(from, 0);
  ClickItem(from, 2, ssCtrl);
  // A press on a selected item that does not move selects it alone on release.
  ClickItem(from, 2);
  EXPECT_EQ(Selection(from), (std::set<int>{2}));
  ClickItem(from, 0, ssCtrl);
  EXPECT_EQ(Selection(from), (std::set<int>{0, 2}));
  // A press that moves drags both onto the second item of the other list.
  Headless()->Advance(1000);
  POINT p = ItemPoint(from, 2), q = ItemPoint(to, 1);
  InjectMouseButton(0, true, p);
  InjectMouseMove({p.x + 20, p.y});
  InjectKey(VK_SHIFT, true);  // keeps the moves apart in the queue
  InjectKey(VK_SHIFT, false);
  InjectMouseMove(q);
  InjectMouseButton(0, false, q);
  Application->ProcessMessages();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(from->Items().Text(), u"B\r\nD\r\n");
  EXPECT_EQ(to->Items().Text(), u"X\r\nA\r\nC\r\nY\r\n");
  // Dropped below the last item: added at the end.
  ClickItem(from, 1);
  Headless()->Advance(1000);
  p = ItemPoint(from, 1);
  TPoint below = to->ClientToScreen(TPoint{20, 150});
  InjectMouseButton(0, true, p);
  InjectMouseMove({p.x + 20, p.y});
  InjectKey(VK_SHIFT, true);
  InjectKey(VK_SHIFT, false);
  InjectMouseMove({below.X, below.Y});
  InjectMouseButton(0, false, {below.X, below.Y});
  Application->ProcessMessages();
  EXPECT_EQ(to->Items().Text(), u"X\r\nA\r\nC\r\nY\r\nD\r\n");
  EXPECT_EQ(from->Items().Text(), u"B\r\n");
}

}  // namespace
}  // namespace vcltest
