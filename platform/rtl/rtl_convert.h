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
