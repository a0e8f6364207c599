/*
 * Works out in whole pixels where label boxes and their joint lines lie around target points, and
 * answers which of these shapes a point hits. CalcLabelBoundsFromExtent fills one THotSpotBounds.
 * ArrangeLabels then moves the boxes of a whole list through float copies, writes them back,
 * settles each inside its area, and lastly takes apart those that still overlap. The hit test
 * reads the finished bounds, either entry by entry or through THitIndex, which stores indexes into
 * the list and so must be built again after the list or its boxes change. The layout and zoom
 * functions at the end keep no state.
 */
#include "velmora/controls/ctl_hotspot_geometry.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <queue>
#include <set>
#include <unordered_map>

#include "platform/rtl/rtl_exception.h"

namespace velmora {

namespace {

// The upper bound wins when the bounds cross, as they do for a box smaller than its insets:
// Clamp(5, 10, 7) gives 7. std::clamp would be undefined there.
int32_t Clamp(int32_t v, int32_t a, int32_t b) { return std::min(std::max(v, a), b); }

// What SegmentDistance answers for a point well off the segment.
constexpr int32_t kFarAway = 1000000;

// Must stay in falling order: StepZoom walks it from one end or the other and takes the first
// entry past the current zoom.
constexpr float kZoomTable[14] = {10.0f, 7.5f, 5.0f, 4.0f, 3.0f, 2.5f, 2.0f, 1.5f, 1.25f, 1.0f, 0.75f, 0.5f, 0.33f, 0.25f};

}  // namespace

int32_t RoundHalfEven(double v) {
  // The default rounding mode rounds halves to even.
  const double r = std::nearbyint(v);
  // The negated test also catches NaN, for which the comparison is false. The cast below would be
  // undefined for a value outside the 32-bit range.
  if (!(r >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

int16_t RoundToVectorW(double v) {
  const int32_t r = RoundHalfEven(v);
  return static_cast<int16_t>(Clamp(r, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

TPoint CalcTargetJoint(const TPoint& L, const TPoints& Targets) {
  VELMORA_ASSERT(!Targets.empty(), "TImageDisplay: CalcTargetJoint 0 or fewer targets");
  const auto mid = [](const TPoint& a, const TPoint& b) {
    // The sum is taken in double, so two large coordinates cannot overflow. Halves go to even: 3
    // and 4 give 4, and so do 4 and 5.
    return TPoint{RoundHalfEven((double(a.X) + b.X) / 2), RoundHalfEven((double(a.Y) + b.Y) / 2)};
  };
  if (Targets.size() == 1) return Targets[0];
  if (Targets.size() == 2) return mid(Targets[0], Targets[1]);
  TPoint best{};
  int32_t bestDistance = 0;
  for (size_t i = 1; i < Targets.size(); ++i) {
    const TPoint m = mid(Targets[i - 1], Targets[i]);
    const double dx = double(m.X) - L.X, dy = double(m.Y) - L.Y;
    const int32_t d = RoundHalfEven(std::sqrt(dx * dx + dy * dy));
    // The first midpoint is taken whatever its distance, as bestDistance holds nothing before it.
    // Distances are compared in whole pixels and a tie keeps the earlier midpoint: after 10.3, one
    // at 9.8 also rounds to 10 and does not replace it.
    if (i == 1 || d < bestDistance) {
      best = m;
      bestDistance = d;
    }
  }
  return best;
}

TPoint LabelJointOnBox(const TPoint& J, const TRect& R, const THotSpotMetrics& M) {
  const int32_t x0 = R.Left + M.Px(2), x1 = R.Right - M.Px(1), y0 = R.Top + M.Px(2), y1 = R.Bottom - M.Px(1);
  const int32_t grow = M.Px(8);
  // The sides are tried before top and bottom, so a joint off a corner meets the left or right
  // edge. At 96 DPI, J = (0, 0) and R from (20, 20) to (60, 40) give (22, 22).
  if (J.X < R.Left - grow) return {x0, Clamp(J.Y, y0, y1)};
  if (J.X > R.Right + grow) return {x1, Clamp(J.Y, y0, y1)};
  if (J.Y < R.Top - grow) return {Clamp(J.X, x0, x1), y0};
  if (J.Y > R.Bottom + grow) return {Clamp(J.X, x0, x1), y1};
  return {Clamp(J.X, x0, x1), Clamp(J.Y, y0, y1)};
}

TPoint CalcLabelJoint(const TPoint& J, TRect& R, const THotSpotMetrics& M) {
  const int32_t in0 = M.Px(2), in1 = M.Px(1), grow = M.Px(8);
  const float growF = float(grow);
  const int32_t x0 = R.Left + in0, x1 = R.Right - in1, y0 = R.Top + in0, y1 = R.Bottom - in1;
  TPoint joint = LabelJointOnBox(J, R, M);
  // A joint outside the grown box needs no push, and R stays as it is. SettleLabelBox and
  // SeparateLabels compare R before and after the call to learn whether a push was needed.
  if (J.X < R.Left - grow || J.X > R.Right + grow || J.Y < R.Top - grow || J.Y > R.Bottom + grow) return joint;
  const float w = float(R.Right - R.Left - in0), h = float(R.Bottom - R.Top - in0);
  float dx = float(R.Left) + w * 0.5f - float(J.X), dy = float(R.Top) + h * 0.5f - float(J.Y);
  float d = std::sqrt(dx * dx + dy * dy);
  // With the joint on the box's centre there is no direction to divide by, so the box is sent
  // straight down.
  if (d < 0.00001f) {
    dx = 0;
    dy = 1;
    d = 1;
  }
  // The offsets are weighed against the box's size, so a wide, low box tends to move up or down.
  // Example at 96 DPI: R from (0, 0) to (42, 22) and J = (21, 16) give w = 40, h = 20, dx = -1, dy
  // = -6. As 1 * 20 <= 6 * 40, the push is vertical, and s = floor(6 - 18 + 0.5) = -12 lifts the
  // box to -12..10. A second call then finds s = 0.
  if (std::fabs(dx / d) * h <= std::fabs(dy / d) * w) {
    int32_t s;
    if (dy <= 0) {
      s = static_cast<int32_t>(std::floor(-dy - (h * 0.5f + growF) + 0.5f));
      // The joint on the box moves by the same s as the box, or the line would end where the edge
      // used to be.
      joint.Y = y1 + s;
    } else {
      s = static_cast<int32_t>(std::floor(h * 0.5f + growF - dy + 0.5f));
      joint.Y = y0 + s;
    }
    R.Top += s;
    R.Bottom += s;
  } else {
    int32_t s;
    if (dx <= 0) {
      s = static_cast<int32_t>(std::floor(-dx - (w * 0.5f + growF) + 0.5f));
      joint.X = x1 + s;
    } else {
      s = static_cast<int32_t>(std::floor(w * 0.5f + growF - dx + 0.5f));
      joint.X = x0 + s;
    }
    R.Left += s;
    R.Right += s;
  }
  return joint;
}

namespace {

bool BoxWithin(const TRect& R, const TRect& Area) {
  return R.Left >= Area.Left && R.Top >= Area.Top && R.Right <= Area.Right && R.Bottom <= Area.Bottom;
}

// The box moved the least distance into the area; a box wider or taller
// than the area keeps its left or top edge on the area's.
TRect MoveBoxInto(const TRect& R, const TRect& Area) {
  int32_t dx = 0, dy = 0;
  if (R.Right > Area.Right) dx = Area.Right - R.Right;
  // Tests the left edge as already shifted by the line above, so the left edge has the last word:
  // a box 0..120 in an area 10..100 first gets dx = -20, then dx = 10, and ends at 10..130.
  if (R.Left + dx < Area.Left) dx = Area.Left - R.Left;
  if (R.Bottom > Area.Bottom) dy = Area.Bottom - R.Bottom;
  if (R.Top + dy < Area.Top) dy = Area.Top - R.Top;
  return {R.Left + dx, R.Top + dy, R.Right + dx, R.Bottom + dy};
}

}  // namespace

TPoint SettleLabelBox(const TPoint& J, TRect& R, const TRect& Area, const THotSpotMetrics& M) {
  R = MoveBoxInto(R, Area);
  TRect pushed = R;
  const TPoint joint = CalcLabelJoint(J, pushed, M);
  // A box that needed no push is accepted here even when it is too large for the area.
  if (pushed == R || BoxWithin(pushed, Area)) {
    R = pushed;
    return joint;
  }
  // Pushed clear of its joint the box would leave the area: it goes to the
  // joint's other side on the same axis, or, where that does not fit
  // either, as far as the area lets it.
  TRect other = pushed;
  // CalcLabelJoint moves a box along one axis per call, so an unchanged Top means that the push
  // was sideways.
  if (pushed.Top != R.Top) {
    // Mirrors the pushed box about the joint, keeping its size and distance: with J.Y = 16, a box
    // pushed to -12..10 becomes 22..44, six pixels below the joint instead of six above.
    other.Top = 2 * J.Y - pushed.Bottom;
    other.Bottom = 2 * J.Y - pushed.Top;
  } else {
    other.Left = 2 * J.X - pushed.Right;
    other.Right = 2 * J.X - pushed.Left;
  }
  R = BoxWithin(other, Area) ? other : MoveBoxInto(pushed, Area);
  // The joint from CalcLabelJoint belongs to the pushed place, so it is worked out anew for where
  // the box ended.
  return LabelJointOnBox(J, R, M);
}

void CalcLabelBoundsFromExtent(int32_t cx, int32_t cy, const TPoint& L, const TPoints& Targets,
                               THotSpotBounds& Bounds, const THotSpotMetrics& M) {
  // A short or empty caption still gets a box for a text of 28 x 12 pixels at 96 DPI.
  cx = std::max(cx, M.Px(28));
  cy = std::max(cy, M.Px(12));
  const int32_t px = M.Px(6), py = M.Px(4);
  // The halves are whole numbers, so an odd extent loses a pixel: at 96 DPI a text 31 wide gives
  // 15 + 6 on each side of L.X, a box 42 wide.
  Bounds.LabelBounds = {L.X - cx / 2 - px, L.Y - cy / 2 - py, L.X + cx / 2 + px, L.Y + cy / 2 + py};
  Bounds.TargetPts = Targets;
  Bounds.TargetJoint = CalcTargetJoint(L, Targets);
  // Comes last, as it reads the target joint and the box set above and may move that box.
  Bounds.LabelJoint = CalcLabelJoint(Bounds.TargetJoint, Bounds.LabelBounds, M);
}

// The result depends on the order of the pushes: 3, 5, -4 gives 1, while 3, -4, 5 gives 4. Callers
// that gather pushes by a search must therefore put them back in a fixed order. A push of zero
// changes nothing.
float CombinePush(float f, float v) {
  if (f >= 0 && v >= 0) return std::max(f, v);
  if (f > 0 || v > 0) return f + v;
  return std::min(f, v);
}

void PointPush(float px, float py, float l, float t, float r, float b, float& ox, float& oy, float Reach) {
  l -= Reach;
  t -= Reach;
  r += Reach;
  b += Reach;
  ox = oy = 0;
  if (px < l || px > r || py < t || py > b) return;
  const float ccx = (l + r) / 2, ccy = (t + b) / 2;
  // The push brings the nearer edge onto the point, and the shorter of the two axes is kept, the
  // vertical one on a tie. In a grown box of 0..40 by 0..20, a point at (10, 4) gives ox = 10 and
  // oy = 4, so the box is pushed down by 4.
  oy = py <= ccy ? py - t : py - b;
  ox = px <= ccx ? px - l : px - r;
  if (std::fabs(oy) > std::fabs(ox))
    oy = 0;
  else
    ox = 0;
}

void OverlapPush(float al, float at, float ar, float ab, float bl, float bt, float br, float bb, float& ox,
                 float& oy) {
  ox = oy = 0;
  const float w = std::min(ar, br) - std::max(al, bl), h = std::min(ab, bb) - std::max(at, bt);
  if (!(w > 0 && h > 0)) return;
  // The push is the one for box A, away from B's centre; the caller turns the sign for B. With A
  // at 0..10 and B at 8..20 it is 8 - 10 = -2. Equal centres send A left or up, so even two boxes
  // in the same place come apart.
  ox = (al + ar) / 2 > (bl + br) / 2 ? br - al : bl - ar;
  oy = (at + ab) / 2 > (bt + bb) / 2 ? bb - at : bt - ab;
  if (std::fabs(oy) > std::fabs(ox))
    oy = 0;
  else
    ox = 0;
}

TRect LabelArea(const TPoints& Targets, int32_t iw, int32_t ih, int32_t mx, int32_t my, const TRect* View) {
  TRect area{-mx, -my, iw + mx, ih + my};
  if (!View) return area;
  const bool inView = std::any_of(Targets.begin(), Targets.end(), [&](const TPoint& t) {
    return t.X >= View->Left && t.X < View->Right && t.Y >= View->Top && t.Y < View->Bottom;
  });
  // Without a target in view, or with no targets at all, the label may use the whole image and
  // margin.
  if (!inView) return area;
  const TRect shown{std::max(area.Left, View->Left), std::max(area.Top, View->Top), std::min(area.Right, View->Right),
                    std::min(area.Bottom, View->Bottom)};
  // An empty overlap would leave no room for any box, so the full area is used instead.
  return shown.Left < shown.Right && shown.Top < shown.Bottom ? shown : area;
}

namespace {

void ArrangeLabelsIn(std::vector<THotSpotBounds*>& Bounds, const std::vector<TRect>& Areas, const TPoints& Obstacles,
                     const THotSpotMetrics& M) {
  const size_t n = Bounds.size();
  if (n == 0) return;
  // The gap kept around each box and the reach of a point's push.
  const float gap = float(M.Px(2)), reach = float(M.Px(5));
  TArrageParamsList p(n);
  for (size_t i = 0; i < n; ++i) {
    const TRect& r = Bounds[i]->LabelBounds;
    p[i].cx = float(r.Left + r.Right) / 2;
    p[i].cy = float(r.Top + r.Bottom) / 2;
    // The half sizes include the gap, so two boxes stop pushing each other once they are two gaps
    // apart.
    p[i].hw = p[i].cx - float(r.Left) + gap;
    p[i].hh = p[i].cy - float(r.Top) + gap;
  }
  // The joints sorted by x, to find those near a box by two searches.
  std::vector<size_t> jointOrder(n);
  std::iota(jointOrder.begin(), jointOrder.end(), 0);
  // Sorted once for all rounds, since the joints stay put while the boxes move.
  std::sort(jointOrder.begin(), jointOrder.end(),
            [&](size_t a, size_t b) { return Bounds[a]->TargetJoint.X < Bounds[b]->TargetJoint.X; });
  std::vector<float> jointX(n);
  for (size_t i = 0; i < n; ++i) jointX[i] = float(Bounds[jointOrder[i]]->TargetJoint.X);

  std::vector<size_t> byLeft(n);
  std::vector<std::vector<size_t>> later(n);
  std::vector<size_t> near;
  float c = 0.9f;
  // Each round gathers all forces from where the boxes stood at its start and then moves every box
  // by a shrinking share of its force: 0.9, 0.81, 0.729 and 0.6561.
  for (int iteration = 0; iteration < 4; ++iteration, c *= 0.9f) {
    for (auto& q : p) q.fx = q.fy = 0;
    // Pairs of boxes that overlap on both axes: a sweep over the left edges.
    // A push of zero changes no force, so the other pairs are left out; the
    // pushes that remain are applied in the plain loop's order.
    std::iota(byLeft.begin(), byLeft.end(), 0);
    // Sorted afresh in each round, as the boxes have moved since the last one.
    std::sort(byLeft.begin(), byLeft.end(), [&](size_t a, size_t b) {
      return p[a].cx - p[a].hw < p[b].cx - p[b].hw;
    });
    for (auto& l : later) l.clear();
    for (size_t a = 0; a < n; ++a) {
      const TArrageParams& A = p[byLeft[a]];
      const float right = A.cx + A.hw;
      for (size_t b = a + 1; b < n; ++b) {
        const TArrageParams& B = p[byLeft[b]];
        // The boxes after this one start no further left, so none of them can reach A either.
        if (!(B.cx - B.hw < right)) break;
        // A pair is filed once, under its lower index, so that it is applied when that box has its
        // turn.
        if (std::min(A.cy + A.hh, B.cy + B.hh) - std::max(A.cy - A.hh, B.cy - B.hh) > 0)
          later[std::min(byLeft[a], byLeft[b])].push_back(std::max(byLeft[a], byLeft[b]));
      }
    }
    for (size_t j = 0; j < n; ++j) {
      TArrageParams& J = p[j];
      const float l = J.cx - J.hw, t = J.cy - J.hh, r = J.cx + J.hw, b = J.cy + J.hh;
      const TRect& area = Areas[j];
      // The force may already hold pushes from boxes with a lower index, so this adds to it and
      // must not overwrite it.
      if (l < float(area.Left)) J.fx += float(area.Left) - l;
      if (t < float(area.Top)) J.fy += float(area.Top) - t;
      if (r > float(area.Right)) J.fx += float(area.Right) - r;
      if (b > float(area.Bottom)) J.fy += float(area.Bottom) - b;
      float ox, oy;
      for (const TPoint& o : Obstacles) {
        PointPush(float(o.X), float(o.Y), l, t, r, b, ox, oy, reach);
        J.fx = CombinePush(J.fx, ox);
        J.fy = CombinePush(J.fy, oy);
      }
      near.clear();
      // Both ends of the range are included, as PointPush also counts a point lying on the grown
      // edge.
      const auto from = std::lower_bound(jointX.begin(), jointX.end(), l - reach);
      const auto to = std::upper_bound(jointX.begin(), jointX.end(), r + reach);
      for (auto it = from; it != to; ++it) near.push_back(jointOrder[static_cast<size_t>(it - jointX.begin())]);
      // Back from x order to index order, because CombinePush gives other results in another
      // order. The box's own joint is among these and pushes it too.
      std::sort(near.begin(), near.end());
      for (size_t k : near) {
        PointPush(float(Bounds[k]->TargetJoint.X), float(Bounds[k]->TargetJoint.Y), l, t, r, b, ox, oy, reach);
        J.fx = CombinePush(J.fx, ox);
        J.fy = CombinePush(J.fy, oy);
      }
      std::sort(later[j].begin(), later[j].end());
      for (size_t k : later[j]) {
        TArrageParams& K = p[k];
        OverlapPush(l, t, r, b, K.cx - K.hw, K.cy - K.hh, K.cx + K.hw, K.cy + K.hh, ox, oy);
        // Each box of the pair takes half of the push: ox = -2 moves J by -1 and K by +1, before
        // damping.
        J.fx = CombinePush(J.fx, 0.5f * ox);
        J.fy = CombinePush(J.fy, 0.5f * oy);
        K.fx = CombinePush(K.fx, -0.5f * ox);
        K.fy = CombinePush(K.fy, -0.5f * oy);
      }
    }
    for (auto& q : p) {
      q.cx += c * q.fx;
      q.cy += c * q.fy;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    TRect& r = Bounds[i]->LabelBounds;
    // One whole shift goes to both edges, so rounding cannot change the width. A centre moved from
    // 50 to 52.5 gives dx = 2; moved to 47.5 it gives dx = -3.
    const int32_t dx = -static_cast<int32_t>(std::floor(float(r.Left + r.Right) / 2 - p[i].cx + 0.5f));
    const int32_t dy = -static_cast<int32_t>(std::floor(float(r.Top + r.Bottom) / 2 - p[i].cy + 0.5f));
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
    Bounds[i]->LabelJoint = SettleLabelBox(Bounds[i]->TargetJoint, r, Areas[i], M);
  }
  // Runs after all boxes are settled, since settling looks at one box alone and can put it onto
  // another.
  SeparateLabels(Bounds, Areas, M);
}

}  // namespace

namespace {

// What a label box must keep clear of while it is taken apart from the
// others: the boxes already placed and every joint but its own, found by
// cells of a grid (keyed by cell column and row).
class TLabelObstacles {
 public:
  // At least 1, because ForCells divides by it.
  explicit TLabelObstacles(int32_t Cell) : FCell(std::max(Cell, 1)) {}
  void Add(const TRect& R, int32_t Owner) {
    const int32_t index = static_cast<int32_t>(FRects.size());
    FRects.push_back(R);
    FOwners.push_back(Owner);
    // FRound is raised before each query, so a stamp of 0 marks an obstacle not yet met.
    FStamp.push_back(0);
    ForCells(R, [&](std::vector<int32_t>& cell) { cell.push_back(index); });
  }
  // The obstacles that R (grown by Gap) touches, the owner's own joint left
  // out; a point counts when it lies strictly inside.
  void Touching(const TRect& R, int32_t Gap, int32_t Owner, std::vector<TRect>& Out) {
    Out.clear();
    ++FRound;
    const TRect g{R.Left - Gap, R.Top - Gap, R.Right + Gap, R.Bottom + Gap};
    ForCells(g, [&](std::vector<int32_t>& cell) {
      for (int32_t k : cell) {
        // An obstacle is filed in every cell it covers, so a query can meet it several times; the
        // stamp lets it through once.
        if (FStamp[static_cast<size_t>(k)] == FRound) continue;
        FStamp[static_cast<size_t>(k)] = FRound;
        const TRect& o = FRects[static_cast<size_t>(k)];
        const bool point = o.Left == o.Right && o.Top == o.Bottom;
        // Leaves out the owner's joint but not a box, which is why SeparateLabels adds a label's
        // box after its own search.
        if (point && FOwners[static_cast<size_t>(k)] == Owner) continue;
        // A point at x = 10 is tested as 10..11: it touches a box whose left edge is 10, but not
        // one whose right edge is 10.
        if (g.Left < std::max(o.Right, o.Left + 1) && o.Left < g.Right && g.Top < std::max(o.Bottom, o.Top + 1) &&
            o.Top < g.Bottom)
          Out.push_back(o);
      }
    });
  }

 private:
  template <class F>
  void ForCells(const TRect& R, F&& f) {
    // Rounds down rather than towards zero, so that with cells of 64 the coordinate -1 falls in
    // cell -1 and not in cell 0 with the positive ones.
    const auto at = [&](int32_t v) { return static_cast<int32_t>(std::floor(double(v) / FCell)); };
    for (int32_t y = at(R.Top); y <= at(R.Bottom); ++y)
      for (int32_t x = at(R.Left); x <= at(R.Right); ++x)
        f(FCells[(int64_t(y) << 32) ^ uint32_t(x)]);
  }
  int32_t FCell;
  std::unordered_map<int64_t, std::vector<int32_t>> FCells;
  std::vector<TRect> FRects;
  std::vector<int32_t> FOwners;
  std::vector<uint32_t> FStamp;
  uint32_t FRound = 0;
};

TRect Moved(const TRect& R, int32_t dx, int32_t dy) { return {R.Left + dx, R.Top + dy, R.Right + dx, R.Bottom + dy}; }

}  // namespace

void SeparateLabels(std::vector<THotSpotBounds*>& Bounds, const std::vector<TRect>& Areas, const THotSpotMetrics& M) {
  const size_t n = Bounds.size();
  if (n < 2) return;
  const int32_t gap = M.Px(2);
  TLabelObstacles obstacles(M.Px(64));
  // All joints go in before any box is placed, so an early box also keeps off the joints of later
  // labels.
  for (size_t i = 0; i < n; ++i) {
    const TPoint& j = Bounds[i]->TargetJoint;
    obstacles.Add({j.X, j.Y, j.X, j.Y}, static_cast<int32_t>(i));
  }
  struct TTry {
    int32_t Cost, Dx, Dy;
    // With std::greater this puts the cheapest move on top of the queue. Equal costs are settled
    // by the smaller Dy, then the smaller Dx, which keeps the result the same from run to run.
    bool operator>(const TTry& o) const { return Cost != o.Cost ? Cost > o.Cost : (Dy != o.Dy ? Dy > o.Dy : Dx > o.Dx); }
  };
  std::vector<TRect> touching;
  for (size_t i = 0; i < n; ++i) {
    const int32_t owner = static_cast<int32_t>(i);
    TRect& r = Bounds[i]->LabelBounds;
    // Boxes that only meet (edge on edge) are apart already.
    obstacles.Touching(r, 0, owner, touching);
    // Joints are passed over here: covering another label's joint does not by itself make a box
    // move.
    const bool overlapsABox = std::any_of(touching.begin(), touching.end(), [](const TRect& o) {
      return o.Left != o.Right || o.Top != o.Bottom;
    });
    if (overlapsABox) {
      // The nearest free place, searched from the moves that clear what
      // each tried place touches; a label goes no further from where the
      // pushes left it than its own width and twice its height.
      const int32_t reach = r.Width() + 2 * r.Height();
      const TPoint& joint = Bounds[i]->TargetJoint;
      std::priority_queue<TTry, std::vector<TTry>, std::greater<TTry>> queue;
      std::set<std::pair<int32_t, int32_t>> seen;
      const auto offer = [&](int32_t dx, int32_t dy) {
        // Shifts are counted from the box's place before the search, so the limit holds for the
        // whole move and not for each step. The set stops the same shift from being tried twice.
        if (std::abs(dx) + std::abs(dy) > reach || !seen.insert({dx, dy}).second) return;
        queue.push({std::abs(dx) + std::abs(dy), dx, dy});
      };
      // A joint is a point, which a box touches up to a pixel further than
      // an edge: the moves clear it by that pixel too.
      const auto clearOf = [&](const TRect& c, const TRect& o, int32_t dx, int32_t dy) {
        // Four moves put c below, above, right or left of o, a gap apart. With c at 0..40, o at
        // 30..60 and a gap of 2, going right costs 62 and going left 12, so left is tried first.
        offer(dx, dy + std::max(o.Bottom, o.Top + 1) + gap - c.Top);
        offer(dx, dy + o.Top - gap - c.Bottom);
        offer(dx + std::max(o.Right, o.Left + 1) + gap - c.Left, dy);
        offer(dx + o.Left - gap - c.Right, dy);
      };
      for (const TRect& o : touching) clearOf(r, o, 0, 0);
      // The limit bounds the work in a crowd. When the tries or the queue run out, neither r nor
      // its joint has been changed.
      for (int tries = 0; tries < 64 && !queue.empty(); ++tries) {
        const TTry t = queue.top();
        queue.pop();
        const TRect c = Moved(r, t.Dx, t.Dy);
        const TRect& area = Areas[i];
        if (!BoxWithin(c, area)) {
          const TRect in = MoveBoxInto(c, area);
          // The corrected place is queued at its own cost and not taken at once, as a cheaper one
          // may be waiting.
          offer(t.Dx + in.Left - c.Left, t.Dy + in.Top - c.Top);
          continue;
        }
        TRect pushed = c;
        CalcLabelJoint(joint, pushed, M);
        // CalcLabelJoint serves as a test here: a place it would move lies too close to the
        // label's own joint, and the place it moves to is offered instead.
        if (!(pushed == c)) {
          offer(t.Dx + pushed.Left - c.Left, t.Dy + pushed.Top - c.Top);
          continue;
        }
        // A new place must be free by the full gap, although the first check let boxes that merely
        // meet stay.
        obstacles.Touching(c, gap, owner, touching);
        if (touching.empty()) {
          r = c;
          Bounds[i]->LabelJoint = LabelJointOnBox(joint, r, M);
          break;
        }
        // None of the tried place's obstacles is lost: each offers its own ways out, added to the
        // shift already made.
        for (const TRect& o : touching) clearOf(c, o, t.Dx, t.Dy);
      }
    }
    // Added whether or not a free place was found, so that later boxes keep clear of where this
    // one really is.
    obstacles.Add(r, owner);
  }
}

void ArrangeLabels(std::vector<THotSpotBounds*>& Bounds, int32_t iw, int32_t ih, int32_t mx, int32_t my,
                   const TPoints& Obstacles, const THotSpotMetrics& M) {
  ArrangeLabelsIn(Bounds, std::vector<TRect>(Bounds.size(), LabelArea({}, iw, ih, mx, my, nullptr)), Obstacles, M);
}

void ArrangeLabels(std::vector<THotSpotBounds*>& Bounds, int32_t iw, int32_t ih, int32_t mx, int32_t my,
                   const TRect& View, const TPoints& Obstacles, const THotSpotMetrics& M) {
  std::vector<TRect> areas;
  areas.reserve(Bounds.size());
  // Each label gets its own area, since it depends on whether one of its own targets is in view.
  for (const THotSpotBounds* b : Bounds) areas.push_back(LabelArea(b->TargetPts, iw, ih, mx, my, &View));
  ArrangeLabelsIn(Bounds, areas, Obstacles, M);
}

int32_t SegmentDistance(const TPoint& a, const TPoint& b, const TPoint& p, int32_t Reach) {
  // A point that projects inside the segment at a rounded distance the hit
  // test accepts (below Reach) lies in its box grown by Reach: the rest is
  // far, and costs no square root.
  if (p.X < std::min(a.X, b.X) - Reach || p.X > std::max(a.X, b.X) + Reach || p.Y < std::min(a.Y, b.Y) - Reach ||
      p.Y > std::max(a.Y, b.Y) + Reach)
    return kFarAway;
  // 64-bit, as the products of pixel coordinates below can exceed 32 bits.
  const int64_t dx = int64_t(b.X) - a.X, dy = int64_t(b.Y) - a.Y;
  const int64_t len2 = dx * dx + dy * dy;
  const double len = std::sqrt(double(len2));
  if (!(len > 2)) return -1;
  // Twice the area of the triangle a, b, p; divided by the segment's length it gives the distance.
  // For a = (0, 0), b = (10, 0) and p = (5, 3) it is 30, and 30 / 10 = 3.
  const int64_t cross = (int64_t(a.Y) - b.Y) * p.X + int64_t(a.X) * b.Y - (int64_t(a.X) - b.X) * p.Y -
                        int64_t(a.Y) * b.X;
  // The place along the segment times its length, so it is compared with len2 without a division:
  // 50 out of 100 in the same example.
  const int64_t projection = (int64_t(p.X) - a.X) * dx + (int64_t(p.Y) - a.Y) * dy;
  if (projection <= 0 || projection >= len2) return -1;
  return static_cast<int32_t>(std::floor(double(std::llabs(cross)) / len + 0.5));
}

namespace {

// The four searches over the entries the list names (all when null), in
// the entries' order.
THitInfo HitTestOver(const std::vector<const THotSpotBounds*>& Bounds, const std::vector<int32_t>* Only,
                     const TPoint& p, const THotSpotMetrics& M) {
  // A target's marker reaches 4 pixels from its point, a bead's line 4.5:
  // the reaches below grow with them.
  const int32_t reach = M.Px(5), beadReach = M.Px(4);
  THitInfo hit;
  const size_t n = Only ? Only->size() : Bounds.size();
  const auto at = [&](size_t k) { return Only ? static_cast<size_t>((*Only)[k]) : k; };
  // Label boxes come first and hide whatever lies under them; where two overlap, the earlier entry
  // wins.
  for (size_t k = 0; k < n; ++k) {
    const size_t i = at(k);
    const TRect& r = Bounds[i]->LabelBounds;
    if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom)
      return {hzItemLabel, static_cast<int32_t>(i), 0};
  }
  int32_t best = reach;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = at(k);
    for (size_t t = 0; t < Bounds[i]->TargetPts.size(); ++t) {
      const TPoint& q = Bounds[i]->TargetPts[t];
      // The larger of the two offsets, so a target is hit in a square around its point. At 96 DPI
      // it reaches 4 pixels, as d must be below 5, and a tie keeps the earlier target.
      const int32_t d = std::max(std::abs(q.X - p.X), std::abs(q.Y - p.Y));
      if (d < best) {
        best = d;
        hit = {hzItemTarget, static_cast<int32_t>(i), static_cast<uint8_t>(t)};
      }
    }
  }
  if (hit.Zone != hzNone) return hit;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = at(k);
    const TPoints& t = Bounds[i]->TargetPts;
    for (size_t j = 1; j < t.size(); ++j) {
      const int32_t d = SegmentDistance(t[j - 1], t[j], p, reach);
      // Takes the first line near enough and not the nearest one; TargetIndex names the target at
      // the line's end.
      if (d >= 0 && d <= beadReach) return {hzItemBead, static_cast<int32_t>(i), static_cast<uint8_t>(j)};
    }
  }
  best = reach;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = at(k);
    const int32_t d = SegmentDistance(Bounds[i]->TargetJoint, Bounds[i]->LabelJoint, p, reach);
    if (d >= 0 && d < best) {
      best = d;
      hit = {hzItemJoint, static_cast<int32_t>(i), 0};
    }
  }
  return hit;
}

}  // namespace

THitInfo HitTestBounds(const std::vector<const THotSpotBounds*>& Bounds, const TPoint& p,
                       const THotSpotMetrics& M) {
  return HitTestOver(Bounds, nullptr, p, M);
}

void THitIndex::Build(const std::vector<const THotSpotBounds*>& Bounds, const THotSpotMetrics& M) {
  FMetrics = M;
  // Cleared before the early return, so an index built from an empty list answers no hit.
  FCells.clear();
  FCols = FRows = 0;
  if (Bounds.empty()) return;
  // Every shape of an entry, grown by what the searches accept around it.
  std::vector<TRect> boxes;
  for (const THotSpotBounds* b : Bounds) {
    TRect r = b->LabelBounds;
    const auto take = [&](const TPoint& q) {
      r.Left = std::min(r.Left, q.X);
      r.Top = std::min(r.Top, q.Y);
      r.Right = std::max(r.Right, q.X);
      r.Bottom = std::max(r.Bottom, q.Y);
    };
    for (const TPoint& q : b->TargetPts) take(q);
    take(b->TargetJoint);
    take(b->LabelJoint);
    // More than the reach of 5 used by the searches, so a point they would accept still falls in a
    // cell that lists the entry.
    const int32_t grow = M.Px(6);
    boxes.push_back({r.Left - grow, r.Top - grow, r.Right + grow, r.Bottom + grow});
  }
  FArea = boxes[0];
  for (const TRect& r : boxes) {
    FArea.Left = std::min(FArea.Left, r.Left);
    FArea.Top = std::min(FArea.Top, r.Top);
    FArea.Right = std::max(FArea.Right, r.Right);
    FArea.Bottom = std::max(FArea.Bottom, r.Bottom);
  }
  // At most 256 cells a side; a larger area gets larger cells. A width of 20000 would need 417
  // columns of 48, so it gets 256 of 79, which cover 20224.
  FCols = std::min<int32_t>((FArea.Width() + kCell - 1) / kCell, 256);
  FRows = std::min<int32_t>((FArea.Height() + kCell - 1) / kCell, 256);
  FCellW = std::max<int32_t>((FArea.Width() + FCols - 1) / FCols, 1);
  FCellH = std::max<int32_t>((FArea.Height() + FRows - 1) / FRows, 1);
  FCells.assign(static_cast<size_t>(FCols) * FRows, {});
  for (size_t i = 0; i < boxes.size(); ++i) {
    const TRect& r = boxes[i];
    // The far edge can fall just past the last cell: a width of 102 makes 3 columns of 34, and 102
    // / 34 = 3 is brought back to 2.
    const int32_t c0 = (r.Left - FArea.Left) / FCellW, c1 = std::min((r.Right - FArea.Left) / FCellW, FCols - 1);
    const int32_t r0 = (r.Top - FArea.Top) / FCellH, r1 = std::min((r.Bottom - FArea.Top) / FCellH, FRows - 1);
    for (int32_t y = r0; y <= r1; ++y)
      for (int32_t x = c0; x <= c1; ++x) FCells[static_cast<size_t>(y) * FCols + x].push_back(static_cast<int32_t>(i));
  }
}

// Bounds must hold the entries given to Build in the same order, because the cells' indexes are
// used on it unchecked.
THitInfo THitIndex::HitTest(const std::vector<const THotSpotBounds*>& Bounds, const TPoint& p) const {
  if (FCells.empty() || p.X < FArea.Left || p.Y < FArea.Top || p.X >= FArea.Right || p.Y >= FArea.Bottom)
    return THitInfo{};
  const int32_t x = std::min((p.X - FArea.Left) / FCellW, FCols - 1), y = std::min((p.Y - FArea.Top) / FCellH, FRows - 1);
  return HitTestOver(Bounds, &FCells[static_cast<size_t>(y) * FCols + x], p, FMetrics);
}

TDisplayLayout CalcDisplayLayout(int32_t ImageId, int32_t Width, int32_t Height, int32_t W, int32_t H, float Zoom) {
  TDisplayLayout out;
  out.GraphicSize = {Width, Height};
  if (ImageId == 0 || Width < 4 || Height < 4) out.GraphicSize = {64, 64};
  const int32_t w = out.GraphicSize.X, h = out.GraphicSize.Y;
  // An eighth of the longer side plus 8, at most 256, in image pixels: 133 for an image of 1000 x
  // 600.
  const int32_t margin = std::min(std::max(w, h) / 8 + 8, 256);
  const int32_t cw = std::max(W, 96), ch = std::max(H, 96);
  // The fit leaves the margin free on every side, so that label boxes
  // standing out of the image are not cut at the client's edge; a pixel
  // each side absorbs the rounding of the sizes and of the centring.
  const double fit = std::min(double(cw - 2) / (w + 2 * margin), double(ch - 2) / (h + 2 * margin));
  // A Zoom of 1 means the fit, not the image's own size. For 1000 x 600 in a client of 802 x 602,
  // fit is 800 / 1266, about 0.632: the image becomes 632 x 379 and the margin 84, and 632 + 2 *
  // 84 fills the 800.
  float zoom = static_cast<float>(fit * Zoom);
  if (zoom <= 0.05f) zoom = 0.05f;
  if (zoom >= 1000.0f) zoom = 1000.0f;
  out.EffectiveZoom = zoom;
  out.ScaledPixmapSize = {RoundHalfEven(double(w) * zoom), RoundHalfEven(double(h) * zoom)};
  const int32_t m = RoundHalfEven(double(margin) * zoom);
  out.ScaledMarginSize = {m, m};
  return out;
}

TRect CalcImageRect(const TPoint& ScaledSize, const TPoint& ClientSize, float RelShiftX, float RelShiftY) {
  const int32_t w = ScaledSize.X, h = ScaledSize.Y;
  TRect r;
  // The shift is a fraction of the scaled image, so it keeps its meaning when the zoom changes.
  // With w = 400, a client 300 wide and a shift of 0.25, Left is 100 - 50 = 50.
  r.Left = static_cast<int32_t>(std::floor(double(w) * RelShiftX + 0.5)) + (ClientSize.X - w) / 2;
  r.Top = static_cast<int32_t>(std::floor(double(h) * RelShiftY + 0.5)) + (ClientSize.Y - h) / 2;
  r.Right = r.Left + w;
  r.Bottom = r.Top + h;
  return r;
}

float StepZoom(float z, int32_t ADelta) {
  if (ADelta == 0) return 1.0f;
  if (ADelta >= 1) {
    // Goes from the smallest entry up to the first one above z. The 0.001 keeps a zoom already on
    // an entry from finding that entry again: 1.0 steps to 1.25, and 0.9 to 1.0.
    for (int i = 13; i >= 0; --i)
      if (double(kZoomTable[i]) - 0.001 > z) return kZoomTable[i];
    return z;
  }
  // Goes from the largest entry down. A zoom of 12, beyond the table, steps out to 10, while
  // stepping in leaves it at 12.
  for (int i = 0; i < 14; ++i)
    if (z > double(kZoomTable[i]) + 0.001) return kZoomTable[i];
  return z;
}

}  // namespace velmora
