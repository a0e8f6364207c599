#include "libs/typs/natural_compare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cassert>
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
//
// Letters outside ASCII rank by their primary weight only. A pass compares
// a run of other characters by all its primary weights first, so a first
// difference inside the run that holds the first such letter, or in a run
// before it, still decides; after that run the letters' accents could have
// decided first. Hence each key's DecidesBelow: the end of that run.
namespace {
constexpr uint8_t kDigitRun = 1;
constexpr uint8_t kFirstRank = 2;  // ranks of the 95 printable ASCII characters fit a byte
constexpr size_t kKeyDigits = 18;  // a number that cannot overflow
constexpr size_t kHeadBytes = 16;
constexpr size_t kNaturalKeySlack = 16;  // readable bytes behind the last key
constexpr uint32_t kKeyAlwaysDecides = 0xFFFFFFFF;

struct TNaturalKeyFacts {
  uint32_t Length = 0;
  uint32_t AccentEnd = 0;
  uint32_t DecidesBelow = 0;
};

// Writes the key of `text` to `key` (room for 2 bytes a unit) and tells its
// length and where it decides; DecidesBelow 0 when the ranks cannot key it.
TNaturalKeyFacts BuildNaturalKey(const TAsciiRanks& ranks, StringView text, uint8_t* const key) {
  TNaturalKeyFacts facts;
  if (!ranks.Usable) return facts;
  uint8_t* out = key;
  uint32_t decidesBelow = kKeyAlwaysDecides;
  bool inAccentRun = false;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (p < end) {
    const char16_t c = *p;
    if (IsAsciiDigit(c)) {
      if (inAccentRun) {
        decidesBelow = static_cast<uint32_t>(out - key);
        inAccentRun = false;
      }
      const char16_t* first = p;
      while (first < end && *first == u'0') ++first;
      const char16_t* stop = first;
      while (stop < end && IsAsciiDigit(*stop)) ++stop;
      if (static_cast<size_t>(stop - first) > kKeyDigits) return TNaturalKeyFacts();
      *out++ = kDigitRun;
      *out++ = static_cast<uint8_t>(stop - first);
      for (const char16_t* d = first; d < stop; ++d) *out++ = static_cast<uint8_t>(*d);
      p = stop;
      continue;
    }
    if (c < 0x80) {
      const uint8_t rank = ranks.Primary[c];
      if (rank == TAsciiRanks::kOutside) return TNaturalKeyFacts();
      *out++ = static_cast<uint8_t>(kFirstRank + rank);
    } else if (ranks.RanksPrimary(c)) {
      *out++ = static_cast<uint8_t>(kFirstRank + ranks.LatinPrimary[c]);
      if (facts.AccentEnd == 0) inAccentRun = true;
      facts.AccentEnd = static_cast<uint32_t>(p - text.data() + 1);
    } else {
      return TNaturalKeyFacts();  // its collation may depend on its neighbours
    }
    ++p;
  }
  if (inAccentRun) decidesBelow = static_cast<uint32_t>(out - key);
  facts.Length = static_cast<uint32_t>(out - key);
  facts.DecidesBelow = decidesBelow;
  return facts;
}

// The first 16 bytes of a key, zero-padded, as two numbers that compare as
// the bytes do.
void NaturalKeyHead(const uint8_t* key, uint32_t length, uint64_t head[2]) {
  uint8_t bytes[kHeadBytes] = {};
  std::memcpy(bytes, key, std::min<size_t>(length, kHeadBytes));
  uint64_t h0, h1;
  std::memcpy(&h0, bytes, 8);
  std::memcpy(&h1, bytes + 8, 8);
  head[0] = __builtin_bswap64(h0);
  head[1] = __builtin_bswap64(h1);
}

// Compares two keys from byte `from` on (both at least that long), 16 bytes
// at a time: -1, 0 or 1, and in `at` the index of the first difference (the
// shorter length where one is the beginning of the other). Both keys must
// have kNaturalKeySlack readable bytes behind them.
int CompareNaturalKeys(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, uint32_t from, uint32_t& at) {
  const uint32_t n = std::min(la, lb);
  for (uint32_t i = from; i < n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
    if (differ != 0) {
      const uint32_t k = i + static_cast<uint32_t>(__builtin_ctz(differ));
      if (k >= n) break;
      at = k;
      return a[k] < b[k] ? -1 : 1;
    }
  }
  at = n;
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

// Where two heads differ: -1 or 1 and the index of the byte, or 0.
inline int CompareNaturalHeads(const uint64_t x[2], const uint64_t y[2], uint32_t& at) {
  if (x[0] != y[0]) {
    at = static_cast<uint32_t>(__builtin_clzll(x[0] ^ y[0])) / 8;
    return x[0] < y[0] ? -1 : 1;
  }
  if (x[1] != y[1]) {
    at = 8 + static_cast<uint32_t>(__builtin_clzll(x[1] ^ y[1])) / 8;
    return x[1] < y[1] ? -1 : 1;
  }
  return 0;
}

// What a comparison reads of one prepared text.
struct TNaturalKeyView {
  const uint64_t* Head;
  const uint8_t* Key;  // kNaturalKeySlack readable bytes behind it
  uint32_t KeyLength, AccentEnd, DecidesBelow;
  StringView Text;
};

// NaturalCompare of two prepared texts: by their keys where those decide,
// otherwise by NaturalCompare itself.
int CompareNaturalKeyViews(const TNaturalKeyView& x, const TNaturalKeyView& y) {
  if (x.DecidesBelow && y.DecidesBelow) {
    uint32_t at = 0;
    int c = CompareNaturalHeads(x.Head, y.Head, at);
    if (c == 0 && (x.KeyLength > kHeadBytes || y.KeyLength > kHeadBytes))
      c = CompareNaturalKeys(x.Key, x.KeyLength, y.Key, y.KeyLength,
                             std::min<uint32_t>(kHeadBytes, std::min(x.KeyLength, y.KeyLength)), at);
    // Equal keys leave case, leading zeros and accents to the full comparison.
    if (c != 0) {
      if (at < x.DecidesBelow && at < y.DecidesBelow) return c;
      // Accents in an identical beginning of both texts do not differ.
      const size_t shared = SharedLength(x.Text, y.Text);
      if (x.AccentEnd <= shared && y.AccentEnd <= shared) return c;
    }
  }
  return NaturalCompare(x.Text, y.Text);
}
}  // namespace

uint8_t* TNaturalSortKeys::KeyRoom(size_t bytes) {
  if (FKeysSize + bytes + kNaturalKeySlack > FKeysCapacity) {
    const size_t capacity = std::max(FKeysSize + bytes + kNaturalKeySlack, 2 * FKeysCapacity);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);  // no zero fill: keys are written before read
    if (FKeysSize) std::memcpy(grown.get(), FKeys.get(), FKeysSize);
    FKeys = std::move(grown);
    FKeysCapacity = capacity;
  }
  return FKeys.get() + FKeysSize;
}

