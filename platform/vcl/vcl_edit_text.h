// The single-line editing that the edit and the combo box's edit area share:
// the text, the caret and the anchor of the selection, one level of undo,
// the editing keys, the clipboard, the mouse and the drawing of the line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/vcl/vcl_controls.h"

namespace platform::vcl {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// Edit messages and notices with their Win32 numbers.
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_SCROLLCARET = 0x00B7, EM_GETMODIFY = 0x00B8,
               EM_SETMODIFY = 0x00B9, EM_REPLACESEL = 0x00C2, EM_LIMITTEXT = 0x00C5, EM_SETLIMITTEXT = 0x00C5,
               EM_CANUNDO = 0x00C6, EM_UNDO = 0x00C7, EM_SETPASSWORDCHAR = 0x00CC, EM_EMPTYUNDOBUFFER = 0x00CD,
               EM_SETREADONLY = 0x00CF, EM_GETPASSWORDCHAR = 0x00D2, EM_SETMARGINS = 0x00D3, EM_GETMARGINS = 0x00D4,
               EM_GETLIMITTEXT = 0x00D5;
constexpr UINT WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302, WM_CLEAR = 0x0303, WM_UNDO = 0x0304;
constexpr uint16_t EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
                   EN_MAXTEXT = 0x0501;
constexpr WPARAM EC_LEFTMARGIN = 0x0001, EC_RIGHTMARGIN = 0x0002, EC_USEFONTINFO = 0xFFFF;

// How moving and selecting by words sees a character: words are runs of
// one class, blanks between them are skipped.
enum TCharClass { ccSpace, ccWord, ccPunct };
TCharClass CharClassOf(char16_t c);

// The text on the clipboard (CF_UNICODETEXT) in and out; false when the
// clipboard is held elsewhere or, reading, holds no text.
bool ClipboardSetText(HWND owner, const String& text);
bool ClipboardGetText(HWND owner, String& text);
// Part of it: the first line when `firstLine`, of which `length` receives
// the length and `text` at most `maxLength` units.
bool ClipboardGetText(HWND owner, String& text, size_t& length, size_t maxLength, bool firstLine);

// One line of editable text. Positions count UTF-16 units and never fall
// inside a surrogate pair. Changes made by the user (typing, deleting,
// clipboard, ReplaceSel) can be undone; Undo takes the last change back, so
// a second Undo gives it back again, as the system edit does. Typing or
// deleting character by character in one place is one change, and a change
// keeps only what it replaced, never a copy of the whole text.
//
// Painting, hit testing and keeping the caret in view measure the
// characters that show and those next to them, never the whole line: the
// view is kept as the first character shown, so a line of millions of
// characters costs what a short one does.
class TEditText {
 public:
  // What an operation did (bits): the caret or selection moved, the text changed.
  static constexpr int erMoved = 1, erChanged = 2;

