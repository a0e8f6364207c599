// The self-drawn standard controls: editing, lists, combo boxes, panels and bars.
#include "platform/vcl/vcl_stdctrls.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/rtl/tests/locale_scope.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_combobox.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_lists.h"
#include "platform/vcl/vcl_memo.h"
#include "platform/vcl/vcl_textfield.h"

namespace vcltest {
namespace {

class StdCtrlTest : public FormFixture {
 protected:
  // Sends keys through the application's loop, as dialogs get them.
  void Keys(std::initializer_list<int> vks) {
    for (int vk : vks) Key(vk);
    Application->ProcessMessages();
  }
};

TEST_F(StdCtrlTest, EditKeepsCaretAndSelectionAndHonoursMaxLengthAndReadOnly) {
  auto* e = Add<TEdit>(10, 10, 200, 23);
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };
  ShowAndFocus(e);
  InjectText(u"hello");
  Keys({VK_HOME, VK_RIGHT});
  InjectKey(VK_SHIFT, true);
  Keys({VK_RIGHT, VK_RIGHT});
  InjectKey(VK_SHIFT, false);
  EXPECT_EQ(e->SelText(), u"el");
  InjectText(u"EY");
  Application->ProcessMessages();
  EXPECT_EQ(e->Text(), u"hEYlo");
  Keys({VK_BACK, VK_DELETE});
  Application->ProcessMessages();
  EXPECT_EQ(e->Text(), u"hEo");
  EXPECT_EQ(changes, 5 + 2 + 2);
  e->MaxLength = 4;
  InjectText(u"xyz");
  Application->ProcessMessages();
  EXPECT_EQ(e->Text(), u"hExo");
  e->ReadOnly = true;
  InjectKey(VK_CONTROL, true);
  Keys({'A'});
  InjectKey(VK_CONTROL, false);
  InjectText(u"q");
  Keys({VK_BACK});
  EXPECT_EQ(e->Text(), u"hExo");
  EXPECT_EQ(e->SelLength(), 4);
}

TEST_F(StdCtrlTest, ListBoxesMoveBySelectionKeysAndLettersAndCheckListBoxesToggle) {
  auto* l = Add<TCheckListBox>(10, 10, 150, 100);
  for (auto* s : {u"Alpha", u"Beta", u"Bravo", u"Charlie"}) l->Items().Add(s);
  std::vector<int> changes;
  l->OnChange = [&](TObject*) { changes.push_back(l->ItemIndex()); };
  int checks = 0;
  l->OnClickCheck = [&](TObject*) { ++checks; };
  ShowAndFocus(l);
  Keys({VK_DOWN, VK_DOWN, VK_END, VK_HOME});
  InjectText(u"bb");
  Application->ProcessMessages();
  EXPECT_EQ(changes, (std::vector<int>{0, 1, 3, 0, 1, 2}));
  InjectText(u" ");
  Application->ProcessMessages();
  EXPECT_TRUE(l->Checked(2));
  // A click in an item's box toggles it; on its text only selects.
  TRect r = l->ItemRect(0);
  Click({110 + r.Left + 3, 110 + r.Top + 3});
  Click({110 + r.Left + 60, 110 + r.Top + 3});
  Application->ProcessMessages();
  EXPECT_TRUE(l->Checked(0));
  EXPECT_EQ(checks, 2);
  l->Items().Delete(3);
  EXPECT_THROW(l->Checked(3), platform::rtl::EArgumentOutOfRangeException);
}

TEST_F(StdCtrlTest, TheWheelScrollsALongListAndUnusedTurnsGoToTheParent) {
  auto* l = Add<TListBox>(10, 10, 150, 60);
  for (int i = 0; i < 30; ++i) l->Items().Add(u"Item");
  auto* e = Add<TEdit>(10, 100, 100, 23);
  int formTurns = 0;
  Form->OnMouseWheel = [&](TObject*, TShiftState, int delta, const TPoint&, bool& handled) {
    formTurns += delta;
    handled = true;
  };
  Form->Show();
  Pump();
  l->SetFocus();
  InjectMouseWheel(-WHEEL_DELTA, {130, 130});
  Application->ProcessMessages();
  EXPECT_EQ(l->TopIndex(), 3);
  // Sent as the forms library's notice, as a main form forwards wheel turns.
  l->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, -2 * WHEEL_DELTA), MAKELPARAM(130, 130));
  EXPECT_EQ(l->TopIndex(), 9);
  e->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(130, 220));
  EXPECT_EQ(formTurns, WHEEL_DELTA);
}

