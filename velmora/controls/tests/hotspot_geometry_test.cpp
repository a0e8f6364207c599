// Hot-spot geometry without a window: label boxes and joints, the label
// arrangement against the plain pairwise loop, hit zones, layout and zoom.
#include "velmora/controls/ctl_hotspot_geometry.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/rtl_exception.h"
#include "velmora/controls/tests/hotspot_arrange_reference.h"

using namespace velmora;
using velmora::testing::ReferenceArrange;

namespace {

THotSpotBounds Label(int32_t cx, int32_t cy, TPoint label, TPoints targets) {
  THotSpotBounds b;
  CalcLabelBoundsFromExtent(cx, cy, label, targets, b);
  return b;
}

std::vector<THotSpotBounds*> Pointers(std::vector<THotSpotBounds>& list) {
  std::vector<THotSpotBounds*> out;
  for (auto& b : list) out.push_back(&b);
  return out;
}

}  // namespace

TEST(HotSpotGeometry, RoundsHalvesToEvenAndSaturates) {
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundToVectorW(40000.0), 32767);
  EXPECT_EQ(RoundToVectorW(-40000.0), -32768);
  EXPECT_EQ(RoundToVectorW(1e30), 32767);
}

TEST(HotSpotGeometry, TargetJoints) {
  EXPECT_THROW(CalcTargetJoint({0, 0}, {}), platform::rtl::EAssertionFailed);
  EXPECT_EQ(CalcTargetJoint({0, 0}, {{7, 9}}), (TPoint{7, 9}));
  EXPECT_EQ(CalcTargetJoint({0, 0}, {{0, 0}, {5, 3}}), (TPoint{2, 2}));  // 2.5 and 1.5 to even
  // Three targets: the midpoint nearest to the label; a tie keeps the first.
  EXPECT_EQ(CalcTargetJoint({100, 0}, {{0, 0}, {20, 0}, {200, 0}}), (TPoint{110, 0}));
  EXPECT_EQ(CalcTargetJoint({10, 0}, {{0, 0}, {10, 0}, {20, 0}}), (TPoint{5, 0}));
}

TEST(HotSpotGeometry, LabelBoxesAndJoints) {
  // A one-letter caption: a box of 40 x 20 around the label point.
  THotSpotBounds b = Label(7, 11, {100, 100}, {{100, 200}});
  EXPECT_EQ(b.LabelBounds, (TRect{80, 90, 120, 110}));
  EXPECT_EQ(b.LabelJoint, (TPoint{100, 109}));  // bottom edge, under the box
  // Joints on each side of a box (0,0,40,20) and clamped to its edges.
  const struct {
    TPoint J, Joint;
  } cases[] = {{{-20, 50}, {2, 19}}, {{60, 5}, {39, 5}}, {{10, -20}, {10, 2}}, {{100, 30}, {39, 19}}, {{30, 40}, {30, 19}}};
  for (const auto& c : cases) {
    TRect r{0, 0, 40, 20};
    EXPECT_EQ(CalcLabelJoint(c.J, r), c.Joint) << c.J.X << "," << c.J.Y;
    EXPECT_EQ(r, (TRect{0, 0, 40, 20}));
  }
  // A target inside its own flat box: the box moves about 8 pixels clear vertically.
  THotSpotBounds inside = Label(7, 11, {100, 100}, {{100, 102}});
  EXPECT_EQ(inside.LabelBounds, (TRect{80, 76, 120, 96}));
  EXPECT_EQ(inside.LabelJoint, (TPoint{100, 95}));
  // A tall box is pushed sideways.
  TRect tall{0, 0, 20, 80};
  const TPoint j = CalcLabelJoint({12, 40}, tall);
  EXPECT_EQ(tall, (TRect{-14, 0, 6, 80}));
  EXPECT_EQ(j, (TPoint{5, 40}));
}

TEST(HotSpotGeometry, PushesCombineStrongestOneWayAndOffsetOpposite) {
  EXPECT_EQ(CombinePush(3, 5), 5);
  EXPECT_EQ(CombinePush(-3, -5), -5);
  EXPECT_EQ(CombinePush(3, -5), -2);
  EXPECT_EQ(CombinePush(-3, 0), -3);
  EXPECT_EQ(CombinePush(3, 0), 3);
  float ox, oy;
  PointPush(50, 50, 0, 0, 100, 10, ox, oy);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 0);  // outside the grown box
  PointPush(50, 12, 0, 0, 100, 10, ox, oy);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, -3);  // below the centre: the box moves up until the point is on its grown edge
}

