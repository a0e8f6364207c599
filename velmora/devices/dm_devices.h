// The registry of attached memory sticks and of the network units the
// poller knows, with the windows to notify of changes. Thread-safe: the
// storage monitor thread and the poller write, the user interface reads.
//
// Messages (PostMessageW to every registered window):
//   0x807 wParam 0 / 1, lParam the drive key: a stick was added / removed;
//   0x806 wParam 0 / 1 / 2: a unit was added / changed / a polling cycle ended.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/win_defs.h"
#include "velmora/devices/comm_storage.h"

namespace velmora {

constexpr uint32_t MsgStorageChanged = 0x807;
constexpr uint32_t MsgUnitChanged = 0x806;

struct TStorageEntry {
  TDriveLetter DriveLetter = 0;
  String DrivePath;
  String DriveName;
  String FriendlyName;
  String DevInst;  // the disk and medium; a new stick under the same key differs here
  friend bool operator==(const TStorageEntry&, const TStorageEntry&) = default;
};

struct TUnitEntry {
  TGUID UnitId;
  bool Active = false;
  int64_t LastSeen = 0;
  uint32_t IPv4 = 0xFFFFFFFF;
  String Model;
  String Serial;
  String Description;
  String Location;
  String PackageVersion;
  TGUID DataServiceId;
  String DataServiceName;
  int32_t RevisionId = 0;
  String RevisionName;
  uint32_t UserListHash = 0;
};

struct TGuidLess {
  bool operator()(const TGUID& a, const TGUID& b) const;
};

class TDeviceRegistry {
 public:
  TDeviceRegistry() = default;
  ~TDeviceRegistry() = default;
  TDeviceRegistry(const TDeviceRegistry&) = delete;
  TDeviceRegistry& operator=(const TDeviceRegistry&) = delete;

  void AddNotifyee(platform::win::HWND ANotifyee);

  // A new key is added (0x807/0). A known key whose stick changed (another
  // medium, label, name or mount) is replaced, reported as removed and
  // added again, so that no window keeps showing the old stick.
  void AddOrUpdateStorage(TDriveLetter ADriveLetter, StringView ADrivePath, StringView ADriveName,
                          StringView AFriendlyName, StringView ADevInst = {});
  void DeleteStorageEntry(TDriveLetter ADriveLetter);
  bool FindStorageEntry(TDriveLetter ADriveLetter, TStorageEntry& AStorageEntry) const;
  std::vector<TDriveLetter> StorageKeys() const;

  bool AddUnit(const TUnitEntry& AUnitEntry);
  void UpdateUnit(const TUnitEntry& AUnitEntry);
  bool UpdateUnitIp(const TGUID& AUnitId, uint32_t AIPv4);
  void ClearUnitIp(const TGUID& AUnitId);
  void DeleteUnitEntry(const TGUID& AUnitId);
  bool FindUnitEntry(const TGUID& AUnitId, TUnitEntry& AUnitEntry) const;
  std::vector<TUnitEntry> GetUnitEntries() const;
  void NotifyUnitPollingCycleComplete();

 private:
  void Post(uint32_t AMsg, uintptr_t AWParam, intptr_t ALParam);

  mutable std::recursive_mutex FCriticalSection;
  std::map<TDriveLetter, std::unique_ptr<TStorageEntry>> FStorageEntries;
  std::map<TGUID, std::unique_ptr<TUnitEntry>, TGuidLess> FUnitEntries;
  std::vector<platform::win::HWND> FNotifyees;
};

}  // namespace velmora
