// The image viewer's picture: the active image of a TImageMediator with its
// hot spots, fitted into the client area with a margin, zoomed in table
// steps and panned with a kinetic fling. It paints through one off-screen
// picture, lays the hot spots out and keeps their labels apart at every
// paint, and selects hot spots by click, Ctrl+click and a rubber band, in
// step with the mediator's selection.
//
// The editing display and the route display derive from it and override
// the virtual operations below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/g32/g32_pixmaps.h"
#include "platform/vcl/vcl_controls.h"
#include "velmora/controls/ctl_hotspot_geometry.h"
#include "velmora/controls/ctl_image_mediator.h"

namespace velmora {

using platform::rtl::String;
using platform::vcl::TComponent;
using platform::vcl::TCursor;
using platform::vcl::TMessage;
using platform::vcl::TMouseButton;
using platform::vcl::TNotifyEvent;
using platform::vcl::TShiftState;

// The display's deferred load of the full picture.
constexpr platform::win::UINT UM_LOAD_FULL_IMAGE = platform::win::WM_USER + 1011;
// The timer of the kinetic pan.
constexpr platform::win::UINT_PTR kPanTimerId = 103;

enum TMouseMode { mmNone, mmPan, mmBoxSelection };

// The view of one image: the user's zoom (1 = fit) and the shift of the
// image centre as a fraction of its size on screen (-0.5 … 0.5).
struct TImageDisplayState {
  int32_t ImageId = 0;
  float Zoom = 1.0f;
  float RelShiftX = 0.0f;
  float RelShiftY = 0.0f;
};
using TImageDisplayStates = std::vector<TImageDisplayState>;

struct THotSpotDisplay {
  THotSpot HotSpot;
  TLocationType LocationType = ltWeld;
  String Caption;
  bool Selected = false;
  TVectorF LabelScreenPos;
  TVectorsF TargetsScreenPos;
  TVectorF OldLabelPos;
  TVectorsF OldTargetsPos;
  THotSpotBounds Bounds;
};
using THotSpotDisplays = std::vector<THotSpotDisplay>;

struct THitTestResult {
  THitZone Zone = hzNone;
  THotSpot HotSpot;
  uint8_t TargetIndex = 0;
};

class TImageDisplay : public platform::vcl::TCustomControl, public virtual IImageMediatorNotifyee {
 public:
  explicit TImageDisplay(TComponent* AOwner);
  ~TImageDisplay() override;

  void SetMediator(TImageMediator* AImageMediator);
  TImageMediator* ImageMediator() const { return FImageMediator; }
  void HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) override;

  void GetImageStates(TImageDisplayStates& AImageStateList) const;
  // Replaces the cached states; the shown image's state is looked up again
  // in the new list (a default one added when the list has none).
  void SetImageStates(const TImageDisplayStates& AImageStateList);
  // Null when no image is active.
  const TImageDisplayState* ActiveState() const;

  void SetZoom(float Zoom);
  void ZoomIn(int32_t ADelta);
  void ZoomReset() { SetZoom(1.0f); }

  THotSpots SelectedHotSpots() const;
  int32_t SelectionCount() const;
  bool IsHotSpotSelected(const THotSpot& AHotSpot) const;
  bool HitTest(int32_t X, int32_t Y, THitTestResult& AResult) const;
  // Below the label of the first selected hot spot in sight.
  TPoint KeyboardMenuPoint() override;
  // Hot spots are drawn and hit tested at the density of the form the
  // display is on.
  THotSpotMetrics HotSpotMetrics() const;

  // Laid out at the last paint or zoom.
  TRect ImageRect() const;
  // The client area as laid out, relative to the image rectangle.
  TRect ClientView() const;
  float EffectiveZoom() const { return FEffectiveZoom; }
  TPoint ScaledPixmapSize() const { return FScaledPixmapSize; }
  TPoint ScaledMarginSize() const { return FScaledMarginSize; }
  const THotSpotDisplays& HotSpotDisplays() const { return FHotSpotDisplays; }
  bool FullImageShown() const { return FPixmap != nullptr; }
  TMouseMode MouseMode() const { return FMouseMode; }
  TRect SelectionBox() const { return FSelectionBox; }
  // The visible rectangles of the last paint of a partly covered display
  // (client coordinates); empty when it painted its clip box whole.
  const std::vector<TRect>& LastClipRects() const { return FLastClipRects; }

  TCursor PanCursor = 0;
  bool NoMouseOverride = false;
  TNotifyEvent OnDataLoading, OnDataLoaded, OnDataError;

