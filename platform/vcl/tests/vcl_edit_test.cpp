// The single-line edit: keys, clipboard, undo, mouse, the edit messages,
// notices and colours asked of the parent, and a caller's subclass.
#include <vector>

#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/vcl/vcl_textfield.h"

namespace vcltest {
namespace {

// A parent that records the edit's notices and may answer its colour question.
class TRecordingParent : public TCustomControl {
 public:
  explicit TRecordingParent(TComponent* AOwner) : TCustomControl(AOwner) { ControlStyle |= csAcceptsControls; }
  ~TRecordingParent() override {
    if (FBrush) DeleteObject(FBrush);
  }
  std::vector<uint16_t> Notices;
  std::vector<UINT> ColorQuestions;
  COLORREF Back = 0, Fore = 0;
  bool AnswerColors = false;

 protected:
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_COMMAND) {
      Notices.push_back(HIWORD(m.WParam));
      return;
    }
    if (m.Msg == WM_CTLCOLOREDIT || m.Msg == WM_CTLCOLORSTATIC) {
      ColorQuestions.push_back(m.Msg);
      if (AnswerColors) {
        if (!FBrush) FBrush = CreateSolidBrush(Back);
        SetTextColor(reinterpret_cast<HDC>(m.WParam), Fore);
        SetBkColor(reinterpret_cast<HDC>(m.WParam), Back);
        m.Result = reinterpret_cast<LRESULT>(FBrush);
      }
      return;
    }
    TCustomControl::Dispatch(m);
  }

 private:
  HBRUSH FBrush = nullptr;
};

class EditTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Host = Add<TRecordingParent>(0, 0, 400, 300);
    E = AddEdit(10, 10);
    ShowAndFocus(E);
  }
  TEdit* AddEdit(int x, int y) {
    auto* e = new TEdit(Form);
    e->SetParent(Host);
    e->SetBounds(x, y, 200, 23);
    return e;
  }
  // The screen point of a text position of an edit (its left edge).
  POINT At(TEdit* e, int pos) {
    TPoint p = e->ClientToScreen(TPoint{0, 11});
    return POINT{p.X + 1 + e->Canvas().TextWidth(e->Text().substr(0, static_cast<size_t>(pos))), p.Y};
  }
  TRecordingParent* Host = nullptr;
  TEdit* E = nullptr;
};

struct TKeyStep {
  int vk = 0;
  TShiftState mods = 0;
  const char16_t* text = nullptr;  // typed instead of a key when set
};

struct TKeyCase {
  const char16_t* start;
  int anchor, caret;
  std::vector<TKeyStep> steps;
  const char16_t* text;
  int selStart, selLength;
};

