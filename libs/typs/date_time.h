// Local wall-clock date-times: the broken-down record, the packed 64-bit form
// that the program stores and sorts, and the fixed-width texts of its files.
// None of these carry a time zone.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;
using platform::rtl::StringView;

struct TDateTimeFields {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Millisecond = 0;
  friend bool operator==(const TDateTimeFields&, const TDateTimeFields&) = default;
};

// Packed date-time: high 32 bits Year * 65536 + Month * 256 + Day, low 32
// bits the milliseconds since midnight; so packed values sort
// chronologically. Valid when the year is below 3000, the month 1 to 12, the
// day 1 to 31 (not checked against the month's length) and the milliseconds
// below 86,400,000.
int64_t PackDateTime(const TDateTimeFields& fields);
// True and all fields for a valid value. For an invalid one false; year,
// month and day are set from the value all the same, the time fields are
// left alone.
bool UnpackDateTime(int64_t packed, TDateTimeFields& fields);

// "yyyy-mm-dd", optionally followed by a blank or "T" and "hh:mm", ":ss",
// ".zzz" (further digits skipped; "5" is 5 ms) and a zone: "Z" (anything
// after it ignored) or "+hh", "-hh", "+hh:mm", "-hh:mm". Fewer digits per
// field are accepted. Year 1 to 9999, month 1 to 12, day 1 to 31, hour 0 to
// 23, minute and second 0 to 59. The zone is checked and then ignored: the
// program keeps wall-clock times as they were written. On failure `fields`
// is all zero.
bool TryParseDateTime(StringView text, TDateTimeFields& fields);

// Flags of FormatDateTimeText.
inline constexpr int dtfNoSeconds = 4;     // "yyyy-mm-dd hh:mm"
inline constexpr int dtfMilliseconds = 8;  // "yyyy-mm-dd hh:mm:ss.zzz" (wins over dtfNoSeconds)
// Without either flag: "yyyy-mm-dd hh:mm:ss". Every field is written with
// leading zeros at its fixed width (the year modulo 10000, the others modulo
// 100, milliseconds modulo 1000).
String FormatDateTimeText(const TDateTimeFields& fields, int flags);
String DateTimeToTextMs(const TDateTimeFields& fields);

// The present from the system clock, in seconds since 1970 (UTC): what every
// comparison of the program's with the present reads.
int64_t PresentUnixTime();
// Tests only: the clock the program reads goes `seconds` ahead of the
// system's (behind when negative); 0 gives the system's own again.
void SetClockOffsetForTesting(int64_t seconds);

// The current local date and time from the system clock.
void ReadLocalDateTime(TDateTimeFields& fields);
TDateTimeFields GetLocalDateTime();

// The current offset of the local time zone in minutes, daylight saving
// included, signed so that UTC = local + bias (so UTC+2 gives -120). False
// when the system cannot tell.
bool GetLocalTimeBias(int32_t& minutes);
// The offset, in the same form, that the local time zone had in force at the
// local wall-clock time `fields` (by the system's time zone database): a time
// in summer gets the summer offset whatever the season today. False for
// fields that are no valid date-time or that the system cannot place.
bool GetLocalTimeBiasAt(const TDateTimeFields& fields, int32_t& minutes);

// Stands for a missing or unreadable time in the timestamp texts.
inline constexpr StringView EpochDateTimeText = u"1970-01-01 00:00:00";

// The timestamp texts of the program's XML files: TryParseDateTime and
// PackDateTime, with EpochDateTimeText for a text that does not parse...
int64_t StringToTimeStamp(StringView text);
// ...and "yyyy-mm-dd hh:mm:ss" of a valid packed value, EpochDateTimeText
// for an invalid one.
String TimeStampToString(int64_t packed);

}  // namespace typs