TEST_F(StdCtrlTest, ComboBoxDropsDownTakesEnterWhileOpenAndLeavesItToTheDialogWhenClosed) {
  auto* c = Add<TComboBox>(10, 10, 150, 23);
  c->Style = TComboBoxStyle::csDropDownList;
  for (auto* s : {u"Steel", u"Aluminium", u"Copper"}) c->Items().Add(s);
  auto* ok = Add<TButton>(200, 250, 75, 25);
  ok->SetDefault(true);
  ok->ModalResult = mrOk;
  std::vector<String> selected;
  c->OnSelect = [&](TObject*) { selected.push_back(c->Text()); };
  Form->SetActiveControl(c);
  bool checkedOpen = false;
  int step = 0;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    switch (step++) {
      case 0: Key(VK_DOWN); break;  // Steel
      case 1: Key(VK_F4); break;    // open
      case 2:
        checkedOpen = c->DroppedDown();
        Key(VK_DOWN);  // highlight Aluminium
        break;
      case 3: Key(VK_RETURN); break;  // take it; the dialog stays
      case 4:
        EXPECT_FALSE(c->DroppedDown());
        EXPECT_EQ(Form->ModalResult(), mrNone);
        InjectText(u"c");  // Copper by its letter
        break;
      case 5: Key(VK_RETURN); break;  // now the default button
      default: done = true;
    }
  };
  EXPECT_EQ(Form->ShowModal(), mrOk);
  Application->OnIdle = nullptr;
  EXPECT_TRUE(checkedOpen);
  EXPECT_EQ(selected, (std::vector<String>{u"Steel", u"Aluminium", u"Copper"}));
  EXPECT_EQ(c->ItemIndex(), 2);
  c->SetText(u"Gold");  // not an item of a drop-down list
  EXPECT_EQ(c->Text(), u"Copper");
}

TEST_F(StdCtrlTest, ComboBoxOpensWithAClickAndTakesTheClickedItem) {
  auto* c = Add<TComboBox>(10, 10, 150, 23);
  for (auto* s : {u"One", u"Two", u"Three"}) c->Items().Add(s);
  Form->Show();
  Pump();
  Click({110 + 140, 110 + 10});
  Application->ProcessMessages();
  ASSERT_TRUE(c->DroppedDown());
  // The list lies under the combo box: click its second row.
  TPoint below = c->ClientToScreen(TPoint{0, c->Height()});
  int rowH = std::abs(c->Font().Height()) * 4 / 3 + 2;
  Click({below.X + 20, below.Y + 2 + rowH + rowH / 2});
  Application->ProcessMessages();
  EXPECT_FALSE(c->DroppedDown());
  EXPECT_EQ(c->Text(), u"Two");
  // Typing into an editable combo box (after the chosen text, which is selected).
  Key(VK_END);
  InjectText(u"!");
  Application->ProcessMessages();
  EXPECT_EQ(c->Text(), u"Two!");
  EXPECT_EQ(c->ItemIndex(), -1);
}

TEST_F(StdCtrlTest, PanelsKeepAlignedChildrenInsideTheBevelAndBarsClampTheirPosition) {
  auto* p = Add<TPanel>(0, 0, 200, 100);
  auto* inner = new TPanel(Form);
  inner->SetParent(p);
  inner->SetAlign(TAlign::alClient);
  EXPECT_EQ(inner->BoundsRect(), (TRect{1, 1, 199, 99}));
  auto* bar = Add<TProgressBar>(10, 200, 100, 16);
  bar->SetRange(10, 20);
  bar->SetPosition(50);
  EXPECT_EQ(bar->Position(), 20);
  EXPECT_THROW(bar->SetRange(5, 1), EInvalidOperation);
  bar->SetPosition(15);
  Form->Show();
  Pump();
  // Half filled with the highlight colour.
  EXPECT_EQ(ReadWindowPixel(Form->Handle(), 10 + 30, 208) & 0xFFFFFF, Rgb(clHighlight));
  EXPECT_NE(ReadWindowPixel(Form->Handle(), 10 + 80, 208), ReadWindowPixel(Form->Handle(), 10 + 30, 208));
}

