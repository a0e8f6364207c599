#include <gtest/gtest.h>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/tests/locale_scope.h"

using namespace platform::rtl;

TEST(RtlConvert, StrToInt) {
  struct Case {
    const char16_t* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {u"42", true, 42},         {u"  -17", true, -17},       {u"+5", true, 5},
      {u"$FF", true, 255},       {u"0x1f", true, 31},         {u"-$10", true, -16},
      {u"$FFFFFFFF", true, -1},  {u"2147483647", true, INT32_MAX}, {u"-2147483648", true, INT32_MIN},
      {u"2147483648", false, 0}, {u"$100000000", false, 0},   {u"42 ", false, 0},
      {u"", false, 0},           {u"-", false, 0},            {u"0x", false, 0},
      {u"abc", false, 0},        {u"1.5", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << StringToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << StringToUtf8(c.text);
    }
  }
  EXPECT_EQ(StrToIntDef(u"x", 9), 9);
  EXPECT_EQ(StrToInt64(u"-9223372036854775808"), INT64_MIN);
  try {
    StrToInt(u"abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid integer value");
  }
}

TEST(RtlConvert, Booleans) {
  EXPECT_EQ(BoolToStr(true), u"-1");
  EXPECT_EQ(BoolToStr(false), u"0");
  EXPECT_EQ(BoolToStr(true, true), u"True");
  EXPECT_TRUE(StrToBool(u"-1"));
  EXPECT_TRUE(StrToBool(u"tRuE"));
  EXPECT_TRUE(StrToBool(u"2.5"));
  EXPECT_FALSE(StrToBool(u"0"));
  EXPECT_FALSE(StrToBool(u"FALSE"));
  EXPECT_THROW(StrToBool(u"yes"), EConvertError);
  EXPECT_THROW(StrToBool(u""), EConvertError);
}

TEST(RtlConvert, Floats) {
  platform::rtl::testing::TLocaleScope invariant("C");  // these expectations use the point
  EXPECT_DOUBLE_EQ(StrToFloat(u" -1.5e3 "), -1500);
  EXPECT_DOUBLE_EQ(StrToFloat(u".5"), 0.5);
  EXPECT_THROW(StrToFloat(u"1,5"), EConvertError);
  EXPECT_THROW(StrToFloat(u"1e"), EConvertError);
  EXPECT_THROW(StrToFloat(u"1e999"), EConvertError);
}

TEST(RtlConvert, Guids) {
  const String text = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  const TGUID g = StringToGUID(text);
  EXPECT_EQ(g.D1, 0x0F1E2D3Cu);
  EXPECT_EQ(g.D4[7], 0xF0);
  EXPECT_EQ(GUIDToString(g), text);
  EXPECT_EQ(GUIDToString(StringToGUID(LowerCase(text))), text);
  for (const char16_t* bad : {u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG}",
                              u"{0F1E2D3C4B5A-6978-8796-A5B4C3D2E1F00}", u""})
    EXPECT_THROW(StringToGUID(bad), EConvertError) << StringToUtf8(bad);
  const TGUID a = CreateGUID(), b = CreateGUID();
  EXPECT_NE(a, b);
  EXPECT_EQ(GUIDToString(a)[15], u'4');
}
