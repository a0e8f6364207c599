#include "libs/typs/natural_compare.h"

#include <gtest/gtest.h>
#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libs/typs/char_properties.h"
#include "libs/typs/number_text.h"

namespace typs {
namespace {

// The machine's locale must not matter: every test pins US English.
class NaturalCompareTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCollationLocale("en_US"); }
};

TEST_F(NaturalCompareTest, OrderedPairs) {
  struct Case {
    const char16_t* less;
    const char16_t* greater;
  };
  const Case cases[] = {
      {u"Item 2", u"Item 10"},
      {u"Item 9", u"item 10"},  // case does not matter while the numbers differ
      {u"Item", u"Item 2"},
      {u"abc", u"abcd"},
      {u"abc", u"abc1"},
      {u"", u"a"},
      {u"a", u"B"},     // lower-case a before upper-case B
      {u"a", u"A"},     // only case differs: the pass with case decides
      {u"a01", u"a1"},  // equal values: the whole texts decide
      {u"a1", u"ab"},   // digits before other characters
      {u"1abc", u"abc"},
      {u"x-3", u"x-5"},  // the minus is text, not a sign
      {u"v1.9.2", u"v1.10.0"},
      {u"Item \u0662", u"Item 10"},        // Arabic-Indic two
      {u"Item \u0967\u0966", u"Item 11"},  // Devanagari ten
      {u"resume", u"r\u00E9sum\u00E9"},    // accents count after letters
      {u"a b", u"a-b"},
      {u"co-op", u"coop"},
      // Beyond the 64-bit range the digit runs compare as text: "1..." < "9...".
      {u"x100000000000000000000", u"x99999999999999999999"},
      {u"x9223372036854775807", u"x9223372036854775808"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(NaturalCompare(k.less, k.greater), -1) << "#" << (&k - cases);
    EXPECT_EQ(NaturalCompare(k.greater, k.less), 1) << "#" << (&k - cases);
  }
  EXPECT_EQ(NaturalCompare(u"", u""), 0);
  EXPECT_EQ(NaturalCompare(u"Item 10", u"Item 10"), 0);
}

TEST_F(NaturalCompareTest, SinglePassWithAndWithoutCase) {
  EXPECT_EQ(NaturalCompareWithFlags(u"Item 2", u"item 2", NORM_IGNORECASE), 0);
  EXPECT_NE(NaturalCompareWithFlags(u"Item 2", u"item 2", 0), 0);
  // The pass alone finds equal values equal; NaturalCompare does not.
  EXPECT_EQ(NaturalCompareWithFlags(u"a01", u"a1", NORM_IGNORECASE), 0);
  EXPECT_EQ(NaturalCompareWithFlags(u"a01", u"a1", 0), 0);
  EXPECT_EQ(NaturalCompareWithFlags(u"a\u0661", u"a1", 0), 0);  // Arabic-Indic one is one
  EXPECT_EQ(NaturalCompareWithFlags(u"Item", u"", 0), 1);
  EXPECT_EQ(NaturalCompareWithFlags(u"", u"Item", 0), -1);
}

TEST_F(NaturalCompareTest, SortsFileNamesAsPeopleExpect) {
  std::vector<String> names = {u"scan 10.png", u"Scan 2.png",  u"scan 1.png",   u"scan 02.png",
                               u"scan.png",    u"scan 1a.png", u"Scan 100.png", u"scan 9.png"};
  std::sort(names.begin(), names.end(), [](const String& a, const String& b) { return NaturalCompare(a, b) < 0; });
  const std::vector<String> expected = {u"scan 1.png", u"scan 1a.png", u"scan 02.png",  u"Scan 2.png",
                                        u"scan 9.png", u"scan 10.png", u"Scan 100.png", u"scan.png"};
  EXPECT_EQ(names, expected);
}

TEST_F(NaturalCompareTest, TheLocaleDecides) {
  EXPECT_EQ(NaturalCompare(u"\u00E4", u"z"), -1);  // a-umlaut among the a's
  SetCollationLocale("sv_SE.UTF-8");
  EXPECT_EQ(CollationLocale(), "sv_SE");
  EXPECT_EQ(NaturalCompare(u"\u00E4", u"z"), 1);  // Swedish puts it after z
  SetCollationLocale("C");
  EXPECT_EQ(CollationLocale(), "");
  EXPECT_EQ(NaturalCompare(u"Item 2", u"Item 10"), -1);
}

// The comparison as it was before plain ASCII texts took a shorter way: the
// slow reference that every answer must match.
class TReference {
 public:
  explicit TReference(const char* locale) {
    std::string name = std::string(locale).substr(0, std::string(locale).find_first_of(".@"));
    const icu::Locale loc = name == "C" ? icu::Locale::getRoot() : icu::Locale(name.c_str());
    UErrorCode status = U_ZERO_ERROR;
    FIgnoreCase.reset(icu::Collator::createInstance(loc, status));
    FIgnoreCase->setStrength(icu::Collator::SECONDARY);
    FWithCase.reset(icu::Collator::createInstance(loc, status));
    FWithCase->setStrength(icu::Collator::TERTIARY);
  }

  int Compare(StringView a, StringView b) const {
    if (a == b) return 0;
    int c = Pass(a, b, NORM_IGNORECASE);
    if (c == 0) c = Pass(a, b, 0);
    if (c == 0) c = Collate(a, b, NORM_IGNORECASE);
    return c;
  }

  int Pass(StringView a, StringView b, uint32_t flags) const {
    if (a == b) return 0;
    if (a.empty()) return -1;
    if (b.empty()) return 1;
    size_t i = 0, j = 0;
    while (i < a.size()) {
      if (j >= b.size()) return 1;
      size_t runA = i, runB = j;
      while (i < a.size() && UnicodeDigitValue(a[i]) < 0) ++i;
      while (j < b.size() && UnicodeDigitValue(b[j]) < 0) ++j;
      bool hasA = i > runA, hasB = j > runB;
      if (hasA && hasB) {
        int c = Collate(a.substr(runA, i - runA), b.substr(runB, j - runB), flags);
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
      int c = (ra == pirOverflow || rb == pirOverflow)
                  ? Collate(a.substr(numA, i - numA), b.substr(numB, j - numB), flags)
                  : (valueA < valueB ? -1 : (valueA > valueB ? 1 : 0));
      if (c != 0) return c;
    }
    return j >= b.size() ? 0 : -1;
  }

 private:
  int Collate(StringView a, StringView b, uint32_t flags) const {
    const icu::Collator& collator = (flags & NORM_IGNORECASE) ? *FIgnoreCase : *FWithCase;
    UErrorCode status = U_ZERO_ERROR;
    return collator.compare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                            status);
  }

  std::unique_ptr<icu::Collator> FIgnoreCase, FWithCase;
};

// The shorter way for ASCII trusts that the root collation gives each
// printable ASCII character one collation element and has no contraction or
// context made of ASCII characters alone (locales that tailor ASCII are
// found by their tailoring).
TEST(NaturalCompareReference, RootKeepsAsciiPlain) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> root(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  ASSERT_TRUE(U_SUCCESS(status));
  auto* rules = dynamic_cast<icu::RuleBasedCollator*>(root.get());
  ASSERT_NE(rules, nullptr);
  std::unique_ptr<icu::CollationElementIterator> elements(rules->createCollationElementIterator(icu::UnicodeString()));
  for (char16_t c = 0x20; c <= 0x7E; ++c) {
    elements->setText(icu::UnicodeString(c), status);
    const int32_t first = elements->next(status);
    EXPECT_NE(icu::CollationElementIterator::primaryOrder(first), 0) << static_cast<int>(c);
    EXPECT_EQ(elements->next(status), icu::CollationElementIterator::NULLORDER) << static_cast<int>(c);
  }
  icu::UnicodeSet contractions;
  ucol_getContractionsAndExpansions(root->toUCollator(), contractions.toUSet(), nullptr, true, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  icu::UnicodeSetIterator it(contractions);
  while (it.next()) {
    if (!it.isString()) continue;
    const icu::UnicodeString& text = it.getString();
    bool ascii = true;
    for (int32_t k = 0; k < text.length(); ++k) ascii = ascii && text.charAt(k) <= 0x7F;
    EXPECT_FALSE(ascii) << "a contraction of " << text.length() << " ASCII characters";
  }
}

// Every answer is the slow reference's, in locales that keep ASCII plain and
// in locales that tailor it (Danish "aa" and upper case first, Czech "ch",
// Turkish dotless i, Lithuanian y, Swedish letters after z), for
// mostly-ASCII names with now and then a letter with an accent (or one that
// is a letter of its own), a combining mark, another script's digit, an
// ignorable control character or a long number.
std::vector<String> GeneratedNames() {
  const char16_t alphabet[] =
      u"aAbBcChHiIyYzZ  -_.,()'09127\u00E4\u00C9\u0308\u0661\u0131\u0001\u00DC\u00FC\u00F1\u00F8\u00DF\u00E6\u00C5\u0160";
  std::mt19937 rng(7);
  std::vector<String> names;
  for (int i = 0; i < 4000; ++i) {
    String s;
    const size_t length = rng() % 10;
    for (size_t k = 0; k < length; ++k) {
      const size_t pick = rng() % 100 < 92 ? rng() % 28 : 28 + rng() % 14;
      s += alphabet[pick];
    }
    if (i % 97 == 0) s += u"12345678901234567890";
    names.push_back(s);
  }
  return names;
}

const char* const kLocales[] = {"en_US", "C", "de_DE", "da_DK", "cs_CZ", "tr_TR", "lt_LT", "sv_SE"};

TEST(NaturalCompareReference, SameAnswersAsTheSlowReference) {
  const std::vector<String> names = GeneratedNames();
  for (const char* locale : kLocales) {
    SetCollationLocale(locale);
    const TReference reference(locale);
    int differences = 0;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
      for (const String& b : {names[i + 1], names[(i * 7919) % names.size()]}) {
        differences += NaturalCompare(names[i], b) != reference.Compare(names[i], b);
        differences += NaturalCompareWithFlags(names[i], b, 0) != reference.Pass(names[i], b, 0);
        differences += NaturalCompareWithFlags(names[i], b, NORM_IGNORECASE) != reference.Pass(names[i], b, NORM_IGNORECASE);
      }
    }
    EXPECT_EQ(differences, 0) << locale;
    std::vector<String> sorted = names, expected = names;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const String& a, const String& b) { return NaturalCompare(a, b) < 0; });
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const String& a, const String& b) { return reference.Compare(a, b) < 0; });
    EXPECT_EQ(sorted, expected) << locale;
  }
  SetCollationLocale("en_US");
}

