/*
 * Turns numbers and argument lists into text by three routes: a named float format, a picture such
 * as "0.00", and a "%" format string. Finite floats are first broken into decimal digits and an
 * exponent by ToDecimal, and RoundTo then rounds those digits, so the results do not depend on
 * further binary arithmetic. Format hands its float arguments to FloatToStrF, and FormatFloat uses
 * the same function for the digits its pictures lay out. Separators and currency layouts come from
 * the settings passed in.
 */
#include "platform/rtl/rtl_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/rtl/rtl_exception.h"

namespace platform::rtl {

namespace {

// A finite value as 0.DIGITS x 10^Exponent, digits without trailing zeros.
struct TDecimal {
  bool Negative = false;
  // The decimal point stands this many places to the right of the start of Digits: 1250 is "125"
  // with exponent 4, and 0.05 is "5" with exponent -1.
  int Exponent = 0;
  std::string Digits;  // empty for zero
};

TDecimal ToDecimal(double v) {
  TDecimal d;
  d.Negative = std::signbit(v);
  if (v == 0) return d;
  char buf[64];
  // 17 significant digits identify every double; rounding of the result
  // happens on these decimal digits, half away from zero.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 16);
  std::string s(buf, res.ptr);
  const size_t e = s.find('e');
  // Drops the point from "1.2500000000000000e+03". The exponent then grows by one, because the
  // point moves in front of the first digit.
  d.Digits = s.substr(0, 1) + s.substr(2, e - 2);
  d.Exponent = std::stoi(s.substr(e + 1)) + 1;
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  return d;
}

// Keeps `n` significant digits, rounding half away from zero.
void RoundTo(TDecimal& d, int n) {
  if (n >= static_cast<int>(d.Digits.size())) return;
  // The cut lies to the left of a zero in front of the first digit, so the value is less than a
  // tenth of the last kept place and rounds to zero.
  if (n < 0) {
    d.Digits.clear();
    return;
  }
  // With n = 0 the first digit alone decides: 0.7 to no decimals becomes 1, and 0.4 becomes zero.
  const bool up = d.Digits[n] >= '5';
  d.Digits.resize(n);
  if (up) {
    // Carries to the left over nines. When all kept digits were nines, i ends at -1 and the number
    // needs a new leading 1.
    int i = n - 1;
    while (i >= 0 && d.Digits[i] == '9') d.Digits[i--] = '0';
    if (i >= 0) {
      ++d.Digits[i];
    } else {
      d.Digits.insert(d.Digits.begin(), '1');
      // 9.96 to two digits: "99" becomes "00", then "100", cut back to "10" with the exponent
      // raised from 1 to 2, which reads 10. For n = 0 the new 1 itself is kept.
      d.Digits.resize(std::max(n, 1));
      ++d.Exponent;
    }
  }
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
}

// Positions outside the stored digits read as '0', which supplies both the trimmed trailing zeros
// and the zeros after the point of a small number.
char DigitAt(const TDecimal& d, int i) { return i >= 0 && i < static_cast<int>(d.Digits.size()) ? d.Digits[i] : '0'; }

String Ascii(const std::string& s) { return String(s.begin(), s.end()); }

String ExponentText(int exp, int minDigits, bool alwaysSign) {
  std::string s = std::to_string(std::abs(exp));
  while (static_cast<int>(s.size()) < minDigits) s.insert(s.begin(), '0');
  if (exp < 0) s.insert(s.begin(), '-');
  else if (alwaysSign) s.insert(s.begin(), '+');
  return u"E" + Ascii(s);
}

String FixedText(TDecimal d, int decimals, bool thousands, const TFormatSettings& fs) {
  // The exponent counts the digits before the point, so adding the decimals gives the significant
  // digits to keep. Rounding may raise the exponent, so it must come before the integer part is
  // laid out.
  RoundTo(d, d.Exponent + decimals);
  String intPart;
  if (d.Exponent <= 0 || d.Digits.empty()) {
    intPart = u"0";
  } else {
    for (int i = 0; i < d.Exponent; ++i) {
      // A separator goes where a multiple of three digits is left: 1234567 has exponent 7 and gets
      // one before i = 1 and i = 4.
      if (thousands && fs.ThousandSeparator && i > 0 && (d.Exponent - i) % 3 == 0)
        intPart.push_back(fs.ThousandSeparator);
      intPart.push_back(static_cast<char16_t>(DigitAt(d, i)));
    }
  }
  String out = intPart;
  if (decimals > 0) {
    out.push_back(fs.DecimalSeparator);
    // For 0.05 the base is -1, so the first decimal reads position -1 as '0' and the second reads
    // the '5'.
    const int base = d.Digits.empty() ? 0 : d.Exponent;
    for (int i = 0; i < decimals; ++i) out.push_back(static_cast<char16_t>(DigitAt(d, base + i)));
  }
  return out;
}

String SpecialText(double v) {
  if (std::isnan(v)) return u"NAN";
  return v < 0 ? u"-INF" : u"INF";
}

// Currency layouts: '$' stands for the currency text, '1' for the number.
constexpr const char* kPosCurr[] = {"$1", "1$", "$ 1", "1 $"};
// The index is NegCurrFormat, so the order of the entries is fixed: 0 puts the amount in
// parentheses, and 8 gives a minus, the number, a space and the currency text.
constexpr const char* kNegCurr[] = {"($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
                                    "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};

String ApplyCurrency(const char* layout, const String& number, const TFormatSettings& fs) {
  String out;
  for (const char* p = layout; *p; ++p) {
    if (*p == '$') out += fs.CurrencyString;
    else if (*p == '1') out += number;
    else out.push_back(static_cast<char16_t>(*p));
  }
  return out;
}

}  // namespace

// The meaning of digits depends on the format: decimals for the fixed, number and currency forms,
// but the least number of exponent digits for the general and exponent forms. The last two are
// also the ones that use precision.
String FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialText(value);
  precision = std::clamp(precision, 1, 18);
  TDecimal d = ToDecimal(value);
  // From 1e18 on, where the exponent is 19, the fixed and number forms give way to the general
  // one. Currency stays as it is.
  if ((format == ffFixed || format == ffNumber) && d.Exponent > 18) format = ffGeneral;
  switch (format) {
    case ffGeneral: {
      RoundTo(d, precision);
      if (d.Digits.empty()) return u"0";
      String out = d.Negative ? u"-" : u"";
      // With precision 15, 1e14 is written out and 1e15 becomes "1E15"; on the small side 0.00001
      // has exponent -4 and is written out, while 0.000001 becomes "1E-6".
      if (d.Exponent > precision || d.Exponent < -4) {
        out.push_back(static_cast<char16_t>(d.Digits[0]));
        if (d.Digits.size() > 1) {
          out.push_back(fs.DecimalSeparator);
          out += Ascii(d.Digits.substr(1));
        }
        return out + ExponentText(d.Exponent - 1, std::clamp(digits, 0, 4), false);
      }
      if (d.Exponent <= 0) {
        out += u"0";
        out.push_back(fs.DecimalSeparator);
        out += String(-d.Exponent, u'0') + Ascii(d.Digits);
        return out;
      }
      for (int i = 0; i < d.Exponent; ++i) out.push_back(static_cast<char16_t>(DigitAt(d, i)));
      if (static_cast<int>(d.Digits.size()) > d.Exponent) {
        out.push_back(fs.DecimalSeparator);
        out += Ascii(d.Digits.substr(d.Exponent));
      }
      return out;
    }
    case ffExponent: {
      RoundTo(d, precision);
      String out = d.Negative && !d.Digits.empty() ? u"-" : u"";
      out.push_back(static_cast<char16_t>(DigitAt(d, 0)));
      if (precision > 1) {
        out.push_back(fs.DecimalSeparator);
        for (int i = 1; i < precision; ++i) out.push_back(static_cast<char16_t>(DigitAt(d, i)));
      }
      return out + ExponentText(d.Digits.empty() ? 0 : d.Exponent - 1, std::clamp(digits, 0, 4), true);
    }
    case ffFixed:
    case ffNumber: {
      digits = std::clamp(digits, 0, 18);
      const String text = FixedText(d, digits, format == ffNumber, fs);
      // A negative value that rounds to zero loses its sign: -0.004 with two decimals gives zero
      // without a minus.
      const bool nonZero = text.find_first_of(u"123456789") != String::npos;
      return (d.Negative && nonZero ? u"-" : u"") + text;
    }
    case ffCurrency: {
      digits = std::clamp(digits, 0, 18);
      const String text = FixedText(d, digits, true, fs);
      const bool nonZero = text.find_first_of(u"123456789") != String::npos;
      if (d.Negative && nonZero) return ApplyCurrency(kNegCurr[fs.NegCurrFormat % 16], text, fs);
      return ApplyCurrency(kPosCurr[fs.CurrencyFormat % 4], text, fs);
    }
  }
  return String();
}

String FloatToStr(double value, const TFormatSettings& fs) { return FloatToStrF(value, ffGeneral, 15, 0, fs); }

namespace {

// The sections of a picture, split at ";" outside quotes.
std::vector<String> FloatFormatSections(StringView format) {
  std::vector<String> sections(1);
  char16_t quote = 0;
  for (char16_t c : format) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u';') {
      sections.emplace_back();
      continue;
    }
    // Quote characters are kept in the section, because FormatFloatSection needs them to tell
    // literal text from placeholders.
    sections.back() += c;
  }
  return sections;
}

