/*
 * Checks TRegEx: replacement with groups, anchored matching, and the exception for a pattern that
 * does not compile.
 */
#include "platform/rtl/rtl_regex.h"

#include <gtest/gtest.h>

namespace platform::rtl {
namespace {

TEST(RegEx, ReplacesEveryMatchWithGroups) {
  // The group keeps three decimals and the rest of the match drops up to twelve more, so
  // 0.123456789 becomes 0.123, while 12.5 has too few decimals to match.
  const String cut =
      TRegEx::Replace(uR"({"T":0.123456789,"E":12.5,"B":3.1415926535897})", uR"((\d\.\d{3})\d{1,12})", u"$1");
  EXPECT_EQ(cut, uR"({"T":0.123,"E":12.5,"B":3.141})");
  // A result longer than the first guess of its size.
  EXPECT_EQ(TRegEx::Replace(u"ab", u"b", String(500, u'x')), u"a" + String(500, u'x'));
  EXPECT_EQ(TRegEx::Replace(u"äöü", u"ö", u"o"), u"äoü");
  EXPECT_TRUE(TRegEx(u"^feedback-\\d+\\.xml$").IsMatch(u"feedback-12.xml"));
  EXPECT_FALSE(TRegEx(u"^feedback-\\d+\\.xml$").IsMatch(u"feedback.xml"));
  EXPECT_THROW(TRegEx(u"(unclosed"), ERegularExpressionError);
}

}  // namespace
}  // namespace platform::rtl
