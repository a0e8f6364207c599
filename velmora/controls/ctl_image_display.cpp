/*
 * Draws the mediator's active picture, zoomed and panned, with labelled hot spots over it, and
 * turns mouse gestures into selections. A change of picture drops the pixmap; the next paint shows
 * the thumbnail and posts a load message, and its handler takes the full pixmap and builds the
 * hot-spot displays for later paints to lay out. Label boxes and target points are held relative
 * to the picture's top left corner, so drawing, hit testing and invalidating all shift by
 * ImageRect. Zoom and shift are remembered per picture id, while the layout fields derived from
 * them must be refreshed by DoLayout. Selection flags live in the displays and are written to the
 * mediator as complete id lists.
 */
#include "velmora/controls/ctl_image_display.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_buffers.h"
#include "libs/g32/g32_lines.h"
#include "libs/g32/g32_shapes.h"
#include "libs/uni/src/uni_uigfx.h"
#include "velmora/controls/ctl_fling.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"

namespace velmora {

namespace win = platform::win;
using platform::vcl::crDefault;
using platform::vcl::Screen;
using platform::vcl::ssAlt;
using platform::vcl::ssCtrl;
using platform::vcl::ssRight;
using platform::vcl::ssShift;

namespace {

TRect Offset(const TRect& r, const TPoint& o) { return {r.Left + o.X, r.Top + o.Y, r.Right + o.X, r.Bottom + o.Y}; }

// Positions are left out of the comparison, so a hot spot still matches after its label or targets
// have moved.
bool SameLocation(const THotSpot& a, const THotSpot& b) {
  return a.ImageId == b.ImageId && a.Location.Id == b.Location.Id && a.Location.Kind == b.Location.Kind;
}

// Blends black of the given alpha over one row, leaving it opaque.
void ShadeRow(g32::TG32Pixmap* p, int32_t y, int32_t width, uint32_t alpha) {
  if (y < 0 || y >= p->Height()) return;
  for (int32_t x = 0; x < std::min(width, p->Width()); ++x) {
    g32::TARGBColor* c = p->PixelPtr(x, y);
    // With alpha 55 keep is 200, so a channel of 255 becomes 255 * 200 / 255 = 200 and black stays
    // black.
    const uint32_t keep = 255 - alpha;
    const uint32_t r = ((*c >> 16) & 0xFF) * keep / 255, g = ((*c >> 8) & 0xFF) * keep / 255, b = (*c & 0xFF) * keep / 255;
    *c = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
}

}  // namespace

void FrameHotSpotRing(g32::TRenderContext& rc, const TRect& r, int32_t Radius, g32::TARGBColor Color, int32_t Width) {
  // Rings of one pixel, each inside the last: a frame as wide as the
  // density makes a pixel, with no pixel blended twice on the straight edges.
  for (int32_t k = 0; k < Width; ++k) {
    // The radius shrinks with each ring so that the corners stay concentric: Radius 5 and Width 3
    // give 5, 4 and 3. It stops at 0 when the frame is wider than the radius.
    const int32_t radius = std::max(Radius - k, 0);
    g32::FrameRoundRect(rc, TRect{r.Left + k, r.Top + k, r.Right - k, r.Bottom - k}, radius, Color, radius, radius,
                        radius);
  }
}

void FillFrameHotSpotBox(g32::TRenderContext& rc, const TRect& r, int32_t Radius, g32::TARGBColor Frame,
                         g32::TARGBColor Fill, int32_t Width) {
  // The last ring is left to the filled box, whose own frame supplies it. Width 3 draws rings at
  // insets 0 and 1 here and the box at inset 2; a Width of 1 or less draws the box alone at inset
  // 0.
  if (Width > 1) FrameHotSpotRing(rc, r, Radius, Frame, Width - 1);
  const int32_t k = std::max(Width - 1, 0), radius = std::max(Radius - k, 0);
  g32::FillFrameRoundRect(rc, TRect{r.Left + k, r.Top + k, r.Right - k, r.Bottom - k}, radius, Frame, Fill, radius,
                          radius, radius);
}

THotSpotColors HotSpotColors(bool Selected) {
  // The second and third colours change places between the two states and the fourth flips between
  // white and black, so a selected label looks like the inverse of an unselected one.
  if (Selected) return {0x7F000000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFFFFFFu};
  return {0x1AFFFFFFu, 0xFF0000FFu, 0xFFFFFFFFu, 0x000000u};
}

TImageDisplay::TImageDisplay(TComponent* AOwner) : TCustomControl(AOwner) {
  // csOpaque promises that the control paints its whole client area, which Paint keeps by filling
  // the buffer first. csCaptureMouse keeps a drag's messages coming when the cursor leaves the
  // control.
  ControlStyle = ControlStyle | platform::vcl::csCaptureMouse | platform::vcl::csOpaque |
                 platform::vcl::csDoubleClicks;
  // A label cut short shows its whole name in the hint.
  SetShowHint(true);
  // Its keys (the arrows, Del, the zoom keys) act on the picture only while
  // it has the focus: Tab and F6 reach it as a click does.
  SetTabStop(true);
}

TImageDisplay::~TImageDisplay() {
  // Unregisters so that the mediator does not go on notifying a destroyed control.
  if (FImageMediator) FImageMediator->RemoveNotifyee(this);
}

// Null detaches the control. The old mediator has to be left before the pointer is replaced, and
// the new one set before TakeOverActiveImage, which reads the active index from it.
void TImageDisplay::SetMediator(TImageMediator* AImageMediator) {
  if (FImageMediator) FImageMediator->RemoveNotifyee(this);
  FImageMediator = AImageMediator;
  FHitIndexValid = false;
  FHotSpotDisplays.clear();
  FPixmap = nullptr;
  if (FImageMediator) FImageMediator->AddNotifyee(this);
  TakeOverActiveImage();
  Invalidate();
}

// Forgets everything that belongs to the earlier picture. Nothing is fetched here: with FPixmap
// null and FLoadFailed cleared, the next Paint asks for the new picture.
void TImageDisplay::TakeOverActiveImage() {
  FHitIndexValid = false;
  FPixmap = nullptr;
  FLoadFailed = false;
  FHotSpotDisplays.clear();
  FActiveImageIndex = FImageMediator ? FImageMediator->ActiveImageIndex() : TImageIndex{};
  FindActiveState();
}

// Sets FImageStateIndex to the entry for the active picture id, or to -1 when there is no picture.
// A picture seen for the first time gets a new entry with zoom 1 and no shift, so the list can
// grow and earlier pointers from ActiveState may dangle.
void TImageDisplay::FindActiveState() {
  FImageStateIndex = -1;
  if (FActiveImageIndex.Id <= 0) return;
  for (size_t i = 0; i < FCachedStates.size(); ++i)
    if (FCachedStates[i].ImageId == FActiveImageIndex.Id) {
      FImageStateIndex = static_cast<int32_t>(i);
      return;
    }
  FCachedStates.push_back({FActiveImageIndex.Id, 1.0f, 0.0f, 0.0f});
  FImageStateIndex = static_cast<int32_t>(FCachedStates.size()) - 1;
}

void TImageDisplay::HandleImageMediatorEvent(TImageMediator*, TImageMediatorEvent AEvent) {
  switch (AEvent) {
    case imeActiveImageChanged:
      TakeOverActiveImage();
      break;
    case imeSelectedLocationsChanged:
      TakeOverSelection();
      break;
    // Only the repaint below is needed: while the pixmap is still null, Paint posts the load
    // message.
    case imeActiveImageLoaded:
      break;
  }
  Invalidate();
}

// Appends to the caller's list; entries already in it stay.
void TImageDisplay::GetImageStates(TImageDisplayStates& AImageStateList) const {
  AImageStateList.insert(AImageStateList.end(), FCachedStates.begin(), FCachedStates.end());
}

void TImageDisplay::SetImageStates(const TImageDisplayStates& AImageStateList) {
  FCachedStates = AImageStateList;
  // The list may be shorter, or hold the images in another order: the
  // shown image's state is looked up again, so that no position refers
  // past the list or to another image's view.
  FindActiveState();
  Invalidate();
}

// Points into FCachedStates, so the result holds only until that list grows or is replaced. It is
// null when no picture is active.
const TImageDisplayState* TImageDisplay::ActiveState() const {
  if (FImageStateIndex < 0 || FImageStateIndex >= static_cast<int32_t>(FCachedStates.size())) return nullptr;
  return &FCachedStates[static_cast<size_t>(FImageStateIndex)];
}

TImageDisplayState* TImageDisplay::WritableActiveState() {
  return const_cast<TImageDisplayState*>(std::as_const(*this).ActiveState());
}

// Recomputes the sizes and the effective zoom that ImageRect, UpdateScreenPositions and SetShift
// read. It must run after a change of picture, zoom or client size, before those are used; it does
// not repaint by itself.
void TImageDisplay::DoLayout(int32_t W, int32_t H) {
  const TImageDisplayState* state = ActiveState();
  const TDisplayLayout l = CalcDisplayLayout(FActiveImageIndex.Id, FActiveImageIndex.Width, FActiveImageIndex.Height,
                                             W, H, state ? state->Zoom : 1.0f);
  FGraphicSize = l.GraphicSize;
  FCachedClientSize = {W, H};
  FEffectiveZoom = l.EffectiveZoom;
  FScaledPixmapSize = l.ScaledPixmapSize;
  FScaledMarginSize = l.ScaledMarginSize;
}

// The scaled picture's rectangle in client coordinates, from the sizes of the last DoLayout and
// the current shift. Its top left corner is the origin of the hot-spot bounds.
TRect TImageDisplay::ImageRect() const {
  const TImageDisplayState* state = ActiveState();
  if (FActiveImageIndex.Id <= 0 || !state) return TRect{};
  return CalcImageRect(FScaledPixmapSize, FCachedClientSize, state->RelShiftX, state->RelShiftY);
}

void TImageDisplay::SetZoom(float Zoom) {
  TImageDisplayState* state = WritableActiveState();
  if (FActiveImageIndex.Id <= 0 || !state || state->Zoom == Zoom) return;
  state->Zoom = Zoom;
  DoLayout(ClientWidth(), ClientHeight());
  Invalidate();
}

void TImageDisplay::ZoomIn(int32_t ADelta) {
  if (FActiveImageIndex.Id < 1 || !ActiveState()) return;
  // Steps from the zoom stored for the picture, not from FEffectiveZoom.
  SetZoom(StepZoom(ActiveState()->Zoom, ADelta));
}

bool TImageDisplay::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos);
  // One step for each wheel message, whatever the size of the delta: 120 and 360 both zoom in
  // once.
  ZoomIn(WheelDelta > 0 ? 1 : -1);
  return true;
}

