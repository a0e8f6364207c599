// The screen geometry of hot spots, apart from any window: label boxes and
// the points where the joint line meets the targets and the box, the
// arrangement that keeps label boxes off each other and off the targets,
// the hit test, and the image display's layout and zoom steps.
//
// Screen coordinates here are relative to the top-left corner of the image
// rectangle (image pixels times the effective zoom). Conversions to image
// pixels round to nearest with halves to even and saturate to 16 bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_types.h"
#include "velmora/services/dm_hotspots.h"

namespace velmora {

using platform::rtl::TPoint;
using platform::rtl::TRect;

struct TVectorF {
  float X = 0;
  float Y = 0;
  friend bool operator==(const TVectorF&, const TVectorF&) = default;
};
using TVectorsF = std::vector<TVectorF>;
using TPoints = std::vector<TPoint>;

struct THotSpotBounds {
  TRect LabelBounds;
  TPoints TargetPts;
  TPoint TargetJoint;
  TPoint LabelJoint;
};

// The sizes of hot-spot shapes (paddings, markers, reaches of the hit test)
// are set in pixels at 96 DPI; a window of another density draws and hit
// tests them in its device pixels, so that what is hit is what is drawn.
struct THotSpotMetrics {
  int32_t PixelsPerInch = 96;
  int32_t Px(int32_t v) const { return static_cast<int32_t>(std::lround(double(v) * PixelsPerInch / 96.0)); }
  float PxF(float v) const { return v * static_cast<float>(PixelsPerInch) / 96.0f; }
  friend bool operator==(const THotSpotMetrics&, const THotSpotMetrics&) = default;
};

enum THitZone { hzNone, hzItemLabel, hzItemTarget, hzItemBead, hzItemJoint };

// One label during the arrangement: centre, force and half sizes.
struct TArrageParams {
  float cx = 0, cy = 0;
  float fx = 0, fy = 0;
  float hw = 0, hh = 0;
};
using TArrageParamsList = std::vector<TArrageParams>;

// Nearest integer, halves to even.
int32_t RoundHalfEven(double v);
// The same, saturated to the 16-bit range of stored positions.
int16_t RoundToVectorW(double v);

// The midpoint (or, for three or more targets, the nearest midpoint of
// consecutive targets) where the joint line meets the targets.
TPoint CalcTargetJoint(const TPoint& L, const TPoints& Targets);
// Where the joint line meets the label box; a joint inside the box grown
// by 8 pushes the box clear along the cheaper axis (R moves).
TPoint CalcLabelJoint(const TPoint& J, TRect& R, const THotSpotMetrics& M = {});
// Where the joint line meets the box R as it lies, without pushing it.
TPoint LabelJointOnBox(const TPoint& J, const TRect& R, const THotSpotMetrics& M = {});
// The label box's last place after the arrangement: within Area (the image
// plus the margin) and clear of its own joint J where the area allows;
// the joint on the box is returned.
TPoint SettleLabelBox(const TPoint& J, TRect& R, const TRect& Area, const THotSpotMetrics& M = {});
// Label box of a caption of the given text extent around the label point,
// joints included.
void CalcLabelBoundsFromExtent(int32_t cx, int32_t cy, const TPoint& L, const TPoints& Targets,
                               THotSpotBounds& Bounds, const THotSpotMetrics& M = {});

// Combining a push into a force: pushes one way do not add up (the
// strongest wins); opposite pushes offset each other.
float CombinePush(float f, float v);
// The push of a point on a box (grown by 5), and of box A against box B.
void PointPush(float px, float py, float l, float t, float r, float b, float& ox, float& oy, float Reach = 5);
void OverlapPush(float al, float at, float ar, float ab, float bl, float bt, float br, float bb, float& ox,
                 float& oy);

// Takes apart the label boxes that still overlap once pushed and settled
// (crowded labels, a long name among short ones): each box in turn keeps
// its place unless it overlaps a box before it, and then moves the
// shortest way to a place inside its area (Areas, one per box) that
// overlaps no box before it, covers no other joint and needs no push off
// its own joint; where no such place lies near, it stays.
void SeparateLabels(std::vector<THotSpotBounds*>& Bounds, const std::vector<TRect>& Areas,
                    const THotSpotMetrics& M = {});
// Moves the label boxes apart, inside the image plus the margin (mx, my),
// and off the obstacles and every target joint; then settles each box
// (SettleLabelBox), so that none ends beyond the margin, and takes apart
// those that still overlap (SeparateLabels). The pairs of
// boxes that can meet are found by a sweep, the pushes applied in the same
// order as by the plain pairwise loop.
void ArrangeLabels(std::vector<THotSpotBounds*>& Bounds, int32_t iw, int32_t ih, int32_t mx, int32_t my,
                   const TPoints& Obstacles, const THotSpotMetrics& M = {});
// The same in a display whose client area is View (relative to the image):
// the label of a hot spot in view stays whole inside it (LabelArea).
void ArrangeLabels(std::vector<THotSpotBounds*>& Bounds, int32_t iw, int32_t ih, int32_t mx, int32_t my,
                   const TRect& View, const TPoints& Obstacles, const THotSpotMetrics& M = {});
// Where the label box of a hot spot may lie: the image of iw x ih plus the
// margin (mx, my) around it; for a hot spot in view (a target inside View,
// when given), only the part of that which the display shows, so that
// after a pan or a zoom no label of a spot in view is cut at the edge.
TRect LabelArea(const TPoints& Targets, int32_t iw, int32_t ih, int32_t mx, int32_t my, const TRect* View);

// Hit tests of one point against laid-out hot spots; the index of the
// entry hit, -1 for none.
struct THitInfo {
  THitZone Zone = hzNone;
  int32_t Index = -1;
  uint8_t TargetIndex = 0;
};
THitInfo HitTestBounds(const std::vector<const THotSpotBounds*>& Bounds, const TPoint& p,
                       const THotSpotMetrics& M = {});

// The same answers from a grid of cells, each listing (in the entries'
// order) the entries whose shapes come near it; built again whenever the
// bounds change, and answering at the density it was built for.
class THitIndex {
 public:
  void Build(const std::vector<const THotSpotBounds*>& Bounds, const THotSpotMetrics& M = {});
  THitInfo HitTest(const std::vector<const THotSpotBounds*>& Bounds, const TPoint& p) const;