TEST_F(StdCtrlTest, MemoTakesEnterButLeavesEscapeAndTabToTheDialog) {
  auto* m = Add<TMemo>(10, 10, 200, 100);
  auto* next = Add<TEdit>(10, 150, 100, 23);
  auto* cancel = Add<TButton>(200, 250, 75, 25);
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  Form->SetActiveControl(m);
  int step = 0;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    switch (step++) {
      case 0: InjectText(u"ab"); break;
      case 1: Key(VK_RETURN); break;
      case 2: InjectText(u"cd"); break;
      case 3:
        Key(VK_LEFT);
        Key(VK_LEFT);
        Key(VK_BACK);
        break;  // joins the lines
      case 4: Key(VK_TAB); break;
      case 5:
        EXPECT_TRUE(next->Focused());
        Key(VK_ESCAPE);
        break;
      default: done = true;
    }
  };
  EXPECT_EQ(Form->ShowModal(), mrCancel);
  Application->OnIdle = nullptr;
  EXPECT_EQ(m->Text(), u"abcd");
  EXPECT_EQ(m->CaretPos(), (TPoint{2, 0}));
  m->SetText(u"one\r\ntwo\nthree\r\n");
  EXPECT_EQ(m->Lines().Count(), 4);
  EXPECT_EQ(m->Lines()[2], u"three");
  EXPECT_EQ(m->Text(), u"one\r\ntwo\r\nthree\r\n");
}

// A megabyte pasted into each text field of the toolkit: one with room
// takes it whole at once (the memo on one line of its own), one with a
// limit refuses it whole, keeps its text, tells its parent (EN_MAXTEXT)
// and says so once with the paste's length.
TEST_F(StdCtrlTest, EveryTextFieldTakesALargePasteOrRefusesItWhole) {
  std::vector<std::pair<TWinControl*, int>> said;
  SetTextTooLongHandler([&](TWinControl* field, int length, int) { said.emplace_back(field, length); });
  const String big(1 << 20, u'q');
  struct TField {
    const char* name;
    std::function<TWinControl*()> make;
    std::function<void(TWinControl*, int)> limit;
  } fields[] = {
      {"edit", [this] { return Add<TEdit>(10, 10, 200, 23); },
       [](TWinControl* c, int n) { static_cast<TEdit*>(c)->MaxLength = n; }},
      {"number box", [this] { return Add<TNumberBox>(10, 10, 200, 23); },
       [](TWinControl* c, int n) { static_cast<TNumberBox*>(c)->MaxLength = n; }},
      {"combo box", [this] { return Add<TComboBox>(10, 10, 200, 23); },
       [](TWinControl* c, int n) { static_cast<TComboBox*>(c)->MaxLength = n; }},
      {"memo", [this] { return Add<TMemo>(10, 10, 200, 80); },
       [](TWinControl* c, int n) { static_cast<TMemo*>(c)->MaxLength = n; }},
  };
  for (const TField& f : fields) {
    SCOPED_TRACE(f.name);
    TWinControl* c = f.make();
    ShowAndFocus(c);
    Press('A', ssCtrl);
    PutOnClipboard(u"12");
    Press('V', ssCtrl);
    const String kept = c->Text();
    EXPECT_EQ(kept, u"12");
    f.limit(c, 10);
    PutOnClipboard(big);
    said.clear();
    Press('V', ssCtrl);
    EXPECT_EQ(c->Text(), kept);
    EXPECT_EQ(said, (std::vector<std::pair<TWinControl*, int>>{{c, 1 << 20}}));
    if (dynamic_cast<TNumberBox*>(c)) continue;  // a number box takes only numbers
    f.limit(c, 0);
    Press('V', ssCtrl);
    EXPECT_EQ(c->Text().size(), big.size() + kept.size());
    Pump();
    c->SetParent(nullptr);
  }
  SetTextTooLongHandler(nullptr);
}