TEST_F(EditTest, KeySequencesGiveTheirTextAndSelection) {
  const String emoji = u"a\U0001F600b";  // a surrogate pair between two letters
  const std::vector<TKeyCase> cases = {
      {u"hello", 5, 5, {{VK_LEFT}, {VK_LEFT}, {VK_HOME, ssShift}}, u"hello", 0, 3},
      {u"hello", 0, 5, {{VK_LEFT}}, u"hello", 0, 0},
      {u"hello", 0, 5, {{VK_RIGHT}}, u"hello", 5, 0},
      {u"hello", 1, 3, {{0, 0, u"XY"}}, u"hXYlo", 3, 0},
      {u"hello", 1, 1, {{VK_END}}, u"hello", 5, 0},
      {u"hello", 3, 3, {{VK_HOME}}, u"hello", 0, 0},
      {u"one two  three", 14, 14, {{VK_LEFT, ssCtrl}, {VK_LEFT, ssCtrl}}, u"one two  three", 4, 0},
      {u"one two  three", 0, 0, {{VK_RIGHT, ssCtrl}, {VK_RIGHT, ssCtrl}}, u"one two  three", 9, 0},
      {u"one two", 7, 7, {{VK_LEFT, ssCtrl | ssShift}}, u"one two", 4, 3},
      {u"a.b", 0, 0, {{VK_RIGHT, ssCtrl}}, u"a.b", 1, 0},
      {u"abc", 0, 0, {{VK_BACK}}, u"abc", 0, 0},
      {u"abc", 3, 3, {{VK_DELETE}}, u"abc", 3, 0},
      {u"abc", 1, 1, {{VK_DELETE}, {VK_BACK}}, u"c", 0, 0},
      {u"abc", 0, 3, {{VK_BACK}}, u"", 0, 0},
      {u"abc", 1, 1, {{'A', ssCtrl}}, u"abc", 0, 3},
      {u"abc", 1, 1, {{VK_END, ssShift}, {VK_DELETE}}, u"a", 1, 0},
      {u"abc", 3, 3, {{VK_LEFT, ssShift}, {VK_LEFT, ssShift}, {VK_RIGHT, ssShift}}, u"abc", 2, 1},
      {emoji.c_str(), 4, 4, {{VK_LEFT}, {VK_LEFT}}, emoji.c_str(), 1, 0},
      {emoji.c_str(), 3, 3, {{VK_BACK}}, u"ab", 1, 0},
      {emoji.c_str(), 1, 1, {{VK_RIGHT, ssShift}}, emoji.c_str(), 1, 2},
      {u"ab", 2, 2, {{0, 0, u"\t\x01"}}, u"ab", 2, 0},  // control characters are not typed
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.start));
    E->SetText(c.start);
    E->Perform(EM_SETSEL, static_cast<WPARAM>(c.anchor), c.caret);
    for (const TKeyStep& s : c.steps) {
      if (s.text)
        Type(s.text);
      else
        Press(s.vk, s.mods);
    }
    EXPECT_EQ(E->Text(), c.text);
    EXPECT_EQ(E->SelStart(), c.selStart);
    EXPECT_EQ(E->SelLength(), c.selLength);
  }
}

TEST_F(EditTest, EnteringSelectsAllButComingBackWithTheWindowKeepsTheSelection) {
  auto* other = AddEdit(10, 50);
  other->SetText(u"other");
  E->SetText(u"first");
  other->SetFocus();
  Pump();
  EXPECT_EQ(other->SelText(), u"other");
  Press(VK_TAB, ssShift);
  ASSERT_TRUE(E->Focused());
  EXPECT_EQ(E->SelText(), u"first");
  Press(VK_LEFT);
  Press(VK_RIGHT);
  TForm second(nullptr);
  second.SetBounds(150, 150, 100, 100);
  second.Show();
  Pump();
  SetActiveWindow(Form->Handle());
  Pump();
  EXPECT_TRUE(E->Focused());
  EXPECT_EQ(E->SelLength(), 0);
  EXPECT_EQ(E->SelStart(), 1);
  // AutoSelect off: entering leaves the caret where it was.
  other->AutoSelect = false;
  other->Perform(EM_SETSEL, 2, 2);
  Press(VK_TAB);
  ASSERT_TRUE(other->Focused());
  EXPECT_EQ(other->SelLength(), 0);
}

