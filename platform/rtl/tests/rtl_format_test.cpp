/*
 * Compares the text formatting functions with tables of expected output: Format and its
 * directives, FloatToStr, and FormatFloat with picture strings. The calls without settings follow
 * the user's locale, so tests that expect a decimal point either hold a TLocaleScope on "C" or
 * pass the settings themselves. Bad directives and arguments are checked by exception type, and in
 * two cases by the exact message.
 */
#include <gtest/gtest.h>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_format.h"
#include "platform/rtl/tests/locale_scope.h"

using namespace platform::rtl;

TEST(RtlFormat, Directives) {
  platform::rtl::testing::TLocaleScope invariant("C");  // these expectations use the point
  const String name = u"weld";
  // In the index row, %1:s prints b, %0:s prints a and moves the cursor back, so the plain %s
  // prints argument 1 again. A star takes its width from the arguments: {4, 1, 3, u"x"} is read as
  // width 4, value 1, width 3, value x.
  struct Case {
    String got, expected;
  } cases[] = {
      {Format(u"%s has %d spots", {name, 12}), u"weld has 12 spots"},
      {Format(u"%1:s %0:s %s", {u"a", u"b"}), u"b a b"},  // an index moves the argument cursor
      {Format(u"[%5d|%-5d|%.3d|%5.3d]", {42, 42, 7, -7}), u"[   42|42   |007| -007]"},
      {Format(u"[%*d|%-*s]", {4, 1, 3, u"x"}), u"[   1|x  ]"},
      {Format(u"%u %x", {-1, 255}), u"4294967295 FF"},
      {Format(u"%x", {int64_t{-1}}), u"FFFFFFFFFFFFFFFF"},
      {Format(u"%.2s|%%", {u"abcdef"}), u"ab|%"},
      {Format(u"%f %.1f %.0f", {3.14159, 2.25, 2.5}), u"3.14 2.3 3"},
      {Format(u"%.2f %.2f", {0.125, -0.001}), u"0.13 0.00"},  // half away from zero, no "-0.00"
      {Format(u"%e", {1234.5}), u"1.23450000000000E+003"},
      {Format(u"%.3e", {-0.00012345}), u"-1.23E-004"},
      {Format(u"%g %g %g %g", {0.5, 100.0, 1e20, 0.00001}), u"0.5 100 1E020 0.00001"},
      {Format(u"%g %.3g", {1.0 / 3.0, 2.0 / 3.0}), u"0.333333333333333 0.667"},
      {Format(u"%n", {1234567.891}), u"1,234,567.89"},
      {Format(u"%m %m", {12.5, -3.0}), u"$12.50 ($3.00)"},
      {Format(u"%s%s", {u'x', String(u"y")}), u"xy"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(RtlFormat, MismatchesRaise) {
  const String fmt = u"%d";
  EXPECT_THROW(Format(u"%d", {u"text"}), EConvertError);
  EXPECT_THROW(Format(u"%s", {42}), EConvertError);
  EXPECT_THROW(Format(u"%f", {42}), EConvertError);  // integers are not floats
  EXPECT_THROW(Format(u"%d", {true}), EConvertError);
  EXPECT_THROW(Format(u"%k", {1}), EConvertError);
  // The format ends before any directive letter.
  EXPECT_THROW(Format(u"%", {1}), EConvertError);
  try {
    // The message quotes the whole format, not just the directive that ran out of arguments.
    Format(u"%s and %s", {u"one"});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"No argument for format '%s and %s'");
  }
  try {
    Format(fmt, {1.5});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Format '%d' invalid or incompatible with argument");
  }
}

TEST(RtlFormat, FloatToStrGeneral) {
  platform::rtl::testing::TLocaleScope invariant("C");  // these expectations use the point
  EXPECT_EQ(FloatToStr(0), u"0");
  EXPECT_EQ(FloatToStr(-2.5), u"-2.5");
  EXPECT_EQ(FloatToStr(0.1 + 0.2), u"0.3");  // 15 significant digits hide the binary error
  // The 15 digits are rounded, not cut: ...345678 becomes ...346.
  EXPECT_EQ(FloatToStr(123456789012345678.0), u"1.23456789012346E17");
  EXPECT_EQ(FloatToStr(1.5e-7), u"1.5E-7");
  // Rounding to 15 digits carries through every nine, which pushes the value into exponent form.
  EXPECT_EQ(FloatToStr(999999999999999.9), u"1E15");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), u"INF");
}

TEST(RtlFormat, FormatFloatPictures) {
  // Point and comma in a picture are fixed marks for the decimal place and the grouping. The
  // settings choose the characters printed, so swapping them turns 1,234,567.89 into 1.234.567,89
  // under the same picture.
  TFormatSettings comma = InvariantFormatSettings();
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  struct Case {
    const char16_t* picture;
    double value;
    const char16_t *point, *comma;
  } cases[] = {
      {u"0.0#", 1.5, u"1.5", u"1,5"},
      {u"0.0#", 1.25, u"1.25", u"1,25"},
      {u"0.0#", 1.375, u"1.38", u"1,38"},  // half away from zero
      {u"0.0#", 4, u"4.0", u"4,0"},
      {u"0.0#", 0.001, u"0.0", u"0,0"},
      {u"0.0#", -0.004, u"0.0", u"0,0"},  // no "-0.0"
      {u"0.0#", -2.5, u"-2.5", u"-2,5"},
      {u"#.##", 0.5, u".5", u",5"},
      {u"#,##0.00", 1234567.891, u"1,234,567.89", u"1.234.567,89"},
      {u"000", 7, u"007", u"007"},
      {u"0 \"mm\"", 12.4, u"12 mm", u"12 mm"},
      {u"0.0;(0.0);'zero'", -3.25, u"(3.3)", u"(3,3)"},
      {u"0.0;(0.0);'zero'", 0, u"zero", u"zero"},
      {u"0", 2147483648.0, u"2147483648", u"2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.picture, c.value, InvariantFormatSettings()), c.point) << StringToUtf8(c.picture);
    EXPECT_EQ(FormatFloat(c.picture, c.value, comma), c.comma) << StringToUtf8(c.picture);
  }
  // The user's locale is the default.
  platform::rtl::testing::TLocaleScope german("de_DE.UTF-8");
  // Where the German locale is not installed the separator stays a point, and the check is
  // skipped.
  if (DefaultFormatSettings().DecimalSeparator == u',') {
    EXPECT_EQ(FormatFloat(u"0.0#", 1.5), u"1,5");
  }
}
