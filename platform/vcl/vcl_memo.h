// The multi-line edit.
#pragma once

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/vcl/vcl_stdctrls.h"

namespace platform::vcl {

// Messages of multi-line edits beyond those of single-line ones.
constexpr UINT EM_GETLINECOUNT = 0x00BA, EM_LINEINDEX = 0x00BB, EM_LINELENGTH = 0x00C1, EM_LINEFROMCHAR = 0x00C9;

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// A multi-line edit over its Lines (the logical lines; the text joins them
// with CR LF). Positions, SelStart and SelLength count characters of that
// text, each line break as two, as the system's memo does.
//
// Keys: arrows, Home/End (of the visual row), Ctrl+Home/End, Page Up/Down,
// Ctrl+Left/Right by word; Shift extends the selection. Ctrl+A selects all;
// Ctrl+C/X/V, Ctrl+Insert, Shift+Insert and Shift+Delete use the clipboard;
// Ctrl+Z undoes the last edit and undoes the undo (one level, as the system
// edit). Enter starts a new line when WantReturns (in a read-only memo Enter
// stays the dialog's; Escape always is); Tab is typed only when WantTabs.
// The mouse places the caret, drags a selection (scrolling at the edges) and
// selects a word with a double click.
//
// WordWrap breaks lines at word boundaries to the client width (not with a
// horizontal scroll bar); the caret then moves over the visual rows, and
// EM_GETLINECOUNT, EM_LINEINDEX, EM_LINEFROMCHAR and EM_LINELENGTH count those
// rows, as the system's edit does. ScrollBars are the window's own bars,
// shown (disabled when there is nothing to scroll) while chosen.
//
// ReadOnly keeps the caret, selection and copying but refuses every change
// by the user; the programme may still change the text. The background is
// Color (set ParentColor for the face of a dialog), clBtnFace when disabled.
class TMemo : public TCustomControl {
 public:
  explicit TMemo(TComponent* AOwner);
  ~TMemo() override;
  TStrings& Lines() { return FLines; }
  String Text() const override;
  // Puts the caret at the start and scrolls to the top.
  void SetText(const String& v) override;
  bool WantReturns = true;
  bool WantTabs = false;
  bool ReadOnly = false;
  // The longest text (line breaks count two) that typing, pasting or
  // replacing the selection may make; 0: no limit.
  int MaxLength = 0;
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle v);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle v);

  // The caret as (column, line) of Lines; setting it clears the selection and scrolls it into view.
  TPoint CaretPos() const { return TPoint{FCaret.Col, FCaret.Line}; }
  void SetCaretPos(const TPoint& p);
  int SelStart() const;
  int SelLength() const;
  // Like EM_SETSEL: neither scrolls (EM_SCROLLCARET does).
  void SetSelStart(int v);
  void SetSelLength(int v);
  String SelText() const;
  // Replaces the selection (limited by MaxLength); it can be undone.
  void SetSelText(const String& v);
  void SelectAll();
  void ClearSelection();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  bool CanUndo() const { return FUndo.Valid; }
  void Undo();
  void ClearUndo() { FUndo = TUndo(); }
  TNotifyEvent OnChange;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) override;
  void CreateHandleDone() override;
  void Changed(UINT cm) override;
  virtual void Change();

 private:
  struct TPos {
    int Line = 0, Col = 0;
    friend bool operator==(const TPos&, const TPos&) = default;
  };
  // Where the characters of one line stand: X[i] is the left edge of
  // character i (X[length] the end); Runs the starts of the pieces drawn as
  // one (tabs alone, other text in short runs, so that drawing matches X).
  struct TLineMetrics {
    std::vector<int> X;
    std::vector<int> Runs;
  };
  // A visual row: characters Start..End of a line.
  struct TRow {
    int Line = 0, Start = 0, End = 0;
    const TLineMetrics* Metrics = nullptr;
  };
  enum class TEditKind { ekTyping, ekBackspace, ekDelete, ekOther };
  // The last edit: at Start, Removed was replaced by Inserted.
  struct TUndo {
    bool Valid = false;
    int Start = 0;
    String Removed, Inserted;
    TEditKind Kind = TEditKind::ekOther;
    bool Open = false;  // the next edit of the same kind joins it
  };

  // Text model.
  int LineCount() const { return std::max(1, FLines.Count()); }
  const String& LineText(int line) const;
  int TextLength() const;
  int OffsetOf(TPos p) const;
  TPos PosOf(int offset) const;
  TPos Clamp(TPos p) const;
  TPos SelFirst() const { return OffsetOf(FCaret) < OffsetOf(FAnchor) ? FCaret : FAnchor; }
  TPos SelLast() const { return OffsetOf(FCaret) < OffsetOf(FAnchor) ? FAnchor : FCaret; }
  String Range(int a, int b) const;
  // Replaces characters a..b by s (line breaks in any form); the caret ends
  // after it, with s selected when `select`.
  void Replace(int a, int b, const String& s, TEditKind kind, bool undoable, bool select = false);
  // User input and EM_REPLACESEL: the selection replaced, MaxLength applied.
  bool ReplaceSelection(const String& s, TEditKind kind, bool undoable = true);
  void DeleteChar(bool forward);
  void LinesChanged();
  void ClampPositions();
  TPos NextWord(TPos p) const;
  TPos PrevWord(TPos p) const;
  void WordAt(TPos p, TPos& first, TPos& last) const;
  TPos NextChar(TPos p) const;
  TPos PrevChar(TPos p) const;

  // Layout and view.
  bool Wrapping() const;
  TRect TextArea();
  void EnsureLayout();
  int RowOf(TPos p, bool atRowEnd);
  int CaretRow();
  int RowX(const TRow& row, int col) const;
  int ColAtX(int row, int x, bool& atRowEnd);
  int VisibleRows();
  int LineHeight();
  void MoveTo(TPos p, bool extend, bool atRowEnd = false);
  void MoveRows(int delta, bool extend);
  void MouseTo(int x, int y, bool extend);
  void KeepCaretVisible();
  void ScrollTo(int topRow, int leftX);
  void UpdateScrollBars();
  void ViewChanged();
  void DrawRow(const TRow& row, int x, int y);
  void HandleKey(TMessage& m);

  TStrings FLines;
  TPos FCaret, FAnchor;
  bool FCaretAtRowEnd = false;  // the caret sits at the end of a wrapped row, not the start of the next
  int FDesiredX = -1;           // where Up and Down aim, -1 when taken from the caret
  int FTopRow = 0, FLeftX = 0;  // the first row shown; pixels scrolled to the left
  bool FWordWrap = true;
  TScrollStyle FScrollBars = TScrollStyle::ssNone;
  TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
  bool FUpdating = false;   // own changes of FLines, not told as outside changes
  bool FSelecting = false;  // the left button drags a selection
  TUndo FUndo;
  std::vector<TRow> FRows;
  bool FLayoutValid = false;
  int FLineHeight = 16, FAveCharWidth = 7, FTabWidth = 56, FContentWidth = 0;  // FContentWidth: the widest row
  std::unordered_map<String, TLineMetrics> FMetrics;                           // by line text, for the current font
};

}  // namespace platform::vcl
