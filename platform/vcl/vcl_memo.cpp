/*
 * A multi-line text editor control that stores its text as a list of lines and lays it out, paints
 * it and edits it itself. Positions exist as line and column and as offsets into the text with
 * each break counted as two characters; PosOf and OffsetOf convert between them. Keys, mouse and
 * edit messages enter through Dispatch and end in MoteTo for the caret or in Replace for text.
 * Both keep the caret in view and ask for a repaint. Rows on screen are a cached layout that
 * EnsureLayout rebuilds when FLayoutValid is false, so whatever changes text, font or size must
 * clear that flag before rows are used.
 */
#include "platform/vcl/vcl_memo.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/vcl/vcl_textfield.h"
#include "platform/win/win_clipboard.h"

namespace platform::vcl {

using namespace platform::win;

namespace {

constexpr int kMarginX = 2, kMarginY = 1;  // between the client edge and the text
// This is also the size of the width buffer in MeasureLine, so a run may not grow beyond it.
constexpr int kRunLength = 32;             // characters measured, and drawn, as one piece
constexpr UINT_PTR kAutoScrollTimer = 1;   // while a drag selection is held outside the text
constexpr UINT kAutoScrollInterval = 50;

// A character outside the 16-bit range is stored as a high half followed by a low half. Caret
// moves, wrapping and measuring test for these so that a pair is not split.
bool MemoIsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool MemoIsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Where word wrapping may break a line.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Line breaks in any form (CR LF, LF, CR) as CR LF.
String NormalizeBreaks(const String& s) {
  // For example "a\nb\rc" becomes "a\r\nb\r\nc". Offsets elsewhere count two characters for a
  // break, so inserted text has to pass through here before its length is used.
  String r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r') {
      r += u"\r\n";
      // Skips the LF of a CR LF pair, which would otherwise count as a second break.
      if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else if (s[i] == u'\n') {
      r += u"\r\n";
    } else {
      r += s[i];
    }
  }
  return r;
}

// The lines of a text whose breaks are CR LF (at least one).
std::vector<String> SplitLines(const String& s) {
  // A break at the end yields a last empty piece: "a\r\n" gives "a" and "". Replace relies on this
  // to open a new line after the inserted break.
  std::vector<String> r;
  size_t start = 0;
  for (size_t i = s.find(u"\r\n"); i != String::npos; i = s.find(u"\r\n", start)) {
    r.push_back(s.substr(start, i - start));
    start = i + 2;
  }
  r.push_back(s.substr(start));
  return r;
}

// Any bar other than SB_VERT is taken as the horizontal one.
bool Has(TScrollStyle s, int bar) {
  return bar == SB_VERT ? (s == TScrollStyle::ssVertical || s == TScrollStyle::ssBoth)
                        : (s == TScrollStyle::ssHorizontal || s == TScrollStyle::ssBoth);
}

// Message parameters arrive unsigned; the narrowing to int makes -1 come out as -1 whether the
// sender passed it as 32 or as 64 bits.
int SignedParam(uintptr_t v) { return static_cast<int>(static_cast<intptr_t>(v)); }

}  // namespace

TMemo::TMemo(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 89);
  SetTabStop(true);
  SetColor(clWindow);
  Cursor = crIBeam;
  // Edits made by Replace and SetText set FUpdating and do their own bookkeeping afterwards.
  // Without the test each of them would also run LinesChanged, which drops the undo step.
  FLines.OnChange = [this](TObject*) {
    if (!FUpdating) LinesChanged();
  };
}

TMemo::~TMemo() {
  // The window goes while the memo can still answer its last messages.
  FLines.OnChange = nullptr;
  DestroyHandle();
}

// ---------------------------------------------------------------- text model

const String& TMemo::LineText(int line) const {
  // The result is a reference, so the empty line of a memo without lines needs a string that
  // outlives the call.
  static const String empty;
  return FLines.Count() ? FLines[line] : empty;
}

String TMemo::Text() const {
  String r;
  for (int i = 0; i < FLines.Count(); ++i) {
    if (i) r += u"\r\n";
    r += FLines[i];
  }
  return r;
}

// Counts two characters for each break between lines, as Text() would write them, without building
// the string: lines "ab" and "cd" give 4 + 2 = 6.
int TMemo::TextLength() const {
  int n = 0;
  for (int i = 0; i < FLines.Count(); ++i) n += static_cast<int>(FLines[i].size());
  return n + 2 * std::max(0, FLines.Count() - 1);
}

int TMemo::OffsetOf(TPos p) const {
  int n = 0;
  for (int i = 0; i < p.Line; ++i) n += static_cast<int>(LineText(i).size()) + 2;
  return n + p.Col;
}

TMemo::TPos TMemo::PosOf(int offset) const {
  offset = std::max(0, offset);
  int lines = LineCount();
  for (int i = 0; i < lines; ++i) {
    int len = static_cast<int>(LineText(i).size());
    if (offset <= len) return TPos{i, offset};
    offset -= len + 2;
    if (offset < 0) return TPos{i, len};  // between CR and LF
  }
  return TPos{lines - 1, static_cast<int>(LineText(lines - 1).size())};
}

// Line first, then column, since the column's limit depends on the line finally chosen. LineCount
// must be at least 1 here, or the range given to clamp would be reversed.
TMemo::TPos TMemo::Clamp(TPos p) const {
  p.Line = std::clamp(p.Line, 0, LineCount() - 1);
  p.Col = std::clamp(p.Col, 0, static_cast<int>(LineText(p.Line).size()));
  return p;
}

// Expects a not to lie after b. Both ends go through PosOf, so an offset in the middle of a break
// is moved back to the end of its line.
String TMemo::Range(int a, int b) const {
  TPos pa = PosOf(a), pb = PosOf(b);
  if (pa.Line == pb.Line)
    return LineText(pa.Line).substr(static_cast<size_t>(pa.Col), static_cast<size_t>(std::max(0, pb.Col - pa.Col)));
  String r = LineText(pa.Line).substr(static_cast<size_t>(pa.Col));
  for (int i = pa.Line + 1; i < pb.Line; ++i) r += u"\r\n" + LineText(i);
  return r + u"\r\n" + LineText(pb.Line).substr(0, static_cast<size_t>(pb.Col));
}

int TMemo::SelStart() const { return OffsetOf(SelFirst()); }

int TMemo::SelLength() const { return OffsetOf(SelLast()) - OffsetOf(SelFirst()); }

String TMemo::SelText() const { return Range(SelStart(), OffsetOf(SelLast())); }