TEST_F(EditTest, ClipboardCarriesTextBetweenEditsAndFromOutside) {
  auto* other = AddEdit(10, 50);
  E->SetText(u"alpha beta");
  E->Perform(EM_SETSEL, 6, 10);
  Press('C', ssCtrl);
  EXPECT_EQ(ClipboardText(), u"beta");
  other->SetFocus();
  Pump();
  Press('V', ssCtrl);
  EXPECT_EQ(other->Text(), u"beta");
  // Cut with Shift+Delete, paste with Shift+Insert, copy with Ctrl+Insert.
  other->Perform(EM_SETSEL, 0, 2);
  Press(VK_DELETE, ssShift);
  EXPECT_EQ(other->Text(), u"ta");
  Press(VK_END);
  Press(VK_INSERT, ssShift);
  EXPECT_EQ(other->Text(), u"tabe");
  other->Perform(EM_SETSEL, 0, 1);
  Press(VK_INSERT, ssCtrl);
  EXPECT_EQ(ClipboardText(), u"t");
  Press('X', ssCtrl);
  EXPECT_EQ(other->Text(), u"abe");

  // Text another program put there: a line break ends what a single line takes.
  PutOnClipboard(u"first line\r\nsecond line");
  E->SetFocus();
  Pump();
  E->Perform(EM_SETSEL, 0, -1);
  Press('V', ssCtrl);
  EXPECT_EQ(E->Text(), u"first line");
  // What MaxLength has no room for is refused whole, never cut; what fits goes in.
  E->SetText(u"ab");
  E->MaxLength = 4;
  E->Perform(EM_SETSEL, 2, 2);
  PutOnClipboard(u"123456");
  E->PasteFromClipboard();
  EXPECT_EQ(E->Text(), u"ab");
  PutOnClipboard(u"12");
  E->PasteFromClipboard();
  EXPECT_EQ(E->Text(), u"ab12");

  // The messages do what the keys do.
  E->MaxLength = 0;
  E->SetText(u"one two");
  E->Perform(EM_SETSEL, 0, 3);
  SendMessageW(E->Handle(), WM_COPY, 0, 0);
  EXPECT_EQ(ClipboardText(), u"one");
  SendMessageW(E->Handle(), WM_CUT, 0, 0);
  EXPECT_EQ(E->Text(), u" two");
  SendMessageW(E->Handle(), WM_PASTE, 0, 0);
  EXPECT_EQ(E->Text(), u"one two");
  E->Perform(EM_SETSEL, 3, 7);
  SendMessageW(E->Handle(), WM_CLEAR, 0, 0);
  EXPECT_EQ(E->Text(), u"one");
  EXPECT_EQ(ClipboardText(), u"one");  // clearing leaves the clipboard alone
  // Read-only: nothing changes the text, cutting copies nothing either; copying works.
  E->ReadOnly = true;
  E->SelectAll();
  PutOnClipboard(u"zzz");
  Press('V', ssCtrl);
  Press('X', ssCtrl);
  EXPECT_EQ(E->Text(), u"one");
  EXPECT_EQ(ClipboardText(), u"zzz");
  Press('C', ssCtrl);
  EXPECT_EQ(ClipboardText(), u"one");
}

TEST_F(EditTest, PasswordEditCopiesNothingAndShowsItsCharacter) {
  E->PasswordChar = u'*';
  E->SetText(u"secret pass");
  PutOnClipboard(u"before");
  E->SelectAll();
  Press('C', ssCtrl);
  Press(VK_INSERT, ssCtrl);
  Press('X', ssCtrl);
  SendMessageW(E->Handle(), WM_COPY, 0, 0);
  SendMessageW(E->Handle(), WM_CUT, 0, 0);
  EXPECT_EQ(ClipboardText(), u"before");
  EXPECT_EQ(E->Text(), u"secret pass");
  // A password is one word: Ctrl+Left goes to its start.
  Press(VK_END);
  Press(VK_LEFT, ssCtrl);
  EXPECT_EQ(E->SelStart(), 0);
  // Pasting into it works.
  Press('V', ssCtrl);
  EXPECT_EQ(E->Text(), u"beforesecret pass");
  EXPECT_EQ(SendMessageW(E->Handle(), EM_GETPASSWORDCHAR, 0, 0), u'*');
  // Shown as asterisks: the painted text is the same for two texts of one length.
  auto shot = [&] {
    E->Invalidate();
    Pump();
    std::vector<uint32_t> px;
    for (int y = 4; y < 19; ++y)
      for (int x = 3; x < 100; ++x) px.push_back(ReadWindowPixel(E->Handle(), x, y));
    return px;
  };
  Form->SetFocus();
  E->SetText(u"abcdef");
  auto a = shot();
  E->SetText(u"WXYZ!?");
  EXPECT_EQ(shot(), a);
  SendMessageW(E->Handle(), EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_NE(shot(), a);
}

TEST_F(EditTest, UndoSwapsTheTextBackAndForth) {
  Type(u"abc");
  EXPECT_TRUE(E->CanUndo());
  Press('Z', ssCtrl);
  EXPECT_EQ(E->Text(), u"");  // the typing was one change
  Press('Z', ssCtrl);
  EXPECT_EQ(E->Text(), u"abc");
  // A caret move starts a new change.
  Press(VK_LEFT);
  Type(u"X");
  EXPECT_EQ(E->Text(), u"abXc");
  EXPECT_EQ(SendMessageW(E->Handle(), EM_UNDO, 0, 0), TRUE);
  EXPECT_EQ(E->Text(), u"abc");
  SendMessageW(E->Handle(), WM_UNDO, 0, 0);
  EXPECT_EQ(E->Text(), u"abXc");
  // Backspaces in a row are one change; typing over a selection is one with the selection.
  Press(VK_END);
  Press(VK_BACK);
  Press(VK_BACK);
  EXPECT_EQ(E->Text(), u"ab");
  E->Undo();
  EXPECT_EQ(E->Text(), u"abXc");
  E->Perform(EM_SETSEL, 1, 3);
  Type(u"12");
  EXPECT_EQ(E->Text(), u"a12c");
  E->Undo();
  EXPECT_EQ(E->Text(), u"abXc");
  EXPECT_EQ(E->SelText(), u"bX");
  // A paste is undone as a whole.
  PutOnClipboard(u"pasted");
  Press(VK_END);
  Press('V', ssCtrl);
  Press('Z', ssCtrl);
  EXPECT_EQ(E->Text(), u"abXc");
  // Setting the text empties the buffer; so does EM_EMPTYUNDOBUFFER.
  E->SetText(u"new");
  EXPECT_EQ(SendMessageW(E->Handle(), EM_CANUNDO, 0, 0), FALSE);
  Press('Z', ssCtrl);
  EXPECT_EQ(E->Text(), u"new");
  Type(u"!");
  EXPECT_TRUE(E->CanUndo());
  SendMessageW(E->Handle(), EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(E->CanUndo());
  // EM_REPLACESEL can be undone when asked to be.
  SendMessageW(E->Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"?"));
  EXPECT_FALSE(E->CanUndo());
  SendMessageW(E->Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"#\nignored"));
  EXPECT_EQ(E->Text(), u"new!?#");
  E->Undo();
  EXPECT_EQ(E->Text(), u"new!?");
}

