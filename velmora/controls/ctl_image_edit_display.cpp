/*
 * Adds editing to the viewer's picture: hot spots are dragged, placed by click or drop, turned and
 * deleted, and the results handed to the edit mediator. A press chooses the edit mode and saves
 * the start positions, moves shift the screen positions from those, and the release converts them
 * to image pixels and commits or restores them. Plot mode walks the welds and then the bonds by
 * one running position, adding a hot spot per click. A drop depends on the preview data that the
 * preceding drag-over stored. On-screen positions are image pixels times FEffectiveZoom, so
 * whatever is stored is divided by it first.
 */
#include "velmora/controls/ctl_image_edit_display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "libs/g32/g32_buffers.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"
#include "velmora/services/templates_base.h"

namespace velmora {

namespace win = platform::win;
using platform::vcl::crDefault;
using platform::vcl::Screen;
using platform::vcl::ssAlt;
using platform::vcl::ssCtrl;
using platform::vcl::ssRight;
using platform::vcl::ssShift;

namespace {

// The sum is formed in double, so an int16_t plus a large int32_t cannot overflow before it is
// rounded to a stored coordinate.
int16_t AddW(int16_t a, int32_t b) { return RoundToVectorW(double(a) + b); }

// One coordinate of a new label: r past its target, or r before it where
// past it would leave the picture's [0, size) (a target near the right or
// bottom edge), so that the label stays on the picture.
int16_t LabelBeside(int16_t t, int32_t r, int32_t size) {
  // With t = 900, r = 48 and size = 920, 948 would leave the picture, so the label goes to 852. If
  // neither side fits, or the size is unknown (0, no full picture loaded), the label goes past the
  // target.
  if (size <= 0 || int32_t(t) + r < size || int32_t(t) - r < 0) return AddW(t, r);
  return AddW(t, -r);
}

}  // namespace

TImageEditDisplay::TImageEditDisplay(TComponent* AOwner) : TImageDisplay(AOwner) {}

void TImageEditDisplay::HandleImageEditMediatorEvent(TImageMediator*, TImageEditMediatorEvent AEvent) {
  // A changed image list may mean another active image, so the image is taken over anew. Other
  // events need just the hot spot displays rebuilt.
  if (AEvent == imeImageListChanged)
    TakeOverActiveImage();
  else
    RebuildHotSpotDisplays();
  Invalidate();
}

void TImageEditDisplay::DeleteSelectedHotSpots() {
  if (TImageEditMediator* m = EditMediator()) m->DeleteHotSpots(SelectedHotSpots());
}

// --- dragging ---

void TImageEditDisplay::HandleMouseDown(const TPoint& P, TShiftState Shift, const THitTestResult& Hit,
                                        TMouseMode& Mode) {
  // HandleMouseUp resets the mode after each click, so plotting has to be re-entered from
  // FPlotting at every press. A press with the right button or Alt is not a plot click and goes on
  // to the viewer.
  FEditMouseMode = FPlotting && !(Shift & (ssRight | ssAlt)) ? emmPlot : emmNone;
  TImageEditMediator* m = EditMediator();
  if (m && m->AllowEditing() && Hit.Zone != hzNone && !(Shift & ssCtrl) && !FPlotting) {
    // Pressing one of several selected hot spots drags them together. Otherwise the hit one
    // becomes the sole selection and the part that was hit decides what moves: the label alone for
    // a label, all its targets for a target or a bead.
    if (SelectionCount() > 1 && IsHotSpotSelected(Hit.HotSpot)) {
      FEditMouseMode = emmDragSelection;
    } else {
      THotSpots one{Hit.HotSpot};
      SelectHotSpots(&one);
      switch (Hit.Zone) {
        case hzItemLabel:
          FEditMouseMode = emmDragLabel;
          break;
        case hzItemTarget:
          FEditMouseMode = emmDragTarget;
          break;
        case hzItemBead:
          FEditMouseMode = emmDragBead;
          break;
        default:
          FEditMouseMode = emmDragSelection;
      }
    }
    FEditTargetIndex = FEditMouseMode == emmDragLabel ? -2 : -1;
    // Moves are computed from these saved positions, not from the previous step, so an offset cut
    // short at an edge leaves no error behind when the pointer comes back.
    for (THotSpotDisplay& d : FHotSpotDisplays)
      if (d.Selected) {
        d.OldLabelPos = d.LabelScreenPos;
        d.OldTargetsPos = d.TargetsScreenPos;
      }
    FInMouseDownMove = true;
    FHotSpotsMoved = false;
    return;
  }
  // A plot press is kept from the viewer, so it starts no pan or box selection; the hot spot is
  // placed on release.
  if (FEditMouseMode != emmPlot) TImageDisplay::HandleMouseDown(P, Shift, Hit, Mode);
}

// Offset is the whole distance from the mouse-down point, not the step since the last move.
void TImageEditDisplay::HandleMouseMove(const TPoint& Offset, TShiftState) {
  const bool labels = FEditMouseMode == emmDragLabel || FEditMouseMode == emmDragSelection;
  const bool targets =
      FEditMouseMode == emmDragTarget || FEditMouseMode == emmDragBead || FEditMouseMode == emmDragSelection;
  if (!labels && !targets) return;
  // A press and release without movement leaves FHotSpotsMoved false, so CommitMove sends nothing
  // for a plain click.
  if (Offset.X == 0 && Offset.Y == 0) return;
  FHotSpotsMoved = true;
  float dx = float(Offset.X), dy = float(Offset.Y);
  // One offset is shared by all selected hot spots and lessened for each target that would leave
  // the picture, so their arrangement keeps its shape. A target starting at x = 5 and moved by -8
  // would land on -3; dx becomes -5 and the target stops at 0.
  if (targets)
    for (const THotSpotDisplay& d : FHotSpotDisplays) {
      if (!d.Selected) continue;
      for (const TVectorF& t : d.OldTargetsPos) {
        const float x = t.X + dx, y = t.Y + dy;
        if (x < 0) dx -= x;
        if (x > float(FScaledPixmapSize.X)) dx -= x - float(FScaledPixmapSize.X);
        if (y < 0) dy -= y;
        if (y > float(FScaledPixmapSize.Y)) dy -= y - float(FScaledPixmapSize.Y);
      }
    }
  // This has to follow the target limits, because the area allowed to a label depends on where its
  // targets end up.
  if (labels) LimitLabelOffset(dx, dy, targets);
  for (THotSpotDisplay& d : FHotSpotDisplays) {
    if (!d.Selected) continue;
    // Bounds still describes the last layout, so the place being left is invalidated before the
    // positions change.
    InvalidateHotSpot(d.Bounds);
    if (labels) d.LabelScreenPos = {d.OldLabelPos.X + dx, d.OldLabelPos.Y + dy};
    if (targets)
      for (size_t i = 0; i < d.TargetsScreenPos.size() && i < d.OldTargetsPos.size(); ++i)
        d.TargetsScreenPos[i] = {d.OldTargetsPos[i].X + dx, d.OldTargetsPos[i].Y + dy};
  }
  // With the pointer past a client edge, a one-pixel strip along that edge is invalidated, so
  // Update has something to paint even when the hot spots' bounds lie out of view. For a client
  // width of 400 and the pointer at 410 the strip runs from 399 to 400.
  if (targets && HandleAllocated()) {
    const TPoint c{FMouseDownPos.X + Offset.X, FMouseDownPos.Y + Offset.Y};
    const int32_t w = ClientWidth(), h = ClientHeight();
    win::RECT edge{};
    if (c.X < 0) edge = {0, 0, 1, h};
    if (c.X > w) edge = {w - 1, 0, w, h};
    if (edge.right > edge.left) win::InvalidateRect(Handle(), &edge, false);
    edge = {};
    if (c.Y < 0) edge = {0, 0, w, 1};
    if (c.Y > h) edge = {0, h - 1, w, h};
    if (edge.right > edge.left) win::InvalidateRect(Handle(), &edge, false);
  }
  Update();
}

void TImageEditDisplay::LimitLabelOffset(float& dx, float& dy, bool TargetsMove) const {
  // Each label is held where the display shows it whole (the image and its
  // margin, or the shown part of them for a spot in view) and where it may
  // be stored; a label that starts outside is only kept from going further.
  const TRect view = ClientView();
  // The smallest storable label position is in image pixels and is scaled to the screen to be
  // compared with the drag.
  const float least = float(THotSpotSerializer::MinLabelPos) * FEffectiveZoom;
  const float gap = float(HotSpotMetrics().Px(2));
  // The range is widened to include the start, so the correction can only shorten the offset
  // towards zero and never pushes a label. Targets already limited by the caller therefore stay on
  // the picture. With lo = 20 and start = 10, lo becomes 10: an offset of -5 is cut to 0, while
  // +15 passes unchanged.
  const auto limit = [](float& d, float start, float lo, float hi) {
    hi = std::max(hi, lo);
    lo = std::min(lo, start);
    hi = std::max(hi, start);
    const float at = start + d;
    if (at < lo) d += lo - at;
    if (at > hi) d -= at - hi;
  };
  for (const THotSpotDisplay& d : FHotSpotDisplays) {
    if (!d.Selected) continue;
    // The area is worked out for the targets where this move puts them; in a label drag they stay
    // at their start.
    TPoints targets;
    for (const TVectorF& t : d.OldTargetsPos)
      targets.push_back({RoundHalfEven(t.X + (TargetsMove ? dx : 0)), RoundHalfEven(t.Y + (TargetsMove ? dy : 0))});
    const TRect area = LabelArea(targets, FScaledPixmapSize.X, FScaledPixmapSize.Y, FScaledMarginSize.X,
                                 FScaledMarginSize.Y, &view);
    // Half the box and the gap the arrangement keeps around it.
    const TRect& box = d.Bounds.LabelBounds;
    // The limits apply to the label's centre. A box 80 wide with a gap of 2 gives hw = 42, so in
    // an area from 0 to 500 the centre may run from 42 to 458.
    const float hw = float(box.Right - box.Left) / 2 + gap, hh = float(box.Bottom - box.Top) / 2 + gap;
    limit(dx, d.OldLabelPos.X, std::max(float(area.Left) + hw, least), float(area.Right) - hw);
    limit(dy, d.OldLabelPos.Y, std::max(float(area.Top) + hh, least), float(area.Bottom) - hh);
  }
}

void TImageEditDisplay::RestoreDragStart() {
  for (THotSpotDisplay& d : FHotSpotDisplays)
    if (d.Selected) {
      d.LabelScreenPos = d.OldLabelPos;
      // Targets go back only if their count still matches the one saved at mouse-down; otherwise
      // the display keeps its present targets.
      if (d.OldTargetsPos.size() == d.TargetsScreenPos.size()) d.TargetsScreenPos = d.OldTargetsPos;
    }
}

void TImageEditDisplay::HandleMouseUp(const TPoint& P, TShiftState) {
  // DblClick is given no coordinates, so it hit tests the point of the last release kept here.
  FDoubleClickPoint = P;
  // The destructor ends the drag on every way out, including an exception thrown while the change
  // is being sent. It runs after the branches below, which still need FEditMouseMode.
  struct TFinally {
    TImageEditDisplay* D;
    ~TFinally() {
      D->FInMouseDownMove = false;
      D->FEditMouseMode = emmNone;
      D->Invalidate();
    }
  } finally{this};
  const bool drag = FEditMouseMode != emmNone && FEditMouseMode != emmPlot;
  // A drag released outside the control is undone instead of stored.
  if (drag && P.X >= 0 && P.X <= Width() && P.Y >= 0 && P.Y <= Height())
    CommitMove();
  else if (FEditMouseMode == emmPlot)
    PlotAt(P);
  else if (drag)
    RestoreDragStart();
}

void TImageEditDisplay::CommitMove() {
  TImageEditMediator* m = EditMediator();
  if (!FHotSpotsMoved || !m) return;
  TImage* image = m->ActiveImage();
  if (!image) return;
  const double zoom = FEffectiveZoom;
  // Screen positions at the edge may round past it: targets are kept on
  // the picture in image pixels, labels where they may be stored.
  const auto target = [&](const TVectorF& v) {
    // With zoom 0.1 and a picture 1006 pixels wide, a target at screen x = 101 converts to 1010
    // and is held at 1006.
    return TVectorW{std::clamp<int16_t>(RoundToVectorW(v.X / zoom), 0, RoundToVectorW(image->Width())),
                    std::clamp<int16_t>(RoundToVectorW(v.Y / zoom), 0, RoundToVectorW(image->Height()))};
  };
  THotSpots list;
  for (const THotSpotDisplay& d : FHotSpotDisplays) {
    THotSpot h;
    // The stored hot spot is fetched afresh and only its positions are replaced. One that is no
    // longer in the image is left out of the update.
    if (!d.Selected || !image->FindHotSpot(d.HotSpot, h)) continue;
    // The loop below indexes the screen targets by the stored count, so the two counts must agree.
    VELMORA_ASSERT(d.TargetsScreenPos.size() == h.TargetsPos.size(),
                   "TImageEditDisplay: CommitMove TargetScreenPos and size of HotSpot.TargetsPos don't match");
    h.LabelPos = {std::max(RoundToVectorW(d.LabelScreenPos.X / zoom), THotSpotSerializer::MinLabelPos),
                  std::max(RoundToVectorW(d.LabelScreenPos.Y / zoom), THotSpotSerializer::MinLabelPos)};
    for (size_t i = 0; i < h.TargetsPos.size(); ++i) h.TargetsPos[i] = target(d.TargetsScreenPos[i]);
    list.push_back(h);
  }
  // All moved hot spots go to the mediator in one call.
  m->UpdateHotSpots(list);
}

// --- plot mode ---

bool TImageEditDisplay::LocationAt(int32_t p, TLocation& ALocation) const {
  if (!FImageMediator || p < 0) return false;
  const auto& welds = FImageMediator->WeldIndexes();
  const auto& bonds = FImageMediator->BondIndexes();
  // Plot positions number the welds first and the bonds after them. With 3 welds and 2 bonds, 0 to
  // 2 are welds, 3 and 4 are bonds 0 and 1, and 5 is past the end.
  const int32_t nw = static_cast<int32_t>(welds.size());
  if (p < nw) {
    ALocation = {welds[static_cast<size_t>(p)].Id, ltWeld};
    return true;
  }
  if (p - nw < static_cast<int32_t>(bonds.size())) {
    ALocation = {bonds[static_cast<size_t>(p - nw)].Id, ltBond};
    return true;
  }
  return false;
}

// False does not prove that a hot spot exists: a position out of range or an image not loaded
// gives false as well. Callers that rely on the difference check those first.
bool TImageEditDisplay::LacksHotSpot(int32_t p) const {
  TLocation l;
  if (!LocationAt(p, l) || !FImageMediator->ActiveImageLoaded()) return false;
  THotSpot h;
  return !FImageMediator->ActiveImage()->FindHotSpot(l, h);
}

bool TImageEditDisplay::SomethingLeftToPlot(int32_t p) const {
  if (!FImageMediator) return false;
  const int32_t nw = static_cast<int32_t>(FImageMediator->WeldIndexes().size());
  const int32_t nb = static_cast<int32_t>(FImageMediator->BondIndexes().size());
  // The search runs from p to the end and does not look back. With 3 welds, p = 4 skips the weld
  // loop and starts at bond 1, while p = 1 tries welds 1 and 2 and then the bonds from 0.
  for (int32_t i = std::max(p, 0); i < nw; ++i)
    if (LacksHotSpot(i)) return true;
  for (int32_t i = std::max(p - nw, 0); i < nb; ++i)
    if (LacksHotSpot(nw + i)) return true;
  return false;
}

void TImageEditDisplay::SetIsPlotting(bool Value) {
  FPlotting = Value;
  // Each start or stop goes back to the first position, so locations passed over in an earlier
  // round are looked at again.
  FPlotSpot = 0;
  if (Value) {
    // The image is asked for before the check below, because LacksHotSpot answers false for an
    // image that is not loaded and plotting would end with nothing left. The returned pointer is
    // not needed.
    if (FImageMediator && FImageMediator->ActiveImageId() > 0) FImageMediator->ActiveImage();
    if (SomethingLeftToPlot(0)) {
      FEditMouseMode = emmPlot;
      uni::SetHandPointCursor();
      NoMouseOverride = true;
    } else {
      FPlotting = false;
      uni::ShowMessageDlg(typs::TranslateKey(u"Nothing left to plot"),
                          typs::TranslateKey(u"There is nothing left to plot for this image"),
                          typs::TranslateKey(u"All hotspots have been plotted for this image."),
                          platform::vcl::TMsgDlgType::mtInformation);
      return;
    }
  } else {
    // Escape comes here even when plotting is off, so OnPlottingChanged can be called with false
    // more than once in a row.
    FEditMouseMode = emmNone;
    uni::SetDefaultCursor();
    NoMouseOverride = false;
    Cursor = crDefault;
    Screen->SetCursor(crDefault);
  }
  if (OnPlottingChanged) OnPlottingChanged(FPlotting);
}

void TImageEditDisplay::PlotAt(const TPoint& P) {
  TImageEditMediator* m = EditMediator();
  if (!m || !m->ActiveImageLoaded()) return;
  const TRect image = ImageRect();
  const double zoom = FEffectiveZoom;
  // Client pixels become image pixels: a click at x = 250 with the image starting at 50 and zoom
  // 0.5 gives 400.
  const TVectorW t{RoundToVectorW((P.X - image.Left) / zoom), RoundToVectorW((P.Y - image.Top) / zoom)};
  // The label's distance is fixed on screen, so it grows in image pixels as the zoom falls: 48
  // screen pixels are 96 image pixels at zoom 0.5.
  const int32_t r = RoundToVectorW(LabelReach() / zoom);
  const TVectorW label{LabelBeside(t.X, r, FPixmap ? FPixmap->Width() : 0),
                       LabelBeside(t.Y, r, FPixmap ? FPixmap->Height() : 0)};
  TLocation location;
  while (LocationAt(FPlotSpot, location) && !LacksHotSpot(FPlotSpot)) ++FPlotSpot;
  // The loop above skips locations that already have a hot spot, for instance one dropped from the
  // list while plotting. If that uses up the positions, this click places nothing and plotting
  // ends.
  if (!LocationAt(FPlotSpot, location)) {
    SetIsPlotting(false);
    return;
  }
  {
    // The inner block repaints as soon as the mediator call is over, also when that call throws.
    struct TInvalidate {
      TImageEditDisplay* D;
      ~TInvalidate() { D->Invalidate(); }
    } invalidate{this};
    m->AddHotSpot(location.Id, location.Kind, label, {t});
  }
  // Only a stored hot spot moves the plot on: a refused placement (off
  // the picture) leaves the same location for the next click.
  if (!LacksHotSpot(FPlotSpot)) ++FPlotSpot;
  if (!SomethingLeftToPlot(FPlotSpot)) SetIsPlotting(false);
  if (FPlotting) uni::SetHandPointCursor();
}

// --- dropping from the location list ---

TPoints TImageEditDisplay::PreviewTargets(float z) const {
  const TPoint& p = FDragInfo.Pos;
  if (FDragInfo.LocationType != ltBond) return {p};
  // The bond's first target is moved to a whole image pixel, so the preview does not jump when it
  // is stored. At zoom 2 with p = (101, 60), a is 16, and the targets are (84, 76) and (116, 44),
  // which is (42, 38) and (58, 22) in image pixels.
  const int32_t a = RoundHalfEven(8.0 * z);
  const TPoint p0{RoundHalfEven(RoundHalfEven((p.X - a) / double(z)) * double(z)),
                  RoundHalfEven(RoundHalfEven((p.Y + a) / double(z)) * double(z))};
  return {p0, {p0.X + 2 * a, p0.Y - 2 * a}};
}

void TImageEditDisplay::DragOver(platform::vcl::TObject* Source, int X, int Y, platform::vcl::TDragState State,
                                 bool& Accept) {
  TImageDisplay::DragOver(Source, X, Y, State, Accept);
  // The previous state is kept to tell a preview that moves from one that appears or goes away;
  // the latter two repaint the whole control.
  const bool wasShown = FDragInfo.Draw;
  TImageEditMediator* m = EditMediator();
  auto* source = dynamic_cast<ILocationDragSource*>(Source);
  TLocation location;
  String name;
  Accept = m && m->ActiveImageLoaded() && m->AllowEditing() && source &&
           source->GetSingleDragLocation(location, name);
  if (Accept) {
    THotSpot h;
    // A location may have one hot spot per image, so one already placed here is refused.
    Accept = !m->ActiveImage()->FindHotSpot(location, h);
  }
  FDragInfo.Draw = Accept;
  if (Accept) {
    const TRect image = ImageRect();
    const bool outside = X < image.Left || X >= image.Right || Y < image.Top || Y >= image.Bottom;
    // A leave with the pointer still over the picture keeps the preview data, because DragDrop
    // does nothing once Draw is false.
    if (State == platform::vcl::TDragState::dsDragLeave && outside) FDragInfo.Draw = false;
    FDragInfo.LocationId = location.Id;
    FDragInfo.LocationType = location.Kind;
    FDragInfo.Name = name;
    // The position is stored relative to the image rectangle, as the hot spots' screen positions
    // are.
    FDragInfo.Pos = {X - image.Left, Y - image.Top};
  }
  if (!wasShown || !FDragInfo.Draw) {
    Invalidate();
    return;
  }
  // Where the preview was painted last, and the whole of where it goes:
  // its label, its targets and the joint between them, laid out now as
  // the next paint will lay them out.
  InvalidateHotSpot(FDragInfo.Bounds);
  if (!HandleAllocated()) return;
  // The pixmap is needed only for its DC, to measure text, so one pixel is enough.
  g32::TG32Pixmap* scratch = g32::AcquireBitmapBuffer(1, 1);
  struct TRelease {
    g32::TG32Pixmap* P;
    win::HGDIOBJ OldFont;
    // The old font is selected back before the buffer is released, so the shared pixmap does not
    // go back holding the control's font.
    ~TRelease() {
      win::SelectObject(P->DC(), OldFont);
      g32::ReleaseBitmapBuffer(P);
    }
  } release{scratch, win::SelectObject(scratch->DC(), Font().Handle())};
  InvalidateHotSpot(LayOutPreview(scratch));
}

// Used by both the drag-over and the paint, so the area invalidated and the area drawn come from
// the same calculation.
THotSpotBounds TImageEditDisplay::LayOutPreview(g32::TG32Pixmap* Pixmap) {
  const TPoint label{FDragInfo.Pos.X + LabelReach(), FDragInfo.Pos.Y + LabelReach()};
  THotSpotDisplay preview;
  preview.LocationType = FDragInfo.LocationType;
  THotSpotBounds bounds;
  CalcHotSpotBounds(Pixmap, preview, FDragInfo.Name, label, PreviewTargets(FEffectiveZoom), bounds);
  return bounds;
}

void TImageEditDisplay::DrawAfterHotSpots(g32::TG32Pixmap* Pixmap, const TPoint& Offset, THotSpotDisplays&) {
  if (!FDragInfo.Draw) return;
  // The painted bounds are kept for the next DragOver, which has to invalidate exactly this place.
  FDragInfo.Bounds = LayOutPreview(Pixmap);
  THotSpotDisplay preview;
  preview.LocationType = FDragInfo.LocationType;
  DrawHotSpot(Pixmap, Offset, preview, FDragInfo.Name, FDragInfo.Bounds, true, 0);
  DrawHotSpot(Pixmap, Offset, preview, FDragInfo.Name, FDragInfo.Bounds, true, 1);
}

// The preview is not among FHotSpotDisplays, so its point is reported here for the label layout to
// take into account.
TPoints TImageEditDisplay::GetLabelObstacles() const {
  if (!FDragInfo.Draw) return {};
  return {FDragInfo.Pos};
}

void TImageEditDisplay::DragDrop(platform::vcl::TObject* Source, int X, int Y) {
  TImageDisplay::DragDrop(Source, X, Y);
  // The placement uses what the last accepted DragOver stored, not X and Y; without a shown
  // preview there is nothing to add.
  if (!FDragInfo.Draw) return;
  const double z = FEffectiveZoom;
  TVectorsW targets;
  for (const TPoint& p : PreviewTargets(FEffectiveZoom)) targets.push_back({RoundToVectorW(p.X / z), RoundToVectorW(p.Y / z)});
  // Rounding each target by itself can leave a bond slightly off the diagonal, so the second
  // target is corrected to equal steps in x and y. An even dx is kept: 16 and -17 become 16 and
  // -16. An odd dx takes the size of dy: 17 and -16 also become 16 and -16.
  for (size_t i = 1; i < targets.size(); ++i) {
    int32_t dx = targets[i].X - targets[i - 1].X, dy = targets[i].Y - targets[i - 1].Y;
    if (std::abs(dx) != std::abs(dy)) {
      if (dx % 2 == 0)
        dy = dy >= 0 ? dx : -dx;
      else
        dx = dx < 0 ? dy : -dy;
      targets[i] = {AddW(targets[i - 1].X, dx), AddW(targets[i - 1].Y, dy)};
    }
  }
  const int32_t r = RoundToVectorW(LabelReach() / z);
  const TVectorW label{LabelBeside(targets[0].X, r, FPixmap ? FPixmap->Width() : 0),
                       LabelBeside(targets[0].Y, r, FPixmap ? FPixmap->Height() : 0)};
  // The preview is taken down before the hot spot is added, so that a repaint during the call does
  // not show both.
  FDragInfo.Draw = false;
  struct TInvalidate {
    TImageEditDisplay* D;
    ~TInvalidate() { D->Invalidate(); }
  } invalidate{this};
  if (TImageEditMediator* m = EditMediator())
    m->AddHotSpot(FDragInfo.LocationId, FDragInfo.LocationType, label, targets);
}

void TImageEditDisplay::DragCanceled() {
  TImageDisplay::DragCanceled();
  // After a completed drop Draw is already false, so a cancel that follows changes nothing.
  if (!FDragInfo.Draw) return;
  FDragInfo.Draw = false;
  Invalidate();
}

// --- double click and keys ---

void TImageEditDisplay::DblClick() {
  TImageDisplay::DblClick();
  THitTestResult hit;
  HitTest(FDoubleClickPoint.X, FDoubleClickPoint.Y, hit);
  TImageEditMediator* m = EditMediator();
  if (!m || !m->AllowEditing() || (hit.Zone != hzItemTarget && hit.Zone != hzItemBead)) return;
  if (!m->ActiveImageLoaded()) return;
  THotSpot h;
  // Only a bond with two targets has a direction to turn; h is a copy, so the image is not changed
  // until the mediator is called.
  if (!m->ActiveImage()->FindHotSpot(hit.HotSpot, h) || h.Location.Kind != ltBond || h.TargetsPos.size() < 2) return;
  TVectorW& t0 = h.TargetsPos[0];
  TVectorW& t1 = h.TargetsPos[1];
  // Each double click turns the bond by 45 degrees clockwise about its centre. This branch changes
  // x and takes vertical bonds and those falling to the right; the other changes y. From (10,
  // 30)-(30, 10) the steps are (10, 20)-(30, 20), then (10, 10)-(30, 30), then (20, 10)-(20, 30).
  if (t0.X == t1.X || (t0.X < t1.X && t0.Y < t1.Y) || (t1.X < t0.X && t1.Y < t0.Y)) {
    const int32_t half = std::abs(t0.Y - t1.Y) / 2;
    if (t0.Y < t1.Y) {
      t0.X = AddW(t0.X, half);
      t1.X = AddW(t1.X, -half);
    } else {
      t1.X = AddW(t1.X, half);
      t0.X = AddW(t0.X, -half);
    }
  } else {
    const int32_t half = std::abs(t0.X - t1.X) / 2;
    if (t1.X < t0.X) {
      t0.Y = AddW(t0.Y, half);
      t1.Y = AddW(t1.Y, -half);
    } else {
      t1.Y = AddW(t1.Y, half);
      t0.Y = AddW(t0.Y, -half);
    }
  }
  m->UpdateHotSpotsNoWait({h});
  Invalidate();
}

void TImageEditDisplay::WndProc(TMessage& Message) {
  // Del alone deletes the selected hot spots here (KeyDown): the key is the
  // picture's own, so the page and its menu leave it alone. Taken by both, a
  // deletion the server refused went to it a second time and was told twice.
  if (Message.Msg == platform::vcl::CM_WANTSPECIALKEY && Message.WParam == win::VK_DELETE && EditMediator() &&
      EditMediator()->AllowEditing() && win::GetKeyState(win::VK_SHIFT) >= 0 &&
      win::GetKeyState(win::VK_CONTROL) >= 0 && win::GetKeyState(win::VK_MENU) >= 0) {
    // A result of 1 claims the key for this control, and the base class is not asked. GetKeyState
    // is negative while a key is held, so the tests above let Del through only without Shift, Ctrl
    // and Alt.
    Message.Result = 1;
    return;
  }
  TImageDisplay::WndProc(Message);
}

void TImageEditDisplay::KeyDown(uint16_t& Key, TShiftState Shift) {
  switch (Key) {
    case win::VK_ESCAPE:
      // Key is left as it is, so Escape also reaches the inherited handler.
      SetIsPlotting(false);
      break;
    case 107:
    case 187:
      ZoomIn(1);
      // A Key of 0 marks the press as handled, and the return keeps it from the inherited handler.
      Key = 0;
      return;
    case 109:
    case 189:
      ZoomIn(-1);
      Key = 0;
      return;
    case win::VK_DELETE:
      // Del alone deletes the selected hot spots; with a modifier it is
      // another command's key (Ctrl+Del asks about the whole image).
      if (Shift & (ssShift | ssAlt | ssCtrl)) break;
      DeleteSelectedHotSpots();
      Key = 0;
      return;
  }
  TImageDisplay::KeyDown(Key, Shift);
}

}  // namespace velmora