// A number box keeps what is typed as it was typed: only characters no
// number is written with are refused as keys; a text that is no number of
// its kind, or one beyond its range, is never made into another number (it
// says why, for the program's refusal); stepping stays inside the range.
TEST_F(StdCtrlTest, NumberBoxKeepsWhatIsTypedAndStepsInsideItsRange) {
  platform::rtl::testing::TLocaleScope invariant("C");  // these expectations use the point
  auto* n = Add<TNumberBox>(10, 10, 100, 23);
  auto* other = Add<TEdit>(10, 50, 100, 23);
  n->MinValue = -5;
  n->MaxValue = 50;
  ShowAndFocus(n);
  struct TCase {
    const char16_t* Typed;
    const char16_t* Left;  // the text after the keys left the box
    TNumberBoxCheck Check;
  } cases[] = {
      {u"-4x2.5", u"-42.5", TNumberBoxCheck::nbcFraction},
      {u"1.2.3", u"1.2.3", TNumberBoxCheck::nbcNoNumber},
      {u"99", u"99", TNumberBoxCheck::nbcOutOfRange},
      {u"-6", u"-6", TNumberBoxCheck::nbcOutOfRange},
      {u"2,0", u"2", TNumberBoxCheck::nbcNumber},
      {u"1,500", u"1,500", TNumberBoxCheck::nbcAmbiguous},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.Typed));
    n->SetFocus();
    n->SelectAll();
    InjectText(c.Typed);
    Application->ProcessMessages();
    other->SetFocus();
    Application->ProcessMessages();
    EXPECT_EQ(n->Text(), c.Left);
    double v = 0;
    EXPECT_EQ(n->CheckText(v), c.Check);
  }
  n->SetValue(49);
  n->SetFocus();
  Keys({VK_UP, VK_UP});
  EXPECT_EQ(n->ValueInt(), 50);
  n->Mode = TNumberBoxMode::nbmFloat;
  n->SetValue(1.25);
  EXPECT_EQ(n->Text(), u"1.25");
  n->SetValue(99);
  EXPECT_EQ(n->Value(), 99);
  {
    platform::rtl::testing::TLocaleScope german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    n->SetValue(1.25);
    EXPECT_EQ(n->Text(), u"1,25");
    n->SetText(u"2,5");
    EXPECT_EQ(n->Value(), 2.5);
  }
}

TEST_F(StdCtrlTest, NumberBoxLargeStepAndCompactSpinButtons) {
  platform::rtl::testing::TLocaleScope invariant("C");
  auto* n = Add<TNumberBox>(10, 10, 100, 23);
  n->Mode = TNumberBoxMode::nbmFloat;
  n->MinValue = -2;
  n->MaxValue = 2;
  n->SmallStep = 0.1;
  n->LargeStep = 0.2;
  EXPECT_EQ(n->SpinButtonsRect().Width(), 0);
  ShowAndFocus(n);
  Keys({VK_PRIOR, VK_PRIOR, VK_NEXT});
  EXPECT_NEAR(n->Value(), 0.2, 1e-9);
  n->SetSpinButtonPlacement(TNumberBoxSpinButtonPlacement::nbspCompact);
  const TRect spin = n->SpinButtonsRect();
  ASSERT_GT(spin.Width(), 0);
  EXPECT_EQ(spin.Right, n->ClientWidth());
  auto at = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(n->Handle(), &p);
    return p;
  };
  const int cx = (spin.Left + spin.Right) / 2;
  Click(at(cx, spin.Top + 2));
  Application->ProcessMessages();
  EXPECT_NEAR(n->Value(), 0.3, 1e-9);
  Click(at(cx, spin.Bottom - 2));
  Click(at(cx, spin.Bottom - 2));
  Application->ProcessMessages();
  EXPECT_NEAR(n->Value(), 0.1, 1e-9);
  // The strip is painted as buttons, not covered by the text.
  n->SetText(u"8888888888888888888");
  UpdateWindow(n->Handle());
  const uint32_t face = platform::vcl::ColorToRGB(clBtnFace);
  const uint32_t faceArgb = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
  POINT origin{0, 0};
  ClientToScreen(n->Handle(), &origin);
  RECT wr;
  GetWindowRect(n->Handle(), &wr);
  const int dx = origin.x - wr.left, dy = origin.y - wr.top;
  EXPECT_EQ(ReadWindowPixel(n->Handle(), dx + spin.Left + 1, dy + (spin.Top + spin.Bottom) / 2) & 0xFFFFFF, faceArgb);
}

