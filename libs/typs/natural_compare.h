// Natural-order comparison of item names: runs of digits compare by their
// numeric value, other runs by the user's locale, so that "Item 2" sorts
// before "Item 10". The sorted lists and grids of the program use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;
using platform::rtl::StringView;

// Flag of NaturalCompareWithFlags: compare letters without their case.
inline constexpr uint32_t NORM_IGNORECASE = 0x00000001;

// One comparison pass: -1, 0 or 1. Digit runs (ASCII digits and those of
// the digit blocks) compare by value as signed 64-bit numbers, or as text
// when either overflows; other runs by the locale's collation with `flags`.
// Where one text has a digit run and the other a run of other characters,
// the digits sort first.
int NaturalCompareWithFlags(StringView a, StringView b, uint32_t flags);

// -1, 0 or 1: equal texts give 0; otherwise the first non-zero of the pass
// without case, the pass with case and the whole texts compared by the
// locale without case (which tells "a01" from "a1").
int NaturalCompare(StringView a, StringView b);

// Texts prepared once for sorting naturally: each text's runs are classified
// and ranked ahead, so that most comparisons of a sort compare two short
// arrays of numbers. Compare gives NaturalCompare's answer; where the
// prepared data cannot decide (the texts tie on it, or one holds characters
// the prepared ranks do not cover) it asks NaturalCompare itself. The texts
// are copied. The ranks are those of the collation locale at Add time.
class TNaturalSortKeys {
 public:
  // Prepares `text`; the result is its index for Compare.
  uint32_t Add(StringView text);
  // Room for `count` more texts of `units` UTF-16 units in all.
  void Reserve(size_t count, size_t units);
  // NaturalCompare of the texts with indices `a` and `b`.
  int Compare(uint32_t a, uint32_t b) const;
  StringView Text(uint32_t index) const;
  size_t Count() const { return FEntries.size(); }
  void Clear();

 private:
  struct TEntry {
    // The key's first 16 bytes, zero-padded, most significant first: most
    // comparisons end here without touching the rest.
    uint64_t Head[2] = {0, 0};
    uint32_t TextOffset = 0, TextLength = 0;
    uint32_t KeyOffset = 0, KeyLength = 0;
    // One past the last letter outside ASCII in the text (0: none): those
    // letters rank by their primary weight only.
    uint32_t AccentEnd = 0;
    // A first difference of two keys before this many bytes of the key is
    // the answer (the end of the run with the first letter outside ASCII;
    // 0 when the key cannot decide, all ones without such letters).
    uint32_t DecidesBelow = 0;
  };
  uint8_t* KeyRoom(size_t bytes);

  std::u16string FTexts;
  // Keys live in one block, written in place without zero fill; a few
  // bytes of slack behind the last key let comparisons read 16 at a time.
  std::unique_ptr<uint8_t[]> FKeys;
  size_t FKeysSize = 0, FKeysCapacity = 0;
  std::vector<TEntry> FEntries;
};

// Keys of the items met during one sort, prepared the first time an item is
// compared: for sorts that compare items through a callback. The items'
// texts must not change during the sort.
class TNaturalKeyCache {
 public:
  // NaturalCompare of the texts of items `a` and `b`.
  int Compare(const void* a, StringView textA, const void* b, StringView textB) {
    return FKeys.Compare(Key(a, textA), Key(b, textB));
  }

 private:
  uint32_t Key(const void* item, StringView text) {
    const auto [it, added] = FIndex.try_emplace(item, 0);
    if (added) it->second = FKeys.Add(text);
    return it->second;
  }
  TNaturalSortKeys FKeys;
  std::unordered_map<const void*, uint32_t> FIndex;
};

// Sorts `texts` in NaturalCompare's order; texts that compare equal keep
// their order.
void NaturalSort(std::vector<String>& texts);

// The locale whose collation compares the non-digit runs: an ICU or POSIX
// locale name such as "de_DE" or "de_DE.UTF-8". Until it is set the user's
// locale is taken from LC_ALL, LC_COLLATE or LANG (in that order); "C",
// "POSIX" and an empty setting give the language-neutral root collation.
void SetCollationLocale(const std::string& locale);
// The ICU name of the locale in use ("" for the root collation).
std::string CollationLocale();

}  // namespace typs
