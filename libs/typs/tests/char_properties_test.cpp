/*
 * Checks the digit, lower-case and minus-sign functions for UTF-16 units, partly against the
 * Unicode data files installed on the system and partly against hand-picked cases. The fixture
 * parses those files into containers looked up by code point before the body of each of its tests
 * runs. Two of these tests then walk the whole 16-bit range, derive the expected answer from the
 * containers and compare it with the function's. The tests outside the fixture need no data files.
 */
#include "libs/typs/char_properties.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace typs {
namespace {

// The character table must equal what the Unicode data files say about
// Unicode 6.0: read them here, independently of the generator.
class UnicodeDataTest : public ::testing::Test {
 protected:
  static constexpr const char* Folder = "/usr/share/unicode/";

  static std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, sep)) out.push_back(field);
    // getline yields nothing after a trailing separator, so "a;b;" would give two fields; the
    // empty third is added to keep field positions right.
    if (!line.empty() && line.back() == sep) out.emplace_back();
    return out;
  }

  static std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    // A string of blanks alone gives an empty one, which is how SetUp recognises lines to skip.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  }

  void SetUp() override {
    std::ifstream ages(std::string(Folder) + "DerivedAge.txt");
    std::ifstream data(std::string(Folder) + "UnicodeData.txt");
    // A fatal failure here keeps the test body from running on empty containers.
    ASSERT_TRUE(ages && data) << "the Debian package unicode-data is needed";
    // Covers the whole code space, because the age file also lists ranges above 0xFFFF, which the
    // loop below marks too.
    InSix.assign(0x110000, false);
    std::string line;
    while (std::getline(ages, line)) {
      // Without a '#', find gives npos and substr keeps the whole line.
      line = Trimmed(line.substr(0, line.find('#')));
      if (line.empty()) continue;
      std::vector<std::string> f = Split(line, ';');
      std::string range = Trimmed(f[0]);
      size_t dots = range.find("..");
      long first = std::stol(range.substr(0, dots), nullptr, 16);
      // "0030..0039" gives 0x30 to 0x39; an entry without dots is a range of one.
      long last = dots == std::string::npos ? first : std::stol(range.substr(dots + 2), nullptr, 16);
      std::string version = Trimmed(f[1]);
      // stoi stops at the dot, so "5.2" gives 5 and 2 and is accepted, while "6.1" is not.
      int major = std::stoi(version), minor = std::stoi(version.substr(version.find('.') + 1));
      if (major < 6 || (major == 6 && minor == 0)) {
        for (long c = first; c <= last; ++c) InSix[c] = true;
      }
    }
    while (std::getline(data, line)) {
      std::vector<std::string> f = Split(line, ';');
      long c = std::stol(f[0], nullptr, 16);
      if (c > 0xFFFF) continue;
      // Field 8 is the numeric value, kept as text because it can be a fraction; field 6 is the
      // decimal digit value and field 13 the simple lower-case mapping in hexadecimal.
      if (!f[8].empty()) Numeric[c] = f[8];
      if (!f[6].empty()) Decimal[c] = std::stoi(f[6]);
      if (!f[13].empty()) Lower[c] = std::stol(f[13], nullptr, 16);
    }
  }

  std::vector<bool> InSix;
  std::map<long, std::string> Numeric;
  std::map<long, int> Decimal;
  std::map<long, long> Lower;
};

TEST_F(UnicodeDataTest, DigitTableIsUnicode60NumericValuesZeroToNine) {
  int digits = 0;
  for (long c = 0; c < 0x10000; ++c) {
    int expected = -1;
    auto it = Numeric.find(c);
    // stol would read "1/2" as 1, so fractions are ruled out before the conversion.
    if (InSix[c] && it != Numeric.end() && it->second.find('/') == std::string::npos) {
      long v = std::stol(it->second);
      if (v >= 0 && v <= 9) expected = static_cast<int>(v);
    }
    if (expected >= 0) ++digits;
    ASSERT_EQ(CharDigitValue(static_cast<char16_t>(c)), expected) << std::hex << "U+" << c;
  }
  // The fixed total also catches data that was parsed too sparsely, should the table happen to
  // agree with it.
  EXPECT_EQ(digits, 530);
}

