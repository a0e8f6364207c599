#include "libs/typs/default_font.h"

#include <gtest/gtest.h>

#include "platform/win/win_headless.h"

using namespace typs;

TEST(DefaultFont, TakesTheDesktopFontOrKeepsTheDefault) {
  const TFontData before = DefaultFontData;
  const TDesktopFontQuery original = SetDesktopFontQuery([](TFontData&) { return false; });
  InitDefaultFont();
  EXPECT_EQ(DefaultFontData.Name, before.Name);
  EXPECT_EQ(DefaultFontData.Height, before.Height);

  SetDesktopFontQuery([](TFontData& font) {
    font = {u"Test Sans", -15};
    return true;
  });
  InitDefaultFont();
  EXPECT_EQ(DefaultFontData.Name, u"Test Sans");
  EXPECT_EQ(DefaultFontData.Height, -15);

  // fontconfig answers on a machine with the DejaVu fonts installed.
  SetDesktopFontQuery(original);
  TFontData font;
  ASSERT_TRUE(FontconfigDesktopFont(font));
  EXPECT_FALSE(font.Name.empty());
  EXPECT_LT(font.Height, 0);
  DefaultFontData = before;
}

TEST(DefaultFont, NewFontsStartFromTheDefaultFontData) {
  const TFontData before = DefaultFontData;
  const TDesktopFontQuery original = SetDesktopFontQuery([](TFontData& font) {
    font = {u"Test Sans", -15};
    return true;
  });
  InitDefaultFont();
  platform::vcl::TFont f;
  EXPECT_EQ(f.Name(), u"Test Sans");
  EXPECT_EQ(f.Height(), -15);
  SetDesktopFontQuery(original);
  DefaultFontData = before;
  // The window layer's icon title font: on the headless backend DejaVu Sans,
  // 12 pixels.
  TFontData font;
  ASSERT_TRUE(IconTitleFont(font));
  EXPECT_EQ(font.Name, u"DejaVu Sans");
  EXPECT_EQ(font.Height, -12);
  // On a screen of twice the density the system's font is twice as tall,
  // but a new font is in the units forms are laid out in, and is scaled
  // only once, with its form.
  platform::win::Headless()->SetDpi(192);
  TFontData dense;
  const bool answered = IconTitleFont(dense);
  platform::win::Headless()->SetDpi(96);
  ASSERT_TRUE(answered);
  EXPECT_EQ(dense.Height, -12);
}