  const String& Text() const { return FText; }
  // The program's replacement of the whole text: the caret stays where it
  // was as far as the text reaches, nothing is selected, the undo buffer and
  // the modified flag are cleared. The text is kept as given, as the system
  // edit keeps it; only what the user puts in is cut at line breaks.
  void SetText(const String& v);
  int SelStart() const { return std::min(FCaret, FAnchor); }
  int SelLength() const { return FCaret > FAnchor ? FCaret - FAnchor : FAnchor - FCaret; }
  String SelText() const { return FText.substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelLength())); }
  // EM_SETSEL: selects from anchor to caret (the caret at its end); a
  // negative caret means the end of the text, a negative anchor removes the
  // selection and leaves the caret where it is.
  void SetSel(int anchor, int caret);
  void SelectAll() { SetSel(0, -1); }
  // The word (or the run of spaces or punctuation) at a position.
  void SelectWordAt(int pos);

  // The longest text the user may make, in UTF-16 units; 0: no limit. What
  // would pass it is refused whole, never cut: the text stays as it was
  // and RefusedLength says how long the refused piece was.
  int MaxLength = 0;
  bool ReadOnly = false;
  char16_t PasswordChar = 0;
  bool Modified = false;  // set by every change the user makes
  // The text as it is shown: the password character for each character.
  String Shown() const;

  // Replaces the selection with `s` cut at its first line break; the caret
  // follows the inserted text. True when the text changed. A text that
  // MaxLength leaves no room for is refused whole. `undoable` keeps the
  // change for Undo.
  bool ReplaceSel(const String& s, bool undoable = true);
  // The length of the last piece of text refused for MaxLength, and 0 from
  // then on: the control that owns the text says so once.
  int TakeRefusedLength() { return std::exchange(FRefusedLength, 0); }
  bool CanUndo() const { return FHasUndo; }
  bool Undo();
  void ClearUndo();
  // The clipboard: nothing leaves a password edit; Cut, Paste and Clear
  // change nothing of a read-only one. True when something was done.
  bool Copy(HWND owner) const;
  bool Cut(HWND owner);
  bool Paste(HWND owner);
  bool Clear();

  // The user's keys: arrows (Ctrl: by words), Home, End, Delete, Insert
  // combinations, Ctrl+A/C/X/V/Z; Shift extends the selection. The keys that
  // are not the edit's give 0.
  int KeyDown(uint16_t key, TShiftState shift, HWND owner);
  // A typed character: Backspace deletes, other control characters are ignored.
  int Char(char16_t ch);

  // Drawing the line inside `area` (the canvas's font and colours set by the
  // caller): text, selection (when `focused`) and caret. The line scrolls
  // sideways to keep the caret in view.
  void Paint(TCanvas& canvas, const TRect& area, bool focused, TColor textColor, TColor backColor);
  // The text position nearest to an x coordinate of the area's canvas.
  int PosFromX(TCanvas& canvas, const TRect& area, int x);
  // The mouse: a press places the caret (`extend`: Shift extends the
  // selection), a move with the button down extends it.
  int MouseDown(TCanvas& canvas, const TRect& area, int x, bool extend);
  int MouseMove(TCanvas& canvas, const TRect& area, int x);

  // Pixels kept free inside the area left and right of the text (EM_SETMARGINS).
  int LeftMargin = 1, RightMargin = 1;
  // Where a text that fits the area sits; a longer one scrolls.
  TAlignment Alignment = TAlignment::taLeftJustify;

 private:
  enum class TRun { None, Typing, Backspace, Delete };
  bool Replace(String&& ins, bool undoable, TRun run);
  int DeleteTo(int pos, TRun run);
  // Replaces the units [start, end) by `ins` and keeps the change for Undo:
  // joined to the change under way when it goes on with the same run.
  void Change(int start, int end, String&& ins, bool undoable, TRun run);

  // The shown form of the units [a, b): the text itself, or one password
  // character for each character.
  String ShownRange(int a, int b) const;
  // The first position at or after `a` whose edge lies `width` pixels or
  // more right of a's edge (the end of the text when none does), measuring
  // about as much as that covers.
  int Reach(TCanvas& canvas, int a, int width) const;
  // The last position at or before `b` from which `b` is `width` pixels or
  // less away.
  int ReachBack(TCanvas& canvas, int b, int width) const;
  int Inner(const TRect& area) const { return std::max(1, area.Width() - LeftMargin - RightMargin - 1); }
  // Brings the view in line with the text and the caret: FFirst, and
  // whether the whole text fits (with its width).
  void UpdateView(TCanvas& canvas, const TRect& area, bool& fits, int& textWidth);
  // The x of the first shown character's edge in the area.
  int TextLeft(const TRect& area, bool fits, int textWidth) const;
  int MoveCaret(int pos, bool extend);
  int Prev(int pos) const;
  int Next(int pos) const;
  int WordLeft(int pos) const;
  int WordRight(int pos) const;
  int Clamp(int pos) const;
  String FText;
  int FCaret = 0, FAnchor = 0;
  int FFirst = 0;  // the first character shown at the area's left while the line is scrolled
  // The last change: the Inserted units from Start, which stand in the
  // text now, replaced Removed; the caret and anchor before it. What was
  // inserted is read from the text when the change is taken back, never
  // kept twice.
  struct TUndo {
    int Start = 0;
    String Removed;
    int Inserted = 0;
    int Caret = 0, Anchor = 0;
  };
  bool FHasUndo = false;
  TUndo FUndo;
  TRun FRun = TRun::None;  // the kind of the change that may still grow
  int FRefusedLength = 0;
};

}  // namespace platform::vcl
