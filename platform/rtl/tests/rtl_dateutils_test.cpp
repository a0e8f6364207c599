/*
 * Checks the encoding of dates as day numbers with the time as a fraction, and the reading of ISO
 * 8601 text into the same form.
 */
#include "platform/rtl/rtl_dateutils.h"

#include <gtest/gtest.h>

namespace platform::rtl {
namespace {

// Day 0 is 1899-12-30, and 18:00 adds 18/24 = 0.75. Before day 0 the time still counts away from
// zero: noon on day -1 is -1.5, not -0.5.
TEST(DateUtilsTest, EncodeDateTime) {
  TDateTime v = 0;
  ASSERT_TRUE(TryEncodeDateTime(1899, 12, 30, 0, 0, 0, 0, v));
  EXPECT_EQ(v, 0.0);
  ASSERT_TRUE(TryEncodeDateTime(2024, 2, 29, 18, 0, 0, 0, v));
  EXPECT_DOUBLE_EQ(v, 45351.75);
  ASSERT_TRUE(TryEncodeDateTime(1899, 12, 29, 12, 0, 0, 0, v));
  EXPECT_DOUBLE_EQ(v, -1.5);
  EXPECT_FALSE(TryEncodeDateTime(2023, 2, 29, 0, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeDateTime(2023, 1, 1, 24, 0, 0, 0, v));
}

// An offset is taken off to give UTC, so 20:00+02:00 and 12:30-0530 both come to 18:00, or .75.
TEST(DateUtilsTest, ISO8601) {
  struct Case {
    const char16_t* text;
    bool ok;
    double value;
  } cases[] = {
      {u"2024-02-29", true, 45351.0},
      {u"2024-02-29T18:00", true, 45351.75},
      {u"2024-02-29T18:00:00Z", true, 45351.75},
      {u"2024-02-29T18:00:00.500", true, 45351.75 + 0.5 / 86400},
      {u"2024-02-29T20:00:00+02:00", true, 45351.75},
      {u"2024-02-29T12:30:00-0530", true, 45351.75},
      {u"2024-02-29T19:00:00+01", true, 45351.75},
      {u"2024-02-29 18:00:00", false, 0},
      {u"2024-02-30T18:00:00", false, 0},
      {u"2024-2-29", false, 0},
      {u"2024-02-29T18:00:00+1", false, 0},
      {u"2024-02-29T18:00:00.", false, 0},
      {u"yesterday", false, 0},
      {u"", false, 0},
  };
  for (const Case& c : cases) {
    TDateTime v = -7;
    EXPECT_EQ(TryISO8601ToDate(c.text, v), c.ok) << StringToUtf8(c.text);
    if (c.ok) {
      // The tolerance of 1e-9 days is about 0.09 milliseconds.
      EXPECT_NEAR(v, c.value, 1e-9) << StringToUtf8(c.text);
    }
  }
  TDateTime v = 0;
  // With false the offset is not applied: 20:00 stays 20/24.
  ASSERT_TRUE(TryISO8601ToDate(u"2024-02-29T20:00:00+02:00", v, false));
  EXPECT_DOUBLE_EQ(v, 45351.0 + 20.0 / 24);
}

}  // namespace
}  // namespace platform::rtl
