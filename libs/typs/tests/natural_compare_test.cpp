#include "libs/typs/natural_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace typs {
namespace {

// The machine's locale must not matter: every test pins US English.
class NaturalCompareTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCollationLocale("en_US"); }
};

TEST_F(NaturalCompareTest, OrderedPairs) {
  struct Case {
    const char16_t* less;
    const char16_t* greater;
  };
  const Case cases[] = {
      {u"Item 2", u"Item 10"},
      {u"Item 9", u"item 10"},  // case does not matter while the numbers differ
      {u"Item", u"Item 2"},
      {u"abc", u"abcd"},
      {u"abc", u"abc1"},
      {u"", u"a"},
      {u"a", u"B"},     // lower-case a before upper-case B
      {u"a", u"A"},     // only case differs: the pass with case decides
      {u"a01", u"a1"},  // equal values: the whole texts decide
      {u"a1", u"ab"},   // digits before other characters
      {u"1abc", u"abc"},
      {u"x-3", u"x-5"},  // the minus is text, not a sign
      {u"v1.9.2", u"v1.10.0"},
      {u"Item \u0662", u"Item 10"},        // Arabic-Indic two
      {u"Item \u0967\u0966", u"Item 11"},  // Devanagari ten
      {u"resume", u"r\u00E9sum\u00E9"},    // accents count after letters
      {u"a b", u"a-b"},
      {u"co-op", u"coop"},
      // Beyond the 64-bit range the digit runs compare as text: "1..." < "9...".
      {u"x100000000000000000000", u"x99999999999999999999"},
      {u"x9223372036854775807", u"x9223372036854775808"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(NaturalCompare(k.less, k.greater), -1) << "#" << (&k - cases);
    EXPECT_EQ(NaturalCompare(k.greater, k.less), 1) << "#" << (&k - cases);
  }
  EXPECT_EQ(NaturalCompare(u"", u""), 0);
  EXPECT_EQ(NaturalCompare(u"Item 10", u"Item 10"), 0);
}

TEST_F(NaturalCompareTest, SinglePassWithAndWithoutCase) {
  EXPECT_EQ(NaturalCompareWithFlags(u"Item 2", u"item 2", NORM_IGNORECASE), 0);
  EXPECT_NE(NaturalCompareWithFlags(u"Item 2", u"item 2", 0), 0);
  // The pass alone finds equal values equal; NaturalCompare does not.
  EXPECT_EQ(NaturalCompareWithFlags(u"a01", u"a1", NORM_IGNORECASE), 0);
  EXPECT_EQ(NaturalCompareWithFlags(u"a01", u"a1", 0), 0);
  EXPECT_EQ(NaturalCompareWithFlags(u"a\u0661", u"a1", 0), 0);  // Arabic-Indic one is one
  EXPECT_EQ(NaturalCompareWithFlags(u"Item", u"", 0), 1);
  EXPECT_EQ(NaturalCompareWithFlags(u"", u"Item", 0), -1);
}

TEST_F(NaturalCompareTest, SortsFileNamesAsPeopleExpect) {
  std::vector<String> names = {u"scan 10.png", u"Scan 2.png",  u"scan 1.png",   u"scan 02.png",
                               u"scan.png",    u"scan 1a.png", u"Scan 100.png", u"scan 9.png"};
  std::sort(names.begin(), names.end(), [](const String& a, const String& b) { return NaturalCompare(a, b) < 0; });
  const std::vector<String> expected = {u"scan 1.png", u"scan 1a.png", u"scan 02.png",  u"Scan 2.png",
                                        u"scan 9.png", u"scan 10.png", u"Scan 100.png", u"scan.png"};
  EXPECT_EQ(names, expected);
}

TEST_F(NaturalCompareTest, TheLocaleDecides) {
  EXPECT_EQ(NaturalCompare(u"\u00E4", u"z"), -1);  // a-umlaut among the a's
  SetCollationLocale("sv_SE.UTF-8");
  EXPECT_EQ(CollationLocale(), "sv_SE");
  EXPECT_EQ(NaturalCompare(u"\u00E4", u"z"), 1);  // Swedish puts it after z
  SetCollationLocale("C");
  EXPECT_EQ(CollationLocale(), "");
  EXPECT_EQ(NaturalCompare(u"Item 2", u"Item 10"), -1);
}

}  // namespace
}  // namespace typs
