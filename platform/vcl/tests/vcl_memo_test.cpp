// The multi-line edit driven with real keys, pointer input, clipboard and
// edit messages; rows, caret and scroll bars read back from the window.
#include "platform/vcl/vcl_memo.h"

#include "platform/vcl/tests/vcl_test_util.h"

namespace vcltest {
namespace {

constexpr TShiftState S = ssShift, C = ssCtrl;

class MemoTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Memo = Add<TMemo>(10, 10, 300, 120);
  }
  void TearDown() override {
    FormFixture::TearDown();
    Headless()->Advance(1000);  // no double click across tests
  }
  int TextW(const String& s) {
    TBitmap b(1, 1);
    b.Canvas().Font().Assign(Memo->Font());
    return b.Canvas().TextWidth(s);
  }
  int LineH() {
    TBitmap b(1, 1);
    b.Canvas().Font().Assign(Memo->Font());
    return b.Canvas().TextHeight(u"W");
  }
  // The frame's width: the client area starts this far into the window.
  int Edge() {
    POINT o{0, 0};
    ClientToScreen(Memo->Handle(), &o);
    RECT w;
    GetWindowRect(Memo->Handle(), &w);
    return o.x - w.left;
  }
  // A point on the text: px pixels into shown row `row`, in screen coordinates.
  POINT At(int row, int px) {
    TPoint o = Memo->ClientOrigin();
    return POINT{o.X + 2 + px, o.Y + 1 + row * LineH() + LineH() / 2};
  }
  // A pixel of the memo's client area.
  uint32_t Px(int x, int y) { return ReadWindowPixel(Memo->Handle(), x + Edge(), y + Edge()) & 0xFFFFFF; }
  // Whether anything other than the background is painted in a client rectangle.
  // Whether the caret's full-height line stands at x (one pixel either way) on shown row `row`.
  bool CaretAt(int x, int row) {
    int lh = LineH();
    for (int cx = x - 1; cx <= x + 1; ++cx) {
      bool full = true;
      for (int y = 1 + row * lh; y < 1 + (row + 1) * lh && full; ++y) full = Px(cx, y) == Rgb(clWindowText);
      if (full) return true;
    }
    return false;
  }
  bool Ink(int left, int top, int right, int bottom) {
    uint32_t bg = Rgb(Memo->Color());
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (Px(x, y) != bg) return true;
    return false;
  }
  SCROLLINFO Bar(int bar) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    GetScrollInfo(Memo->Handle(), bar, &si);
    return si;
  }
  TMemo* Memo = nullptr;
};

struct MemoStep {
  TShiftState Mods = 0;
  int Vk = 0;
  const char16_t* Typed = nullptr;
};

struct KeyCase {
  const char16_t* Text;
  int SelFrom, SelTo;  // EM_SETSEL before the keys (the caret at SelTo)
  std::vector<MemoStep> Steps;
  const char16_t* Result;
  int SelStart, SelLength;
  TPoint Caret;  // (column, line)
};

