// Controls of the forms library on our window manager: TControl (position,
// alignment, anchors, colour and font with parent inheritance, mouse events,
// message dispatch), TWinControl (a window made through CreateParams and
// CreateWnd, focus, tab order, key events and dialog keys), TCustomControl
// and TGraphicControl (drawn in Paint on a canvas).
//
// Messages reach a control through WindowProc (WndProc unless replaced),
// which passes them to Dispatch; Dispatch calls the handler of each message
// a class knows and DefaultHandler for the rest. Windowed controls hand the
// rest to the window manager's default procedure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/vcl/vcl_classes.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/win/win_user.h"

namespace platform::vcl {

using platform::win::HWND;
using platform::win::LPARAM;
using platform::win::LRESULT;
using platform::win::UINT;
using platform::win::WPARAM;

class TControl;

// What CM_HINTSHOW (LParam) lets the control change before its hint shows;
// a nonzero Result cancels the hint.
struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint CursorPos;  // in the control's client coordinates
  TPoint HintPos;    // screen position of the hint window's top left
  int HintMaxWidth = 300;  // at 96 DPI: the hint scales it to its screen's density
  String HintStr;
  int HideTimeout = -1;  // ms; negative: the application's HintHidePause
  // The part of the control the hint belongs to (client coordinates); the
  // pointer leaving it starts a new hint. Empty: the whole control.
  TRect CursorRect;
};

// Notices between controls of the forms library.
constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ACTIVATE = CM_BASE + 0, CM_DEACTIVATE = CM_BASE + 1, CM_ENABLEDCHANGED = CM_BASE + 4,
               CM_DIALOGKEY = CM_BASE + 5, CM_DIALOGCHAR = CM_BASE + 6, CM_FOCUSCHANGED = CM_BASE + 7,
               CM_PARENTFONTCHANGED = CM_BASE + 8, CM_PARENTCOLORCHANGED = CM_BASE + 9,
               CM_PARENTSHOWHINTCHANGED = CM_BASE + 10, CM_SHOWHINTCHANGED = CM_BASE + 34,
               CM_VISIBLECHANGED = CM_BASE + 11, CM_ENTER = CM_BASE + 18, CM_EXIT = CM_BASE + 19,
               CM_WANTSPECIALKEY = CM_BASE + 22, CM_COLORCHANGED = CM_BASE + 24, CM_FONTCHANGED = CM_BASE + 25,
               CM_TEXTCHANGED = CM_BASE + 26, CM_MOUSEENTER = CM_BASE + 27, CM_MOUSELEAVE = CM_BASE + 28,
               CM_SHOWINGCHANGED = CM_BASE + 33, CM_RECREATEWND = CM_BASE + 35, CM_CHILDKEY = CM_BASE + 39,
               CM_HINTSHOW = CM_BASE + 48, CM_RELEASE = CM_BASE + 0x41, CM_MOUSEWHEEL = CM_BASE + 0x43;
// Notices to the application's window, seen by its main-window hooks: a key
// press before the focused control gets it (WParam, LParam of the key
// message; a nonzero result consumes it), and a form's WM_SYSCOMMAND
// (LParam points to its TMessage; nonzero: handled).
constexpr UINT CM_APPKEYDOWN = CM_BASE + 22 + 0x100, CM_APPSYSCOMMAND = CM_BASE + 23 + 0x100;
// Messages that the application reflects to the control they concern before
// dispatching them (a key press is first offered as a dialog key).
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_KEYDOWN = CN_BASE + platform::win::WM_KEYDOWN, CN_KEYUP = CN_BASE + platform::win::WM_KEYUP,
               CN_CHAR = CN_BASE + platform::win::WM_CHAR, CN_SYSKEYDOWN = CN_BASE + platform::win::WM_SYSKEYDOWN,
               CN_SYSCHAR = CN_BASE + platform::win::WM_SYSCHAR;

// WM_GETDLGCODE answers: which keys a control keeps for itself.
constexpr LRESULT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004, DLGC_HASSETSEL = 0x0008,
                  DLGC_DEFPUSHBUTTON = 0x0010, DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_RADIOBUTTON = 0x0040,
                  DLGC_WANTCHARS = 0x0080, DLGC_STATIC = 0x0100, DLGC_BUTTON = 0x2000;

