// Character and entity references, shared by both readers (UTF-16 text and
// bytes). Internal to the XML readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "libs/common/xml_dom.h"
#include "libs/common/xml_reader.h"
#include "platform/rtl/rtl_string.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr size_t kHugePage = size_t(2) << 20;
// Memory in whole huge pages (size a multiple of kHugePage), aligned to
// them, or null; given back with munmap.
void* MapHugePages(size_t size);
// Huge pages for at least size bytes (a multiple of kHugePage), or null:
// a block given back before when one large enough is kept, else fresh
// pages. size becomes the block's real size. Reused blocks are not zeroed.
void* TakeHugePages(size_t& size);
// A block from TakeHugePages, kept for the next document while the few kept
// stay small in number and size, else returned to the system.
void GiveBackHugePages(void* block, size_t size);

// Room for a whole file or its text: in huge pages when large, so that
// filling it takes one page fault per 2 MB. Raises std::bad_alloc.
class TXmlBuffer {
 public:
  explicit TXmlBuffer(size_t size);
  ~TXmlBuffer();
  TXmlBuffer(const TXmlBuffer&) = delete;
  TXmlBuffer& operator=(const TXmlBuffer&) = delete;
  void* Data() const { return FData; }

 private:
  void* FData = nullptr;
  size_t FMapped = 0;  // bytes mapped; 0: from the C library
};

// UTF-8 to UTF-16 exactly as platform::rtl::Utf8ToString, written to out,
// which has room for size units (never more are needed); the units written.
size_t DecodeUtf8(const uint8_t* bytes, size_t size, char16_t* out);

// Bytes of text content or an attribute value to UTF-16 in out (room for n
// units), up to the first zero byte, with references replaced; the units
// written. Bytes of 0x80 and above are UTF-8, or with ansi, one character
// each from that table.
size_t DecodeText(const uint8_t* bytes, size_t n, char16_t* out, const char16_t* ansi);
// The first byte at or after p that is c1, c2 or c3, or end.
const uint8_t* FindByteStop(const uint8_t* p, const uint8_t* end, uint8_t c1, uint8_t c2, uint8_t c3);

// The UTF-16 units that DecodeUtf8 makes of n bytes.
size_t CountUtf16(const uint8_t* bytes, size_t n);
// As below, for bytes.
const uint8_t* FindTextStop(const uint8_t* p, const uint8_t* end);
const uint8_t* FindValueStop(const uint8_t* p, const uint8_t* end, uint8_t quote);

// The first of "<", "&", CR, LF or NUL at or after p, or end.
const char16_t* FindTextStop(const char16_t* p, const char16_t* end);
// The first of quote, "&", CR, LF or NUL at or after p, or end.
const char16_t* FindValueStop(const char16_t* p, const char16_t* end, char16_t quote);

// Name characters: "A" to "Z", "a" to "z", "_", digits, "-" and ":".
inline bool IsNameUnit(uint32_t c) {
  return ((c | 0x20) - 'a' < 26u) || (c - '0' < 10u) || c == '_' || c == '-' || c == ':';
}

#if defined(__SSE2__)
// Of eight units, a mask with two bits set for each name character.
inline int NameUnitMask(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i letter = _mm_sub_epi16(_mm_or_si128(v, _mm_set1_epi16(0x20)), _mm_set1_epi16('a'));
  const __m128i digit = _mm_sub_epi16(v, _mm_set1_epi16('0'));
  const __m128i isLetter = _mm_cmpeq_epi16(_mm_subs_epu16(letter, _mm_set1_epi16(25)), zero);
  const __m128i isDigit = _mm_cmpeq_epi16(_mm_subs_epu16(digit, _mm_set1_epi16(9)), zero);
  const __m128i other = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('_')), _mm_cmpeq_epi16(v, _mm_set1_epi16('-'))),
                                     _mm_cmpeq_epi16(v, _mm_set1_epi16(':')));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(isLetter, isDigit), other));
}

