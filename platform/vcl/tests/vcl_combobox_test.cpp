// The combo box: its edit area edits as an edit does; owner-drawn items in
// the box and in the dropped list; the list's scrolling.
#include "platform/vcl/vcl_combobox.h"

#include <vector>

#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace vcltest {
namespace {

// The pixel colour that FillRect gives for an RGB value, as read back.
uint32_t Argb(COLORREF c) { return 0xFF000000u | Rgb(c); }

class ComboTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Other = Add<TEdit>(10, 200, 100, 23);
    C = Add<TComboBox>(10, 10, 150, 23);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    FormFixture::TearDown();
  }
  // The dropped list's window, found under the combo box.
  HWND ListWindow() {
    TPoint p = C->ClientToScreen(TPoint{20, C->Height() + 4});
    return WindowFromPoint(POINT{p.X, p.Y});
  }
  // The screen point of a text position of the edit area.
  POINT At(int pos) {
    TPoint p = C->ClientToScreen(TPoint{0, 11});
    return POINT{p.X + 4 + C->Canvas().TextWidth(C->Text().substr(0, static_cast<size_t>(pos))), p.Y};
  }
  // Fills each item with its own colour and records what was asked.
  void DrawInColours(std::vector<COLORREF> colours) {
    C->OnDrawItem = [this, colours](TWinControl* control, int index, const TRect& r, TOwnerDrawState state) {
      EXPECT_EQ(control, C);
      Drawn.push_back({index, state});
      C->Canvas().Brush().SetColor(colours[static_cast<size_t>(index) % colours.size()]);
      C->Canvas().FillRect(r);
    };
  }
  TEdit* Other = nullptr;
  TComboBox* C = nullptr;
  std::vector<std::pair<int, TOwnerDrawState>> Drawn;
};

TEST_F(ComboTest, EditAreaTypesSelectsAndPastesAsAnEdit) {
  for (auto* s : {u"Steel", u"Aluminium", u"Copper"}) C->Items().Add(s);
  C->SetItemIndex(0);
  int changes = 0;
  C->OnChange = [&](TObject*) { ++changes; };
  ShowAndFocus(Other);
  Press(VK_TAB, ssShift);  // focus by the keyboard selects all
  ASSERT_TRUE(C->Focused());
  EXPECT_EQ(C->SelText(), u"Steel");
  Type(u"Cu");
  EXPECT_EQ(C->Text(), u"Cu");
  EXPECT_EQ(C->ItemIndex(), -1);
  EXPECT_EQ(changes, 2);
  Press(VK_HOME, ssShift);
  EXPECT_EQ(C->SelText(), u"Cu");
  Press('C', ssCtrl);
  EXPECT_EQ(ClipboardText(), u"Cu");
  Press(VK_END);
  Press('V', ssCtrl);
  EXPECT_EQ(C->Text(), u"CuCu");
  Press('Z', ssCtrl);
  EXPECT_EQ(C->Text(), u"Cu");
  Press(VK_LEFT);
  Press(VK_BACK);
  EXPECT_EQ(C->Text(), u"u");
  // Pasted text ends at its line break; an item's text chooses the item.
  PutOnClipboard(u"Copper\r\nignored");
  Press('A', ssCtrl);
  Press(VK_INSERT, ssShift);
  EXPECT_EQ(C->Text(), u"Copper");
  EXPECT_EQ(C->ItemIndex(), 2);
  // Up and Down choose items; the chosen text is selected.
  Press(VK_UP);
  EXPECT_EQ(C->Text(), u"Aluminium");
  EXPECT_EQ(C->SelText(), u"Aluminium");
  EXPECT_FALSE(C->DroppedDown());

  // The mouse places the caret, drags a selection and selects a word in the edit area.
  C->SetText(u"red green blue");
  Pump();
  Click(At(3));
  Application->ProcessMessages();
  EXPECT_FALSE(C->DroppedDown());
  EXPECT_EQ(C->SelStart(), 3);
  InjectMouseButton(0, true, At(4));
  InjectMouseMove(At(9));
  InjectMouseButton(0, false, At(9));
  Application->ProcessMessages();
  EXPECT_EQ(C->SelText(), u"green");
  Click(At(11));
  Click(At(11));
  Application->ProcessMessages();
  EXPECT_EQ(C->SelText(), u"blue");
  // The text cursor over the edit area, the arrow over the button.
  TPoint b = C->ClientToScreen(TPoint{C->Width() - 8, 11});
  InjectMouseMove(At(2));
  Application->ProcessMessages();
  EXPECT_EQ(Headless()->Cursor(), IDC_IBEAM);
  InjectMouseMove(POINT{b.X, b.Y});
  Application->ProcessMessages();
  EXPECT_EQ(Headless()->Cursor(), IDC_ARROW);
  // The button drops the list down.
  Click(POINT{b.X, b.Y});
  Application->ProcessMessages();
  EXPECT_TRUE(C->DroppedDown());
  // The clipboard messages reach the edit area.
  C->SetDroppedDown(false);
  C->SetText(u"abc");
  C->SelectAll();
  SendMessageW(C->Handle(), WM_CUT, 0, 0);
  EXPECT_EQ(C->Text(), u"");
  EXPECT_EQ(ClipboardText(), u"abc");
  SendMessageW(C->Handle(), WM_PASTE, 0, 0);
  SendMessageW(C->Handle(), WM_PASTE, 0, 0);
  EXPECT_EQ(C->Text(), u"abcabc");
  // Another's SetWindowText sets the text (and so the item).
  SetWindowTextW(C->Handle(), u"Copper");
  EXPECT_EQ(C->ItemIndex(), 2);
  EXPECT_EQ(C->Text(), u"Copper");
}