TEST_F(EditTest, EditMessagesSelectLimitAndReport) {
  E->SetText(u"hello world");
  SendMessageW(E->Handle(), EM_SETSEL, 0, -1);
  uint32_t start = 99, end = 99;
  LRESULT r = SendMessageW(E->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 11u);
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(r)), 0);
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(r)), 11);
  // The caret goes to the second position; -1 as the start only removes the selection.
  SendMessageW(E->Handle(), EM_SETSEL, 8, 2);
  EXPECT_EQ(E->SelText(), u"llo wo");
  SendMessageW(E->Handle(), EM_SETSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(E->SelLength(), 0);
  EXPECT_EQ(E->SelStart(), 2);

  SendMessageW(E->Handle(), EM_LIMITTEXT, 12, 0);
  EXPECT_EQ(E->MaxLength, 12);
  EXPECT_EQ(SendMessageW(E->Handle(), EM_GETLIMITTEXT, 0, 0), 12);
  Press(VK_END);
  Type(u"!?");
  EXPECT_EQ(E->Text(), u"hello world!");

  // Modified: the user's changes set it, the program's text clears it.
  EXPECT_TRUE(E->Modified());
  EXPECT_EQ(SendMessageW(E->Handle(), EM_GETMODIFY, 0, 0), TRUE);
  SendMessageW(E->Handle(), EM_SETMODIFY, FALSE, 0);
  EXPECT_FALSE(E->Modified());
  E->SetText(u"abc");
  EXPECT_FALSE(E->Modified());

  SendMessageW(E->Handle(), EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(E->ReadOnly);
  Type(u"x");
  Press(VK_BACK);
  EXPECT_EQ(E->Text(), u"abc");
  SendMessageW(E->Handle(), EM_SETREADONLY, FALSE, 0);
  Type(u"x");
  EXPECT_EQ(E->Text(), u"abcx");

  // The window text is the edit's text both ways.
  SetWindowTextW(E->Handle(), u"from outside");
  EXPECT_EQ(E->Text(), u"from outside");
  EXPECT_EQ(GetWindowTextLengthW(E->Handle()), 12);
  WCHAR buf[6];
  EXPECT_EQ(GetWindowTextW(E->Handle(), buf, 6), 5);
  EXPECT_EQ(String(buf), u"from ");

  // Margins move the text.
  SendMessageW(E->Handle(), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(7, 5));
  EXPECT_EQ(SendMessageW(E->Handle(), EM_GETMARGINS, 0, 0), MAKELPARAM(7, 5));
  SendMessageW(E->Handle(), EM_SETMARGINS, EC_USEFONTINFO, 0);
  EXPECT_EQ(SendMessageW(E->Handle(), EM_GETMARGINS, 0, 0), MAKELPARAM(1, 1));
}

// A paste of a million characters shows at once, its end in view where
// the caret is, and is undone whole; into an edit that takes fewer it is
// refused whole (never cut), its parent hears EN_MAXTEXT and the field
// says so once with the paste's length.
TEST_F(EditTest, ALongPasteShowsItsEndAndWhatDoesNotFitIsRefusedWhole) {
  std::vector<std::pair<int, int>> said;
  SetTextTooLongHandler([&](TWinControl* field, int length, int maxLength) {
    EXPECT_EQ(field, E);
    said.emplace_back(length, maxLength);
  });
  E->SetText(u"start");
  Press(VK_END);
  String pasted(1000000, u'w');
  pasted += u"END";
  PutOnClipboard(pasted);
  Press('V', ssCtrl);
  Pump();
  ASSERT_EQ(E->Text().size(), 1000008u);
  EXPECT_EQ(E->SelStart(), 1000008);
  // What shows is the text's end: a click at the left edge lands a
  // screenful before it, one at the right edge at the end itself.
  const TPoint left = E->ClientToScreen(TPoint{2, 11}), right = E->ClientToScreen(TPoint{E->ClientWidth() - 2, 11});
  Click(POINT{left.X, left.Y});
  Pump();
  EXPECT_GT(E->SelStart(), 1000008 - 200);
  EXPECT_LT(E->SelStart(), 1000008 - 10);
  Headless()->Advance(1000);  // no double click
  Click(POINT{right.X, right.Y});
  Pump();
  EXPECT_EQ(E->SelStart(), 1000008);
  Press(VK_HOME);
  Headless()->Advance(1000);
  Click(POINT{right.X, right.Y});
  Pump();
  EXPECT_GT(E->SelStart(), 10);  // the beginning in view again
  EXPECT_LT(E->SelStart(), 200);
  Press('Z', ssCtrl);
  EXPECT_EQ(E->Text(), u"start");
  EXPECT_TRUE(said.empty());

  Host->Notices.clear();
  E->MaxLength = 100;
  E->SelectAll();
  Press('V', ssCtrl);
  EXPECT_EQ(E->Text(), u"start");
  EXPECT_EQ(said, (std::vector<std::pair<int, int>>{{1000003, 100}}));
  EXPECT_EQ(Host->Notices, (std::vector<uint16_t>{EN_MAXTEXT}));
  SetTextTooLongHandler(nullptr);
}

TEST_F(EditTest, ParentHearsUpdateAndChangeAndChoosesTheColours) {
  int changes = 0;
  E->OnChange = [&](TObject*) { ++changes; };
  Host->Notices.clear();
  Type(u"a");
  SetWindowTextW(E->Handle(), u"set");
  Press(VK_LEFT);  // moves only: no notice
  EXPECT_EQ(Host->Notices, (std::vector<uint16_t>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
  EXPECT_EQ(changes, 2);
  auto* other = AddEdit(10, 50);
  Pump();
  Host->Notices.clear();
  other->SetFocus();
  Pump();
  EXPECT_EQ(Host->Notices, (std::vector<uint16_t>{EN_KILLFOCUS, EN_SETFOCUS}));

  // The parent's answer paints the background and the text.
  Host->ColorQuestions.clear();
  Host->AnswerColors = true;
  Host->Back = RGB(255, 0, 0);
  Host->Fore = RGB(0, 0, 255);
  E->SetText(u"WWWW");
  E->Invalidate();
  Pump();
  ASSERT_FALSE(Host->ColorQuestions.empty());
  EXPECT_EQ(Host->ColorQuestions.back(), WM_CTLCOLOREDIT);
  EXPECT_EQ(ReadWindowPixel(E->Handle(), 150, 11), 0xFFFF0000u);
  bool blue = false;
  for (int x = 3; x < 40; ++x)
    for (int y = 4; y < 19; ++y) blue = blue || ReadWindowPixel(E->Handle(), x, y) == 0xFF0000FFu;
  EXPECT_TRUE(blue);
  // A read-only edit asks as a static does.
  E->ReadOnly = true;
  E->Invalidate();
  Pump();
  EXPECT_EQ(Host->ColorQuestions.back(), WM_CTLCOLORSTATIC);
}

TEST_F(EditTest, FontMessagesAndInputMethodCharacters) {
  LOGFONTW lf;
  lf.lfHeight = -20;
  lf.lfWeight = 700;
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"DejaVu Sans", 12);
  HFONT f = CreateFontIndirectW(&lf);
  SendMessageW(E->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  EXPECT_EQ(E->Font().Height(), -20);
  EXPECT_EQ(E->Font().Style(), fsBold);
  LOGFONTW back;
  auto got = reinterpret_cast<HFONT>(SendMessageW(E->Handle(), WM_GETFONT, 0, 0));
  ASSERT_NE(GetObjectW(got, sizeof back, &back), 0);
  EXPECT_EQ(back.lfHeight, -20);
  DeleteObject(f);

  // An input method's characters, as the system delivers them, type text.
  PostMessageW(E->Handle(), WM_IME_CHAR, u'\u00E4', 0);
  PostMessageW(E->Handle(), WM_IME_CHAR, u'\u6F22', 0);
  Application->ProcessMessages();
  Type(u"\u5B57");
  EXPECT_EQ(E->Text(), u"\u00E4\u6F22\u5B57");
  // A number box filters them as it filters typed characters.
  auto* n = new TNumberBox(Form);
  n->SetParent(Host);
  n->SetBounds(10, 50, 100, 23);
  n->SetFocus();
  Pump();
  PostMessageW(n->Handle(), WM_IME_CHAR, u'\u6F22', 0);
  PostMessageW(n->Handle(), WM_IME_CHAR, u'7', 0);
  Application->ProcessMessages();
  EXPECT_EQ(n->Text(), u"7");
}

TEST_F(EditTest, AClickFocusesAnEditThatTabPassesBy) {
  TEdit* other = AddEdit(10, 50);
  other->SetTabStop(false);  // as an edit placed inside rich content
  Pump();
  ASSERT_TRUE(E->Focused());
  Click(At(other, 0));
  Application->ProcessMessages();
  EXPECT_TRUE(other->Focused());
  InjectText(u"x");
  Application->ProcessMessages();
  EXPECT_EQ(other->Text(), u"x");
  EXPECT_EQ(E->Text(), u"");
}

TEST_F(EditTest, MouseSelectsByDraggingShiftClickAndDoubleClick) {
  E->SetText(u"alpha beta gamma");
  Pump();
  Click(At(E, 2));
  Application->ProcessMessages();
  EXPECT_EQ(E->SelStart(), 2);
  EXPECT_EQ(E->SelLength(), 0);
  InjectKey(VK_SHIFT, true);
  Click(At(E, 5));
  InjectKey(VK_SHIFT, false);
  Application->ProcessMessages();
  EXPECT_EQ(E->SelText(), u"pha");
  // Dragging from the start of "gamma" to its end.
  InjectMouseButton(0, true, At(E, 11));
  InjectMouseMove(At(E, 14));
  InjectMouseMove(At(E, 16));
  InjectMouseButton(0, false, At(E, 16));
  Application->ProcessMessages();
  EXPECT_EQ(E->SelText(), u"gamma");
  // A double click selects the word under it.
  POINT p = At(E, 8);
  Click(p);
  Click(p);
  Application->ProcessMessages();
  EXPECT_EQ(E->SelText(), u"beta");
  // A line longer than the edit scrolls to keep the caret in view: a click at
  // the right edge then lands near the end, after Home near the start.
  E->SetText(String(60, u'W'));
  TPoint left = E->ClientToScreen(TPoint{2, 11}), right = E->ClientToScreen(TPoint{E->ClientWidth() - 2, 11});
  Press(VK_END);
  Pump();
  Click(POINT{right.X, right.Y});
  Application->ProcessMessages();
  EXPECT_GE(E->SelStart(), 58);
  Press(VK_HOME);
  Pump();
  Click(POINT{left.X, left.Y});
  Application->ProcessMessages();
  EXPECT_LE(E->SelStart(), 1);
  // A centred or right-aligned text that fits sits where its alignment puts it.
  E->SetText(u"WW");
  E->Alignment = TAlignment::taCenter;
  E->Invalidate();
  Pump();
  TPoint mid = E->ClientToScreen(TPoint{E->ClientWidth() / 2, 11});
  Click(POINT{mid.X, mid.Y});
  Application->ProcessMessages();
  EXPECT_EQ(E->SelStart(), 1);
  E->Alignment = TAlignment::taRightJustify;
  E->Invalidate();
  Pump();
  Click(POINT{mid.X, mid.Y});
  Application->ProcessMessages();
  EXPECT_EQ(E->SelStart(), 0);
  Click(POINT{right.X, right.Y});
  Application->ProcessMessages();
  EXPECT_EQ(E->SelStart(), 2);
}

// A caller's window procedure in front of the edit's own.
WNDPROC gOldProc = nullptr;
LRESULT UpperCaseProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CHAR && wp >= u'a' && wp <= u'z') wp -= 32;
  if (msg == WM_KEYDOWN && wp == VK_DELETE) return 0;  // swallowed
  return CallWindowProcW(gOldProc, h, msg, wp, lp);
}

TEST_F(EditTest, ASubclassedEditPassesMessagesOnThroughItsOldProcedure) {
  HWND h = E->Handle();
  gOldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UpperCaseProc)));
  ASSERT_NE(gOldProc, nullptr);
  Type(u"abc");
  Press(VK_HOME);
  Press(VK_DELETE);
  EXPECT_EQ(E->Text(), u"ABC");
  SendMessageW(h, EM_SETSEL, 0, 1);
  SendMessageW(h, WM_CUT, 0, 0);
  EXPECT_EQ(E->Text(), u"BC");
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gOldProc));
  Type(u"a");
  EXPECT_EQ(E->Text(), u"aBC");
}