using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;
// The modifier keys as they are now (the message's time, for queued input).
TShiftState KeyboardStateToShiftState();
TShiftState KeyDataToShiftState(LPARAM keyData);

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Four distances in pixels: the space an aligned control keeps around itself
// (Margins, when AlignWithMargins is set) or a windowed control keeps inside
// its edges for its aligned children (Padding). Changing one realigns.
class TSpacing {
 public:
  explicit TSpacing(int all) : FLeft(all), FTop(all), FRight(all), FBottom(all) {}
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Right() const { return FRight; }
  int Bottom() const { return FBottom; }
  void SetLeft(int v) { SetBounds(v, FTop, FRight, FBottom); }
  void SetTop(int v) { SetBounds(FLeft, v, FRight, FBottom); }
  void SetRight(int v) { SetBounds(FLeft, FTop, v, FBottom); }
  void SetBottom(int v) { SetBounds(FLeft, FTop, FRight, v); }
  void SetBounds(int left, int top, int right, int bottom);
  std::function<void()> OnChange;

 private:
  int FLeft, FTop, FRight, FBottom;
};
using TMargins = TSpacing;
using TPadding = TSpacing;
using TAnchors = uint32_t;
constexpr TAnchors akLeft = 1, akTop = 2, akRight = 4, akBottom = 8;

using TControlStyle = uint32_t;
constexpr TControlStyle csAcceptsControls = 1, csCaptureMouse = 2, csClickEvents = 4, csFramed = 8, csSetCaption = 16,
                        csOpaque = 32, csDoubleClicks = 64, csReplicatable = 128;

enum class TDragMode { dmManual, dmAutomatic };
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
class TControl;
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
using TStartDragEvent = std::function<void(TObject* Sender)>;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, const TPoint& MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;

class TWinControl;

// Screen cursors (TScreen::Cursor, TControl::Cursor).
using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
                  crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                  crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19,
                  crHelp = -20, crHandPoint = -21, crSizeAll = -22;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // Lays the control and everything inside it out again at M/D of its size:
  // bounds and fonts of its own (those that follow their parent's follow
  // it). `self` gives the control's own new bounds; by default they scale
  // too, its place in a top-level control staying where it is.
  void ChangeScale(int M, int D, const TRect* self = nullptr);
  virtual TRect ClientRect() const { return TRect{0, 0, FWidth, FHeight}; }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  void SetClientSize(int w, int h);
  TPoint ClientToScreen(const TPoint& p) const;
  TPoint ScreenToClient(const TPoint& p) const;
  // The origin of the client area in screen coordinates.
  virtual TPoint ClientOrigin() const;

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign v);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors v);
  // Space kept around the control when its parent aligns it (3 on each side).
  TMargins& Margins() { return FMargins; }
  bool AlignWithMargins() const { return FAlignWithMargins; }
  void SetAlignWithMargins(bool v);

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible with every parent up to a shown top-level window.
  virtual bool Showing() const;
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool v);

  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);
  TFont& Font() { return *FFont; }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool v);

  // Caption and Text are one value.
  virtual String Text() const { return FText; }
  virtual void SetText(const String& v);
  String Caption() const { return Text(); }
  void SetCaption(const String& v) { SetText(v); }

  String Hint;
  // Whether the hint shows. While ParentShowHint holds (the default) it
  // follows the parent's; setting it clears ParentShowHint. A change is told
  // to the control as CM_SHOWHINTCHANGED and to its children as
  // CM_PARENTSHOWHINTCHANGED.
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool v);
  TCursor Cursor = crDefault;
  TControlStyle ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;

  // Messages.
  std::function<void(TMessage&)> WindowProc;
  LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
  virtual void Dispatch(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);

  virtual void Invalidate();
  virtual void Update();
  void Repaint() {
    Invalidate();
    Update();
  }
  void BringToFront();

  virtual void Click();
  virtual void DblClick();

  // Dragging: with dmAutomatic a left press starts it. The control under the
  // pointer is asked through OnDragOver whether it accepts the source; a
  // release over one that accepts drops there (OnDragDrop), anything else
  // (or Escape) cancels. The control under the pointer at a cancel hears a
  // leave and then DragCanceled, so that it takes down what it showed of
  // the drop. The source hears OnEndDrag either way, with the target or null.
  TDragMode DragMode = TDragMode::dmManual;
  TCursor DragCursor = crDrag;
  // Immediate: the drag begins now; otherwise once the pointer has moved
  // `threshold` pixels (the system's drag distance when negative).
  void BeginDrag(bool Immediate, int Threshold = -1);
  void EndDrag(bool Drop);
  bool Dragging() const;
  virtual void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, int X, int Y);
  virtual void DragCanceled() {}
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;
  TStartDragEvent OnStartDrag;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  // The wheel over (or sent to) the control: unhandled turns go to the parent.
  TMouseWheelEvent OnMouseWheel;
  // The pointer came over the control or left it (CM_MOUSEENTER, CM_MOUSELEAVE).
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 protected:
  virtual void WndProc(TMessage& Message);
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void Resize();
  // True when the wheel turn was used; MousePos is in screen coordinates.
  virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos);
  // Told when Visible, Enabled, Color, Font or Text changed.
  virtual void Changed(UINT cm);
  // Called when SetBounds changed the rectangle (before children realign).
  virtual void BoundsChanged() {}
  void UpdateAnchorRules();
  void AnchorTo(int parentWidth, int parentHeight);
  void ParentFontChanged();
  void ParentColorChanged();
  void ParentShowHintChanged();
  bool FMouseDown = false;  // a click is under way in this control

 private:
  friend class TWinControl;
  void MouseMessage(TMessage& m);
  void ShowHintChanged();
  TWinControl* FParent = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAlign FAlign = TAlign::alNone;
  TAnchors FAnchors = akLeft | akTop;
  TMargins FMargins{3};
  bool FAlignWithMargins = false;
  // Distances to the parent's right and bottom edges when last placed.
  int FAnchorRight = 0, FAnchorBottom = 0;
  bool FAnchored = false;
  bool FVisible = true, FEnabled = true;
  TColor FColor = clWindow;
  bool FParentColor = false, FParentFont = true;
  bool FShowHint = false, FParentShowHint = true;
  std::unique_ptr<TFont> FFont;
  String FText;
};

