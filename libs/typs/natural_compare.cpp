#include "libs/typs/natural_compare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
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

// Sorted lists compare mostly plain ASCII names, and asking ICU for every
// pair of runs dominates a sort. Where the locale's collation treats each
// printable ASCII character as one collation element of its own (no
// contraction, expansion or context among them), comparing two ASCII texts
// comes down to comparing per-character ranks: primary ranks first, then,
// with case, tertiary ranks. The ranks are read from the collators
// themselves, so the answers are the collator's; a locale that tailors ASCII
// (Danish "aa", Czech "ch", upper case first...) keeps asking ICU.
constexpr char16_t kFirstAscii = 0x20;
constexpr char16_t kLastAscii = 0x7E;

// Latin letters with accents (U+00C0 to U+017F) whose only primary weight
// is that of an ASCII letter ("Ü" is "U" with a diaeresis at the second
// level) rank by that primary: where two runs first differ by primary,
// that decides; where they differ only below it, the collator does.
constexpr char16_t kLastLatin = 0x17F;

struct TAsciiRanks {
  static constexpr uint8_t kOutside = 0xFF;  // a character the tables do not rank
  bool Usable = false;
  uint8_t Primary[128] = {};
  uint8_t Tertiary[128] = {};
  uint8_t LatinPrimary[kLastLatin + 1] = {};  // every level known for ASCII, the primary for the others

  bool Ranks(char16_t c) const { return c < 0x80 && Primary[c] != kOutside; }
  bool RanksPrimary(char16_t c) const { return c <= kLastLatin && LatinPrimary[c] != kOutside; }
};

struct TCollators {
  std::string Locale;
  std::unique_ptr<icu::Collator> IgnoreCase;
  std::unique_ptr<icu::Collator> WithCase;
  TAsciiRanks Ascii;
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


// True when every printable ASCII character is a single collation element of
// its own under `collator`: then texts of them compare level by level,
// character by character.
bool AsciiIsSimple(const icu::Collator& collator, icu::UnicodeSet* tailoredOut) {
  UErrorCode status = U_ZERO_ERROR;
  if (collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE ||
      collator.getAttribute(UCOL_CASE_FIRST, status) != UCOL_OFF ||
      collator.getAttribute(UCOL_CASE_LEVEL, status) != UCOL_OFF ||
      collator.getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_OFF || U_FAILURE(status))
    return false;
  const auto* rules = dynamic_cast<const icu::RuleBasedCollator*>(&collator);
  if (!rules) return false;
  // The root collation gives each printable ASCII character one collation
  // element and has no contraction or context made of ASCII alone (a test
  // holds it to that); a locale that tailors anything that begins with an
  // ASCII character is left to ICU. Asking the collator for all its
  // contractions and expansions instead would cost tens of milliseconds at
  // start-up.
  std::unique_ptr<icu::UnicodeSet> tailored(rules->getTailoredSet(status));
  if (!tailored || U_FAILURE(status)) return false;
  *tailoredOut = *tailored;
  for (int32_t i = 0; i < tailored->getRangeCount(); ++i)
    if (tailored->getRangeStart(i) <= 0x7F) return false;
  icu::UnicodeSetIterator it(*tailored);
  while (it.next())
    if (it.isString() && !it.getString().isEmpty() && it.getString().charAt(0) <= 0x7F) return false;
  return true;
}

bool IsDigit(char16_t c);

TAsciiRanks MakeAsciiRanks(const icu::Collator* ignoreCase, const icu::Collator* withCase) {
  TAsciiRanks ranks;
  std::fill(std::begin(ranks.Primary), std::end(ranks.Primary), TAsciiRanks::kOutside);
  std::fill(std::begin(ranks.LatinPrimary), std::end(ranks.LatinPrimary), TAsciiRanks::kOutside);
  icu::UnicodeSet tailored;
  if (!ignoreCase || !withCase || !AsciiIsSimple(*withCase, &tailored)) return ranks;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> primary(withCase->clone());
  if (!primary) return ranks;
  primary->setStrength(icu::Collator::PRIMARY);
  std::vector<char16_t> order;
  for (char16_t c = kFirstAscii; c <= kLastAscii; ++c) order.push_back(c);
  const auto compare = [&status](const icu::Collator& collator, char16_t a, char16_t b) {
    return collator.compare(&a, 1, &b, 1, status);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](char16_t a, char16_t b) { return compare(*withCase, a, b) == UCOL_LESS; });
  uint8_t p = 0, t = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0) {
      const char16_t prev = order[i - 1], cur = order[i];
      const UCollationResult byPrimary = compare(*primary, prev, cur);
      // Letters and accents without case must not tell apart what the
      // primary level does not: ASCII has no accents.
      if (compare(*ignoreCase, prev, cur) != byPrimary) return TAsciiRanks();
      if (byPrimary != UCOL_EQUAL) ++p;
      if (compare(*withCase, prev, cur) != UCOL_EQUAL) ++t;
    }
    ranks.Primary[order[i]] = p;
    ranks.Tertiary[order[i]] = t;
  }
  std::copy(std::begin(ranks.Primary), std::end(ranks.Primary), ranks.LatinPrimary);
  // A letter with accents takes the rank of the ASCII letter with its
  // primary weight; letters the locale tailors, letters of a primary of
  // their own ("ß" is "ss", "ø" may be a letter after "z") and the
  // multiplication and division signs stay outside.
  for (char16_t c = 0xC0; c <= kLastLatin; ++c) {
    if (c == 0xD7 || c == 0xF7 || tailored.contains(c) || IsDigit(c)) continue;
    for (char16_t letter = u'a'; letter <= u'z'; ++letter) {
      if (compare(*primary, c, letter) == UCOL_EQUAL) {
        ranks.LatinPrimary[c] = ranks.Primary[letter];
        break;
      }
    }
  }
  ranks.Usable = U_SUCCESS(status);
  return ranks;
}