// --- hot-spot displays ---

bool TImageDisplay::FindActiveHotSpot(const THotSpot& AHotSpot, THotSpot& AFound) const {
  // Callers get false while the picture is not loaded, and leave such a hot spot's positions and
  // selection ids alone.
  if (!FImageMediator || !FImageMediator->ActiveImageLoaded()) return false;
  TImage* image = FImageMediator->ActiveImage();
  return image && image->FindHotSpot(AHotSpot, AFound);
}

// Builds one display for each hot spot of the active picture, with its selected flag taken from
// the mediator. Label boxes are not known yet, as they need the font and are computed in Paint.
// FEffectiveZoom must be current, because the positions are scaled at the end.
void TImageDisplay::RebuildHotSpotDisplays() {
  FHitIndexValid = false;
  FHotSpotDisplays.clear();
  TImage* image = FImageMediator ? FImageMediator->ActiveImage() : nullptr;
  if (!image) return;
  for (const THotSpot& h : image->HotSpots()) {
    THotSpotDisplay d;
    d.HotSpot = h;
    d.LocationType = h.Location.Kind;
    d.Selected = FImageMediator->IsLocationSelected(h.Location);
    TLocationIndex index;
    // A location the mediator has no index entry for still gets a label, with a question mark as
    // its name.
    d.Caption = FImageMediator->FindLocationIndex(h.Location, index) ? index.Name : String(u"?");
    FHotSpotDisplays.push_back(std::move(d));
  }
  UpdateScreenPositions();
}

void TImageDisplay::UpdateScreenPositions() {
  for (THotSpotDisplay& d : FHotSpotDisplays) {
    THotSpot stored;
    // A hot spot that is not found keeps its last positions.
    if (!FindActiveHotSpot(d.HotSpot, stored)) continue;
    d.HotSpot = stored;
    // Positions are scaled but not shifted: a label stored at (100, 40) with an effective zoom of
    // 0.5 lies at (50, 20) from the picture's corner. Panning therefore leaves them unchanged.
    d.LabelScreenPos = {float(stored.LabelPos.X) * FEffectiveZoom, float(stored.LabelPos.Y) * FEffectiveZoom};
    d.TargetsScreenPos.clear();
    for (const TVectorW& t : stored.TargetsPos)
      d.TargetsScreenPos.push_back({float(t.X) * FEffectiveZoom, float(t.Y) * FEffectiveZoom});
  }
}

