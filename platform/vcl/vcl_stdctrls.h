// Standard controls drawn by the forms library itself: label, push button,
// check box and single-line edit.
#pragma once

#include "platform/vcl/vcl_edit_text.h"
#include "platform/vcl/vcl_forms.h"

namespace platform::vcl {

// Whether `ch` is the character after a single '&' in `caption` (case-insensitive).
bool IsAccel(char16_t ch, const String& caption);

// Text on the parent's background; an '&' marks the character that focuses FocusControl.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner);
  TWinControl* FocusControl = nullptr;
  bool ShowAccelChar = true;
  bool WordWrap = false;
  bool Transparent = true;
  TAlignment Alignment = TAlignment::taLeftJustify;
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  void Changed(UINT cm) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  uint32_t TextFlags() const;
  void AdjustBounds();
  bool FAutoSize = true;
};

// A control that takes the focus and shows it; base of the buttons below.
class TButtonControl : public TCustomControl {
 public:
  explicit TButtonControl(TComponent* AOwner);

 protected:
  void Dispatch(TMessage& Message) override;
  // Space pressed and released on the focused button clicks it.
  bool FSpaceDown = false;
};

class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* AOwner);
  // Enter clicks a default button unless another button has the focus.
  bool Default() const { return FDefault; }
  void SetDefault(bool v);
  // Escape clicks a cancel button.
  bool Cancel = false;
  // Given to the form's ModalResult when clicked.
  TModalResult ModalResult = mrNone;
  void Click() override;

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;

 private:
  bool FDefault = false;
  bool FActive = false;  // Enter clicks this button now
};

enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TButtonControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool Checked() const { return FState == TCheckBoxState::cbChecked; }
  void SetChecked(bool v) { SetState(v ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked); }
  TCheckBoxState State() const { return FState; }
  // Setting the state fires OnClick, as a click does.
  void SetState(TCheckBoxState v);
  bool AllowGrayed = false;
  // A click moves to the next state.
  void Click() override;

 protected:
  void Paint() override;

 private:
  TCheckBoxState FState = TCheckBoxState::cbUnchecked;
  bool FClicking = false;
};

// A single-line edit: caret, selection with Shift and the mouse (a double
// click selects a word), Home/End, Ctrl+arrows by words, Backspace/Delete,
// the clipboard (Ctrl+C/X/V, Ctrl+Insert, Shift+Insert, Shift+Delete) and one
// level of undo (Ctrl+Z swaps back and forth). It answers the edit messages
// (EM_*, WM_CUT/COPY/PASTE/CLEAR/UNDO, WM_SETFONT, WM_SETTEXT...), tells its
// parent EN_UPDATE and EN_CHANGE through WM_COMMAND and asks it for colours
// with WM_CTLCOLOREDIT (WM_CTLCOLORSTATIC when read-only or disabled): a
// brush returned is the background, the context's text colour the text's.
// OnChange follows every change of the text.
// The border of an edit: none, or the sunken edge that the window manager
// draws around the client area (WS_EX_CLIENTEDGE), which a subclass may
// paint over on WM_NCPAINT.
enum class TBorderStyle { bsNone, bsSingle };

class TEdit : public TCustomControl {
 public:
  explicit TEdit(TComponent* AOwner);
  // The text is kept once, by the editing; a long one is never copied for a change.
  String Text() const override { return FEdit.Text(); }
  // The text's length, without a copy of the text.
  int GetTextLen() const { return static_cast<int>(FEdit.Text().size()); }
  void SetText(const String& v) override;
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle v);
  // The longest text the user may make (UTF-16 units); 0: no limit. Typing
  // or pasting past it is refused whole and said (TextTooLong).
  int MaxLength = 0;
  bool ReadOnly = false;
  char16_t PasswordChar = 0;
  // Focus by the keyboard selects the whole text.
  bool AutoSelect = true;
  // Where a text narrower than the edit sits (a wider one scrolls).
  TAlignment Alignment = TAlignment::taLeftJustify;
  int SelStart() const { return FEdit.SelStart(); }
  int SelLength() const { return FEdit.SelLength(); }
  void SetSelStart(int v);
  void SetSelLength(int v);
  String SelText() const { return FEdit.SelText(); }
  // Replaces the selection (limited by MaxLength); it can be undone.
  void SetSelText(const String& v);
  void SelectAll();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void ClearSelection();
  bool CanUndo() const { return FEdit.CanUndo(); }
  void Undo();
  void ClearUndo() { FEdit.ClearUndo(); }
  // The user changed the text since it was set or since Modified was cleared.
  bool Modified() const { return FEdit.Modified; }
  void SetModified(bool v) { FEdit.Modified = v; }
  TNotifyEvent OnChange;

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  void CreateParams(TCreateParams& Params) override;
  virtual void Change();
  // Where the text is edited and painted: the client area unless a
  // descendant keeps part of it for itself.
  virtual TRect TextArea() const;

 private:
  TEditText& Editor();
  TCanvas& MeasureCanvas();
  void Edited(int result);
  void Notify(uint16_t code);
  void SetFontFromHandle(platform::win::HFONT font);
  // The focus changed: the text and, with a border, the edge that shows it.
  void InvalidateWithEdge();
  void PaintFocusEdge();
  TEditText FEdit;
  TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
};