TEST_F(ComboTest, EnterAndEscapeOfAClosedEditableBoxReachTheDialog) {
  for (auto* s : {u"One", u"Two"}) C->Items().Add(s);
  auto* ok = new TButton(Form);
  ok->SetParent(Form);
  ok->SetBounds(200, 250, 75, 25);
  ok->SetDefault(true);
  ok->ModalResult = mrOk;
  auto* cancel = new TButton(Form);
  cancel->SetParent(Form);
  cancel->SetBounds(300, 250, 75, 25);
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  Form->SetActiveControl(C);
  int step = 0;
  bool wasOpen = false;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    switch (step++) {
      case 0: InjectText(u"x"); break;
      case 1: Key(VK_F4); break;
      case 2:
        wasOpen = C->DroppedDown();
        Key(VK_ESCAPE);  // closes the list only
        break;
      case 3:
        EXPECT_FALSE(C->DroppedDown());
        Key(VK_ESCAPE);
        break;
      default: done = true;
    }
  };
  EXPECT_EQ(Form->ShowModal(), mrCancel);
  EXPECT_TRUE(wasOpen);
  EXPECT_EQ(C->Text(), u"x");
  step = 0;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    if (step++ == 0)
      Key(VK_RETURN);
    else
      done = true;
  };
  Form->SetActiveControl(C);
  EXPECT_EQ(Form->ShowModal(), mrOk);
}

