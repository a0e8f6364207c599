#include "libs/typs/natural_compare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "libs/typs/char_properties.h"
#include "libs/typs/number_text.h"

namespace typs {

// Collation of the non-digit runs. ICU's collation of the locale stands in
// for the system's locale-aware string comparison: primary and secondary
// strength (letters and accents, case ignored) for NORM_IGNORECASE,
// tertiary strength (case too) without it.
//
// How punctuation orders: ICU's default treats punctuation and symbols as
// ordinary, non-ignorable characters. They are compared where they stand,
// and all of them sort before digits and letters: the blank first, then
// punctuation ("_" "-" "," ";" ":" "!" "?" "." "'" "\"" "(" "[" "{" "@" "*"
// "/" "\\" "&" "#" "%"), then symbols ("+" "<" "=" "|" "~" "$"). So
// "a b" < "a_b" < "a-b" < "a.b" < "ab", and unlike a word sort, which
// passes over hyphens and apostrophes, "co-op" and "coop" differ at the
// hyphen: "co-op" sorts first.

namespace {

struct TCollators {
  std::string Locale;
  std::unique_ptr<icu::Collator> IgnoreCase;
  std::unique_ptr<icu::Collator> WithCase;
};

std::unique_ptr<icu::Collator> MakeCollator(const icu::Locale& locale, icu::Collator::ECollationStrength strength) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) return nullptr;
  collator->setStrength(strength);
  return collator;
}

// "de_DE.UTF-8@euro" and the like to the ICU form "de_DE".
std::string IcuLocaleName(const std::string& posix) {
  std::string name = posix.substr(0, posix.find_first_of(".@"));
  if (name == "C" || name == "POSIX") name.clear();
  return name;
}

std::string UserLocaleName() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return "";
}

std::unique_ptr<const TCollators> MakeCollators(const std::string& localeName) {
  auto result = std::make_unique<TCollators>();
  result->Locale = IcuLocaleName(localeName);
  icu::Locale locale = result->Locale.empty() ? icu::Locale::getRoot() : icu::Locale(result->Locale.c_str());
  result->IgnoreCase = MakeCollator(locale, icu::Collator::SECONDARY);
  result->WithCase = MakeCollator(locale, icu::Collator::TERTIARY);
  return result;
}

// Readers take the current collators without a lock. Collators that a later
// SetCollationLocale replaced stay alive (a comparison on another thread may
// still hold them); the locale changes once or twice in a run.
std::mutex CollatorLock;
std::vector<std::unique_ptr<const TCollators>> AllCollators;  // guarded by CollatorLock
std::atomic<const TCollators*> CurrentCollators{nullptr};

const TCollators* Install(std::unique_ptr<const TCollators> collators, bool onlyIfUnset) {
  std::lock_guard<std::mutex> guard(CollatorLock);
  const TCollators* current = CurrentCollators.load(std::memory_order_acquire);
  if (onlyIfUnset && current) return current;
  AllCollators.push_back(std::move(collators));
  CurrentCollators.store(AllCollators.back().get(), std::memory_order_release);
  return AllCollators.back().get();
}

const TCollators& Collators() {
  const TCollators* current = CurrentCollators.load(std::memory_order_acquire);
  if (!current) current = Install(MakeCollators(UserLocaleName()), true);
  return *current;
}

int Sign(int v) { return (v > 0) - (v < 0); }

int Collate(const TCollators& collators, StringView a, StringView b, uint32_t flags) {
  if (a == b) return 0;  // names share most of their runs: spare the collator those
  const icu::Collator* collator = (flags & NORM_IGNORECASE) ? collators.IgnoreCase.get() : collators.WithCase.get();
  if (collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r =
        collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), status);
    if (U_SUCCESS(status)) return r;
  }
  // Without a usable collator: code-unit order, which is at least total.
  return Sign(a.compare(b));
}

bool IsDigit(char16_t c) { return UnicodeDigitValue(c) >= 0; }

int Pass(const TCollators& collators, StringView a, StringView b, uint32_t flags) {
  if (a == b) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  size_t i = 0, j = 0;
  while (i < a.size()) {
    if (j >= b.size()) return 1;

    size_t runA = i, runB = j;
    while (i < a.size() && !IsDigit(a[i])) ++i;
    while (j < b.size() && !IsDigit(b[j])) ++j;
    bool hasA = i > runA, hasB = j > runB;
    if (hasA && hasB) {
      int c = Collate(collators, a.substr(runA, i - runA), b.substr(runB, j - runB), flags);
      if (c != 0) return c;
    } else if (hasA) {
      return 1;
    } else if (hasB) {
      return -1;
    }

    if (i >= a.size() || j >= b.size()) continue;
    size_t numA = i, numB = j;
    int64_t valueA = 0, valueB = 0;
    TParseIntResult ra = ParseInt64(a, i, -1, valueA);
    TParseIntResult rb = ParseInt64(b, j, -1, valueB);
    int c;
    if (ra == pirOverflow || rb == pirOverflow) {
      c = Collate(collators, a.substr(numA, i - numA), b.substr(numB, j - numB), flags);
    } else {
      c = valueA < valueB ? -1 : (valueA > valueB ? 1 : 0);
    }
    if (c != 0) return c;
  }
  return j >= b.size() ? 0 : -1;
}

}  // namespace

int NaturalCompareWithFlags(StringView a, StringView b, uint32_t flags) { return Pass(Collators(), a, b, flags); }

int NaturalCompare(StringView a, StringView b) {
  if (a == b) return 0;
  const TCollators& collators = Collators();
  int c = Pass(collators, a, b, NORM_IGNORECASE);
  if (c == 0) c = Pass(collators, a, b, 0);
  if (c == 0) c = Collate(collators, a, b, NORM_IGNORECASE);
  return c;
}

void SetCollationLocale(const std::string& locale) { Install(MakeCollators(locale), false); }

std::string CollationLocale() { return Collators().Locale; }

}  // namespace typs
