/*
 * Checks the date and time code: packing fields into a 64-bit number and back, parsing and
 * formatting text, converting time stamps, and reading the local clock and its offset from UTC.
 * Most tests build their expected values with Fields and compare whole records. The limits differ
 * between the functions and are pinned separately, as is what a failed call leaves in its output.
 * The time zone tests change the TZ variable of the process, so their fixture restores it
 * afterwards.
 */
#include "libs/typs/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace typs {
namespace {

TDateTimeFields Fields(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0,
                       uint16_t ms = 0) {
  return TDateTimeFields{y, mo, d, h, mi, s, ms};
}

TEST(PackedDateTimeTest, LayoutAndRoundTrip) {
  TDateTimeFields f = Fields(2024, 5, 6, 7, 8, 9, 500);
  int64_t packed = PackDateTime(f);
  // The upper 32 bits hold the date, with the year above one byte each for month and day:
  // 2024-05-06 gives 132,644,864 + 1,286 = 132,646,150. The lower 32 bits hold the milliseconds
  // since midnight, here 25,689,500. With the larger units higher up, packed values of valid dates
  // sort by time.
  EXPECT_EQ(packed >> 32, 2024 * 65536 + 5 * 256 + 6);
  EXPECT_EQ(packed & 0xFFFFFFFF, (7 * 3600 + 8 * 60 + 9) * 1000 + 500);
  TDateTimeFields back;
  EXPECT_TRUE(UnpackDateTime(packed, back));
  EXPECT_EQ(back, f);
  // Chronological order.
  EXPECT_LT(PackDateTime(Fields(2023, 12, 31, 23, 59, 59, 999)), PackDateTime(Fields(2024, 1, 1)));
  EXPECT_LT(PackDateTime(Fields(2024, 1, 1, 0, 0, 0, 1)), PackDateTime(Fields(2024, 1, 1, 0, 0, 1)));
  // The last millisecond of the last year accepted; the next line has year 0, which is accepted
  // too.
  EXPECT_TRUE(UnpackDateTime(PackDateTime(Fields(2999, 12, 31, 23, 59, 59, 999)), back));
  EXPECT_TRUE(UnpackDateTime(PackDateTime(Fields(0, 1, 1)), back));
}

TEST(PackedDateTimeTest, InvalidValuesKeepTheTimeFields) {
  const int64_t invalid[] = {
      PackDateTime(Fields(3000, 1, 1)),
      PackDateTime(Fields(2024, 0, 1)),
      PackDateTime(Fields(2024, 13, 1)),
      PackDateTime(Fields(2024, 1, 0)),
      PackDateTime(Fields(2024, 1, 1, 24)),  // 86,400,000 ms
      0,
      -1,
  };
  for (int64_t packed : invalid) {
    // Time fields that no packed value here contains, so the checks show that a failed unpack
    // leaves them as they were.
    TDateTimeFields f = Fields(1, 1, 1, 11, 22, 33, 444);
    EXPECT_FALSE(UnpackDateTime(packed, f)) << packed;
    EXPECT_EQ(f.Hour, 11);
    EXPECT_EQ(f.Minute, 22);
    EXPECT_EQ(f.Second, 33);
    EXPECT_EQ(f.Millisecond, 444);
  }
  TDateTimeFields f;
  // The date fields are filled in even when the date is refused, here because of its year.
  UnpackDateTime(PackDateTime(Fields(3001, 2, 3)), f);
  EXPECT_EQ(f.Year, 3001);
  EXPECT_EQ(f.Month, 2);
  EXPECT_EQ(f.Day, 3);
}

TEST(TryParseDateTimeTest, Accepted) {
  struct Case {
    const char16_t* text;
    TDateTimeFields expected;
  };
  // Digits after the dot count milliseconds rather than forming a decimal fraction: ".5" gives 5,
  // and ".1234" stops after three digits at 123. Text after a Z is ignored.
  const Case cases[] = {
      {u"2024-02-30", Fields(2024, 2, 30)},  // the day is not checked against the month
      {u"2024-1-5T7:8", Fields(2024, 1, 5, 7, 8)},
      {u"2024-01-05 07:08:09", Fields(2024, 1, 5, 7, 8, 9)},
      {u"2024-01-05 07:08:09.1234", Fields(2024, 1, 5, 7, 8, 9, 123)},
      {u"2024-01-05 07:08:09.5", Fields(2024, 1, 5, 7, 8, 9, 5)},
      {u"2024-01-05 07:08:09Z and more", Fields(2024, 1, 5, 7, 8, 9)},
      {u"2024-01-05T07:08:09.250+02:00", Fields(2024, 1, 5, 7, 8, 9, 250)},  // the zone is ignored
      {u"2024-01-05T23:08:09-05", Fields(2024, 1, 5, 23, 8, 9)},
      {u"2024-01-05T07:08Z", Fields(2024, 1, 5, 7, 8)},
      {u"9999-12-31 23:59:59.999", Fields(9999, 12, 31, 23, 59, 59, 999)},
      {u"1-1-1", Fields(1, 1, 1)},
      {u"\u0662\u0660\u0662\u0664-\u0660\u0661-\u0660\u0665", Fields(2024, 1, 5)},  // Arabic-Indic digits
  };
  for (const Case& k : cases) {
    TDateTimeFields f;
    // The pointer difference is the index of the case in the table.
    EXPECT_TRUE(TryParseDateTime(k.text, f)) << "#" << (&k - cases);
    EXPECT_EQ(f, k.expected) << "#" << (&k - cases);
  }
}

TEST(TryParseDateTimeTest, Rejected) {
  // A separator or sign needs a value after it, and a time needs at least hours and minutes.
  // Trailing text fails here, even a single space, and so does an offset with hour 25 or minute
  // 60. Year 0 is refused although UnpackDateTime takes it, while the parser accepts years up to
  // 9999, which UnpackDateTime does not.
  for (const char16_t* text : {
           u"",
           u"0000-01-01",
           u"10000-01-01",
           u"2024",
           u"2024-",
           u"2024-13-01",
           u"2024-01-32",
           u"2024-00-10",
           u"2024/01/05",
           u"2024-01-05 ",
           u"2024-01-05X07:08",
           u"2024-01-05 24:00",
           u"2024-01-05 07",
           u"2024-01-05 07:60",
           u"2024-01-05 07:08:09 ",
           u"2024-01-05 07:08:60",
           u"2024-01-05 07:08:09.",
           u"2024-01-05 07:08:09+25",
           u"2024-01-05 07:08:09+02:60",
           u"2024-01-05 07:08:09+",
           u"2024-01-05 07:08:09+02x",
           u"-2024-01-05",
           u"2024-01-05 07:08:09.-5",
       }) {
    TDateTimeFields f = Fields(1, 2, 3, 4, 5, 6, 7);
    EXPECT_FALSE(TryParseDateTime(text, f)) << std::u16string(text).size();
    // A failed parse clears all the fields, unlike a failed unpack, which keeps the time.
    EXPECT_EQ(f, TDateTimeFields{});
  }
}

TEST(FormatDateTimeTextTest, Forms) {
  TDateTimeFields f = Fields(2024, 5, 6, 7, 8, 9, 45);
  EXPECT_EQ(FormatDateTimeText(f, 0), u"2024-05-06 07:08:09");
  EXPECT_EQ(FormatDateTimeText(f, dtfNoSeconds), u"2024-05-06 07:08");
  EXPECT_EQ(FormatDateTimeText(f, dtfMilliseconds), u"2024-05-06 07:08:09.045");
  // Asking for milliseconds overrides dtfNoSeconds.
  EXPECT_EQ(FormatDateTimeText(f, dtfMilliseconds | dtfNoSeconds), u"2024-05-06 07:08:09.045");
  EXPECT_EQ(DateTimeToTextMs(f), u"2024-05-06 07:08:09.045");
  // Fixed widths: each field is cut to its places.
  EXPECT_EQ(FormatDateTimeText(Fields(12345, 123, 7, 100, 5, 61, 1234), dtfMilliseconds), u"2345-23-07 00:05:61.234");
  EXPECT_EQ(FormatDateTimeText(Fields(5, 1, 1), 0), u"0005-01-01 00:00:00");
  // Parsing what is written gives the fields back.
  TDateTimeFields back;
  // This works because milliseconds are written with three places: 45 becomes "045", which reads
  // back as 45.
  ASSERT_TRUE(TryParseDateTime(DateTimeToTextMs(f), back));
  EXPECT_EQ(back, f);
}

TEST(TimeStampTextTest, ReadAndWrite) {
  // Empty or unreadable text gives the start of 1970 instead of an error; in the other direction,
  // a packed value that cannot be unpacked is written as that same moment.
  EXPECT_EQ(StringToTimeStamp(u""), PackDateTime(Fields(1970, 1, 1)));
  EXPECT_EQ(StringToTimeStamp(u"not a time"), PackDateTime(Fields(1970, 1, 1)));
  EXPECT_EQ(StringToTimeStamp(u"2024-05-06 07:08:09"), PackDateTime(Fields(2024, 5, 6, 7, 8, 9)));
  EXPECT_EQ(TimeStampToString(PackDateTime(Fields(3000, 1, 1))), u"1970-01-01 00:00:00");
  EXPECT_EQ(TimeStampToString(0), u"1970-01-01 00:00:00");
  // The half second is dropped, not rounded.
  EXPECT_EQ(TimeStampToString(PackDateTime(Fields(2024, 5, 6, 7, 8, 9, 500))), u"2024-05-06 07:08:09");
}

// Runs a check with TZ set to a fixed zone and puts the machine's back.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, since a later setenv may invalidate the pointer. Saved stays empty
    // when TZ was not set.
    if (const char* tz = std::getenv("TZ")) Saved = tz;
  }
  void TearDown() override {
    if (Saved) {
      setenv("TZ", Saved->c_str(), 1);
    } else {
      // An unset TZ means the system's default zone, which an empty value would not restore.
      unsetenv("TZ");
    }
    tzset();
  }
  static void Use(const char* tz) {
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; localtime_r is not required to do so by itself.
    tzset();
  }
  std::optional<std::string> Saved;
};