// Collapses the selection to one point. Closing the undo step makes typing at the new place start
// a step of its own. The view is not scrolled; EM_SCROLLCARET does that.
void TMemo::SetSelStart(int v) {
  FCaret = FAnchor = PosOf(std::clamp(v, 0, TextLength()));
  FCaretAtRowEnd = false;
  FDesiredX = -1;
  FUndo.Open = false;
  Invalidate();
}

// The start is read before FAnchor changes, because SelStart depends on both ends. The caret goes
// to the far end of the selection.
void TMemo::SetSelLength(int v) {
  int start = SelStart();
  FAnchor = PosOf(start);
  FCaret = PosOf(std::clamp(start + v, 0, TextLength()));
  FCaretAtRowEnd = false;
  FDesiredX = -1;
  FUndo.Open = false;
  Invalidate();
}

void TMemo::SelectAll() {
  FAnchor = TPos{};
  FCaret = PosOf(TextLength());
  FCaretAtRowEnd = false;
  FDesiredX = -1;
  FUndo.Open = false;
  Invalidate();
}

void TMemo::SetSelText(const String& v) { ReplaceSelection(v, TEditKind::ekOther); }

void TMemo::SetText(const String& v) {
  // Setting the same text leaves caret, scroll position and undo step alone and raises no
  // OnChange. The comparison is with CR LF breaks, so the same text with bare LF counts as
  // different.
  if (v == Text()) return;
  FUpdating = true;
  try {
    FLines.SetText(v);
    // A text ending in a line break has an empty last line.
    if (!v.empty() && (v.back() == u'\n' || v.back() == u'\r')) FLines.Add(u"");
  } catch (...) {
    // The flag must come down on failure too, or later changes to the lines would no longer reach
    // LinesChanged.
    FUpdating = false;
    throw;
  }
  FUpdating = false;
  FCaret = FAnchor = TPos{};
  FTopRow = FLeftX = 0;
  LinesChanged();
}

void TMemo::ClampPositions() {
  FCaret = Clamp(FCaret);
  FAnchor = Clamp(FAnchor);
}

// Lines changed from outside (through TStrings or SetText): the positions
// stay valid, the undo step no longer fits the text.
void TMemo::LinesChanged() {
  // Caret and anchor are clamped before anything uses them, since the new text may have fewer or
  // shorter lines. OnChange comes last, so its handler finds positions and layout flag already in
  // order.
  ClampPositions();
  ClearUndo();
  FCaretAtRowEnd = false;
  FDesiredX = -1;
  FLayoutValid = false;
  ViewChanged();
  Change();
}

void TMemo::Change() {
  if (OnChange) OnChange(this);
}

