/*
 * Digit values and lower-case forms come from one table built on first use, while block digits are
 * found by scanning the sorted DigitBlockZeros without touching that table. So CharDigitValue can
 * accept a character that UnicodeDigitValueEx rejects and FoldUnicodeDigits leaves alone.
 */
#include "libs/typs/char_properties.h"

namespace typs {

namespace {

// One flat array per property, indexed by the code unit: every lookup is a
// single array access.
struct TCharTable {
  int8_t Digit[0x10000];
  char16_t Lower[0x10000];

  TCharTable() {
    for (int c = 0; c < 0x10000; ++c) {
      // Defaults go in first, since the packed lists then overwrite only the units they name.
      Digit[c] = -1;
      Lower[c] = static_cast<char16_t>(c);
    }
    for (const detail::TPackedDigit& d : detail::PackedDigits) Digit[d.Unit] = static_cast<int8_t>(d.Value & 0x0F);
    for (const detail::TPackedLowerCase& l : detail::PackedLowerCase) Lower[l.Unit] = l.Lower;
  }
};

const TCharTable& Table() {
  static const TCharTable table;  // built once, read-only afterwards; thread-safe initialization
  return table;
}

}  // namespace

void InitCharProperties() { Table(); }

int CharDigitValue(char16_t c) { return Table().Digit[c]; }

int UnicodeDigitValueEx(char16_t c, char16_t& zero) {
  zero = u'0';
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c < DigitBlockZeros.front()) return -1;
  // U+0669 gives 9 with zero U+0660; U+066A is past that block and below U+06F0, so the scan stops
  // with -1.
  for (char16_t blockZero : DigitBlockZeros) {
    if (c < blockZero) break;
    if (c <= blockZero + 9) {
      zero = blockZero;
      return c - blockZero;
    }
  }
  return -1;
}

bool IsMinusSign(char16_t c) { return c == u'-' || c == u'\u2212' || c == u'\uFF0D'; }

String FoldUnicodeDigits(StringView text) {
  String result(text);
  for (char16_t& c : result) {
    // ASCII digits are already in folded form, so skipping everything below the first block loses
    // nothing.
    if (c < DigitBlockZeros.front()) continue;
    int value = UnicodeDigitValue(c);
    if (value >= 0) c = static_cast<char16_t>(u'0' + value);
  }
  return result;
}

char16_t UnicodeLowerChar(char16_t c) { return Table().Lower[c]; }

String UnicodeLowerCase(StringView text) {
  const TCharTable& table = Table();
  String result(text);
  for (char16_t& c : result) c = table.Lower[c];
  return result;
}

}  // namespace typs