uint32_t TNaturalSortKeys::Add(StringView text) {
  TEntry e;
  e.TextOffset = static_cast<uint32_t>(FTexts.size());
  e.TextLength = static_cast<uint32_t>(text.size());
  FTexts.append(text.data(), text.size());
  e.KeyOffset = static_cast<uint32_t>(FKeysSize);
  // Room for the longest key: a unit takes one byte, a run of n digits at
  // most n + 2.
  uint8_t* const key = KeyRoom(2 * text.size());
  const TNaturalKeyFacts facts = BuildNaturalKey(Collators().Ascii, text, key);
  e.DecidesBelow = facts.DecidesBelow;
  e.AccentEnd = facts.AccentEnd;
  e.KeyLength = facts.DecidesBelow ? facts.Length : 0;
  std::memset(key + e.KeyLength, 0, kNaturalKeySlack);  // keeps the bytes behind the keys defined
  NaturalKeyHead(key, e.KeyLength, e.Head);
  FKeysSize += e.KeyLength;
  FEntries.push_back(e);
  return static_cast<uint32_t>(FEntries.size() - 1);
}

void TNaturalSortKeys::Reserve(size_t count, size_t units) {
  FEntries.reserve(FEntries.size() + count);
  FTexts.reserve(FTexts.size() + units);
  KeyRoom(2 * units);  // keys take at most two bytes a unit
}

StringView TNaturalSortKeys::Text(uint32_t index) const {
  const TEntry& e = FEntries[index];
  return StringView(FTexts.data() + e.TextOffset, e.TextLength);
}

void TNaturalSortKeys::Clear() {
  FTexts.clear();
  FKeysSize = 0;
  FEntries.clear();
}

int TNaturalSortKeys::Compare(uint32_t a, uint32_t b) const {
  const TEntry& x = FEntries[a];
  const TEntry& y = FEntries[b];
  return CompareNaturalKeyViews(
      TNaturalKeyView{x.Head, FKeys.get() + x.KeyOffset, x.KeyLength, x.AccentEnd, x.DecidesBelow, Text(a)},
      TNaturalKeyView{y.Head, FKeys.get() + y.KeyOffset, y.KeyLength, y.AccentEnd, y.DecidesBelow, Text(b)});
}

