/*
 * Keeps one list of algorithm presets in memory for the whole program and answers counts and
 * lookups from it without a request. Additions, updates and deletions go to the server first and
 * touch the list only once that has succeeded, so a raised refusal leaves it unchanged. Lookups
 * hand out copies, so a caller's edits do not reach the list.
 */
#include "velmora/services/ws_presets.h"

#include <algorithm>

#include "libs/common/xml_child_values.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {

namespace {

TAlgPresets& Cache() {
  static TAlgPresets cache;
  return cache;
}

// Requests and addresses carry the low 32 bits of an id.
int32_t WireId(uint64_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id)); }

// Compares all 64 bits of the id. The iterator points into the cache, so use it before anything
// adds, erases or fetches again.
TAlgPresets::iterator FindCached(uint64_t id) {
  return std::find_if(Cache().begin(), Cache().end(), [&](const TAlgPreset& p) { return p.id == id; });
}

}  // namespace

void FetchPresets() {
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"presets"), nullptr, response)) return;
  TAlgPresets presets;
  for (const common::TXmlNode* node : response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"Preset")) {
    presets.push_back(ReadPresetNode(node));
  }
  // Replaced in one go after every node is read, so an exception on the way keeps the old list.
  Cache() = std::move(presets);
}

int32_t GetAlgPresetCount() { return static_cast<int32_t>(Cache().size()); }

TAlgPresets GetPresets() { return Cache(); }

std::optional<TAlgPreset> FindPresetById(uint64_t id) {
  auto it = FindCached(id);
  if (it == Cache().end()) return std::nullopt;
  return *it;
}

std::optional<TAlgPreset> FindPresetByName(StringView name) {
  for (const TAlgPreset& p : Cache()) {
    if (p.name == name) return p;
  }
  return std::nullopt;
}

uint64_t AddAlgPreset(StringView name, StringView content) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Preset");
  request->AddValue(u"name", name);
  request->AddValue(u"data", content);
  IWSResponsePtr response = PostOrRaise<EPresetUpdateFailed>(Client().BuildUrl(u"presets"), request);
  // A negative id is sign-extended: -2 becomes 0xFFFFFFFFFFFFFFFE, and WireId turns it back into
  // -2.
  const uint64_t id = static_cast<uint64_t>(static_cast<int64_t>(response->ReadValue(u"Preset/id", 0)));
  Cache().push_back(TAlgPreset{id, String(name), String(content), 0});
  return id;
}

bool UpdateAlgPreset(StringView name, StringView content, uint64_t id) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Preset");
  request->AddValue(u"id", WireId(id));
  request->AddValue(u"name", name);
  request->AddValue(u"data", content);
  SendOrRaise<EPresetUpdateFailed>(httpPOST, Client().BuildUrl(u"presets", WireId(id)), request);
  auto it = FindCached(id);
  // The server has already taken the change here; false only says that the cache had no such
  // entry.
  if (it == Cache().end()) return false;
  it->name = name;
  it->content = content;
  return true;
}

bool DeleteAlgPreset(uint64_t id) {
  SendOrRaise<EPresetUpdateFailed>(httpDelete, Client().BuildUrl(u"presets", WireId(id)), nullptr);
  auto it = FindCached(id);
  if (it == Cache().end()) return false;
  Cache().erase(it);
  return true;
}

void ClearPresetCache() { Cache().clear(); }

}  // namespace velmora
