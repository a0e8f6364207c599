/*
 * Checks how mounted removable volumes are found. Mount lines are parsed directly, then scans run
 * against a fake tree of disks and mounts that each test builds first. The tests settle which
 * disks count, what is reported for each volume, and that the disk holding the running system
 * stays out even when it is reached through stacked devices. Free space is asked of the real file
 * system.
 */
#include "platform/sys/sys_storage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/sys/tests/fake_storage_tree.h"

namespace platform::sys {
namespace {

using testing::FakeDisk;
using testing::FakeStorageTree;

TEST(MountInfo, ParsesLinesWithOptionalFieldsAndEscapes) {
  TMountEntry e;
  // The optional fields vary in number and end at the lone "-", so the type and source must be
  // found from there. The escape \040 is an octal space.
  ASSERT_TRUE(
      ParseMountInfoLine("36 35 98:0 /mnt1 /mnt/my\\040stick rw,noatime master:1 shared:2 - ext3 /dev/root rw", e));
  EXPECT_EQ(e.Major, 98u);
  EXPECT_EQ(e.Minor, 0u);
  EXPECT_EQ(e.Root, u"/mnt1");
  EXPECT_EQ(e.MountPoint, u"/mnt/my stick");
  EXPECT_EQ(e.FsType, u"ext3");
  EXPECT_EQ(e.Source, u"/dev/root");
  // In turn: an empty line, no source after the type, a major number that is not numeric, no "-"
  // separator, and an empty minor number.
  for (const char* bad : {"", "36 35 98:0 / /mnt rw - ext3", "36 35 x:0 / /mnt rw - ext3 /dev/a rw",
                          "36 35 98:0 / /mnt rw shared:1 ext3 /dev/a rw", "36 35 98: / /m rw - e s o"}) {
    EXPECT_FALSE(ParseMountInfoLine(bad, e)) << bad;
  }
}

// Sorting by key gives the tests a fixed order to index, whatever order the scan returns.
std::vector<TRemovableVolume> Sorted() {
  auto v = ScanRemovableVolumes();
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.Key < b.Key; });
  return v;
}

TEST(StorageScan, FindsTheVolumesThatCount) {
  struct Case {
    const char* what;
    FakeDisk disk;
    size_t found;
  };
  // Each disk starts as a stick that would be listed and is then changed in the properties its
  // case is about.
  FakeDisk fixedUsb = FakeStorageTree::Stick("sdb", 16, "BACKUP");
  fixedUsb.removable = false;
  FakeDisk fixedAta = FakeStorageTree::Stick("sdc", 32, "DATA");
  fixedAta.removable = false;
  fixedAta.bus = "ata";
  FakeDisk cardReader = FakeStorageTree::Stick("sdd", 48, "");
  cardReader.size = 0;
  FakeDisk firewire = FakeStorageTree::Stick("sde", 64, "");
  firewire.removable = false;
  firewire.bus = "fw";
  FakeDisk unmounted = FakeStorageTree::Stick("sdf", 80, "X");
  unmounted.volumes[0].mounted = false;
  FakeDisk loop = FakeStorageTree::Stick("loop0", 0, "");
  loop.major = 7;
  FakeDisk twoParts = FakeStorageTree::Stick("sdg", 96, "ONE");
  twoParts.volumes.push_back({"sdg2", 98, "TWO"});
  FakeDisk whole = FakeStorageTree::Stick("sdh", 112, "");
  // The volume has the disk's own name and minor number, as when a file system lies on the disk
  // without a partition table.
  whole.volumes = {{"sdh", 112, "WHOLE DISK"}};
  const Case cases[] = {
      {"USB disk reported fixed", fixedUsb, 1},
      {"fixed ATA disk", fixedAta, 0},
      {"card reader without card", cardReader, 0},
      {"FireWire disk", firewire, 1},
      {"unmounted volume", unmounted, 0},
      {"loop device", loop, 0},
      {"two partitions", twoParts, 2},
      {"unpartitioned stick", whole, 1},
  };
  for (const Case& c : cases) {
    // A new tree for each case keeps the disks of earlier cases out of the count.
    FakeStorageTree tree;
    tree.Add(c.disk);
    const auto found = Sorted();
    ASSERT_EQ(found.size(), c.found) << c.what;
    for (const auto& v : found) {
      EXPECT_EQ(v.FriendlyName, u"ACME Stick 2000") << c.what;
      // The instance is built on the disk's name, not the partition's: the volume on sdg2 also
      // contains "block/sdg:7".
      EXPECT_NE(v.DevInst.find(u"block/" + rtl::Utf8ToString(c.disk.name) + u":7"), String::npos) << c.what;
      EXPECT_EQ(FindDriveRoot(v.Key), v.Root) << c.what;
    }
  }
}