TEST(HotSpotGeometry, EqualLabelsSeparateVerticallyAndStayInTheMargin) {
  std::vector<THotSpotBounds> list = {Label(40, 12, {200, 200}, {{0, 0}}), Label(40, 12, {200, 200}, {{0, 0}})};
  auto ptrs = Pointers(list);
  ArrangeLabels(ptrs, 400, 400, 10, 10, {});
  EXPECT_LT(list[0].LabelBounds.Top, 190);
  EXPECT_GT(list[1].LabelBounds.Top, 190);
  EXPECT_EQ(list[0].LabelBounds.Left, list[1].LabelBounds.Left);
  EXPECT_EQ(190 - list[0].LabelBounds.Top, list[1].LabelBounds.Top - 190) << "half the push each";
  // The same pair at the image's top edge: the upper one stops at the
  // margin, the lower one goes on down.
  std::vector<THotSpotBounds> top = {Label(40, 12, {200, 4}, {{0, 399}}), Label(40, 12, {200, 4}, {{0, 399}})};
  auto atTop = Pointers(top);
  ArrangeLabels(atTop, 400, 400, 10, 10, {});
  EXPECT_GE(top[0].LabelBounds.Top, -10);
  EXPECT_GE(top[1].LabelBounds.Top, top[0].LabelBounds.Bottom) << "apart";
  // Far outside the image beyond the margin: pulled back within it.
  std::vector<THotSpotBounds> out = {Label(40, 12, {-200, 50}, {{10, 10}})};
  auto one = Pointers(out);
  ArrangeLabels(one, 400, 400, 10, 10, {});
  EXPECT_GE(out[0].LabelBounds.Left, -10);
  EXPECT_LE(out[0].LabelBounds.Left, 0) << "no further in than the margin needs";
}

// Hot spots at each corner and edge of a 400 x 300 image with a margin of
// 20, their labels at the target or a little way out, one alone or two
// sharing the place: every box ends within the margin, the final push off
// its own joint included, and a box alone does not cover its target.
TEST(HotSpotGeometry, LabelsAtTheImagesEdgesEndWithinTheMargin) {
  const TRect area{-20, -20, 420, 320};
  for (const TPoint edge : {TPoint{0, 0}, TPoint{200, 0}, TPoint{400, 0}, TPoint{400, 150}, TPoint{400, 300},
                            TPoint{200, 300}, TPoint{0, 300}, TPoint{0, 150}}) {
    const TPoint out{edge.X == 0 ? -1 : edge.X == 400 ? 1 : 0, edge.Y == 0 ? -1 : edge.Y == 300 ? 1 : 0};
    for (int away : {0, 6, 15, 40, 300})
      for (int labels : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << edge.X << "," << edge.Y << " " << away << " out, " << labels);
        const TPoint at{edge.X + out.X * away, edge.Y + out.Y * away};
        std::vector<THotSpotBounds> list;
        for (int i = 0; i < labels; ++i) list.push_back(Label(60, 12, at, {edge}));
        auto ptrs = Pointers(list);
        ArrangeLabels(ptrs, 400, 300, 20, 20, {});
        for (const THotSpotBounds& b : list) {
          const TRect& r = b.LabelBounds;
          EXPECT_TRUE(r.Left >= area.Left && r.Top >= area.Top && r.Right <= area.Right && r.Bottom <= area.Bottom)
              << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
          if (labels == 1) {
            EXPECT_FALSE(edge.X > r.Left && edge.X < r.Right && edge.Y > r.Top && edge.Y < r.Bottom)
                << "the box covers its target";
          }
        }
      }
  }
}

// Labels too crowded for the pushes to part (a long name with two short
// ones beside and below it, their targets close by): they end apart, each
// within the image and its margin, none on its own target.
TEST(HotSpotGeometry, CrowdedLabelsEndApart) {
  for (const int dpi : {96, 192}) {
    const THotSpotMetrics m{dpi};
    const auto at = [&](int32_t v) { return v * dpi / 96; };
    const auto label = [&](int32_t cx, TPoint l, TPoint t) {
      THotSpotBounds b;
      CalcLabelBoundsFromExtent(at(cx), at(14), {at(l.X), at(l.Y)}, {{at(t.X), at(t.Y)}}, b, m);
      return b;
    };
    std::vector<THotSpotBounds> list = {label(170, {126, 163}, {126, 193}), label(45, {147, 172}, {160, 195}),
                                        label(45, {168, 164}, {176, 193})};
    auto ptrs = Pointers(list);
    ArrangeLabels(ptrs, at(270), at(200), at(20), at(20), {}, m);
    const TRect area{-at(20), -at(20), at(290), at(220)};
    for (size_t i = 0; i < list.size(); ++i) {
      const TRect& a = list[i].LabelBounds;
      EXPECT_TRUE(a.Left >= area.Left && a.Top >= area.Top && a.Right <= area.Right && a.Bottom <= area.Bottom) << i;
      TRect pushed = a;
      CalcLabelJoint(list[i].TargetJoint, pushed, m);
      EXPECT_EQ(pushed, a) << "label " << i << " on its own target at " << dpi;
      for (size_t j = i + 1; j < list.size(); ++j) {
        const TRect& b = list[j].LabelBounds;
        EXPECT_FALSE(a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom)
            << "labels " << i << " and " << j << " overlap at " << dpi;
      }
    }
  }
}