// The window class and styles with which a windowed control's window is made.
struct TCreateParams {
  String Caption;
  platform::win::DWORD Style = 0;
  platform::win::DWORD ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  platform::win::WNDCLASSEXW WindowClass;
  String WinClassName;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The window, made on first use.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { Handle(); }
  // Makes the window again (after a change of CreateParams).
  void RecreateWnd();
  void DestroyHandle();
  // The control whose window this is, null for foreign windows.
  static TWinControl* FindControl(HWND hwnd);
  // The window procedure of every window served by a control: it hands the
  // message to the control's WindowProc. Window classes registered for code
  // that makes its windows with CreateWindowEx pass their messages on to it.
  static LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // Serves a window that is being made by CreateWindowEx (called from its
  // WM_NCCREATE): the control takes the window's place, size, text and
  // visibility. The control is not parented: the window keeps its own parent.
  void AdoptWindow(HWND hwnd, const platform::win::CREATESTRUCTW& cs);

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(static_cast<size_t>(index)); }
  bool ContainsControl(const TControl* c) const;
  // The child control at a client point (enabled and visible ones only unless asked).
  TControl* ControlAtPos(const TPoint& p, bool allowDisabled = false) const;

  // Painting goes to an off-screen bitmap first and reaches the window in one
  // copy, so that a control that paints in layers never flickers.
  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool v) { FDoubleBuffered = v; }
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool v);
  int TabOrder() const;
  void SetTabOrder(int v);
  // All windowed descendants in tab order, depth first. A control that
  // covers its other children with one of them lists only what shows.
  virtual void GetTabOrderList(std::vector<TWinControl*>& list) const;
  TWinControl* FindNextControl(TWinControl* cur, bool goForward, bool checkTabStop, bool checkParent) const;
  void SelectNext(TWinControl* cur, bool goForward, bool checkTabStop);
  void SelectFirst();

  virtual bool CanFocus() const;
  bool Focused() const;
  // Raises EInvalidOperation when the control cannot take the focus.
  virtual void SetFocus();

  TRect ClientRect() const override;
  TPoint ClientOrigin() const override;
  void SetText(const String& v) override;
  void Invalidate() override;
  void Update() override;
  bool Showing() const override;
  // Lays out the aligned and anchored children in the client area.
  void Realign();
  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();
  // Space kept inside the client area around the aligned children (0).
  TPadding& Padding() { return FPadding; }

  TBrush& Brush() { return FBrush; }

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // The top-level control that owns the focus bookkeeping (a form) takes
  // note that `control` got the focus; true when it did.
  virtual bool SetFocusedControl(TWinControl* control);
  // The top-level control hears that a windowed descendant leaves it.
  virtual void ControlRemoving(TWinControl* /*control*/) {}
  // Whether this top-level control sees its controls' keys first.
  virtual bool PreviewsKeys() const { return false; }
  // Where a context menu asked for from the keyboard (the menu key,
  // Shift+F10) opens, in client coordinates: at what the control has
  // chosen (a list its focused row), else inside its top left corner.
  // WM_CONTEXTMENU arrives with that point on screen in place of the
  // keyboard's (-1, -1), at the control and at every parent it goes on to.
  virtual TPoint KeyboardMenuPoint() { return TPoint{0, 0}; }

 protected:
  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& Params);
  virtual void DestroyWnd();
  // Called once the window exists and its children have theirs.
  virtual void CreateHandleDone() {}
  void Dispatch(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;
  void Changed(UINT cm) override;
  void BoundsChanged() override;

  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(char16_t& Key);
  // True when the key was swallowed (preview by the form or own handler).
  bool DoKeyDown(TMessage& m);
  bool DoKeyUp(TMessage& m);
  bool DoKeyPress(TMessage& m);
  virtual void DoEnter();
  virtual void DoExit();
  // Paints the background and the graphic children.
  virtual void PaintWindow(platform::win::HDC dc);
  void PaintControls(platform::win::HDC dc);
  virtual void AlignControls(TRect& rect);
  void UpdateShowing();

 private:
  friend class TControl;
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  void WMPaint(TMessage& m);
  // The window's screen rectangle's top-left corner in the coordinates its
  // bounds are kept in: its parent's client area, or the screen for a
  // top-level window (owned or not).
  platform::win::POINT PlaceInParent(const platform::win::RECT& screen) const;
  void CNKeyDown(TMessage& m);
  void CNChar(TMessage& m);
  bool RouteMouseToGraphic(TMessage& m);
  HWND FHandle = nullptr;
  bool FDestroyingHandle = false;
  std::vector<TControl*> FControls;    // z order, bottom first
  std::vector<TWinControl*> FTabList;  // windowed children in tab order
  bool FTabStop = false;
  bool FDoubleBuffered = false;
  int FAlignLevel = 0;
  bool FRealigning = false;
  TPadding FPadding{0};
  TControl* FMouseControl = nullptr;  // the graphic child holding the mouse
  TBrush FBrush;
};