enum class TNumberBoxMode { nbmInteger, nbmFloat };
enum class TNumberBoxSpinButtonPlacement { nbspNone, nbspCompact };
// How a number box's text reads: a number of its kind in its range, or why not.
enum class TNumberBoxCheck { nbcNumber, nbcNoNumber, nbcAmbiguous, nbcFraction, nbcOutOfRange };

// An edit for numbers. What is typed or pasted stays as it was typed, and
// is read by the one rule for typed numbers (platform::rtl::ReadTypedNumber);
// a text that is no number of the box's kind inside MinValue..MaxValue (when
// MaxValue > MinValue) is never changed into one (CheckText tells why, for
// the refusal the program shows); a number is shown in its normal form on
// leaving. Up and Down step by SmallStep, Page Up and Page Down by
// LargeStep, inside the range.
class TNumberBox : public TEdit {
 public:
  explicit TNumberBox(TComponent* AOwner);
  TNumberBoxMode Mode = TNumberBoxMode::nbmInteger;
  double MinValue = 0, MaxValue = 0;
  double SmallStep = 1;
  double LargeStep = 10;
  // nbspCompact: two small arrow buttons stacked at the right edge that step
  // up and down by SmallStep.
  TNumberBoxSpinButtonPlacement SpinButtonPlacement = TNumberBoxSpinButtonPlacement::nbspNone;
  void SetSpinButtonPlacement(TNumberBoxSpinButtonPlacement v);
  // The spin buttons' strip in client coordinates; empty without them.
  TRect SpinButtonsRect() const;
  int Decimal = 2;  // digits after the separator in float mode
  // How the text reads: `number` is its reading (the decimal one of a text
  // that could be either, `grouped` then the other), 0 when it is none.
  TNumberBoxCheck CheckText(double& number, double* grouped = nullptr) const;
  bool HasNumber() const;
  // The number the text reads as, as typed (never moved into the range);
  // 0 when it is none.
  double Value() const;
  void SetValue(double v);
  int ValueInt() const { return static_cast<int>(Value()); }
  void SetValueInt(int v) { SetValue(v); }

 protected:
  void Dispatch(TMessage& Message) override;
  void Paint() override;
  TRect TextArea() const override;

 private:
  double Clamp(double v) const;
  void Step(double By);
};

// A number box refused a typed character that no number is written with.
// The handler says so to the user; without one the box beeps.
using TNumberCharRefusedHandler = std::function<void(TNumberBox* box)>;
void SetNumberCharRefusedHandler(TNumberCharRefusedHandler handler);

enum class TScrollBarKind { sbHorizontal, sbVertical };
enum class TScrollCode {
  scLineUp,
  scLineDown,
  scPageUp,
  scPageDown,
  scPosition,
  scTrack,
  scTop,
  scBottom,
  scEndScroll
};
using TScrollEvent = std::function<void(TObject* Sender, TScrollCode ScrollCode, int& ScrollPos)>;

// A scroll bar drawn by itself: arrows step by SmallChange, the track by
// LargeChange, the thumb drags; arrow keys, Page Up/Down, Home and End work
// while it has the focus. OnScroll may change the new position.
class TScrollBar : public TCustomControl {
 public:
  explicit TScrollBar(TComponent* AOwner);
  TScrollBarKind Kind() const { return FKind; }
  void SetKind(TScrollBarKind v);
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  int PageSize() const { return FPageSize; }
  // Raises EInvalidOperation when min exceeds max or the page is larger than the range.
  void SetParams(int position, int min, int max);
  void SetPosition(int v);
  void SetPageSize(int v);
  int SmallChange = 1;
  int LargeChange = 1;
  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;

 private:
  int Length() const;  // the scrolling length in pixels (without the arrows)
  int ArrowSize() const;
  TRect ThumbRect() const;
  void Scroll(TScrollCode code, int pos);
  TScrollBarKind FKind = TScrollBarKind::sbHorizontal;
  int FMin = 0, FMax = 100, FPosition = 0, FPageSize = 0;
  int FDragOffset = -1;  // where the thumb was grabbed, -1 when not dragging
};

enum class TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };

// Text in a window of its own; an '&' focuses FocusControl as a label's does.
class TStaticText : public TCustomControl {
 public:
  explicit TStaticText(TComponent* AOwner);
  TWinControl* FocusControl = nullptr;
  bool ShowAccelChar = true;
  TStaticBorderStyle BorderStyle = TStaticBorderStyle::sbsNone;
  TAlignment Alignment = TAlignment::taLeftJustify;

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
};

}  // namespace platform::vcl