TEST_F(ComboTest, OwnerDrawnItemsPaintTheBoxAndTheList) {
  const std::vector<COLORREF> colours = {RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 200)};
  C->Style = TComboBoxStyle::csOwnerDrawFixed;
  C->SetItemHeight(20);
  for (auto* s : {u"Red", u"Green", u"Blue"}) C->Items().Add(s);
  DrawInColours(colours);
  C->SetItemIndex(1);
  ShowAndFocus(Other);
  EXPECT_EQ(ReadWindowPixel(C->Handle(), 40, 11), Argb(colours[1]));
  ASSERT_FALSE(Drawn.empty());
  EXPECT_EQ(Drawn.back().first, 1);
  EXPECT_TRUE(Drawn.back().second & odComboBoxEdit);
  EXPECT_FALSE(Drawn.back().second & odSelected);  // not focused

  C->SetFocus();
  Pump();
  EXPECT_TRUE(Drawn.back().second & odFocused);
  Drawn.clear();
  Press(VK_F4);
  ASSERT_TRUE(C->DroppedDown());
  Pump();
  HWND list = ListWindow();
  ASSERT_NE(list, C->Handle());
  RECT wr;
  GetWindowRect(list, &wr);
  EXPECT_EQ(wr.bottom - wr.top, 3 * 20 + 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadWindowPixel(list, 40, 1 + 20 * i + 10), Argb(colours[i])) << i;
  // The list's items come without odComboBoxEdit, the chosen one selected.
  std::vector<std::pair<int, TOwnerDrawState>> inList;
  for (auto& d : Drawn)
    if (!(d.second & odComboBoxEdit)) inList.push_back(d);
  EXPECT_EQ(inList, (std::vector<std::pair<int, TOwnerDrawState>>{{0, 0}, {1, odSelected | odFocused}, {2, 0}}));
  // Down and Enter take the next item; a typed letter chooses the next item starting with it.
  Press(VK_DOWN);
  Press(VK_RETURN);
  EXPECT_FALSE(C->DroppedDown());
  EXPECT_EQ(C->ItemIndex(), 2);
  Type(u"g");
  EXPECT_EQ(C->Text(), u"Green");
  Type(u"R");
  EXPECT_EQ(C->ItemIndex(), 0);
  Pump();
  EXPECT_EQ(ReadWindowPixel(C->Handle(), 40, 11), Argb(colours[0]));
}

TEST_F(ComboTest, VariableItemsTakeTheirMeasuredHeights) {
  const std::vector<COLORREF> colours = {RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 200)};
  const int heights[] = {10, 30, 20};
  C->Style = TComboBoxStyle::csOwnerDrawVariable;
  for (auto* s : {u"a", u"b", u"c"}) C->Items().Add(s);
  DrawInColours(colours);
  C->OnMeasureItem = [&](TWinControl*, int index, int& h) { h = heights[index]; };
  ShowAndFocus(Other);
  C->SetDroppedDown(true);
  Pump();
  HWND list = ListWindow();
  RECT wr;
  GetWindowRect(list, &wr);
  EXPECT_EQ(wr.bottom - wr.top, 60 + 2);
  EXPECT_EQ(ReadWindowPixel(list, 40, 1 + 5), Argb(colours[0]));
  EXPECT_EQ(ReadWindowPixel(list, 40, 1 + 10 + 15), Argb(colours[1]));
  EXPECT_EQ(ReadWindowPixel(list, 40, 1 + 40 + 10), Argb(colours[2]));
  // A click on the tall item takes it.
  Click(POINT{wr.left + 40, wr.top + 1 + 10 + 25});
  Application->ProcessMessages();
  EXPECT_FALSE(C->DroppedDown());
  EXPECT_EQ(C->ItemIndex(), 1);
  // Pressing on the box, dragging into the list and releasing over an item takes it.
  TPoint box = C->ClientToScreen(TPoint{40, 11});
  InjectMouseButton(0, true, POINT{box.X, box.Y});
  Application->ProcessMessages();
  ASSERT_TRUE(C->DroppedDown());
  POINT third{wr.left + 40, wr.top + 1 + 40 + 10};
  InjectMouseMove(third);
  InjectMouseButton(0, false, third);
  Application->ProcessMessages();
  EXPECT_FALSE(C->DroppedDown());
  EXPECT_EQ(C->ItemIndex(), 2);
}