void TImageDisplay::CalcHotSpotBounds(g32::TG32Pixmap* Pixmap, const THotSpotDisplay&, const String& Caption,
                                      const TPoint& L, const TPoints& Targets, THotSpotBounds& Bounds) {
  // The text is measured with the font selected in the pixmap's DC, so Paint must select the
  // control's font before calling this. Without a pixmap the extent stays zero.
  win::SIZE extent{0, 0};
  if (Pixmap) win::GetTextExtentPoint32W(Pixmap->DC(), Caption.c_str(), static_cast<int>(Caption.size()), &extent);
  // A long name is cut short (its label ends in an ellipsis) to fit the display.
  extent.cx = std::min<int32_t>(extent.cx, LabelTextLimit());
  CalcLabelBoundsFromExtent(extent.cx, extent.cy, L, Targets, Bounds, HotSpotMetrics());
}

// With Px(6) equal to 6, a client 400 wide gives 400 / 2 - 12 = 188. In a very narrow client
// Px(28) takes over, so the limit never drops to zero or below. LabelHint uses the same limit to
// tell whether a label was cut.
int32_t TImageDisplay::LabelTextLimit() const {
  const THotSpotMetrics m = HotSpotMetrics();
  // Half the display: the label fits it with room to spare for the others.
  return std::max(m.Px(28), ClientWidth() / 2 - 2 * m.Px(6));
}

THotSpotMetrics TImageDisplay::HotSpotMetrics() const {
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  // Falls back to 96 pixels per inch while the control has no parent form or the form has no
  // usable density.
  return THotSpotMetrics{form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96};
}

TPoints TImageDisplay::GetLabelObstacles() const { return {}; }

// Takes bounds relative to the picture and invalidates the rectangle that holds the label and all
// its target points. The current ImageRect places it in the window, so old bounds must be passed
// before the picture is shifted.
void TImageDisplay::InvalidateHotSpot(const THotSpotBounds& Bounds) {
  if (!HandleAllocated()) return;
  TRect r = Bounds.LabelBounds;
  for (const TPoint& p : Bounds.TargetPts) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  const TRect image = ImageRect();
  // The margin covers what is drawn beyond the points themselves, since target squares reach Px(4)
  // from their centres.
  const int32_t m = HotSpotMetrics().Px(5);
  win::RECT rc{r.Left + image.Left - m, r.Top + image.Top - m, r.Right + image.Left + m, r.Bottom + image.Top + m};
  win::InvalidateRect(Handle(), &rc, false);
}

// The client area seen from the picture's corner: with the picture's left edge at -50 and a client
// 400 wide it spans 50 to 450. ArrangeLabels gets it in the same coordinates as the labels.
TRect TImageDisplay::ClientView() const {
  const TRect image = ImageRect();
  return {-image.Left, -image.Top, FCachedClientSize.X - image.Left, FCachedClientSize.Y - image.Top};
}

// Takes client coordinates. The index is built on the first test after a change, so any code that
// alters the displays or their bounds has to clear FHitIndexValid.
bool TImageDisplay::HitTest(int32_t X, int32_t Y, THitTestResult& AResult) const {
  AResult = THitTestResult{};
  const TRect image = ImageRect();
  std::vector<const THotSpotBounds*> bounds;
  // One pointer per display, in display order and with none skipped, because the index of a hit is
  // used below to look up the display.
  for (const THotSpotDisplay& d : FHotSpotDisplays) bounds.push_back(&d.Bounds);
  if (!FHitIndexValid) {
    FHitIndex.Build(bounds, HotSpotMetrics());
    FHitIndexValid = true;
  }
  const THitInfo hit = FHitIndex.HitTest(bounds, {X - image.Left, Y - image.Top});
  AResult.Zone = hit.Zone;
  AResult.TargetIndex = hit.TargetIndex;
  if (hit.Index >= 0) AResult.HotSpot = FHotSpotDisplays[static_cast<size_t>(hit.Index)].HotSpot;
  return hit.Zone != hzNone;
}

// Places the menu under the first selected label that is at least partly in view, and leaves the
// choice to the base class when there is none.
TPoint TImageDisplay::KeyboardMenuPoint() {
  const TRect image = ImageRect();
  for (const THotSpotDisplay& d : FHotSpotDisplays) {
    if (!d.Selected) continue;
    const TRect& l = d.Bounds.LabelBounds;
    const int left = l.Left + image.Left, top = l.Top + image.Top, bottom = l.Bottom + image.Top;
    if (left >= ClientWidth() || l.Right + image.Left <= 0 || top >= ClientHeight() || bottom <= 0) continue;
    // Keeps the point inside the client area: a label starting at -20 gives x = 0, and a bottom of
    // 630 in a client 600 high gives y = 600. The inner max keeps the clamp's upper bound from
    // falling below its lower one.
    return TPoint{std::clamp(left, 0, std::max(0, ClientWidth() - 1)), std::min(bottom, ClientHeight())};
  }
  return platform::vcl::TCustomControl::KeyboardMenuPoint();
}

// --- painting ---

