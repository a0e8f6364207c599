// Date-time values (TDateTime: days since 1899-12-30, the time of day as the
// fraction) built from calendar fields, and the ISO 8601 reader.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

using TDateTime = double;

// False for a field out of range (month 1-12, the month's days, hour 0-23,
// minute and second 0-59, milliseconds 0-999).
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms, TDateTime& value);

// "YYYY-MM-DD", optionally followed by "T" and "hh:mm", ":ss" and a
// fraction of a second, then "Z" or an offset "+hh:mm", "-hh", "+hhmm".
// With returnUtc the value is moved to UTC by the offset; a text without
// zone is taken as UTC already. False for any other text.
bool TryISO8601ToDate(StringView text, TDateTime& value, bool returnUtc = true);

// The run-time library's date-time texts. Letters of the format, in any
// case: d dd (day), ddd dddd (day names), ddddd (ShortDateFormat), m mm
// (month, or minutes right after an hour), mmm mmmm (month names), yy yyyy,
// h hh, n nn, s ss, z zzz, t (ShortTimeFormat), tt (LongTimeFormat), c
// (the short date, then the long time unless it is midnight), ampm am/pm
// a/p (and 12-hour clock for every hour of the format); "/" and ":" are
// the date and time separators; text in double or single quotes is copied.
String FormatDateTime(StringView format, TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());
// "c", "ddddd" and "tt" of the settings: the texts shown to people.
String DateTimeToStr(TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());
String DateToStr(TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());
String TimeToStr(TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace platform::rtl