std::unique_ptr<const TCollators> MakeCollators(const std::string& localeName) {
  auto result = std::make_unique<TCollators>();
  result->Locale = IcuLocaleName(localeName);
  icu::Locale locale = result->Locale.empty() ? icu::Locale::getRoot() : icu::Locale(result->Locale.c_str());
  result->IgnoreCase = MakeCollator(locale, icu::Collator::SECONDARY);
  result->WithCase = MakeCollator(locale, icu::Collator::TERTIARY);
  result->Ascii = MakeAsciiRanks(result->IgnoreCase.get(), result->WithCase.get());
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

[[gnu::noinline]] const TCollators& FirstCollators() { return *Install(MakeCollators(UserLocaleName()), true); }

inline const TCollators& Collators() {
  const TCollators* current = CurrentCollators.load(std::memory_order_acquire);
  return current ? *current : FirstCollators();
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Compares two texts of printable ASCII by the rank tables; kNotAscii when
// either holds another character.
constexpr int kNotAscii = 2;

int CompareAscii(const TAsciiRanks& ranks, StringView a, StringView b, uint32_t flags) {
  const size_t n = std::min(a.size(), b.size());
  int byCase = 0;
  int byPrimary = 0;
  size_t i = 0;
  for (; i < n; ++i) {
    const char16_t ca = a[i], cb = b[i];
    if (!ranks.Ranks(ca) || !ranks.Ranks(cb)) return kNotAscii;
    if (ca == cb) continue;
    if (ranks.Primary[ca] != ranks.Primary[cb]) {
      byPrimary = ranks.Primary[ca] < ranks.Primary[cb] ? -1 : 1;
      break;
    }
    if (byCase == 0 && ranks.Tertiary[ca] != ranks.Tertiary[cb]) byCase = ranks.Tertiary[ca] < ranks.Tertiary[cb] ? -1 : 1;
  }
  // What follows the first difference may still hold a character that
  // changes the one before it (a combining mark): both texts must be ASCII.
  for (size_t k = i; k < a.size(); ++k)
    if (!ranks.Ranks(a[k])) return kNotAscii;
  for (size_t k = i; k < b.size(); ++k)
    if (!ranks.Ranks(b[k])) return kNotAscii;
  if (byPrimary != 0) return byPrimary;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return (flags & NORM_IGNORECASE) ? 0 : byCase;
}

int Collate(const TCollators& collators, StringView a, StringView b, uint32_t flags) {
  if (a == b) return 0;  // names share most of their runs: spare the collator those
  if (collators.Ascii.Usable) {
    const int c = CompareAscii(collators.Ascii, a, b, flags);
    if (c != kNotAscii) return c;
  }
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

bool IsDigit(char16_t c) {
  if (c < 0x80) return c >= u'0' && c <= u'9';
  return UnicodeDigitValue(c) >= 0;
}

bool IsAsciiDigit(char16_t c) { return static_cast<char16_t>(c - u'0') < 10; }

// The length of the identical beginning of two texts, eight units at a time.
size_t SharedLength(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y)));
    if (same != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~same)) / 2;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Two runs of ASCII digits by value, as long as both have at most 18 digits
