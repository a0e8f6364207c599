// What the all-parts and quick-collection pages share: the server version
// they need, and the adding shortcuts they ignore.
#pragma once

#include <cstdint>

#include "velmora/pages/page_base.h"

namespace velmora {

// True when the server is at least the version; otherwise the page is
// covered with the access-denied panel naming it.
bool CrossPartPageSupported(TBasePage* APage, StringView AMinimumVersion);
// Ctrl+N, Ctrl+Shift+N and Ctrl+Shift+V.
bool IsAddingKey(uint16_t AKey, uint16_t AShift);

}  // namespace velmora
