// Resources embedded into the program at build time (see
// cmake/VelmoraResources.cmake), found by name and type as the Windows
// resource calls find them. Names and types compare with ASCII case ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

struct TResourceEntry {
  const char16_t* Name;
  const char16_t* Type;
  const uint8_t* Data;
  size_t Size;
};

// The module that holds the resources: there is one, the program itself.
using HMODULE = const void*;
using HRSRC = const TResourceEntry*;
using HGLOBAL = const TResourceEntry*;
inline constexpr HMODULE HInstance = nullptr;

// Called by the generated resource files before main runs. A later entry
// with the same name and type replaces an earlier one.
void RegisterResources(const TResourceEntry* Entries, size_t Count);

// Null when there is no such resource.
HRSRC FindResourceW(HMODULE Module, StringView Name, StringView Type);
HGLOBAL LoadResource(HMODULE Module, HRSRC ResInfo);
const void* LockResource(HGLOBAL ResData);
uint32_t SizeofResource(HMODULE Module, HRSRC ResInfo);
// Embedded data lives as long as the program: nothing to release.
inline bool FreeResource(HGLOBAL) { return true; }

}  // namespace platform::rtl