TEST_F(StdCtrlTest, HintsShowAfterThePauseAndHideOnAClickOrAfterTheirTime) {
  auto* b = Add<TButton>(10, 10, 75, 25);
  b->Hint = u"Saves the part";
  b->SetShowHint(true);
  auto* quiet = Add<TButton>(10, 50, 75, 25);
  quiet->Hint = u"Not shown";
  Form->Show();
  Pump();
  Headless()->SetAutoAdvance(false);
  InjectMouseMove({130, 120});
  Application->ProcessMessages();
  EXPECT_EQ(Application->Hint(), u"Saves the part");
  EXPECT_FALSE(Application->HintShowing());
  Headless()->Advance(Application->HintPause + 1);
  Application->ProcessMessages();
  EXPECT_TRUE(Application->HintShowing());
  Headless()->Advance(Application->HintHidePause + 1);
  Application->ProcessMessages();
  EXPECT_FALSE(Application->HintShowing());
  // Over a control without ShowHint: the hint text is known, no window.
  InjectMouseMove({130, 160});
  Headless()->Advance(Application->HintPause + 1);
  Application->ProcessMessages();
  EXPECT_EQ(Application->Hint(), u"Not shown");
  EXPECT_FALSE(Application->HintShowing());
  // Back on the first: shown, then a click hides it.
  InjectMouseMove({130, 120});
  Application->ProcessMessages();
  Headless()->Advance(Application->HintPause + 1);
  Application->ProcessMessages();
  EXPECT_TRUE(Application->HintShowing());
  InjectMouseButton(0, true, {130, 120});
  Application->ProcessMessages();
  EXPECT_FALSE(Application->HintShowing());
  InjectMouseButton(0, false, {130, 120});
  Headless()->SetAutoAdvance(true);
  Application->ProcessMessages();
}

TEST_F(StdCtrlTest, ControlsHearThePointerComeAndGoAndMayRewriteTheirHint) {
  struct THinted : TButton {
    using TButton::TButton;
    void Dispatch(TMessage& m) override {
      if (m.Msg == CM_HINTSHOW) {
        auto* info = reinterpret_cast<THintInfo*>(m.LParam);
        info->HintStr = u"At " + platform::rtl::Utf8ToString(std::to_string(info->CursorPos.X));
        return;
      }
      TButton::Dispatch(m);
    }
  };
  auto* a = Add<THinted>(10, 10, 75, 25);
  a->Hint = u"x";
  a->SetShowHint(true);
  auto* b = Add<TButton>(10, 50, 75, 25);
  std::vector<std::string> log;
  for (auto [c, n] : {std::pair<TControl*, const char*>{a, "a"}, {b, "b"}}) {
    c->OnMouseEnter = [&log, n = std::string(n)](TObject*) { log.push_back(n + " enter"); };
    c->OnMouseLeave = [&log, n = std::string(n)](TObject*) { log.push_back(n + " leave"); };
  }
  Form->Show();
  Pump();
  InjectMouseMove({130, 120});
  Application->ProcessMessages();
  InjectMouseMove({130, 160});
  Application->ProcessMessages();
  InjectMouseMove({130, 120});
  Application->ProcessMessages();
  Headless()->SetAutoAdvance(false);
  Headless()->Advance(Application->HintPause + 1);
  Application->ProcessMessages();
  ASSERT_TRUE(Application->HintShowing());
  Headless()->SetAutoAdvance(true);
  InjectMouseMove({900, 900});  // off every window of ours
  Application->ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"a enter", "a leave", "b enter", "b leave", "a enter", "a leave"}));
  EXPECT_FALSE(Application->HintShowing());
}

TEST_F(StdCtrlTest, BalloonHintPointsAtItsTargetAndHidesItself) {
  TBalloonHint balloon(nullptr);
  balloon.Title = u"Name";
  balloon.Description = u"Enter a name of up to 40 characters.";
  balloon.Delay = 0;
  balloon.HideAfter = 4000;
  Headless()->SetAutoAdvance(false);
  balloon.ShowHint(TRect{200, 200, 300, 223});
  ASSERT_TRUE(balloon.ShowingHint());
  TRect r = balloon.Window()->BoundsRect();
  EXPECT_EQ(r.Top, 223);
  EXPECT_LE(r.Left, 250);
  EXPECT_GT(r.Right, 250);
  // Nine words take longer to read than the four seconds asked.
  EXPECT_EQ(balloon.ShownFor(), 4250);
  Headless()->Advance(4249);
  Application->ProcessMessages();
  EXPECT_TRUE(balloon.ShowingHint());
  Headless()->Advance(2);
  Application->ProcessMessages();
  EXPECT_FALSE(balloon.ShowingHint());
  Headless()->SetAutoAdvance(true);
}

