// Numbers typed or pasted by a person (a pasted table's cells, a field's
// text) are read under the user's locale: any text gives a reading, never
// a crash, and what a reading gives, written back in that locale, reads
// the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::rtl;
  const String text = Utf8ToString(std::string(reinterpret_cast<const char*>(data), size));
  TFormatSettings german, english;
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  english.DecimalSeparator = u'.';
  english.ThousandSeparator = u',';
  for (const TFormatSettings* fs : {&german, &english}) {
    double value = 0, grouped = 0;
    const TTypedNumber read = ReadTypedNumber(text, value, &grouped, *fs);
    if (read == TTypedNumber::tnNoNumber) continue;
    if (!std::isfinite(value) || (read == TTypedNumber::tnAmbiguous && !std::isfinite(grouped))) __builtin_trap();
    double again = 0;
    if (ReadTypedNumber(FloatToStr(value, *fs), again, nullptr, *fs) != TTypedNumber::tnNumber) __builtin_trap();
    if (std::fabs(again - value) > std::fabs(value) * 1e-13) __builtin_trap();
  }
  return 0;
}
