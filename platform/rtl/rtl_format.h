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
#include <string>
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

// How numbers and dates are written for one locale. Texts shown to or typed
// by a person use the default settings (the user's locale); numbers on the
// wire and in files (XML values, the protocol, INI files, the units' files)
// use the invariant ones, passed explicitly.
struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';  // 0: the locale groups no digits
  String CurrencyString = u"$";
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // 0 "($1)", 1 "-$1", 5 "-1$", 8 "-1 $" ... as the run-time library
  uint8_t CurrencyDecimals = 2;
  // Date and time forms in FormatDateTime's letters; "/" and ":" in them
  // stand for the two separators.
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  String ShortDateFormat = u"mm/dd/yyyy";
  String ShortTimeFormat = u"hh:nn";
  String LongTimeFormat = u"hh:nn:ss";
  String TimeAMString = u"AM";
  String TimePMString = u"PM";
  String ShortMonthNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  String LongMonthNames[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                               u"July",    u"August",   u"September", u"October", u"November", u"December"};
  String ShortDayNames[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  String LongDayNames[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

  // The settings of a C library locale such as "de_DE.UTF-8"; the empty name
  // is the user's locale from the environment (LC_ALL, then LC_NUMERIC and
  // LC_TIME, then LANG). An unknown locale, "C" and "POSIX" give the
  // invariant settings.
  static TFormatSettings Create(const std::string& localeName);
};

// The invariant settings: US-style, the same on every machine.
const TFormatSettings& InvariantFormatSettings();
// The program's default format settings: the user's locale, read from the
// environment on first use.
const TFormatSettings& DefaultFormatSettings();
// Replaces the default settings (start-up and tests, on the user-interface
// thread before other threads format anything).
void SetDefaultFormatSettings(const TFormatSettings& settings);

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
// A number after a picture such as "0.0#" or "#,##0.00": "0" a digit always
// written, "#" a digit written when needed, "." the decimal separator, ","
// anywhere in the integer digits groups thousands, text in quotes and other
// characters as they stand. Up to three sections split by ";": positive,
// negative (written without its sign) and zero. Rounded half away from zero.
String FormatFloat(StringView format, double value, const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace platform::rtl
