// The base of the windowed controls that lay out their own content and
// scroll it. A subclass says how big its content is (CalcLayout) and paints
// it in content coordinates (PaintContent); the base keeps the scroll state,
// shows window scroll bars or thin indicators of its own, keeps a content
// point in place across resizes, sizes itself to its content (AutoHeight),
// scrolls rectangles into view and scrolls by dragging with inertia.
//
// The layout is lazy: LayoutValid is cleared by a resize, a change of
// ScrollStyle or the subclass, and painting, resizing and window creation
// validate it first. GUI thread only.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_types.h"
#include "platform/vcl/vcl_controls.h"

namespace uni {

using platform::rtl::TPoint;
using platform::rtl::TRect;

enum TScrollStyle : uint8_t {
  ssScrollBars,           // window scroll bars; the position lives in them
  ssNone,                 // no bars, no indicators; scrolled by code or dragging
  ssBarIndicators,        // thin indicators over the content while it is larger than the view
  ssKineticBarIndicators  // indicators only while a kinetic scroll runs
};

// The timer of the kinetic scroll loop, every 15 ms.
constexpr unsigned KineticScrollTimerId = 103;

class TCustomUniScrollControl : public platform::vcl::TWinControl {
 public:
  // The anchor value meaning "no anchor".
  static constexpr int32_t NoAnchor = -2147483647;

  explicit TCustomUniScrollControl(platform::vcl::TComponent* AOwner);

  bool AutoHeight() const { return FAutoHeight; }
  void SetAutoHeight(bool Value);
  int AutoHeightMax() const { return FAutoHeightMax; }  // 0: no bound
  void SetAutoHeightMax(int Value);
  bool ShowBorder() const { return FShowBorder; }  // the sunken client edge (off)
  void SetShowBorder(bool Value);
  TScrollStyle ScrollStyle() const { return FScrollStyle; }
  void SetScrollStyle(TScrollStyle Value);

  // The scroll position in content pixels; (0, 0) without a window.
  TPoint GetScrollOffset();
  // Scrolls a content rectangle into view with the least movement.
  void ScrollRectIntoView(const TRect& Rect, bool Horizontally, bool Vertically);
  // Drag-to-scroll with inertia, called from a left-button-down handler with
  // the button down; returns when the drag and its coasting are over.
  void KineticScroll(bool Horizontally, bool Vertically);
  void UpdateAutoHeight();

  virtual void ScrollContent(int DX, int DY, bool Smooth);
  virtual void PaintBackground(platform::win::HDC DC);
  virtual void GetAvailableRect(TRect& Rect);
  virtual void GetScrollAnchor(TPoint& Anchor);
  virtual int LineScrollSize(bool Vertical);
  virtual bool NeedsLayoutOnResize(int NewWidth, int NewHeight);
  virtual void CalcLayout(platform::win::HDC DC, int AvailableWidth, int AvailableHeight);
  virtual void PaintOverlay(platform::win::HDC DC);
  virtual void PaintContent(platform::win::HDC DC);
  virtual void LayoutChanged();
  virtual void ScrollTo(int X, int Y);
  virtual void UpdateScrollBars();
  virtual void ValidateLayout();

  // The indicator rectangles in client coordinates; empty when an axis shows none.
  void GetIndicatorRects(TRect& Vertical, TRect& Horizontal);

 protected:
  void CreateParams(platform::vcl::TCreateParams& Params) override;
  void CreateWnd() override;
  void Dispatch(platform::vcl::TMessage& Message) override;
  void PaintWindow(platform::win::HDC DC) override;
  void AlignControls(TRect& Rect) override;

  TPoint GetBorderSize();
  void InvalidateIndicators();

  bool Sizing = false;
  bool LayoutValid = false;
  TPoint ContentSize;
  TRect ClientMargins;
  bool InKineticScrolling = false;

 private:
  // The viewport's width and height and whether the window bars are needed.
  void ComputeViewport(bool ForSizeHandler, int& W, int& H);
  void ClampOwnPosition();
  void WMSize();
  void WMScroll(bool Vertical, int Code);
  void PaintIndicators(platform::win::HDC DC);
  bool IndicatorsVisible() const;

  bool FAutoHeight = false;
  int32_t FAutoHeightMax = 0;
  TPoint FNSBScrollPos;
  TPoint FNSBScrollPage;
  TPoint FNSBScrollMax;
  bool FShowBorder = false;
  TScrollStyle FScrollStyle = ssScrollBars;
};

}  // namespace uni
