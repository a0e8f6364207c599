/*
 * Follows the shared date and time names from their English defaults through a load of
 * translations to a second load without effect. The steps sit in one test because their order
 * matters: a load counts once in the process.
 */
#include "libs/typs/date_time_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libs/typs/translation.h"

namespace typs {
namespace {

void Translate(const char* key, const char* text) {
  AddTranslationPair(platform::rtl::Str(key), platform::rtl::TJSONValue(text));
}

TEST(DateTimeNamesTest, EnglishUntilLoadedThenTranslatedOnce) {
  // Held across the loads, so the later checks also show that loading changes this same object in
  // place.
  const TDateTimeNames& names = DateTimeNames();
  EXPECT_EQ(names.ShortMonthNames[0], u"Jan");
  EXPECT_EQ(names.LongMonthNames[11], u"December");
  EXPECT_EQ(names.ShortDayNames[0], u"Sun");
  EXPECT_EQ(names.LongDayNames[6], u"Saturday");
  EXPECT_EQ(names.Today, u"Today");

  Translate("[month]{short-03}Mar", "Mär");
  Translate("[month]{long-05}May", "Mai");
  // Numbers in the keys count from 1, with Sunday as day 1: long-2 lands at index 1 and short-7 at
  // index 6.
  Translate("[day]{long-2}Monday", "Montag");
  Translate("[day]{short-7}Sat", "Sa");
  Translate("[date]Yesterday", "Gestern");
  LoadDateTimeNames();
  EXPECT_EQ(names.ShortMonthNames[2], u"M\u00E4r");
  EXPECT_EQ(names.LongMonthNames[4], u"Mai");
  EXPECT_EQ(names.LongMonthNames[5], u"June");  // no translation: the English text
  EXPECT_EQ(names.LongDayNames[1], u"Montag");
  EXPECT_EQ(names.ShortDayNames[6], u"Sa");
  EXPECT_EQ(names.Yesterday, u"Gestern");
  EXPECT_EQ(names.Today, u"Today");

  // Once per run: a later load changes nothing.
  Translate("[date]Today", "Heute");
  LoadDateTimeNames();
  EXPECT_EQ(names.Today, u"Today");
}

}  // namespace
}  // namespace typs
