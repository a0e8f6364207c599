// The property sheet at twice the density, on the headless backend: what
// its widgets draw grows with the form's density as its text does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/controls/prop_panes.h"
#include "velmora/controls/prop_panes_widgets.h"

namespace velmora {
namespace {

using namespace vcltest;

// A list drop-down's button and its arrow: at twice the density the button
// is twice as wide and the arrow twice as large, not the 96 DPI glyph in a
// taller field.
TEST(PropPanesDensity, AListDropDownsArrowIsTwiceTheSizeAtTwiceTheDensity) {
  struct TArrow {
    int Width = 0, Height = 0, ButtonLeft = 0, Right = 0;
  };
  auto drawn = [](int dpi) {
    Headless()->SetDpi(dpi);
    Headless()->SetAutoAdvance(true);
    TArrow a;
    platform::vcl::TForm form(nullptr);
    form.SetBounds(40, 40, 400 * dpi / 96, 300 * dpi / 96);
    auto* ctl = new TPropCtl(&form);
    ctl->SetParent(&form);
    ctl->SetBounds(0, 0, 300 * dpi / 96, 200 * dpi / 96);
    form.Show();
    Pump();
    auto* w = new TPropTextWidget(new TPropBlock(new TPropSection(ctl, u"Properties"), u"Preset:"), u"");
    w->SetDropDownStyle(ddList);
    Pump();
    const TRect r = w->ContentRect();
    // The arrow is the only black in the field: nothing is typed in it.
    int left = r.Right, right = r.Left - 1, top = r.Bottom, bottom = r.Top - 1;
    for (int y = r.Top + 2; y < r.Bottom - 2; ++y)
      for (int x = r.Left + 2; x < r.Right - 2; ++x) {
        const uint32_t p = ReadWindowPixel(ctl->Handle(), x, y) & 0xFFFFFFu;
        if (p != 0) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    a.Width = right - left + 1;
    a.Height = bottom - top + 1;
    a.Right = r.Right - 2 - (right + 1);
    // The button's face starts where the field's colour stops, left of the arrow.
    const uint32_t face = ReadWindowPixel(ctl->Handle(), right + 1, (r.Top + r.Bottom) / 2);
    int x = left;
    while (x > r.Left && ReadWindowPixel(ctl->Handle(), x - 1, (r.Top + r.Bottom) / 2) == face) --x;
    a.ButtonLeft = r.Right - 2 - x;
    Headless()->SetDpi(96);
    return a;
  };
  const TArrow one = drawn(96), two = drawn(192);
  ASSERT_GT(one.Width, 2);
  // The arrow follows the line height (its half width is a quarter of the
  // line height and a half): nearly twice at twice the density.
  EXPECT_GE(two.Width, 1.6 * one.Width) << one.Width << " wide at 96, " << two.Width << " at 192";
  EXPECT_LE(two.Width, 2 * one.Width + 1) << one.Width << " wide at 96, " << two.Width << " at 192";
  EXPECT_GE(two.Height, 1.6 * one.Height) << one.Height << " high at 96, " << two.Height << " at 192";
  EXPECT_LE(std::abs(two.ButtonLeft - 2 * one.ButtonLeft), 2)
      << "button " << one.ButtonLeft << " wide at 96, " << two.ButtonLeft << " at 192";
}

}  // namespace
}  // namespace velmora
