/*
 * Pins down how text becomes integers, booleans, floating-point numbers and GUIDs, and back. Most
 * tests run tables of accepted and refused texts, with the text in the failure message. Results
 * that depend on a decimal mark get their settings from a locale scope or from hand-made format
 * settings, so the desktop's locale does not sway them.
 */
#include <gtest/gtest.h>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/tests/locale_scope.h"

using namespace platform::rtl;

// Leading blanks are accepted but trailing ones are not. Hex digits may fill all 32 bits, so
// $FFFFFFFF reads as -1, while $100000000 needs a 33rd bit and is refused, as is decimal
// 2147483648.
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
    // After a refusal the output value is left unchecked.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << StringToUtf8(c.text);
    }
  }
  EXPECT_EQ(StrToIntDef(u"x", 9), 9);
  // The lowest value is an edge case: its digits without the sign are one more than INT64_MAX.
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
  // Numeric text counts as true when it is not zero, fractions included; words other than true and
  // false throw.
  EXPECT_TRUE(StrToBool(u"2.5"));
  EXPECT_FALSE(StrToBool(u"0"));
  EXPECT_FALSE(StrToBool(u"FALSE"));
  EXPECT_THROW(StrToBool(u"yes"), EConvertError);
  EXPECT_THROW(StrToBool(u""), EConvertError);
}

TEST(RtlConvert, Floats) {
  // Stays in force until the test ends, when its destructor puts the previous locale and format
  // settings back.
  platform::rtl::testing::TLocaleScope invariant("C");  // these expectations use the point
  EXPECT_DOUBLE_EQ(StrToFloat(u" -1.5e3 "), -1500);
  EXPECT_DOUBLE_EQ(StrToFloat(u".5"), 0.5);
  EXPECT_THROW(StrToFloat(u"1,5"), EConvertError);
  // An exponent mark needs digits after it. The next text is well formed but lies beyond the range
  // of a double, about 1.8e308, and must throw rather than give infinity.
  EXPECT_THROW(StrToFloat(u"1e"), EConvertError);
  EXPECT_THROW(StrToFloat(u"1e999"), EConvertError);
}

// One rule for a number typed by a person: the locale's decimal mark and
// groups, the other of "." and "," as the decimal mark where it cannot
// part groups, and a question where it could do either.
TEST(RtlConvert, TypedNumbers) {
  // The settings are filled in by hand, so the test does not need these locales installed.
  TFormatSettings german, english, french;
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  english.DecimalSeparator = u'.';
  english.ThousandSeparator = u',';
  french.DecimalSeparator = u',';
  // U+202F, the narrow no-break space.
  french.ThousandSeparator = 0x202F;
  using enum TTypedNumber;
  // For an ambiguous text, value holds the reading with a decimal mark and grouped the one with
  // thousands: "1.500" in German is 1.5 or 1500. "1234.5" and "0.125" are not ambiguous, since
  // neither four digits nor a lone 0 can start a grouped number.
  struct Case {
    const TFormatSettings* fs;
    const char16_t* text;
    TTypedNumber read;
    double value, grouped;
  } cases[] = {
      {&german, u"1,5", tnNumber, 1.5, 0},
      {&german, u"1.5", tnNumber, 1.5, 0},  // "." cannot part groups here: a decimal mark
      {&german, u"0.125", tnNumber, 0.125, 0},
      {&german, u"1234.5", tnNumber, 1234.5, 0},
      {&german, u" -0.05 ", tnNumber, -0.05, 0},
      {&german, u"\u22122,5", tnNumber, -2.5, 0},
      {&german, u"1.234,5", tnNumber, 1234.5, 0},
      {&german, u"1.234.567", tnNumber, 1234567, 0},
      {&german, u"1 234,5", tnNumber, 1234.5, 0},
      {&german, u"5,", tnNumber, 5, 0},
      {&german, u",5", tnNumber, 0.5, 0},
      {&german, u"1,5e3", tnNumber, 1500, 0},
      {&german, u"1.500", tnAmbiguous, 1.5, 1500},
      {&german, u"-12.345", tnAmbiguous, -12.345, -12345},
      {&german, u"1,234.5", tnNoNumber, 0, 0},  // the decimal comma before a point
      {&german, u"1,2,3", tnNoNumber, 0, 0},
      {&german, u"1..5", tnNoNumber, 0, 0},
      {&german, u"12.34.56", tnNoNumber, 0, 0},
      {&german, u"1.5 mm", tnNoNumber, 0, 0},
      {&german, u"", tnNoNumber, 0, 0},
      {&german, u"-", tnNoNumber, 0, 0},
      {&german, u".", tnNoNumber, 0, 0},
      {&german, u"1e", tnNoNumber, 0, 0},
      {&english, u"1.5", tnNumber, 1.5, 0},
      {&english, u"1,5", tnNumber, 1.5, 0},
      {&english, u"1,234.5", tnNumber, 1234.5, 0},
      {&english, u"1,500", tnAmbiguous, 1.5, 1500},
      {&english, u"1.234,5", tnNoNumber, 0, 0},
      {&french, u"1\u202F500,25", tnNumber, 1500.25, 0},
      {&french, u"1.5", tnNumber, 1.5, 0},
      {&french, u"1.500", tnAmbiguous, 1.5, 1500},
  };
  for (const Case& c : cases) {
    double value = 0, grouped = 0;
    // Names the decimal mark too, because the same text appears under several settings.
    const std::string what = StringToUtf8(c.text) + " with " + StringToUtf8(String(1, c.fs->DecimalSeparator));
    EXPECT_EQ(ReadTypedNumber(c.text, value, &grouped, *c.fs), c.read) << what;
    // Text that is no number promises nothing about the two outputs.
    if (c.read == tnNoNumber) continue;
    EXPECT_DOUBLE_EQ(value, c.value) << what;
    if (c.read == tnAmbiguous) {
      EXPECT_DOUBLE_EQ(grouped, c.grouped) << what;
    }
  }
}

TEST(RtlConvert, Guids) {
  const String text = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  const TGUID g = StringToGUID(text);
  EXPECT_EQ(g.D1, 0x0F1E2D3Cu);
  // The last byte of D4 comes from the last two hex digits of the text.
  EXPECT_EQ(g.D4[7], 0xF0);
  EXPECT_EQ(GUIDToString(g), text);
  // Lower-case digits are read, but output is in upper case.
  EXPECT_EQ(GUIDToString(StringToGUID(LowerCase(text))), text);
  // In turn: no braces, a G among the digits, a missing hyphen, and nothing at all.
  for (const char16_t* bad : {u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG}",
                              u"{0F1E2D3C4B5A-6978-8796-A5B4C3D2E1F00}", u""})
    EXPECT_THROW(StringToGUID(bad), EConvertError) << StringToUtf8(bad);
  const TGUID a = CreateGUID(), b = CreateGUID();
  EXPECT_NE(a, b);
  // Index 15 is the first digit of the third group, after "{", 8 digits, "-", 4 digits and "-". It
  // holds the version, and 4 marks a random GUID.
  EXPECT_EQ(GUIDToString(a)[15], u'4');
}