// At twice the density the list's border is two pixels a side: the list is
// made that much taller, so items that fit need no scroll bar.
TEST(ComboDensity, TheDroppedListMakesRoomForItsThickerBorder) {
  Headless()->SetDpi(192);
  {
    TForm form(nullptr);
    form.SetBounds(20, 20, 400, 300);
    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    combo->SetBounds(10, 10, 200, 46);
    combo->Style = TComboBoxStyle::csOwnerDrawVariable;
    for (auto* s : {u"a", u"b"}) combo->Items().Add(s);
    combo->OnMeasureItem = [](TWinControl*, int index, int& h) { h = index == 0 ? 20 : 40; };
    combo->OnDrawItem = [combo](TWinControl*, int, const TRect& r, TOwnerDrawState) {
      combo->Canvas().Brush().SetColor(static_cast<TColor>(RGB(0, 160, 0)));
      combo->Canvas().FillRect(r);
    };
    form.Show();
    Pump();
    combo->SetDroppedDown(true);
    Pump();
    const TPoint below = combo->ClientToScreen(TPoint{20, combo->Height() + 8});
    const HWND list = WindowFromPoint(POINT{below.X, below.Y});
    RECT wr, cr;
    GetWindowRect(list, &wr);
    GetClientRect(list, &cr);
    EXPECT_EQ(wr.bottom - wr.top, 60 + 4);
    EXPECT_EQ(cr.bottom, 60);
    // Green to the right edge: no scroll bar.
    EXPECT_EQ(ReadWindowPixel(list, cr.right - 3, 30), Argb(RGB(0, 160, 0)));
    combo->SetDroppedDown(false);
  }
  Headless()->SetDpi(96);
}

TEST_F(ComboTest, ALongListScrollsByItsBarTheWheelAndKeys) {
  std::vector<COLORREF> colours;
  for (int i = 0; i < 20; ++i) {
    colours.push_back(RGB(10 * i, 100, 0));
    C->Items().Add(u"Item");
  }
  C->Style = TComboBoxStyle::csOwnerDrawFixed;
  C->SetItemHeight(15);
  C->DropDownCount = 5;
  DrawInColours(colours);
  ShowAndFocus(Other);
  C->SetFocus();
  Pump();
  Press(VK_F4);
  Pump();
  HWND list = ListWindow();
  RECT wr;
  GetWindowRect(list, &wr);
  EXPECT_EQ(wr.bottom - wr.top, 5 * 15 + 2);
  auto topRow = [&] {
    Pump();
    uint32_t px = ReadWindowPixel(list, 20, 1 + 7);
    for (int i = 0; i < 20; ++i)
      if (px == Argb(colours[static_cast<size_t>(i)])) return i;
    return -1;
  };
  EXPECT_EQ(topRow(), 0);
  // The down arrow of the bar, at its bottom right: the list stays down.
  Click(POINT{wr.right - 4, wr.bottom - 4});
  Application->ProcessMessages();
  EXPECT_TRUE(C->DroppedDown());
  EXPECT_EQ(topRow(), 1);
  // Below the thumb: a page down.
  Click(POINT{wr.right - 4, wr.bottom - 20});
  Application->ProcessMessages();
  EXPECT_EQ(topRow(), 6);
  InjectMouseWheel(WHEEL_DELTA, POINT{wr.left + 20, wr.top + 20});
  Application->ProcessMessages();
  EXPECT_EQ(topRow(), 3);
  // The thumb dragged to the bottom shows the last page, and back to the top the first.
  int arrow = GetSystemMetrics(SM_CXVSCROLL);
  int thumbY = wr.top + 1 + arrow + (5 * 15 - 2 * arrow) * 3 / 15 + 2;
  InjectMouseButton(0, true, POINT{wr.right - 4, thumbY});
  InjectMouseMove(POINT{wr.right - 4, wr.bottom + 40});
  InjectMouseButton(0, false, POINT{wr.right - 4, wr.bottom + 40});
  Application->ProcessMessages();
  EXPECT_TRUE(C->DroppedDown());
  EXPECT_EQ(topRow(), 15);
  InjectMouseButton(0, true, POINT{wr.right - 4, wr.bottom - 1 - arrow - 3});
  InjectMouseMove(POINT{wr.right - 4, wr.top - 40});
  InjectMouseButton(0, false, POINT{wr.right - 4, wr.top - 40});
  Application->ProcessMessages();
  EXPECT_EQ(topRow(), 0);
  Press(VK_HOME);
  // Keys move the highlight and keep it in view.
  for (int i = 0; i < 5; ++i) Press(VK_NEXT);
  EXPECT_EQ(topRow(), 15);
  Press(VK_RETURN);
  EXPECT_EQ(C->ItemIndex(), 19);
}

}  // namespace
}  // namespace vcltest