// A caller's border, painted over the frame after the edit's own handling.
LRESULT RedBorderProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = CallWindowProcW(gOldProc, h, msg, wp, lp);
  if (msg == WM_NCPAINT) {
    HDC dc = GetWindowDC(h);
    RECT wr;
    GetWindowRect(h, &wr);
    RECT all{0, 0, wr.right - wr.left, wr.bottom - wr.top};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FrameRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(h, dc);
  }
  return r;
}

TEST_F(EditTest, TheBorderIsTheFrameOfTheWindowAndASubclassMayPaintIt) {
  EXPECT_EQ(E->ClientWidth(), E->Width() - 4);
  HWND h = E->Handle();
  gOldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RedBorderProc)));
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
  Pump();
  EXPECT_EQ(ReadWindowPixel(h, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(ReadWindowPixel(h, E->Width() - 1, 5), 0xFFFF0000u);
  EXPECT_NE(ReadWindowPixel(h, 1, 5), 0xFFFF0000u);  // the rest of the edge is the system's
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gOldProc));
  // Without a border the client area is the whole control.
  E->SetText(u"kept");
  E->SetBorderStyle(TBorderStyle::bsNone);
  EXPECT_EQ(E->ClientWidth(), E->Width());
  EXPECT_EQ(E->Text(), u"kept");
  EXPECT_EQ(GetWindowLongW(E->Handle(), GWL_EXSTYLE) & static_cast<LONG>(WS_EX_CLIENTEDGE), 0);
}

}  // namespace
}  // namespace vcltest
