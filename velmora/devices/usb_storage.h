// The attached memory sticks: every mounted volume of a removable or USB
// disk with a medium, keyed by its device number, with the disk's identity
// (sysfs path and medium sequence), volume label and friendly name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "velmora/devices/comm_storage.h"

namespace velmora {

class TUSBStorageDevice {
 public:
  TDriveLetter DriveLetter = 0;
  String DevInst;
  String DriveName;     // the volume label, at most 30 characters
  String DrivePath;     // the mount point plus "/"
  String FriendlyName;  // vendor and model of the disk

  bool GetDiskFreeSpace(uint64_t& AFreeBytesAvailable, uint64_t& ATotalNumberOfBytes) const;
};

class TUSBStorage {
 public:
  TUSBStorage() = default;
  ~TUSBStorage();
  TUSBStorage(const TUSBStorage&) = delete;
  TUSBStorage& operator=(const TUSBStorage&) = delete;

  // Rescans; true when a device came, went or changed.
  bool Update();
  // Asks udisks2 to unmount and power off the stick's drive; false without
  // a device for the key (no call then) or when refused (logged, "usb").
  bool Eject(TDriveLetter ADriveLetter);
  // No lock taken: callers hold Lock.
  TUSBStorageDevice* FindDevice(TDriveLetter ADriveLetter) const;
  int32_t NumDevices() const { return static_cast<int32_t>(DeviceMap.size()); }
  const std::map<TDriveLetter, std::unique_ptr<TUSBStorageDevice>>& Devices() const { return DeviceMap; }
  void Lock() { cs.lock(); }
  void Unlock() { cs.unlock(); }

 private:
  std::recursive_mutex cs;
  std::map<TDriveLetter, std::unique_ptr<TUSBStorageDevice>> DeviceMap;
};

}  // namespace velmora
