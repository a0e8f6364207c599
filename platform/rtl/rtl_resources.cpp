/*
 * Keeps a list of pointers to resource entries and answers lookups from it. A handle is simply the
 * address of an entry: FindResourceW finds it, LoadResource passes it on, and LockResource and
 * SizeofResource read the data and size from it.
 */
#include "platform/rtl/rtl_resources.h"

#include <vector>

namespace platform::rtl {

namespace {
// Function-local, so that registrations from any file's start-up find it built.
std::vector<const TResourceEntry*>& Registry() {
  static std::vector<const TResourceEntry*> entries;
  return entries;
}
}  // namespace

void RegisterResources(const TResourceEntry* Entries, size_t Count) {
  // Only addresses are kept, so the entries must stay alive and in place.
  for (size_t i = 0; i < Count; ++i) Registry().push_back(&Entries[i]);
}

HRSRC FindResourceW(HMODULE Module, StringView Name, StringView Type) {
  if (Module != HInstance) return nullptr;
  const auto& entries = Registry();
  // Backwards, so that the entry registered last wins.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (SameText((*it)->Name, Name) && SameText((*it)->Type, Type)) return *it;
  return nullptr;
}

HGLOBAL LoadResource(HMODULE Module, HRSRC ResInfo) { return Module == HInstance ? ResInfo : nullptr; }

const void* LockResource(HGLOBAL ResData) { return ResData ? ResData->Data : nullptr; }

uint32_t SizeofResource(HMODULE Module, HRSRC ResInfo) {
  return Module == HInstance && ResInfo ? static_cast<uint32_t>(ResInfo->Size) : 0;
}

}  // namespace platform::rtl
