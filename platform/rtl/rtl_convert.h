// Text conversions of numbers, Booleans and GUIDs, with the run-time
// library's rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

// Integers: leading blanks allowed, an optional sign, then decimal digits or
// hexadecimal ones after "$", "0x", "0X", "x" or "X". Nothing may follow.
// Hexadecimal texts may use the full unsigned range of the type and wrap
// ("$FFFFFFFF" is -1 as a 32-bit value); decimal ones must fit.
bool TryStrToInt(StringView s, int32_t& value);
bool TryStrToInt64(StringView s, int64_t& value);
int32_t StrToInt(StringView s);  // EConvertError "'s' is not a valid integer value"
int64_t StrToInt64(StringView s);
int32_t StrToIntDef(StringView s, int32_t def);
int64_t StrToInt64Def(StringView s, int64_t def);

// Floats: blanks around, sign, digits with the decimal separator, an
// optional exponent. No thousand separators.
bool TryStrToFloat(StringView s, double& value, const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloat(StringView s, const TFormatSettings& fs = DefaultFormatSettings());

// How a number typed by a person reads.
enum class TTypedNumber { tnNumber, tnNoNumber, tnAmbiguous };

// The one rule for a number typed (or pasted) by a person, in the user's
// locale: blanks around, a sign (+, -, U+2212), ASCII digits, the locale's
// decimal separator, digits grouped by three with the locale's group
// separator or a blank, an optional exponent. The other of "." and ","
// than the locale's decimal separator is taken as the decimal mark where
// it cannot part groups of three ("1.5", "0.125", "1234.5" in a German
// locale, "1,5" in an English one); where it could do either - once,
// after one to three digits that do not start with 0 and before exactly
// three ("1.500" in a German locale, "1,500" in an English one) - the text
// is tnAmbiguous: `value` is its decimal reading and `grouped` (when
// given) its grouped one, for a question that shows both forms.
TTypedNumber ReadTypedNumber(StringView s, double& value, double* grouped = nullptr,
                             const TFormatSettings& fs = DefaultFormatSettings());

// Booleans are written "-1" and "0" (or "True"/"False" with useBoolStrs) and
// read as "True"/"False" in any letter case or as a number (zero false).
String BoolToStr(bool value, bool useBoolStrs = false);
bool TryStrToBool(StringView s, bool& value);
bool StrToBool(StringView s);  // EConvertError "'s' is not a valid boolean value"

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

constexpr TGUID GUID_NULL{};
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
String GUIDToString(const TGUID& guid);
// Exactly that 38-character form (hex digits in any case); else
// EConvertError "'s' is not a valid GUID value".
TGUID StringToGUID(StringView s);
std::optional<TGUID> TryStringToGUID(StringView s);
// A new random (version 4) GUID.
TGUID CreateGUID();

}  // namespace platform::rtl
