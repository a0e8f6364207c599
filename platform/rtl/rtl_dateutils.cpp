/*
 * Converts between calendar fields, ISO 8601 text and TDateTime, a count of days from 1899-12-30
 * with the time of day as its fraction. Reading scans the text strictly from left to right, then
 * range-checks and encodes the fields. Writing decodes the value once and walks a format string,
 * which may pull in the locale's own date and time formats one level deep. Both directions go
 * through a day number based on 1970-01-01, shifted by UnixEpochDays.
 */
#include "platform/rtl/rtl_dateutils.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace platform::rtl {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table; TryEncodeDateTime tests it before
// the day for that reason.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last. For 1970-01-01 y becomes 1969, era 4 and doe 135080, and 4 * 146097 + 135080 -
  // 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero; taking off 399 first makes it round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr int64_t UnixEpochDays = 25569;  // 1970-01-01 as a TDateTime

// A cursor that only moves forward. Peek gives 0 at the end, so looking for a separator there
// simply fails. When Digits fails, the digits it has read stay consumed, so callers give up unless
// they asked for a single digit.
class TScanner {
 public:
  explicit TScanner(StringView text) : FText(text) {}
  bool AtEnd() const { return FPos >= FText.size(); }
  char16_t Peek() const { return AtEnd() ? 0 : FText[FPos]; }
  bool Take(char16_t c) {
    if (Peek() != c) return false;
    ++FPos;
    return true;
  }
  bool Digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      const char16_t c = Peek();
      if (c < u'0' || c > u'9') return false;
      value = value * 10 + (c - u'0');
      ++FPos;
    }
    return true;
  }

 private:
  StringView FText;
  size_t FPos = 0;
};

}  // namespace

// Fields are never normalised: second 60 or February 30 is refused, and value is then left as it
// was.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999) {
    return false;
  }
  const double days = static_cast<double>(DaysFromCivil(year, month, day) + UnixEpochDays);
  // 1899-12-29 06:00 has days -1 and fraction 0.25 and is stored as -1.25, not -0.75.
  const double fraction = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / 86400000.0;
  // Before 1899-12-30 the time of day counts away from zero, as TDateTime has it.
  value = days < 0 ? days - fraction : days + fraction;
  return true;
}

bool TryISO8601ToDate(StringView text, TDateTime& value, bool returnUtc) {
  TScanner s(text);
  int year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
  if (!s.Digits(4, year) || !s.Take(u'-') || !s.Digits(2, month) || !s.Take(u'-') || !s.Digits(2, day)) return false;
  if (s.Take(u'T')) {
    if (!s.Digits(2, hour) || !s.Take(u':') || !s.Digits(2, minute)) return false;
    if (s.Take(u':')) {
      if (!s.Digits(2, second)) return false;
      if (s.Take(u'.') || s.Take(u',')) {
        // Milliseconds from the first three digits; further digits are read and dropped.
        int digits = 0, d = 0;
        // A failed read of one digit consumes nothing, so the character that ends the fraction is
        // still there for the offset check.
        while (s.Digits(1, d)) {
          if (digits < 3) ms = ms * 10 + d;
          ++digits;
        }
        if (digits == 0) return false;
        // Short fractions are scaled up: ".5" arrives as ms 5 with one digit and becomes 500.
        for (; digits < 3; ++digits) ms *= 10;
      }
    }
  }
  int offsetMinutes = 0;
  if (s.Take(u'Z')) {
  } else if (s.Peek() == u'+' || s.Peek() == u'-') {
    // When the minus is not there, the comma expression consumes the plus and yields 1.
    const int sign = s.Take(u'-') ? -1 : (s.Take(u'+'), 1);
    int oh = 0, om = 0;
    if (!s.Digits(2, oh)) return false;
    // Accepts "+02:30", "+0230" and "+02"; a colon must be followed by minutes.
    if (s.Take(u':')) {
      if (!s.Digits(2, om)) return false;
    } else if (!s.AtEnd() && !s.Digits(2, om)) {
      return false;
    }
    if (oh > 23 || om > 59) return false;
    offsetMinutes = sign * (oh * 60 + om);
  }
  if (!s.AtEnd()) return false;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, ms, value)) return false;
  // The offset is checked either way, but without returnUtc value keeps the time as written.
  if (returnUtc && offsetMinutes != 0) value -= offsetMinutes / 1440.0;
  return true;
}

