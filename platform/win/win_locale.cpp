#include "platform/win/win_locale.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace platform::win {

namespace {

struct TCollators {
  std::mutex Lock;
  UCollator* Tertiary = nullptr;   // case and width count
  UCollator* Secondary = nullptr;  // accents count, case and width do not
  bool Opened = false;
};

TCollators& Collators() {
  static TCollators* c = new TCollators();
  return *c;
}

// The user's locale for collation; the C and POSIX locales (code point
// order) give way to the root collation, as a desktop user expects.
const char* UserCollationLocale() {
  const char* loc = uloc_getDefault();
  if (!loc || std::string_view(loc).find("POSIX") != std::string_view::npos || std::string_view(loc) == "c") return "";
  return loc;
}

int Length(const WCHAR* s, int count) {
  if (count >= 0) return count;
  int n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

int CompareStringW(LCID, DWORD flags, const WCHAR* s1, int count1, const WCHAR* s2, int count2) {
  if (!s1 || !s2) return 0;
  TCollators& c = Collators();
  std::lock_guard<std::mutex> g(c.Lock);
  if (!c.Opened) {
    c.Opened = true;
    UErrorCode e = U_ZERO_ERROR;
    c.Tertiary = ucol_open(UserCollationLocale(), &e);
    if (U_FAILURE(e)) c.Tertiary = nullptr;
    e = U_ZERO_ERROR;
    c.Secondary = ucol_open(UserCollationLocale(), &e);
    if (U_FAILURE(e)) {
      c.Secondary = nullptr;
    } else {
      ucol_setStrength(c.Secondary, UCOL_SECONDARY);
    }
  }
  // Case and width differences are both of the third level, so ignoring
  // either one compares at the second.
  UCollator* col = (flags & (NORM_IGNORECASE | NORM_IGNOREWIDTH)) ? c.Secondary : c.Tertiary;
  int n1 = Length(s1, count1), n2 = Length(s2, count2);
  if (!col) {
    int r = std::u16string_view(s1, static_cast<size_t>(n1)).compare(std::u16string_view(s2, static_cast<size_t>(n2)));
    return r < 0 ? CSTR_LESS_THAN : r > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
  }
  switch (ucol_strcoll(col, reinterpret_cast<const UChar*>(s1), n1, reinterpret_cast<const UChar*>(s2), n2)) {
    case UCOL_LESS: return CSTR_LESS_THAN;
    case UCOL_GREATER: return CSTR_GREATER_THAN;
    default: return CSTR_EQUAL;
  }
}

}  // namespace platform::win