// The name of n (below eight) units at the front of v, zero-padded.
inline TXmlNameHead MaskedHead(__m128i v, size_t n) {
  const __m128i keep = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
  const __m128i h = _mm_and_si128(v, keep);
  TXmlNameHead head;
  head.Lo = static_cast<uint64_t>(_mm_cvtsi128_si64(h));
  head.Hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(h, h)));
  return head;
}
#endif

// The length of the run of name characters (colon included) at p, and its
// head for the document's name table.
template <typename C>
size_t ScanName(const C* p, const C* end, TXmlNameHead& head) {
#if defined(__SSE2__)
  if (end - p >= 8) {
    __m128i v;
    if constexpr (sizeof(C) == 2)
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    else
      v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    const unsigned stop = ~static_cast<unsigned>(NameUnitMask(v)) & 0xFFFFu;
    if (stop != 0) {
      const size_t n = static_cast<size_t>(__builtin_ctz(stop)) >> 1;
      head = MaskedHead(v, n);
      return n;
    }
    head.Lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    head.Hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    // Longer names ("measurement", "description") mostly end in the next
    // eight units.
    if (end - p >= 16) {
      if constexpr (sizeof(C) == 2)
        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
      else
        v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)), _mm_setzero_si128());
      const unsigned more = ~static_cast<unsigned>(NameUnitMask(v)) & 0xFFFFu;
      if (more != 0) return 8 + (static_cast<size_t>(__builtin_ctz(more)) >> 1);
    }
    const C* q = p + 8;
    while (q < end && IsNameUnit(static_cast<std::make_unsigned_t<C>>(*q))) ++q;
    return static_cast<size_t>(q - p);
  }
#endif
  const C* q = p;
  while (q < end && IsNameUnit(static_cast<std::make_unsigned_t<C>>(*q))) ++q;
  uint16_t units[8] = {};
  for (size_t i = 0; i < 8 && p + i < q; ++i) units[i] = static_cast<std::make_unsigned_t<C>>(p[i]);
  std::memcpy(&head, units, sizeof head);
  return static_cast<size_t>(q - p);
}
// The first unit c at or after p, or end.
const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c);

// Makes the guess the name of n units with that head.
inline void SetGuess(TXmlNameGuess& guess, const TXmlNameHead& head, size_t n, const String& name) {
  const size_t units = n < 8 ? n : 8;
  uint16_t mask[8] = {};
  for (size_t i = 0; i < units; ++i) mask[i] = 0xFFFF;
  std::memcpy(&guess.Mask, mask, sizeof mask);
  guess.Head = head;
  guess.Size = n;
  guess.Name = &name;
}

// Whether the guessed name stands at p, followed by a unit that is not a
// name character (so the name ends before end).
template <typename C>
inline bool IsGuessedName(const C* p, const C* end, const TXmlNameGuess& guess) {
  const size_t n = guess.Size;
  if (guess.Name == nullptr || static_cast<size_t>(end - p) <= (n < 8 ? 8 : n)) return false;
#if defined(__SSE2__)
  __m128i v;
  if constexpr (sizeof(C) == 2)
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  else
    v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&guess.Mask));
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&guess.Head));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, mask), head)) != 0xFFFF) return false;
#else
  for (size_t i = 0; i < n && i < 8; ++i)
    if (static_cast<std::make_unsigned_t<C>>(p[i]) != (*guess.Name)[i]) return false;
#endif
  for (size_t i = 8; i < n; ++i)
    if (static_cast<std::make_unsigned_t<C>>(p[i]) != (*guess.Name)[i]) return false;
  return !IsNameUnit(static_cast<std::make_unsigned_t<C>>(p[n]));
}

#if defined(__SSE2__)
// Sixteen units (which must be readable) as 16-bit lanes, loaded once for
// finding a short text's end, its line feeds and its key.
struct TUnits16 {
  __m128i Lo, Hi;
  uint32_t High = 0;  // bytes: bit i set for a byte of 0x80 or above
};
template <typename C>
inline TUnits16 LoadUnits16(const C* p) {
  TUnits16 u;
  if constexpr (sizeof(C) == 2) {
    u.Lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    u.Hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  } else {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    u.Lo = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    u.Hi = _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
    u.High = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
  }
  return u;
}

