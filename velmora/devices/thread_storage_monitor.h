// Scans the memory sticks in a loop and reports additions and removals to
// the device registry. Between scans it waits about 350 ms in 50 ms steps;
// a change of the mount table ends the wait early.
#pragma once

#include <memory>

#include "platform/vcl/vcl_classes.h"
#include "velmora/devices/dm_devices.h"
#include "velmora/devices/usb_storage.h"

namespace velmora {

class TStorageMonitorThread : public platform::vcl::TThread {
 public:
  // Starts at once.
  explicit TStorageMonitorThread(TDeviceRegistry* ADeviceRegistry);
  ~TStorageMonitorThread() override;

 protected:
  void Execute() override;

 private:
  TDeviceRegistry* FDeviceRegistry;
  std::unique_ptr<TUSBStorage> FUsbInfo;
};

}  // namespace velmora
