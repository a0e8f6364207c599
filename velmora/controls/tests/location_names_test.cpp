// Counters in location names and the name of the next new location.
#include "velmora/controls/ctl_location_names.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LocationNames, SplitNumberedName) {
  struct Case {
    const char16_t* text;
    bool ok;
    const char16_t *prefix, *digits;
    int64_t number;
    const char16_t* postfix;
    char16_t zero;
  } cases[] = {
      {u"Weld 007", true, u"Weld ", u"007", 7, u"", u'0'},
      {u"A12b (3)", true, u"A", u"12", 12, u"b", u'0'},
      {u"Spot (4)", false},
      {u"(3)", false},
      {u"-", false},
      {u"", false},
      {u"1,5", true, u"1,", u"5", 5, u"", u'0'},
      {u"W-103", true, u"W-", u"103", 103, u"", u'0'},
      {u"W 2147483647", true, u"W ", u"2147483647", 2147483647, u"", u'0'},
      {u"W 2147483648", false},  // above the 32-bit range
      {u"W 99999999999999999999999", false},
      {u"\u0644\u062D\u0627\u0645 \u0660\u0663", true, u"\u0644\u062D\u0627\u0645 ", u"\u0660\u0663", 3, u"",
       u'\u0660'},                                         // Arabic-Indic digits keep their script
      {u"X 1\u0662", true, u"X ", u"1\u0662", 12, u"", u'0'},  // mixed scripts: ASCII
      {u"P4 (2) end", true, u"P", u"4", 4, u" (2) end", u'0'},  // " (n)" only dropped at the very end
      {u"P4 (x)", true, u"P", u"4", 4, u" (x)", u'0'},
      {u"P4 (12)", true, u"P", u"4", 4, u"", u'0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.text));
    TNumberedName n;
    ASSERT_EQ(SplitNumberedName(c.text, n), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(n.Prefix, c.prefix);
    EXPECT_EQ(n.Digits, c.digits);
    EXPECT_EQ(n.Number, c.number);
    EXPECT_EQ(n.Postfix, c.postfix);
    EXPECT_EQ(n.DigitZero, c.zero);
  }
}

TEST(LocationNames, NextName) {
  const size_t none = SIZE_MAX;
  struct Case {
    std::vector<String> names;
    size_t templ;  // none: no template row
    const char16_t* expected;
  } cases[] = {
      {{}, none, u"Spot Weld"},
      {{u"Spot Weld"}, none, u"Spot Weld 2"},
      {{u"Spot Weld", u"Spot Weld 2"}, none, u"Spot Weld 3"},
      {{u"Weld 09"}, 0, u"Weld 10"},
      {{u"Weld 99"}, 0, u"Weld 100"},
      {{u"W 2", u"W 4"}, 1, u"W 6"},  // step 2, "W 4" itself taken
      {{u"W 2", u"W 4", u"W 6"}, 0, u"W 8"},
      {{u"W-101", u"W-102", u"W-103"}, 2, u"W-104"},
      {{u"W-101", u"W-102", u"W-103"}, 0, u"W-104"},
      {{u"Door"}, 0, u"Door 2"},
      {{u"Door", u"Door 2"}, 0, u"Door 3"},
      {{u"W 2147483647"}, 0, u"W 2147483648"},  // counts on past 32 bits
      {{u"B\u0660\u0669"}, 0, u"B\u0661\u0660"},
      {{u"A12b (3)"}, 0, u"A12b"},  // the counter itself is free: " (3)" is no part of it
      {{u"A12b", u"A13b"}, 0, u"A14b"},
      {{u"w 1"}, 0, u"w 2"},
      {{u"W 1", u"w 2"}, 0, u"W 2"},  // case counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.expected));
    const size_t* t = c.templ == none ? nullptr : &c.templ;
    EXPECT_EQ(NameForNewLocation(c.names, t, u"Spot Weld"), c.expected);
  }
  EXPECT_EQ(NameStep({u"W 2", u"W 4"}, 1), 2);
  EXPECT_EQ(NameStep({u"W 3", u"W 4"}, 1), 1);
  EXPECT_EQ(NameStep({u"W 2", u"X 3"}, 0), 1);
}

}  // namespace
}  // namespace velmora
