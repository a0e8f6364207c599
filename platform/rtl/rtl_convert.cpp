/*
 * Reads and writes integers, floats, Booleans and GUIDs as text. The Try functions parse and
 * report failure in their result, and the throwing and defaulting forms wrap them. Both integer
 * widths share one parser that yields an unsigned magnitude, while a float is first rebuilt as
 * ASCII with a decimal point for from_chars. Numbers typed by a person take a path of their own:
 * the text is split into digit runs and marks, which are then tried as group or decimal
 * separators.
 */
#include "platform/rtl/rtl_convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/rtl_exception.h"

namespace platform::rtl {

namespace {

// Callers must test for the negative result before they combine digits.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Parses into a 64-bit magnitude; `maxDecimal` bounds decimal texts (the
// negative bound is one more), `maxHex` hexadecimal ones.
bool ParseInteger(StringView s, uint64_t maxDecimal, uint64_t maxHex, bool& negative, uint64_t& magnitude, bool& hex) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  hex = false;
  if (i < s.size() && s[i] == u'$') {
    hex = true, ++i;
  } else if (i < s.size() && (s[i] == u'x' || s[i] == u'X')) {
    hex = true, ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true, i += 2;
  }
  // Empty text and a sign or prefix without a digit after it, such as "-" or "$", end here.
  if (i >= s.size()) return false;
  magnitude = 0;
  for (; i < s.size(); ++i) {
    if (hex) {
      const int v = HexValue(s[i]);
      // Tested before the shift so that no bits are lost: for 32 bits maxHex >> 4 is $0FFFFFFF, so
      // leading zeros pass but a ninth significant digit fails.
      if (v < 0 || magnitude > (maxHex >> 4)) return false;
      magnitude = (magnitude << 4) | static_cast<uint64_t>(v);
    } else {
      if (s[i] < u'0' || s[i] > u'9') return false;
      const uint64_t d = s[i] - u'0';
      const uint64_t limit = maxDecimal + (negative ? 1 : 0);
      // Rearranged so that the product cannot overflow. For 32 bits "2147483648" reaches the last
      // digit with magnitude 214748364 against (2147483647 - 8) / 10 = 214748363 and fails; with a
      // minus sign the limit is one higher, the quotient is 214748364 and the text passes.
      if (magnitude > (limit - d) / 10) return false;
      magnitude = magnitude * 10 + d;
    }
  }
  return true;
}

String Quoted(StringView s) { return u"'" + String(s) + u"'"; }

}  // namespace

bool TryStrToInt64(StringView s, int64_t& value) {
  bool negative, hex;
  uint64_t mag;
  if (!ParseInteger(s, INT64_MAX, UINT64_MAX, negative, mag, hex)) return false;
  // Negating as unsigned stays defined for the lowest value, whose magnitude has no positive
  // int64_t form.
  value = static_cast<int64_t>(negative ? 0 - mag : mag);
  return true;
}

bool TryStrToInt(StringView s, int32_t& value) {
  bool negative, hex;
  uint64_t mag;
  if (!ParseInteger(s, INT32_MAX, UINT32_MAX, negative, mag, hex)) return false;
  // The 64-bit difference is cut to its low 32 bits, so "-$1" and "$FFFFFFFF" both give -1.
  const uint32_t bits = static_cast<uint32_t>(negative ? 0 - mag : mag);
  value = static_cast<int32_t>(bits);
  return true;
}

int32_t StrToInt(StringView s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError(Quoted(s) + u" is not a valid integer value");
  return v;
}

int64_t StrToInt64(StringView s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError(Quoted(s) + u" is not a valid integer value");
  return v;
}