// The common path of edits made by the control: it replaces offsets a to b by s, updates the undo
// step, and puts the caret after the inserted text. With select the inserted text is left
// selected. Neither MaxLength nor ReadOnly is tested here; that is left to the callers.
void TMemo::Replace(int a, int b, const String& s, TEditKind kind, bool undoable, bool select) {
  if (a > b) std::swap(a, b);
  TPos pa = PosOf(a), pb = PosOf(b);
  // The offsets are taken again from the positions because PosOf may have moved them out of a
  // break or back inside the text. The undo step must record the range really replaced.
  a = OffsetOf(pa);
  b = OffsetOf(pb);
  String ins = NormalizeBreaks(s);
  String removed = Range(a, b);
  std::vector<String> pieces = SplitLines(ins);
  // What stays of the first and last line around the replaced range. Inserting "x\r\ny" between
  // the letters of "ab" gives head "a" and tail "b", and so the lines "ax" and "yb".
  String head = LineText(pa.Line).substr(0, static_cast<size_t>(pa.Col));
  String tail = LineText(pb.Line).substr(static_cast<size_t>(pb.Col));
  FUpdating = true;
  try {
    // The short way, for a change inside one line. A memo without lines has no entry to set, so it
    // takes the other branch even for a single character.
    if (pieces.size() == 1 && pa.Line == pb.Line && FLines.Count()) {
      FLines.SetStrings(pa.Line, head + pieces[0] + tail);
    } else {
      // Lines come and go: the list is built anew once rather than shifted for each.
      TStrings next;
      // Lines outside the replaced range take their attached objects along; the lines built from
      // the pieces start without one.
      for (int i = 0; i < pa.Line; ++i) next.AddObject(FLines[i], FLines.Objects(i));
      pieces.front() = head + pieces.front();
      pieces.back() += tail;
      for (const String& p : pieces) next.Add(p);
      for (int i = pb.Line + 1; i < FLines.Count(); ++i) next.AddObject(FLines[i], FLines.Objects(i));
      FLines.Assign(next);
    }
    // An empty memo has no lines.
    if (FLines.Count() == 1 && FLines[0].empty()) FLines.Clear();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;

  // Measured on the normalized text, so that an inserted LF moves the caret by two, in step with
  // OffsetOf.
  int end = a + static_cast<int>(ins.size());
  if (!undoable) {
    ClearUndo();
  } else {
    // An edit joins the previous undo step only if that step is still open and of the same kind.
    // Caret moves close it, and ekOther edits such as a paste always stand alone.
    bool join = FUndo.Valid && FUndo.Open && FUndo.Kind == kind && kind != TEditKind::ekOther;
    int undoEnd = FUndo.Start + static_cast<int>(FUndo.Inserted.size());
    // Typing joins when it continues exactly where the last insertion ended: "a" inserted at 0
    // ends at 1, so "b" inserted at 1 makes the step "ab".
    if (join && kind == TEditKind::ekTyping && removed.empty() && a == undoEnd) {
      FUndo.Inserted += ins;
    } else if (join && kind == TEditKind::ekBackspace && ins.empty() && FUndo.Inserted.empty() && b == FUndo.Start) {
      // Backspace works towards the start, so the removed text goes in front and Start moves back.
      // Removing "y" and then "x" from "xy" leaves Removed as "xy" with Start at the place of "x".
      FUndo.Removed = removed + FUndo.Removed;
      FUndo.Start = a;
    } else if (join && kind == TEditKind::ekDelete && ins.empty() && FUndo.Inserted.empty() && a == FUndo.Start) {
      // Delete removes at a fixed place, so the text is appended and Start stays.
      FUndo.Removed += removed;
    } else {
      FUndo = TUndo{true, a, removed, ins, kind, true};
    }
  }
  FAnchor = PosOf(select ? a : end);
  FCaret = PosOf(end);
  FCaretAtRowEnd = false;
  FDesiredX = -1;
  // Rows hold line numbers and columns of the old text, so the layout is dropped before
  // KeepCaretVisible asks for rows again.
  FLayoutValid = false;
  KeepCaretVisible();
  Invalidate();
  Change();
}

// Replaces the selection, or inserts at the caret when there is none. It returns false when the
// text is refused as too long or when there is nothing to do. ReadOnly is not tested here, so
// callers acting for the user must do it.
bool TMemo::ReplaceSelection(const String& s, TEditKind kind, bool undoable) {
  int a = OffsetOf(SelFirst()), b = OffsetOf(SelLast());
  String ins = NormalizeBreaks(s);
  if (MaxLength > 0 && !ins.empty()) {
    // What does not fit is refused whole and said, never cut silently; a
    // change that makes the text no longer is let through.
    const int64_t length = TextLength(), after = length - (b - a) + static_cast<int64_t>(ins.size());
    // With MaxLength 10 and 9 characters present, inserting 3 would give 12 and is refused. A text
    // already at 15 may still have 3 characters replaced by 2, since 14 is no longer than before.
    if (after > MaxLength && after > length) {
      TextTooLong(this, static_cast<int>(std::min<size_t>(ins.size(), 0x7FFFFFFF)), MaxLength);
      return false;
    }
  }
  if (ins.empty() && a == b) return false;
  Replace(a, b, ins, kind, undoable);
  return true;
}

void TMemo::DeleteChar(bool forward) {
  if (!(FCaret == FAnchor)) {
    ReplaceSelection(String(), forward ? TEditKind::ekDelete : TEditKind::ekBackspace);
    return;
  }
  // At the end of a line the next position is the start of the following one, so the range covers
  // the break and the two lines are joined; Backspace at a line's start does the same backwards.
  // At either end of the text both offsets are equal and nothing happens.
  int a = OffsetOf(FCaret), b = OffsetOf(forward ? NextChar(FCaret) : PrevChar(FCaret));
  if (a != b) Replace(a, b, String(), forward ? TEditKind::ekDelete : TEditKind::ekBackspace, true);
}

void TMemo::ClearSelection() {
  if (!ReadOnly) ReplaceSelection(String(), TEditKind::ekOther);
}

void TMemo::Undo() {
  if (!FUndo.Valid) return;
  // A copy is needed, because Replace takes the text by reference and overwrites FUndo while it
  // works.
  TUndo u = FUndo;
  // Recorded as an edit of its own, so that undoing again brings the edit back.
  Replace(u.Start, u.Start + static_cast<int>(u.Inserted.size()), u.Removed, TEditKind::ekOther, true, true);
}

// ---------------------------------------------------------------- clipboard

void TMemo::CopyToClipboard() {
  if (FCaret != FAnchor) ClipboardSetText(HandleAllocated() ? Handle() : nullptr, SelText());
}

void TMemo::CutToClipboard() {
  if (ReadOnly || FCaret == FAnchor) return;
  CopyToClipboard();
  ReplaceSelection(String(), TEditKind::ekOther);
}

void TMemo::PasteFromClipboard() {
  String t;
  if (!ReadOnly && ClipboardGetText(HandleAllocated() ? Handle() : nullptr, t)) ReplaceSelection(t, TEditKind::ekOther);
}

// ---------------------------------------------------------------- characters and words

TMemo::TPos TMemo::NextChar(TPos p) const {
  const String& s = LineText(p.Line);
  int len = static_cast<int>(s.size());
  if (p.Col < len) {
    // Steps over both halves of a pair at once, so the caret does not stop between them.
    bool pair = MemoIsHigh(s[static_cast<size_t>(p.Col)]) && p.Col + 1 < len && MemoIsLow(s[static_cast<size_t>(p.Col) + 1]);
    return TPos{p.Line, p.Col + (pair ? 2 : 1)};
  }
  return p.Line + 1 < LineCount() ? TPos{p.Line + 1, 0} : p;
}

TMemo::TPos TMemo::PrevChar(TPos p) const {
  const String& s = LineText(p.Line);
  if (p.Col > 0) {
    bool pair = p.Col >= 2 && MemoIsLow(s[static_cast<size_t>(p.Col) - 1]) && MemoIsHigh(s[static_cast<size_t>(p.Col) - 2]);
    return TPos{p.Line, p.Col - (pair ? 2 : 1)};
  }
  return p.Line > 0 ? TPos{p.Line - 1, static_cast<int>(LineText(p.Line - 1).size())} : p;
}

// The start of the next word: over the rest of this word, then the blanks.
TMemo::TPos TMemo::NextWord(TPos p) const {
  const String& s = LineText(p.Line);
  int len = static_cast<int>(s.size()), c = p.Col;
  // From the end of a line the step goes just to the start of the next one, without skipping
  // blanks there.
  if (c >= len) return p.Line + 1 < LineCount() ? TPos{p.Line + 1, 0} : p;
  // In "foo  bar" from column 1 this passes the rest of "foo" to column 3 and then the blanks to
  // column 5.
  TCharClass cls = CharClassOf(s[static_cast<size_t>(c)]);
  if (cls != ccSpace)
    while (c < len && CharClassOf(s[static_cast<size_t>(c)]) == cls) ++c;
  while (c < len && CharClassOf(s[static_cast<size_t>(c)]) == ccSpace) ++c;
  return TPos{p.Line, c};
}

// The start of this word, or of the one before when already there.
TMemo::TPos TMemo::PrevWord(TPos p) const {
  if (p.Col == 0) return p.Line > 0 ? TPos{p.Line - 1, static_cast<int>(LineText(p.Line - 1).size())} : p;
  const String& s = LineText(p.Line);
  // In "foo  bar" from column 5 this goes back over the blanks to column 3 and then over "foo" to
  // column 0.
  int c = p.Col;
  while (c > 0 && CharClassOf(s[static_cast<size_t>(c) - 1]) == ccSpace) --c;
  if (c == 0) return TPos{p.Line, 0};
  TCharClass cls = CharClassOf(s[static_cast<size_t>(c) - 1]);
  while (c > 0 && CharClassOf(s[static_cast<size_t>(c) - 1]) == cls) --c;
  return TPos{p.Line, c};
}

// The run of one class at p; a position just after a word takes that word.
void TMemo::WordAt(TPos p, TPos& first, TPos& last) const {
  const String& s = LineText(p.Line);
  int len = static_cast<int>(s.size());
  first = last = p;
  if (len == 0) return;
  // The column may equal the length, where there is no character to classify, so the last one is
  // taken.
  int i = std::min(p.Col, len - 1);
  if (i == p.Col && i > 0 && CharClassOf(s[static_cast<size_t>(i)]) == ccSpace &&
      CharClassOf(s[static_cast<size_t>(i) - 1]) != ccSpace)
    --i;
  // In "foo bar" column 3 is the blank, but the character before it is not, so the index steps
  // back to 2 and the result is columns 0 to 3.
  TCharClass cls = CharClassOf(s[static_cast<size_t>(i)]);
  int a = i, b = i + 1;
  while (a > 0 && CharClassOf(s[static_cast<size_t>(a) - 1]) == cls) --a;
  while (b < len && CharClassOf(s[static_cast<size_t>(b)]) == cls) ++b;
  first = TPos{p.Line, a};
  last = TPos{p.Line, b};
}

// ---------------------------------------------------------------- layout

bool TMemo::Wrapping() const { return FWordWrap && !Has(FScrollBars, SB_HORZ); }

TRect TMemo::TextArea() {
  // The maxima keep the rectangle from turning inside out when the client area is smaller than its
  // margins.
  TRect r = ClientRect();
  return TRect{r.Left + kMarginX, r.Top + kMarginY, std::max(r.Left + kMarginX, r.Right - kMarginX),
               std::max(r.Top + kMarginY, r.Bottom - kMarginY)};
}

namespace {

// Measures a line: tabs stop every `tab` pixels from the line's start, other
// text is measured in runs of kRunLength characters (so that long lines cost
// little), and Paint draws the same runs at the same places.
void MeasureLine(HDC dc, const String& s, int tab, std::vector<int>& xs, std::vector<int>& runs) {
  // On return xs has one entry more than the line has characters: xs[i] is the left edge of
  // character i and xs[n] the width of the line. The vector runs holds the index at which each run
  // starts, and a tab is a run by itself.
  int n = static_cast<int>(s.size());
  xs.assign(static_cast<size_t>(n) + 1, 0);
  runs.clear();
  int x = 0, i = 0;
  int dx[kRunLength];
  while (i < n) {
    runs.push_back(i);
    if (s[static_cast<size_t>(i)] == u'\t') {
      // A tab moves to the next stop and always by at least one pixel: with stops every 48 pixels,
      // 20 goes to 48 and 48 goes to 96. The tab width must not be zero.
      x = (x / tab + 1) * tab;
      xs[static_cast<size_t>(++i)] = x;
      continue;
    }
    int j = i;
    while (j < n && s[static_cast<size_t>(j)] != u'\t' && j - i < kRunLength) ++j;
    // A run cut at the length limit gives up a trailing high half, so that the pair is measured
    // and drawn together in the next run.
    if (j < n && j - i == kRunLength && MemoIsHigh(s[static_cast<size_t>(j) - 1])) --j;
    GetTextExtentExPointW(dc, s.data() + i, j - i, 0, nullptr, dx, nullptr);
    for (int k = 0; k < j - i; ++k) {
      // Never backwards, and the high half of a pair has no width of its own.
      bool half = MemoIsHigh(s[static_cast<size_t>(i + k)]) && i + k + 1 < j;
      int v = half ? xs[static_cast<size_t>(i + k)] : std::max(xs[static_cast<size_t>(i + k)], x + dx[k]);
      // The offsets never decrease along the line, which the binary search for the wrap point in
      // EnsureLayout needs.
      xs[static_cast<size_t>(i + k) + 1] = v;
    }
    x = xs[static_cast<size_t>(j)];
    i = j;
  }
}

}  // namespace

// Builds FRows, the screen rows in text order, and the font measures that go with them. A line
// gives at least one row, even when empty, so FRows is not empty afterwards. Calling it is cheap
// while the layout is valid.
void TMemo::EnsureLayout() {
  if (FLayoutValid) return;
  FRows.clear();
  FContentWidth = 0;
  int lines = LineCount();
  if (!HandleAllocated()) {
    // Nothing to measure with yet: one row per line until the window exists
    // (making the window lays the text out again).
    for (int i = 0; i < lines; ++i) FRows.push_back(TRow{i, 0, static_cast<int>(LineText(i).size()), nullptr});
    FLayoutValid = true;
    return;
  }
  HWND h = Handle();
  HDC dc = GetDC(h);
  HGDIOBJ oldFont = SelectObject(dc, Font().Handle());
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  FLineHeight = std::max<int>(1, tm.tmHeight);
  FAveCharWidth = std::max<int>(1, tm.tmAveCharWidth);
  FTabWidth = 8 * FAveCharWidth;
  // Without wrapping the limit is larger than a line is expected to be, so the same loop leaves
  // each line on one row.
  int wrapWidth = Wrapping() ? std::max(1, TextArea().Width()) : INT_MAX;
  // Measures are kept by the text of the line, so unchanged lines are not measured again and equal
  // lines share one entry. Entries move over from FMetrics as nodes; those left behind belong to
  // text that is gone and are freed after the swap.
  std::unordered_map<String, TLineMetrics> next;
  for (int i = 0; i < lines; ++i) {
    const String& s = LineText(i);
    auto it = next.find(s);
    if (it == next.end()) {
      auto node = FMetrics.extract(s);
      if (node) {
        it = next.insert(std::move(node)).position;
      } else {
        it = next.emplace(s, TLineMetrics()).first;
        MeasureLine(dc, s, FTabWidth, it->second.X, it->second.Runs);
      }
    }
    // Rows keep this pointer. It stays good because the map does not move its elements when it
    // grows or is swapped.
    const TLineMetrics* m = &it->second;
    const std::vector<int>& x = m->X;
    int n = static_cast<int>(s.size());
    FContentWidth = std::max(FContentWidth, x.back());
    int start = 0;
    // With 10-pixel characters and a width of 50, "aaa bbbb" fits up to column 5. The search back
    // finds the blank before column 4, so the rows are columns 0 to 4 and 4 to 8.
    while (x[static_cast<size_t>(n)] - x[static_cast<size_t>(start)] > wrapWidth) {
      // The furthest end that fits, at least one character.
      int end =
          static_cast<int>(std::upper_bound(x.begin() + start + 1, x.end(), x[static_cast<size_t>(start)] + wrapWidth) -
                           x.begin()) -
          1;
      end = std::max(end, start + 1);
      // An end inside a pair moves back before it, or past it when the pair is the first thing on
      // the row, since an empty row would make no progress.
      if (end < n && MemoIsLow(s[static_cast<size_t>(end)])) end += end - 1 > start ? -1 : 1;
      // Break after the last blank that fits; blanks at the break stay on the row, past the edge.
      int brk = end;
      if (end < n && IsBlank(s[static_cast<size_t>(end)])) {
        while (brk < n && IsBlank(s[static_cast<size_t>(brk)])) ++brk;
      } else {
        int b = end;
        while (b > start && !IsBlank(s[static_cast<size_t>(b) - 1])) --b;
        // Without a blank on the row the word itself is cut at the furthest end that fits.
        if (b > start) brk = b;
      }
      // Only blanks are left after the break, so they stay on this row and no row is made for
      // them.
      if (brk >= n) break;
      FRows.push_back(TRow{i, start, brk, m});
      start = brk;
    }
    FRows.push_back(TRow{i, start, n, m});
  }
  FMetrics.swap(next);
  SelectObject(dc, oldFont);
  ReleaseDC(h, dc);
  FLayoutValid = true;
}

int TMemo::RowOf(TPos p, bool atRowEnd) {
  EnsureLayout();
  // Finds the last row that starts at or before the position.
  auto it = std::upper_bound(FRows.begin(), FRows.end(), p, [](const TPos& q, const TRow& r) {
    return q.Line < r.Line || (q.Line == r.Line && q.Col < r.Start);
  });
  int idx = std::max(0, static_cast<int>(it - FRows.begin()) - 1);
  // A column where a line wraps is both the end of one row and the start of the next. The search
  // gives the later row; atRowEnd chooses the earlier one, so with rows 0 to 4 and 4 to 8 column 4
  // is on the first.
  if (atRowEnd && idx > 0 && FRows[static_cast<size_t>(idx)].Start == p.Col &&
      FRows[static_cast<size_t>(idx) - 1].Line == p.Line && FRows[static_cast<size_t>(idx)].Line == p.Line)
    --idx;
  return idx;
}

int TMemo::CaretRow() { return RowOf(FCaret, FCaretAtRowEnd); }

// Pixels from the row's left edge. Metrics are measured from the start of the line, so the offset
// at the row's start is taken off.
int TMemo::RowX(const TRow& row, int col) const {
  if (!row.Metrics) return 0;
  return row.Metrics->X[static_cast<size_t>(col)] - row.Metrics->X[static_cast<size_t>(row.Start)];
}

// The caret position of a row nearest to x (pixels from the row's start).
int TMemo::ColAtX(int r, int x, bool& atRowEnd) {
  const TRow& row = FRows[static_cast<size_t>(r)];
  const String& s = LineText(row.Line);
  int best = row.Start, bestDist = INT_MAX;
  for (int c = row.Start; c <= row.End; ++c) {
    // The middle of a pair is not a caret position.
    if (c > row.Start && c < static_cast<int>(s.size()) && MemoIsLow(s[static_cast<size_t>(c)])) continue;
    int d = std::abs(RowX(row, c) - x);
    if (d < bestDist) {
      best = c;
      bestDist = d;
    }
  }
  bool continues = static_cast<size_t>(r) + 1 < FRows.size() && FRows[static_cast<size_t>(r) + 1].Line == row.Line;
  // The flag is raised only where the same line goes on in the next row; elsewhere the end of the
  // row belongs to no other row.
  atRowEnd = continues && best == row.End;
  return best;
}

int TMemo::LineHeight() {
  EnsureLayout();
  return FLineHeight;
}

// Counts whole rows; one cut off at the bottom is not included. It is at least 1, so that paging
// and scrolling still move in a very low window.
int TMemo::VisibleRows() { return std::max(1, TextArea().Height() / LineHeight()); }

// ---------------------------------------------------------------- view

void TMemo::MoveTo(TPos p, bool extend, bool atRowEnd) {
  // The common path of caret moves. It clears FDesiredX and closes the undo step, so a caller that
  // wants to keep the aimed column must set it again afterwards, as MoveRows does.
  FCaret = Clamp(p);
  if (!extend) FAnchor = FCaret;
  FCaretAtRowEnd = atRowEnd;
  FDesiredX = -1;
  FUndo.Open = false;
  KeepCaretVisible();
  Invalidate();
}

// X is the column and Y the line, counted in text lines and not in wrapped rows.
void TMemo::SetCaretPos(const TPoint& p) { MoveTo(TPos{p.Y, p.X}, false); }

// Up and Down keep aiming at the column where they started.
void TMemo::MoveRows(int delta, bool extend) {
  EnsureLayout();
  int r = CaretRow();
  // The first vertical move takes the caret's own x and later ones reuse it, so passing through a
  // short line does not lose the column.
  int want = FDesiredX >= 0 ? FDesiredX : RowX(FRows[static_cast<size_t>(r)], FCaret.Col);
  int nr = std::clamp(r + delta, 0, static_cast<int>(FRows.size()) - 1);
  if (nr == r) return;
  bool atEnd = false;
  int col = ColAtX(nr, want, atEnd);
  MoveTo(TPos{FRows[static_cast<size_t>(nr)].Line, col}, extend, atEnd);
  FDesiredX = want;
}

// The caret to a client point; rows beyond the shown ones come in one at a time.
void TMemo::MouseTo(int x, int y, bool extend) {
  EnsureLayout();
  TRect ta = TextArea();
  int lh = LineHeight(), dy = y - ta.Top;
  // Division rounds towards zero, so 5 pixels above the text would give row 0; the explicit -1
  // makes it the row before the first shown.
  int r = FTopRow + (dy >= 0 ? dy / lh : -1);
  // At most one row beyond the view is reached in each call, and x at most one character beyond
  // its sides. Repeated by the timer, this makes a drag outside the text scroll at an even pace.
  r = std::clamp(r, FTopRow - 1, FTopRow + VisibleRows());
  r = std::clamp(r, 0, static_cast<int>(FRows.size()) - 1);
  x = std::clamp(x, ta.Left - FAveCharWidth, ta.Right + FAveCharWidth);
  bool atEnd = false;
  int col = ColAtX(r, x - ta.Left + FLeftX, atEnd);
  MoveTo(TPos{FRows[static_cast<size_t>(r)].Line, col}, extend, atEnd);
}

void TMemo::KeepCaretVisible() {
  if (!HandleAllocated()) return;
  EnsureLayout();
  int r = CaretRow(), vis = VisibleRows(), top = FTopRow, left = FLeftX;
  if (r < top) top = r;
  // With 10 rows shown from row 0 and the caret on row 12, the new top is 12 - 10 + 1 = 3, which
  // puts the caret on the last whole row.
  if (r >= top + vis) top = r - vis + 1;
  if (!Wrapping()) {
    int x = RowX(FRows[static_cast<size_t>(r)], FCaret.Col), w = std::max(1, TextArea().Width());
    if (x < left) left = x;
    // The extra pixel keeps the caret line itself inside the text area.
    if (x >= left + w) left = x - w + 1;
  }
  ScrollTo(top, left);
}

void TMemo::ScrollTo(int topRow, int leftX) {
  if (!HandleAllocated()) return;
  EnsureLayout();
  // Callers may pass values outside the range. With 100 rows and 10 visible the top row ends at
  // 90, and when everything fits it is 0.
  int top = std::clamp(topRow, 0, std::max(0, static_cast<int>(FRows.size()) - VisibleRows()));
  // The content counts as one pixel wider than the longest line, which leaves room for the caret
  // after its last character.
  int left = Wrapping() ? 0 : std::clamp(leftX, 0, std::max(0, FContentWidth + 1 - TextArea().Width()));
  if (top != FTopRow || left != FLeftX) Invalidate();
  FTopRow = top;
  FLeftX = left;
  UpdateScrollBars();
}

// The window's bars follow the rows (vertical) and the pixels (horizontal);
// a chosen bar stays shown, disabled, while everything fits.
void TMemo::UpdateScrollBars() {
  if (!HandleAllocated()) return;
  HWND h = Handle();
  auto set = [&](int bar, int max, int page, int pos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    GetScrollInfo(h, bar, &si);
    bool shown = (GetWindowLongW(h, GWL_STYLE) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
    // The bar keeps no page larger than its range.
    int kept = std::min(page, max + 1);
    // Nothing is set when the bar already shows these values. Setting a bar can resize the client
    // area, which comes back here through WM_SIZE, and this ends that round.
    if (shown && si.nMin == 0 && si.nMax == max && static_cast<int>(si.nPage) == kept && si.nPos == pos) return;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = max;
    si.nPage = static_cast<UINT>(page);
    si.nPos = pos;
    SetScrollInfo(h, bar, &si, TRUE);
  };
  // The range is inclusive, hence the last row index as the maximum.
  if (Has(FScrollBars, SB_VERT)) set(SB_VERT, static_cast<int>(FRows.size()) - 1, VisibleRows(), FTopRow);
  if (Has(FScrollBars, SB_HORZ)) set(SB_HORZ, FContentWidth, TextArea().Width(), FLeftX);
}

void TMemo::ViewChanged() {
  if (!HandleAllocated()) return;
  EnsureLayout();
  ScrollTo(FTopRow, FLeftX);
  Invalidate();
}

void TMemo::SetWordWrap(bool v) {
  if (v == FWordWrap) return;
  FWordWrap = v;
  FLeftX = 0;
  FLayoutValid = false;
  ViewChanged();
}

void TMemo::SetScrollBars(TScrollStyle v) {
  if (v == FScrollBars) return;
  FScrollBars = v;
  FLayoutValid = false;
  if (HandleAllocated()) {
    // The frame changes; the new client size lays the text out again.
    ShowScrollBar(Handle(), SB_VERT, Has(v, SB_VERT));
    ShowScrollBar(Handle(), SB_HORZ, Has(v, SB_HORZ));
  }
  ViewChanged();
}

void TMemo::SetBorderStyle(TBorderStyle v) {
  if (v == FBorderStyle) return;
  FBorderStyle = v;
  FLayoutValid = false;
  // The border is a style given when the window is made, so the window has to be made again;
  // CreateHandleDone then renews the layout.
  RecreateWnd();
}

void TMemo::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  if (Has(FScrollBars, SB_VERT)) p.Style |= WS_VSCROLL;
  if (Has(FScrollBars, SB_HORZ)) p.Style |= WS_HSCROLL;
  if (FBorderStyle == TBorderStyle::bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TMemo::CreateHandleDone() {
  TCustomControl::CreateHandleDone();
  FLayoutValid = false;
  ViewChanged();
}

void TMemo::Changed(UINT cm) {
  TCustomControl::Changed(cm);
  if (cm == CM_FONTCHANGED) {
    // The measures are kept by text alone, so after a font change they would be found again with
    // the old widths.
    FMetrics.clear();
    FLayoutValid = false;
    ViewChanged();
  } else if (cm == CM_COLORCHANGED || cm == CM_ENABLEDCHANGED) {
    Invalidate();
  }
}

bool TMemo::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  // Multiplying before dividing keeps parts of a notch: a delta of 40 at 3 lines still gives one
  // row. A positive delta moves towards the start.
  ScrollTo(FTopRow - WheelDelta * static_cast<int>(lines) / WHEEL_DELTA, FLeftX);
  return true;
}

// ---------------------------------------------------------------- messages

void TMemo::HandleKey(TMessage& m) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  bool sel = !(FCaret == FAnchor);
  // Alt is excluded because AltGr arrives as Ctrl+Alt and types characters on many keyboards.
  bool command = ctrl && !alt && !shift;
  switch (m.WParam) {
    case VK_LEFT:
      // An arrow without modifiers first collapses a selection to the side it points to, instead
      // of moving by a character.
      if (sel && !shift && !ctrl)
        MoveTo(SelFirst(), false);
      else
        MoveTo(ctrl ? PrevWord(FCaret) : PrevChar(FCaret), shift);
      break;
    case VK_RIGHT:
      if (sel && !shift && !ctrl)
        MoveTo(SelLast(), false);
      else
        MoveTo(ctrl ? NextWord(FCaret) : NextChar(FCaret), shift);
      break;
    case VK_UP: MoveRows(-1, shift); break;
    case VK_DOWN: MoveRows(1, shift); break;
    case VK_PRIOR:
    case VK_NEXT: {
      // The view moves by a page and the caret with it.
      int page = m.WParam == VK_NEXT ? VisibleRows() : -VisibleRows();
      // View and caret move by the same number of rows, so the caret keeps its height in the
      // window unless an end of the text stops one of them.
      ScrollTo(FTopRow + page, FLeftX);
      MoveRows(page, shift);
      break;
    }
    case VK_HOME:
      if (ctrl) {
        MoveTo(TPos{}, shift);
      } else {
        const TRow& row = FRows[static_cast<size_t>(CaretRow())];
        MoveTo(TPos{row.Line, row.Start}, shift);
      }
      break;
    case VK_END:
      if (ctrl) {
        MoveTo(PosOf(TextLength()), shift);
      } else {
        int r = CaretRow();
        const TRow& row = FRows[static_cast<size_t>(r)];
        bool continues =
            static_cast<size_t>(r) + 1 < FRows.size() && FRows[static_cast<size_t>(r) + 1].Line == row.Line;
        // On a wrapped row the end is also the start of the next row; the flag keeps the caret on
        // the row where End was pressed.
        MoveTo(TPos{row.Line, row.End}, shift, continues);
      }
      break;
    case VK_DELETE:
      if (shift && !ctrl)
        CutToClipboard();
      else if (!ReadOnly)
        DeleteChar(true);
      break;
    case VK_INSERT:
      if (ctrl && !shift)
        CopyToClipboard();
      else if (shift && !ctrl)
        PasteFromClipboard();
      break;
    case 'A':
      if (command) SelectAll();
      break;
    case 'C':
      if (command) CopyToClipboard();
      break;
    case 'X':
      if (command) CutToClipboard();
      break;
    case 'V':
      if (command) PasteFromClipboard();
      break;
    case 'Z':
      if (command && !ReadOnly) Undo();
      break;
  }
}

void TMemo::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      // Return is claimed only when it would insert a line break. Otherwise the dialog keeps it,
      // for instance for its default button.
      m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL | (WantTabs ? DLGC_WANTTAB : 0) |
                 (WantReturns && !ReadOnly && m.WParam == VK_RETURN ? DLGC_WANTALLKEYS : 0);
      return;
    case WM_SETFOCUS:
    // The caret and the selection are painted only with the focus, so both changes need a repaint.
    case WM_KILLFOCUS: Invalidate(); break;
    case WM_SIZE:
      TCustomControl::Dispatch(m);
      // The width may have changed, and with it the places where lines wrap.
      FLayoutValid = false;
      ViewChanged();
      return;
    case WM_KEYDOWN:
      TCustomControl::Dispatch(m);  // OnKeyDown first; a zeroed key stops here
      if (m.WParam) HandleKey(m);
      return;
    case WM_CHAR: {
      TCustomControl::Dispatch(m);  // OnKeyPress may change or drop the character
      auto ch = static_cast<char16_t>(m.WParam);
      if (ch == 0 || ReadOnly) return;
      if (ch == u'\r') {
        if (WantReturns) ReplaceSelection(u"\r\n", TEditKind::ekTyping);
      } else if (ch == u'\t') {
        if (WantTabs) ReplaceSelection(u"\t", TEditKind::ekTyping);
      } else if (ch == 8) {
        // Backspace arrives as a character, while Delete is handled as a key. The other control
        // characters, such as those Ctrl+C and Ctrl+V produce, are dropped by the range test
        // below.
        DeleteChar(false);
      } else if (ch >= 0x20 && ch != 0x7F) {
        ReplaceSelection(String(1, ch), TEditKind::ekTyping);
      }
      return;
    }
    case WM_LBUTTONDOWN:
      TCustomControl::Dispatch(m);  // focus, capture, OnMouseDown
      MouseTo(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam), GetKeyState(VK_SHIFT) < 0);
      // Dragging selects only if the window holds the capture after the press, which an
      // OnMouseDown handler may have changed.
      FSelecting = GetCapture() == Handle();
      return;
    case WM_LBUTTONDBLCLK: {
      TCustomControl::Dispatch(m);
      MouseTo(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam), false);
      TPos first, last;
      // The caret has just been placed at the click, so the word is looked up there.
      WordAt(FCaret, first, last);
      FAnchor = first;
      FCaret = last;
      KeepCaretVisible();
      Invalidate();
      return;
    }
    case WM_MOUSEMOVE:
      TCustomControl::Dispatch(m);
      if (FSelecting && (m.WParam & MK_LBUTTON)) {
        int x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
        MouseTo(x, y, true);
        TRect ta = TextArea();
        // A pointer held still outside the text sends no more moves; the timer goes on extending
        // the selection until it comes back or the button is released.
        if (y < ta.Top || y >= ta.Bottom || x < ta.Left || x >= ta.Right)
          SetTimer(Handle(), kAutoScrollTimer, kAutoScrollInterval, nullptr);
        else
          KillTimer(Handle(), kAutoScrollTimer);
      }
      return;
    case WM_LBUTTONUP:
      FSelecting = false;
      KillTimer(Handle(), kAutoScrollTimer);
      break;
    case WM_CAPTURECHANGED:
      FSelecting = false;
      if (HandleAllocated()) KillTimer(Handle(), kAutoScrollTimer);
      break;
    case WM_TIMER:
      if (m.WParam != kAutoScrollTimer) break;
      if (FSelecting) {
        // A timer message carries no pointer position, so it is asked for and turned into client
        // coordinates.
        POINT p;
        GetCursorPos(&p);
        ::platform::win::ScreenToClient(Handle(), &p);
        MouseTo(p.x, p.y, true);
      } else {
        KillTimer(Handle(), kAutoScrollTimer);
      }
      return;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      bool vert = m.Msg == WM_VSCROLL;
      EnsureLayout();
      int pos = vert ? FTopRow : FLeftX;
      int line = vert ? 1 : FAveCharWidth, page = vert ? VisibleRows() : std::max(1, TextArea().Width());
      switch (LOWORD(m.WParam)) {
        case SB_LINEUP: pos -= line; break;
        case SB_LINEDOWN: pos += line; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          SCROLLINFO si;
          // The message itself carries just 16 bits of the thumb position, too few for long texts;
          // the scroll info has all of it.
          si.fMask = SIF_TRACKPOS;
          GetScrollInfo(Handle(), vert ? SB_VERT : SB_HORZ, &si);
          pos = si.nTrackPos;
          break;
        }
        case SB_TOP: pos = 0; break;
        // Any value past the end will do, as ScrollTo clamps it.
        case SB_BOTTOM: pos = INT_MAX / 2; break;
        default: m.Result = 0; return;
      }
      if (vert)
        ScrollTo(pos, FLeftX);
      else
        ScrollTo(FTopRow, pos);
      m.Result = 0;
      return;
    }
    case EM_GETSEL: {
      int a = SelStart(), b = OffsetOf(SelLast());
      if (m.WParam) *reinterpret_cast<DWORD*>(m.WParam) = static_cast<DWORD>(a);
      if (m.LParam) *reinterpret_cast<DWORD*>(m.LParam) = static_cast<DWORD>(b);
      // The result packs both offsets into 16 bits each, so it is -1 when one does not fit. The
      // pointers receive the full values.
      m.Result = a > 0xFFFF || b > 0xFFFF ? -1 : static_cast<LRESULT>(MAKELPARAM(a, b));
      return;
    }
    case EM_SETSEL: {
      // The caret goes to the end given, which may lie before the start.
      int a = SignedParam(m.WParam), b = SignedParam(static_cast<uintptr_t>(m.LParam)), len = TextLength();
      // A negative start drops the selection and leaves the caret where it is. A negative end
      // stands for the end of the text, so 0 and -1 select everything.
      if (a < 0) {
        FAnchor = FCaret;
      } else {
        FAnchor = PosOf(std::min(a, len));
        FCaret = PosOf(b < 0 ? len : std::min(b, len));
      }
      FCaretAtRowEnd = false;
      FDesiredX = -1;
      FUndo.Open = false;
      Invalidate();
      m.Result = 0;
      return;
    }
    case EM_REPLACESEL: {
      const auto* s = reinterpret_cast<const WCHAR*>(m.LParam);
      // A zero WParam makes the edit not undoable, and Replace then also forgets the earlier undo
      // step, whose offsets no longer fit.
      ReplaceSelection(s ? String(s) : String(), TEditKind::ekOther, m.WParam != 0);
      m.Result = 0;
      return;
    }
    case EM_SCROLLCARET:
      KeepCaretVisible();
      m.Result = 1;
      return;
    case EM_GETLINECOUNT:
      EnsureLayout();
      // The line messages from here on count screen rows, so a wrapped line counts once for each
      // of its rows.
      m.Result = static_cast<LRESULT>(FRows.size());
      return;
    case EM_LINEINDEX: {
      EnsureLayout();
      int r = SignedParam(m.WParam);
      if (r < 0) r = CaretRow();
      m.Result = r < static_cast<int>(FRows.size())
                     ? OffsetOf(TPos{FRows[static_cast<size_t>(r)].Line, FRows[static_cast<size_t>(r)].Start})
                     : -1;
      return;
    }
    case EM_LINEFROMCHAR: {
      // The parameter is a character offset. When it is negative, the row of the caret or of the
      // selection's start is meant.
      int off = SignedParam(m.WParam);
      if (off < 0)
        m.Result = FCaret == FAnchor ? CaretRow() : RowOf(SelFirst(), false);
      else
        m.Result = RowOf(PosOf(off), false);
      return;
    }
    case EM_LINELENGTH: {
      // This too takes a character offset and not a row number.
      int off = SignedParam(m.WParam);
      if (off < 0) {
        // The characters outside the selection on the rows that hold it.
        TPos f = SelFirst(), l = SelLast();
        const TRow& rf = FRows[static_cast<size_t>(RowOf(f, false))];
        int rl = l == FCaret ? CaretRow() : RowOf(l, false);
        // On a single row of 8 characters with columns 2 to 5 selected this gives 2 + 3 = 5.
        m.Result = (f.Col - rf.Start) + (FRows[static_cast<size_t>(rl)].End - l.Col);
      } else {
        const TRow& row = FRows[static_cast<size_t>(RowOf(PosOf(off), false))];
        m.Result = row.End - row.Start;
      }
      return;
    }
    // Zero means no limit, since ReplaceSelection tests only for MaxLength above zero;
    // EM_GETLIMITTEXT then reports the largest value accepted here.
    case EM_LIMITTEXT: MaxLength = static_cast<int>(std::min<WPARAM>(m.WParam, 0x7FFFFFFE)); return;
    case EM_GETLIMITTEXT: m.Result = MaxLength > 0 ? MaxLength : 0x7FFFFFFE; return;
    case EM_CANUNDO: m.Result = CanUndo(); return;
    case EM_UNDO:
    case WM_UNDO:
      m.Result = CanUndo();
      Undo();
      return;
    case EM_EMPTYUNDOBUFFER: ClearUndo(); return;
    case WM_COPY: CopyToClipboard(); return;
    case WM_CUT: CutToClipboard(); return;
    case WM_PASTE: PasteFromClipboard(); return;
    case WM_CLEAR: ClearSelection(); return;
    case WM_SETTEXT: {
      const auto* s = reinterpret_cast<const WCHAR*>(m.LParam);
      SetText(s ? String(s) : String());
      m.Result = TRUE;
      return;
    }
  }
  TCustomControl::Dispatch(m);
}

