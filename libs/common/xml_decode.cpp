// Scanning and decoding loops of the XML readers. SSE2 is part of every
// x86-64 processor, so the wide paths need no dispatch.
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "libs/common/xml_reference.h"
#include "platform/rtl/rtl_utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common::xml_detail {

TXmlBuffer::TXmlBuffer(size_t size) {
  if (size >= (size_t(4) << 20)) {
    size_t mapped = (size + kHugePage - 1) & ~(kHugePage - 1);
    FData = TakeHugePages(mapped);
    if (FData != nullptr) FMapped = mapped;
  }
  if (FData == nullptr) FData = std::malloc(size == 0 ? 1 : size);
  if (FData == nullptr) throw std::bad_alloc();
}

TXmlBuffer::~TXmlBuffer() {
  if (FMapped != 0)
    GiveBackHugePages(FData, FMapped);
  else
    std::free(FData);
}

using platform::rtl::DecodeUtf8Sequence;

size_t DecodeUtf8(const uint8_t* p, size_t n, char16_t* out) {
  char16_t* o = out;
  const uint8_t* end = p + n;
  while (p < end) {
#if defined(__SSE2__)
    // Runs of ASCII, 16 bytes at a time.
    while (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
      o += 16;
      p += 16;
    }
    if (p >= end) break;
#endif
    if (*p < 0x80)
      *o++ = *p++;
    else
      p += DecodeUtf8Sequence(p, end, o);
  }
  return static_cast<size_t>(o - out);
}

size_t DecodeText(const uint8_t* p, size_t n, char16_t* out, const char16_t* ansi) {
  char16_t* o = out;
  const uint8_t* end = p + n;
  while (p < end) {
#if defined(__SSE2__)
    // Runs of ASCII without references, 16 bytes at a time; the units of a
    // block are stored whole and kept up to its first other byte (the room
    // is there: no byte gives more than one unit before it).
    const __m128i zero = _mm_setzero_si128(), amp = _mm_set1_epi8('&');
    while (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(bytes)) |
                            static_cast<unsigned>(_mm_movemask_epi8(
                                _mm_or_si128(_mm_cmpeq_epi8(bytes, amp), _mm_cmpeq_epi8(bytes, zero))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
      if (stop != 0) {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(stop));
        o += k;
        p += k;
        break;
      }
      o += 16;
      p += 16;
    }
    if (p >= end) break;
#endif
    const uint8_t b = *p;
    if (b == 0) break;  // the text ends at a zero byte
    if (b == '&') {
      uint32_t code = 0;
      if (const size_t len = ParseXmlReference(p, end, code)) {
        if (code > 0xFFFF) {
          code -= 0x10000;
          *o++ = static_cast<char16_t>(0xD800 + (code >> 10));
          *o++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
          *o++ = static_cast<char16_t>(code);
        }
        p += len;
      } else {
        *o++ = u'&';
        ++p;
      }
    } else if (b < 0x80) {
      *o++ = b;
      ++p;
    } else if (ansi != nullptr) {
      *o++ = ansi[b];
      ++p;
    } else {
      p += DecodeUtf8Sequence(p, end, o);
    }
  }
  return static_cast<size_t>(o - out);
}

size_t CountUtf16(const uint8_t* p, size_t n) {
  const uint8_t* end = p + n;
  size_t units = 0;
  char16_t scratch[2];
  while (p < end) {
#if defined(__SSE2__)
    while (end - p >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0) {
      p += 16;
      units += 16;
    }
    if (p >= end) break;
#endif
    if (*p < 0x80) {
      ++p;
      ++units;
    } else {
      char16_t* o = scratch;
      p += DecodeUtf8Sequence(p, end, o);
      units += static_cast<size_t>(o - scratch);
    }
  }
  return units;
}

namespace {

// The first byte that is c1, "&", CR, LF or zero.
inline const uint8_t* FindByteStop5(const uint8_t* p, const uint8_t* end, uint8_t c1) {
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(static_cast<char>(c1)), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r'),
                lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, amp)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))),
        _mm_cmpeq_epi8(bytes, zero));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p != c1 && *p != '&' && *p != '\r' && *p != '\n' && *p != 0) ++p;
  return p;
}

}  // namespace

const uint8_t* FindTextStop(const uint8_t* p, const uint8_t* end) { return FindByteStop5(p, end, '<'); }

const uint8_t* FindValueStop(const uint8_t* p, const uint8_t* end, uint8_t quote) {
  return FindByteStop5(p, end, quote);
}

const uint8_t* FindByteStop(const uint8_t* p, const uint8_t* end, uint8_t c1, uint8_t c2, uint8_t c3) {
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(static_cast<char>(c1)), b = _mm_set1_epi8(static_cast<char>(c2)),
                c = _mm_set1_epi8(static_cast<char>(c3));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b)), _mm_cmpeq_epi8(bytes, c)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p != c1 && *p != c2 && *p != c3) ++p;
  return p;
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
