// Data-server calls about decision reasons. Reasons are not cached: the
// reasons page reads them again after each change.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/services/dm_reasons.h"

namespace velmora {

// Every reason in the server's order; empty when the server refuses.
void GetReasons(TReasons& reasons);
void GetReasonsOfType(uint8_t reasonType, TReasons& reasons);
// Id 0 creates. A refusal raises EReasonUpdateFailed with the server's text.
void SaveReason(int32_t id, StringView caption, uint8_t reasonType);
void CreateReason(StringView caption, uint8_t reasonType);
// Moves the reasons, in this order, before the reason `beforeId`.
void ReorderReasons(const std::vector<int32_t>& ids, int32_t beforeId);
void DeleteReason(int32_t id);

}  // namespace velmora
