/*
 * Converts local wall-clock date-times between broken-down fields, a packed 64-bit integer and
 * fixed-width text, and reads the present and the zone's bias from the system. Text goes through
 * ParseFields into the fields and then through PackDateTime into a timestamp; the way back runs
 * through UnpackDateTime, which checks the ranges, and FormatDateTimeText. PresentUnixTime and
 * ReadLocalDateTime both add ClockOffset, so they shift together, while the two bias functions
 * leave it out.
 */
#include "libs/typs/date_time.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include "libs/typs/char_properties.h"
#include "libs/typs/number_text.h"

namespace typs {

int64_t PackDateTime(const TDateTimeFields& f) {
  // Nothing is checked here; UnpackDateTime judges the result. 2024-03-05 gives 0x07E80305, and
  // 01:02:03.004 gives 3,723,004 ms.
  uint64_t date = static_cast<uint64_t>(f.Year) * 65536 + static_cast<uint64_t>(f.Month) * 256 + f.Day;
  uint64_t ms =
      (static_cast<uint64_t>(f.Hour) * 3600 + static_cast<uint64_t>(f.Minute) * 60 + f.Second) * 1000 + f.Millisecond;
  return static_cast<int64_t>((date << 32) + ms);
}

bool UnpackDateTime(int64_t packed, TDateTimeFields& fields) {
  uint64_t bits = static_cast<uint64_t>(packed);
  uint32_t date = static_cast<uint32_t>(bits >> 32);
  uint32_t ms = static_cast<uint32_t>(bits);
  fields.Year = static_cast<uint16_t>(date >> 16);
  fields.Month = static_cast<uint16_t>((date >> 8) & 0xFF);
  fields.Day = static_cast<uint16_t>(date & 0xFF);
  // A packed 0 fails here because its month is 0, and a negative value because its year is 32768
  // or more. The parser takes years up to 9999, so a text of the year 3000 packs but does not
  // unpack.
  if (fields.Year >= 3000 || fields.Month < 1 || fields.Month > 12 || fields.Day < 1 || fields.Day > 31 ||
      ms > 86'399'999) {
    return false;
  }
  fields.Hour = static_cast<uint16_t>(ms / 3'600'000);
  // For 3,723,004 ms: 62 whole minutes leave 2 after the hour, 3723 seconds leave 3, and the
  // remainder is 4 ms.
  fields.Minute = static_cast<uint16_t>(ms / 60'000 % 60);
  fields.Second = static_cast<uint16_t>(ms / 1000 % 60);
  fields.Millisecond = static_cast<uint16_t>(ms % 1000);
  return true;
}

namespace {

// A cursor over the text. A Skip that does not match leaves the position alone, so callers can try
// one character after another. It holds only a view: the text must outlive the reader.
class TDateTimeReader {
 public:
  explicit TDateTimeReader(StringView text) : FText(text) {}

  bool AtEnd() const { return FPos >= FText.size(); }

  bool Skip(char16_t c) {
    if (AtEnd() || FText[FPos] != c) return false;
    ++FPos;
    return true;
  }

  // A number of at most `maxDigits` characters within [low, high].
  bool Number(int maxDigits, int64_t low, int64_t high, uint16_t& field) {
    int64_t value;
    if (TableParseInt64(FText, FPos, maxDigits, value) != pirNumber || value < low || value > high) return false;
    // Written only after the range check, so a refused number leaves the field as it was; the
    // bounds passed in all fit 16 bits.
    field = static_cast<uint16_t>(value);
    return true;
  }

  // Digits beyond a field's width.
  void SkipDigits() {
    while (!AtEnd() && CharDigitValue(FText[FPos]) >= 0) ++FPos;
  }

 private:
  StringView FText;
  size_t FPos = 0;
};

// The text may end after the day, the minute, the second or the fraction; fields not reached keep
// the caller's zeros. On false `f` may be partly filled.
bool ParseFields(StringView text, TDateTimeFields& f) {
  TDateTimeReader r(text);
  if (r.AtEnd()) return false;
  if (!r.Number(4, 1, 9999, f.Year) || !r.Skip(u'-') || !r.Number(2, 1, 12, f.Month) || !r.Skip(u'-') ||
      !r.Number(2, 1, 31, f.Day)) {
    return false;
  }
  if (r.AtEnd()) return true;
  if (!r.Skip(u' ') && !r.Skip(u'T')) return false;
  if (!r.Number(2, 0, 23, f.Hour) || !r.Skip(u':') || !r.Number(2, 0, 59, f.Minute)) return false;
  if (r.AtEnd()) return true;
  // Seconds are optional even before a zone: "12:30+02:00" goes straight on to the zone.
  if (r.Skip(u':')) {
    if (!r.Number(2, 0, 59, f.Second)) return false;
    if (r.AtEnd()) return true;
    if (r.Skip(u'.')) {
      if (!r.Number(3, 0, 999, f.Millisecond)) return false;
      // Of ".1234567" the field takes 123, and "4567" is passed over without rounding.
      r.SkipDigits();
      if (r.AtEnd()) return true;
    }
  }
  // The zone: read and range-checked, then ignored (see the header).
  if (r.Skip(u'Z')) return true;
  if (!r.Skip(u'+') && !r.Skip(u'-')) return false;
  uint16_t zoneHours, zoneMinutes;
  if (!r.Number(2, 0, 23, zoneHours)) return false;
  // The minutes need their colon: "+0230" leaves "30" unread and fails at the end test.
  if (r.Skip(u':') && !r.Number(2, 0, 59, zoneMinutes)) return false;
  return r.AtEnd();
}

// Appends `value` filled from the right, so 7 at width 2 becomes "07"; digits beyond the width
// would be lost on the left, hence the callers' modulo.
void PutDigits(String& out, unsigned value, int width) {
  size_t end = out.size() + static_cast<size_t>(width);
  out.resize(end);
  for (int i = 1; i <= width; ++i, value /= 10)
    out[end - static_cast<size_t>(i)] = static_cast<char16_t>(u'0' + value % 10);
}

}  // namespace

bool TryParseDateTime(StringView text, TDateTimeFields& fields) {
  // Parsed into a fresh record, so neither old values in `fields` nor the remains of a failed
  // parse reach the caller.
  TDateTimeFields f;
  bool ok = ParseFields(text, f);
  fields = ok ? f : TDateTimeFields{};
  return ok;
}

String FormatDateTimeText(const TDateTimeFields& f, int flags) {
  String s;
  // 23 characters is the longest form, "yyyy-mm-dd hh:mm:ss.zzz".
  s.reserve(23);
  PutDigits(s, f.Year % 10000, 4);
  s += u'-';
  PutDigits(s, f.Month % 100, 2);
  s += u'-';
  PutDigits(s, f.Day % 100, 2);
  s += u' ';
  PutDigits(s, f.Hour % 100, 2);
  s += u':';
  PutDigits(s, f.Minute % 100, 2);
  if ((flags & dtfMilliseconds) || !(flags & dtfNoSeconds)) {
    s += u':';
    PutDigits(s, f.Second % 100, 2);
  }
  if (flags & dtfMilliseconds) {
    s += u'.';
    PutDigits(s, f.Millisecond % 1000, 3);
  }
  return s;
}

String DateTimeToTextMs(const TDateTimeFields& fields) { return FormatDateTimeText(fields, dtfMilliseconds); }

namespace {
// Seconds added to the system's clock; atomic, so it can change while other threads read the time.
std::atomic<int64_t> ClockOffset{0};
}  // namespace

int64_t PresentUnixTime() { return static_cast<int64_t>(std::time(nullptr)) + ClockOffset.load(); }

void SetClockOffsetForTesting(int64_t seconds) { ClockOffset = seconds; }

void ReadLocalDateTime(TDateTimeFields& fields) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  // Shifted before the conversion, so the date and daylight saving follow the shifted moment. The
  // offset is in whole seconds, so the milliseconds stay the system's.
  time_t seconds = static_cast<time_t>(now.tv_sec + ClockOffset.load());
  localtime_r(&seconds, &local);
  fields.Year = static_cast<uint16_t>(local.tm_year + 1900);
  fields.Month = static_cast<uint16_t>(local.tm_mon + 1);
  fields.Day = static_cast<uint16_t>(local.tm_mday);
  fields.Hour = static_cast<uint16_t>(local.tm_hour);
  fields.Minute = static_cast<uint16_t>(local.tm_min);
  // A leap second (tm_sec 60) is shown as the last second of the minute.
  fields.Second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  fields.Millisecond = static_cast<uint16_t>(now.tv_nsec / 1'000'000);
}

TDateTimeFields GetLocalDateTime() {
  TDateTimeFields fields;
  ReadLocalDateTime(fields);
  return fields;
}

bool GetLocalTimeBias(int32_t& minutes) {
  time_t now = time(nullptr);
  if (now == static_cast<time_t>(-1)) return false;
  // localtime_r need not read the zone setting itself, so it is loaded first.
  tzset();
  std::tm local{};
  if (!localtime_r(&now, &local)) return false;
  // tm_gmtoff is local - UTC in seconds, daylight saving included.
  minutes = static_cast<int32_t>(-local.tm_gmtoff / 60);
  return true;
}

bool GetLocalTimeBiasAt(const TDateTimeFields& fields, int32_t& minutes) {
  TDateTimeFields checked;
  // The round trip applies UnpackDateTime's limits, since mktime would quietly carry a month 13
  // into the next year. A 31 February still passes, and mktime moves it into March.
  if (!UnpackDateTime(PackDateTime(fields), checked)) return false;
  tzset();
  std::tm local{};
  local.tm_year = fields.Year - 1900;
  local.tm_mon = fields.Month - 1;
  local.tm_mday = fields.Day;
  local.tm_hour = fields.Hour;
  local.tm_min = fields.Minute;
  local.tm_sec = fields.Second;
  // The system decides whether daylight saving was in force then; a time
  // that the change of the clocks skipped is placed after the change.
  local.tm_isdst = -1;
  // -1 is also the valid result for the second before 1970 began in UTC, so only errno tells a
  // failure; it has to be cleared first.
  errno = 0;
  if (mktime(&local) == static_cast<time_t>(-1) && errno != 0) return false;
  minutes = static_cast<int32_t>(-local.tm_gmtoff / 60);
  return true;
}

int64_t StringToTimeStamp(StringView text) {
  TDateTimeFields fields;
  // The epoch text parses, so an unreadable text yields the packed 1970-01-01, a valid value,
  // which 0 would not be.
  if (!TryParseDateTime(text, fields)) TryParseDateTime(EpochDateTimeText, fields);
  return PackDateTime(fields);
}

String TimeStampToString(int64_t packed) {
  TDateTimeFields fields;
  if (!UnpackDateTime(packed, fields)) return String(EpochDateTimeText);
  // No flags: seconds are written and milliseconds dropped, so a timestamp loses them on its way
  // through text.
  return FormatDateTimeText(fields, 0);
}

}  // namespace typs
