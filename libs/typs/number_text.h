// Integers and GUIDs read from text and integers written in any script's
// digits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;

enum TParseIntResult : int {
  pirNumber = 0,    // a number was read
  pirNoNumber = 1,  // the text at the position does not start with a number
  pirOverflow = 2,  // the value passed the 64-bit range; it is set to INT64_MAX
};

// Reads an optionally signed decimal number at `pos` and moves `pos` past
// it (past every following digit as well, also after an overflow).
// `maxLength` bounds the characters read (the minus sign counts); -1 means
// no bound. A number starts with a digit or with a minus sign (U+002D,
// U+2212, U+FF0D) directly followed by one. Each digit adds its own value,
// so numbers written in other scripts' digits read as they are written.
// On an overflow the value stays positive, also behind a minus sign.
// ParseInt64 takes "0" to "9" and the digit blocks (UnicodeDigitValue) as
// digits; TableParseInt64 every digit-valued character of the character
// table (CharDigitValue).
TParseIntResult ParseInt64(StringView text, size_t& pos, int maxLength, int64_t& value);
TParseIntResult TableParseInt64(StringView text, size_t& pos, int maxLength, int64_t& value);

// TableParseInt64 over the whole text: true only when it reads a number
// without overflow and nothing follows it.
bool TryParseInt64(StringView text, int64_t& value);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (36 characters) or the same in
// braces (38); hexadecimal digits of either case.
bool TryParseGuid(StringView text, TGUID& guid);

// The decimal digits of `value` written as `zero` plus each digit's value
// ("0" gives ASCII digits, U+0660 Arabic-Indic ones), padded with `zero`
// between the sign and the digits to `minWidth` characters (clamped to 0 to
// 32; the sign counts). A negative value gets "-" (U+002D) in front.
String FormatInt64Digits(int64_t value, char16_t zero, int minWidth);

// What the refusal of a number a person typed adds, so that the next try
// is right: for a text that reads either way both readings, for one that is
// no number an example of how numbers are written here; nothing for a
// number. It starts with a blank.
String TypedNumberFormHint(platform::rtl::TTypedNumber read, StringView text, double number, double grouped);

}  // namespace typs