TEST(HotSpotGeometry, SweepEqualsThePlainLoopOnRandomSets) {
  std::mt19937 rng(38);
  for (int round = 0; round < 60; ++round) {
    const int n = 1 + static_cast<int>(rng() % 80);
    const int extent = 100 + static_cast<int>(rng() % 900);
    std::uniform_int_distribution<int> pos(-50, extent), size(1, 60), count(1, 3);
    std::vector<THotSpotBounds> list;
    for (int i = 0; i < n; ++i) {
      TPoints targets;
      for (int t = count(rng); t > 0; --t) targets.push_back({pos(rng), pos(rng)});
      list.push_back(Label(size(rng), size(rng) / 3, {pos(rng), pos(rng)}, targets));
    }
    std::vector<THotSpotBounds> expected = list;
    auto a = Pointers(list), b = Pointers(expected);
    const TPoints obstacles = round % 2 ? TPoints{{pos(rng), pos(rng)}} : TPoints{};
    ArrangeLabels(a, extent, extent, 40, 30, obstacles);
    ReferenceArrange(b, extent, extent, 40, 30, obstacles);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(list[i].LabelBounds, expected[i].LabelBounds) << "round " << round << " label " << i;
      ASSERT_EQ(list[i].LabelJoint, expected[i].LabelJoint);
    }
  }
}

TEST(HotSpotGeometry, HitZones) {
  THotSpotBounds weld = Label(7, 11, {100, 100}, {{100, 200}});
  THotSpotBounds bond = Label(7, 11, {300, 100}, {{250, 300}, {350, 300}, {351, 301}});
  const std::vector<const THotSpotBounds*> all = {&weld, &bond};
  const struct {
    TPoint p;
    THitZone zone;
    int index;
    int target;
  } cases[] = {
      {{80, 90}, hzItemLabel, 0, 0},      {{119, 109}, hzItemLabel, 0, 0}, {{120, 100}, hzNone, -1, 0},
      {{104, 200}, hzItemTarget, 0, 0},   {{105, 200}, hzNone, -1, 0},     {{300, 304}, hzItemBead, 1, 1},
      {{300, 305}, hzNone, -1, 0},        {{100, 150}, hzItemJoint, 0, 0}, {{250, 300}, hzItemTarget, 1, 0},
      {{351, 303}, hzItemTarget, 1, 2},
  };
  for (const auto& c : cases) {
    const THitInfo hit = HitTestBounds(all, c.p);
    EXPECT_EQ(hit.Zone, c.zone) << c.p.X << "," << c.p.Y;
    EXPECT_EQ(hit.Index, c.index) << c.p.X << "," << c.p.Y;
    EXPECT_EQ(hit.TargetIndex, c.target) << c.p.X << "," << c.p.Y;
  }
  // A label over a target wins; a bead of length 2 or less is never hit.
  THotSpotBounds over = Label(7, 11, {100, 200}, {{0, 0}});
  EXPECT_EQ(HitTestBounds({&weld, &over}, {100, 200}).Zone, hzItemLabel);
  // At twice the density the label's paddings and every reach double.
  const THotSpotMetrics twice{192};
  THotSpotBounds big;
  CalcLabelBoundsFromExtent(14, 22, {200, 200}, {{200, 400}}, big, twice);
  EXPECT_EQ(big.LabelBounds, (TRect{160, 180, 240, 220}));
  EXPECT_EQ(big.LabelJoint, (TPoint{200, 218}));
  const std::vector<const THotSpotBounds*> one = {&big};
  EXPECT_EQ(HitTestBounds(one, {209, 400}, twice).Zone, hzItemTarget);
  EXPECT_EQ(HitTestBounds(one, {210, 400}, twice).Zone, hzNone);
  EXPECT_EQ(HitTestBounds(one, {209, 300}, twice).Zone, hzItemJoint);
  EXPECT_EQ(HitTestBounds(one, {209, 300}).Zone, hzNone);
  EXPECT_EQ(SegmentDistance({0, 0}, {2, 0}, {1, 0}), -1);
  EXPECT_EQ(SegmentDistance({0, 0}, {3, 0}, {1, 0}), 0);
}