 private:
  static constexpr int32_t kCell = 48;
  THotSpotMetrics FMetrics;
  TRect FArea;
  int32_t FCols = 0, FRows = 0, FCellW = 1, FCellH = 1;
  std::vector<std::vector<int32_t>> FCells;
};
// The distance of p from the segment a-b when it projects strictly inside
// it and the segment is longer than 2; -1 otherwise; a large value (and no
// exact figure) for a point more than Reach pixels outside the segment's box.
int32_t SegmentDistance(const TPoint& a, const TPoint& b, const TPoint& p, int32_t Reach = 5);

// The image display's placement of an image of Width x Height (0 or below
// 4 on a side: 64 x 64) in a client of W x H at the user's zoom.
struct TDisplayLayout {
  TPoint GraphicSize;
  float EffectiveZoom = 0;
  TPoint ScaledPixmapSize;
  TPoint ScaledMarginSize;
};
TDisplayLayout CalcDisplayLayout(int32_t ImageId, int32_t Width, int32_t Height, int32_t W, int32_t H, float Zoom);
// The image rectangle in client coordinates.
TRect CalcImageRect(const TPoint& ScaledSize, const TPoint& ClientSize, float RelShiftX, float RelShiftY);
// One step through the zoom table (1: in, -1: out, 0: back to 1).
float StepZoom(float z, int32_t ADelta);

}  // namespace velmora