TEST(StorageScan, LabelsRootDiskAndNetworkMounts) {
  FakeStorageTree tree;
  tree.Add(FakeStorageTree::Stick("sdb", 16, "MY STICK WITH A VERY LONG LABEL NAME"));
  FakeDisk twoParts = FakeStorageTree::Stick("sdc", 32, "ONE");
  twoParts.volumes.push_back({"sdc2", 34, ""});
  tree.Add(twoParts);
  // The system disk on USB, and a network share: never listed.
  FakeDisk system = FakeStorageTree::Stick("sdd", 48, "ROOT");
  // The volume is left unmounted here because the line added below mounts it at "/": 8:49 is sdd1,
  // one above the disk's minor 48.
  system.volumes[0].mounted = false;
  tree.Add(system);
  tree.AddMountLine("30 1 8:49 / / rw - ext4 /dev/sdd1 rw");
  tree.AddMountLine("31 1 0:55 / /mnt/share rw - cifs //server/share rw");
  const auto found = Sorted();
  ASSERT_EQ(found.size(), 3u);
  // The stick has minor 16, so its first partition is 8:17. The volumes of sdc follow as 8:33 and
  // 8:34.
  EXPECT_EQ(found[0].Key, MakeDriveKey(8, 17));
  // The label is cut to 30 characters.
  EXPECT_EQ(found[0].Label, u"MY STICK WITH A VERY LONG LABE");
  EXPECT_EQ(found[0].Root, rtl::Utf8ToString(tree.MountPoint("sdb", "sdb1").string()) + u"/");
  EXPECT_EQ(found[1].Label, u"ONE");
  EXPECT_EQ(found[2].Label, u"");
  // Two volumes of one disk share its device instance, although their keys differ.
  EXPECT_EQ(found[1].DevInst, found[2].DevInst);
}

TEST(StorageScan, TheDiskBelowAnEncryptedRootIsTheSystemsOwn) {
  FakeStorageTree tree;
  tree.Add(FakeStorageTree::Stick("sdb", 16, "STICK"));
  // "/" on dm-1 (a volume group) on dm-0 (encryption) on sdc2, a USB disk
  // whose other partition is mounted as /boot.
  FakeDisk usbSystem = FakeStorageTree::Stick("sdc", 32, "BOOT");
  // Being fixed does not exclude a USB disk, so sdc1 would be listed if the disk were not
  // recognised as the system's.
  usbSystem.removable = false;
  usbSystem.volumes.push_back({"sdc2", 34, "", false});
  tree.Add(usbSystem);
  for (int n : {0, 1}) {
    FakeDisk dm;
    dm.name = "dm-" + std::to_string(n);
    dm.major = 254;
    dm.minor = n;
    dm.bus = "virtual";
    dm.removable = false;
    dm.volumes.push_back({dm.name, n, "", false});
    // The slaves link each device to the one below: dm-1 to dm-0, and dm-0 to sdc2.
    dm.slaves = {n == 0 ? "sdc2" : "dm-0"};
    tree.Add(dm);
  }
  // The mount names only 254:1, so the scan has to follow the slaves down to sdc to know whose
  // disk it is.
  tree.AddMountLine("30 1 254:1 / / rw - ext4 /dev/mapper/vg-root rw");
  const auto found = Sorted();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Label, u"STICK");
}

TEST(StorageScan, FreeSpaceOfAFolder) {
  uint64_t freeBytes = 0, total = 0;
  // No fake tree is set up here, so /tmp must exist on the machine running the test.
  ASSERT_TRUE(GetDiskFreeSpace(u"/tmp", freeBytes, total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  EXPECT_FALSE(GetDiskFreeSpace(u"/nonexistent/folder", freeBytes, total));
}

}  // namespace
}  // namespace platform::sys