TEST_F(MemoTest, KeysEditMoveAndSelectOverTheWholeTextWithCrLfCountingTwo) {
  const KeyCase cases[] = {
      // Shift+arrows extend across a line break, which counts two characters.
      {u"abc\r\ndef", 0, 0, {{0, VK_RIGHT}, {0, VK_RIGHT}, {S, VK_DOWN}}, u"abc\r\ndef", 2, 5, {2, 1}},
      {u"ab\r\ncd", 4, 4, {{S, VK_LEFT}}, u"ab\r\ncd", 2, 2, {2, 0}},
      {u"hello world", 1, 1, {{S, VK_END}}, u"hello world", 1, 10, {11, 0}},
      {u"hello world", 5, 5, {{S, VK_HOME}}, u"hello world", 0, 5, {0, 0}},
      // Words: over the word, then the blanks; punctuation is a word of its own.
      {u"foo bar.baz qux", 0, 0, {{C, VK_RIGHT}, {C, VK_RIGHT}}, u"foo bar.baz qux", 7, 0, {7, 0}},
      {u"foo bar.baz qux", 7, 7, {{C | S, VK_LEFT}}, u"foo bar.baz qux", 4, 3, {4, 0}},
      {u"one\r\ntwo", 5, 5, {{C, VK_LEFT}}, u"one\r\ntwo", 3, 0, {3, 0}},
      {u"one\r\ntwo", 3, 3, {{C, VK_RIGHT}}, u"one\r\ntwo", 5, 0, {0, 1}},
      // Whole text.
      {u"ab\r\ncd\r\nef", 4, 4, {{C | S, VK_END}}, u"ab\r\ncd\r\nef", 4, 6, {2, 2}},
      {u"ab\r\ncd\r\nef", 4, 4, {{C | S, VK_HOME}}, u"ab\r\ncd\r\nef", 0, 4, {0, 0}},
      {u"ab\r\ncd", 1, 1, {{C, 'A'}, {0, 0, u"x"}}, u"x", 1, 0, {1, 0}},
      // A selection collapses to the side the arrow points at.
      {u"abcdef", 1, 4, {{0, VK_LEFT}}, u"abcdef", 1, 0, {1, 0}},
      {u"abcdef", 4, 1, {{0, VK_RIGHT}}, u"abcdef", 4, 0, {4, 0}},
      // Up and Down keep aiming at the column they started from.
      {u"abcdef\r\nx\r\nabcdef", 5, 5, {{0, VK_DOWN}}, u"abcdef\r\nx\r\nabcdef", 9, 0, {1, 1}},
      {u"abcdef\r\nx\r\nabcdef", 5, 5, {{0, VK_DOWN}, {0, VK_DOWN}}, u"abcdef\r\nx\r\nabcdef", 16, 0, {5, 2}},
      {u"abc", 1, 1, {{0, VK_UP}}, u"abc", 1, 0, {1, 0}},
      // Editing.
      {u"abcd", 2, 2, {{0, VK_RETURN}}, u"ab\r\ncd", 4, 0, {0, 1}},
      {u"ab\r\ncd", 4, 4, {{0, VK_BACK}}, u"abcd", 2, 0, {2, 0}},
      {u"ab\r\ncd", 2, 2, {{0, VK_DELETE}}, u"abcd", 2, 0, {2, 0}},
      {u"abcd", 1, 3, {{0, 0, u"X"}}, u"aXd", 2, 0, {2, 0}},
      {u"ab\r\ncd", 1, 5, {{0, VK_BACK}}, u"ad", 1, 0, {1, 0}},
      {u"abc", 3, 3, {{0, VK_BACK}, {0, VK_BACK}, {0, VK_BACK}, {0, VK_BACK}}, u"", 0, 0, {0, 0}},
      {u"a\u00e9\U0001F600b", 4, 4, {{0, VK_LEFT}}, u"a\u00e9\U0001F600b", 2, 0, {2, 0}},
      {u"a\U0001F600b", 1, 1, {{0, VK_DELETE}}, u"ab", 1, 0, {1, 0}},
  };
  ShowAndFocus(Memo);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const KeyCase& c = cases[i];
    SCOPED_TRACE(i);
    Memo->SetText(c.Text);
    Memo->Perform(EM_SETSEL, static_cast<WPARAM>(c.SelFrom), c.SelTo);
    for (const MemoStep& s : c.Steps)
      if (s.Typed)
        Type(s.Typed);
      else
        Press(s.Vk, s.Mods);
    EXPECT_EQ(Memo->Text(), String(c.Result));
    EXPECT_EQ(Memo->SelStart(), c.SelStart);
    EXPECT_EQ(Memo->SelLength(), c.SelLength);
    EXPECT_EQ(Memo->CaretPos(), c.Caret);
  }
}