// A balloon takes the width its text needs: a range a little wider than the
// limit keeps its last number on its line (at 1.5x it broke before
// "30,00"); a long text still breaks at the limit.
TEST_F(StdCtrlTest, ABalloonTakesTheWidthItsTextNeeds) {
  for (const int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    Headless()->SetDpi(dpi);
    for (const bool longText : {false, true}) {
      TBalloonHint balloon(nullptr);
      balloon.Title = u"Invalid Input";
      balloon.Description = longText ? u"Please provide a numeric value between -30,00 and 30,00 for the thickness of "
                                       u"the middle plate, or leave the field empty when it has none."
                                     : u"Please provide a numeric value between -30,00 and 30,00";
      balloon.Delay = 0;
      balloon.ShowHint(TRect{200, 200, 300, 223});
      ASSERT_TRUE(balloon.ShowingHint());
      THintWindow* w = balloon.Window();
      HDC dc = GetDC(w->Handle());
      HGDIOBJ old = SelectObject(dc, w->Font().Handle());
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      RECT r{0, 0, w->Width() - 2 * (8 * dpi / 96), 0};
      DrawTextW(dc, balloon.Description.c_str(), static_cast<int>(balloon.Description.size()), &r,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      SelectObject(dc, old);
      ReleaseDC(w->Handle(), dc);
      if (longText) {
        EXPECT_GT(r.bottom, tm.tmHeight);
        EXPECT_LE(w->Width(), (300 + 16) * dpi / 96 + 1);
      } else {
        EXPECT_EQ(r.bottom, tm.tmHeight) << "on one line";
      }
    }
  }
  Headless()->SetDpi(96);
}

// A balloon stays as long as it was asked to or as its words take to read,
// whichever is longer: two lines that went after two seconds stay for
// their reading; a balloon asked to stay stays.
TEST_F(StdCtrlTest, ABalloonStaysLongEnoughToReadItsWords) {
  struct Case {
    const char16_t *Title, *Description;
    int HideAfter, Shown;
  } cases[] = {
      {u"Invalid Input", u"The entered text exceeds the maximum allowed length.", 2000, 4500},
      {u"Invalid Input", u"An item with this name already exists. Please use a different value.", 4000, 5500},
      {u"", u"Too long.", 4000, 4000},
      {u"Invalid Input", u"Too long.", -1, -1},
  };
  Headless()->SetAutoAdvance(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.Description));
    TBalloonHint balloon(nullptr);
    balloon.Title = c.Title;
    balloon.Description = c.Description;
    balloon.Delay = 0;
    balloon.HideAfter = c.HideAfter;
    balloon.ShowHint(TRect{200, 200, 300, 223});
    EXPECT_EQ(balloon.ShownFor(), c.Shown);
    Headless()->Advance(c.Shown < 0 ? 60000 : c.Shown - 1);
    Application->ProcessMessages();
    EXPECT_TRUE(balloon.ShowingHint());
    Headless()->Advance(2);
    Application->ProcessMessages();
    EXPECT_EQ(balloon.ShowingHint(), c.Shown < 0);
  }
  Headless()->SetAutoAdvance(true);
}

// The balloon's window is its body and its stem: no frame or strip round the
// stem, which shows nothing of the window beside it.
TEST_F(StdCtrlTest, BalloonIsShapedToItsBodyAndStem) {
  TBalloonHint balloon(nullptr);
  balloon.Title = u"Invalid Input";
  balloon.Description = u"The input must not be an empty string.";
  balloon.Delay = 0;
  balloon.ShowHint(TRect{200, 200, 300, 223});
  ASSERT_TRUE(balloon.ShowingHint());
  HWND w = balloon.Window()->Handle();
  const TRect r = balloon.Window()->BoundsRect();
  EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_BORDER, 0);
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(w, shape), ERROR_REGION);
  const int tipX = 250 - r.Left;
  EXPECT_TRUE(PtInRegion(shape, tipX, 0)) << "the stem's tip";
  EXPECT_FALSE(PtInRegion(shape, 0, 0)) << "beside the stem";
  EXPECT_FALSE(PtInRegion(shape, tipX + 8, 2)) << "beside the stem";
  EXPECT_TRUE(PtInRegion(shape, 2, r.Height() - 2)) << "the body";
  DeleteObject(shape);
  UpdateWindow(w);
  // The frame's ink at the body's top edge away from the stem, and the
  // stem's inside in the balloon's colour where it meets the body.
  EXPECT_EQ(ReadWindowPixel(w, r.Width() - 3, 10) & 0xFFFFFF, Rgb(clInfoText));
  EXPECT_EQ(ReadWindowPixel(w, tipX, 10) & 0xFFFFFF, Rgb(clInfoBk));
}

