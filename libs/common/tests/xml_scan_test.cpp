// The vector scanning and decoding loops of the XML readers give what plain
// byte-by-byte loops give, for inputs of every length around the vector
// width, with the stop characters at every place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "libs/common/xml_reference.h"

using namespace common;
using namespace common::xml_detail;

namespace {

// Random strings of the given units, lengths 0 to 70.
template <typename C>
std::vector<std::basic_string<C>> RandomTexts(const std::basic_string<C>& alphabet, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::basic_string<C>> texts;
  for (int i = 0; i < 3000; ++i) {
    std::basic_string<C> text(random() % 71, C(' '));
    for (C& c : text) c = alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  return texts;
}

template <typename C>
size_t FirstOf(const std::basic_string<C>& text, const std::basic_string<C>& stops) {
  for (size_t i = 0; i < text.size(); ++i)
    if (stops.find(text[i]) != std::basic_string<C>::npos) return i;
  return text.size();
}

// The former decoding: cut at the first zero byte, then runs between "&"
// decoded one by one and each "&" taken as a reference where it is one.
std::u16string DecodeByRuns(std::string bytes, const char16_t* ansi) {
  bytes = bytes.substr(0, bytes.find('\0'));
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  std::u16string out;
  while (p < end) {
    const uint8_t* run = p;
    while (p < end && *p != '&') ++p;
    std::u16string units(static_cast<size_t>(p - run) + 1, u'\0');
    if (ansi) {
      units.clear();
      for (const uint8_t* q = run; q < p; ++q) units.push_back(*q < 0x80 ? *q : ansi[*q]);
    } else {
      units.resize(DecodeUtf8(run, static_cast<size_t>(p - run), units.data()));
    }
    out += units;
    if (p == end) break;
    uint32_t code = 0;
    if (const size_t len = ParseXmlReference(p, end, code)) {
      AppendCodePoint(out, code);
      p += len;
    } else {
      out.push_back(u'&');
      ++p;
    }
  }
  return out;
}

}  // namespace

TEST(XmlScan, UnitStopsAndNames) {
  // Built with its length: the NUL in it is one of the units.
  static const char16_t kAlphabet[] = u"ab<&\r\n\"'\0-_:9Z \u00E9\u3042\uFFFF\u0130";
  const std::u16string alphabet(kAlphabet, sizeof kAlphabet / sizeof kAlphabet[0] - 1);
  for (const std::u16string& text : RandomTexts(alphabet, 1)) {
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    ASSERT_EQ(FindTextStop(p, end) - p, static_cast<ptrdiff_t>(FirstOf(text, std::u16string(u"<&\r\n\0", 5))));
    ASSERT_EQ(FindValueStop(p, end, u'"') - p, static_cast<ptrdiff_t>(FirstOf(text, std::u16string(u"\"&\r\n\0", 5))));
    size_t name = 0;
    while (name < text.size() && IsNameUnit(text[name])) ++name;
    TXmlNameHead head;
    ASSERT_EQ(ScanName(p, end, head), name) << text.size();
    uint16_t units[8] = {};
    for (size_t i = 0; i < name && i < 8; ++i) units[i] = text[i];
    ASSERT_EQ(std::memcmp(&head, units, sizeof units), 0);
  }
}

TEST(XmlScan, ByteStopsAndNames) {
  static const char kAlphabet[] = "ab<&\r\n\"'\0-_:9Z \xC3\xA9\xFF";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);  // with its NUL
  for (const std::string& text : RandomTexts(alphabet, 2)) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    ASSERT_EQ(FindByteStop(p, end, '<', '\r', '\n') - p, static_cast<ptrdiff_t>(FirstOf(text, std::string("<\r\n"))));
    size_t name = 0;
    while (name < text.size() && IsNameUnit(static_cast<uint8_t>(text[name]))) ++name;
    TXmlNameHead head;
    ASSERT_EQ(ScanName(p, end, head), name);
    uint16_t units[8] = {};
    for (size_t i = 0; i < name && i < 8; ++i) units[i] = static_cast<uint8_t>(text[i]);
    ASSERT_EQ(std::memcmp(&head, units, sizeof units), 0);
  }
}