// ---------------------------------------------------------------- painting

void TMemo::DrawRow(const TRow& row, int x, int y) {
  if (!row.Metrics) return;
  const String& s = LineText(row.Line);
  const TLineMetrics& m = *row.Metrics;
  for (size_t k = 0; k < m.Runs.size(); ++k) {
    int rs = m.Runs[k], re = k + 1 < m.Runs.size() ? m.Runs[k + 1] : static_cast<int>(s.size());
    // A run may reach over a wrap, so only its part on this row is drawn. With a run of columns 0
    // to 32 and a row of 20 to 40, this run gives 20 to 32 and the next one 32 to 40.
    int a = std::max(rs, row.Start), b = std::min(re, row.End);
    if (a >= b || s[static_cast<size_t>(a)] == u'\t') continue;
    Canvas().TextOut(x + RowX(row, a), y, s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
  }
}

void TMemo::Paint() {
  EnsureLayout();
  TRect cr = ClientRect();
  Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
  Canvas().Brush().SetColor(Enabled() ? Color() : clBtnFace);
  Canvas().FillRect(cr);
  TRect ta = TextArea();
  HDC dc = Canvas().Handle();
  int saved = SaveDC(dc);
  // Keeps text scrolled to the left out of the left margin. The saved state is restored at the
  // end.
  IntersectClipRect(dc, ta.Left, cr.Top, cr.Right, cr.Bottom);
  TColor textColor = Enabled() ? Font().Color() : clGrayText;
  bool focused = Focused();
  TPos f = SelFirst(), l = SelLast();
  bool sel = focused && !(f == l);
  int lh = FLineHeight, x0 = ta.Left - FLeftX;
  // Goes on while a row begins inside the client area, so the last row may be painted in part.
  for (int r = FTopRow, y = ta.Top; r < static_cast<int>(FRows.size()) && y < cr.Bottom; ++r, y += lh) {
    const TRow& row = FRows[static_cast<size_t>(r)];
    Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    Canvas().Font().SetColor(textColor);
    DrawRow(row, x0, y);
    if (!sel || row.Line < f.Line || row.Line > l.Line) continue;
    // The selection is cut to this row: it begins at its first column only on its first line and
    // ends at its last column only on its last line. Rows in between are taken whole.
    int a = row.Line == f.Line ? std::max(row.Start, f.Col) : row.Start;
    int b = row.Line == l.Line ? std::min(row.End, l.Col) : row.End;
    if (a >= b) continue;
    TRect hl{x0 + RowX(row, a), y, x0 + RowX(row, b), y + lh};
    Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
    Canvas().Brush().SetColor(clHighlight);
    Canvas().FillRect(hl);
    // The same glyphs again in the highlight's text colour, inside the highlight only.
    int inner = SaveDC(dc);
    IntersectClipRect(dc, hl.Left, hl.Top, hl.Right, hl.Bottom);
    Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    Canvas().Font().SetColor(clHighlightText);
    DrawRow(row, x0, y);
    RestoreDC(dc, inner);
  }
  if (focused) {
    int r = CaretRow();
    // A caret above the view is left out; one below it falls outside the clip.
    if (r >= FTopRow) {
      int x = x0 + RowX(FRows[static_cast<size_t>(r)], FCaret.Col), y = ta.Top + (r - FTopRow) * lh;
      Canvas().Pen().SetColor(clWindowText);
      Canvas().MoveTo(x, y);
      Canvas().LineTo(x, y + lh);
    }
  }
  RestoreDC(dc, saved);
}

}  // namespace platform::vcl
