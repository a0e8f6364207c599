// The location property panel's own pieces: thumbnail tile sizes and the
// sheet's edge that belongs to the panel's splitter.
#include "velmora/controls/ctl_location_property_panel.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/vcl_test_util.h"

namespace velmora {
namespace {

using namespace vcltest;

TEST(ThumbnailTiles, SizesFollowTheCountAndTheShape) {
  struct Case {
    int32_t w, h, count;
    TPoint size;
  } cases[] = {
      {64, 32, 7, {83, 42}},   // 2:1 at target 64: 1.3 times
      {40, 40, 7, {28, 28}},   // square: 0.7
      {100, 100, 7, {45, 45}},   // 64 target: scale 0.64, 0.7 of it: 44.8
      {100, 100, 8, {34, 34}},   // 48: 33.6
      {100, 100, 16, {22, 22}},  // 32: 22.4
      {100, 100, 32, {17, 17}},  // 24: 16.8
      {100, 100, 31, {22, 22}},
      {160, 40, 7, {83, 21}},  // ratio capped at 2
      {0, 0, 1, {0, 0}},       // no thumbnail
  };
  for (const auto& c : cases) {
    const TPoint s = ThumbnailTileSize(c.w, c.h, c.count);
    EXPECT_EQ(s.X, c.size.X) << c.w << "x" << c.h << " of " << c.count;
    EXPECT_EQ(s.Y, c.size.Y) << c.w << "x" << c.h << " of " << c.count;
  }
}

class EdgeTest : public FormFixture {};

TEST_F(EdgeTest, TheLeftFourPixelsBelongToThePanel) {
  auto* ctl = Add<TEdgePropCtl>(50, 10, 200, 100);
  ShowAndFocus(ctl);
  RECT r;
  GetWindowRect(ctl->Handle(), &r);
  auto hit = [&](int dx) {
    return SendMessageW(ctl->Handle(), WM_NCHITTEST, 0, MAKELPARAM(r.left + dx, r.top + 20));
  };
  EXPECT_EQ(hit(0), HTTRANSPARENT);
  EXPECT_EQ(hit(3), HTTRANSPARENT);
  EXPECT_EQ(hit(4), HTCLIENT);
}

}  // namespace
}  // namespace velmora