// Bit i set where unit i is one of the given ones.
template <typename... T>
inline uint32_t UnitBits16(const TUnits16& u, T... units) {
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  ((lo = _mm_or_si128(lo, _mm_cmpeq_epi16(u.Lo, _mm_set1_epi16(static_cast<short>(units)))),
    hi = _mm_or_si128(hi, _mm_cmpeq_epi16(u.Hi, _mm_set1_epi16(static_cast<short>(units))))),
   ...);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
}

// The key of the first n units (1 to 16).
inline void ShortTextKey(const TUnits16& u, size_t n, uint64_t (&key)[4]) {
  const __m128i count = _mm_set1_epi16(static_cast<short>(n));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(key),
                   _mm_and_si128(u.Lo, _mm_cmpgt_epi16(count, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(key + 2),
                   _mm_and_si128(u.Hi, _mm_cmpgt_epi16(count, _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15))));
}
#endif

// The key of a short text: its n units (1 to 16) at p, zero-padded. Units
// up to limit may be read; sixteen are read at once where there are as
// many. False for bytes that are not all ASCII, or hold NUL or, unless
// references are taken, "&": those need decoding first.
template <bool References = false, typename C>
inline bool ShortTextKey(const C* p, size_t n, const C* limit, uint64_t (&key)[4]) {
#if defined(__SSE2__)
  __m128i lo, hi;
  if constexpr (sizeof(C) == 2) {
    if (limit - p >= 16) {
      lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    } else {
      alignas(16) char16_t units[16] = {};
      std::memcpy(units, p, n * sizeof(char16_t));
      lo = _mm_load_si128(reinterpret_cast<const __m128i*>(units));
      hi = _mm_load_si128(reinterpret_cast<const __m128i*>(units + 8));
    }
    const __m128i count = _mm_set1_epi16(static_cast<short>(n));
    lo = _mm_and_si128(lo, _mm_cmpgt_epi16(count, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
    hi = _mm_and_si128(hi, _mm_cmpgt_epi16(count, _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15)));
  } else {
    __m128i v;
    if (limit - p >= 16) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
      alignas(16) uint8_t bytes[16] = {};
      std::memcpy(bytes, p, n);
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep =
        _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)), _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    v = _mm_and_si128(v, keep);
    __m128i stop = _mm_and_si128(keep, _mm_cmpeq_epi8(v, zero));
    if (!References) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    if ((_mm_movemask_epi8(v) | _mm_movemask_epi8(stop)) != 0) return false;
    lo = _mm_unpacklo_epi8(v, zero);
    hi = _mm_unpackhi_epi8(v, zero);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(key), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(key + 2), hi);
  return true;
#else
  uint16_t units[16] = {};
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::make_unsigned_t<C>>(p[i]);
    if (sizeof(C) == 1 && (c >= 0x80 || (c == '&' && !References) || c == 0)) return false;
    units[i] = c;
  }
  std::memcpy(key, units, sizeof units);
  return true;
#endif
}

// The slot of a key of n units in a table: chosen by the first four units
// and the length, which tell most short texts apart.
inline size_t ShortTextIndex(const uint64_t (&key)[4], size_t n) {
  return ((key[0] + n * 0x9E3779B97F4A7C15ull) * 0xC2B2AE3D27D4EB4Full) >> 58;
}
inline TXmlShortTexts::TSlot& ShortTextSlot(TXmlShortTexts& table, const uint64_t (&key)[4], size_t n) {
  return table.Slots[ShortTextIndex(key, n)];
}

inline bool SameShortText(const TXmlShortTexts::TSlot& slot, const uint64_t (&key)[4], size_t n) {
  return slot.Stored.size() == n &&
         ((slot.Key[0] ^ key[0]) | (slot.Key[1] ^ key[1]) | (slot.Key[2] ^ key[2]) | (slot.Key[3] ^ key[3])) == 0;
}

