// The observable base of model objects, and reading single-precision
// numbers out of JSON values: what records and the user interface share.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_json.h"
#include "platform/rtl/rtl_string.h"

namespace typs {

class TObservable;

// A notify callback bound to its object, like a method pointer: two are
// the same callback when both the code and the object match.
struct TObserverEvent {
  void* Data = nullptr;
  void (*Code)(void* Data, TObservable* Sender) = nullptr;

  explicit operator bool() const { return Code != nullptr; }
  bool operator==(const TObserverEvent&) const = default;
  void operator()(TObservable* Sender) const { Code(Data, Sender); }
};

// The callback that calls Method on Object: MakeNotifyEvent<&TView::Changed>(this).
template <auto Method, class T>
TObserverEvent MakeNotifyEvent(T* Object) {
  return {Object, [](void* d, TObservable* s) { (static_cast<T*>(d)->*Method)(s); }};
}

class TObservable {
 public:
  TObservable() = default;
  virtual ~TObservable() = default;
  TObservable(const TObservable&) = delete;
  TObservable& operator=(const TObservable&) = delete;

  // A callback without code is ignored, one already registered too.
  void AddObserver(const TObserverEvent& AObserver);
  void RemoveObserver(const TObserverEvent& AObserver);  // its first occurrence
  void ClearObservers();
  // A flag, not a counter: one UnblockNotifications ends any number of blocks.
  void BlockNotifications();
  void UnblockNotifications(bool ANotify, int32_t AReason);
  // While blocking nothing happens and the reason is not stored.
  void NotifyObservers(int32_t AReason);
  int32_t GetNotificationReason() const { return FNotificationReason; }

 private:
  bool FIsBlocking = false;
  int32_t FNotificationReason = 0;
  std::vector<TObserverEvent> FObservers;
};

// The value at the path (empty: the value itself) as a single by the JSON
// reader's typed conversion: a number, or a text holding one in the
// invariant form ("0.0015"); false when there is none, for any other value
// and beyond a single's range.
bool TryGetJsonSingle(const platform::rtl::TJSONValue& Value, platform::rtl::StringView Path, float& Out);
bool TryJsonValueToSingle(const platform::rtl::TJSONValue& Value, float& Out);

}  // namespace typs