TEST_F(TimeZoneTest, BiasIsUtcMinusLocal) {
  // Not a bias expected below, so a call that sets nothing cannot pass as zero.
  int32_t bias = 12345;
  Use("UTC0");
  ASSERT_TRUE(GetLocalTimeBias(bias));
  EXPECT_EQ(bias, 0);
  Use("VLM-2");  // two hours east of Greenwich, no daylight saving
  ASSERT_TRUE(GetLocalTimeBias(bias));
  EXPECT_EQ(bias, -120);
  // In a TZ string a positive offset lies west of Greenwich, the same sign as the bias: 5 * 60 +
  // 30 = 330 minutes, where the zone before gave -120.
  Use("VLM+5:30");
  ASSERT_TRUE(GetLocalTimeBias(bias));
  EXPECT_EQ(bias, 330);
}

TEST_F(TimeZoneTest, LocalTimeIsTheWallClock) {
  // With local time equal to UTC, gmtime_r can supply the expected fields.
  Use("UTC0");
  TDateTimeFields before = GetLocalDateTime();
  std::time_t now = std::time(nullptr);
  TDateTimeFields after = GetLocalDateTime();
  std::tm utc{};
  gmtime_r(&now, &utc);
  // tm counts years from 1900 and months from 0.
  TDateTimeFields expected = Fields(static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint16_t>(utc.tm_mon + 1),
                                    static_cast<uint16_t>(utc.tm_mday), static_cast<uint16_t>(utc.tm_hour),
                                    static_cast<uint16_t>(utc.tm_min), static_cast<uint16_t>(utc.tm_sec));
  // The clock may tick between the calls: one of the readings matches to the second.
  auto sameSecond = [&](TDateTimeFields f) {
    // std::time has whole seconds, so the expected fields carry no milliseconds.
    f.Millisecond = 0;
    return f == expected;
  };
  EXPECT_TRUE(sameSecond(before) || sameSecond(after));
  TDateTimeFields check;
  EXPECT_TRUE(UnpackDateTime(PackDateTime(after), check));
  EXPECT_LT(after.Millisecond, 1000);
}

}  // namespace
}  // namespace typs