TEST_F(MemoTest, MaxLengthCountsLineBreaksAndLimitsTypingAndPasting) {
  Memo->MaxLength = 5;
  int changes = 0;
  Memo->OnChange = [&](TObject*) { ++changes; };
  ShowAndFocus(Memo);
  Type(u"abcdef");
  EXPECT_EQ(Memo->Text(), u"abcde");
  EXPECT_EQ(changes, 5);
  Press(VK_BACK);
  Press(VK_RETURN);  // a line break needs two
  EXPECT_EQ(Memo->Text(), u"abcd");
  Press(VK_BACK);
  Press(VK_BACK);
  PutOnClipboard(u"x\ny\nz");
  Press('V', C);  // refused whole, never cut
  EXPECT_EQ(Memo->Text(), u"ab");
  PutOnClipboard(u"x\n");
  Press('V', C);  // what fits goes in
  EXPECT_EQ(Memo->Text(), u"abx\r\n");
  EXPECT_EQ(Memo->Lines().Count(), 2);
}

TEST_F(MemoTest, MouseSelectsByPressAndDragExtendsWithShiftAndDoubleClickTakesAWord) {
  Memo->SetText(u"first line\r\nsecond line\r\nthird");
  ShowAndFocus(Memo);
  InjectMouseButton(0, true, At(0, TextW(u"fi")));
  Pump();
  InjectMouseMove(At(1, TextW(u"sec")));
  Pump();
  InjectMouseButton(0, false, At(1, TextW(u"sec")));
  Pump();
  EXPECT_EQ(Memo->SelStart(), 2);
  EXPECT_EQ(Memo->SelText(), u"rst line\r\nsec");
  EXPECT_EQ(Memo->CaretPos(), (TPoint{3, 1}));
  Headless()->Advance(1000);

  InjectKey(VK_SHIFT, true);
  Click(At(2, TextW(u"th")));
  InjectKey(VK_SHIFT, false);
  Pump();
  EXPECT_EQ(Memo->SelStart(), 2);
  EXPECT_EQ(Memo->SelLength(), 8 + 2 + 11 + 2 + 2);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{2, 2}));
  Headless()->Advance(1000);

  // A double click selects the word under the pointer.
  Click(At(1, TextW(u"second li")));
  Click(At(1, TextW(u"second li")));
  Pump();
  EXPECT_EQ(Memo->SelText(), u"line");
  EXPECT_EQ(Memo->SelStart(), 12 + 7);
  // A click past the end of a line puts the caret at its end.
  Headless()->Advance(1000);
  Click(At(0, 250));
  Pump();
  EXPECT_EQ(Memo->CaretPos(), (TPoint{10, 0}));
  EXPECT_EQ(Memo->SelLength(), 0);
}

TEST_F(MemoTest, DraggingBelowTheMemoScrollsRowByRowUntilReleased) {
  Memo->SetScrollBars(TScrollStyle::ssVertical);
  Memo->SetHeight(5 * LineH() + 2 + 4);
  for (int i = 0; i < 30; ++i) Memo->Lines().Add(u"line " + platform::rtl::IntToStr(i));
  ShowAndFocus(Memo);
  TPoint o = Memo->ClientOrigin();
  InjectMouseButton(0, true, At(0, 0));
  Pump();
  InjectMouseMove({o.X + 20, o.Y + Memo->ClientHeight() + 30});
  Pump();
  EXPECT_EQ(Bar(SB_VERT).nPos, 1);
  EXPECT_EQ(Memo->CaretPos().Y, 5);
  for (int i = 0; i < 3; ++i) {
    Headless()->Advance(60);
    Pump();
  }
  EXPECT_EQ(Bar(SB_VERT).nPos, 4);
  EXPECT_EQ(Memo->CaretPos().Y, 8);
  EXPECT_EQ(Memo->SelStart(), 0);
  InjectMouseButton(0, false, {o.X + 20, o.Y + Memo->ClientHeight() + 30});
  Pump();
  Headless()->Advance(500);
  Pump();
  EXPECT_EQ(Bar(SB_VERT).nPos, 4);
}

