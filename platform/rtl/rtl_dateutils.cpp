#include "platform/rtl/rtl_dateutils.h"

#include <cmath>

namespace platform::rtl {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr int64_t UnixEpochDays = 25569;  // 1970-01-01 as a TDateTime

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

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999) {
    return false;
  }
  const double days = static_cast<double>(DaysFromCivil(year, month, day) + UnixEpochDays);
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
        while (s.Digits(1, d)) {
          if (digits < 3) ms = ms * 10 + d;
          ++digits;
        }
        if (digits == 0) return false;
        for (; digits < 3; ++digits) ms *= 10;
      }
    }
  }
  int offsetMinutes = 0;
  if (s.Take(u'Z')) {
  } else if (s.Peek() == u'+' || s.Peek() == u'-') {
    const int sign = s.Take(u'-') ? -1 : (s.Take(u'+'), 1);
    int oh = 0, om = 0;
    if (!s.Digits(2, oh)) return false;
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
  if (returnUtc && offsetMinutes != 0) value -= offsetMinutes / 1440.0;
  return true;
}

}  // namespace platform::rtl
