#include "libs/uni/src/uni_observable.h"

#include <algorithm>

#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

void TObservable::AddObserver(const TNotifyEvent& AObserver) {
  if (!AObserver) return;
  if (std::find(FObservers.begin(), FObservers.end(), AObserver) != FObservers.end()) return;
  FObservers.push_back(AObserver);
}

void TObservable::RemoveObserver(const TNotifyEvent& AObserver) {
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
  std::vector<TNotifyEvent> observers = FObservers;
  for (const TNotifyEvent& o : observers) o(this);
}

namespace {

TCursor gScreenCursor = crDefault;

void ApplyScreenCursor(TCursor c) {
  gScreenCursor = c;
  int idc = c == crHourGlass ? IDC_WAIT : c == crHandPoint ? IDC_HAND : IDC_ARROW;
  SetCursor(LoadCursorW(nullptr, idc));
}

}  // namespace

TCursor GetScreenCursor() { return gScreenCursor; }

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
  if (!v || !v->is_number()) return false;
  Out = v->get<float>();
  return true;
}

bool TryJsonValueToSingle(const platform::rtl::TJSONValue& Value, float& Out) {
  return TryGetJsonSingle(Value, platform::rtl::StringView(), Out);
}

}  // namespace uni
