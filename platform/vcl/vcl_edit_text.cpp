#include "platform/vcl/vcl_edit_text.h"

#include "platform/win/win_clipboard.h"

namespace platform::vcl {

using namespace platform::win;

TCharClass CharClassOf(char16_t c) {
  if (c == u' ' || c == u'\t' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B)) return ccSpace;
  if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_') return ccWord;
  if (c < 0x80 || (c >= 0x2010 && c <= 0x205E) || (c >= 0x3001 && c <= 0x3003) || (c >= 0xFF01 && c <= 0xFF0F))
    return ccPunct;
  return ccWord;
}

bool ClipboardSetText(HWND owner, const String& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  bool ok = SetClipboardText(text) != FALSE;
  CloseClipboard();
  return ok;
}

bool ClipboardGetText(HWND owner, String& text) {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(owner)) return false;
  bool ok = GetClipboardText(text);
  CloseClipboard();
  return ok;
}

bool ClipboardGetText(HWND owner, String& text, size_t& length, size_t maxLength, bool firstLine) {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(owner)) return false;
  bool ok = GetClipboardText(text, length, maxLength, firstLine);
  CloseClipboard();
  return ok;
}

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The part of `s` before its first line break: a single line takes no more.
String FirstLine(const String& s) { return s.substr(0, s.find_first_of(u"\r\n")); }

}  // namespace

int TEditText::Clamp(int pos) const {
  int n = static_cast<int>(FText.size());
  pos = std::clamp(pos, 0, n);
  // Never between the halves of a surrogate pair.
  if (pos > 0 && pos < n && IsLow(FText[static_cast<size_t>(pos)]) && IsHigh(FText[static_cast<size_t>(pos - 1)]))
    --pos;
  return pos;
}

int TEditText::Prev(int pos) const {
  if (pos <= 0) return 0;
  --pos;
  if (pos > 0 && IsLow(FText[static_cast<size_t>(pos)]) && IsHigh(FText[static_cast<size_t>(pos - 1)])) --pos;
  return pos;
}

int TEditText::Next(int pos) const {
  int n = static_cast<int>(FText.size());
  if (pos >= n) return n;
  ++pos;
  if (pos < n && IsLow(FText[static_cast<size_t>(pos)]) && IsHigh(FText[static_cast<size_t>(pos - 1)])) ++pos;
  return pos;
}

int TEditText::WordLeft(int pos) const {
  if (PasswordChar) return 0;  // a password is one word: nothing of it shows through
  while (pos > 0 && CharClassOf(FText[static_cast<size_t>(pos - 1)]) == ccSpace) --pos;
  if (pos == 0) return 0;
  TCharClass cls = CharClassOf(FText[static_cast<size_t>(pos - 1)]);
  while (pos > 0 && CharClassOf(FText[static_cast<size_t>(pos - 1)]) == cls) --pos;
  return pos;
}

int TEditText::WordRight(int pos) const {
  int n = static_cast<int>(FText.size());
  if (PasswordChar) return n;
  if (pos < n) {
    TCharClass cls = CharClassOf(FText[static_cast<size_t>(pos)]);
    while (pos < n && cls != ccSpace && CharClassOf(FText[static_cast<size_t>(pos)]) == cls) ++pos;
  }
  while (pos < n && CharClassOf(FText[static_cast<size_t>(pos)]) == ccSpace) ++pos;
  return pos;
}

void TEditText::SetText(const String& v) {
  FText = v;
  FCaret = FAnchor = Clamp(FCaret);
  FFirst = Clamp(std::min(FFirst, FCaret));
  FRun = TRun::None;
  ClearUndo();
  Modified = false;
}

void TEditText::SetSel(int anchor, int caret) {
  FRun = TRun::None;
  if (anchor < 0) {
    FAnchor = FCaret;
    return;
  }
  int n = static_cast<int>(FText.size());
  FAnchor = Clamp(anchor);
  FCaret = caret < 0 ? n : Clamp(caret);
}