// The short text (1 to 16 units) of that key, from the table or stored in
// the arena and entered in the table.
inline StringView StoreShortKey(TXmlShortTexts& table, TXmlArena& arena, const uint64_t (&key)[4], size_t n) {
  TXmlShortTexts::TSlot& slot = ShortTextSlot(table, key, n);
  if (SameShortText(slot, key, n)) return slot.Stored;
  // The key's units are the text: stored whole, then trimmed to it. (The
  // result is not read back from the slot: a load of what was just stored
  // in pieces stalls.)
  char16_t* out = arena.AllocateChars(TXmlShortTexts::kMaxUnits);
  std::memcpy(out, key, sizeof key);
  arena.Shrink(out, sizeof key, n * sizeof(char16_t));
  std::memcpy(slot.Key, key, sizeof key);
  slot.Stored = StringView(out, n);
  return StringView(out, n);
}

// A short text of n units (1 to 16) at p without references, from the
// table or stored in the arena and entered in the table; units up to limit
// may be read. False, and nothing stored, for bytes that need decoding.
template <typename C>
inline bool StoreShortText(TXmlShortTexts& table, TXmlArena& arena, const C* p, size_t n, const C* limit,
                           StringView& text) {
  uint64_t key[4];
  if (!ShortTextKey(p, n, limit, key)) return false;
  text = StoreShortKey(table, arena, key, n);
  return true;
}

// A text of length units (at most 16) just decoded to out, the arena's
// last allocation, of room units (16 or more): the copy in the table, out
// given back, or out trimmed to the text and entered in the table.
inline StringView ShareDecodedText(TXmlShortTexts& table, TXmlArena& arena, char16_t* out, size_t room, size_t length) {
  if (length == 0) {
    arena.Shrink(out, room * sizeof(char16_t), 0);
    return {};
  }
  uint64_t key[4];
  ShortTextKey(out, length, out + room, key);
  TXmlShortTexts::TSlot& slot = ShortTextSlot(table, key, length);
  if (SameShortText(slot, key, length)) {
    arena.Shrink(out, room * sizeof(char16_t), 0);
    return slot.Stored;
  }
  arena.Shrink(out, room * sizeof(char16_t), length * sizeof(char16_t));
  std::memcpy(slot.Key, key, sizeof key);
  const StringView text(out, length);
  slot.Stored = text;
  return text;
}

// A short text of n units (1 to 16) at p that holds references: its
// decoded text from the table, or decoded by decode(p, n, out) into room
// for 16 units, shared like other short texts and entered in the table.
// False, and nothing stored, for bytes other than ASCII or NUL.
template <typename C, typename Decode>
inline bool StoreShortEncoded(TXmlShortTexts& table, TXmlArena& arena, const C* p, size_t n, const C* limit,
                              StringView& text, Decode decode) {
  uint64_t key[4];
  if (!ShortTextKey<true>(p, n, limit, key)) return false;
  // Units as written hold no NUL, so the zero padding tells their length,
  // and no key is all zeros as a free slot's is.
  TXmlShortTexts::TSlot& slot = table.Encoded[ShortTextIndex(key, n)];
  if (((slot.Key[0] ^ key[0]) | (slot.Key[1] ^ key[1]) | (slot.Key[2] ^ key[2]) | (slot.Key[3] ^ key[3])) == 0) {
    text = slot.Stored;
    return true;
  }
  // A reference stands for one or two units and is longer: the text
  // decodes to 1 to n units.
  char16_t* out = arena.AllocateChars(TXmlShortTexts::kMaxUnits);
  const size_t length = decode(p, n, out);
  text = ShareDecodedText(table, arena, out, TXmlShortTexts::kMaxUnits, length);
  slot.Stored = text;
  std::memcpy(slot.Key, key, sizeof key);
  return true;
}

}  // namespace common::xml_detail