TEST_F(UnicodeDataTest, LowerCaseTableIsUnicode60SimpleMappings) {
  int mapped = 0;
  for (long c = 0; c < 0x10000; ++c) {
    long expected = c;
    auto it = Lower.find(c);
    // A mapping whose target came after 6.0 did not exist in 6.0 (the
    // Cherokee capitals got their small letters in 8.0).
    if (InSix[c] && it != Lower.end() && InSix[it->second]) expected = it->second;
    if (expected != c) ++mapped;
    ASSERT_EQ(static_cast<long>(UnicodeLowerChar(static_cast<char16_t>(c))), expected) << std::hex << "U+" << c;
  }
  EXPECT_EQ(mapped, 998);
  // One of those Cherokee capitals, checked by name: it maps to itself.
  EXPECT_EQ(UnicodeLowerChar(0x13A0), 0x13A0);
}

TEST_F(UnicodeDataTest, DigitBlocksAreDecimalDigitSequences) {
  for (char16_t zero : DigitBlockZeros) {
    for (int v = 0; v <= 9; ++v) {
      char16_t c = static_cast<char16_t>(zero + v);
      // The count comes first because operator[] inserts 0 for a missing key, which would pass as
      // the digit zero.
      ASSERT_EQ(Decimal.count(c), 1u) << std::hex << "U+" << int(c);
      EXPECT_EQ(Decimal[c], v);
      char16_t foundZero = 0;
      EXPECT_EQ(UnicodeDigitValueEx(c, foundZero), v);
      EXPECT_EQ(foundZero, zero);
    }
  }
}

TEST(CharPropertiesTest, DigitTests) {
  struct Case {
    char16_t c;
    int block;  // UnicodeDigitValue
    char16_t zero;
    int table;  // CharDigitValue
  };
  // 0x065F and 0x066A lie just outside the Arabic-Indic digits 0x0660 to 0x0669. The last entries
  // have a numeric value in the table but belong to no digit block, so the two functions differ on
  // them.
  const Case cases[] = {
      {u'0', 0, u'0', 0},     {u'7', 7, u'0', 7},     {u'a', -1, u'0', -1},
      {0x0663, 3, 0x0660, 3}, {0x065F, -1, u'0', -1}, {0x066A, -1, u'0', -1},
      {0xFF19, 9, 0xFF10, 9}, {0x00B2, -1, u'0', 2},  {0x2460, -1, u'0', 1},  // superscript two, circled one
      {0x2168, -1, u'0', 9},  {0x216A, -1, u'0', -1}, {0x1A80, -1, u'0', 0},  // Roman nine, Roman eleven, Tai Tham
  };
  for (const Case& k : cases) {
    // A value no case expects, so the check below fails unless the function sets the zero for
    // non-digits as well.
    char16_t zero = 0x1234;
    EXPECT_EQ(UnicodeDigitValue(k.c), k.block) << std::hex << int(k.c);
    EXPECT_EQ(UnicodeDigitValueEx(k.c, zero), k.block) << std::hex << int(k.c);
    EXPECT_EQ(zero, k.zero) << std::hex << int(k.c);
    EXPECT_EQ(CharDigitValue(k.c), k.table) << std::hex << int(k.c);
  }
}

TEST(CharPropertiesTest, MinusSigns) {
  EXPECT_TRUE(IsMinusSign(u'-'));
  EXPECT_TRUE(IsMinusSign(0x2212));
  EXPECT_TRUE(IsMinusSign(0xFF0D));
  EXPECT_FALSE(IsMinusSign(0x2010));  // hyphen
  EXPECT_FALSE(IsMinusSign(u'+'));
}

TEST(CharPropertiesTest, FoldingAndLowerCaseKeepTheLength) {
  EXPECT_EQ(FoldUnicodeDigits(u"\u0663"), u"3");
  // The superscript two stays although CharDigitValue gives 2 for it: folding replaces digits of
  // the decimal blocks.
  EXPECT_EQ(FoldUnicodeDigits(u"x\u00B2\u0669\uFF10 7"), u"x\u00B29\x30 7");
  // The simple mapping gives a single i; the full Unicode mapping adds a combining dot and would
  // lengthen the text.
  EXPECT_EQ(UnicodeLowerCase(u"\u0130"), u"i");
  // The capital sigma ends its word yet becomes the ordinary small sigma, not the final form: the
  // mapping ignores context.
  EXPECT_EQ(UnicodeLowerCase(u"ABC \u1E9E \u0391\u03A3"), u"abc \u00DF \u03B1\u03C3");
  // Surrogate halves are units like any other: left alone.
  EXPECT_EQ(UnicodeLowerCase(u"\U00010400"), u"\U00010400");
  EXPECT_EQ(UnicodeLowerCase(u""), u"");
}

}  // namespace
}  // namespace typs