void TImageDisplay::Paint() {
  win::HDC dc = Canvas().Handle();
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  if (cw <= 0 || ch <= 0) return;
  win::RECT clip{0, 0, cw, ch};
  // A partly covered window: the few rectangles that show, so that the
  // costly stretch of the picture is limited to them.
  std::vector<TRect> clipRects;
  if (win::GetClipBox(dc, &clip) == win::COMPLEXREGION) {
    // GetRandomRgn fills an existing region, so an empty one is created for it; it returns 1 when
    // it has copied a region.
    win::HRGN rgn = win::CreateRectRgn(0, 0, 0, 0);
    if (win::GetRandomRgn(dc, rgn, win::SYSRGN) == 1) {
      // The first call only asks for the size and the second fills the buffer.
      const win::DWORD size = win::GetRegionData(rgn, 0, nullptr);
      std::vector<char> buffer(size);
      auto* data = reinterpret_cast<win::RGNDATA*>(buffer.data());
      // With more than ten rectangles, or when a call fails, clipRects stays empty and the picture
      // is stretched once under the clip box.
      if (size && win::GetRegionData(rgn, size, data) == size && data->rdh.iType == win::RDH_RECTANGLES &&
          data->rdh.nCount <= 10) {
        const auto* rects = reinterpret_cast<const win::RECT*>(buffer.data() + sizeof(win::RGNDATAHEADER));
        for (win::DWORD i = 0; i < data->rdh.nCount; ++i) {
          // The system region is in screen coordinates, while the buffer is addressed in client
          // coordinates.
          const TPoint tl = ScreenToClient({rects[i].left, rects[i].top});
          clipRects.push_back({tl.X, tl.Y, tl.X + rects[i].right - rects[i].left, tl.Y + rects[i].bottom - rects[i].top});
        }
      }
    }
    win::DeleteObject(rgn);
  }
  FLastClipRects = clipRects;
  g32::TG32Pixmap* pix = g32::AcquireBitmapBuffer(cw, ch);
  // Gives the buffer back on every way out of Paint, also when drawing throws.
  struct TRelease {
    g32::TG32Pixmap* P;
    ~TRelease() { g32::ReleaseBitmapBuffer(P); }
  } release{pix};
  // IntersectClipRect can only narrow the clip, so a clip still set on the buffer has to go first.
  pix->ResetClipRect();
  pix->IntersectClipRect(TRect{std::max<int32_t>(clip.left, 0), std::max<int32_t>(clip.top, 0),
                               std::min<int32_t>(clip.right, cw), std::min<int32_t>(clip.bottom, ch)});
  // The system colour has red in its lowest byte and the pixmap has blue there, so the two are
  // swapped: 0x112233 becomes 0xFF332211.
  pix->FillRect(TRect{0, 0, cw, ch}, 0xFF000000u | (win::ColorToRGB(Color()) & 0xFF) << 16 |
                                          (win::ColorToRGB(Color()) & 0xFF00) | ((win::ColorToRGB(Color()) >> 16) & 0xFF));

  if (FActiveImageIndex.Id > 0) {
    // While FInMouseDownMove is set, the layout and the screen positions stay as they are;
    // otherwise UpdateScreenPositions below would replace them with the stored ones.
    if (!FInMouseDownMove) DoLayout(cw, ch);
    const TRect image = ImageRect();
    if (FPixmap) {
      if (!FInMouseDownMove) UpdateScreenPositions();
      const TRect visible{std::max(image.Left, int32_t(clip.left)), std::max(image.Top, int32_t(clip.top)),
                          std::min(image.Right, int32_t(clip.right)), std::min(image.Bottom, int32_t(clip.bottom))};
      // When no part of the picture needs painting, the label layout is skipped too and the bounds
      // keep their last values.
      if (visible.Left < visible.Right && visible.Top < visible.Bottom) {
        const TPoint o{image.Left, image.Top};
        const TRect whole{0, 0, FPixmap->Width(), FPixmap->Height()};
        if (clipRects.empty()) {
          g32::G32StretchBlt(pix->RC, image, FPixmap->RC, g32::sfLinearShrink, whole);
        } else {
          const TRect before = pix->ClipRect();
          for (const TRect& r : clipRects) {
            pix->IntersectClipRect(r);
            g32::G32StretchBlt(pix->RC, image, FPixmap->RC, g32::sfLinearShrink, whole);
            // A clip cannot be widened again, so it is reset and the saved clip box applied before
            // the next rectangle.
            pix->ResetClipRect();
            pix->IntersectClipRect(before);
          }
        }
        // Both the measuring in CalcHotSpotBounds and the captions in DrawHotSpot rely on this
        // font. The old one is selected back before the buffer is released.
        win::HGDIOBJ oldFont = win::SelectObject(pix->DC(), Font().Handle());
        DrawBeforeHotSpots(pix, o, FHotSpotDisplays);
        // Lay out: label boxes and joints, then the arrangement.
        const THotSpotDisplays before = FHotSpotDisplays;
        // Points into FHotSpotDisplays, so that ArrangeLabels moves the displays' own boxes. The
        // vector must not grow or shrink while these pointers are in use.
        std::vector<THotSpotBounds*> laid;
        for (THotSpotDisplay& d : FHotSpotDisplays) {
          // Without targets there is nothing to join the label to; such a display is neither
          // arranged nor drawn.
          if (d.TargetsScreenPos.empty()) continue;
          const TPoint L{RoundHalfEven(d.LabelScreenPos.X), RoundHalfEven(d.LabelScreenPos.Y)};
          TPoints targets;
          for (const TVectorF& t : d.TargetsScreenPos) targets.push_back({RoundHalfEven(t.X), RoundHalfEven(t.Y)});
          CalcHotSpotBounds(pix, d, d.Caption, L, targets, d.Bounds);
          laid.push_back(&d.Bounds);
        }
        const TPoint margin = LabelMargin();
        ArrangeLabels(laid, FScaledPixmapSize.X, FScaledPixmapSize.Y, margin.X, margin.Y, ClientView(),
                      GetLabelObstacles(), HotSpotMetrics());
        // The boxes may just have moved, so the next HitTest has to rebuild its index.
        FHitIndexValid = false;
        for (size_t i = 0; i < FHotSpotDisplays.size(); ++i)
          if (!(FHotSpotDisplays[i].Bounds.LabelBounds == before[i].Bounds.LabelBounds)) {
            // This paint may cover only part of the window, so both the old and the new place of a
            // moved label are painted again. A paint that ends with the same boxes invalidates
            // nothing, which is what stops the repainting.
            InvalidateHotSpot(before[i].Bounds);
            InvalidateHotSpot(FHotSpotDisplays[i].Bounds);
          }
        // Lines and targets under every label; the selected over the others.
        for (int pass = 0; pass < 2; ++pass)
          for (bool selected : {false, true})
            for (const THotSpotDisplay& d : FHotSpotDisplays)
              if (d.Selected == selected && !d.TargetsScreenPos.empty())
                DrawHotSpot(pix, o, d, d.Caption, d.Bounds, d.Selected, pass);
        DrawAfterHotSpots(pix, o, FHotSpotDisplays);
        win::SelectObject(pix->DC(), oldFont);
      }
    } else {
      // The thumbnail is stretched over the rectangle the full picture will take, so the view does
      // not jump when that arrives. The load is posted rather than called, so it runs after this
      // paint has ended.
      if (auto thumbnail = DecodePackedThumbnail(FActiveImageIndex.Thumbnail))
        g32::G32StretchBlt(pix->RC, image, thumbnail->RC, g32::sfLinearEnlarge | g32::sfLinearShrink,
                           TRect{0, 0, thumbnail->Width(), thumbnail->Height()});
      // One fetch per activation: after a failure the thumbnail stays.
      if (!FLoadFailed) win::PostMessageW(Handle(), UM_LOAD_FULL_IMAGE, 0, 0);
    }
  }
  // The shadow along the top edge.
  static constexpr uint32_t kShadow[5] = {0x37, 0x30, 0x23, 0x15, 0x06};
  // The alpha falls from 55 in the top row to 6 in the fifth, so the shadow fades downwards.
  for (int32_t y = 0; y < 5; ++y) ShadeRow(pix, y, cw, kShadow[y]);
  // The window gets the finished buffer in one copy, without flicker. The focus frame goes
  // straight to the window afterwards and so lies over everything.
  g32::G32BltToDC(dc, 0, 0, TRect{0, 0, cw, ch}, pix->RC);
  // The picture takes the arrows: while it has the keys a frame round its
  // inside says so.
  if (Focused())
    uni::DrawFocusFrame(dc, win::RECT{0, 0, cw, ch}, win::ColorToRGB(Color()), HotSpotMetrics().PixelsPerInch);
}

