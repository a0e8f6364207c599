/*
 * Checks that text becomes 64-bit integers and GUIDs, and integers become text, by comparing calls
 * with literal expectations. ParseInt64 reads from a position inside a text and reports a result
 * code, the value and the new position, while TryParseInt64 accepts only a text that is a number
 * from end to end. Digits of several scripts are read, and FormatInt64Digits output is fed back to
 * TryParseInt64 to show that the two agree.
 */
#include "libs/typs/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace typs {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// As text this value can be written but not read back: the parser reports overflow for it, so the
// lowest number it reads is -kMax.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(ParseInt64Test, ReadsAtPositionWithinMaximum) {
  struct Case {
    const char16_t* text;
    size_t start;
    // Limits the characters read, sign included; -1 sets no limit and 0 leaves nothing to read.
    int max;
    TParseIntResult result;
    int64_t value;
    size_t end;  // position afterwards
  };
  const Case cases[] = {
      {u"42", 0, -1, pirNumber, 42, 2},
      {u"ab-17cd", 2, -1, pirNumber, -17, 5},
      {u"\u221242", 0, -1, pirNumber, -42, 3},
      {u"-", 0, -1, pirNoNumber, 0, 0},
      {u"-x", 0, -1, pirNoNumber, 0, 0},
      {u"x1", 0, -1, pirNoNumber, 0, 0},
      {u"", 0, -1, pirNoNumber, 0, 0},
      {u"12", 2, -1, pirNoNumber, 0, 2},
      {u"12", 0, 0, pirNoNumber, 0, 0},
      {u"12345", 0, 3, pirNumber, 123, 3},   // the bound stops the number and its tail
      {u"-12345", 0, 3, pirNumber, -12, 3},  // the minus sign counts
      {u"-5", 0, 1, pirNoNumber, 0, 0},      // no room for the digit
      {u"9223372036854775807", 0, -1, pirNumber, kMax, 19},
      {u"-9223372036854775807", 0, -1, pirNumber, -kMax, 20},
      {u"9223372036854775808", 0, -1, pirOverflow, kMax, 19},
      {u"-9223372036854775808", 0, -1, pirOverflow, kMax, 20},      // stays positive
      {u"18446744073709551616123x", 0, -1, pirOverflow, kMax, 23},  // the tail is consumed
      {u"00000000000000000000000000042", 0, -1, pirNumber, 42, 29},
      // Digits of other scripts add their own values.
      {u"\u0664\u0662", 0, -1, pirNumber, 42, 2},
      {u"1\u0663\uFF15", 0, -1, pirNumber, 135, 3},
      {u"\uFF0D\u0967\u0966", 0, -1, pirNumber, -10, 3},
  };
  for (const Case& k : cases) {
    // Passed in as the start and changed by the call. Without a number it must come back unmoved,
    // even when a minus sign was seen.
    size_t pos = k.start;
    int64_t value = 0;
    EXPECT_EQ(ParseInt64(k.text, pos, k.max, value), k.result) << "text #" << (&k - cases);
    EXPECT_EQ(pos, k.end) << "text #" << (&k - cases);
    // Without a number the table's 0 is only a filler, so the value is not compared.
    if (k.result != pirNoNumber) {
      EXPECT_EQ(value, k.value) << "text #" << (&k - cases);
    }
  }
}

TEST(ParseInt64Test, TableVariantTakesEveryDigitValuedCharacter) {
  size_t pos = 0;
  int64_t value = 0;
  // Superscript two is no digit of a block, but the table gives it 2.
  EXPECT_EQ(ParseInt64(u"\u00B2", pos, -1, value), pirNoNumber);
  // Relies on the failed call above leaving pos at 0; from position 1 there would be nothing left
  // to read.
  EXPECT_EQ(TableParseInt64(u"\u00B2", pos, -1, value), pirNumber);
  EXPECT_EQ(value, 2);
  pos = 0;
  EXPECT_EQ(TableParseInt64(u"\u1A81\u1A80x", pos, -1, value), pirNumber);  // Tai Tham digits
  EXPECT_EQ(value, 10);
  EXPECT_EQ(pos, 2u);
}

