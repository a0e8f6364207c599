/*
 * Checks how locale settings reach number and date conversion. TFormatSettings::Create reads a
 * named locale, the calls without settings follow the user's locale, and those given
 * InvariantFormatSettings must give the same text under any locale. TLocaleScope switches the
 * locale for the length of a block, so each expectation belongs to the scope around it.
 */
#include <gtest/gtest.h>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_dateutils.h"
#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_inifiles.h"
#include "platform/rtl/tests/locale_scope.h"

using namespace platform::rtl;
using platform::rtl::testing::TLocaleScope;

namespace {

// EXPECT is used because the ASSERT macros cannot stand in a function that returns a value.
TDateTime At(int y, int mo, int d, int h, int mi, int s) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, 0, v));
  return v;
}

}  // namespace

TEST(LocaleTest, SettingsComeFromTheNamedLocale) {
  const TFormatSettings de = TFormatSettings::Create("de_DE.UTF-8");
  EXPECT_EQ(de.DecimalSeparator, u',');
  EXPECT_EQ(de.ThousandSeparator, u'.');
  EXPECT_EQ(de.DateSeparator, u'.');
  // The slash stands for DateSeparator, so this format prints 07.03.2026 with the German settings.
  EXPECT_EQ(de.ShortDateFormat, u"dd/mm/yyyy");
  EXPECT_EQ(de.LongTimeFormat, u"hh:nn:ss");
  // The month names count from 0, so index 2 is March.
  EXPECT_EQ(de.LongMonthNames[2], u"März");

  const TFormatSettings us = TFormatSettings::Create("en_US.UTF-8");
  EXPECT_EQ(us.DecimalSeparator, u'.');
  EXPECT_EQ(us.ThousandSeparator, u',');
  EXPECT_EQ(us.ShortDateFormat, u"mm/dd/yyyy");
  EXPECT_EQ(us.LongTimeFormat, u"hh:nn:ss ampm");
  EXPECT_EQ(us.ShortTimeFormat, u"hh:nn ampm");

  // C, POSIX and unknown locales fall back to the invariant settings.
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOPE.UTF-8"}) {
    const TFormatSettings fs = TFormatSettings::Create(name);
    EXPECT_EQ(fs.DecimalSeparator, u'.') << name;
    EXPECT_EQ(fs.ShortDateFormat, InvariantFormatSettings().ShortDateFormat) << name;
  }
}

TEST(LocaleTest, DefaultSettingsFollowTheUsersLocale) {
  // Day and month differ and the hour is past noon, so a swapped order or a missing PM shows in
  // the text.
  const TDateTime t = At(2026, 3, 7, 15, 4, 5);
  struct Case {
    const char* Locale;
    const char16_t* Number;  // 1234.5 with two decimals and grouping
    const char16_t* Typed;   // what the user types for 1.25
    const char16_t* DateTime;
    const char16_t* Date;
    const char16_t* Time;
  } cases[] = {
      {"de_DE.UTF-8", u"1.234,50", u"1,25", u"07.03.2026 15:04:05", u"07.03.2026", u"15:04:05"},
      {"en_US.UTF-8", u"1,234.50", u"1.25", u"03/07/2026 03:04:05 PM", u"03/07/2026", u"03:04:05 PM"},
  };
  for (const Case& c : cases) {
    TLocaleScope scope(c.Locale);
    // Without the locale every comparison below would fail for the wrong reason, so the test stops
    // here.
    ASSERT_TRUE(scope.Active()) << c.Locale << " missing (Debian package locales-all)";
    EXPECT_EQ(Format(u"%n", {1234.5}), c.Number) << c.Locale;
    EXPECT_EQ(StrToFloat(c.Typed), 1.25) << c.Locale;
    EXPECT_EQ(DateTimeToStr(t), c.DateTime) << c.Locale;
    EXPECT_EQ(DateToStr(t), c.Date) << c.Locale;
    EXPECT_EQ(TimeToStr(t), c.Time) << c.Locale;
    // Midnight shows the date alone.
    EXPECT_EQ(DateTimeToStr(At(2026, 3, 7, 0, 0, 0)), c.Date) << c.Locale;
  }
}

