// The run-time library's Format routine and float texts.
//
// Directives: "%" [index ":"] ["-"] [width] ["." precision] type, where
// index, width and precision are decimal numbers or "*" (taken from the next
// argument, which must be an integer). Types: d (decimal, precision = least
// digits), u (unsigned), x (upper-case hexadecimal), e (scientific, default
// precision 15), f (fixed, default 2 decimals), g (shortest of fixed and
// scientific, default 15 significant digits), n (fixed with thousand
// separators), m (money), s (text, precision = most characters), p (pointer).
// "%%" writes "%". A directive without an argument raises EConvertError
// "No argument for format '...'", one whose argument is of the wrong kind
// "Format '...' invalid or incompatible with argument".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

// One argument of Format: an element of the run-time library's
// "array of const".
class TVarRec {
 public:
  enum TKind { vtInteger, vtUnsigned, vtExtended, vtString, vtChar, vtPointer, vtBoolean };

  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                             !std::is_same_v<T, char16_t> && !std::is_same_v<T, char>,
                                         int> = 0>
  TVarRec(T v) {  // NOLINT: implicit by design, as an array-of-const element
    if constexpr (std::is_signed_v<T>) {
      Kind = vtInteger, FInt = v, FBits = sizeof(T) * 8;
    } else {
      Kind = vtUnsigned, FUInt = v, FBits = sizeof(T) * 8;
    }
  }
  TVarRec(bool v) : Kind(vtBoolean), FInt(v) {}
  TVarRec(double v) : Kind(vtExtended), FFloat(v) {}
  TVarRec(float v) : Kind(vtExtended), FFloat(v) {}
  TVarRec(char16_t c) : Kind(vtChar), FChar(c) {}
  TVarRec(const String& s) : Kind(vtString), FString(s) {}
  TVarRec(StringView s) : Kind(vtString), FString(s) {}
  TVarRec(const char16_t* s) : Kind(vtString), FString(s) {}
  TVarRec(const void* p) : Kind(vtPointer), FPointer(p) {}

  TKind Kind;
  int64_t FInt = 0;
  uint64_t FUInt = 0;
  int FBits = 64;
  double FFloat = 0;
  char16_t FChar = 0;
  StringView FString;
  const void* FPointer = nullptr;
};

struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  String CurrencyString = u"$";
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // 0 "($1)", 1 "-$1", 5 "-1$", 8 "-1 $" ... as the run-time library
  uint8_t CurrencyDecimals = 2;
};

// The program's default format settings (the invariant, US-style ones: the
// program never formats numbers by the desktop's locale).
const TFormatSettings& DefaultFormatSettings();

String Format(StringView fmt, std::span<const TVarRec> args, const TFormatSettings& fs = DefaultFormatSettings());
inline String Format(StringView fmt, std::initializer_list<TVarRec> args,
                     const TFormatSettings& fs = DefaultFormatSettings()) {
  return Format(fmt, std::span<const TVarRec>(args.begin(), args.size()), fs);
}

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// FloatToStrF: precision = significant digits (general, exponent) and
// `digits` = least exponent digits (general, exponent) or decimals (fixed,
// number, currency). Decimal digits are rounded half away from zero, from
// the value's shortest 17-digit form, so 0.125 with two decimals is 0.13.
String FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                   const TFormatSettings& fs = DefaultFormatSettings());
// General format with 15 significant digits, as FloatToStr.
String FloatToStr(double value, const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace platform::rtl