String FormatFloatSection(StringView section, double value, bool withSign, const TFormatSettings& fs) {
  // What the picture asks for, and the literal texts before and after its digits.
  int minInt = 0, minDec = 0, maxDec = 0;
  bool thousands = false, point = false, seenDigit = false;
  String prefix, suffix;
  char16_t quote = 0;
  for (char16_t c : section) {
    // Literal text goes before the number until the first placeholder or point has been seen, and
    // after it from then on.
    String& literal = seenDigit ? suffix : prefix;
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        literal += c;
      continue;
    }
    if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'0' || c == u'#') {
      seenDigit = true;
      suffix.clear();  // text between placeholders is not kept
      if (point) {
        ++maxDec;
        // A '0' makes each decimal up to its place compulsory, while '#' just allows one more.
        // "0.0#" has minDec 1 and maxDec 2, so 2.5 keeps one decimal.
        if (c == u'0') minDec = maxDec;
      } else if (c == u'0') {
        ++minInt;
      }
    } else if (c == u'.') {
      if (!point) {
        point = true;
        seenDigit = true;
        suffix.clear();
      }
    } else if (c == u',' && !point) {
      thousands = true;
    } else {
      literal += c;
    }
  }
  // The sign is left out here and decided at the end. The search for '.' below relies on the
  // invariant settings; the caller's separators are put in later.
  const String fixed = FloatToStrF(std::fabs(value), ffFixed, 18, maxDec, InvariantFormatSettings());
  const size_t dot = fixed.find(u'.');
  String intPart = fixed.substr(0, dot);
  String decPart = dot == String::npos ? String() : fixed.substr(dot + 1);
  while (static_cast<int>(decPart.size()) > minDec && !decPart.empty() && decPart.back() == u'0') decPart.pop_back();
  // Without a '0' before the point, a zero integer part vanishes: "#.##" shows 0.5 as the decimal
  // separator and "5".
  if (intPart == u"0" && minInt == 0) intPart.clear();
  while (static_cast<int>(intPart.size()) < minInt) intPart.insert(intPart.begin(), u'0');
  if (thousands && fs.ThousandSeparator) {
    String grouped;
    const size_t n = intPart.size();
    for (size_t i = 0; i < n; ++i) {
      // Counts padding zeros as well, since grouping follows the padding: "0,000" shows 5 as "0",
      // the separator and "005".
      if (i > 0 && (n - i) % 3 == 0) grouped += fs.ThousandSeparator;
      grouped += intPart[i];
    }
    intPart = grouped;
  }
  String digits = intPart;
  if (!decPart.empty()) digits += fs.DecimalSeparator + decPart;
  const bool nonZero = digits.find_first_of(u"123456789") != String::npos;
  // The sign goes before the prefix. It is left out when the rounded digits are all zero, or when
  // the section was written for negative values.
  return (withSign && value < 0 && nonZero ? u"-" : u"") + prefix + digits + suffix;
}

}  // namespace

