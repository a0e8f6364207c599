#include "libs/uni/src/uni_observable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/rtl/rtl_convert.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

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
  FIsBlocking = false;
  if (ANotify) NotifyObservers(AReason);
}

void TObservable::NotifyObservers(int32_t AReason) {
  if (FIsBlocking) return;
  FNotificationReason = AReason;
  // A copy: an observer may remove itself while being told.
  std::vector<TObserverEvent> observers = FObservers;
  for (const TObserverEvent& o : observers) o(this);
}

namespace {

// The forms library's screen cursor overrides the cursor of every control
// while it is not the default; setting the default back lets the window
// under the pointer choose its own again.
void ApplyScreenCursor(TCursor c) { platform::vcl::Screen->SetCursor(c); }

}  // namespace

TCursor GetScreenCursor() { return static_cast<TCursor>(platform::vcl::Screen->Cursor()); }

void BeginLongOperation() { BeginLongOperationWithMessage(platform::rtl::String()); }

void BeginLongOperationWithMessage(const platform::rtl::String&) { ApplyScreenCursor(crHourGlass); }

void EndLongOperation() {
  FlushInputMessages();
  ApplyScreenCursor(crDefault);
}

void FlushInputMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
}

void SetHandPointCursor() { ApplyScreenCursor(crHandPoint); }

void SetDefaultCursor() { ApplyScreenCursor(crDefault); }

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

}  // namespace uni
