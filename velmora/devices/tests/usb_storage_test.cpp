/*
 * Exercises USB stick handling at three levels: TUSBStorage scanned directly over a fake storage
 * tree, TDeviceRegistry turning entry changes into window messages, and TStorageMonitorThread
 * joining the two in the background. The message tests act first, pump the queue through
 * MessageSink, and then compare the whole recorded sequence, so a missing, surplus or misplaced
 * message fails them. The ejection tests instead start a fake UDisks2 process on its own bus and
 * read back the calls it logged.
 */
#include "velmora/devices/usb_storage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "platform/vcl/vcl_controls.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"
#include "velmora/devices/dm_devices.h"
#include "velmora/devices/tests/devices_test_support.h"
#include "velmora/devices/tests/fake_process.h"
#include "velmora/devices/thread_storage_monitor.h"

namespace velmora {
namespace {

using namespace testing;
using platform::sys::MakeDriveKey;

// A hidden window that records the registry's messages.
class MessageSink {
 public:
  MessageSink() {
    platform::win::Headless();
    // The handler captures this, so the sink has to stay where it was built; a copy would receive
    // nothing.
    FHandle = platform::vcl::AllocateHWnd([this](platform::vcl::TMessage& m) {
      // Other messages get default handling and are not stored, because Pump counts entries in
      // Got.
      if (m.Msg == MsgStorageChanged || m.Msg == MsgUnitChanged)
        Got.push_back({m.Msg, static_cast<uint64_t>(m.WParam), static_cast<uint64_t>(m.LParam)});
      else
        m.Result = platform::win::DefWindowProcW(FHandle, m.Msg, m.WParam, m.LParam);
    });
  }
  // The tests declare the sink before the registry, so the registry is destroyed first and never
  // outlives the window it posts to.
  ~MessageSink() { platform::vcl::DeallocateHWnd(FHandle); }
  platform::win::HWND Handle() const { return FHandle; }

