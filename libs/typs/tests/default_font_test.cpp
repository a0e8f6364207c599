#include "libs/typs/default_font.h"

#include <gtest/gtest.h>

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