// A canvas on a control's window: a context of the window while it is used.
class TControlCanvas : public TCanvas {
 public:
  explicit TControlCanvas(TControl* control) : FControl(control) {}
  ~TControlCanvas() override;
  void FreeHandle();

 protected:
  void CreateHandle() override;

 private:
  TControl* FControl;
  platform::win::HDC FOwnDC = nullptr;
  HWND FOwnWnd = nullptr;
};

// A windowed control drawn by its own Paint.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  TCanvas& Canvas() { return *FCanvas; }

 protected:
  virtual void Paint() {}
  void PaintWindow(platform::win::HDC dc) override;

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
};

// A control without a window, drawn by its parent through Paint.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  TCanvas& Canvas() { return *FCanvas; }

 protected:
  virtual void Paint() {}
  void Dispatch(TMessage& Message) override;

 private:
  std::unique_ptr<TCanvas> FCanvas;
};

// The window manager's cursor for a screen cursor (null for crNone).
platform::win::HCURSOR CursorHandle(TCursor cursor);
// Cursors installed by number (TScreen::SetCursors), consulted before the standard ones.
std::map<TCursor, platform::win::HCURSOR>& InstalledCursors();
// The cursor that overrides every control's own while it is not crDefault (TScreen::Cursor).
extern TCursor gScreenCursor;

// The control of the window at a screen point, or of its nearest ancestor window that has one.
TWinControl* FindVCLWindow(const TPoint& screen);

// The control (windowed or not) under a screen point, the innermost one.
TControl* FindDragTarget(const TPoint& screen, bool allowDisabled = false);

// The top-level windowed parent of a control (null when it has none).
TWinControl* GetTopParent(const TControl* control);

// Told of every control's end, for those who keep plain pointers to controls.
extern std::function<void(TControl*)> ControlDestroyed;

// Receives exceptions that leave a message handler (the application sets it).
extern std::function<void(TObject* Sender)> HandleMessageException;

}  // namespace platform::vcl