// Balloons and hints stay inside the work area: moved left at the screen's
// right edge, above their target at its bottom or where below they would
// cover what must stay in sight.
TEST_F(StdCtrlTest, BalloonsAndHintsStayInsideTheScreen) {
  const TRect work{0, 0, 1920, 1040};
  struct Case {
    const char* Name;
    TBalloonHintStyle Style;
    TRect Target;
    std::vector<TRect> KeepClear;
    bool Above;
  } cases[] = {
      {"right edge", bhsBalloon, {1880, 300, 1918, 323}, {}, false},
      {"right edge, standard", bhsStandard, {1880, 300, 1918, 323}, {}, false},
      {"bottom", bhsBalloon, {400, 1010, 500, 1033}, {}, true},
      {"bottom, standard", bhsStandard, {400, 1010, 500, 1033}, {}, true},
      {"a button below", bhsBalloon, {400, 300, 500, 323}, {{420, 340, 495, 365}}, true},
      {"a button away", bhsBalloon, {400, 300, 500, 323}, {{1600, 340, 1675, 365}}, false},
  };
  for (int dpi : {96, 192}) {
    Headless()->SetDpi(dpi);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(dpi));
      TBalloonHint balloon(nullptr);
      balloon.Style = c.Style;
      balloon.Title = u"Invalid Input";
      balloon.Description = u"Please provide a number between 0 and 100 for this field.";
      balloon.Delay = 0;
      balloon.KeepClear = c.KeepClear;
      balloon.ShowHint(c.Target);
      ASSERT_TRUE(balloon.ShowingHint());
      const TRect r = balloon.Window()->BoundsRect();
      EXPECT_GE(r.Left, work.Left);
      EXPECT_LE(r.Right, work.Right);
      EXPECT_GE(r.Top, work.Top);
      EXPECT_LE(r.Bottom, work.Bottom);
      if (c.Above)
        EXPECT_EQ(r.Bottom, c.Target.Top);
      else
        EXPECT_EQ(r.Top, c.Target.Bottom);
      if (c.Style == bhsBalloon) {
        // The stem still points at the target's middle.
        const int mid = (c.Target.Left + c.Target.Right) / 2;
        HRGN shape = CreateRectRgn(0, 0, 0, 0);
        GetWindowRgn(balloon.Window()->Handle(), shape);
        EXPECT_TRUE(PtInRegion(shape, mid - r.Left, c.Above ? r.Height() - 1 : 0));
        DeleteObject(shape);
      }
    }
  }
  Headless()->SetDpi(96);
}

TEST_F(StdCtrlTest, ScrollBarStepsPagesAndKeepsThePageInsideTheRange) {
  auto* sb = Add<TScrollBar>(10, 10, 200, 17);
  sb->SetParams(0, 0, 99);
  sb->SetPageSize(10);
  sb->SmallChange = 1;
  sb->LargeChange = 10;
  std::vector<TScrollCode> codes;
  sb->OnScroll = [&](TObject*, TScrollCode c, int& pos) {
    codes.push_back(c);
    if (c == TScrollCode::scBottom) pos -= 5;  // a handler may move the target
  };
  ShowAndFocus(sb);
  Keys({VK_RIGHT, VK_NEXT});
  EXPECT_EQ(sb->Position(), 11);
  Keys({VK_END});
  EXPECT_EQ(sb->Position(), 85);
  Click({110 + 5, 110 + 5});  // the left arrow
  Application->ProcessMessages();
  EXPECT_EQ(sb->Position(), 84);
  Click({110 + 195, 110 + 5});  // the right arrow
  Click({110 + 195, 110 + 5});
  Application->ProcessMessages();
  EXPECT_EQ(sb->Position(), 86);
  Keys({VK_HOME});
  EXPECT_EQ(sb->Position(), 0);
  EXPECT_EQ(codes.size(), 7u);
  EXPECT_THROW(sb->SetParams(0, 0, 5), EInvalidOperation);  // smaller than the page
}