String FormatFloat(StringView format, double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialText(value);
  if (format.empty()) return FloatToStr(value, fs);
  const std::vector<String> sections = FloatFormatSections(format);
  // An empty zero section falls through to the first one. An empty negative section does the same,
  // and the first section then adds the minus itself.
  if (value == 0 && sections.size() >= 3 && !sections[2].empty()) return FormatFloatSection(sections[2], 0, false, fs);
  if (value < 0 && sections.size() >= 2 && !sections[1].empty())
    return FormatFloatSection(sections[1], value, false, fs);
  return FormatFloatSection(sections[0], value, true, fs);
}

String Format(StringView fmt, std::span<const TVarRec> args, const TFormatSettings& fs) {
  const auto invalid = [&]() -> EConvertError {
    return EConvertError(u"Format '" + String(fmt) + u"' invalid or incompatible with argument");
  };
  const auto missing = [&]() -> EConvertError { return EConvertError(u"No argument for format '" + String(fmt) + u"'"); };

  String out;
  size_t argIndex = 0;
  size_t i = 0;
  const size_t n = fmt.size();

  const auto nextArg = [&]() -> const TVarRec& {
    if (argIndex >= args.size()) throw missing();
    return args[argIndex++];
  };
  // A number or "*" (the next argument, which must be an integer); -1: none.
  const auto readNumber = [&]() -> int64_t {
    if (i < n && fmt[i] == u'*') {
      ++i;
      const TVarRec& a = nextArg();
      if (a.Kind != TVarRec::vtInteger && a.Kind != TVarRec::vtUnsigned) throw invalid();
      return a.Kind == TVarRec::vtInteger ? a.FInt : static_cast<int64_t>(a.FUInt);
    }
    if (i >= n || fmt[i] < u'0' || fmt[i] > u'9') return -1;
    int64_t v = 0;
    while (i < n && fmt[i] >= u'0' && fmt[i] <= u'9') {
      // The cap at 2^30 keeps a long run of digits from overflowing; the rest of the run is still
      // consumed.
      v = std::min<int64_t>(v * 10 + (fmt[i] - u'0'), 1 << 30);
      ++i;
    }
    return v;
  };

  while (i < n) {
    const char16_t c = fmt[i++];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    if (i < n && fmt[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    // This number may be an argument index or a width; a ":" after it decides. When it turns out
    // to be an index, num goes back to -1 so that the width is read afresh.
    int64_t num = readNumber();
    if (i < n && fmt[i] == u':') {
      ++i;
      if (num < 0) num = 0;
      // The index also moves the running position: after "%1:s", a plain "%s" takes argument 2.
      argIndex = static_cast<size_t>(num);
      num = -1;
    }
    bool left = false;
    if (num < 0 && i < n && fmt[i] == u'-') {
      left = true;
      ++i;
    }
    int64_t width = num >= 0 ? num : readNumber();
    int64_t prec = -1;
    if (i < n && fmt[i] == u'.') {
      ++i;
      prec = readNumber();
      // A point without a number means precision 0, so "%.f" shows no decimals, while "%f" shows
      // two.
      if (prec < 0) prec = 0;
    }
    if (i >= n) throw invalid();
    const char16_t type = AsciiLower(fmt[i++]);
    // Taken after the width and precision, so with "*" in both places the arguments run width,
    // precision, value.
    const TVarRec& a = nextArg();
    const bool isInt = a.Kind == TVarRec::vtInteger || a.Kind == TVarRec::vtUnsigned;

    String text;
    switch (type) {
      case u'd':
      case u'u':
      case u'x': {
        if (!isInt) throw invalid();
        bool negative = false;
        uint64_t mag;
        if (a.Kind == TVarRec::vtInteger && a.FInt < 0) {
          if (type == u'd') {
            negative = true;
            // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose
            // positive counterpart does not fit a signed one.
            mag = 0 - static_cast<uint64_t>(a.FInt);
          } else {
            // Unsigned and hexadecimal views of a negative number are its
            // two's complement at the argument's own width.
            mag = static_cast<uint64_t>(a.FInt);
            // A 32-bit -1 keeps its low 32 bits and prints as 4294967295 with "%u". A shift by 64
            // would be undefined, hence the test.
            if (a.FBits < 64) mag &= (uint64_t{1} << a.FBits) - 1;
          }
        } else {
          mag = a.Kind == TVarRec::vtInteger ? static_cast<uint64_t>(a.FInt) : a.FUInt;
        }
        text = type == u'x' ? IntToHex(mag, 0) : UIntToStr(mag);
        // Precision is the least number of digits and does not count the sign, so the zeros go in
        // first: "%.5d" of -42 gives "-00042".
        if (prec > static_cast<int64_t>(text.size())) text.insert(0, static_cast<size_t>(prec) - text.size(), u'0');
        if (negative) text.insert(0, 1, u'-');
        break;
      }
      case u'e':
      case u'f':
      case u'g':
      case u'n':
      case u'm': {
        if (a.Kind != TVarRec::vtExtended) throw invalid();
        // Brought down to a size that fits an int; FloatToStrF applies its own limits afterwards.
        const int p = static_cast<int>(std::min<int64_t>(prec, 1000));
        switch (type) {
          case u'e': text = FloatToStrF(a.FFloat, ffExponent, prec < 0 ? 15 : p, 3, fs); break;
          case u'g': text = FloatToStrF(a.FFloat, ffGeneral, prec < 0 ? 15 : p, 3, fs); break;
          case u'f': text = FloatToStrF(a.FFloat, ffFixed, 18, prec < 0 ? 2 : p, fs); break;
          case u'n': text = FloatToStrF(a.FFloat, ffNumber, 18, prec < 0 ? 2 : p, fs); break;
          default: text = FloatToStrF(a.FFloat, ffCurrency, 18, prec < 0 ? fs.CurrencyDecimals : p, fs); break;
        }
        break;
      }
      case u's':
        if (a.Kind == TVarRec::vtString) text = String(a.FString);
        else if (a.Kind == TVarRec::vtChar) text = String(1, a.FChar);
        else throw invalid();
        // For text, precision is the greatest length: "%.3s" of "abcdef" gives "abc". A shorter
        // text is left as it is.
        if (prec >= 0 && prec < static_cast<int64_t>(text.size())) text.resize(static_cast<size_t>(prec));
        break;
      case u'p':
        if (a.Kind != TVarRec::vtPointer) throw invalid();
        text = IntToHex(reinterpret_cast<uintptr_t>(a.FPointer), static_cast<int>(sizeof(void*) * 2));
        break;
      default:
        throw invalid();
    }
    // Width just adds spaces and never cuts, so a text longer than the width comes out whole.
    if (width > static_cast<int64_t>(text.size())) {
      const size_t pad = static_cast<size_t>(width) - text.size();
      if (left) text.append(pad, u' ');
      else text.insert(0, pad, u' ');
    }
    out += text;
  }
  return out;
}

}  // namespace platform::rtl
