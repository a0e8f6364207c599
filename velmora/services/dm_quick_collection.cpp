/*
 * Keeps the ids gathered by the user in three lists that last as long as the process. Each list is
 * a static inside its own function, created at first use, and the public functions pass the right
 * one to shared helpers that search it linearly.
 */
#include "velmora/services/dm_quick_collection.h"

#include <algorithm>

namespace velmora {

namespace {

TIdList& Bonds() {
  static TIdList list;
  return list;
}
TIdList& Welds() {
  static TIdList list;
  return list;
}
TIdList& Parts() {
  static TIdList list;
  return list;
}

int32_t IndexIn(const TIdList& list, int32_t id) {
  const auto it = std::find(list.begin(), list.end(), id);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

// Searching before each append also drops repeats within ids: {5, 7, 5} added to an empty list
// gives 5, 7 and the result 0.
int32_t AddTo(TIdList& list, const TIdList& ids) {
  for (int32_t id : ids)
    if (IndexIn(list, id) < 0) list.push_back(id);
  return ids.empty() ? 0 : IndexIn(list, ids.back());
}

void RemoveFrom(TIdList& list, const TIdList& ids) {
  for (int32_t id : ids) {
    const int32_t index = IndexIn(list, id);
    // One erase is enough, as AddTo lets no id in twice. Later ids move down one index.
    if (index >= 0) list.erase(list.begin() + index);
  }
}

}  // namespace

int32_t AddBondsToQuickCollection(const TIdList& ids) { return AddTo(Bonds(), ids); }
int32_t AddWeldsToQuickCollection(const TIdList& ids) { return AddTo(Welds(), ids); }
int32_t AddPartsToQuickCollection(const TIdList& ids) { return AddTo(Parts(), ids); }
// Returns a copy, so changing it leaves the collection alone.
TIdList GetQuickCollectionBonds() { return Bonds(); }
TIdList GetQuickCollectionWelds() { return Welds(); }
TIdList GetQuickCollectionParts() { return Parts(); }
int32_t IndexOfQuickCollectionBond(int32_t id) { return IndexIn(Bonds(), id); }
int32_t IndexOfQuickCollectionWeld(int32_t id) { return IndexIn(Welds(), id); }
void RemoveBondsFromQuickCollection(const TIdList& ids) { RemoveFrom(Bonds(), ids); }
void RemoveWeldsFromQuickCollection(const TIdList& ids) { RemoveFrom(Welds(), ids); }
void RemovePartsFromQuickCollection(const TIdList& ids) { RemoveFrom(Parts(), ids); }

void ClearQuickCollectionLocations() {
  Bonds().clear();
  Welds().clear();
}

}  // namespace velmora