 protected:
  // Label box and joints of one hot spot at label point L.
  virtual void CalcHotSpotBounds(g32::TG32Pixmap* Pixmap, const THotSpotDisplay& Display, const String& Caption,
                                 const TPoint& L, const TPoints& Targets, THotSpotBounds& Bounds);
  virtual void HandleMouseDown(const TPoint& P, TShiftState Shift, const THitTestResult& Hit, TMouseMode& Mode);
  virtual void HandleMouseMove(const TPoint& Offset, TShiftState Shift);
  virtual void HandleMouseUp(const TPoint& P, TShiftState Shift);
  // Hooks around the hot spots; drawing is relative to the image rectangle
  // through Offset (its top-left corner in the picture).
  virtual void DrawAfterHotSpots(g32::TG32Pixmap* Pixmap, const TPoint& Offset, THotSpotDisplays& Displays);
  virtual void DrawBeforeHotSpots(g32::TG32Pixmap* Pixmap, const TPoint& Offset, THotSpotDisplays& Displays);
  virtual void DrawHotSpot(g32::TG32Pixmap* Pixmap, const TPoint& Offset, const THotSpotDisplay& Display,
                           const String& Caption, const THotSpotBounds& Bounds, bool Selected, int Pass);
  virtual TPoints GetLabelObstacles() const;
  // How far a label box may stand out of the image on each side (the
  // margin the fit leaves free around it).
  virtual TPoint LabelMargin() const { return FScaledMarginSize; }
  // The widest a label's text is shown; a longer name ends in an ellipsis.
  int32_t LabelTextLimit() const;
  // The hint over a label cut short: its whole name.
  void LabelHint(platform::vcl::THintInfo* Info);

  void Paint() override;
  void WndProc(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) override;

  // Takes over the mediator's active image (picture dropped, state found).
  void TakeOverActiveImage();
  // The active image's entry of the cached states, added when missing.
  void FindActiveState();
  TImageDisplayState* WritableActiveState();
  void RebuildHotSpotDisplays();
  void UpdateScreenPositions();
  void DoLayout(int32_t W, int32_t H);
  void InvalidateHotSpot(const THotSpotBounds& Bounds);
  // Exactly these hot spots become selected (none: deselect all).
  void SelectHotSpots(const THotSpots* AHotSpots);
  bool ToggleHotSpot(const THotSpot& AHotSpot);
  void ApplyBoxSelection();
  void TakeOverSelection();
  void LoadFullImage();
  // The kinetic pan from the client point S, in a loop of its own.
  void TrackPan(const TPoint& S);
  void SetShift(float X, float Y);
  void DrawSelectionBand();
  // The active image's stored hot spot of the same location, if any.
  bool FindActiveHotSpot(const THotSpot& AHotSpot, THotSpot& AFound) const;

  TImageIndex FActiveImageIndex;
  TPoint FCachedClientSize;
  TImageDisplayStates FCachedStates;
  float FEffectiveZoom = 1.0f;
  TPoint FGraphicSize{64, 64};
  TPoint FMouseDownPos;
  TMouseMode FMouseMode = mmNone;
  int32_t FImageStateIndex = -1;
  g32::TG32Pixmap* FPixmap = nullptr;
  TPoint FScaledMarginSize;
  TPoint FScaledPixmapSize;
  TRect FSelectionBox;
  TImageMediator* FImageMediator = nullptr;
  THotSpotDisplays FHotSpotDisplays;
  bool FInMouseDownMove = false;
  // A fetch of the full picture failed for this activation: the thumbnail
  // stays until the image is shown again.
  bool FLoadFailed = false;
  std::vector<TRect> FLastClipRects;
  // The hit test's grid over the laid-out hot spots, made when first asked
  // after a change.
  mutable THitIndex FHitIndex;
  mutable bool FHitIndexValid = false;
};

// The paint's colours of a hot spot (ARGB; the text colour a COLORREF).
struct THotSpotColors {
  g32::TARGBColor Halo, Line, Fill;
  uint32_t Text;
};
THotSpotColors HotSpotColors(bool Selected);
// A frame of Width one-pixel rings inside r (the outer ring of the given
// corner radius), and a box with a frame of that width around its fill.
void FrameHotSpotRing(g32::TRenderContext& rc, const TRect& r, int32_t Radius, g32::TARGBColor Color, int32_t Width);
void FillFrameHotSpotBox(g32::TRenderContext& rc, const TRect& r, int32_t Radius, g32::TARGBColor Frame,
                         g32::TARGBColor Fill, int32_t Width);

}  // namespace velmora