TEST_F(MemoTest, ClipboardRoundTripByKeysAndMessagesTurnsAnyLineBreakIntoLines) {
  Memo->SetText(u"one\r\ntwo\r\nthree");
  ShowAndFocus(Memo);
  Memo->Perform(EM_SETSEL, 1, 7);
  Press('C', C);
  EXPECT_EQ(ClipboardText(), u"ne\r\ntw");
  Press('X', C);
  EXPECT_EQ(Memo->Text(), u"oo\r\nthree");
  EXPECT_EQ(ClipboardText(), u"ne\r\ntw");
  Press('V', C);
  EXPECT_EQ(Memo->Text(), u"one\r\ntwo\r\nthree");
  EXPECT_EQ(Memo->SelStart(), 7);

  // LF and CR LF on the clipboard both become lines.
  PutOnClipboard(u"a\nb\r\nc");
  Memo->Perform(EM_SETSEL, 0, 3);
  Press(VK_INSERT, S);
  EXPECT_EQ(Memo->Text(), u"a\r\nb\r\nc\r\ntwo\r\nthree");
  ASSERT_EQ(Memo->Lines().Count(), 5);
  EXPECT_EQ(Memo->Lines()[1], u"b");
  EXPECT_EQ(Memo->CaretPos(), (TPoint{1, 2}));

  Memo->Perform(EM_SETSEL, 9, 12);  // "two"
  Press(VK_INSERT, C);
  EXPECT_EQ(ClipboardText(), u"two");
  Press(VK_DELETE, S);
  EXPECT_EQ(Memo->Text(), u"a\r\nb\r\nc\r\n\r\nthree");
  Memo->Perform(EM_SETSEL, 0, 1);
  Memo->Perform(WM_PASTE);
  EXPECT_EQ(Memo->Text(), u"two\r\nb\r\nc\r\n\r\nthree");
  Memo->Perform(EM_SETSEL, 0, 5);
  Memo->Perform(WM_CUT);
  EXPECT_EQ(ClipboardText(), u"two\r\n");
  Memo->Perform(EM_SETSEL, 0, 1);
  Memo->Perform(WM_COPY);
  EXPECT_EQ(ClipboardText(), u"b");
  Memo->Perform(WM_CLEAR);
  EXPECT_EQ(Memo->Text(), u"\r\nc\r\n\r\nthree");
  // Nothing selected: copying leaves the clipboard alone.
  Memo->CopyToClipboard();
  EXPECT_EQ(ClipboardText(), u"b");
}

TEST_F(MemoTest, UndoIsOneLevelAndSwapsBackAndForth) {
  ShowAndFocus(Memo);
  Type(u"hello");
  EXPECT_TRUE(Memo->CanUndo());
  Press('Z', C);  // the typed run is one step
  EXPECT_EQ(Memo->Text(), u"");
  Press('Z', C);  // and undoing the undo brings it back
  EXPECT_EQ(Memo->Text(), u"hello");
  EXPECT_EQ(Memo->SelText(), u"hello");

  Press(VK_END);
  Press(VK_BACK);
  Press(VK_BACK);
  EXPECT_EQ(Memo->Text(), u"hel");
  EXPECT_EQ(Memo->Perform(EM_UNDO), 1);  // the deleted run comes back selected
  EXPECT_EQ(Memo->Text(), u"hello");
  EXPECT_EQ(Memo->SelStart(), 3);
  EXPECT_EQ(Memo->SelText(), u"lo");
  Memo->Perform(WM_UNDO);
  EXPECT_EQ(Memo->Text(), u"hel");

  // Typing after moving the caret starts a new step; a replaced selection is part of it.
  Press(VK_HOME);
  Type(u"x");
  Press(VK_END);
  Type(u"yz");
  Memo->Undo();
  EXPECT_EQ(Memo->Text(), u"xhel");
  Memo->Perform(EM_SETSEL, 1, 4);
  Type(u"AB");
  EXPECT_EQ(Memo->Text(), u"xAB");
  Memo->Undo();
  EXPECT_EQ(Memo->Text(), u"xhel");
  EXPECT_EQ(Memo->SelText(), u"hel");

  // Lines across a break, then nothing left to undo after ClearUndo or new text.
  Memo->Perform(EM_SETSEL, 4, 4);
  Press(VK_RETURN);
  Type(u"2");
  EXPECT_EQ(Memo->Text(), u"xhel\r\n2");
  Press('Z', C);
  EXPECT_EQ(Memo->Text(), u"xhel");
  EXPECT_EQ(Memo->Perform(EM_CANUNDO), 1);
  Memo->Perform(EM_EMPTYUNDOBUFFER);
  EXPECT_FALSE(Memo->CanUndo());
  EXPECT_EQ(Memo->Perform(EM_UNDO), 0);
  Type(u"q");
  Memo->SetText(u"new");
  EXPECT_FALSE(Memo->CanUndo());
  Memo->Perform(EM_SETSEL, 3, 3);
  Memo->Perform(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"!"));
  EXPECT_FALSE(Memo->CanUndo());
  Memo->Perform(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"?"));
  Memo->Undo();
  EXPECT_EQ(Memo->Text(), u"new!");
}

