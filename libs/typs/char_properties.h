// Character properties that do not depend on the system locale: the digit
// value and the simple lower-case form of every UTF-16 code unit (frozen at
// Unicode 6.0, so that password hashes built on them never change), and the
// decimal digit blocks of the scripts the program reads numbers in.
#pragma once

#include <array>
#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;
using platform::rtl::StringView;

// Builds the character table. Every lookup builds it on first use as well;
// calling this at start-up only moves the cost there.
void InitCharProperties();

// 0 to 9 for every character whose Unicode 6.0 numeric value is a whole
// number from 0 to 9 (decimal digits of all scripts, superscript and circled
// digits, Roman numerals one to nine...), else -1.
int CharDigitValue(char16_t c);

// The zero of each of the 30 decimal digit blocks; a block is the zero and
// the nine units after it. Sorted.
inline constexpr std::array<char16_t, 30> DigitBlockZeros = {
    0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66,
    0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946,
    0x19D0, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xAA50, 0xFF10};

// As UnicodeDigitValue; `zero` gets the zero of the digit's block ("0" for
// ASCII digits and for non-digits).
int UnicodeDigitValueEx(char16_t c, char16_t& zero);
// "0" to "9" give their value, a unit of a digit block its offset from the
// block's zero, anything else -1. Inline for the ASCII range, where the
// natural comparison spends its time.
inline int UnicodeDigitValue(char16_t c) {
  if (c < DigitBlockZeros.front()) return c >= u'0' && c <= u'9' ? c - u'0' : -1;
  char16_t zero;
  return UnicodeDigitValueEx(c, zero);
}

// U+002D, U+2212 and U+FF0D.
bool IsMinusSign(char16_t c);

// Every unit of a digit block replaced by the ASCII digit of the same value;
// everything else (superscripts and other numeric characters too) unchanged.
String FoldUnicodeDigits(StringView text);
// Every unit replaced by its simple lower-case unit from the table; the
// length never changes.
String UnicodeLowerCase(StringView text);
char16_t UnicodeLowerChar(char16_t c);

namespace detail {
// The packed lists the table is built from (char_tables_data.cpp, generated
// by tools/ucd/gen_char_tables.py).
struct TPackedDigit {
  char16_t Unit;
  uint8_t Value;  // low four bits: the value; high bits: 0 decimal digit, 1 other
};
struct TPackedLowerCase {
  char16_t Unit;
  char16_t Lower;
};
inline constexpr int PackedDigitCount = 530;
inline constexpr int PackedLowerCaseCount = 998;
extern const TPackedDigit PackedDigits[PackedDigitCount];
extern const TPackedLowerCase PackedLowerCase[PackedLowerCaseCount];
}  // namespace detail

}  // namespace typs