// Sorting with keys prepared once gives the slow reference's order, also for
// names that tie on their keys (case, leading zeros, accents), duplicates,
// empty names, numbers that fill or pass 64 bits and names that share their
// accented beginning.
TEST(NaturalCompareReference, PreparedSortKeepsTheOrder) {
  std::vector<String> names = GeneratedNames();
  const String extra[] = {u"",
                          u"",
                          u"Scan 2.png",
                          u"Scan 2.png",
                          u"scan 2.png",
                          u"scan 02.png",
                          u"scan 0002.png",
                          u"scan 000000000000000000000000002.png",
                          u"scan 0",
                          u"scan 00",
                          u"scan 123456789012345678",
                          u"scan 999999999999999999",
                          u"scan 1234567890123456789",
                          u"scan 9223372036854775807",
                          u"scan 9223372036854775808",
                          u"scan 99999999999999999999999999",
                          u"\u00DCberblick 12",
                          u"\u00DCberblick 3",
                          u"Uberblick 3",
                          u"\u00FCberblick 3",
                          u"Ueberblick 3",
                          u"\u00DCberblick 3 (copy)",
                          u"Uberblick_3",
                          u"7",
                          u"07",
                          u"a",
                          u"A"};
  for (int copy = 0; copy < 20; ++copy) names.insert(names.end(), std::begin(extra), std::end(extra));
  for (const char* locale : kLocales) {
    SetCollationLocale(locale);
    const TReference reference(locale);
    std::vector<String> sorted = names, expected = names;
    NaturalSort(sorted);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const String& a, const String& b) { return reference.Compare(a, b) < 0; });
    EXPECT_EQ(sorted, expected) << locale;
    TNaturalSortKeys keys;
    for (const String& name : names) keys.Add(name);
    int differences = 0;
    for (uint32_t i = 0; i + 1 < keys.Count(); ++i)
      for (uint32_t j : {i + 1, static_cast<uint32_t>((i * 7919u) % keys.Count())})
        differences += keys.Compare(i, j) != reference.Compare(names[i], names[j]);
    EXPECT_EQ(differences, 0) << locale;
  }
  SetCollationLocale("en_US");
}

}  // namespace
}  // namespace typs