// Does nothing here. Paint calls it after the picture is drawn and before the labels are laid out,
// with the displays writable, so a change made to them takes effect in the same paint.
void TImageDisplay::DrawBeforeHotSpots(g32::TG32Pixmap*, const TPoint&, THotSpotDisplays&) {}
void TImageDisplay::DrawAfterHotSpots(g32::TG32Pixmap*, const TPoint&, THotSpotDisplays&) {}

// Pass 0 draws the label's halo, the connecting line and the targets; any other pass draws the
// label box with its caption. Paint finishes pass 0 for all displays first, so no line crosses a
// label. The offset o turns picture coordinates into buffer coordinates.
void TImageDisplay::DrawHotSpot(g32::TG32Pixmap* Pixmap, const TPoint& o, const THotSpotDisplay&,
                                const String& Caption, const THotSpotBounds& Bounds, bool Selected, int Pass) {
  const THotSpotColors c = HotSpotColors(Selected);
  const THotSpotMetrics m = HotSpotMetrics();
  auto& rc = Pixmap->RC;
  const int32_t half = m.Px(4), edge = m.Px(1), round = m.Px(5);
  // A square centred on a target: with half = 4 and a target at 50 it spans 46 to 54, and with an
  // inset of 1 it spans 47 to 53.
  const auto square = [&](const TPoint& t, int32_t inset) {
    return TRect{t.X - half + inset + o.X, t.Y - half + inset + o.Y, t.X + half - inset + o.X,
                 t.Y + half - inset + o.Y};
  };
  const auto line = [&](const TPoint& a, const TPoint& b, g32::TARGBColor color, float width) {
    g32::RenderContextDrawWideLine(rc, color, float(a.X + o.X), float(a.Y + o.Y), float(b.X + o.X), float(b.Y + o.Y),
                                   m.PxF(width));
  };
  if (Pass == 0) {
    // The wide halo strokes come before the thin coloured ones; in the other order they would tint
    // the line and the targets.
    FrameHotSpotRing(rc, Offset(Bounds.LabelBounds, o), round, c.Halo, edge);
    line(Bounds.TargetJoint, Bounds.LabelJoint, c.Halo, 3);
    for (const TPoint& t : Bounds.TargetPts) g32::FillRoundRect(rc, square(t, 0), round, c.Halo, round, round, round);
    line(Bounds.TargetJoint, Bounds.LabelJoint, c.Line, 1);
    for (const TPoint& t : Bounds.TargetPts) {
      FrameHotSpotRing(rc, square(t, 0), round, c.Halo, edge);
      g32::FillRoundRect(rc, square(t, edge), round, c.Line, round, round, round);
    }
    // Consecutive targets are joined by a thick bar, 9 wide in the halo colour under 6 in the line
    // colour, which leaves a rim of 1.5 on each side before scaling. A single target draws no bar.
    for (size_t i = 1; i < Bounds.TargetPts.size(); ++i) {
      line(Bounds.TargetPts[i - 1], Bounds.TargetPts[i], c.Halo, 9);
      line(Bounds.TargetPts[i - 1], Bounds.TargetPts[i], c.Line, 6);
    }
    return;
  }
  // The box is drawn one edge inside the label bounds, so that the halo ring from pass 0 stays
  // visible around it.
  const TRect box = Offset(TRect{Bounds.LabelBounds.Left + edge, Bounds.LabelBounds.Top + edge,
                                 Bounds.LabelBounds.Right - edge, Bounds.LabelBounds.Bottom - edge},
                           o);
  FillFrameHotSpotBox(rc, box, m.Px(4), c.Line, c.Fill, edge);
  win::HDC dc = Pixmap->DC();
  win::SetBkMode(dc, win::TRANSPARENT);
  win::SetTextColor(dc, c.Text);
  // The caption keeps the box's padding on both sides also when it is cut
  // short and fills the box (a badge's joining strip lies on the left
  // padding); a pixel less than the padding, as the box holds an odd
  // extent in one pixel less than the extent plus both paddings.
  const int32_t inset = std::max(m.Px(6) - edge - 1, 0);
  // With Px(6) = 6 and edge = 1 the inset is 4; added to the edge already taken off the box, the
  // text area starts 5 pixels inside the label bounds.
  win::RECT r{box.Left + inset, box.Top, box.Right - inset, box.Bottom};
  win::DrawTextW(dc, Caption.c_str(), static_cast<int>(Caption.size()), &r,
                 win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE | win::DT_NOPREFIX | win::DT_END_ELLIPSIS);
}

// Runs from the posted message. Several paints may have posted one, and the picture or mediator
// may have changed since, so the guards make any surplus message return at once.
void TImageDisplay::LoadFullImage() {
  if (FPixmap || FLoadFailed || !FImageMediator || FActiveImageIndex.Id <= 0) return;
  if (OnDataLoading) OnDataLoading(this);
  try {
    TImage* image = FImageMediator->ActiveImage();
    FPixmap = image ? image->Pixmap() : nullptr;
    // A missing pixmap counts as a failure as well; without the flag each paint would post another
    // load.
    if (!FPixmap) FLoadFailed = true;
    // The layout must precede RebuildHotSpotDisplays, which scales the positions with
    // FEffectiveZoom.
    DoLayout(ClientWidth(), ClientHeight());
    RebuildHotSpotDisplays();
    if (OnDataLoaded) OnDataLoaded(this);
    Invalidate();
  } catch (...) {
    // Set before the handler runs, so that a repaint it causes does not start another load. The
    // exception still travels on to the caller.
    FLoadFailed = true;
    if (OnDataError) OnDataError(this);
    throw;
  }
}

