// The translated month and weekday names and the words for today and
// yesterday that the date texts of the user interface use.
#pragma once

#include <array>

#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;

struct TDateTimeNames {
  std::array<String, 12> ShortMonthNames;  // [0] January
  std::array<String, 12> LongMonthNames;
  std::array<String, 7> ShortDayNames;  // [0] Sunday
  std::array<String, 7> LongDayNames;
  String Today;
  String Yesterday;
};

// Translates the names once per run, after the translations are loaded; the
// later calls do nothing. Keys: "[month]{short-01}Jan" to
// "[month]{short-12}Dec", "[month]{long-01}January" to
// "[month]{long-12}December", "[day]{short-1}Sun" to "[day]{short-7}Sat",
// "[day]{long-1}Sunday" to "[day]{long-7}Saturday", "[date]Today" and
// "[date]Yesterday". Like the dictionary, filled on the user-interface
// thread at start-up and only read afterwards.
void LoadDateTimeNames();

// The names: English until LoadDateTimeNames has run.
const TDateTimeNames& DateTimeNames();

}  // namespace typs
