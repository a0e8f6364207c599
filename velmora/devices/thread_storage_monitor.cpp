/*
 * Copies the state of the memory sticks into the device registry from a background thread. When a
 * scan reports a change, the current sticks are written first, then registry keys without a stick
 * are deleted.
 */
#include "velmora/devices/thread_storage_monitor.h"

namespace velmora {

TStorageMonitorThread::TStorageMonitorThread(TDeviceRegistry* ADeviceRegistry)
    : FDeviceRegistry(ADeviceRegistry), FUsbInfo(std::make_unique<TUSBStorage>()) {
  VELMORA_ASSERT(ADeviceRegistry != nullptr, "TStorageMonitorThread: Create ADeviceRegistry is unassigned");
  Start();
}

TStorageMonitorThread::~TStorageMonitorThread() {
  // Execute uses FUsbInfo, so the loop must have ended before the members are destroyed.
  Terminate();
  WaitFor();
}

void TStorageMonitorThread::Execute() {
  NameThreadForDebugging(u"StorageMonitorThread");
  platform::sys::TMountWatch watch;
  while (!Terminated()) {
    if (FUsbInfo->Update()) {
      // Storage lock first, then the registry's.
      FUsbInfo->Lock();
      for (const auto& [key, device] : FUsbInfo->Devices())
        FDeviceRegistry->AddOrUpdateStorage(key, device->DrivePath, device->DriveName, device->FriendlyName,
                                            device->DevInst);
      for (TDriveLetter key : FDeviceRegistry->StorageKeys())
        if (FUsbInfo->FindDevice(key) == nullptr) FDeviceRegistry->DeleteStorageEntry(key);
      FUsbInfo->Unlock();
    }
    // Short steps let Terminate take effect without sitting out the pause.
    for (int i = 0; i < 7 && !Terminated(); ++i)
      if (watch.Wait(50)) break;
  }
}

}  // namespace velmora
