// The revisions of a stick are listed on a worker: the window thread keeps
// handling its messages while the stick is read, gets the result as a
// posted message, and a listing that is freed or cancelled stops before
// its next file and posts nothing.
#include "velmora/devices/revision_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"
#include "velmora/devices/tests/devices_test_support.h"

namespace velmora::testing {
namespace {

constexpr uint32_t kListedMsg = 0x8F1;
constexpr uint32_t kOtherMsg = 0x8F2;

class RevisionListingTest : public StickTest {
 protected:
  void SetUp() override {
    platform::win::Headless();
    StickTest::SetUp();
    FWindow = platform::vcl::AllocateHWnd([this](platform::vcl::TMessage& m) {
      if (m.Msg == kListedMsg) FListed.push_back(static_cast<uintptr_t>(m.WParam));
      if (m.Msg == kOtherMsg) ++FOthers;
    });
  }
  void TearDown() override {
    platform::vcl::DeallocateHWnd(FWindow);
    StickTest::TearDown();
  }
  void PumpListing() {
    platform::win::MSG msg;
    while (platform::win::PeekMessageW(&msg, nullptr, 0, 0, platform::win::PM_REMOVE))
      platform::win::DispatchMessageW(&msg);
  }
  // Pumps until `done` holds, at most a minute (a loaded machine may hold
  // the worker back long).
  template <class F>
  bool PumpListingUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) {
      PumpListing();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    PumpListing();
    return done();
  }
  void Revision(const std::string& server, int id) {
    WriteText(FStick / "korvanthe-sync/templates" / server / ("revision-" + std::to_string(id) + ".xml"),
              "<templates server_uid=\"" + server + "\" revision_id=\"" + std::to_string(id) + "\"/>");
  }

  platform::win::HWND FWindow = nullptr;
  std::vector<uintptr_t> FListed;
  int FOthers = 0;
};

TEST_F(RevisionListingTest, TheResultComesAsAMessageAndMatchesTheStick) {
  const std::string server = "{5E5E5E5E-0000-0000-0000-000000000001}";
  Revision(server, 1);
  Revision(server, 2);
  // A pipe among them is skipped, never opened (it would block a read).
  ASSERT_EQ(::mkfifo((FStick / "korvanthe-sync/templates" / server / "revision-3.xml").c_str(), 0600), 0);
  const TRevisionListing listing(FKey, FWindow, kListedMsg);
  ASSERT_TRUE(PumpListingUntil([&] { return !FListed.empty(); }));
  EXPECT_EQ(FListed, std::vector<uintptr_t>{listing.Serial()});
  ASSERT_TRUE(listing.Done());
  std::vector<int32_t> ids;
  for (const TRevisionEntry& e : listing.Entries()) ids.push_back(e.RevInfo.RevisionId);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
  // A stick that is no longer there gives an empty listing, not an error.
  const TRevisionListing gone(platform::sys::MakeDriveKey(8, 99), FWindow, kListedMsg);
  ASSERT_TRUE(PumpListingUntil([&] { return FListed.size() == 2; }));
  EXPECT_TRUE(gone.Done());
  EXPECT_TRUE(gone.Entries().empty());
}

// A stick that answers slowly: the worker's lister is held until the test
// lets it go. The window thread handles its messages meanwhile; freeing
// the listing ends the held read and nothing is posted afterwards.
TEST_F(RevisionListingTest, ASlowStickHoldsOnlyTheWorker) {
  Revision("{5E5E5E5E-0000-0000-0000-000000000001}", 1);
  std::atomic<bool> entered{false}, release{false}, sawCancel{false};
  std::atomic<std::thread::id> worker{};
  const auto slow = [&](TDriveLetter d, TRevisionEntries& e, const std::function<bool()>& cancelled) {
    worker = std::this_thread::get_id();
    entered = true;
    while (!release && !cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    sawCancel = cancelled();
    TMemoryStick::ListTemplateRevisions(d, e, cancelled);
  };
  {
    const TRevisionListing held(FKey, FWindow, kListedMsg, slow);
    ASSERT_TRUE(PumpListingUntil([&] { return entered.load(); }));
    EXPECT_NE(worker.load(), std::this_thread::get_id());
    for (int i = 0; i < 3; ++i) platform::win::PostMessageW(FWindow, kOtherMsg, 0, 0);
    PumpListing();
    EXPECT_EQ(FOthers, 3);
    EXPECT_FALSE(held.Done());
    EXPECT_TRUE(held.Entries().empty());
  }  // freed while held: cancelled, and waited for
  EXPECT_TRUE(sawCancel);
  PumpListing();
  EXPECT_TRUE(FListed.empty());

  // Let go, the same slow stick is listed whole.
  release = true;
  const TRevisionListing listing(FKey, FWindow, kListedMsg, slow);
  ASSERT_TRUE(PumpListingUntil([&] { return !FListed.empty(); }));
  EXPECT_EQ(listing.Entries().size(), 1u);

  // The listing itself asks before each file.
  TRevisionEntries none;
  TMemoryStick::ListTemplateRevisions(FKey, none, [] { return true; });
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace velmora::testing
