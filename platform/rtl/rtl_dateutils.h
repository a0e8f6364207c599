// Date-time values (TDateTime: days since 1899-12-30, the time of day as the
// fraction) built from calendar fields, and the ISO 8601 reader.
#pragma once

#include <cstdint>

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

}  // namespace platform::rtl
