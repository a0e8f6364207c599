// Scanning and decoding loops of the XML readers. SSE2 is part of every
// x86-64 processor, so the wide paths need no dispatch.
#include <cstring>

#include "libs/common/xml_reference.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common::xml_detail {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

size_t DecodeUtf8(const uint8_t* p, size_t n, char16_t* out) {
  char16_t* o = out;
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Runs of ASCII, 16 bytes at a time.
    while (i + 16 <= n) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
      o += 16;
      i += 16;
    }
    if (i >= n) break;
#endif
    const uint8_t b = p[i];
    if (b < 0x80) {
      *o++ = b;
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      *o++ = kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= n || (p[j] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[j] & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // The lead byte and the continuation bytes that belong to it.
      *o++ = kReplacement;
      i = ok ? j : (j > i + 1 ? j : i + 1);
      continue;
    }
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
    i = j;
  }
  return static_cast<size_t>(o - out);
}

namespace {

// The first of c1, "&", CR, LF or NUL.
inline const char16_t* FindStop(const char16_t* p, const char16_t* end, char16_t c1) {
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi16(static_cast<short>(c1)), amp = _mm_set1_epi16('&'),
                cr = _mm_set1_epi16('\r'), lf = _mm_set1_epi16('\n'), zero = _mm_setzero_si128();
  while (end - p >= 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, first), _mm_cmpeq_epi16(units, amp)),
                     _mm_or_si128(_mm_cmpeq_epi16(units, cr), _mm_cmpeq_epi16(units, lf))),
        _mm_cmpeq_epi16(units, zero));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    p += 8;
  }
#endif
  while (p < end && *p != c1 && *p != u'&' && *p != u'\r' && *p != u'\n' && *p != 0) ++p;
  return p;
}

}  // namespace

const char16_t* FindTextStop(const char16_t* p, const char16_t* end) { return FindStop(p, end, u'<'); }

const char16_t* FindValueStop(const char16_t* p, const char16_t* end, char16_t quote) {
  return FindStop(p, end, quote);
}

const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c) {
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi16(static_cast<short>(c));
  while (end - p >= 8) {
    const int mask =
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), amp));
    if (mask != 0) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    p += 8;
  }
#endif
  while (p < end && *p != c) ++p;
  return p;
}

}  // namespace common::xml_detail
