// Character and entity references, shared by both readers (UTF-16 text and
// bytes). Internal to the XML readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rtl/rtl_string.h"

namespace common::xml_detail {

// The reference starting at p[0] == '&': its length and its code, or 0 when
// it is none. Numeric references count only for characters XML allows
// (U+0001 to U+D7FF, U+E000 to U+FFFD, U+10000 to U+10FFFF). A reference to
// U+0000 stays as written: a NUL would cut the text wherever it is used.
template <typename C>
size_t ParseXmlReference(const C* p, const C* end, uint32_t& code) {
  const C* q = p + 1;
  if (q < end && *q == '#') {
    ++q;
    uint32_t base = 10;
    if (q < end && (*q == 'x' || *q == 'X')) base = 16, ++q;
    const C* digits = q;
    uint32_t value = 0;
    for (; q < end; ++q) {
      const uint32_t c = static_cast<uint32_t>(*q);
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        break;
      // Stops growing at 0xFFFFFFF: far beyond any character, and no overflow.
      if (value < 0xFFFFFFF) value = value * base + d;
    }
    if (q == digits || q >= end || *q != ';') return 0;
    if (value == 0 || !(value < 0xD800 || (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF))) return 0;
    code = value;
    return static_cast<size_t>(q + 1 - p);
  }
  static constexpr struct {
    const char* Name;
    uint32_t Code;
  } kEntities[] = {{"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}, {"lt;", '<'}, {"gt;", '>'}, {"nbsp;", 0xA0}};
  for (const auto& entity : kEntities) {
    const size_t len = std::strlen(entity.Name);
    if (static_cast<size_t>(end - q) < len) continue;
    size_t i = 0;
    while (i < len && static_cast<uint32_t>(q[i]) == static_cast<uint8_t>(entity.Name[i])) ++i;
    if (i == len) {
      code = entity.Code;
      return len + 1;
    }
  }
  return 0;
}

inline void AppendCodePoint(platform::rtl::String& out, uint32_t code) {
  if (code > 0xFFFF) {
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(code));
  }
}

// UTF-8 to UTF-16 exactly as platform::rtl::Utf8ToString, written to out,
// which has room for size units (never more are needed); the units written.
size_t DecodeUtf8(const uint8_t* bytes, size_t size, char16_t* out);

// The first of "<", "&", CR or LF at or after p, or end.
const char16_t* FindTextStop(const char16_t* p, const char16_t* end);
// The first unit c at or after p, or end.
const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c);

}  // namespace common::xml_detail