namespace typs {
namespace {

// File-name-like names whose keys mostly decide: stems with and without
// accents (first, inside and after a number), numbers with leading zeros,
// case, several runs, and now and then a letter the keys do not rank.
std::vector<String> KeyedSortNames(size_t count, uint32_t seed) {
  const char16_t* stems[] = {u"Scan",  u"scan",  u"SCAN",     u"\u00DCberblick", u"Uberblick", u"\u00FCberblick",
                             u"Ueber", u"r\u00E9sum\u00E9", u"resume", u"R\u00E9sum\u00E9", u"a",  u"",
                             u"b\u00E4r", u"bar",  u"Bar",      u"\u00C5s",       u"as",        u"x\u0308y"};
  const char16_t* separators[] = {u" ", u"_", u"-", u".", u""};
  std::mt19937 rng(seed);
  std::vector<String> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    String s;
    const int runs = 1 + static_cast<int>(rng() % 3);
    for (int r = 0; r < runs; ++r) {
      s += stems[rng() % std::size(stems)];
      s += separators[rng() % std::size(separators)];
      if (rng() % 4 != 0) {
        s += String(rng() % 3, u'0');
        s += platform::rtl::IntToStr(static_cast<int>(rng() % 300));
      }
    }
    names.push_back(std::move(s));
  }
  return names;
}

TEST_F(NaturalCompareTest, KeysDecideAsNaturalCompareDoes) {
  const std::vector<String> names = KeyedSortNames(3000, 11);
  TNaturalSortKeys keys;
  for (const String& name : names) keys.Add(name);
  std::mt19937 rng(5);
  int differences = 0;
  for (uint32_t i = 0; i < keys.Count(); ++i)
    for (uint32_t j : {static_cast<uint32_t>((i + 1) % keys.Count()), static_cast<uint32_t>(rng() % keys.Count())})
      differences += keys.Compare(i, j) != NaturalCompare(names[i], names[j]);
  EXPECT_EQ(differences, 0);
  // Accents in an earlier run than the first difference: the accent decides.
  for (const auto& [less, greater] : {std::pair<String, String>{u"Uber 2", u"\u00DCber 1"},
                                      {u"Uber5", u"\u00DCber"},
                                      {u"Uber", u"\u00DCber5"},
                                      {u"resume 10", u"r\u00E9sum\u00E9 2"},
                                      // and in the run of the first difference, primary weights first
                                      {u"\u00DCber 1 \u00E1", u"\u00DCber 1 b"},
                                      {u"\u00C1b 2", u"Ac 1"}}) {
    TNaturalSortKeys pair;
    pair.Add(less);
    pair.Add(greater);
    EXPECT_EQ(NaturalCompare(less, greater), -1);
    EXPECT_EQ(pair.Compare(0, 1), -1);
    EXPECT_EQ(pair.Compare(1, 0), 1);
  }
}

// NaturalSort gives stable_sort's order under NaturalCompare, also when a
// thread sorts lists of changing length one after another and when two
// threads sort at once.
TEST_F(NaturalCompareTest, NaturalSortMatchesAStableSortByNaturalCompare) {
  const auto expectSorted = [](std::vector<String> names) {
    std::vector<String> expected = names;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const String& a, const String& b) { return NaturalCompare(a, b) < 0; });
    NaturalSort(names);
    return names == expected;
  };
  for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{5000}, size_t{17}, size_t{2000}})
    EXPECT_TRUE(expectSorted(KeyedSortNames(count, static_cast<uint32_t>(count)))) << count;
  bool other = false;
  std::thread worker([&] { other = expectSorted(KeyedSortNames(4000, 3)); });
  EXPECT_TRUE(expectSorted(KeyedSortNames(4000, 4)));
  worker.join();
  EXPECT_TRUE(other);
}

}  // namespace
}  // namespace typs