namespace {
// A text's place in NaturalSort: its key's head beside it, so that most
// comparisons of the sort read nothing else.
struct TNaturalSortRecord {
  uint64_t Head[2];
  uint32_t Index;
  uint32_t DecidesBelow;
};

// The rest of a text's key, read where the heads do not decide.
struct TNaturalSortTail {
  uint32_t KeyOffset, KeyLength, AccentEnd;
};

// Puts texts[order[k]] at k for every k, moving each text once along the
// cycles of the permutation; marks `order` as it goes.
void ApplyNaturalOrder(std::vector<String>& texts, TNaturalSortRecord* order) {
  constexpr uint32_t kPlaced = 0x80000000u;
  for (size_t k = 0; k < texts.size(); ++k) {
    if (order[k].Index & kPlaced) continue;
    String held = std::move(texts[k]);
    size_t j = k;
    for (;;) {
      const size_t from = order[j].Index;
      order[j].Index |= kPlaced;
      if (from == k) {
        texts[j] = std::move(held);
        break;
      }
      texts[j] = std::move(texts[from]);
      j = from;
    }
  }
}

// Scratch memory of NaturalSort, kept by each thread between sorts up to a
// few megabytes: a list sorted again (a column clicked twice) writes to
// pages it already has instead of faulting fresh ones in, which costs more
// than the sort's comparisons.
class TNaturalSortScratch {
 public:
  uint8_t* Get(size_t bytes) {
    if (bytes > FSize) {
      FBlock.reset();
      FBlock.reset(new uint8_t[bytes]);  // written before read: no zero fill
      FSize = bytes;
    }
    return FBlock.get();
  }
  void Done() {
    constexpr size_t kKeptBytes = size_t{8} << 20;
    if (FSize > kKeptBytes) {
      FBlock.reset();
      FSize = 0;
    }
  }

 private:
  std::unique_ptr<uint8_t[]> FBlock;
  size_t FSize = 0;
};

thread_local TNaturalSortScratch NaturalSortScratch;
}  // namespace

void NaturalSort(std::vector<String>& texts) {
  const size_t count = texts.size();
  if (count < 2) return;
  assert(count < 0x80000000u && "NaturalSort: too many texts");
  const TAsciiRanks& ranks = Collators().Ascii;
  size_t units = 0;
  for (const String& text : texts) units += text.size();
  // One block: the records, the tails, then the keys (at most two bytes a
  // unit).
  static_assert(alignof(TNaturalSortRecord) == 8 && sizeof(TNaturalSortRecord) % 8 == 0);
  const size_t recordBytes = count * sizeof(TNaturalSortRecord);
  const size_t tailBytes = (count * sizeof(TNaturalSortTail) + 7) & ~size_t{7};
  uint8_t* const block = NaturalSortScratch.Get(recordBytes + tailBytes + 2 * units + kNaturalKeySlack);
  TNaturalSortRecord* const records = reinterpret_cast<TNaturalSortRecord*>(block);
  TNaturalSortTail* const tails = reinterpret_cast<TNaturalSortTail*>(block + recordBytes);
  uint8_t* const keys = block + recordBytes + tailBytes;
  uint32_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* const key = keys + offset;
    const TNaturalKeyFacts facts = BuildNaturalKey(ranks, texts[i], key);
    const uint32_t length = facts.DecidesBelow ? facts.Length : 0;
    std::memset(key + length, 0, kNaturalKeySlack);
    TNaturalSortRecord& r = records[i];
    NaturalKeyHead(key, length, r.Head);
    r.Index = static_cast<uint32_t>(i);
    r.DecidesBelow = facts.DecidesBelow;
    tails[i] = TNaturalSortTail{offset, length, facts.AccentEnd};
    offset += length;
  }
  const uint8_t* const keyBase = keys;
  // A stable sort: texts that compare equal keep their order, and a merge
  // stays within bounds even where the comparison is not transitive (a
  // number too long for 64 bits compares as text, other numbers by value).
  std::stable_sort(records, records + count,
                   [&texts, tailBase = tails, keyBase](const TNaturalSortRecord& x, const TNaturalSortRecord& y) {
                     uint32_t at = 0;
                     const int c = CompareNaturalHeads(x.Head, y.Head, at);
                     if (c != 0 && at < x.DecidesBelow && at < y.DecidesBelow) return c < 0;
                     const TNaturalSortTail& tx = tailBase[x.Index];
                     const TNaturalSortTail& ty = tailBase[y.Index];
                     return CompareNaturalKeyViews(
                                TNaturalKeyView{x.Head, keyBase + tx.KeyOffset, tx.KeyLength, tx.AccentEnd,
                                                x.DecidesBelow, texts[x.Index]},
                                TNaturalKeyView{y.Head, keyBase + ty.KeyOffset, ty.KeyLength, ty.AccentEnd,
                                                y.DecidesBelow, texts[y.Index]}) < 0;
                   });
  ApplyNaturalOrder(texts, records);
  NaturalSortScratch.Done();
}

void SetCollationLocale(const std::string& locale) { Install(MakeCollators(locale), false); }

std::string CollationLocale() { return Collators().Locale; }

}  // namespace typs
