// Natural-order comparison of item names: runs of digits compare by their
// numeric value, other runs by the user's locale, so that "Item 2" sorts
// before "Item 10". The sorted lists and grids of the program use it.
#pragma once

#include <cstdint>
#include <string>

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

// The locale whose collation compares the non-digit runs: an ICU or POSIX
// locale name such as "de_DE" or "de_DE.UTF-8". Until it is set the user's
// locale is taken from LC_ALL, LC_COLLATE or LANG (in that order); "C",
// "POSIX" and an empty setting give the language-neutral root collation.
void SetCollationLocale(const std::string& locale);
// The ICU name of the locale in use ("" for the root collation).
std::string CollationLocale();

}  // namespace typs
