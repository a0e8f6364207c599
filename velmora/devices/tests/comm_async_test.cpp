#include "velmora/devices/comm_async.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"
#include "shared/transfer/comm_tcp.h"
#include "velmora/devices/tests/fake_process.h"

namespace velmora {
namespace {

using platform::rtl::StringToGUID;
using testing::FakeProcess;

const char* kUnitA = "AAAAAAAA-0000-0000-0000-00000000000A";
const char* kUnitB = "BBBBBBBB-0000-0000-0000-00000000000B";

TGUID G(const char* s) { return StringToGUID(u"{" + platform::rtl::Utf8ToString(s) + u"}"); }

std::unique_ptr<FakeProcess> StartUnit(const char* id, const char* mode) {
  return std::make_unique<FakeProcess>(std::vector<std::string>{FAKE_UNIT, "--id", id, "--mode", mode});
}

// Dispatches messages until `done` holds, at most `seconds` of real time,
// with the window clock running 10 ms a step, or standing still where only
// the peer's answer may end the exchange (a running clock would end the
// read allowance early while a busy machine holds the peer back).
template <class F>
bool PumpUntil(F done, bool clockRuns = true, double seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < end) {
    platform::win::MSG m;
    while (platform::win::PeekMessageW(&m, nullptr, 0, 0, platform::win::PM_REMOVE))
      platform::win::DispatchMessageW(&m);
    if (clockRuns) platform::win::Headless()->Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

class GetAliveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::win::Headless()->SetAutoAdvance(false);
    FSavedPort = UnitPort;
  }
  void TearDown() override {
    UnitPort = FSavedPort;
    platform::win::Headless()->SetAutoAdvance(true);
  }
  TUnitEntry Exchange(const FakeProcess& unit, bool clockRuns) {
    UnitPort = static_cast<uint16_t>(std::stoi(unit.Value("PORT")));
    TUnitEntry entry;
    entry.UnitId = G(kUnitA);
    entry.IPv4 = 0x7F000001;
    entry.Active = true;
    auto exchange = CreateAsyncGetAlive(entry);
    bool called = false;
    exchange->SetNotifyOnComplete([&](IAsyncGetAlive* sender) {
      called = true;
      EXPECT_EQ(sender, exchange.get());
    });
    EXPECT_TRUE(PumpUntil([&] { return exchange->IsComplete(); }, clockRuns));
    EXPECT_TRUE(called);
    return exchange->IsComplete() ? exchange->GetUnitEntry() : TUnitEntry{};
  }
  uint16_t FSavedPort = 9111;
};

TEST_F(GetAliveTest, AnswersFillTheEntry) {
  for (const char* mode : {"ok", "ok-open", "size0"}) {
    auto unit = StartUnit(kUnitA, mode);
    const TUnitEntry e = Exchange(*unit, false);  // the answer alone ends it
    EXPECT_TRUE(e.Active) << mode;
    EXPECT_EQ(e.UnitId, G(kUnitA)) << mode;
    EXPECT_EQ(e.Model, u"Q-7") << mode;
    EXPECT_EQ(e.Location, u"Hall 3");
    EXPECT_EQ(e.PackageVersion, u"5.1.2");
    EXPECT_EQ(e.DataServiceId, G("33333333-0000-0000-0000-000000000003"));
    EXPECT_EQ(e.RevisionId, 12);
    EXPECT_EQ(e.RevisionName, u"R12");
    EXPECT_EQ(e.UserListHash, 3735928559u);
    EXPECT_EQ(e.IPv4, 0x7F000001u);
    EXPECT_NE(e.LastSeen, 0);
  }
}

TEST_F(GetAliveTest, BadAnswersLeaveTheUnitInactive) {
  for (const char* mode : {"no-ok", "oversized", "close", "silent", "no-id", "size0-elements"}) {
    auto unit = StartUnit(kUnitA, mode);
    const TUnitEntry e = Exchange(*unit, true);
    EXPECT_FALSE(e.Active) << mode;
    EXPECT_EQ(e.UnitId, G(kUnitA)) << mode;
  }
  // Nobody listening.
  TUnitEntry entry;
  entry.IPv4 = 0x7F000001;
  UnitPort = 1;  // a privileged port nobody listens on here
  auto exchange = CreateAsyncGetAlive(entry);
  EXPECT_TRUE(PumpUntil([&] { return exchange->IsComplete(); }));
  EXPECT_FALSE(exchange->GetUnitEntry().Active);
}

// An answer larger than a unit sends is refused whole, however well formed:
// one of exactly the cap is still read.
TEST_F(GetAliveTest, AnswersBeyondTheCapAreRefused) {
  struct TCase {
    uint64_t bytes;
    bool active;
  };
  const TCase cases[] = {{MaxUnitAnswerSize, true}, {MaxUnitAnswerSize + 1, false}, {uint64_t{1} << 20, false}};
  // Which threads parse the answers: never the window's.
  std::mutex lock;
  std::vector<std::thread::id> parsers;
  OnGetAliveParsing = [&] {
    std::lock_guard guard(lock);
    parsers.push_back(std::this_thread::get_id());
  };
  struct TReset {
    ~TReset() { OnGetAliveParsing = nullptr; }
  } reset;
  for (const TCase& c : cases) {
    auto unit = std::make_unique<FakeProcess>(std::vector<std::string>{
        FAKE_UNIT, "--id", kUnitA, "--mode", "huge", "--huge-bytes", std::to_string(c.bytes)});
    const TUnitEntry e = Exchange(*unit, false);
    {
      std::lock_guard guard(lock);
      if (c.active) {
        EXPECT_EQ(parsers.size(), 1u) << c.bytes;
      }
      for (const std::thread::id id : parsers) EXPECT_NE(id, std::this_thread::get_id()) << c.bytes;
      parsers.clear();
    }
    EXPECT_EQ(e.Active, c.active) << c.bytes;
    EXPECT_EQ(e.UnitId, G(kUnitA)) << c.bytes;
    if (c.active) {
      EXPECT_GT(e.Description.size(), MaxUnitAnswerSize - 512) << "the description fills the answer";
    }
  }
  OnGetAliveParsing = nullptr;
  // The payload alone, as the reader gets it: the same cap.
  const std::string head = "<unit><id>" + std::string(kUnitA) + "</id><description>", tail = "</description></unit>";
  TUnitEntry entry;
  EXPECT_TRUE(ReadGetAliveAnswer(head + std::string(MaxUnitAnswerSize - head.size() - tail.size(), 'd') + tail, entry));
  EXPECT_FALSE(ReadGetAliveAnswer(head + std::string(MaxUnitAnswerSize + 1 - head.size() - tail.size(), 'd') + tail, entry));
  EXPECT_FALSE(entry.Active);
}

// A unit that drips its answer a byte at a time renews the read allowance
// with every byte; the exchange's own limit still ends it.
TEST_F(GetAliveTest, DrippingUnitIsDroppedAtTheExchangeLimit) {
  const int32_t saved = UnitExchangeLimitMs;
  UnitExchangeLimitMs = 1500;
  auto unit = std::make_unique<FakeProcess>(
      std::vector<std::string>{FAKE_UNIT, "--id", kUnitA, "--mode", "drip", "--drip-ms", "20"});
  const TUnitEntry e = Exchange(*unit, true);
  UnitExchangeLimitMs = saved;
  EXPECT_FALSE(e.Active);
  EXPECT_EQ(e.UnitId, G(kUnitA));
}

TEST(TcpFraming, RequestsAndAnswerHeaders) {
  common::TXmlDocument doc(u"get-alive");
  const std::string framed = transfer::FrameTcpDocument(&doc);
  EXPECT_EQ(framed.substr(0, 10), "xml\r\nsize=");
  EXPECT_EQ(framed.substr(framed.find("\r\n", 5) + 2).size(), std::stoul(framed.substr(10)));
  struct Case {
    std::string text;
    transfer::TTcpHeader result;
    size_t header;
    uint64_t size;
  };
  const Case cases[] = {
      {"ok\r\nxml\r\nsize=12\r\n<a/>", transfer::TTcpHeader::Complete, 18, 12},
      {"ok\r\nxml\r\nsize=0\r\n", transfer::TTcpHeader::Complete, 17, 0},
      {"ok\r\nxml\r\nsi", transfer::TTcpHeader::Incomplete, 0, 0},
      {"ok\r\nxml\r\nsize=12", transfer::TTcpHeader::Incomplete, 0, 0},
      {"xml\r\nsize=12\r\n", transfer::TTcpHeader::Invalid, 0, 0},
      {"ok\r\nxml\r\nsize=\r\n", transfer::TTcpHeader::Invalid, 0, 0},
      {"ok\r\nxml\r\nsize=-1\r\n", transfer::TTcpHeader::Invalid, 0, 0},
      {"ok\r\nxml\r\nsize=99999999999999999999999\r\n", transfer::TTcpHeader::Invalid, 0, 0},
  };
  for (const Case& c : cases) {
    size_t header = 0;
    uint64_t size = 0;
    EXPECT_EQ(transfer::ParseTcpAnswerHeader(c.text, header, size), c.result) << c.text;
    EXPECT_EQ(header, c.header) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
  }
}

TEST_F(GetAliveTest, MonitorFeedsTheRegistryEachCycle) {
  auto unitA = StartUnit(kUnitA, "ok");
  UnitPort = static_cast<uint16_t>(std::stoi(unitA->Value("PORT")));
  TDeviceRegistry registry;
  TUnitEntry a;
  a.UnitId = G(kUnitA);
  a.IPv4 = 0x7F000001;
  registry.AddUnit(a);
  TUnitEntry b;  // polled at the same address, where unit A answers
  b.UnitId = G(kUnitB);
  b.IPv4 = 0x7F000001;
  b.Active = true;
  registry.AddUnit(b);
  TUnitEntry c;  // no address: never answers
  c.UnitId = G("CCCCCCCC-0000-0000-0000-00000000000C");
  c.Active = true;
  registry.AddUnit(c);
  {
    TAsyncUnitMonitor monitor(&registry, 2000);
    TUnitEntry found;
    ASSERT_TRUE(PumpUntil([&] { return registry.FindUnitEntry(a.UnitId, found) && found.Active; }));
    EXPECT_EQ(found.Model, u"Q-7");
    // Another unit answered at B's address: B loses it.
    TUnitEntry foundB;
    ASSERT_TRUE(PumpUntil([&] { return registry.FindUnitEntry(b.UnitId, foundB) && foundB.IPv4 == 0xFFFFFFFFu; }));
    EXPECT_FALSE(foundB.Active);
    TUnitEntry foundC;
    ASSERT_TRUE(PumpUntil([&] { return registry.FindUnitEntry(c.UnitId, foundC) && !foundC.Active; }));
  }
  EXPECT_THROW(TAsyncUnitMonitor(&registry, 100), platform::rtl::EAssertionFailed);
}

// A unit answering with another unit's id speaks for neither: the unit
// polled at that address loses it, the other keeps its own entry.
TEST_F(GetAliveTest, AnswerWithAnotherUnitsIdChangesNoOtherEntry) {
  auto impostor = StartUnit(kUnitA, "ok");  // answers at B's address as A
  UnitPort = static_cast<uint16_t>(std::stoi(impostor->Value("PORT")));
  TDeviceRegistry registry;
  TUnitEntry a;  // elsewhere, where nobody answers
  a.UnitId = G(kUnitA);
  a.IPv4 = 0x7F000002;
  a.Model = u"A's own";
  registry.AddUnit(a);
  TUnitEntry b;
  b.UnitId = G(kUnitB);
  b.IPv4 = 0x7F000001;
  b.Active = true;
  registry.AddUnit(b);
  TAsyncUnitMonitor monitor(&registry, 5000);
  TUnitEntry foundB;
  ASSERT_TRUE(PumpUntil([&] { return registry.FindUnitEntry(b.UnitId, foundB) && foundB.IPv4 == 0xFFFFFFFFu; }));
  EXPECT_FALSE(foundB.Active);
  TUnitEntry foundA;
  ASSERT_TRUE(registry.FindUnitEntry(a.UnitId, foundA));
  EXPECT_EQ(foundA.IPv4, 0x7F000002u);
  EXPECT_EQ(foundA.Model, u"A's own");
  EXPECT_FALSE(foundA.Active);
}

// Units that answer badly while polled: the exchange completes inside its
// own handler, and the monitor drops its reference there. Run under the
// address sanitizer, this catches any use of the exchange after that.
TEST_F(GetAliveTest, MonitorOutlivesBadAnswers) {
  for (const char* mode : {"no-ok", "no-id", "size0-elements", "close", "oversized", "huge"}) {
    auto unit = StartUnit(kUnitA, mode);
    UnitPort = static_cast<uint16_t>(std::stoi(unit->Value("PORT")));
    TDeviceRegistry registry;
    TUnitEntry a;
    a.UnitId = G(kUnitA);
    a.IPv4 = 0x7F000001;
    a.Active = true;  // seen before: the bad answer makes it inactive
    registry.AddUnit(a);
    TAsyncUnitMonitor monitor(&registry, 5000);
    TUnitEntry found;
    EXPECT_TRUE(PumpUntil([&] { return registry.FindUnitEntry(a.UnitId, found) && !found.Active; })) << mode;
    EXPECT_EQ(found.IPv4, 0x7F000001u) << mode;
  }
}

}  // namespace
}  // namespace velmora
