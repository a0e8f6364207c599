// One get-alive exchange with a network unit, driven by socket messages to
// a hidden window of its own, never blocking the thread: connect to the
// unit's port, send the framed "get-alive" request, read the framed answer
// and turn it into the unit's entry. Every error or close completes it;
// the entry is active exactly when an answer was read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "velmora/devices/dm_devices.h"

namespace velmora {

// The units' port; a setting tests change.
extern std::atomic<uint16_t> UnitPort;
// The longest one exchange may take, from connecting to the last byte of
// the answer, in ms: a unit that drips its answer is dropped after it.
extern std::atomic<int32_t> UnitExchangeLimitMs;
// The largest answer payload taken from a unit. A real answer is eleven
// short elements (identity, software, data server, revision, users hash),
// well under 1 KiB: a larger one is refused as a bad answer, whatever it
// announces, before it is read.
inline constexpr uint64_t MaxUnitAnswerSize = 16 << 10;

class IAsyncGetAlive {
 public:
  using TCompleteEvent = std::function<void(IAsyncGetAlive* Sender)>;
  virtual ~IAsyncGetAlive() = default;
  virtual void Abort() = 0;
  virtual TUnitEntry GetUnitEntry() const = 0;  // only when complete
  virtual bool IsComplete() const = 0;
  // Once; called at once when the exchange is already complete.
  virtual void SetNotifyOnComplete(TCompleteEvent ACallback) = 0;
};
using IAsyncGetAlivePtr = std::shared_ptr<IAsyncGetAlive>;

IAsyncGetAlivePtr CreateAsyncGetAlive(const TUnitEntry& AUnitEntry);

// Called as each answer is parsed, on the thread that parses it (never the
// window's); a setting tests use, changed only while no exchange runs.
extern std::function<void()> OnGetAliveParsing;

// Fills the entry from an answer's payload (the unit's XML document) and
// makes it active; false, and the entry inactive and otherwise unchanged,
// when it does not parse or carries no valid unit id.
bool ReadGetAliveAnswer(std::string_view APayload, TUnitEntry& AUnitEntry);

// Polls every unit of the registry each interval and feeds the answers
// back into it. Runs on the thread that creates it.
class TAsyncUnitMonitor {
 public:
  TAsyncUnitMonitor(TDeviceRegistry* ADeviceRegistry, int32_t APollingInterval);
  ~TAsyncUnitMonitor();
  TAsyncUnitMonitor(const TAsyncUnitMonitor&) = delete;
  TAsyncUnitMonitor& operator=(const TAsyncUnitMonitor&) = delete;

 private:
  void StartCycle();
  void Tick();
  void HandleAsyncEventComplete(IAsyncGetAlive* ASender);

  TDeviceRegistry* FDeviceRegistry;
  // Each running exchange with the entry it polls (id and address): an
  // answer only ever speaks for the unit polled at that address.
  std::map<IAsyncGetAlivePtr, TUnitEntry> FAsyncObjs;
  platform::win::HWND FHandle = nullptr;
};

}  // namespace velmora
