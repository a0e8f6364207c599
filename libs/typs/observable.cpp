/*
 * Keeps a list of callbacks and calls them in the order they were added, and separately reads JSON
 * values as single-precision numbers.
 */
#include "libs/typs/observable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/rtl/rtl_convert.h"

namespace typs {

void TObservable::AddObserver(const TObserverEvent& AObserver) {
  if (!AObserver) return;
  if (std::find(FObservers.begin(), FObservers.end(), AObserver) != FObservers.end()) return;
  FObservers.push_back(AObserver);
}

void TObservable::RemoveObserver(const TObserverEvent& AObserver) {
  auto it = std::find(FObservers.begin(), FObservers.end(), AObserver);
  if (it != FObservers.end()) FObservers.erase(it);
}

void TObservable::ClearObservers() { FObservers.clear(); }

void TObservable::BlockNotifications() { FIsBlocking = true; }

void TObservable::UnblockNotifications(bool ANotify, int32_t AReason) {
  // Cleared first, or NotifyObservers would return at once. Notifications dropped while blocking
  // are not replayed; at most this one is sent.
  FIsBlocking = false;
  if (ANotify) NotifyObservers(AReason);
}

void TObservable::NotifyObservers(int32_t AReason) {
  if (FIsBlocking) return;
  // Stored before the calls, so that observers can ask the sender for the reason.
  FNotificationReason = AReason;
  // A copy: an observer may remove itself while being told.
  std::vector<TObserverEvent> observers = FObservers;
  // An observer removed during the round is still called in it; one added waits for the next.
  for (const TObserverEvent& o : observers) o(this);
}

bool TryGetJsonSingle(const platform::rtl::TJSONValue& Value, platform::rtl::StringView Path, float& Out) {
  const platform::rtl::TJSONValue* v = platform::rtl::FindJSONValue(Value, Path);
  if (!v) return false;
  double d = 0;
  if (v->is_number()) {
    d = v->get<double>();
  } else if (!v->is_string() ||
             !platform::rtl::TryStrToFloat(platform::rtl::Utf8ToString(v->get<std::string>()), d,
                                           platform::rtl::InvariantFormatSettings())) {
    return false;  // the typed conversion refuses
  }
  // Beyond the range of a single the conversion overflows.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
  Out = static_cast<float>(d);
  return true;
}

bool TryJsonValueToSingle(const platform::rtl::TJSONValue& Value, float& Out) {
  return TryGetJsonSingle(Value, platform::rtl::StringView(), Out);
}

}  // namespace typs
