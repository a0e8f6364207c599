// Text comparison by the user's locale, as CompareStringW does it.
#pragma once

#include "platform/win/win_defs.h"

namespace platform::win {

using LCID = DWORD;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr DWORD NORM_IGNORECASE = 0x00000001, NORM_IGNORENONSPACE = 0x00000002, NORM_IGNOREWIDTH = 0x00020000;
constexpr int CSTR_LESS_THAN = 1, CSTR_EQUAL = 2, CSTR_GREATER_THAN = 3;

// Orders two texts (count -1: up to the first null) by the collation of the
// user's locale (its language from LANG); the flags make case or width (full
// and half width forms) not count. 0 when a text is missing.
int CompareStringW(LCID locale, DWORD flags, const WCHAR* s1, int count1, const WCHAR* s2, int count2);

}  // namespace platform::win