void TImageDisplay::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case win::WM_ERASEBKGND:
      // Reports the background as erased, since Paint covers the whole client area; a separate
      // erase would flicker.
      Message.Result = 1;
      return;
    case win::WM_GETDLGCODE:
      // Asks for the arrow keys, which a dialog would otherwise use to move between controls.
      Message.Result = platform::vcl::DLGC_WANTARROWS;
      return;
    case UM_LOAD_FULL_IMAGE:
      LoadFullImage();
      return;
    case win::WM_SETFOCUS:
    case win::WM_KILLFOCUS:
      // The base class handles the focus change first; the repaint then adds or removes the focus
      // frame.
      TCustomControl::WndProc(Message);
      Invalidate();
      return;
    case platform::vcl::CM_HINTSHOW:
      LabelHint(reinterpret_cast<platform::vcl::THintInfo*>(Message.LParam));
      return;
    default:
      TCustomControl::WndProc(Message);
  }
}

void TImageDisplay::LabelHint(platform::vcl::THintInfo* Info) {
  if (!Info) return;
  // Cleared at the start, so that every early return leaves no hint to show.
  Info->HintStr = String();
  THitTestResult hit;
  if (!HitTest(Info->CursorPos.X, Info->CursorPos.Y, hit) || hit.Zone != hzItemLabel) return;
  for (const THotSpotDisplay& d : FHotSpotDisplays) {
    if (!SameHotSpot(d.HotSpot, hit.HotSpot)) continue;
    // Only a label cut short has a hint: its whole name.
    win::HDC dc = win::GetDC(nullptr);
    // The caption is measured in full with the font Paint uses, on a screen DC because no paint
    // buffer is at hand here.
    win::HGDIOBJ old = win::SelectObject(dc, Font().Handle());
    win::SIZE extent{0, 0};
    win::GetTextExtentPoint32W(dc, d.Caption.c_str(), static_cast<int>(d.Caption.size()), &extent);
    win::SelectObject(dc, old);
    win::ReleaseDC(nullptr, dc);
    if (extent.cx <= LabelTextLimit()) return;
    const TRect image = ImageRect();
    const TRect& b = d.Bounds.LabelBounds;
    Info->HintStr = d.Caption;
    // The label box in client coordinates. While the cursor stays within it the hint remains
    // valid; beyond it a new one is asked for.
    Info->CursorRect = TRect{b.Left + image.Left, b.Top + image.Top, b.Right + image.Left, b.Bottom + image.Top};
    return;
  }
}

// --- selection ---

THotSpots TImageDisplay::SelectedHotSpots() const {
  THotSpots out;
  for (const THotSpotDisplay& d : FHotSpotDisplays)
    if (d.Selected) out.push_back(d.HotSpot);
  return out;
}

int32_t TImageDisplay::SelectionCount() const {
  return static_cast<int32_t>(std::count_if(FHotSpotDisplays.begin(), FHotSpotDisplays.end(),
                                            [](const THotSpotDisplay& d) { return d.Selected; }));
}

bool TImageDisplay::IsHotSpotSelected(const THotSpot& AHotSpot) const {
  for (const THotSpotDisplay& d : FHotSpotDisplays)
    if (SameLocation(d.HotSpot, AHotSpot)) return d.Selected;
  return false;
}

// Makes the selection exactly the given hot spots; null clears it. The mediator is told only when
// a flag changed, which also ends the round trip when its own event comes back here through
// TakeOverSelection.
void TImageDisplay::SelectHotSpots(const THotSpots* AHotSpots) {
  TIntegerDynArray bonds, welds;
  bool changed = false;
  for (THotSpotDisplay& d : FHotSpotDisplays) {
    const bool wanted = AHotSpots && std::any_of(AHotSpots->begin(), AHotSpots->end(),
                                                 [&](const THotSpot& h) { return SameLocation(h, d.HotSpot); });
    if (wanted) {
      if (!d.Selected) {
        d.Selected = true;
        changed = true;
        InvalidateHotSpot(d.Bounds);
      }
      THotSpot stored;
      // Hot spots that were selected already are listed too, as the mediator receives the whole
      // selection and not the difference.
      if (FindActiveHotSpot(d.HotSpot, stored)) (d.LocationType == ltBond ? bonds : welds).push_back(d.HotSpot.Location.Id);
    } else if (d.Selected) {
      d.Selected = false;
      changed = true;
      InvalidateHotSpot(d.Bounds);
    }
  }
  if (changed && FImageMediator) FImageMediator->SetSelectedLocations(bonds, welds);
}

// Flips each display at the given location and returns the new state, or false when none matches.
// The id lists are then collected over all displays, so the rest of the selection is kept.
bool TImageDisplay::ToggleHotSpot(const THotSpot& AHotSpot) {
  bool flipped = false, state = false;
  for (THotSpotDisplay& d : FHotSpotDisplays)
    if (SameLocation(d.HotSpot, AHotSpot)) {
      d.Selected = !d.Selected;
      state = d.Selected;
      flipped = true;
      InvalidateHotSpot(d.Bounds);
    }
  TIntegerDynArray bonds, welds;
  for (const THotSpotDisplay& d : FHotSpotDisplays) {
    THotSpot stored;
    if (d.Selected && FindActiveHotSpot(d.HotSpot, stored))
      (d.LocationType == ltBond ? bonds : welds).push_back(d.HotSpot.Location.Id);
  }
  if (flipped && FImageMediator) FImageMediator->SetSelectedLocations(bonds, welds);
  return state;
}

// Replaces the selection with what the band touches: a hot spot is in when one of its targets lies
// inside or its label overlaps the band. Everything else is deselected, so shrinking the band
// releases hot spots again.
void TImageDisplay::ApplyBoxSelection() {
  const TRect image = ImageRect();
  // The band is in client coordinates and the bounds are relative to the picture, so the band is
  // moved to the picture's origin.
  const TRect band = Offset(FSelectionBox, {-image.Left, -image.Top});
  bool changed = false;
  for (THotSpotDisplay& d : FHotSpotDisplays) {
    bool in = std::any_of(d.Bounds.TargetPts.begin(), d.Bounds.TargetPts.end(), [&](const TPoint& p) {
      // Right and bottom edges are excluded: a band from 10 to 20 takes a target at 10 but not at
      // 20. A band without width or height selects nothing.
      return p.X >= band.Left && p.X < band.Right && p.Y >= band.Top && p.Y < band.Bottom;
    });
    if (!in) {
      const TRect& l = d.Bounds.LabelBounds;
      in = std::max(l.Left, band.Left) < std::min(l.Right, band.Right) &&
           std::max(l.Top, band.Top) < std::min(l.Bottom, band.Bottom);
    }
    if (in != d.Selected) {
      d.Selected = in;
      changed = true;
      InvalidateHotSpot(d.Bounds);
    }
  }
  // Runs on every mouse move of a band selection, so the mediator is called only when a hot spot
  // entered or left.
  if (!changed || !FImageMediator) return;
  TIntegerDynArray bonds, welds;
  for (const THotSpotDisplay& d : FHotSpotDisplays) {
    THotSpot stored;
    if (d.Selected && FindActiveHotSpot(d.HotSpot, stored))
      (d.LocationType == ltBond ? bonds : welds).push_back(d.HotSpot.Location.Id);
  }
  FImageMediator->SetSelectedLocations(bonds, welds);
}

