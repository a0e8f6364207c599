/*
 * Converts text between UTF-16, UTF-8 and Windows-1252 and supplies the comparing, trimming,
 * searching and number formatting built on UTF-16 units. The functions share no changing state and
 * return new strings, so results never point into their arguments. Both UTF-8 conversions have a
 * fast path for ASCII, using SSE2 where the build has it, and a slower one that gives the same
 * result for ASCII. Case-insensitive comparison rests on AsciiUpper alone, so letters outside A-Z
 * must match exactly.
 */
#include "platform/rtl/rtl_string.h"

#include <algorithm>

#include "platform/rtl/rtl_utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::rtl {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80 to 0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Picks the shortest form by range and puts six bits in each byte after the first: U+20AC gives E2
// 82 AC. Surrogates are not checked here; the caller replaces lone ones beforehand.
void AppendUtf8(RawByteString& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsTrimmed(char16_t c) { return c <= 0x20; }

}  // namespace

String Utf8ToString(std::string_view utf8) {
  // Every byte gives at most one UTF-16 unit (four bytes give two), so the
  // room is reserved once. The units are decoded into a small buffer that
  // stays in the cache and appended from there: the text is written once,
  // not zero-filled first and overwritten after.
  String out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* end = p + utf8.size();
  constexpr size_t kBuffer = 1024;
  char16_t buffer[kBuffer];
  while (p < end) {
    char16_t* o = buffer;
    // Room left for one more step: 16 units of ASCII or one sequence.
    char16_t* const full = buffer + kBuffer - 16;
    while (p < end && o <= full) {
#if defined(__SSE2__)
      if (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The mask collects the top bit of each byte, so zero means 16 ASCII bytes. Otherwise the
        // step below takes one character, and the block test is tried again from the new position.
        if (_mm_movemask_epi8(bytes) == 0) {
          const __m128i zero = _mm_setzero_si128();
          // Interleaving with zero bytes widens each byte to a little-endian UTF-16 unit, the low
          // eight first and the high eight after.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
          p += 16;
          o += 16;
          continue;
        }
      }
#endif
      // The decoder's result is added to p, so it must be at least 1 for the loop to advance, even
      // on bad input.
      if (*p < 0x80)
        *o++ = *p++;
      else
        p += DecodeUtf8Sequence(p, end, o);
    }
    out.append(buffer, static_cast<size_t>(o - buffer));
  }
  return out;
}

RawByteString StringToUtf8(StringView text) {
  // Runs of ASCII, most of any text, are narrowed eight units at a time
  // into room for the whole text; the first other unit goes on below.
  RawByteString out(text.size(), '\0');
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= text.size(); i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
    // A unit below 0x80 has none of the bits in 0xFF80 and compares equal to zero, which sets two
    // mask bits; 0xFFFF therefore means that all eight are ASCII.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
    // Stores only the low eight bytes, which keeps the write within the text's length.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.data() + i), _mm_packus_epi16(units, units));
  }
#endif
  // Finishes the last few units, or the ASCII ones ahead of the unit that stopped the block loop.
  for (; i < text.size() && text[i] < 0x80; ++i) out[i] = static_cast<char>(text[i]);
  if (i == text.size()) return out;
  // Cuts off the unused zero bytes, since AppendUtf8 adds at the end.
  out.resize(i);
  for (; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
      // step of i skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

char16_t Cp1252Char(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

String Cp1252ToString(std::string_view bytes) {
  String out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(Cp1252Char(static_cast<uint8_t>(b)));
  return out;
}

RawByteString StringToCp1252(StringView text, char replacement) {
  RawByteString out;
  out.reserve(text.size());
  for (char16_t c : text) {
    // U+0080 to U+009F are left out because those bytes mostly stand for other characters. The
    // table decides: U+20AC is at index 0 and gives 0x80, while U+0085 is not in it and is
    // replaced. A surrogate pair gives two replacements, one for each half.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const char16_t* hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), c);
    out.push_back(hit != std::end(kCp1252High) ? static_cast<char>(0x80 + (hit - kCp1252High)) : replacement);
  }
  return out;
}

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

String UpperCase(StringView s) {
  String out(s);
  for (auto& c : out) c = AsciiUpper(c);
  return out;
}

String LowerCase(StringView s) {
  String out(s);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

int CompareStr(StringView a, StringView b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Comparing in upper case affects the order too: '_' (0x5F) sorts after the letters, not before
// them as it would in lower case. When one text begins the other, the shorter comes first.
int CompareText(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Texts of different length can't be equal, so the size test spares the scan.
bool SameText(StringView a, StringView b) { return a.size() == b.size() && CompareText(a, b) == 0; }

String Trim(StringView s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return String(s.substr(b, e - b));
}

String TrimLeft(StringView s) {
  size_t b = 0;
  while (b < s.size() && IsTrimmed(s[b])) ++b;
  return String(s.substr(b));
}

String TrimRight(StringView s) {
  size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return String(s.substr(0, e));
}

// substr stops at the end of s, so a text shorter than the prefix just compares unequal.
bool StartsStr(StringView prefix, StringView s) { return s.substr(0, prefix.size()) == prefix; }
bool EndsStr(StringView suffix, StringView s) {
  // The size test must come first, or the unsigned subtraction would wrap around.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool StartsText(StringView prefix, StringView s) {
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

String ReplaceAll(StringView s, StringView from, StringView to) {
  // An empty text is found at every position without moving pos, so the loop would never end.
  if (from.empty()) return String(s);
  String out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = s.find(from, pos);
    if (hit == StringView::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // Goes on behind the match, so inserted text is not searched again: "aaa" with "aa" replaced
    // by "b" gives "ba".
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::vector<String> SplitString(StringView s, char16_t delimiter) {
  std::vector<String> parts;
  size_t start = 0;
  for (;;) {
    const size_t hit = s.find(delimiter, start);
    if (hit == StringView::npos) {
      // The rest is added even when empty, so there is at least one part: "" gives one empty part
      // and "a," gives "a" and "".
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, hit - start));
    start = hit + 1;
  }
}

String UIntToStr(uint64_t value) {
  // The largest 64-bit value has 20 digits, so 24 units are enough. Digits are filled in from the
  // end, and the do loop makes zero come out as "0".
  char16_t buf[24];
  int i = 24;
  do {
    buf[--i] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return String(buf + i, buf + 24);
}

String IntToStr(int64_t value) {
  if (value >= 0) return UIntToStr(static_cast<uint64_t>(value));
  // Negated as unsigned, because the lowest int64_t has no positive counterpart in its own type.
  return u"-" + UIntToStr(0 - static_cast<uint64_t>(value));
}

String IntToHex(uint64_t value, int digits) {
  String out;
  // Digits come out lowest first, so the padding goes at the end before the reversal: 0x1F with 4
  // digits builds "F100" and returns "001F". A value needing more digits is not cut.
  do {
    out.push_back(u"0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(out.size()) < digits) out.push_back(u'0');
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace platform::rtl
