/*
 * Builds the month and weekday names and the words for today and yesterday from keyed texts.
 * MakeNames fills a whole set through the text function it is given: English at the first use,
 * TranslateKey when LoadDateTimeNames runs. Both sets land in the one object behind Names(), so a
 * reference from DateTimeNames taken earlier shows the translated names afterwards. Nothing locks
 * that object, so loading must not overlap with reading.
 */
#include "libs/typs/date_time_names.h"

#include "libs/typs/translation.h"

namespace typs {

namespace {

// The place in the array decides the month, index 0 being January; the number in the key is one
// higher.
const char16_t* const MonthKeysShort[12] = {u"[month]{short-01}Jan", u"[month]{short-02}Feb", u"[month]{short-03}Mar",
                                            u"[month]{short-04}Apr", u"[month]{short-05}May", u"[month]{short-06}Jun",
                                            u"[month]{short-07}Jul", u"[month]{short-08}Aug", u"[month]{short-09}Sep",
                                            u"[month]{short-10}Oct", u"[month]{short-11}Nov", u"[month]{short-12}Dec"};
const char16_t* const MonthKeysLong[12] = {
    u"[month]{long-01}January", u"[month]{long-02}February", u"[month]{long-03}March",
    u"[month]{long-04}April",   u"[month]{long-05}May",      u"[month]{long-06}June",
    u"[month]{long-07}July",    u"[month]{long-08}August",   u"[month]{long-09}September",
    u"[month]{long-10}October", u"[month]{long-11}November", u"[month]{long-12}December"};
const char16_t* const DayKeysShort[7] = {u"[day]{short-1}Sun", u"[day]{short-2}Mon", u"[day]{short-3}Tue",
                                         u"[day]{short-4}Wed", u"[day]{short-5}Thu", u"[day]{short-6}Fri",
                                         u"[day]{short-7}Sat"};
const char16_t* const DayKeysLong[7] = {u"[day]{long-1}Sunday",    u"[day]{long-2}Monday",   u"[day]{long-3}Tuesday",
                                        u"[day]{long-4}Wednesday", u"[day]{long-5}Thursday", u"[day]{long-6}Friday",
                                        u"[day]{long-7}Saturday"};
const char16_t* const TodayKey = u"[date]Today";
const char16_t* const YesterdayKey = u"[date]Yesterday";

// N is deduced from both arrays, so a key list of the wrong length does not compile.
template <size_t N>
void Fill(std::array<String, N>& names, const char16_t* const (&keys)[N], String (*text)(StringView)) {
  for (size_t i = 0; i < N; ++i) names[i] = text(keys[i]);
}

String English(StringView keyText) { return ParseKey(keyText).original; }

TDateTimeNames MakeNames(String (*text)(StringView)) {
  TDateTimeNames names;
  Fill(names.ShortMonthNames, MonthKeysShort, text);
  Fill(names.LongMonthNames, MonthKeysLong, text);
  Fill(names.ShortDayNames, DayKeysShort, text);
  Fill(names.LongDayNames, DayKeysLong, text);
  names.Today = text(TodayKey);
  names.Yesterday = text(YesterdayKey);
  return names;
}

// Built at the first call, so it is ready even for callers that run during static initialization.
TDateTimeNames& Names() {
  static TDateTimeNames names = MakeNames(English);
  return names;
}

bool Loaded = false;

}  // namespace

void LoadDateTimeNames() {
  if (Loaded) return;
  // Set before translating: if that throws, the English names stay and later calls do not try
  // again.
  Loaded = true;
  Names() = MakeNames(TranslateKey);
}

const TDateTimeNames& DateTimeNames() { return Names(); }

}  // namespace typs
