/*
 * Reads signed integers and GUIDs out of UTF-16 text and writes integers in a chosen script's
 * digits. Both integer parsers run through one template and differ only in the function that gives
 * a character's digit value; TryParseInt64 adds the demand that the whole text is used. The GUID
 * reader checks the length first, and its helpers then step through the text relying on that
 * check.
 */
#include "libs/typs/number_text.h"

#include <algorithm>
#include <limits>

#include "libs/typs/char_properties.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_format.h"

namespace typs {

namespace {

// `digit` returns a character's value, or a negative number for one that is no digit. With
// pirNoNumber both `pos` and `value` stay as they were, since the work is done on the copy `p`.
template <typename DigitTest>
TParseIntResult ParseWith(StringView text, size_t& pos, int maxLength, int64_t& value, DigitTest digit) {
  size_t p = pos;
  size_t end = text.size();
  if (p >= end || maxLength == 0) return pirNoNumber;
  if (maxLength > 0) end = std::min(end, p + static_cast<size_t>(maxLength));

  bool negative = false;
  if (digit(text[p]) < 0) {
    // The digit after the sign must lie within the bound too: "-5" with maxLength 1 is no number.
    if (!IsMinusSign(text[p]) || p + 1 >= end || digit(text[p + 1]) < 0) return pirNoNumber;
    negative = true;
    ++p;
  }

  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t accumulated = 0;
  TParseIntResult result = pirNumber;
  for (; p < end; ++p) {
    int d = digit(text[p]);
    if (d < 0) break;
    // Tested before multiplying, so the sum never passes kMax: after 922337203685477580 a 7 still
    // fits, while an 8 overflows.
    if (accumulated > (kMax - static_cast<uint64_t>(d)) / 10) {
      result = pirOverflow;
      break;
    }
    accumulated = accumulated * 10 + static_cast<uint64_t>(d);
  }
  // Digits beyond an overflow belong to the same number: skip them.
  while (p < end && digit(text[p]) >= 0) ++p;

  pos = p;
  if (result == pirOverflow) {
    value = std::numeric_limits<int64_t>::max();
  } else {
    value = negative ? -static_cast<int64_t>(accumulated) : static_cast<int64_t>(accumulated);
  }
  return result;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// `count` hexadecimal digits at `pos`, most significant first.
bool ReadHex(StringView text, size_t& pos, int count, uint64_t& value) {
  // There is no bounds check here: the reads and dashes of TryParseGuid add up to exactly the 36
  // characters it has made sure of.
  value = 0;
  for (int i = 0; i < count; ++i, ++pos) {
    int h = HexValue(text[pos]);
    if (h < 0) return false;
    value = value << 4 | static_cast<uint64_t>(h);
  }
  return true;
}

bool Expect(StringView text, size_t& pos, char16_t c) {
  if (text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

TParseIntResult ParseInt64(StringView text, size_t& pos, int maxLength, int64_t& value) {
  return ParseWith(text, pos, maxLength, value, [](char16_t c) { return UnicodeDigitValue(c); });
}

TParseIntResult TableParseInt64(StringView text, size_t& pos, int maxLength, int64_t& value) {
  return ParseWith(text, pos, maxLength, value, [](char16_t c) { return CharDigitValue(c); });
}

bool TryParseInt64(StringView text, int64_t& value) {
  size_t pos = 0;
  int64_t v = 0;
  // Comparing `pos` with the size refuses "12a", where parsing stops at 2 of 3 characters.
  if (TableParseInt64(text, pos, -1, v) != pirNumber || pos != text.size()) return false;
  value = v;
  return true;
}

bool TryParseGuid(StringView text, TGUID& guid) {
  if (text.size() == 38) {
    if (text.front() != u'{' || text.back() != u'}') return false;
    text = text.substr(1, 36);
  } else if (text.size() != 36) {
    return false;
  }
  // Filled locally, so that `guid` is unchanged when a later part fails.
  TGUID g;
  size_t pos = 0;
  uint64_t v;
  if (!ReadHex(text, pos, 8, v)) return false;
  g.D1 = static_cast<uint32_t>(v);
  if (!Expect(text, pos, u'-') || !ReadHex(text, pos, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!Expect(text, pos, u'-') || !ReadHex(text, pos, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  if (!Expect(text, pos, u'-')) return false;
  for (int i = 0; i < 8; ++i) {
    // The last eight bytes are written as two, a dash, then six.
    if (i == 2 && !Expect(text, pos, u'-')) return false;
    if (!ReadHex(text, pos, 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

String FormatInt64Digits(int64_t value, char16_t zero, int minWidth) {
  minWidth = std::clamp(minWidth, 0, 32);
  // The magnitude in unsigned arithmetic, so INT64_MIN needs no special case.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The largest magnitude, 9223372036854775808, has 19 digits, so 20 places are enough.
  char16_t digits[20];
  int count = 0;
  // Runs at least once, so that 0 still gives a digit. The digits come out last one first and are
  // appended in reverse below.
  do {
    digits[count++] = static_cast<char16_t>(zero + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  String result;
  if (value < 0) result += u'-';
  int width = count + (value < 0 ? 1 : 0);
  // For -5 and a width of 4, the sign and digit take 2, so two zeros go between them: "-005".
  if (width < minWidth) result.append(static_cast<size_t>(minWidth - width), zero);
  while (count > 0) result += digits[--count];
  return result;
}

String TypedNumberFormHint(platform::rtl::TTypedNumber read, StringView text, double number, double grouped) {
  using platform::rtl::FloatToStr;
  if (read == platform::rtl::TTypedNumber::tnAmbiguous)
    return u" " + TranslateKeyFmt(u"[number]Is \"%s\" %s or %s? Please write it as one of these.",
                                  {String(text), FloatToStr(number), FloatToStr(grouped)});
  if (read == platform::rtl::TTypedNumber::tnNoNumber)
    return u" " + TranslateKeyFmt(u"[number]Numbers are written like %s.", {FloatToStr(1.25)});
  return String();
}

}  // namespace typs
