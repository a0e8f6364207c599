// The panning cursor as the main form installs it: found by name, 32 x 32,
// its hot spot on the opaque palm and its surroundings see-through.
#include <gtest/gtest.h>

#include "platform/win/win_cursors.h"

namespace {

using namespace platform::win;

TEST(HandCursor, LoadsWithItsHotSpotInThePalm) {
  HCURSOR cursor = LoadCursorW(nullptr, u"HAND_CURSOR");
  ASSERT_NE(cursor, nullptr);
  TCursorImage image;
  ASSERT_TRUE(GetCursorImage(cursor, image));
  EXPECT_EQ(image.Width, 32);
  EXPECT_EQ(image.Height, 32);
  ASSERT_EQ(image.Pixels.size(), 32u * 32u);
  auto at = [&](int x, int y) { return image.Pixels[size_t(y) * 32 + size_t(x)]; };
  // The palm is white and opaque under the hot spot.
  EXPECT_EQ(at(image.HotX, image.HotY), 0xFFFFFFFFu);
  EXPECT_GT(image.HotX, 8);
  EXPECT_GT(image.HotY, 8);
  // Corners are transparent; the outline is dark.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(at(x, y) >> 24, 0u);
  int dark = 0;
  for (uint32_t p : image.Pixels) dark += (p >> 24) == 255 && (p & 0xFF) < 64;
  EXPECT_GT(dark, 60);
  DestroyCursor(cursor);
}

}  // namespace