// Brings the mediator's selection into the displays. Ids without a hot spot in this picture are
// skipped.
void TImageDisplay::TakeOverSelection() {
  if (!FImageMediator || !FImageMediator->ActiveImageLoaded()) return;
  TImage* image = FImageMediator->ActiveImage();
  THotSpots list;
  THotSpot h;
  for (int32_t id : FImageMediator->SelectedWeldIds())
    if (image->FindHotSpot(id, ltWeld, h)) list.push_back(h);
  for (int32_t id : FImageMediator->SelectedBondIds())
    if (image->FindHotSpot(id, ltBond, h)) list.push_back(h);
  SelectHotSpots(&list);
}

// --- mouse ---

void TImageDisplay::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (CanFocus()) SetFocus();
  FMouseDownPos = {X, Y};
  FMouseMode = mmNone;
  // The click has taken the focus by now, but a gesture needs the full picture, because hit
  // testing relies on bounds that are computed only with it.
  if (!FPixmap || Button == TMouseButton::mbMiddle) return;
  THitTestResult hit;
  HitTest(X, Y, hit);
  HandleMouseDown(FMouseDownPos, Shift, hit, FMouseMode);
}

void TImageDisplay::HandleMouseDown(const TPoint& P, TShiftState Shift, const THitTestResult& Hit, TMouseMode& Mode) {
  // A right click leaves the selection untouched.
  if (Shift & ssRight) return;
  if (Hit.Zone != hzNone) {
    // Ctrl on a hot spot adds or removes that one; without it, the clicked hot spot becomes the
    // whole selection.
    if (Shift & ssCtrl) {
      ToggleHotSpot(Hit.HotSpot);
    } else {
      THotSpots one{Hit.HotSpot};
      SelectHotSpots(&one);
    }
    return;
  }
  if (Shift & (ssShift | ssCtrl)) {
    Mode = mmBoxSelection;
    // A band starts from an empty selection. Its box begins without area, so the first
    // DrawSelectionBand in MouseMove has nothing to erase and draws nothing.
    SelectHotSpots(nullptr);
    FSelectionBox = {P.X, P.Y, P.X, P.Y};
    return;
  }
  // A pan keeps the selection. Only the mode and the cursor are set here; the movement starts with
  // the first MouseMove.
  Mode = mmPan;
  Cursor = PanCursor;
  Screen->SetCursor(PanCursor);
}

// Does nothing here. MouseMove passes the distance from the press position, while MouseUp passes
// the client position itself.
void TImageDisplay::HandleMouseMove(const TPoint&, TShiftState) {}
void TImageDisplay::HandleMouseUp(const TPoint&, TShiftState) {}

void TImageDisplay::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (FMouseMode == mmPan) {
    // Returns only when the pan is over, as it runs its own message loop; the mode is then cleared
    // so that the next move does not start another pan.
    TrackPan({X, Y});
    FMouseMode = mmNone;
  } else if (FMouseMode == mmBoxSelection) {
    // The band is drawn by inverting pixels, so the order matters: erase the old band, change the
    // box and selection, let Update paint at once, then draw the new band. A paint between drawing
    // and erasing would leave stray inverted lines.
    DrawSelectionBand();
    FSelectionBox = {std::min<int32_t>(FMouseDownPos.X, X), std::min<int32_t>(FMouseDownPos.Y, Y),
                     std::max<int32_t>(FMouseDownPos.X, X), std::max<int32_t>(FMouseDownPos.Y, Y)};
    ApplyBoxSelection();
    Update();
    DrawSelectionBand();
  }
  HandleMouseMove({X - FMouseDownPos.X, Y - FMouseDownPos.Y}, Shift);
}

void TImageDisplay::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // Removes the band left on screen by the last move.
  if (FMouseMode == mmBoxSelection) DrawSelectionBand();
  // Resets the mode and the cursor after HandleMouseUp, even if that throws, so the handler can
  // still read the mode.
  struct TFinally {
    TImageDisplay* D;
    ~TFinally() {
      D->FMouseMode = mmNone;
      if (!D->NoMouseOverride) {
        D->Cursor = crDefault;
        Screen->SetCursor(crDefault);
      }
    }
  } finally{this};
  HandleMouseUp({X, Y}, Shift);
}

void TImageDisplay::DrawSelectionBand() {
  const TRect& b = FSelectionBox;
  if (!(b.Left < b.Right && b.Top < b.Bottom) || !HandleAllocated()) return;
  win::HDC dc = win::GetDC(Handle());
  // R2_NOT inverts what is on the screen whatever the pen colour, so drawing the same box a second
  // time restores the pixels.
  const int old = win::SetROP2(dc, win::R2_NOT);
  win::HGDIOBJ oldBrush = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
  // Rectangle leaves out its right and bottom edges, hence the added 1. The null brush keeps the
  // inside untouched.
  win::Rectangle(dc, b.Left, b.Top, b.Right + 1, b.Bottom + 1);
  win::SelectObject(dc, oldBrush);
  win::SetROP2(dc, old);
  win::ReleaseDC(Handle(), dc);
}

// --- kinetic pan ---

void TImageDisplay::SetShift(float X, float Y) {
  TImageDisplayState* state = WritableActiveState();
  if (!state) return;
  // X and Y are pixels but are stored as a share of the scaled picture, so the view keeps its
  // place when the zoom changes. A picture 1000 wide at zoom 0.5 measures 500: X = 100 is stored
  // as 0.2, and X = 400 would be 0.8 and is held at 0.5. The lower limits prevent a division by
  // zero.
  const float z = std::max(FEffectiveZoom, 0.001f);
  const float sw = float(std::max(FGraphicSize.X, 1)) * z, sh = float(std::max(FGraphicSize.Y, 1)) * z;
  const TRect before = ImageRect();
  state->RelShiftX = std::clamp(X / sw, -0.5f, 0.5f);
  state->RelShiftY = std::clamp(Y / sh, -0.5f, 0.5f);
  const TRect after = ImageRect();
  if (HandleAllocated()) {
    // The top five rows hold the shadow, which does not move with the picture, so they are
    // repainted rather than scrolled.
    win::RECT top{0, 0, ClientWidth(), 5};
    win::InvalidateRect(Handle(), &top, false);
    win::RECT below{0, 5, ClientWidth(), ClientHeight()};
    // Scrolls by the difference between the two picture rectangles and not by X and Y, so the
    // moved pixels line up with what the next Paint draws. Only the uncovered strip is
    // invalidated.
    win::ScrollWindowEx(Handle(), after.Left - before.Left, after.Top - before.Top, &below, &below, nullptr, nullptr,
                        win::SW_INVALIDATE);
  }
  Update();
}

