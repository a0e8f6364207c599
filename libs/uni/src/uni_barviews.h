// A view shows the subitems of one item in one window (a toolbar, the menu
// bar or a popup window): one viewer per shown item, following the item's
// changes, tracking the selection, opening, placing and closing child
// popups, handling the keyboard while a menu is in use and recording how the
// menu ends. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_barpainter.h"
#include "platform/vcl/vcl_controls.h"

namespace uni {

using platform::vcl::TShiftState;
using platform::win::SIZE;
using platform::win::UINT_PTR;
using platform::vcl::TWinControl;

using TUBViewState = uint32_t;
constexpr TUBViewState uvstModal = 1, uvstMouseInWindow = 2, uvstDrawInOrder = 4, uvstOppositePopup = 8,
                       uvstIgnoreFirstMouseUp = 16, uvstShowAccels = 32, uvstDropDownMenus = 64,
                       uvstNoAnimation = 128;
using TUBViewStyle = uint32_t;
constexpr TUBViewStyle uvsMenuBar = 1, uvsUseHiddenAccels = 2, uvsAlwaysShowHints = 4, uvsFlatShadows = 8;
enum TUBViewOrientation { ubvoHorizontal, ubvoVertical };
enum TUBToolbarDisplayMode {
  utdmDefault,
  utdmSideText,
  utdmSelectiveSideText,
  utdmTextBelow,
  utdmTextOnly,
  utdmImagesOnly
};

using TUBEnterToolbarLoopOptions = uint32_t;
constexpr TUBEnterToolbarLoopOptions ubetMouseDown = 1, ubetExecuteSelected = 2;

// What PlacePopup works on. WorkArea is the monitor's work area, so that
// popups stay clear of the desktop's panels.
struct TUBPopupPlacement {
  bool AsSubmenu = false;
  TUBPopupAlignment Alignment = ubpaLeft;
  bool FlipSide = false;
  TRect WorkArea;
  TRect AnchorRect;
  int32_t FrameX = 0, FrameY = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  TUBAnimationDirection Animation = 0;
  bool WithSound = true;
};

struct TUBItemMeasurement {
  int32_t Width = 0, Height = 0, PopupGutterWidth = 0;
};

class TUBItemViewer;

inline bool RectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
inline platform::win::RECT ToRECT(const TRect& r) { return platform::win::RECT{r.Left, r.Top, r.Right, r.Bottom}; }
inline TRect ToTRect(const platform::win::RECT& r) { return TRect{r.left, r.top, r.right, r.bottom}; }

// Timer ids of a popup window: 9000 + N.
constexpr UINT_PTR kViewTimerBase = 9000;
enum TUBViewTimer { vtOpen = 0, vtClose = 1, vtScrollUp = 2, vtScrollDown = 3 };

class TUBView : public TComponent, public IUBItemChangeListener {
 public:
  TUBView(TComponent* AOwner, TUBView* AParentView, TUBCustomItem* AParentItem, TWinControl* AWindow,
          bool AIsToolbar);
  ~TUBView() override;

  // ---- virtual operations
  virtual void ApplySize(int Width, int Height);
  virtual void RecalcPositions(TPoint& Size);
  virtual TUBCustomItem* ChevronItem() { return nullptr; }
  virtual void ContentMargins(TRect& R) { R = TRect{0, 0, 0, 0}; }
  virtual void HandleKey(uint16_t& Key, TShiftState Shift);
  virtual platform::win::HFONT GetFont();
  virtual void InvalidatePositions();

  // ---- updates and layout
  void BeginUpdate();
  void EndUpdate();
  void ValidatePositions();
  void TryValidatePositions();
  TPoint UpdatePositions();
  bool Validated() const { return FValidated; }
  void RecreateAllViewers();

  // ---- viewers
  TUBItemViewer* Viewers(int Index) const;
  int ViewerCount() const { return static_cast<int>(FViewers.size()); }
  TUBItemViewer* Find(const TUBCustomItem* Item) const;
  int IndexOf(const TUBItemViewer* AViewer) const;
  // P in client coordinates.
  TUBItemViewer* ViewerFromPoint(const TPoint& P);
  bool ContainsView(const TUBView* AView) const;
  int InternalViewersAtFront() const { return FInternalViewersAtFront; }
  int InternalViewersAtEnd() const { return FInternalViewersAtEnd; }

