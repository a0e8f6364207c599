// A check on a photograph of a window that shows hot spots: an unselected
// hot spot's label frame and target marker are drawn at the density of the
// display, so that at twice the density they are twice their 1x size.
#pragma once

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "platform/win/win_user.h"
#include "velmora/controls/ctl_image_display.h"

namespace shellqt {

// The hot spot of the weld, laid out at the display's last paint, in the
// photograph `Shot` of `Window`.
inline void ExpectHotSpotDrawnAtDensity(const QImage& Shot, platform::win::HWND Window,
                                        velmora::TImageDisplay& Display, int32_t WeldId) {
  const velmora::THotSpotDisplay* spot = nullptr;
  for (const velmora::THotSpotDisplay& d : Display.HotSpotDisplays())
    if (d.HotSpot.Location.Id == WeldId && d.LocationType == velmora::ltWeld) spot = &d;
  ASSERT_NE(spot, nullptr) << "no hot spot of weld " << WeldId;
  ASSERT_FALSE(spot->Selected);
  ASSERT_FALSE(spot->Bounds.TargetPts.empty());
  const velmora::THotSpotMetrics m = Display.HotSpotMetrics();
  platform::win::RECT display{}, window{};
  platform::win::GetWindowRect(Display.Handle(), &display);
  platform::win::GetWindowRect(Window, &window);
  const velmora::TRect image = Display.ImageRect();
  const int ox = display.left - window.left + image.Left, oy = display.top - window.top + image.Top;
  const auto rgb = [&](int x, int y) { return Shot.valid(x, y) ? Shot.pixel(x, y) & 0xFFFFFFu : 0xFFFFFFFFu; };
  const auto halfBlue = [&](int x, int y) {
    const uint32_t c = rgb(x, y);
    return c != 0xFFFFFFFFu && (c & 0xFF) >= 128 && ((c >> 8) & 0xFF) < 128 && ((c >> 16) & 0xFF) < 128;
  };
  // The label's frame on its middle row: outside it a halo ring one pixel
  // at 96 DPI wide, then the blue frame as wide.
  const velmora::TRect& lb = spot->Bounds.LabelBounds;
  const int row = oy + (lb.Top + lb.Bottom) / 2, left = ox + lb.Left;
  int x = left;
  while (x < ox + lb.Right && rgb(x, row) != 0x0000FFu) ++x;
  int frame = 0;
  while (rgb(x + frame, row) == 0x0000FFu) ++frame;
  EXPECT_EQ(x - left, m.Px(1)) << "the halo outside the label's frame";
  EXPECT_EQ(frame, m.Px(1)) << "the label's frame";
  // The target's marker: a blue disc 6 pixels across at 96 DPI.
  const velmora::TPoint t = spot->Bounds.TargetPts[0];
  const int tx = ox + t.X, ty = oy + t.Y;
  ASSERT_TRUE(halfBlue(tx, ty)) << "the marker's centre";
  int l = tx, r = tx;
  while (halfBlue(l - 1, ty)) --l;
  while (halfBlue(r + 1, ty)) ++r;
  EXPECT_EQ(r - l + 1, m.Px(6)) << "the marker's width";
}

}  // namespace shellqt