void TEditText::SelectWordAt(int pos) {
  int n = static_cast<int>(FText.size());
  if (PasswordChar || n == 0) {
    SelectAll();
    return;
  }
  pos = Clamp(pos);
  // At the end of the text (or of a word) the word left of the position.
  int at = pos < n ? pos : n - 1;
  if (pos > 0 && (pos == n || CharClassOf(FText[static_cast<size_t>(pos)]) == ccSpace) &&
      CharClassOf(FText[static_cast<size_t>(pos - 1)]) != ccSpace)
    at = pos - 1;
  TCharClass cls = CharClassOf(FText[static_cast<size_t>(at)]);
  int a = at, b = at;
  while (a > 0 && CharClassOf(FText[static_cast<size_t>(a - 1)]) == cls) --a;
  while (b < n && CharClassOf(FText[static_cast<size_t>(b)]) == cls) ++b;
  SetSel(a, b);
}

String TEditText::Shown() const { return ShownRange(0, static_cast<int>(FText.size())); }

String TEditText::ShownRange(int a, int b) const {
  if (b <= a) return String();
  if (!PasswordChar) return FText.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
  // One password character for each character, a surrogate pair being one.
  size_t count = 0;
  for (int i = a; i < b; ++i)
    if (!(IsLow(FText[static_cast<size_t>(i)]) && i > 0 && IsHigh(FText[static_cast<size_t>(i - 1)]))) ++count;
  return String(count, PasswordChar);
}

void TEditText::ClearUndo() {
  FHasUndo = false;
  FUndo = TUndo();
  FRun = TRun::None;
}

bool TEditText::Undo() {
  if (!FHasUndo || ReadOnly) return false;
  // The change taken back is kept as its own reverse: a second Undo gives it again.
  const auto at = static_cast<size_t>(FUndo.Start);
  String taken = FText.substr(at, static_cast<size_t>(FUndo.Inserted));
  FText.replace(at, taken.size(), FUndo.Removed);
  FUndo.Inserted = static_cast<int>(FUndo.Removed.size());
  FUndo.Removed = std::move(taken);
  std::swap(FCaret, FUndo.Caret);
  std::swap(FAnchor, FUndo.Anchor);
  FCaret = Clamp(FCaret);
  FAnchor = Clamp(FAnchor);
  FRun = TRun::None;
  Modified = true;
  return true;
}

void TEditText::Change(int start, int end, String&& ins, bool undoable, TRun run) {
  const auto at = static_cast<size_t>(start), count = static_cast<size_t>(end - start);
  const int inserted = static_cast<int>(ins.size());
  if (!undoable) {
    ClearUndo();  // the state before no longer leads to this text
  } else {
    // Typing or deleting on in one place adds to the change under way.
    const bool goesOn = run != TRun::None && run == FRun && FHasUndo;
    if (goesOn && run == TRun::Typing && start == end && start == FUndo.Start + FUndo.Inserted) {
      FUndo.Inserted += inserted;
    } else if (goesOn && run == TRun::Backspace && ins.empty() && FUndo.Inserted == 0 && end == FUndo.Start) {
      FUndo.Removed.insert(0, FText, at, count);
      FUndo.Start = start;
    } else if (goesOn && run == TRun::Delete && ins.empty() && FUndo.Inserted == 0 && start == FUndo.Start) {
      FUndo.Removed.append(FText, at, count);
    } else {
      FUndo = TUndo{start, FText.substr(at, count), inserted, FCaret, FAnchor};
      FHasUndo = true;
    }
  }
  if (count == FText.size())
    FText = std::move(ins);  // the whole text replaced: nothing of it copied
  else
    FText.replace(at, count, ins);
  FRun = run;
  Modified = true;
}