TEST(XmlScan, TextDecodingInOnePassMatchesDecodingByRuns) {
  // Pieces: ASCII, references good and bad, zero bytes, UTF-8 of every
  // length, and broken sequences (lone continuation, cut-off lead bytes,
  // overlong and surrogate forms).
  const std::vector<std::string> pieces = {"a",        "xyz ",    "&amp;", "&#233;", "&#x1F600;", "&bogus;", "&",
                                           "&#0;",     "\n",      std::string(1, '\0'), "\xC3\xA9", "\xE2\x82\xAC",
                                           "\xF0\x9F\x98\x80", "\x80", "\xC3",    "\xE2\x82", "\xE0\x80\x80",
                                           "\xED\xA0\x80",     "\xFF", "0123456789abcdef"};
  char16_t ansi[256];
  for (int b = 0; b < 256; ++b) ansi[b] = static_cast<char16_t>(b < 0x80 ? b : 0x400 + b);
  std::mt19937 random(3);
  for (int i = 0; i < 5000; ++i) {
    std::string bytes;
    for (size_t n = random() % 12; n > 0; --n) bytes += pieces[random() % pieces.size()];
    for (const char16_t* table : {static_cast<const char16_t*>(nullptr), static_cast<const char16_t*>(ansi)}) {
      std::u16string out(bytes.size() + 1, u'\0');
      out.resize(DecodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(), table));
      ASSERT_EQ(out, DecodeByRuns(bytes, table)) << testing::PrintToString(bytes) << (table ? " ANSI" : " UTF-8");
    }
  }
}

TEST(XmlScan, LongNamesEndWhereTheyEnd) {
  // Names of every length up to 30 with the text ending at the name, or one
  // stop unit after it: both vector blocks and the tail loop.
  for (size_t length = 1; length <= 30; ++length) {
    for (const char* after : {"", "=", " ", "\xC3"}) {
      std::string bytes;
      for (size_t i = 0; i < length; ++i) bytes += "ab-:_9Z"[i % 7];
      bytes += after;
      const std::u16string units(bytes.begin(), bytes.end());
      TXmlNameHead head;
      ASSERT_EQ(ScanName(units.data(), units.data() + units.size(), head), length);
      const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
      ASSERT_EQ(ScanName(b, b + bytes.size(), head), length);
    }
  }
}

TEST(XmlScan, ShortTextsAreStoredOnceAndKeptApart) {
  TXmlArena arena;
  TXmlShortTexts table;
  // Every length up to the limit, with the readable units ending right at
  // the text or a few units after it (the copy instead of the wide read).
  std::u16string last;
  for (size_t n = 1; n <= TXmlShortTexts::kMaxUnits; ++n) {
    for (size_t slack : {0, 1, 7, 16}) {
      std::u16string buffer(n + slack, u'x');
      for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(u'a' + (i * 7 + n) % 26);
      const std::u16string text = buffer.substr(0, n);
#if defined(__SSE2__)
      // The key from sixteen loaded units is the key from the text.
      if (buffer.size() >= 16) {
        uint64_t fromText[4], fromUnits[4];
        ASSERT_TRUE(ShortTextKey(text.data(), n, text.data() + n, fromText));
        ShortTextKey(LoadUnits16(buffer.data()), n, fromUnits);
        EXPECT_EQ(std::memcmp(fromText, fromUnits, sizeof fromText), 0) << n;
        const std::string bytes(buffer.begin(), buffer.end());
        ShortTextKey(LoadUnits16(reinterpret_cast<const uint8_t*>(bytes.data())), n, fromUnits);
        EXPECT_EQ(std::memcmp(fromText, fromUnits, sizeof fromText), 0) << n;
      }
#endif
      StringView first, again;
      ASSERT_TRUE(StoreShortText(table, arena, buffer.data(), n, buffer.data() + buffer.size(), first));
      ASSERT_TRUE(StoreShortText(table, arena, text.data(), n, text.data() + n, again));
      ASSERT_EQ(std::u16string(first), text);
      EXPECT_EQ(first.data(), again.data()) << n;  // one copy
      // The bytes of the same text find the same copy.
      const std::string bytes(text.begin(), text.end());
      StringView fromBytes;
      const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
      ASSERT_TRUE(StoreShortText(table, arena, b, n, b + n, fromBytes));
      EXPECT_EQ(fromBytes.data(), first.data());
      // A text differing in its last unit only is stored apart.
      std::u16string other = text;
      other.back() = u'#';
      StringView different;
      ASSERT_TRUE(StoreShortText(table, arena, other.data(), n, other.data() + n, different));
      EXPECT_EQ(std::u16string(different), other);
      EXPECT_EQ(std::u16string(first), text);  // not overwritten
      last = text;
    }
  }
  // Bytes that need decoding are left to the caller, wherever they stand.
  for (const std::string& bytes : {std::string("caf\xC3\xA9"), std::string("a&amp;b"), std::string("a\0b", 3)}) {
    StringView text;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_FALSE(StoreShortText(table, arena, b, bytes.size(), b + bytes.size(), text)) << bytes;
  }
  // A decoded text is shared with an equal one, its room given back. (The
  // table keeps the latest text of each slot: the text is entered again.)
  const std::u16string text = last;
  StringView current;
  ASSERT_TRUE(StoreShortText(table, arena, text.data(), text.size(), text.data() + text.size(), current));
  char16_t* room = arena.AllocateChars(TXmlShortTexts::kMaxUnits);
  std::copy(text.begin(), text.end(), room);
  const StringView shared = ShareDecodedText(table, arena, room, TXmlShortTexts::kMaxUnits, text.size());
  EXPECT_EQ(shared.data(), current.data());
  EXPECT_EQ(arena.AllocateChars(TXmlShortTexts::kMaxUnits), room);  // given back
}