  // Dispatches posted messages until `count` have arrived or `seconds` pass
  // (the monitor thread may be held back long on a loaded machine).
  void Pump(size_t count, double seconds = 60) {
    // The steady clock keeps the limit right if the system time is changed. Running out of time is
    // not reported here; the caller's comparison of Got shows it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Got.size() < count && std::chrono::steady_clock::now() < end) {
      platform::win::MSG msg;
      // The inner loop empties the queue even when count is already reached, so surplus messages
      // that are already posted land in Got as well.
      while (platform::win::PeekMessageW(&msg, nullptr, 0, 0, platform::win::PM_REMOVE))
        platform::win::DispatchMessageW(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // For storage, wParam is 0 for an entry that appeared and 1 for one that went, with the drive
  // key in lParam. For units it is 0 for added, 1 for changed and 2 for a finished polling cycle,
  // with lParam 0.
  struct Message {
    uint32_t msg;
    uint64_t wParam;
    uint64_t lParam;
    bool operator==(const Message&) const = default;
  };
  // Kept in order of arrival and never cleared, so the counts given to Pump are totals since the
  // sink was built, not increments.
  std::vector<Message> Got;

 private:
  platform::win::HWND FHandle;
};

TEST(UsbStorage, UpdateReportsChangesAndReplacedSticks) {
  FakeStorageTree tree;
  TUSBStorage storage;
  EXPECT_FALSE(storage.Update());
  tree.Add(FakeStorageTree::Stick("sdb", 16, "ONE"));
  EXPECT_TRUE(storage.Update());
  EXPECT_FALSE(storage.Update());  // nothing changed
  storage.Lock();
  // The disk sdb starts at minor 16, so its first partition, sdb1, has the key 8:17.
  TUSBStorageDevice* device = storage.FindDevice(MakeDriveKey(8, 17));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->DriveName, u"ONE");
  EXPECT_EQ(device->FriendlyName, u"ACME Stick 2000");
  // Copied into a String of its own, because the device pointer is only used between Lock and
  // Unlock while the identity is needed after later updates.
  const String firstIdentity = device->DevInst;
  uint64_t freeBytes = 0, total = 0;
  EXPECT_TRUE(device->GetDiskFreeSpace(freeBytes, total));
  storage.Unlock();
  // Another stick under the same device number: a new medium sequence.
  FakeDisk other = FakeStorageTree::Stick("sdb", 16, "ONE");
  // Name, numbers and label equal the first stick's, so the sequence alone must make Update report
  // a change and give a new DevInst.
  other.diskseq = "8";
  tree.Add(other);
  EXPECT_TRUE(storage.Update());
  EXPECT_NE(storage.FindDevice(MakeDriveKey(8, 17))->DevInst, firstIdentity);
  tree.Remove("sdb");
  EXPECT_TRUE(storage.Update());
  EXPECT_EQ(storage.NumDevices(), 0);
  EXPECT_FALSE(storage.Eject(MakeDriveKey(8, 17)));  // no device: no call at all
}

TEST(DeviceRegistry, StorageMessagesIncludingAReplacedStick) {
  MessageSink sink;
  TDeviceRegistry registry;
  registry.AddNotifyee(sink.Handle());
  const TDriveLetter key = MakeDriveKey(8, 17);
  registry.AddOrUpdateStorage(key, u"/media/a/", u"A", u"ACME", u"disk:1");
  registry.AddOrUpdateStorage(key, u"/media/a/", u"A", u"ACME", u"disk:1");  // unchanged: silent
  // A new identity under a known key is sent as removal, then arrival, so listeners drop what they
  // held about the first stick.
  registry.AddOrUpdateStorage(key, u"/media/a/", u"A", u"ACME", u"disk:2");  // another stick
  registry.DeleteStorageEntry(key);
  // The entry is already gone, so this second delete sends nothing.
  registry.DeleteStorageEntry(key);
  sink.Pump(4);
  // Add gives 0, the repeat nothing, the other stick 1 and 0, the delete 1. The literal 0x807 also
  // pins the message number.
  const std::vector<MessageSink::Message> expected = {
      {0x807, 0, key}, {0x807, 1, key}, {0x807, 0, key}, {0x807, 1, key}};
  EXPECT_EQ(sink.Got, expected);
  TStorageEntry entry;
  EXPECT_FALSE(registry.FindStorageEntry(key, entry));
}

TEST(DeviceRegistry, UnitMessages) {
  MessageSink sink;
  TDeviceRegistry registry;
  registry.AddNotifyee(sink.Handle());
  TUnitEntry unit;
  unit.UnitId = platform::rtl::StringToGUID(u"{AAAAAAAA-0000-0000-0000-000000000001}");
  EXPECT_TRUE(registry.AddUnit(unit));
  EXPECT_FALSE(registry.AddUnit(unit));  // known: silent
  unit.LastSeen = 99;
  unit.Model = u"other model";
  registry.UpdateUnit(unit);  // only LastSeen (and the model) changed: silent
  TUnitEntry found;
  ASSERT_TRUE(registry.FindUnitEntry(unit.UnitId, found));
  // LastSeen is stored although its change is silent, whereas UpdateUnit leaves the model as it
  // was when added.
  EXPECT_EQ(found.LastSeen, 99);
  EXPECT_EQ(found.Model, u"");
  registry.ClearUnitIp(unit.UnitId);  // inactive, no address: silent
  unit.RevisionId = 5;
  registry.UpdateUnit(unit);                                    // 0x806/1
  EXPECT_TRUE(registry.UpdateUnitIp(unit.UnitId, 0x7F000001));  // 0x806/1
  // The same address again returns false and sends nothing, which is why only one message stands
  // for both calls.
  EXPECT_FALSE(registry.UpdateUnitIp(unit.UnitId, 0x7F000001));
  registry.ClearUnitIp(unit.UnitId);  // 0x806/1
  registry.NotifyUnitPollingCycleComplete();
  sink.Pump(5);
  const std::vector<MessageSink::Message> expected = {
      {0x806, 0, 0}, {0x806, 1, 0}, {0x806, 1, 0}, {0x806, 1, 0}, {0x806, 2, 0}};
  EXPECT_EQ(sink.Got, expected);
  EXPECT_EQ(registry.GetUnitEntries().size(), 1u);
  registry.DeleteUnitEntry(unit.UnitId);
  EXPECT_TRUE(registry.GetUnitEntries().empty());
}

TEST(StorageMonitor, ReportsPluggedReplacedAndPulledSticks) {
  FakeStorageTree tree;
  tree.Add(FakeStorageTree::Stick("sdc", 32, "EARLY"));  // attached before the monitor starts
  MessageSink sink;
  TDeviceRegistry registry;
  registry.AddNotifyee(sink.Handle());
  // The thread holds a plain pointer to the registry. Being declared after it, the thread is also
  // destroyed first when an ASSERT leaves the test early.
  auto thread = std::make_unique<TStorageMonitorThread>(&registry);
  sink.Pump(1);
  tree.Add(FakeStorageTree::Stick("sdb", 16, "STICK"));
  // Each change waits until the previous one was reported. Otherwise the monitor could see only
  // the last of several states and send fewer messages.
  sink.Pump(2);
  FakeDisk replaced = FakeStorageTree::Stick("sdb", 16, "OTHER");
  replaced.diskseq = "9";
  tree.Add(replaced);
  // A replacement takes two messages, removal and arrival, so the total goes from 2 to 4.
  sink.Pump(4);
  tree.Remove("sdb");
  sink.Pump(5);
  thread.reset();
  const uint64_t b = MakeDriveKey(8, 17), c = MakeDriveKey(8, 33);
  const std::vector<MessageSink::Message> expected = {
      {0x807, 0, c}, {0x807, 0, b}, {0x807, 1, b}, {0x807, 0, b}, {0x807, 1, b}};
  EXPECT_EQ(sink.Got, expected);
  TStorageEntry entry;
  ASSERT_TRUE(registry.FindStorageEntry(c, entry));
  EXPECT_EQ(entry.DriveName, u"EARLY");
  // The registry's path ends in a slash that the tree's mount point lacks.
  EXPECT_EQ(entry.DrivePath, platform::rtl::Utf8ToString(tree.MountPoint("sdc", "sdc1").string()) + u"/");
}

class EjectTest : public StickTest {
 protected:
  std::unique_ptr<FakeProcess> StartUdisks(std::vector<std::string> extra) {
    std::vector<std::string> argv = {FAKE_UDISKS2, "--log", (FTree.Root() / "udisks.log").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Only sdb1 should be unmounted: sdb2 is on the same drive but not mounted, and sdc1 is
    // mounted on another drive.
    argv.push_back("sdb1:8:17:stick");
    argv.push_back("sdb2:8:18:stick:unmounted");
    argv.push_back("sdc1:8:33:other");
    auto p = std::make_unique<FakeProcess>(argv);
    // Must be set before EjectStorage connects; the last argument overwrites the address left by
    // an earlier fake.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", p->Value("DBUS_SYSTEM_BUS_ADDRESS").c_str(), 1);
    return p;
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::istringstream in(ReadText(FTree.Root() / "udisks.log"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("CALL ");
      // Keeps the text after the five characters of the marker, so "CALL /x Unmount" gives "/x
      // Unmount"; lines without it are skipped.
      if (at != std::string::npos) calls.push_back(line.substr(at + 5));
    }
    return calls;
  }
};

TEST_F(EjectTest, UnmountsTheDrivesFileSystemsThenPowersItOff) {
  auto udisks = StartUdisks({});
  EXPECT_TRUE(TMemoryStick::EjectStorage(FKey));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"/org/freedesktop/UDisks2/block_devices/sdb1 Unmount",
                                               "/org/freedesktop/UDisks2/drives/stick PowerOff"}));
}

TEST_F(EjectTest, FallsBackToEjectAndReportsARefusal) {
  {
    auto udisks = StartUdisks({"--no-power-off"});
    EXPECT_TRUE(TMemoryStick::EjectStorage(FKey));
    // Only the last call is compared, since the unmount comes before it in the log.
    EXPECT_EQ(Calls().back(), "/org/freedesktop/UDisks2/drives/stick Eject");
  }
  auto udisks = StartUdisks({"--refuse-unmount", "Device /dev/sdb1 is busy"});
  EXPECT_FALSE(TMemoryStick::EjectStorage(FKey));
  // Nothing follows the refused unmount: a drive still in use is neither powered off nor ejected.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"/org/freedesktop/UDisks2/block_devices/sdb1 Unmount"}));
  const auto log = Log(u"usb");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].Details, u"Device /dev/sdb1 is busy");
}

}  // namespace
}  // namespace velmora