TEST_F(MemoTest, WordWrapBreaksRowsAtBlanksToTheClientWidthAndTheCaretMovesOverThem) {
  Memo->SetBorderStyle(TBorderStyle::bsNone);
  int wrap = TextW(u"alpha beta ") + 3;
  Memo->SetWidth(2 + wrap + 2);
  Memo->SetText(u"alpha beta gamma");
  ShowAndFocus(Memo);
  int lh = LineH();
  EXPECT_EQ(Memo->Perform(EM_GETLINECOUNT), 2);
  EXPECT_EQ(Memo->Perform(EM_LINEINDEX, 1), 11);
  EXPECT_EQ(Memo->Perform(EM_LINEFROMCHAR, 12), 1);
  EXPECT_EQ(Memo->Perform(EM_LINELENGTH, 3), 11);  // the row keeps its blank
  EXPECT_EQ(Memo->Lines().Count(), 1);
  // "gamma" is painted on the second row, not at the end of the first.
  EXPECT_TRUE(Ink(2, 1 + lh, 2 + TextW(u"gamma"), 1 + 2 * lh));
  EXPECT_FALSE(Ink(2 + TextW(u"alpha beta "), 1, Memo->ClientWidth(), 1 + lh));

  // End stops at the end of the visual row; Down goes to the row below.
  Press(VK_END);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{11, 0}));
  EXPECT_TRUE(CaretAt(2 + TextW(u"alpha beta "), 0));
  Press(VK_DOWN);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{16, 0}));
  EXPECT_TRUE(CaretAt(2 + TextW(u"gamma"), 1));
  EXPECT_FALSE(CaretAt(2 + TextW(u"alpha beta "), 0));
  Press(VK_HOME);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{11, 0}));
  Press(VK_UP);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{0, 0}));
  // Right from the end of the first row goes on into the second.
  Press(VK_END);
  Press(VK_RIGHT);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{12, 0}));
  EXPECT_EQ(Memo->Perform(EM_LINEFROMCHAR, static_cast<WPARAM>(-1)), 1);

  // A word longer than the row breaks inside; every row fits.
  Memo->SetText(u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
  int rows = static_cast<int>(Memo->Perform(EM_GETLINECOUNT));
  EXPECT_GT(rows, 1);
  int joined = 0;
  for (int r = 0; r < rows; ++r) {
    int start = static_cast<int>(Memo->Perform(EM_LINEINDEX, static_cast<WPARAM>(r)));
    int len = static_cast<int>(Memo->Perform(EM_LINELENGTH, static_cast<WPARAM>(start)));
    EXPECT_EQ(start, joined);
    EXPECT_LE(TextW(Memo->Text().substr(static_cast<size_t>(start), static_cast<size_t>(len))), wrap + 1);
    joined += len;
  }
  EXPECT_EQ(joined, 52);

  // A wider memo, or no wrapping, gives one row again.
  Memo->SetText(u"alpha beta gamma");
  Memo->SetWidth(4 + TextW(u"alpha beta gamma") + 10);
  EXPECT_EQ(Memo->Perform(EM_GETLINECOUNT), 1);
  Memo->SetWidth(2 + wrap + 2);
  EXPECT_EQ(Memo->Perform(EM_GETLINECOUNT), 2);
  Memo->SetWordWrap(false);
  EXPECT_EQ(Memo->Perform(EM_GETLINECOUNT), 1);
  Pump();
  EXPECT_FALSE(Ink(0, 1 + lh, Memo->ClientWidth(), 1 + 2 * lh));
}

