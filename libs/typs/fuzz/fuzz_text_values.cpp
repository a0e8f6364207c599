// Texts from files and from the data server: date-times, integers, GUIDs,
// and names that the lists sort. None may crash, and what is read must
// write back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "libs/typs/date_time.h"
#include "libs/typs/natural_compare.h"
#include "libs/typs/number_text.h"

using namespace typs;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool locale = (SetCollationLocale("en_US"), true);
  (void)locale;
  const String text = platform::rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));

  TDateTimeFields fields;
  if (TryParseDateTime(text, fields)) {
    TDateTimeFields back;
    Require(TryParseDateTime(DateTimeToTextMs(fields), back) && back == fields);
  }
  (void)TimeStampToString(StringToTimeStamp(text));

  int64_t value = 0;
  if (TryParseInt64(text, value)) {
    int64_t back = 0;
    Require(TryParseInt64(FormatInt64Digits(value, u'0', 0), back) && back == value);
  }
  for (size_t pos = 0; pos < text.size();) {
    size_t at = pos;
    int maxLength = static_cast<int>(text.size() % 7) - 1;
    if (ParseInt64(text, at, maxLength, value) == pirNoNumber) {
      Require(at == pos);
      ++pos;
    } else {
      Require(at > pos && at <= text.size());
      pos = at;
    }
  }

  TGUID guid;
  if (TryParseGuid(text, guid)) Require(text.size() == 36 || text.size() == 38);

  // Two names: the text split at its first tab, else in the middle.
  size_t split = text.find(u'\t');
  if (split == String::npos) split = text.size() / 2;
  StringView a = StringView(text).substr(0, split),
             b = StringView(text).substr(split == text.size() ? split : split + 1);
  Require(NaturalCompare(a, b) == -NaturalCompare(b, a));
  Require(NaturalCompare(a, a) == 0);
  return 0;
}
