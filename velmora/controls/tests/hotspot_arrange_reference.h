// The label arrangement as the plain loop over every label pair and every
// joint: the reference the sweep in ArrangeLabels must equal (the tests) and
// the figure it is measured against (the benchmark).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "velmora/controls/ctl_hotspot_geometry.h"

namespace velmora::testing {

// Obstacles push before the hot spots' target joints, as in ArrangeLabels:
// the pushes are combined in that order, and the combination is not
// associative.
inline void ReferenceArrange(std::vector<THotSpotBounds*>& Bounds, int32_t iw, int32_t ih, int32_t mx, int32_t my,
                             const TPoints& Obstacles = {}) {
  const size_t n = Bounds.size();
  TArrageParamsList p(n);
  for (size_t i = 0; i < n; ++i) {
    const TRect& r = Bounds[i]->LabelBounds;
    p[i].cx = float(r.Left + r.Right) / 2;
    p[i].cy = float(r.Top + r.Bottom) / 2;
    p[i].hw = p[i].cx - float(r.Left) + 2;
    p[i].hh = p[i].cy - float(r.Top) + 2;
  }
  float c = 0.9f;
  for (int iteration = 0; iteration < 4; ++iteration, c *= 0.9f) {
    for (auto& q : p) q.fx = q.fy = 0;
    for (size_t j = 0; j < n; ++j) {
      TArrageParams& J = p[j];
      const float l = J.cx - J.hw, t = J.cy - J.hh, r = J.cx + J.hw, b = J.cy + J.hh;
      if (l < -float(mx)) J.fx += -float(mx) - l;
      if (t < -float(my)) J.fy += -float(my) - t;
      if (r > float(iw + mx)) J.fx += float(iw + mx) - r;
      if (b > float(ih + my)) J.fy += float(ih + my) - b;
      float ox, oy;
      const auto push = [&](const TPoint& o) {
        PointPush(float(o.X), float(o.Y), l, t, r, b, ox, oy);
        J.fx = CombinePush(J.fx, ox);
        J.fy = CombinePush(J.fy, oy);
      };
      for (const TPoint& o : Obstacles) push(o);
      for (const THotSpotBounds* k : Bounds) push(k->TargetJoint);
      for (size_t k = j + 1; k < n; ++k) {
        TArrageParams& K = p[k];
        OverlapPush(l, t, r, b, K.cx - K.hw, K.cy - K.hh, K.cx + K.hw, K.cy + K.hh, ox, oy);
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
  const TRect area{-mx, -my, iw + mx, ih + my};
  for (size_t i = 0; i < n; ++i) {
    TRect& r = Bounds[i]->LabelBounds;
    const int32_t dx = -static_cast<int32_t>(std::floor(float(r.Left + r.Right) / 2 - p[i].cx + 0.5f));
    const int32_t dy = -static_cast<int32_t>(std::floor(float(r.Top + r.Bottom) / 2 - p[i].cy + 0.5f));
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
    Bounds[i]->LabelJoint = SettleLabelBox(Bounds[i]->TargetJoint, r, area);
  }
  SeparateLabels(Bounds, std::vector<TRect>(n, area));
}

}  // namespace velmora::testing
