#include "libs/common/touch_edits.h"

#include <gtest/gtest.h>

#include "libs/common/ui_sys.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/tests/vcl_test_util.h"

namespace common {
namespace {

using namespace vcltest;

TEST(UiSysTest, ColourRoutines) {
  EXPECT_EQ(ShadeColorBy(RGB(10, 100, 200), 300), RGB(255, 255, 255));
  EXPECT_EQ(ShadeColorBy(RGB(255, 255, 255), -16), RGB(222, 222, 222));
  EXPECT_EQ(ShadeColorBy(0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(ShadeColorBy(0x01000000u | RGB(0, 0, 0), 255) >> 24, 1u);  // the top byte stays
  EXPECT_EQ(MixColors(RGB(200, 100, 0), RGB(0, 0, 0), 255), RGB(199, 99, 0));  // 255 x A / 256
  EXPECT_EQ(MixColors(RGB(200, 100, 0), RGB(100, 50, 255), 128), RGB(149, 74, 126));
  EXPECT_THROW(MixColors(0, 0, 256), platform::rtl::EAssertionFailed);
}

class TouchEditTest : public FormFixture {
 protected:
  uint32_t Px(TTouchEdit* e, int x, int y) { return ReadWindowPixel(e->Handle(), x, y) & 0xFFFFFF; }
  static uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
  bool HasColor(TTouchEdit* e, COLORREF c) {
    RECT r;
    GetWindowRect(e->Handle(), &r);
    for (int y = 3; y < r.bottom - r.top - 3; ++y)
      for (int x = 3; x < r.right - r.left - 3; ++x)
        if (Px(e, x, y) == Rgb(c)) return true;
    return false;
  }
};

TEST_F(TouchEditTest, PlaceholderAndBorderFollowTheFocus) {
  Form->SetColor(RGB(230, 230, 230));
  auto* e = Add<TTouchEdit>(10, 10, 150, 26);
  auto* other = Add<TTouchEdit>(10, 50, 150, 26);
  e->SetEmptyText(u"Search");
  ShowAndFocus(other);
  e->Update();
  const COLORREF back = RGB(230, 230, 230);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  EXPECT_TRUE(HasColor(e, shadow));
  EXPECT_EQ(Px(e, 1, 12), Rgb(ShadeColorBy(MixColors(back, GetSysColor(COLOR_WINDOW), 128), -80)));
  EXPECT_EQ(Px(e, 75, 0), Rgb(ShadeColorBy(back, -8)));
  EXPECT_EQ(Px(e, 0, 0), Rgb(MixColors(back, ShadeColorBy(back, -8), 192)));
  e->SetFocus();
  Pump();
  e->Update();
  EXPECT_FALSE(HasColor(e, shadow));
  EXPECT_EQ(Px(e, 1, 12), Rgb(GetFocusColor()));
  EXPECT_EQ(Px(e, 75, 0), Rgb(MixColors(GetFocusColor(), back, 128)));
  other->SetFocus();
  Pump();
  e->Update();
  EXPECT_TRUE(HasColor(e, shadow));
  // Disabled: a flat border, both edges the background.
  e->SetEnabled(false);
  Pump();
  e->Update();
  EXPECT_EQ(Px(e, 75, 0), Rgb(back));
  EXPECT_EQ(Px(e, 75, 25), Rgb(back));
  // Typed text hides the placeholder for good.
  e->SetEnabled(true);
  e->SetText(u"x");
  Pump();
  e->Update();
  EXPECT_FALSE(HasColor(e, shadow));
}

}  // namespace
}  // namespace common
