// Decoding of one UTF-8 sequence, shared by the string conversions and the
// XML readers' hot loops, so that both treat broken input the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::rtl {

// The sequence at p[0] >= 0x80 (p < end) decoded to o, advancing o by one or
// two UTF-16 units; returns the bytes it took. An invalid, overlong or
// cut-off sequence, or an encoded surrogate, gives one U+FFFD for its lead
// byte and the continuation bytes that belong to it.
inline size_t DecodeUtf8Sequence(const uint8_t* p, const uint8_t* end, char16_t*& o) {
  constexpr char16_t kReplacement = 0xFFFD;
  const uint8_t b = p[0];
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
    return 1;
  }
  const uint8_t* q = p + 1;
  bool ok = true;
  for (int k = 0; k < extra; ++k, ++q) {
    if (q >= end || (*q & 0xC0) != 0x80) {
      ok = false;
      break;
    }
    cp = (cp << 6) | (*q & 0x3F);
  }
  if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *o++ = kReplacement;
    return static_cast<size_t>(q - p);
  }
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    *o++ = static_cast<char16_t>(cp);
  }
  return static_cast<size_t>(q - p);
}

}  // namespace platform::rtl