TEST(HotSpotGeometry, TheHitGridAnswersAsTheScanOnRandomSets) {
  std::mt19937 rng(110);
  for (int round = 0; round < 20; ++round) {
    // Every other round at twice the density, where every reach doubles.
    const THotSpotMetrics m{round % 2 ? 192 : 96};
    std::uniform_int_distribution<int> pos(-40, 900), count(1, 3), size(1, 60);
    std::vector<THotSpotBounds> list;
    for (int i = 0; i < 1 + static_cast<int>(rng() % 200); ++i) {
      TPoints targets;
      for (int t = count(rng); t > 0; --t) targets.push_back({pos(rng), pos(rng)});
      THotSpotBounds b;
      CalcLabelBoundsFromExtent(size(rng), 12, {pos(rng), pos(rng)}, targets, b, m);
      list.push_back(b);
    }
    std::vector<const THotSpotBounds*> all;
    for (const auto& b : list) all.push_back(&b);
    THitIndex grid;
    grid.Build(all, m);
    for (int k = 0; k < 2000; ++k) {
      const TPoint p{pos(rng), pos(rng)};
      const THitInfo a = HitTestBounds(all, p, m), b = grid.HitTest(all, p);
      ASSERT_EQ(a.Zone, b.Zone) << p.X << "," << p.Y;
      ASSERT_EQ(a.Index, b.Index);
      ASSERT_EQ(a.TargetIndex, b.TargetIndex);
    }
  }
}

TEST(DisplayLayout, SizesMarginsAndZoom) {
  const struct {
    int id, w, h, cw, ch;
    float zoom;
    TPoint graphic;
    int margin;
    float effective;
  } cases[] = {
      {1, 3, 500, 500, 500, 1, {64, 64}, 0, 0},    // a sliver is laid out as 64 x 64
      {0, 300, 200, 500, 500, 1, {64, 64}, 0, 0},  // no image
      // The fit leaves the margin free on every side (and a pixel each side).
      {1, 2000, 1000, 2000, 1000, 1, {2000, 1000}, 256, float(998.0 / 1512)},
      {1, 1000, 800, 1000, 800, 1, {1000, 800}, 133, float(798.0 / 1066)},
      {1, 100, 100, 50, 50, 1, {100, 100}, 0, float(94.0 / 140)},  // a tiny client counts as 96 x 96
      {1, 100, 100, 100, 100, 0.25f, {100, 100}, 0, float(98.0 / 140 * 0.25)},
  };
  for (const auto& c : cases) {
    const TDisplayLayout l = CalcDisplayLayout(c.id, c.w, c.h, c.cw, c.ch, c.zoom);
    EXPECT_EQ(l.GraphicSize, c.graphic);
    if (c.margin) {
      EXPECT_EQ(l.ScaledMarginSize.X, RoundHalfEven(c.margin * double(l.EffectiveZoom)));
    }
    if (c.effective > 0) {
      EXPECT_FLOAT_EQ(l.EffectiveZoom, c.effective);
    }
  }
  // At the fit, image and margin lie inside the client whatever their shapes.
  for (const TPoint image : {TPoint{320, 240}, TPoint{2000, 1000}, TPoint{1400, 1000}, TPoint{300, 900}, TPoint{77, 33}})
    for (const TPoint client : {TPoint{744, 680}, TPoint{1488, 1360}, TPoint{640, 480}, TPoint{301, 997}, TPoint{200, 150}}) {
      const TDisplayLayout l = CalcDisplayLayout(1, image.X, image.Y, client.X, client.Y, 1);
      const TRect r = CalcImageRect(l.ScaledPixmapSize, client, 0, 0);
      const TPoint m = l.ScaledMarginSize;
      EXPECT_TRUE(r.Left - m.X >= 0 && r.Top - m.Y >= 0 && r.Right + m.X <= client.X && r.Bottom + m.Y <= client.Y)
          << image.X << "x" << image.Y << " in " << client.X << "x" << client.Y;
    }
  EXPECT_EQ(CalcDisplayLayout(1, 10, 10, 100, 100, 0.0001f).EffectiveZoom, 0.05f);
  EXPECT_EQ(CalcDisplayLayout(1, 10, 10, 100000, 100000, 100).EffectiveZoom, 1000.0f);
  // The image rectangle: centred, shifted by a fraction of its size.
  EXPECT_EQ(CalcImageRect({100, 50}, {301, 200}, 0, 0), (TRect{100, 75, 200, 125}));
  EXPECT_EQ(CalcImageRect({100, 50}, {300, 200}, 0.5f, -0.5f), (TRect{150, 50, 250, 100}));
}

TEST(DisplayLayout, ZoomSteps) {
  const struct {
    float from;
    int delta;
    float to;
  } cases[] = {{1.0f, 1, 1.25f}, {10, 1, 10},    {0.25f, -1, 0.25f}, {0.3f, -1, 0.25f},
               {0.3301f, -1, 0.25f}, {1.1f, 1, 1.25f}, {1.1f, -1, 1.0f}, {4.0f, 0, 1.0f}, {0.33f, -1, 0.25f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(StepZoom(c.from, c.delta), c.to) << c.from << " " << c.delta;
}
