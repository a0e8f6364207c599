#include <gtest/gtest.h>

#include "platform/rtl/rtl_string.h"
#include "platform/rtl/rtl_utf8.h"

using namespace platform::rtl;

TEST(RtlString, Utf8RoundTripKeepsEveryPlane) {
  const String text = u"A\u00E9\u20AC\U0001F600z";
  const RawByteString utf8 = StringToUtf8(text);
  EXPECT_EQ(utf8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(Utf8ToString(utf8), text);
}

// The encoder one code point at a time, as StringToUtf8 was before its
// ASCII runs went eight units at a time.
RawByteString Utf8ByCodePoints(StringView text) {
  RawByteString out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(RtlString, Utf8OfAsciiRunsAndEveryOtherUnitAtEveryPlace) {
  // Units that look ASCII to a signed or a byte-wise test (0x8000 and up,
  // 0x0100 and up, 0x0080), surrogates whole and alone, NUL and DEL, at
  // every place of texts of 0 to 40 units.
  const char16_t others[] = {0x0000, 0x007F, 0x0080, 0x00E9, 0x0100, 0x0141, 0x20AC, 0x8000, 0xFF41, 0xFFFD, 0xD83D, 0xDE00};
  for (size_t length = 0; length <= 40; ++length) {
    String ascii(length, u'a');
    for (size_t i = 0; i < length; ++i) ascii[i] = static_cast<char16_t>(u'!' + (i * 7) % 90);
    ASSERT_EQ(StringToUtf8(ascii), Utf8ByCodePoints(ascii)) << length;
    for (size_t at = 0; at < length; ++at) {
      for (const char16_t other : others) {
        String text = ascii;
        text[at] = other;
        ASSERT_EQ(StringToUtf8(text), Utf8ByCodePoints(text)) << length << " " << at << " " << int(other);
      }
      String pair = ascii + u"😀";
      pair.insert(at, u"😀");
      ASSERT_EQ(StringToUtf8(pair), Utf8ByCodePoints(pair));
    }
  }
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

// The plain decoder, one byte or sequence at a time into a zero-filled
// string: the reference for the buffered one with its ASCII blocks.
String Utf8ToStringReference(std::string_view utf8) {
  String out(utf8.size(), u'\0');
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* end = p + utf8.size();
  char16_t* o = out.data();
  while (p < end) {
    if (*p < 0x80)
      *o++ = *p++;
    else
      p += platform::rtl::DecodeUtf8Sequence(p, end, o);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

TEST(RtlString, Utf8DecodingMatchesThePlainDecoder) {
  // Sequences valid and broken at every place across the 16-byte blocks and
  // the decoder's buffer (1,024 units), in texts up to 3,000 bytes.
  const std::string pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xE2\x82", "\xF0\x9F", "\x7F", std::string(1, '\0')};
  uint32_t seed = 46;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const size_t length : {0, 1, 15, 16, 17, 31, 33, 1000, 1024, 1040, 3000}) {
    std::string ascii(length, 'a');
    for (size_t i = 0; i < length; ++i) ascii[i] = static_cast<char>(' ' + next() % 95);
    ASSERT_EQ(platform::rtl::Utf8ToString(ascii), Utf8ToStringReference(ascii)) << length;
    for (int round = 0; round < 40; ++round) {
      std::string text = ascii;
      for (int k = 0; k < 1 + round % 4; ++k) text.insert(next() % (text.size() + 1), pieces[next() % std::size(pieces)]);
      ASSERT_EQ(platform::rtl::Utf8ToString(text), Utf8ToStringReference(text)) << length << " " << round;
    }
  }
  const std::string wide = [] {
    std::string s;
    for (int i = 0; i < 700; ++i) s += "\xF0\x9F\x98\x80";  // two units each, across the buffer's end
    return s;
  }();
  EXPECT_EQ(platform::rtl::Utf8ToString(wide), Utf8ToStringReference(wide));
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