TEST_F(MemoTest, ScrollBarsFollowLinesCaretWheelAndTheirOwnArrows) {
  Memo->SetScrollBars(TScrollStyle::ssVertical);
  int lh = LineH();
  Memo->SetHeight(5 * lh + 2 + 4);
  Memo->Lines().Add(u"first");
  ShowAndFocus(Memo);
  // The chosen bar shows while nothing needs scrolling.
  EXPECT_TRUE(GetWindowLongW(Memo->Handle(), GWL_STYLE) & WS_VSCROLL);
  EXPECT_FALSE(GetWindowLongW(Memo->Handle(), GWL_STYLE) & WS_HSCROLL);
  EXPECT_EQ(Bar(SB_VERT).nMax, 0);
  for (int i = 1; i < 20; ++i) Memo->Lines().Add(u"line " + platform::rtl::IntToStr(i));
  SCROLLINFO si = Bar(SB_VERT);
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 19);
  EXPECT_EQ(si.nPage, 5u);
  EXPECT_EQ(si.nPos, 0);

  for (int i = 0; i < 6; ++i) Press(VK_DOWN);
  EXPECT_EQ(Memo->CaretPos().Y, 6);
  EXPECT_EQ(Bar(SB_VERT).nPos, 2);
  Press(VK_NEXT);
  EXPECT_EQ(Memo->CaretPos().Y, 11);
  EXPECT_EQ(Bar(SB_VERT).nPos, 7);
  Press(VK_END, C);
  EXPECT_EQ(Bar(SB_VERT).nPos, 15);
  Press(VK_PRIOR);
  EXPECT_EQ(Memo->CaretPos().Y, 14);
  EXPECT_EQ(Bar(SB_VERT).nPos, 10);
  Press(VK_HOME, C);
  EXPECT_EQ(Bar(SB_VERT).nPos, 0);

  // The wheel and the bar's arrow scroll the view and leave the caret.
  TPoint o = Memo->ClientOrigin();
  InjectMouseWheel(-WHEEL_DELTA, {o.X + 10, o.Y + 10});
  Pump();
  EXPECT_EQ(Bar(SB_VERT).nPos, 3);
  // The first shown row is painted at the top: "line 3".
  Memo->Perform(EM_SETSEL, 0, 0);
  RECT wr;
  GetWindowRect(Memo->Handle(), &wr);
  Click({wr.right - 2 - 8, wr.bottom - 2 - 8});
  Pump();
  EXPECT_EQ(Bar(SB_VERT).nPos, 4);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{0, 0}));
  Memo->Perform(EM_SCROLLCARET);
  EXPECT_EQ(Bar(SB_VERT).nPos, 0);

  // Lines taken away keep the caret inside and the bar in step.
  Press(VK_END, C);
  Memo->Lines().Delete(19);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{7, 18}));
  EXPECT_EQ(Bar(SB_VERT).nMax, 18);
  EXPECT_EQ(Bar(SB_VERT).nPos, 14);
  Memo->Lines().Clear();
  EXPECT_EQ(Memo->CaretPos(), (TPoint{0, 0}));
  EXPECT_EQ(Bar(SB_VERT).nMax, 0);
  EXPECT_EQ(Bar(SB_VERT).nPos, 0);
  Pump();
  EXPECT_FALSE(Ink(3, 0, Memo->ClientWidth(), Memo->ClientHeight()));
  Type(u"again");
  EXPECT_EQ(Memo->Lines().Count(), 1);

  // No bars: none shown, whatever the text.
  Memo->SetScrollBars(TScrollStyle::ssNone);
  for (int i = 0; i < 20; ++i) Memo->Lines().Add(u"more");
  EXPECT_FALSE(GetWindowLongW(Memo->Handle(), GWL_STYLE) & WS_VSCROLL);
}