namespace {

struct TDecoded {
  int64_t Year = 0;
  int Month = 0, Day = 0, DayOfWeek = 0;  // day of week 0 = Sunday
  int Hour = 0, Minute = 0, Second = 0, Ms = 0;
};

// Howard Hinnant's civil_from_days.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out leap days so that the quotient cannot reach 400: on the last day of
  // an era, doe 146096, it is 145999 / 365 = 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March: 0 to 9 are March to December, 10 and 11 are January and February of
  // the next calendar year.
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

TDecoded Decode(TDateTime value) {
  TDecoded r;
  if (!std::isfinite(value)) return r;
  // The whole part counts the days, the fraction (away from zero before
  // 1899-12-30) the time of day; milliseconds are rounded.
  double days = std::trunc(value);
  // The absolute value gives 1.25 and -1.25 the same time, 06:00.
  int64_t ms = std::llround(std::fabs(value - days) * 86400000.0);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += value < 0 ? -1 : 1;
  }
  const auto day = static_cast<int64_t>(days) - UnixEpochDays;
  CivilFromDays(day, r.Year, r.Month, r.Day);
  // The added 7 lifts the negative remainder of days before 1970: day -1 gives (-1 + 7 + 4) % 7 =
  // 3, Wednesday.
  r.DayOfWeek = static_cast<int>(((day % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  r.Hour = static_cast<int>(ms / 3600000);
  r.Minute = static_cast<int>(ms / 60000 % 60);
  r.Second = static_cast<int>(ms / 1000 % 60);
  r.Ms = static_cast<int>(ms % 1000);
  return r;
}

String Number(int64_t v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  if (v < 0) s.insert(s.begin(), '-');
  return String(s.begin(), s.end());
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The word must be given in lower case, and at must not exceed the text's length, since the
// subtraction is unsigned.
bool StartsWithNoCase(StringView text, size_t at, StringView word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(text[at + i]) != word[i]) return false;
  return true;
}

// True when the format (outside quotes, nested forms included) shows AM/PM.
bool UsesTwelveHours(StringView format, const TFormatSettings& fs, int depth = 0) {
  char16_t quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == u'"' || c == u'\'') {
      quote = c;
      continue;
    }
    if (StartsWithNoCase(format, i, u"ampm") || StartsWithNoCase(format, i, u"am/pm") ||
        StartsWithNoCase(format, i, u"a/p"))
      return true;
    if (depth == 0 && Lower(c) == u't')
      return UsesTwelveHours(StartsWithNoCase(format, i, u"tt") ? fs.LongTimeFormat : fs.ShortTimeFormat, fs, 1);
  }
  return false;
}

void AppendFormatted(String& out, StringView format, const TDecoded& t, const TFormatSettings& fs, int depth) {
  // Settled before the loop because an hour can stand ahead of the AM/PM mark that changes how it
  // is written.
  const bool twelve = UsesTwelveHours(format, fs);
  bool afterHour = false;
  size_t i = 0;
  while (i < format.size()) {
    const char16_t c = format[i];
    const char16_t l = Lower(c);
    // Counts the same letter in either case. Branches that use fewer letters shorten run, and the
    // rest is read as a new field: "hhh" is "hh" and then "h".
    size_t run = 1;
    while (i + run < format.size() && Lower(format[i + run]) == l) ++run;
    if (c == u'"' || c == u'\'') {
      const size_t end = format.find(c, i + 1);
      // A quote that is never closed runs to the end of the format.
      const size_t stop = end == StringView::npos ? format.size() : end;
      out += format.substr(i + 1, stop - i - 1);
      i = stop == format.size() ? stop : stop + 1;
      continue;
    }
    if (l == u'a') {
      const bool pm = t.Hour >= 12;
      if (StartsWithNoCase(format, i, u"ampm")) {
        out += pm ? fs.TimePMString : fs.TimeAMString;
        i += 4;
        continue;
      }
      if (StartsWithNoCase(format, i, u"am/pm")) {
        // The letters are copied from the format itself, so "AM/PM" and "am/pm" keep their case.
        out += format.substr(i + (pm ? 3 : 0), 2);
        i += 5;
        continue;
      }
      if (StartsWithNoCase(format, i, u"a/p")) {
        out += format[i + (pm ? 2 : 0)];
        i += 3;
        continue;
      }
    }
    bool hour = false;
    switch (l) {
      case u'd':
        // Nested formats run at depth 1, where "t", "c" and five d's no longer expand, so a locale
        // format that names itself cannot recurse endlessly.
        if (run >= 5 && depth == 0) {
          AppendFormatted(out, fs.ShortDateFormat, t, fs, depth + 1);
          run = 5;
        } else if (run == 4) {
          out += fs.LongDayNames[t.DayOfWeek];
        } else if (run == 3) {
          out += fs.ShortDayNames[t.DayOfWeek];
        } else {
          run = std::min<size_t>(run, 2);
          out += Number(t.Day, static_cast<int>(run));
        }
        break;
      case u'm':
        // In "hh:mm" the hour sets afterHour and the colon keeps it, so "mm" is minutes; in
        // "dd/mm" it is the month.
        if (afterHour && run <= 2) {
          out += Number(t.Minute, static_cast<int>(run));
        } else if (run >= 4) {
          out += fs.LongMonthNames[t.Month - 1];
          run = 4;
        } else if (run == 3) {
          out += fs.ShortMonthNames[t.Month - 1];
        } else {
          out += Number(t.Month, static_cast<int>(run));
        }
        break;
      case u'y': out += run <= 2 ? Number(t.Year % 100, 2) : Number(t.Year, 4); break;
      case u'h': {
        run = std::min<size_t>(run, 2);
        int h = t.Hour;
        // Hour 0 and hour 12 both show as 12, and 13 as 1.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        out += Number(h, static_cast<int>(run));
        hour = true;
        break;
      }
      case u'n':
        run = std::min<size_t>(run, 2);
        out += Number(t.Minute, static_cast<int>(run));
        break;
      case u's':
        run = std::min<size_t>(run, 2);
        out += Number(t.Second, static_cast<int>(run));
        break;
      case u'z':
        run = run >= 3 ? 3 : 1;
        out += Number(t.Ms, run == 3 ? 3 : 1);
        break;
      case u't':
        run = std::min<size_t>(run, 2);
        if (depth == 0) AppendFormatted(out, run == 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, t, fs, depth + 1);
        break;
      case u'c':
        run = 1;
        if (depth == 0) {
          AppendFormatted(out, fs.ShortDateFormat, t, fs, depth + 1);
          // At exactly midnight the "c" form shows the date alone.
          if (t.Hour || t.Minute || t.Second || t.Ms) {
            out += u' ';
            AppendFormatted(out, fs.LongTimeFormat, t, fs, depth + 1);
          }
        }
        break;
      case u'/':
        run = 1;
        out += fs.DateSeparator;
        break;
      case u':':
        run = 1;
        out += fs.TimeSeparator;
        break;
      default:
        run = 1;
        out += c;
        // A space keeps the hour in force for a following "m"; a literal such as "-" ends it.
        afterHour = afterHour && (c == u' ');
        i += run;
        continue;
    }
    afterHour = hour || (afterHour && l == u':');
    i += run;
  }
}

}  // namespace

String FormatDateTime(StringView format, TDateTime value, const TFormatSettings& fs) {
  String out;
  AppendFormatted(out, format, Decode(value), fs, 0);
  return out;
}

String DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime(u"c", value, fs); }

// Five d's stand for the locale's short date format, as "tt" below stands for its long time
// format.
String DateToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime(u"ddddd", value, fs); }

String TimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime(u"tt", value, fs); }

}  // namespace platform::rtl
