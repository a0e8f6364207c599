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

String TEditText::Shown() const {
  if (!PasswordChar) return FText;
  // One password character for each character, a surrogate pair being one.
  String s;
  for (size_t i = 0; i < FText.size(); ++i)
    if (!(IsLow(FText[i]) && i > 0 && IsHigh(FText[i - 1]))) s += PasswordChar;
  return s;
}

void TEditText::SaveUndo(TRun run) {
  // Typing or deleting on in one place adds to the change under way.
  if (run != TRun::None && run == FRun && FHasUndo) return;
  FUndoText = FText;
  FUndoCaret = FCaret;
  FUndoAnchor = FAnchor;
  FHasUndo = true;
  FRun = run;
}

void TEditText::ClearUndo() {
  FHasUndo = false;
  FUndoText.clear();
  FUndoCaret = FUndoAnchor = 0;
  FRun = TRun::None;
}

bool TEditText::Undo() {
  if (!FHasUndo || ReadOnly) return false;
  std::swap(FText, FUndoText);
  std::swap(FCaret, FUndoCaret);
  std::swap(FAnchor, FUndoAnchor);
  FRun = TRun::None;
  Modified = true;
  return true;
}

bool TEditText::Replace(String ins, bool undoable, TRun run) {
  int start = SelStart(), len = SelLength();
  if (MaxLength > 0) {
    int room = std::max(0, MaxLength - (static_cast<int>(FText.size()) - len));
    if (static_cast<int>(ins.size()) > room) {
      // Cut whole characters only; the system edit beeps when it is full.
      size_t keep = static_cast<size_t>(room);
      if (keep > 0 && IsHigh(ins[keep - 1])) --keep;
      ins.resize(keep);
      MessageBeep(0);
    }
  }
  if (ins.empty() && len == 0) return false;
  if (undoable) {
    SaveUndo(len ? TRun::None : run);
    FRun = run;  // typing on after replacing a selection belongs to the same change
  } else {
    ClearUndo();  // the state before no longer leads to this text
  }
  FText.replace(static_cast<size_t>(start), static_cast<size_t>(len), ins);
  FCaret = FAnchor = start + static_cast<int>(ins.size());
  Modified = true;
  return true;
}

bool TEditText::ReplaceSel(const String& s, bool undoable) { return Replace(FirstLine(s), undoable, TRun::None); }

int TEditText::DeleteTo(int pos, TRun run) {
  if (ReadOnly) return 0;
  bool single = SelLength() == 0;
  if (single && Clamp(pos) == FCaret) return 0;
  // A character at a time grows the change under way; a selection is a change of its own.
  SaveUndo(single ? run : TRun::None);
  if (single) FAnchor = Clamp(pos);
  int start = SelStart();
  FText.erase(static_cast<size_t>(start), static_cast<size_t>(SelLength()));
  FCaret = FAnchor = start;
  FRun = run;
  Modified = true;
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
  String s;
  if (ReadOnly || !ClipboardGetText(owner, s)) return false;
  return ReplaceSel(s, true);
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

std::vector<int> TEditText::Extents(TCanvas& canvas, const String& s) const {
  std::vector<int> x(s.size() + 1, 0);
  if (s.empty()) return x;
  canvas.TextWidth(u"");  // selects the canvas's font into its context
  std::vector<int> dx(s.size());
  SIZE size;
  int fit = 0;
  GetTextExtentExPointW(canvas.Handle(), s.data(), static_cast<int>(s.size()), 0x3FFFFFFF, &fit, dx.data(), &size);
  for (size_t i = 0; i < s.size(); ++i) x[i + 1] = dx[i];
  return x;
}

int TEditText::TextLeft(const TRect& area, int textWidth) const {
  int inner = Inner(area);
  if (textWidth > inner) return area.Left + LeftMargin - FScroll;
  switch (Alignment) {
    case TAlignment::taCenter: return area.Left + LeftMargin + (inner - textWidth) / 2;
    case TAlignment::taRightJustify: return area.Left + LeftMargin + inner - textWidth;
    default: return area.Left + LeftMargin;
  }
}

int TEditText::PosFromX(TCanvas& canvas, const TRect& area, int x) {
  String s = Shown();
  std::vector<int> ext = Extents(canvas, s);
  int origin = TextLeft(area, ext.back());
  // Shown positions map to text positions one to one except for password surrogate pairs.
  int best = 0, bestDist = 1 << 30;
  for (size_t i = 0; i < ext.size(); ++i) {
    int d = std::abs(origin + ext[i] - x);
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
    }
  }
  if (PasswordChar) {
    // The best'th character of the text.
    int pos = 0;
    for (int k = 0; k < best; ++k) pos = Next(pos);
    return pos;
  }
  return Clamp(best);
}

int TEditText::MouseDown(TCanvas& canvas, const TRect& area, int x, bool extend) {
  return MoveCaret(PosFromX(canvas, area, x), extend) | erMoved;
}

int TEditText::MouseMove(TCanvas& canvas, const TRect& area, int x) {
  return MoveCaret(PosFromX(canvas, area, x), true);
}

void TEditText::Paint(TCanvas& canvas, const TRect& area, bool focused, TColor textColor, TColor backColor) {
  String s = Shown();
  std::vector<int> ext = Extents(canvas, s);
  // Where the caret and selection fall in the shown text.
  auto shownPos = [&](int pos) {
    if (!PasswordChar) return pos;
    int k = 0;
    for (int p = 0; p < pos; p = Next(p)) ++k;
    return k;
  };
  int caret = shownPos(FCaret), a = shownPos(SelStart()), b = shownPos(SelStart() + SelLength());
  int inner = Inner(area);
  int caretX = ext[static_cast<size_t>(caret)];
  if (caretX - FScroll > inner) FScroll = caretX - inner;
  if (caretX < FScroll) FScroll = caretX;
  // Nothing scrolled out on the left while the whole text fits.
  if (FScroll > 0 && ext.back() - FScroll < inner) FScroll = std::max(0, ext.back() - inner);
  int th = canvas.TextHeight(u"Wg");
  int x = TextLeft(area, ext.back()), y = area.Top + (area.Height() - th) / 2;
  HDC dc = canvas.Handle();
  int saved = SaveDC(dc);
  IntersectClipRect(dc, area.Left, area.Top, area.Right, area.Bottom);
  canvas.Brush().SetColor(backColor);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Font().SetColor(textColor);
  canvas.TextOut(x, y, s);
  if (focused && b > a) {
    String sel = s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
    canvas.Brush().SetColor(clHighlight);
    canvas.FillRect(TRect{x + ext[static_cast<size_t>(a)], y, x + ext[static_cast<size_t>(b)], y + th});
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.Font().SetColor(clHighlightText);
    canvas.TextOut(x + ext[static_cast<size_t>(a)], y, sel);
  }
  if (focused) {
    canvas.Pen().SetColor(textColor);
    canvas.MoveTo(x + caretX, y);
    canvas.LineTo(x + caretX, y + th);
  }
  RestoreDC(dc, saved);
}

}  // namespace platform::vcl