  // ---- selection
  void Select(TUBItemViewer* Value, bool ViaMouse);
  // P in screen coordinates; NoPoint() for none.
  void UpdateSelection(const TPoint& P, bool AllowNewSelection);
  static TPoint NoPoint() { return TPoint{INT32_MIN, INT32_MIN}; }
  TUBItemViewer* FirstSelectable();
  TUBItemViewer* NextSelectable(TUBItemViewer* CurViewer, bool GoForward);
  TUBItemViewer* NextSelectableWithAccel(TUBItemViewer* CurViewer, char16_t Key, bool RequirePrimaryAccel,
                                         bool& IsOnlyItemWithAccel);
  void ScrollSelectedIntoView();
  void ScrollByTimer(bool Down);

  // ---- child popups
  bool OpenChildPopup(bool SelectFirstItem);
  void CloseChildPopups();
  void CancelChildPopups();

  // ---- ending
  void EndModal();
  void EndModalWithClick(TUBItemViewer* AViewer);
  void EndModalWithHelp(int32_t AContextID);
  void EndModalWithSystemMenu(platform::win::HWND AWnd, uint32_t AKey);
  bool IsModalEnding();
  void ExecuteSelected();
  void CancelMode();
  TUBView* RootView();
  platform::win::HWND GetCaptureWnd();
  void EnterToolbarLoop(TUBEnterToolbarLoopOptions Options);

  void SetCapture();
  void CancelCapture();
  bool Capture() const { return FCapture; }

  // ---- painting
  void Invalidate(TUBItemViewer* AViewer);
  void DrawSubitems(platform::win::HDC DC, COLORREF BkColor);
  void DrawViewer(platform::win::HDC DC, TUBItemViewer* Viewer, COLORREF BkColor, TBarPainter* Painter = nullptr);
  void HandleHintShowMessage(platform::vcl::TMessage& Message);
  void SetAccelsVisibility(bool Show);

  // ---- timers (only on a popup window with a handle)
  void StartTimer(int N, UINT Interval);
  void StopTimer(int N);
  void StopAllTimers();
  void TimerFired(int N);
  bool TimerRunning(int N) const { return FActiveTimers & (1u << N); }

  // ---- change notices
  void ItemChanged(TUBCustomItem* Sender, bool Relayed, TUBItemChangedAction Action, int Index,
                   TUBCustomItem* Item) override;
  // The parent item is being freed.
  void ParentItemDestroyed();

  // ---- properties
  COLORREF BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(COLORREF v) { FBackgroundColor = v; }
  TPoint BaseSize() const { return FBaseSize; }
  int ChevronOffset() const { return FChevronOffset; }
  void SetChevronOffset(int v) { FChevronOffset = v; }
  int ChevronSize() const { return FChevronSize; }
  void SetChevronSize(int v) { FChevronSize = v; }
  bool IsToolbar() const { return FIsToolbar; }
  bool MouseOverSelected() const { return FMouseOverSelected; }
  TUBView* ParentView() const { return FParentView; }
  TUBCustomItem* ParentItem() const { return FParentItem; }
  TUBCustomItem* CurParentItem() const { return FCurParentItem; }
  TUBItemViewer* OpenViewer() const { return FOpenViewer; }
  TUBView* OpenViewerView() const { return FOpenViewerView; }
  TUBPopupWindow* OpenViewerWindow() const { return FOpenViewerWindow; }
  TUBViewOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TUBViewOrientation v);
  TUBItemViewer* Selected() const { return FSelected; }
  void SetSelected(TUBItemViewer* v) { Select(v, false); }
  bool SelectedViaMouse() const { return FSelectedViaMouse; }
  TUBViewState State() const { return FState; }
  void SetState(TUBViewState v) { FState = v; }
  void Include(TUBViewState s) { FState |= s; }
  void Exclude(TUBViewState s) { FState &= ~s; }
  TUBViewStyle Style() const { return FStyle; }
  void SetStyle(TUBViewStyle v) { FStyle = v; }
  TWinControl* Window() const { return FWindow; }
  TUBDoneActionData& DoneActionData() { return FDoneActionData; }
  int MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(int v) { FMaxHeight = v; }
  int MinPopupWidth() const { return FMinPopupWidth; }
  void SetMinPopupWidth(int v) { FMinPopupWidth = v; }
  const TRect& MonitorRect() const { return FMonitorRect; }
  void SetMonitorRect(const TRect& r) { FMonitorRect = r; }
  int ScrollOffset() const { return FScrollOffset; }
  bool ShowUpArrow() const { return FShowUpArrow; }
  bool ShowDownArrow() const { return FShowDownArrow; }
  int PopupGutterWidth() const { return FPopupGutterWidth; }
  TUBToolbarDisplayMode ToolbarDisplayMode() const { return FToolbarDisplayMode; }
  void SetToolbarDisplayMode(TUBToolbarDisplayMode v);
  TUBView* ChevronParentView() const { return FChevronParentView; }
  void SetChevronParentView(TUBView* v);
  platform::win::HWND CaptureWnd() const { return FCaptureWnd; }
  void SetCaptureWnd(platform::win::HWND h) { FCaptureWnd = h; }
  // The window's handle when it has one.
  platform::win::HWND WindowHandle() const;
  bool IsPopupWindowView() const;

