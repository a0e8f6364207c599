// The inspection imports of the synchronization page. The device layer's
// import dialogs are reached through this unit, since their headers and the
// toolbar's cannot be included in one unit.
#pragma once

#include "velmora/devices/dm_devices.h"

namespace velmora {

void ImportStickInspections(const TStorageEntry& Entry);
void ImportStickV3Inspections(TDriveLetter Drive);
void ImportInspectionFile(StringView Path);
void ImportV3InspectionFiles(StringView Path);

}  // namespace velmora