bool TEditText::Replace(String&& ins, bool undoable, TRun run) {
  int start = SelStart(), len = SelLength();
  if (MaxLength > 0 && !ins.empty()) {
    // Refused whole, as a paste that does not fit must never be cut
    // silently; a change that makes the text no longer is let through.
    const int64_t after = static_cast<int64_t>(FText.size()) - len + static_cast<int64_t>(ins.size());
    if (after > MaxLength && after > static_cast<int64_t>(FText.size())) {
      FRefusedLength = static_cast<int>(std::min<size_t>(ins.size(), 0x7FFFFFFF));
      FRun = TRun::None;
      return false;
    }
  }
  if (ins.empty() && len == 0) return false;
  // Typing on after replacing a selection belongs to the same change.
  const int inserted = static_cast<int>(ins.size());
  Change(start, start + len, std::move(ins), undoable, run);
  FCaret = FAnchor = start + inserted;
  return true;
}

bool TEditText::ReplaceSel(const String& s, bool undoable) { return Replace(FirstLine(s), undoable, TRun::None); }

int TEditText::DeleteTo(int pos, TRun run) {
  if (ReadOnly) return 0;
  bool single = SelLength() == 0;
  if (single && Clamp(pos) == FCaret) return 0;
  if (single) FAnchor = Clamp(pos);
  int start = SelStart(), end = start + SelLength();
  // A character at a time grows the change under way; a selection is a change of its own.
  Change(start, end, String(), true, single ? run : TRun::None);
  FRun = run;
  FCaret = FAnchor = start;
  return erChanged | erMoved;
}

bool TEditText::Copy(HWND owner) const {
  if (PasswordChar || SelLength() == 0) return false;
  return ClipboardSetText(owner, SelText());
}

bool TEditText::Cut(HWND owner) {
  if (ReadOnly || !Copy(owner)) return false;
  return DeleteTo(FCaret, TRun::None) != 0;
}

bool TEditText::Paste(HWND owner) {
  if (ReadOnly) return false;
  // Only what there is room for is taken from the clipboard: a longer
  // paste is refused by its length, without copying it.
  size_t room = SIZE_MAX, length = 0;
  if (MaxLength > 0) room = static_cast<size_t>(std::max(0, MaxLength - (static_cast<int>(FText.size()) - SelLength())));
  String s;
  if (!ClipboardGetText(owner, s, length, std::max(room, static_cast<size_t>(SelLength())), true)) return false;
  if (length > s.size()) {
    FRefusedLength = static_cast<int>(std::min<size_t>(length, 0x7FFFFFFF));
    FRun = TRun::None;
    return false;
  }
  return Replace(std::move(s), true, TRun::None);
}

bool TEditText::Clear() { return SelLength() && DeleteTo(FCaret, TRun::None) != 0; }

int TEditText::MoveCaret(int pos, bool extend) {
  int oldCaret = FCaret, oldAnchor = FAnchor;
  FCaret = Clamp(pos);
  if (!extend) FAnchor = FCaret;
  FRun = TRun::None;
  return FCaret != oldCaret || FAnchor != oldAnchor ? erMoved : 0;
}

int TEditText::KeyDown(uint16_t key, TShiftState shift, HWND owner) {
  bool sh = (shift & ssShift) != 0, ctrl = (shift & ssCtrl) != 0;
  if (shift & ssAlt) return 0;
  int len = static_cast<int>(FText.size());
  switch (key) {
    case VK_LEFT:
      if (!sh && !ctrl && SelLength()) return MoveCaret(SelStart(), false) | erMoved;
      return MoveCaret(ctrl ? WordLeft(FCaret) : Prev(FCaret), sh) | erMoved;
    case VK_RIGHT:
      if (!sh && !ctrl && SelLength()) return MoveCaret(SelStart() + SelLength(), false) | erMoved;
      return MoveCaret(ctrl ? WordRight(FCaret) : Next(FCaret), sh) | erMoved;
    case VK_HOME: return MoveCaret(0, sh) | erMoved;
    case VK_END: return MoveCaret(len, sh) | erMoved;
    case VK_DELETE:
      if (sh && !ctrl) return Cut(owner) ? erChanged | erMoved : erMoved;
      if (ctrl) return erMoved;
      return DeleteTo(Next(FCaret), TRun::Delete) | erMoved;
    case VK_INSERT:
      if (ctrl && !sh) {
        Copy(owner);
        return erMoved;
      }
      if (sh && !ctrl) return Paste(owner) ? erChanged | erMoved : erMoved;
      return 0;
  }
  if (!ctrl || sh) return 0;
  switch (key) {
    case 'A': SetSel(0, -1); return erMoved;
    case 'C': Copy(owner); return erMoved;
    case 'X': return Cut(owner) ? erChanged | erMoved : erMoved;
    case 'V': return Paste(owner) ? erChanged | erMoved : erMoved;
    case 'Z': return Undo() ? erChanged | erMoved : erMoved;
  }
  return 0;
}

