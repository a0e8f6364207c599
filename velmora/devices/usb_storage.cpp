/*
 * Keeps a map of the attached sticks in step with the volumes the platform reports. Update scans,
 * drops vanished keys and replaces changed entries under the lock; its result tells a caller
 * whether its own copy is out of date. Eject never edits the map itself.
 */
#include "velmora/devices/usb_storage.h"

#include <algorithm>

#include "libs/typs/eventlog.h"

namespace velmora {

bool TUSBStorageDevice::GetDiskFreeSpace(uint64_t& AFreeBytesAvailable, uint64_t& ATotalNumberOfBytes) const {
  return platform::sys::GetDiskFreeSpace(DrivePath, AFreeBytesAvailable, ATotalNumberOfBytes);
}

TUSBStorage::~TUSBStorage() {
  std::lock_guard lock(cs);
  DeviceMap.clear();
}

bool TUSBStorage::Update() {
  // The scan touches no shared state; only the map change is locked.
  const auto volumes = platform::sys::ScanRemovableVolumes();
  std::lock_guard lock(cs);
  bool changed = false;
  for (auto it = DeviceMap.begin(); it != DeviceMap.end();) {
    const bool present = std::any_of(volumes.begin(), volumes.end(), [&](const auto& v) { return v.Key == it->first; });
    if (present) {
      ++it;
    } else {
      it = DeviceMap.erase(it);
      changed = true;
    }
  }
  for (const auto& v : volumes) {
    // A new key gets a null slot here, fails the comparison and is filled below.
    auto& slot = DeviceMap[v.Key];
    if (slot && slot->DevInst == v.DevInst && slot->DriveName == v.Label && slot->FriendlyName == v.FriendlyName &&
        slot->DrivePath == v.Root)
      continue;
    // A change replaces the whole object, so pointers from FindDevice or Devices hold only while
    // the lock is held.
    auto device = std::make_unique<TUSBStorageDevice>();
    device->DriveLetter = v.Key;
    device->DevInst = v.DevInst;
    device->DriveName = v.Label;
    device->DrivePath = v.Root;
    device->FriendlyName = v.FriendlyName;
    slot = std::move(device);
    changed = true;
  }
  return changed;
}

bool TUSBStorage::Eject(TDriveLetter ADriveLetter) {
  {
    std::lock_guard lock(cs);
    if (FindDevice(ADriveLetter) == nullptr) return false;
  }
  // The lock is already released, so scans can go on during the eject. The entry stays until
  // Update no longer finds the volume.
  String error;
  if (platform::sys::EjectDrive(ADriveLetter, error)) return true;
  // In place of the system's own veto message: the user learns why from the log.
  typs::WriteLogEntry(typs::llWarn, u"usb", u"The memory stick could not be ejected.", error);
  return false;
}

TUSBStorageDevice* TUSBStorage::FindDevice(TDriveLetter ADriveLetter) const {
  auto it = DeviceMap.find(ADriveLetter);
  return it == DeviceMap.end() ? nullptr : it->second.get();
}

}  // namespace velmora
