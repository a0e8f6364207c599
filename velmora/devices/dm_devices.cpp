/*
 * Keeps the sticks and the units in two maps under one lock and tells the registered windows of
 * changes by posted messages. A writer holds the lock across both its change and the post, so
 * messages leave in the order of the changes; Post takes the lock again, which is why the mutex is
 * recursive. The unit messages do not say which unit changed, so a window has to read the entries
 * anew. Readers get copies, which stay valid whatever a writer does next.
 */
#include "velmora/devices/dm_devices.h"

#include <cstring>

#include "platform/win/win_user.h"

namespace velmora {

// Orders by the raw bytes, not by the printed form; the map needs only a consistent order.
bool TGuidLess::operator()(const TGUID& a, const TGUID& b) const { return std::memcmp(&a, &b, sizeof(TGUID)) < 0; }

void TDeviceRegistry::AddNotifyee(platform::win::HWND ANotifyee) {
  std::lock_guard lock(FCriticalSection);
  FNotifyees.push_back(ANotifyee);
}

// Posting queues the message and returns without waiting for the window, so holding the lock here
// cannot deadlock with a handler that reads the registry.
void TDeviceRegistry::Post(uint32_t AMsg, uintptr_t AWParam, intptr_t ALParam) {
  std::lock_guard lock(FCriticalSection);
  const auto windows = FNotifyees;
  for (platform::win::HWND w : windows) platform::win::PostMessageW(w, AMsg, AWParam, ALParam);
}

void TDeviceRegistry::AddOrUpdateStorage(TDriveLetter ADriveLetter, StringView ADrivePath, StringView ADriveName,
                                         StringView AFriendlyName, StringView ADevInst) {
  std::lock_guard lock(FCriticalSection);
  auto entry = std::make_unique<TStorageEntry>(
      TStorageEntry{ADriveLetter, String(ADrivePath), String(ADriveName), String(AFriendlyName), String(ADevInst)});
  auto it = FStorageEntries.find(ADriveLetter);
  if (it != FStorageEntries.end()) {
    // The same stick reported again posts nothing.
    if (*it->second == *entry) return;
    it->second = std::move(entry);
    // The new entry is already in the map, so a window that looks up the key on the removal
    // message finds the new stick, not the old one.
    Post(MsgStorageChanged, 1, static_cast<intptr_t>(ADriveLetter));
    Post(MsgStorageChanged, 0, static_cast<intptr_t>(ADriveLetter));
    return;
  }
  FStorageEntries.emplace(ADriveLetter, std::move(entry));
  Post(MsgStorageChanged, 0, static_cast<intptr_t>(ADriveLetter));
}

void TDeviceRegistry::DeleteStorageEntry(TDriveLetter ADriveLetter) {
  std::lock_guard lock(FCriticalSection);
  if (FStorageEntries.erase(ADriveLetter) > 0) Post(MsgStorageChanged, 1, static_cast<intptr_t>(ADriveLetter));
}

bool TDeviceRegistry::FindStorageEntry(TDriveLetter ADriveLetter, TStorageEntry& AStorageEntry) const {
  std::lock_guard lock(FCriticalSection);
  auto it = FStorageEntries.find(ADriveLetter);
  if (it == FStorageEntries.end()) return false;
  AStorageEntry = *it->second;
  return true;
}

std::vector<TDriveLetter> TDeviceRegistry::StorageKeys() const {
  std::lock_guard lock(FCriticalSection);
  std::vector<TDriveLetter> keys;
  for (const auto& [k, v] : FStorageEntries) keys.push_back(k);
  return keys;
}

bool TDeviceRegistry::AddUnit(const TUnitEntry& AUnitEntry) {
  std::lock_guard lock(FCriticalSection);
  if (FUnitEntries.count(AUnitEntry.UnitId) > 0) return false;
  FUnitEntries.emplace(AUnitEntry.UnitId, std::make_unique<TUnitEntry>(AUnitEntry));
  Post(MsgUnitChanged, 0, 0);
  return true;
}

void TDeviceRegistry::UpdateUnit(const TUnitEntry& AUnitEntry) {
  std::lock_guard lock(FCriticalSection);
  auto it = FUnitEntries.find(AUnitEntry.UnitId);
  if (it == FUnitEntries.end()) return;
  TUnitEntry& old = *it->second;
  // LastSeen is not compared: a poll that finds nothing new refreshes it below without a message.
  const bool changed = old.Active != AUnitEntry.Active || old.Location != AUnitEntry.Location ||
                       old.Description != AUnitEntry.Description || old.IPv4 != AUnitEntry.IPv4 ||
                       !(old.DataServiceId == AUnitEntry.DataServiceId) ||
                       old.DataServiceName != AUnitEntry.DataServiceName ||
                       old.PackageVersion != AUnitEntry.PackageVersion || old.RevisionId != AUnitEntry.RevisionId ||
                       old.RevisionName != AUnitEntry.RevisionName || old.UserListHash != AUnitEntry.UserListHash;
  if (changed) {
    old = AUnitEntry;
    Post(MsgUnitChanged, 1, 0);
  } else {
    old.LastSeen = AUnitEntry.LastSeen;
  }
}

bool TDeviceRegistry::UpdateUnitIp(const TGUID& AUnitId, uint32_t AIPv4) {
  std::lock_guard lock(FCriticalSection);
  auto it = FUnitEntries.find(AUnitId);
  // False means nothing was posted, either because the unit is unknown or because it already has
  // this address.
  if (it == FUnitEntries.end() || it->second->IPv4 == AIPv4) return false;
  it->second->IPv4 = AIPv4;
  Post(MsgUnitChanged, 1, 0);
  return true;
}

void TDeviceRegistry::ClearUnitIp(const TGUID& AUnitId) {
  std::lock_guard lock(FCriticalSection);
  auto it = FUnitEntries.find(AUnitId);
  if (it == FUnitEntries.end()) return;
  // Tested before the assignments, which overwrite the state it looks at. A unit already inactive
  // and at 0xFFFFFFFF, the default of an entry, posts nothing. A window that reacts at once still
  // waits for the lock until both fields are set.
  if (it->second->Active || it->second->IPv4 != 0xFFFFFFFF) Post(MsgUnitChanged, 1, 0);
  it->second->Active = false;
  it->second->IPv4 = 0xFFFFFFFF;
}

void TDeviceRegistry::DeleteUnitEntry(const TGUID& AUnitId) {
  std::lock_guard lock(FCriticalSection);
  FUnitEntries.erase(AUnitId);
}

bool TDeviceRegistry::FindUnitEntry(const TGUID& AUnitId, TUnitEntry& AUnitEntry) const {
  std::lock_guard lock(FCriticalSection);
  auto it = FUnitEntries.find(AUnitId);
  if (it == FUnitEntries.end()) return false;
  AUnitEntry = *it->second;
  return true;
}

std::vector<TUnitEntry> TDeviceRegistry::GetUnitEntries() const {
  std::lock_guard lock(FCriticalSection);
  std::vector<TUnitEntry> out;
  for (const auto& [k, v] : FUnitEntries) out.push_back(*v);
  return out;
}

void TDeviceRegistry::NotifyUnitPollingCycleComplete() { Post(MsgUnitChanged, 2, 0); }

}  // namespace velmora