int TEditText::Char(char16_t ch) {
  if (ReadOnly) return 0;
  if (ch == 8) return DeleteTo(Prev(FCaret), TRun::Backspace);
  if (ch < 0x20 || ch == 0x7F) return 0;
  return Replace(String(1, ch), true, TRun::Typing) ? erChanged | erMoved : 0;
}

namespace {

// The width of a shown piece in the canvas's font.
int WidthOf(TCanvas& canvas, const String& s) {
  if (s.empty()) return 0;
  canvas.TextWidth(u"");  // selects the canvas's font into its context
  SIZE size{0, 0};
  GetTextExtentPoint32W(canvas.Handle(), s.data(), static_cast<int>(s.size()), &size);
  return size.cx;
}

// The most characters measured for one edge of the view: more than any
// screen shows of characters that take room.
constexpr int kMostUnits = 1 << 16;

// A first guess of how many characters cover `width` pixels.
int UnitsFor(TCanvas& canvas, int width) {
  TEXTMETRICW tm{};
  canvas.TextWidth(u"");
  GetTextMetricsW(canvas.Handle(), &tm);
  return std::max(width, 0) / std::max<int>(tm.tmAveCharWidth / 2, 1) + 8;
}

}  // namespace

int TEditText::Reach(TCanvas& canvas, int a, int width) const {
  const int n = static_cast<int>(FText.size());
  if (width <= 0 || a >= n) return a;
  // Longer and longer pieces until one is wide enough, then halving: a
  // few measurements of about what shows.
  int lo = a, hi = n;  // lo is short of the width, hi reaches it (or is the end)
  for (int k = UnitsFor(canvas, width);; k *= 2) {
    const int b = a + k >= n ? n : std::max(Clamp(a + k), Next(a));
    if (WidthOf(canvas, ShownRange(a, b)) >= width) {
      hi = b;
      break;
    }
    lo = b;
    // Characters that take (almost) no room are not measured on for ever.
    if (b == n || k > kMostUnits) return b;
  }
  while (Next(lo) < hi) {
    int mid = Clamp(lo + (hi - lo) / 2);
    if (mid <= lo) mid = Next(lo);
    if (WidthOf(canvas, ShownRange(a, mid)) >= width)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

int TEditText::ReachBack(TCanvas& canvas, int b, int width) const {
  if (b <= 0) return 0;
  int lo = 0, hi = b;  // hi is within the width, lo is not (or is the start)
  for (int k = UnitsFor(canvas, width);; k *= 2) {
    const int a = b - k <= 0 ? 0 : Clamp(b - k);
    if (WidthOf(canvas, ShownRange(a, b)) > width) {
      lo = a;
      break;
    }
    hi = a;
    if (a == 0 || k > kMostUnits) return a;
  }
  while (Next(lo) < hi) {
    int mid = Clamp(lo + (hi - lo) / 2);
    if (mid <= lo) mid = Next(lo);
    if (WidthOf(canvas, ShownRange(mid, b)) > width)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

void TEditText::UpdateView(TCanvas& canvas, const TRect& area, bool& fits, int& textWidth) {
  const int n = static_cast<int>(FText.size());
  const int inner = Inner(area);
  fits = false;
  textWidth = 0;
  // Nothing scrolled out while the whole text fits.
  if (Reach(canvas, 0, inner + 1) == n) {
    textWidth = WidthOf(canvas, ShownRange(0, n));
    if (textWidth <= inner) {
      fits = true;
      FFirst = 0;
      return;
    }
  }
  FFirst = Clamp(std::min(FFirst, n));
  // The caret in view: at the left edge when it went left of it, at the
  // right edge when it went right of it.
  if (FCaret < FFirst)
    FFirst = FCaret;
  else if (FCaret > FFirst && Reach(canvas, FFirst, inner + 1) <= FCaret)
    FFirst = ReachBack(canvas, FCaret, inner);
  // No room left free at the right while text is scrolled out on the left.
  if (FFirst > 0 && Reach(canvas, FFirst, inner) == n && WidthOf(canvas, ShownRange(FFirst, n)) < inner)
    FFirst = std::min(FFirst, ReachBack(canvas, n, inner));
}

int TEditText::TextLeft(const TRect& area, bool fits, int textWidth) const {
  int inner = Inner(area);
  if (!fits) return area.Left + LeftMargin;
  switch (Alignment) {
    case TAlignment::taCenter: return area.Left + LeftMargin + (inner - textWidth) / 2;
    case TAlignment::taRightJustify: return area.Left + LeftMargin + inner - textWidth;
    default: return area.Left + LeftMargin;
  }
}

int TEditText::PosFromX(TCanvas& canvas, const TRect& area, int x) {
  bool fits = false;
  int textWidth = 0;
  UpdateView(canvas, area, fits, textWidth);
  const int dx = x - TextLeft(area, fits, textWidth);
  if (dx <= 0) {
    // Left of the first shown character: as far back as the pointer is.
    return FFirst == 0 ? 0 : ReachBack(canvas, FFirst, -dx);
  }
  const int p = Reach(canvas, FFirst, dx);
  if (p <= FFirst) return p;
  // The nearer of the two edges around the pointer.
  const int before = Prev(p);
  const int wp = WidthOf(canvas, ShownRange(FFirst, p)), wb = WidthOf(canvas, ShownRange(FFirst, before));
  return wp - dx <= dx - wb ? p : before;
}

int TEditText::MouseDown(TCanvas& canvas, const TRect& area, int x, bool extend) {
  return MoveCaret(PosFromX(canvas, area, x), extend) | erMoved;
}

int TEditText::MouseMove(TCanvas& canvas, const TRect& area, int x) {
  return MoveCaret(PosFromX(canvas, area, x), true);
}

void TEditText::Paint(TCanvas& canvas, const TRect& area, bool focused, TColor textColor, TColor backColor) {
  bool fits = false;
  int textWidth = 0;
  UpdateView(canvas, area, fits, textWidth);
  const int n = static_cast<int>(FText.size());
  const int inner = Inner(area);
  // What shows: from the first shown character to one past the right edge.
  const int last = fits ? n : std::min(n, Next(Reach(canvas, FFirst, inner + 1)));
  const String s = ShownRange(FFirst, last);
  auto xOf = [&](int pos) { return WidthOf(canvas, ShownRange(FFirst, std::clamp(pos, FFirst, last))); };
  const int caretX = xOf(FCaret);
  const int a = std::clamp(SelStart(), FFirst, last), b = std::clamp(SelStart() + SelLength(), FFirst, last);
  int th = canvas.TextHeight(u"Wg");
  int x = TextLeft(area, fits, textWidth), y = area.Top + (area.Height() - th) / 2;
  HDC dc = canvas.Handle();
  int saved = SaveDC(dc);
  IntersectClipRect(dc, area.Left, area.Top, area.Right, area.Bottom);
  canvas.Brush().SetColor(backColor);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Font().SetColor(textColor);
  canvas.TextOut(x, y, s);
  if (focused && b > a) {
    const int xa = xOf(a), xb = xOf(b);
    canvas.Brush().SetColor(clHighlight);
    canvas.FillRect(TRect{x + xa, y, x + xb, y + th});
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.Font().SetColor(clHighlightText);
    canvas.TextOut(x + xa, y, ShownRange(a, b));
  }
  if (focused) {
    canvas.Pen().SetColor(textColor);
    canvas.MoveTo(x + caretX, y);
    canvas.LineTo(x + caretX, y + th);
  }
  RestoreDC(dc, saved);
}

}  // namespace platform::vcl