TEST(LocaleTest, InvariantConversionsIgnoreTheLocale) {
  // A locale with a decimal comma makes any conversion that ignores the settings passed to it fail
  // below.
  TLocaleScope scope("de_DE.UTF-8");
  ASSERT_TRUE(scope.Active());
  const TFormatSettings& inv = InvariantFormatSettings();
  double v = 0;
  ASSERT_TRUE(TryStrToFloat(u"1.5", v, inv));  // strtod would stop at the point here
  EXPECT_EQ(v, 1.5);
  // The comma is neither a decimal sign nor skipped as grouping here.
  EXPECT_FALSE(TryStrToFloat(u"1,5", v, inv));
  ASSERT_TRUE(TryStrToFloat(u"+3e2", v, inv));  // an explicit plus sign
  EXPECT_EQ(v, 300);
  // One sign is allowed; the plus must not hide a second one.
  EXPECT_FALSE(TryStrToFloat(u"+-3", v, inv));
  EXPECT_EQ(FloatToStr(0.25, inv), u"0.25");
  EXPECT_EQ(Format(u"%.3f", {2.5}, inv), u"2.500");
  bool b = false;
  // TryStrToBool takes no settings, yet it must read the point under a German locale; a number
  // other than zero is true.
  EXPECT_TRUE(TryStrToBool(u"0.5", b));
  EXPECT_TRUE(b);

  // INI files keep the invariant form.
  TMemIniFile ini(u"");
  // Still under the German locale: a comma written here would make the file unreadable for a user
  // of another locale.
  ini.WriteFloat(u"s", u"f", 1.75);
  EXPECT_EQ(ini.ReadString(u"s", u"f", u""), u"1.75");
  EXPECT_EQ(ini.ReadFloat(u"s", u"f", 0), 1.75);
}

TEST(LocaleTest, FormatDateTimeLetters) {
  const TFormatSettings& inv = InvariantFormatSettings();
  // A TDateTime counts days, so 0.123 seconds are divided by the 86400 seconds of a day.
  const TDateTime t = At(2024, 5, 6, 7, 8, 9) + 0.123 / 86400.0;
  // The letter m is the month except after an hour. The case of am/pm in the format carries over
  // to the text, and quoted text is copied, so the d and a in "day" are not taken as letters of
  // the format.
  struct Case {
    const char16_t* Format;
    const char16_t* Text;
  } cases[] = {
      {u"yyyy-mm-dd hh:nn:ss.zzz", u"2024-05-06 07:08:09.123"},
      {u"d/m/yy h:n:s", u"6/5/24 7:8:9"},
      {u"hh:mm", u"07:08"},  // m after an hour is the minute
      {u"dddd, mmmm d", u"Monday, May 6"},
      {u"ddd mmm", u"Mon May"},
      {u"h am/pm", u"7 am"},
      {u"\"day\" d 'at' t", u"day 6 at 07:08"},
      {u"c", u"05/06/2024 07:08:09"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.Format, t, inv), c.Text) << StringToUtf8(c.Format);
  // Twelve-hour time has no hour 0: half past midnight is 12:30 AM, and half past noon is 12:30
  // PM.
  EXPECT_EQ(FormatDateTime(u"h:nn ampm", At(2024, 5, 6, 0, 30, 0), inv), u"12:30 AM");
  EXPECT_EQ(FormatDateTime(u"h:nn ampm", At(2024, 5, 6, 12, 30, 0), inv), u"12:30 PM");
  // Before 1899-12-30 the time of day counts away from zero.
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn", At(1899, 12, 29, 6, 0, 0), inv), u"1899-12-29 06:00");
}