TEST(TryParseInt64Test, WholeTextOnly) {
  int64_t value = 0;
  for (const char16_t* text : {u"-42", u"\u221242", u"\uFF0D42"}) {
    // Cleared so that the -42 of the previous pass cannot satisfy the check.
    value = 0;
    EXPECT_TRUE(TryParseInt64(text, value));
    EXPECT_EQ(value, -42);
  }
  EXPECT_TRUE(TryParseInt64(u"\u0664\u0662", value));
  EXPECT_EQ(value, 42);
  // None of the texts below would yield 7, so a partial result such as 12 from "12a" would show.
  value = 7;
  for (const char16_t* text : {u"", u"-", u"12a", u" 12", u"9223372036854775808", u"+5"}) {
    EXPECT_FALSE(TryParseInt64(text, value));
  }
  EXPECT_EQ(value, 7);  // untouched on failure
}

TEST(TryParseGuidTest, Forms) {
  // The last two groups fill the eight bytes in reading order: fedc gives FE, DC.
  const TGUID expected{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  for (const char16_t* text : {u"0123abcd-4567-89ef-fedc-ba9876543210", u"{0123ABCD-4567-89EF-FEDC-BA9876543210}",
                               u"{0123abcd-4567-89EF-fedc-BA9876543210}"}) {
    TGUID guid;
    EXPECT_TRUE(TryParseGuid(text, guid));
    EXPECT_EQ(guid, expected);
  }
  for (const char16_t* text : {
           u"", u"x0123abcd-4567-89ef-fedc-ba9876543210y",  // 38 without braces
           u"{0123abcd-4567-89ef-fedc-ba9876543210",        // 37
           u"0123abcd-4567-89ef-fedc-ba987654321g",         // not hexadecimal
           u"0123abcd-4567-89ef+fedc-ba9876543210",         // wrong separator
           u"0123abcd4-567-89ef-fedc-ba9876543210",         // separator displaced
           u"0123abcd-4567-89ef-fedcb-a9876543210",
           u"\uFF10123abcd-4567-89ef-fedc-ba9876543210",  // full-width digit
       }) {
    TGUID guid;
    // Prints the text's length, which several cases share at 36, so it narrows a failure down
    // without always naming the case.
    EXPECT_FALSE(TryParseGuid(text, guid)) << "case " << std::u16string(text).size();
  }
}

TEST(FormatInt64DigitsTest, WidthSignAndScripts) {
  // The width includes the sign: minus, two zeros and the 5 make 4.
  EXPECT_EQ(FormatInt64Digits(-5, u'0', 4), u"-005");
  EXPECT_EQ(FormatInt64Digits(0, u'0', 0), u"0");
  EXPECT_EQ(FormatInt64Digits(kMin, u'0', 0), u"-9223372036854775808");
  EXPECT_EQ(FormatInt64Digits(kMax, u'0', 0), u"9223372036854775807");
  EXPECT_EQ(FormatInt64Digits(42, u'0', 1), u"42");
  EXPECT_EQ(FormatInt64Digits(7, u'0', 99), String(31, u'0') + u"7");  // clamped to 32
  EXPECT_EQ(FormatInt64Digits(7, u'0', -3), u"7");
  // The second argument is the script's zero, to which each digit is added; the minus stays ASCII.
  // Sign, one padding zero and four digits make 6.
  EXPECT_EQ(FormatInt64Digits(-2024, 0x0660, 6), u"-\u0660\u0662\u0660\u0662\u0664");
  // What is written reads back.
  int64_t back = 0;
  // Thirteen digits and a sign are padded to 20, so this also shows that leading zeros do not
  // disturb reading.
  ASSERT_TRUE(TryParseInt64(FormatInt64Digits(-1234567890123, 0x0966, 20), back));
  EXPECT_EQ(back, -1234567890123);
}

}  // namespace
}  // namespace typs
