// Removable storage on Linux: the mount table, the scan of removable and USB
// disks in sysfs, free space, waiting for mount changes and the eject
// through udisks2 on the system bus.
//
// A memory stick's "drive" is a mounted volume keyed by its device number
// (major:minor); its root is the mount point plus "/". Everything is read
// below a storage root (default "/") that tests point at a fake tree.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace platform::sys {

using rtl::String;
using rtl::StringView;

// makedev(major, minor) of the volume.
using TDriveKey = uint64_t;
TDriveKey MakeDriveKey(uint32_t major, uint32_t minor);

void SetStorageRoot(StringView root);  // with or without trailing "/"
String StorageRoot();                  // always ends with "/"

struct TMountEntry {
  uint32_t Major = 0;
  uint32_t Minor = 0;
  String Root;        // the mounted folder inside the file system
  String MountPoint;  // escapes (\040 and the like) decoded
  String FsType;
  String Source;
};

// One line of /proc/self/mountinfo; false for a malformed one.
bool ParseMountInfoLine(std::string_view line, TMountEntry& entry);
std::vector<TMountEntry> ReadMountTable();

// The mount point plus "/" of the first mount of the volume that shows its
// whole file system (root "/"); empty when it is not mounted.
String FindDriveRoot(TDriveKey key);

struct TRemovableVolume {
  TDriveKey Key = 0;
  String DevInst;       // the disk's sysfs path and its medium sequence number
  String Label;         // at most 30 characters
  String FriendlyName;  // vendor and model
  String Root;          // mount point plus "/"
};

// The mounted volumes of removable or USB/IEEE 1394 disks with a medium.
// Loop devices, the disk holding "/" and unmounted volumes are left out.
std::vector<TRemovableVolume> ScanRemovableVolumes();

// statvfs: the bytes free to the user and the size of the volume.
bool GetDiskFreeSpace(StringView path, uint64_t& freeBytesAvailable, uint64_t& totalNumberOfBytes);

// Waits up to `milliseconds` for a change of the mount table; true when
// one came. A table that cannot be watched just waits.
class TMountWatch {
 public:
  TMountWatch();
  ~TMountWatch();
  TMountWatch(const TMountWatch&) = delete;
  TMountWatch& operator=(const TMountWatch&) = delete;
  bool Wait(int milliseconds);

 private:
  int FFd = -1;
};

// Unmounts every mounted file system of the volume's drive and powers the
// drive off (ejects it when it cannot be powered off), through udisks2 on
// the system bus. False with udisks2's text in `error` when refused.
bool EjectDrive(TDriveKey key, String& error);

}  // namespace platform::sys