// Runs the whole pan in a message loop of its own: first the picture follows the cursor, then
// after a quick release it glides on and slows down. S is the cursor position at the first move.
// The loop ends on lost capture, a stop, a quit message or a change of picture.
void TImageDisplay::TrackPan(const TPoint& S) {
  Cursor = PanCursor;
  Screen->SetCursor(PanCursor);
  win::HWND wnd = Handle();
  const float z = std::max(FEffectiveZoom, 0.001f);
  const float sw = float(std::max(FGraphicSize.X, 1)) * z, sh = float(std::max(FGraphicSize.Y, 1)) * z;
  const TImageDisplayState* state = ActiveState();
  if (!state) return;
  // The shift in pixels at the start. Each move sets this plus the cursor's distance from S, so
  // errors do not add up: a start of 40 with the cursor going from 200 to 230 gives 70.
  const float px = state->RelShiftX * sw, py = state->RelShiftY * sh;
  const int32_t panned = FActiveImageIndex.Id;
  // Only while the image the gesture began on is shown: the loop
  // dispatches other messages, which may change it (checked after each).
  const auto pixelShift = [&] {
    const TImageDisplayState* s = ActiveState();
    return std::pair<float, float>{s->RelShiftX * sw, s->RelShiftY * sh};
  };
  win::SetCapture(wnd);
  TFlingSampler samples;
  float vx = 0, vy = 0;
  bool fling = false, stop = false;
  int32_t t0 = 0;
  // The timer also wakes the loop while the mouse is still, so that a lost capture is noticed
  // without further input.
  win::SetTimer(wnd, kPanTimerId, 15, nullptr);
  // Runs on every way out, also after an exception. The capture is released only if this window
  // still holds it.
  struct TLeave {
    TImageDisplay* D;
    win::HWND W;
    ~TLeave() {
      if (win::GetCapture() == W) win::ReleaseCapture();
      D->Cursor = crDefault;
      Screen->SetCursor(crDefault);
      win::KillTimer(W, kPanTimerId);
    }
  } leave{this, wnd};
  const auto flingStep = [&](int32_t time) {
    // The time step is capped at 60, so that a stall in the message flow does not make the picture
    // leap.
    const int32_t dt = std::min<int32_t>(time - t0, 60);
    t0 = time;
    const float sx = vx * float(dt), sy = vy * float(dt);
    // Each step moves by speed times elapsed time and then keeps 80 percent of the speed: at speed
    // 1 and steps of 15 the picture moves 15, 12, then 9.6 pixels. Once neither axis would move
    // more than 0.9 the glide ends.
    if (std::fabs(sx) > 0.9f || std::fabs(sy) > 0.9f) {
      vx *= 0.8f;
      vy *= 0.8f;
      const auto [ox, oy] = pixelShift();
      SetShift(ox + sx, oy + sy);
      const auto [nx, ny] = pixelShift();
      // If the shift did not change, SetShift has held the picture at its limit, and the glide
      // ends below.
      if (nx != ox || ny != oy) return;
    }
    vx = vy = 0;
    stop = true;
  };
  while (win::GetCapture() == wnd && !stop) {
    win::MSG m;
    const int got = win::GetMessageW(&m, nullptr, 0, 0);
    if (got <= 0) {
      // The quit message was taken from the queue here, so it is posted again for the outer
      // message loop to see.
      if (got == 0) win::PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    switch (m.message) {
      case win::WM_TIMER:
        if (m.hwnd == wnd && m.wParam == kPanTimerId) {
          // The timer is stopped during the step and started again after it, so the pause counts
          // from the end of the repaint.
          win::KillTimer(wnd, kPanTimerId);
          if (fling) flingStep(static_cast<int32_t>(m.time));
          if (!stop) win::SetTimer(wnd, kPanTimerId, 15, nullptr);
        }
        break;
      // Positions are signed 16-bit values, since a captured cursor may be left of or above the
      // window: 0xFFF6 means -10.
      case win::WM_MOUSEMOVE: {
        if (fling) break;
        // The cursor as the message saw it (the capture makes it ours).
        const TPoint C{static_cast<int16_t>(m.lParam & 0xFFFF), static_cast<int16_t>((m.lParam >> 16) & 0xFFFF)};
        const auto [ox, oy] = pixelShift();
        SetShift(float(C.X) + px - float(S.X), float(C.Y) + py - float(S.Y));
        const auto [nx, ny] = pixelShift();
        // The sampler gets the distance the picture really moved, so pushing against the limit
        // builds up no speed for a glide.
        samples.Move(nx - ox, ny - oy, static_cast<int32_t>(m.time));
        Update();
        break;
      }
      case win::WM_LBUTTONDOWN:
      case win::WM_LBUTTONDBLCLK:
        vx = vy = 0;
        win::KillTimer(wnd, kPanTimerId);
        // A press during the pan ends it and is posted again, so that it reaches MouseDown as a
        // new gesture after the capture has been released.
        win::PostMessageW(wnd, m.message, m.wParam, m.lParam);
        stop = true;
        break;
      case win::WM_LBUTTONUP:
      case win::WM_MBUTTONUP: {
        std::tie(vx, vy) = samples.Release(static_cast<int32_t>(m.time));
        // A release without speed ends the pan at once, and so does a release that arrives while
        // the picture is already gliding.
        if ((vx == 0 && vy == 0) || fling) {
          stop = true;
        } else {
          win::SetTimer(wnd, kPanTimerId, 15, nullptr);
          fling = true;
          t0 = static_cast<int32_t>(m.time);
        }
        break;
      }
      case win::WM_RBUTTONDOWN:
      case win::WM_RBUTTONUP:
      case win::WM_RBUTTONDBLCLK:
      case win::WM_MBUTTONDOWN:
      case win::WM_MBUTTONDBLCLK:
        // Presses of the other buttons are swallowed, so that no second gesture or menu starts
        // during the pan.
        break;
      default:
        win::TranslateMessage(&m);
        win::DispatchMessageW(&m);
    }
    // The start shift and the scaled sizes belong to the picture the pan began on, and pixelShift
    // needs an active state, so the loop ends before either could be used for another picture.
    if (FActiveImageIndex.Id != panned || !ActiveState()) break;
  }
}

}  // namespace velmora