TEST_F(MemoTest, HorizontalBarScrollsLongLinesWhichThenDoNotWrap) {
  Memo->SetScrollBars(TScrollStyle::ssBoth);
  String longLine(30, u'W');
  Memo->SetText(longLine + u"\r\nshort");
  ShowAndFocus(Memo);
  ASSERT_GT(TextW(longLine), Memo->ClientWidth());
  EXPECT_EQ(Memo->Perform(EM_GETLINECOUNT), 2);
  SCROLLINFO si = Bar(SB_HORZ);
  int textWidth = Memo->ClientWidth() - 4;
  EXPECT_EQ(si.nMax, TextW(longLine));
  EXPECT_EQ(static_cast<int>(si.nPage), textWidth);
  EXPECT_EQ(si.nPos, 0);
  Press(VK_END);
  EXPECT_EQ(Bar(SB_HORZ).nPos, TextW(longLine) - textWidth + 1);
  Press(VK_HOME);
  EXPECT_EQ(Bar(SB_HORZ).nPos, 0);
  Memo->Perform(WM_HSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(Bar(SB_HORZ).nPos, TextW(longLine) - textWidth + 1);  // no further than the end
}

TEST_F(MemoTest, ReadOnlyMovesAndCopiesButChangesNothingAndKeepsItsColour) {
  Form->SetColor(clBtnFace);
  Memo->ReadOnly = true;
  Memo->SetParentColor(true);
  Memo->SetText(u"fixed text\r\nsecond");
  auto* ok = new TButton(Form);
  ok->SetParent(Form);
  ok->SetBounds(320, 250, 70, 25);
  ok->SetDefault(true);
  int clicks = 0, changes = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  Memo->OnChange = [&](TObject*) { ++changes; };
  ShowAndFocus(Memo);
  Type(u"typed");
  Press(VK_DELETE);
  Press(VK_BACK);
  Press(VK_DOWN);
  PutOnClipboard(u"pasted");
  Press('V', C);
  Press(VK_INSERT, S);
  Memo->Perform(WM_PASTE);
  Press(VK_HOME, C);
  Press(VK_END, S);
  Press('X', C);
  Press(VK_DELETE, S);
  Memo->Perform(WM_CLEAR);
  Press('Z', C);
  EXPECT_EQ(Memo->Text(), u"fixed text\r\nsecond");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Memo->SelText(), u"fixed text");
  Press('C', C);
  EXPECT_EQ(ClipboardText(), u"fixed text");
  // Enter is the dialog's: the default button takes it.
  Press(VK_RETURN);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Memo->Text(), u"fixed text\r\nsecond");
  // The programme may still change it.
  Memo->Perform(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"new"));
  EXPECT_EQ(Memo->Text(), u"new\r\nsecond");
  EXPECT_EQ(changes, 1);

  // The parent's face; a memo of its own colour keeps it.
  Pump();
  EXPECT_EQ(Px(Memo->ClientWidth() - 3, Memo->ClientHeight() - 3), Rgb(clBtnFace));
  Memo->SetColor(clWindow);
  Pump();
  EXPECT_EQ(Px(Memo->ClientWidth() - 3, Memo->ClientHeight() - 3), Rgb(clWindow));
}