 protected:
  void Notification(TComponent* AComponent, platform::vcl::TOperation Operation) override;
  // Runs the layout (CanMoveControls: applies it to the viewers); true when
  // a viewer's bounds or visibility changed.
  bool CalcLayout(bool CanMoveControls, TPoint& Size);

  std::vector<TUBItemViewer*> FViewers;
  uint32_t FActiveTimers = 0;
  COLORREF FBackgroundColor = 0x20000000;
  TPoint FBaseSize;
  bool FCapture = false;
  platform::win::HWND FCaptureWnd = nullptr;
  int32_t FChevronOffset = 0;
  TUBView* FChevronParentView = nullptr;
  int32_t FChevronSize = 0;
  TUBCustomItem* FCurParentItem = nullptr;
  TUBDoneActionData FDoneActionData;
  int32_t FInternalViewersAtEnd = 0;
  int32_t FInternalViewersAtFront = 0;
  bool FIsToolbar = false;
  int32_t FMaxHeight = 0;
  int32_t FMinPopupWidth = 0;
  TRect FMonitorRect;
  bool FMouseOverSelected = false;
  TUBItemViewer* FOpenViewer = nullptr;
  TUBView* FOpenViewerView = nullptr;
  TUBPopupWindow* FOpenViewerWindow = nullptr;
  TUBView* FParentView = nullptr;
  TUBCustomItem* FParentItem = nullptr;
  TUBViewOrientation FOrientation = ubvoVertical;
  int32_t FScrollOffset = 0;
  TUBItemViewer* FSelected = nullptr;
  bool FSelectedViaMouse = false;
  bool FShowDownArrow = false, FShowUpArrow = false;
  TUBViewState FState = 0;
  TUBViewStyle FStyle = 0;
  int32_t FUpdating = 0;
  bool FValidated = false;
  TWinControl* FWindow = nullptr;
  int32_t FPopupGutterWidth = 0;
  TUBToolbarDisplayMode FToolbarDisplayMode = utdmDefault;

 private:
  friend class TUBItemViewer;
  friend class TUBCustomItem;
  bool ReadCurParentItem();
  void AddViewersOf(TUBCustomItem* Parent, int GroupLevel, int& InsertAt);
  void FreeViewer(TUBItemViewer* V);
  void RemoveViewersOf(TUBCustomItem* Item);
  void InsertViewersFor(TUBCustomItem* Item);
  void RecreateViewersOf(TUBCustomItem* Item);
  void RefreshLayoutDown();
  int MenuShowDelay() const;
  TUBItemViewer* ViewerUnderCursor();
};

// The view of every popup window: sizes its window to the layout.
class TUBPopupView : public TUBView {
 public:
  using TUBView::TUBView;
  void ApplySize(int Width, int Height) override;
  platform::win::HFONT GetFont() override;
};

// The process's menu font (the system's menu font), made when the first
// view needs it; Refresh re-reads the system setting.
platform::win::HFONT SharedMenuFont();
void RefreshSharedMenuFont();
// Frees the shared font at the toolkit's end; the next use makes it again.
void FreeSharedMenuFont();

}  // namespace uni