// (kNotAscii otherwise). Runs of one length compare as texts; otherwise
// leading zeros do not count and the longer number is the greater.
int CompareDigitRuns(StringView a, StringView b) {
  constexpr size_t kSafeDigits = 18;
  if (a.size() > kSafeDigits || b.size() > kSafeDigits) return kNotAscii;
  if (a.size() != b.size()) {
    while (!a.empty() && a.front() == u'0') a.remove_prefix(1);
    while (!b.empty() && b.front() == u'0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  }
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return 0;
}

// Whether the rest of a run of other characters, from `p` to the next digit
// or the end, is ranked by the tables (a combining mark there could change
// the character before it).
bool RestRanks(const TAsciiRanks& ranks, StringView text, size_t p) {
  for (; p < text.size() && !IsAsciiDigit(text[p]); ++p)
    if (!ranks.RanksPrimary(text[p])) return false;
  return true;
}

// Whether the character at `p` cannot change the one before it: the end,
// an ASCII digit or a character the tables rank (none of them combines
// with what precedes it). After the first difference of primary weights
// nothing else in the runs counts.
bool NextStandsAlone(const TAsciiRanks& ranks, StringView text, size_t p) {
  return p >= text.size() || IsAsciiDigit(text[p]) || ranks.RanksPrimary(text[p]);
}

// A pass with the same answer as Pass, for texts whose runs involved are
// plain ASCII, in one loop: runs of other characters compare unit by unit
// through the rank tables, so an identical beginning adds nothing and is
// not walked again. kNotAscii where a run that decides holds a character
// the tables do not rank (its collation could depend on it), or for a
// number too long to compare here.
int AsciiPass(const TAsciiRanks& ranks, StringView a, StringView b, uint32_t flags) {
  size_t i = SharedLength(a, b);
  if (i == a.size() && i == b.size()) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  if (i > 0 && IsAsciiDigit(a[i - 1])) {
    // A number compares whole; a digit of another script before it would
    // belong to it.
    while (i > 0 && IsAsciiDigit(a[i - 1])) --i;
    if (i > 0 && !ranks.Ranks(a[i - 1])) return kNotAscii;
  } else {
    // The shared part of the run where the texts differ counts in its collation.
    for (size_t k = i; k > 0 && !IsAsciiDigit(a[k - 1]); --k)
      if (!ranks.RanksPrimary(a[k - 1])) return kNotAscii;
  }
  // Inside a run the texts share so far, that run is compared to its end
  // first, even where one text ends there.
  bool midRun = i > 0 && !IsAsciiDigit(a[i - 1]);
  size_t j = i;
  while (midRun || i < a.size()) {
    if (!midRun && j >= b.size()) return 1;
    midRun = false;
    int byCase = 0;
    bool belowPrimary = false;  // letters with accents that differ below the primary level
    for (; i < a.size() && j < b.size(); ++i, ++j) {
      const char16_t ca = a[i], cb = b[j];
      if (IsAsciiDigit(ca) || IsAsciiDigit(cb)) break;
      if (!ranks.Ranks(ca) || !ranks.Ranks(cb)) {
        if (!ranks.RanksPrimary(ca) || !ranks.RanksPrimary(cb)) return kNotAscii;
        if (ca == cb) continue;
        const uint8_t pa = ranks.LatinPrimary[ca], pb = ranks.LatinPrimary[cb];
        if (pa != pb) {
          if (!NextStandsAlone(ranks, a, i + 1) || !NextStandsAlone(ranks, b, j + 1)) return kNotAscii;
          return pa < pb ? -1 : 1;
        }
        belowPrimary = true;
        continue;
      }
      if (ca == cb) continue;
      if (ranks.Primary[ca] != ranks.Primary[cb]) {
        if (!NextStandsAlone(ranks, a, i + 1) || !NextStandsAlone(ranks, b, j + 1)) return kNotAscii;
        return ranks.Primary[ca] < ranks.Primary[cb] ? -1 : 1;
      }
      if (byCase == 0) byCase = ranks.Tertiary[ca] < ranks.Tertiary[cb] ? -1 : (ranks.Tertiary[ca] > ranks.Tertiary[cb]);
    }
    // The run that goes on is the greater, also against no run at all.
    if (i < a.size() && !IsAsciiDigit(a[i])) return RestRanks(ranks, a, i) ? 1 : kNotAscii;
    if (j < b.size() && !IsAsciiDigit(b[j])) return RestRanks(ranks, b, j) ? -1 : kNotAscii;
    if (belowPrimary) return kNotAscii;  // accents (and case with them) are the collator's
    if (!(flags & NORM_IGNORECASE) && byCase != 0) return byCase;
    if (i >= a.size() || j >= b.size()) continue;
    size_t endA = i, endB = j;
    while (endA < a.size() && IsAsciiDigit(a[endA])) ++endA;
    while (endB < b.size() && IsAsciiDigit(b[endB])) ++endB;
    // A digit of another script after them would belong to the numbers.
    if ((endA < a.size() && !ranks.Ranks(a[endA])) || (endB < b.size() && !ranks.Ranks(b[endB]))) return kNotAscii;
    const int c = CompareDigitRuns(a.substr(i, endA - i), b.substr(j, endB - j));
    if (c != 0) return c;
    i = endA;
    j = endB;
  }
  return j >= b.size() ? 0 : -1;
}

// The value of the digit run at `pos`, as ParseInt64 reads it; most runs are
// a few ASCII digits, which cannot overflow.
TParseIntResult ReadDigitRun(StringView text, size_t& pos, int64_t& value) {
  constexpr size_t kSafeDigits = 18;
  const size_t limit = std::min(text.size(), pos + kSafeDigits);
  size_t p = pos;
  int64_t v = 0;
  for (; p < limit && text[p] >= u'0' && text[p] <= u'9'; ++p) v = v * 10 + (text[p] - u'0');
  if (p > pos && (p == text.size() || !IsDigit(text[p]))) {
    pos = p;
    value = v;
    return pirNumber;
  }
  return ParseInt64(text, pos, -1, value);
}

int Pass(const TCollators& collators, StringView a, StringView b, uint32_t flags) {
  if (a == b) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  // Runs that lie wholly in the identical beginning of both texts compare
  // equal: start at the run that holds the last shared unit.
  size_t start = SharedLength(a, b);
  if (start > 0) {
    const bool digits = IsDigit(a[start - 1]);
    --start;
    while (start > 0 && IsDigit(a[start - 1]) == digits) --start;
  }
  size_t i = start, j = start;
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
    TParseIntResult ra = ReadDigitRun(a, i, valueA);
    TParseIntResult rb = ReadDigitRun(b, j, valueB);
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

int NaturalCompareWithFlags(StringView a, StringView b, uint32_t flags) {
  const TCollators& collators = Collators();
  if (collators.Ascii.Usable) {
    const int c = AsciiPass(collators.Ascii, a, b, flags);
    if (c != kNotAscii) return c;
  }
  return Pass(collators, a, b, flags);
}

int NaturalCompare(StringView a, StringView b) {
  const TCollators& collators = Collators();
  if (collators.Ascii.Usable) {
    int c = AsciiPass(collators.Ascii, a, b, NORM_IGNORECASE);
    if (c == 0) c = AsciiPass(collators.Ascii, a, b, 0);
    if (c == 0) c = CompareAscii(collators.Ascii, a, b, NORM_IGNORECASE);
    if (c != kNotAscii) return c;
  }
  int c = Pass(collators, a, b, NORM_IGNORECASE);
  if (c == 0) c = Pass(collators, a, b, 0);
  if (c == 0) c = Collate(collators, a, b, NORM_IGNORECASE);
  return c;
}

// A key holds one byte per character of a run of other characters, its
// primary rank plus kFirstRank, and per digit run kDigitRun, the number of
// its digits without leading zeros, and those digits. The end of the text
// sorts before a digit run, which sorts before any other character, as in a
// pass; so where two keys differ, the first difference is the answer of the
// pass without case, and with it NaturalCompare's. A key never ends where
// another, equal so far, holds a count or a digit, so padding with zeros
// keeps the order.
namespace {
constexpr uint8_t kDigitRun = 1;
constexpr uint8_t kFirstRank = 2;  // ranks of the 95 printable ASCII characters fit a byte
constexpr size_t kKeyDigits = 18;  // a number that cannot overflow
constexpr size_t kHeadBytes = 16;
}  // namespace

uint32_t TNaturalSortKeys::Add(StringView text) {
  const TAsciiRanks& ranks = Collators().Ascii;
  TEntry e;
  e.TextOffset = static_cast<uint32_t>(FTexts.size());
  e.TextLength = static_cast<uint32_t>(text.size());
  FTexts.append(text.data(), text.size());
  e.KeyOffset = static_cast<uint32_t>(FKeys.size());
  e.Ranked = ranks.Usable;
  // Room for the longest key: a unit takes one byte, a run of n digits at
  // most n + 2. Written through a pointer and cut to its length after.
  FKeys.resize(FKeys.size() + 2 * text.size());
  uint8_t* const key = reinterpret_cast<uint8_t*>(FKeys.data() + e.KeyOffset);
  uint8_t* out = key;
  for (size_t i = 0; e.Ranked && i < text.size();) {
    const char16_t c = text[i];
    if (IsAsciiDigit(c)) {
      size_t end = i;
      while (end < text.size() && IsAsciiDigit(text[end])) ++end;
      size_t first = i;
      while (first < end && text[first] == u'0') ++first;
      if (end - first > kKeyDigits) {
        e.Ranked = false;
        break;
      }
      *out++ = static_cast<uint8_t>(kDigitRun);
      *out++ = static_cast<uint8_t>(end - first);
      for (size_t k = first; k < end; ++k) *out++ = static_cast<uint8_t>(text[k]);
      i = end;
      continue;
    }
    if (ranks.Ranks(c)) {
      *out++ = static_cast<uint8_t>(kFirstRank + ranks.Primary[c]);
    } else if (ranks.RanksPrimary(c)) {
      *out++ = static_cast<uint8_t>(kFirstRank + ranks.LatinPrimary[c]);
      e.AccentEnd = static_cast<uint32_t>(i + 1);
    } else {
      e.Ranked = false;  // its collation may depend on its neighbours
    }
    ++i;
  }
  e.KeyLength = e.Ranked ? static_cast<uint32_t>(out - key) : 0;
  for (size_t k = 0; k < kHeadBytes && k < e.KeyLength; ++k)
    e.Head[k / 8] |= uint64_t{key[k]} << (56 - 8 * (k % 8));
  FKeys.resize(e.KeyOffset + e.KeyLength);
  FEntries.push_back(e);
  return static_cast<uint32_t>(FEntries.size() - 1);
}

void TNaturalSortKeys::Reserve(size_t count, size_t units) {
  FEntries.reserve(FEntries.size() + count);
  FTexts.reserve(FTexts.size() + units);
  FKeys.reserve(FKeys.size() + 2 * units + 2 * count);  // Add asks for twice a text's length at first
}

StringView TNaturalSortKeys::Text(uint32_t index) const {
  const TEntry& e = FEntries[index];
  return StringView(FTexts.data() + e.TextOffset, e.TextLength);
}

void TNaturalSortKeys::Clear() {
  FTexts.clear();
  FKeys.clear();
  FEntries.clear();
}

int TNaturalSortKeys::Compare(uint32_t a, uint32_t b) const {
  const TEntry& x = FEntries[a];
  const TEntry& y = FEntries[b];
  if (x.Ranked && y.Ranked) {
    int c = 0;
    if (x.Head[0] != y.Head[0]) {
      c = x.Head[0] < y.Head[0] ? -1 : 1;
    } else if (x.Head[1] != y.Head[1]) {
      c = x.Head[1] < y.Head[1] ? -1 : 1;
    } else if (x.KeyLength > kHeadBytes || y.KeyLength > kHeadBytes) {
      const size_t n = std::min(x.KeyLength, y.KeyLength);
      c = n > kHeadBytes ? std::memcmp(FKeys.data() + x.KeyOffset + kHeadBytes, FKeys.data() + y.KeyOffset + kHeadBytes,
                                       n - kHeadBytes)
                         : 0;
      if (c == 0) c = x.KeyLength < y.KeyLength ? -1 : (x.KeyLength > y.KeyLength);
      c = Sign(c);
    }
    // Equal keys leave case, leading zeros and accents to the full comparison.
    if (c != 0) {
      // Accented letters differ from their base letter below the primary
      // level, which decides a run before any later run counts: the keys
      // only decide where every accented letter lies in an identical
      // beginning of both texts.
      if (!x.AccentEnd && !y.AccentEnd) return c;
      const size_t shared = SharedLength(Text(a), Text(b));
      if (x.AccentEnd <= shared && y.AccentEnd <= shared) return c;
    }
  }
  return NaturalCompare(Text(a), Text(b));
}

void NaturalSort(std::vector<String>& texts) {
  TNaturalSortKeys keys;
  size_t units = 0;
  for (const String& text : texts) units += text.size();
  keys.Reserve(texts.size(), units);
  std::vector<uint32_t> order(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) order[i] = keys.Add(texts[i]);
  std::stable_sort(order.begin(), order.end(), [&keys](uint32_t a, uint32_t b) { return keys.Compare(a, b) < 0; });
  std::vector<String> sorted;
  sorted.reserve(texts.size());
  for (uint32_t i : order) sorted.push_back(std::move(texts[i]));
  texts = std::move(sorted);
}

void SetCollationLocale(const std::string& locale) { Install(MakeCollators(locale), false); }

std::string CollationLocale() { return Collators().Locale; }

}  // namespace typs
