// Quick collections: three process-wide id lists (bonds, welds, parts) in
// which the user gathers items for the quick-collection pages. Memory only,
// in the order of addition, each id at most once; user-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

using TIdList = std::vector<int32_t>;

// Append the ids not yet listed; the result is the index of the last given
// id (0 for an empty argument).
int32_t AddBondsToQuickCollection(const TIdList& ids);
int32_t AddWeldsToQuickCollection(const TIdList& ids);
int32_t AddPartsToQuickCollection(const TIdList& ids);

TIdList GetQuickCollectionBonds();
TIdList GetQuickCollectionWelds();
TIdList GetQuickCollectionParts();
int32_t IndexOfQuickCollectionBond(int32_t id);  // -1 when absent
int32_t IndexOfQuickCollectionWeld(int32_t id);

void RemoveBondsFromQuickCollection(const TIdList& ids);
void RemoveWeldsFromQuickCollection(const TIdList& ids);
void RemovePartsFromQuickCollection(const TIdList& ids);
// Empties the bond and weld lists; the part list stays.
void ClearQuickCollectionLocations();

}  // namespace velmora