// A wrapped label shows all of its text: a word wider than the label (a
// path, a name from a memory stick) goes on over the next lines instead of
// being cut at the label's edge; the label grows to hold it.
TEST_F(StdCtrlTest, AWrappedLabelBreaksAWordTooWideForIt) {
  Form->SetBounds(50, 50, 300, 300);
  Form->SetColor(clBtnFace);
  auto* l = Add<TLabel>(10, 10, 120, 17);
  l->WordWrap = true;
  l->SetCaption(u"W");
  const int oneLine = l->Height();
  l->SetCaption(u"Left: /media/stick/korvanthe-sync/inspections/{AAAAAAAA-0000-0000-0000-000000000001}");
  EXPECT_GE(l->Height(), 4 * oneLine);
  EXPECT_LE(l->Width(), 120);
  Form->Show();
  Pump();
  // The last line holds the end of the word.
  const uint32_t face = ReadWindowPixel(Form->Handle(), 280, 280);
  bool ink = false;
  for (int y = l->Top() + l->Height() - oneLine; y < l->Top() + l->Height() && !ink; ++y)
    for (int x = l->Left(); x < l->Left() + l->Width() && !ink; ++x) ink = ReadWindowPixel(Form->Handle(), x, y) != face;
  EXPECT_TRUE(ink);
}

TEST_F(StdCtrlTest, AFormWithEveryStandardControlPaintsThemAll) {
  Form->SetBounds(50, 50, 460, 330);
  Form->SetColor(clBtnFace);
  auto* l = Add<TLabel>(10, 10, 60, 17);
  l->SetCaption(u"&Label");
  Add<TEdit>(80, 8, 150, 23)->SetText(u"Edit");
  auto* memo = Add<TMemo>(80, 40, 150, 60);
  memo->SetText(u"Memo line 1\r\nline 2");
  auto* b = Add<TButton>(250, 8, 75, 25);
  b->SetCaption(u"Button");
  b->SetDefault(true);
  auto* cb = Add<TCheckBox>(250, 45, 120, 17);
  cb->SetCaption(u"Check box");
  cb->SetChecked(true);
  auto* combo = Add<TComboBox>(80, 110, 150, 23);
  combo->Items().Add(u"Combo box");
  combo->SetItemIndex(0);
  auto* clb = Add<TCheckListBox>(250, 75, 150, 60);
  clb->Items().Add(u"First");
  clb->Items().Add(u"Second");
  clb->SetChecked(1, true);
  Add<TStaticText>(10, 145, 100, 17)->SetCaption(u"Static text");
  auto* panel = Add<TPanel>(10, 170, 200, 50);
  panel->SetCaption(u"Panel");
  auto* bar = Add<TProgressBar>(10, 230, 200, 17);
  bar->SetPosition(60);
  Add<TScrollBar>(10, 255, 200, 17);
  Add<TNumberBox>(250, 150, 80, 23)->SetValueInt(42);
  Form->Show();
  Pump();
  auto path = std::filesystem::temp_directory_path() / ("velmora_vcl_form_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(WriteWindowPng(Form->Handle(), path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
  if (!std::getenv("VELMORA_KEEP_SHOTS")) std::filesystem::remove(path);
  // Every control drew something other than the form's face inside itself.
  uint32_t face = ReadWindowPixel(Form->Handle(), 440, 310);
  for (int i = 0; i < Form->ControlCount(); ++i) {
    TControl* c = Form->Controls(i);
    bool differs = false;
    for (int y = c->Top(); y < c->Top() + c->Height() && !differs; ++y)
      for (int x = c->Left(); x < c->Left() + c->Width() && !differs; ++x)
        differs = ReadWindowPixel(Form->Handle(), x, y) != face;
    EXPECT_TRUE(differs) << platform::rtl::StringToUtf8(c->ClassName());
  }
}

TEST_F(StdCtrlTest, StaticTextAcceleratorFocusesItsControl) {
  auto* e = Add<TEdit>(100, 10, 100, 23);
  auto* other = Add<TEdit>(100, 50, 100, 23);
  auto* t = Add<TStaticText>(10, 10, 80, 17);
  t->SetCaption(u"&Width");
  t->FocusControl = e;
  ShowAndFocus(other);
  InjectKey(VK_MENU, true);
  Keys({'W'});
  InjectKey(VK_MENU, false);
  Application->ProcessMessages();
  EXPECT_TRUE(e->Focused());
  EXPECT_TRUE(IsAccel(u'w', u"&Width"));
  EXPECT_FALSE(IsAccel(u'w', u"&&Width"));
}

}  // namespace
}  // namespace vcltest