TEST_F(MemoTest, EditMessagesAndTextMessagesSpeakInCharactersOfTheWholeText) {
  int changes = 0;
  Memo->OnChange = [&](TObject*) { ++changes; };
  ShowAndFocus(Memo);
  EXPECT_EQ(Memo->Perform(EM_GETLINECOUNT), 1);  // an empty memo has one line
  SetWindowTextW(Memo->Handle(), u"ab\r\ncde\nf");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Memo->Text(), u"ab\r\ncde\r\nf");
  EXPECT_EQ(GetWindowTextLengthW(Memo->Handle()), 10);
  WCHAR buf[6];
  EXPECT_EQ(GetWindowTextW(Memo->Handle(), buf, 6), 5);
  EXPECT_EQ(String(buf), u"ab\r\nc");

  // EM_SETSEL puts the caret at its second value, also before the first.
  Memo->Perform(EM_SETSEL, 7, 2);
  DWORD a = 0, b = 0;
  LRESULT r = Memo->Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 7u);
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(r)), 2);
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(r)), 7);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{2, 0}));
  EXPECT_EQ(Memo->SelText(), u"\r\ncde");
  Memo->Perform(EM_SETSEL, 3, 3);  // between CR and LF: the line's end
  EXPECT_EQ(Memo->SelStart(), 2);
  Memo->Perform(EM_SETSEL, 0, -1);
  EXPECT_EQ(Memo->SelLength(), 10);
  Memo->Perform(EM_SETSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(Memo->SelLength(), 0);
  EXPECT_EQ(Memo->SelStart(), 10);

  EXPECT_EQ(Memo->Perform(EM_GETLINECOUNT), 3);
  EXPECT_EQ(Memo->Perform(EM_LINEINDEX, 1), 4);
  EXPECT_EQ(Memo->Perform(EM_LINEINDEX, 2), 9);
  EXPECT_EQ(Memo->Perform(EM_LINEINDEX, 3), -1);
  EXPECT_EQ(Memo->Perform(EM_LINEINDEX, static_cast<WPARAM>(-1)), 9);  // the caret's line
  EXPECT_EQ(Memo->Perform(EM_LINEFROMCHAR, 5), 1);
  EXPECT_EQ(Memo->Perform(EM_LINEFROMCHAR, 99), 2);
  EXPECT_EQ(Memo->Perform(EM_LINELENGTH, 4), 3);
  Memo->Perform(EM_SETSEL, 1, 5);  // "b\r\nc" selected: "a" and "de" are not
  EXPECT_EQ(Memo->Perform(EM_LINELENGTH, static_cast<WPARAM>(-1)), 3);

  changes = 0;
  Memo->Perform(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"X\nY"));
  EXPECT_EQ(Memo->Text(), u"aX\r\nYde\r\nf");
  EXPECT_EQ(Memo->SelStart(), 5);
  EXPECT_EQ(changes, 1);
  Memo->SetSelStart(1);
  Memo->SetSelLength(4);
  EXPECT_EQ(Memo->SelText(), u"X\r\nY");
  Memo->SetSelText(u"");
  EXPECT_EQ(Memo->Text(), u"ade\r\nf");
  Memo->SetCaretPos(TPoint{99, 1});
  EXPECT_EQ(Memo->SelStart(), 6);
}

TEST_F(MemoTest, LinesChangedThroughTheirListRepaintAndTellOnChange) {
  int changes = 0;
  Memo->OnChange = [&](TObject*) { ++changes; };
  ShowAndFocus(Memo);
  int lh = LineH();
  Memo->Lines().Add(u"alpha");
  Memo->Lines().Add(u"beta");
  EXPECT_EQ(changes, 2);
  Pump();
  EXPECT_TRUE(Ink(2, 1 + lh, 2 + TextW(u"beta"), 1 + 2 * lh));
  Press(VK_END, C);
  EXPECT_EQ(Memo->CaretPos(), (TPoint{4, 1}));
  Memo->Lines().SetText(u"x");
  EXPECT_EQ(Memo->CaretPos(), (TPoint{1, 0}));
  Pump();
  EXPECT_FALSE(Ink(2, 1 + lh, 2 + TextW(u"beta"), 1 + 2 * lh));
  Type(u"y");
  EXPECT_EQ(Memo->Lines()[0], u"xy");
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace vcltest
