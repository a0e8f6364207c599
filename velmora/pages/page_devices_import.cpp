#include "velmora/pages/page_devices_import.h"

#include "velmora/devices/device_import_dialog.h"

namespace velmora {

void ImportStickInspections(const TStorageEntry& Entry) { ImportFromStorage(Entry); }
void ImportStickV3Inspections(TDriveLetter Drive) { ImportFromV3Storage(Drive); }
void ImportInspectionFile(StringView Path) { ImportFromFile(Path); }
void ImportV3InspectionFiles(StringView Path) { ImportFromV3Files(Path); }

}  // namespace velmora
