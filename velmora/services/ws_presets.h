// Data-server calls about algorithm presets, with the run's cache of them:
// filled by FetchPresets and kept in step by every change made here.
#pragma once

#include <cstdint>
#include <optional>

#include "velmora/services/dm_presets.h"

namespace velmora {

// The longest preset name a person types, as long as the server's names.
constexpr int kMaxPresetNameLength = 255;

// Replaces the cache with the server's presets; a refusal keeps the cache.
void FetchPresets();
int32_t GetAlgPresetCount();
TAlgPresets GetPresets();
std::optional<TAlgPreset> FindPresetById(uint64_t id);
// The first preset of exactly that name (letter case counts).
std::optional<TAlgPreset> FindPresetByName(StringView name);
// The new preset's id; a refusal raises EPresetUpdateFailed.
uint64_t AddAlgPreset(StringView name, StringView content);
// False when the preset is not cached; a refusal raises EPresetUpdateFailed
// naming the change, as for every other change.
bool UpdateAlgPreset(StringView name, StringView content, uint64_t id);
bool DeleteAlgPreset(uint64_t id);
// Empties the cache (program end, tests).
void ClearPresetCache();

}  // namespace velmora