int32_t StrToIntDef(StringView s, int32_t def) {
  int32_t v;
  // A number that is well formed but out of range gives def as well; v is read only after success.
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(StringView s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// Writes value only on success. The text is checked character by character here, so from_chars
// meets nothing but a plain decimal form, with no "inf", "nan" or hexadecimal text.
bool TryStrToFloat(StringView s, double& value, const TFormatSettings& fs) {
  const String t = Trim(s);
  if (t.empty()) return false;
  std::string ascii;
  size_t i = 0;
  // from_chars takes a minus but no plus sign.
  if (t[i] == u'-') ascii.push_back('-');
  if (t[i] == u'+' || t[i] == u'-') ++i;
  bool digits = false;
  while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') ascii.push_back(static_cast<char>(t[i++])), digits = true;
  if (i < t.size() && t[i] == fs.DecimalSeparator) {
    ascii.push_back('.');
    ++i;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') ascii.push_back(static_cast<char>(t[i++])), digits = true;
  }
  // One digit on either side of the separator is enough: ".5" and "5." pass, a lone separator does
  // not.
  if (!digits) return false;
  if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
    ascii.push_back('e');
    ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ascii.push_back(static_cast<char>(t[i++]));
    bool expDigits = false;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') ascii.push_back(static_cast<char>(t[i++])), expDigits = true;
    if (!expDigits) return false;
  }
  if (i != t.size()) return false;
  // from_chars reads the same in every C locale (strtod follows the
  // process's LC_NUMERIC, which the screen backend sets from the desktop).
  double v = 0;
  const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (res.ec == std::errc::result_out_of_range && ascii.find("e-") != std::string::npos) {
    v = ascii[0] == '-' ? -0.0 : 0.0;  // too small for a double: zero, as strtod gives it
  } else if (res.ec != std::errc() || !std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

namespace {

bool IsBlankMark(char16_t c) { return c == u' ' || c == 0xA0 || c == 0x2009 || c == 0x202F; }

// The value of digit runs parted by marks, the mark at `decimal` (or none,
// -1) being the decimal mark and the others parting groups of three; no
// value when the groups are not so.
std::optional<double> Compose(const std::vector<std::string>& runs, const std::vector<char16_t>& marks, int decimal,
                              const std::string& exponent) {
  // Callers pass -1 or the index of the last mark, so the last run is the fraction whenever there
  // is one. For "1.234,5" with decimal 1, whole is 2: "1" and "234" join to 1234 and "5" follows
  // the point.
  const size_t whole = decimal < 0 ? runs.size() : static_cast<size_t>(decimal) + 1;  // runs of the whole part
  std::string digits;
  for (size_t k = 0; k < whole; ++k) {
    const std::string& r = runs[k];
    if (whole > 1) {
      // Groups: one to three digits, not starting with 0, then threes.
      if (k == 0 ? (r.empty() || r.size() > 3 || r[0] == '0') : r.size() != 3) return std::nullopt;
      if (k > 0 && marks[k - 1] != marks[0]) return std::nullopt;  // one group mark throughout
    }
    digits += r;
  }
  std::string fraction = decimal < 0 ? std::string() : runs.back();
  if (digits.empty() && fraction.empty()) return std::nullopt;
  // An empty side becomes 0, so ",5" is read as "0.5" and "5," as "5.0".
  std::string text = (digits.empty() ? "0" : digits) + "." + (fraction.empty() ? "0" : fraction) + exponent;
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range && exponent.find('-') != std::string::npos) return 0.0;
  if (res.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// Leaves value and grouped untouched when the result is tnNoNumber. The sign is kept apart and
// applied at the end, so Compose sees magnitudes only.
TTypedNumber ReadTypedNumber(StringView s, double& value, double* grouped, const TFormatSettings& fs) {
  const String t = Trim(s);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-' || t[i] == 0x2212)) negative = t[i++] != u'+';
  const char16_t D = fs.DecimalSeparator, G = fs.ThousandSeparator;
  const char16_t other = D == u',' ? u'.' : u',';  // the other of "." and ","
  auto isMark = [&](char16_t c) { return c == D || c == G || c == u'.' || c == u',' || IsBlankMark(c); };
  std::vector<std::string> runs(1);
  std::vector<char16_t> marks;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c >= u'0' && c <= u'9') {
      runs.back() += static_cast<char>(c);
    } else if (isMark(c) && !(runs.back().empty() && !marks.empty())) {  // never two marks in a row
      marks.push_back(c);
      runs.emplace_back();
    } else {
      break;
    }
  }
  std::string exponent;
  if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
    exponent = "e";
    ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) exponent += static_cast<char>(t[i++]);
    const size_t start = i;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') exponent += static_cast<char>(t[i++]);
    if (i == start) return TTypedNumber::tnNoNumber;
  }
  if (i != t.size()) return TTypedNumber::tnNoNumber;
  auto done = [&](double v) {
    value = negative ? -v : v;
    return TTypedNumber::tnNumber;
  };
  const int last = static_cast<int>(marks.size()) - 1;
  if (last < 0) {
    const auto v = Compose(runs, marks, -1, exponent);
    return v ? done(*v) : TTypedNumber::tnNoNumber;
  }
  const char16_t m = marks.back();
  // The locale's decimal separator: once, last.
  const auto decimalMarks = std::count(marks.begin(), marks.end(), D);
  if (decimalMarks > 0) {
    // With a decimal comma "1,234.5" fails here, because a point follows the comma.
    if (decimalMarks > 1 || m != D) return TTypedNumber::tnNoNumber;
    const auto v = Compose(runs, marks, last, exponent);
    return v ? done(*v) : TTypedNumber::tnNoNumber;
  }
  // No decimal separator: the last mark may be the other of "." and ","
  // used as one, when it stands once.
  const auto asGroups = Compose(runs, marks, -1, exponent);
  // With a decimal comma, "1.234.567" has two points, so only the grouped reading 1234567 is left.
  // In "1 234.5" the last run is too short for a group, so the decimal reading 1234.5 stands
  // alone.
  const bool mayBeDecimal = m == other && std::count(marks.begin(), marks.end(), m) == 1;
  const auto asDecimal = mayBeDecimal ? Compose(runs, marks, last, exponent) : std::nullopt;
  if (asGroups && asDecimal) {
    value = negative ? -*asDecimal : *asDecimal;
    if (grouped) *grouped = negative ? -*asGroups : *asGroups;
    return TTypedNumber::tnAmbiguous;
  }
  if (asDecimal) return done(*asDecimal);
  if (asGroups) return done(*asGroups);
  return TTypedNumber::tnNoNumber;
}

double StrToFloat(StringView s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) throw EConvertError(Quoted(s) + u" is not a valid floating point value");
  return v;
}

String BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? u"True" : u"False";
  return value ? u"-1" : u"0";
}

bool TryStrToBool(StringView s, bool& value) {
  if (SameText(s, u"True")) return value = true, true;
  if (SameText(s, u"False")) return value = false, true;
  double d;
  // Invariant settings keep the user's locale out of the reading; the "-1" that BoolToStr writes
  // comes back as true because any nonzero number counts.
  if (TryStrToFloat(s, d, InvariantFormatSettings())) return value = d != 0, true;
  return false;
}

bool StrToBool(StringView s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError(Quoted(s) + u" is not a valid boolean value");
  return v;
}

String GUIDToString(const TGUID& g) {
  String out = u"{" + IntToHex(g.D1, 8) + u"-" + IntToHex(g.D2, 4) + u"-" + IntToHex(g.D3, 4) + u"-";
  for (int i = 0; i < 8; ++i) {
    // The first two bytes of D4 form a group of their own, the other six the last group.
    if (i == 2) out += u"-";
    out += IntToHex(g.D4[i], 2);
  }
  return out + u"}";
}

std::optional<TGUID> TryStringToGUID(StringView s) {
  if (s.size() != 38 || s[0] != u'{' || s[37] != u'}') return std::nullopt;
  uint8_t bytes[16];
  int count = 0;
  for (size_t i = 1; i < 37;) {
    // The dashes have fixed places and the digit pairs between them never straddle one, so i + 1
    // stays below the closing brace and exactly 16 bytes are filled.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (s[i] != u'-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[count++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  TGUID g;
  // D1, D2 and D3 are written most significant byte first, whatever the byte order of the machine;
  // D4 is taken byte by byte.
  g.D1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.D3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
  return g;
}

TGUID StringToGUID(StringView s) {
  if (auto g = TryStringToGUID(s)) return *g;
  throw EConvertError(Quoted(s) + u" is not a valid GUID value");
}

TGUID CreateGUID() {
  // Each thread seeds its own generator at its first call, so concurrent calls share no state and
  // need no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  TGUID g;
  const uint64_t a = rng(), b = rng();
  g.D1 = static_cast<uint32_t>(a >> 32);
  g.D2 = static_cast<uint16_t>(a >> 16);
  // The top four bits hold the version, 4, so the third group of the text starts with "4".
  g.D3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(b >> (8 * i));
  // The top two bits are the variant, binary 10, which leaves this byte between 0x80 and 0xBF.
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace platform::rtl
