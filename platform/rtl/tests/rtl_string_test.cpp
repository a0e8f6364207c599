#include <gtest/gtest.h>

#include "platform/rtl/rtl_string.h"

using namespace platform::rtl;

TEST(RtlString, Utf8RoundTripKeepsEveryPlane) {
  const String text = u"A\u00E9\u20AC\U0001F600z";
  const RawByteString utf8 = StringToUtf8(text);
  EXPECT_EQ(utf8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(Utf8ToString(utf8), text);
}

TEST(RtlString, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* bytes;
    String expected;
  } cases[] = {
      {"a\x80z", u"a\uFFFDz"},                // lone continuation byte
      {"a\xC3", u"a\uFFFD"},                  // truncated at the end
      {"\xE2\x82z", u"\uFFFDz"},              // truncated in the middle
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong lead bytes are never valid
      {"\xED\xA0\x80", u"\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToString(c.bytes), c.expected) << c.bytes;
  EXPECT_EQ(StringToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST(RtlString, Windows1252BothWays) {
  EXPECT_EQ(Cp1252ToString("\x80\x9F\xE9\x81"), u"\u20AC\u0178\u00E9\u0081");
  EXPECT_EQ(StringToCp1252(u"\u20AC\u00E9\u4E2Dx"), "\x80\xE9?x");
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    EXPECT_EQ(StringToCp1252(Cp1252ToString(std::string(1, byte))), std::string(1, byte)) << b;
  }
}

TEST(RtlString, AsciiCaseAndTrim) {
  EXPECT_EQ(UpperCase(u"ab\u00E9z"), u"AB\u00E9Z");  // only A-Z fold
  EXPECT_TRUE(SameText(u"Hello", u"hELLO"));
  EXPECT_FALSE(SameText(u"\u00E9", u"\u00C9"));
  EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
  EXPECT_EQ(Trim(u"\t 42 \r\n"), u"42");
  EXPECT_EQ(TrimLeft(u"  x "), u"x ");
  EXPECT_EQ(TrimRight(u"  x "), u"  x");
  EXPECT_EQ(ReplaceAll(u"a\nb\n", u"\n", u"\r\n"), u"a\r\nb\r\n");
  EXPECT_EQ(SplitString(u"a/b//c", u'/'), (std::vector<String>{u"a", u"b", u"", u"c"}));
}

TEST(RtlString, IntegerTexts) {
  EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToHex(0xBEEF, 8), u"0000BEEF");
  EXPECT_EQ(IntToHex(0x123456789, 2), u"123456789");
}