TEST(XmlScan, ShortTextsWithReferencesAreDecodedOncePerSource) {
  TXmlArena arena;
  TXmlShortTexts table;
  int decodes = 0;
  const auto decode = [&decodes](const auto* p, size_t n, char16_t* out) {
    ++decodes;
    std::u16string units;
    for (size_t i = 0; i < n; ++i) units.push_back(static_cast<char16_t>(p[i]));
    const String text = DecodeXmlEntities(units);
    std::copy(text.begin(), text.end(), out);
    return text.size();
  };
  const struct {
    std::u16string Source;
    std::u16string Text;
  } cases[] = {{u"&#181;m", u"\u00B5m"}, {u"&lt;3&gt;", u"<3>"}, {u"&amp;", u"&"}, {u"&bogus;", u"&bogus;"},
               {u"&#x1F600;", u"\U0001F600"}, {u"a&amp;b&amp;c&amp;", u"a&b&c&"}};
  for (const auto& c : cases) {
    StringView first, again, fromBytes;
    ASSERT_TRUE(StoreShortEncoded(table, arena, c.Source.data(), c.Source.size(), c.Source.data() + c.Source.size(),
                                  first, decode));
    EXPECT_EQ(std::u16string(first), c.Text);
    const int decoded = decodes;
    ASSERT_TRUE(StoreShortEncoded(table, arena, c.Source.data(), c.Source.size(), c.Source.data() + c.Source.size(),
                                  again, decode));
    const std::string bytes(c.Source.begin(), c.Source.end());
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_TRUE(StoreShortEncoded(table, arena, b, bytes.size(), b + bytes.size(), fromBytes, decode));
    EXPECT_EQ(decodes, decoded);  // found by its source, not decoded again
    EXPECT_EQ(again.data(), first.data());
    EXPECT_EQ(fromBytes.data(), first.data());
  }
  // Two sources for one text share the decoded copy.
  StringView viaName, viaNumber;
  const std::u16string name = u"x&lt;", number = u"x&#60;";
  ASSERT_TRUE(StoreShortEncoded(table, arena, name.data(), name.size(), name.data() + name.size(), viaName, decode));
  ASSERT_TRUE(
      StoreShortEncoded(table, arena, number.data(), number.size(), number.data() + number.size(), viaNumber, decode));
  EXPECT_EQ(viaName.data(), viaNumber.data());
  // Bytes other than ASCII are left to the caller.
  const std::string accented = "caf\xC3\xA9&amp;";
  const auto* b = reinterpret_cast<const uint8_t*>(accented.data());
  StringView text;
  EXPECT_FALSE(StoreShortEncoded(table, arena, b, accented.size(), b + accented.size(), text, decode));
}
