/*
 * Builds part and group objects from ready-made values, copies parts, and takes a part with its
 * locations out of the quick collections. Texts and lists arrive by value and are moved into the
 * members, so a caller that moves them in avoids a copy.
 */
#include "velmora/services/dm_parts.h"

#include "velmora/services/dm_quick_collection.h"

namespace velmora {

// The counts are stored as given and not compared with the sizes of the index lists.
TPart::TPart(int32_t id, String name, int32_t groupId, String measurementType, int32_t bondCount, int32_t weldCount,
             TLocationIndexes bondIndexes, TLocationIndexes weldIndexes, TImageIndexes images, TRouteIndexes routes,
             String metafield, String comment)
    : FBondCount(bondCount),
      FBondIndexes(std::move(bondIndexes)),
      FGroupId(groupId),
      FId(id),
      FImages(std::move(images)),
      FMeasurementType(std::move(measurementType)),
      FName(std::move(name)),
      FRoutes(std::move(routes)),
      FWeldCount(weldCount),
      FWeldIndexes(std::move(weldIndexes)),
      FMetafield(std::move(metafield)),
      FComment(std::move(comment)) {}

std::unique_ptr<TPart> TPart::Create2(int32_t id, String name, int32_t groupId, String measurementType,
                                      int32_t bondCount, int32_t weldCount, TLocationIndexes bondIndexes,
                                      TLocationIndexes weldIndexes, TImageIndexes images, TRouteIndexes routes,
                                      int64_t createdTime, int64_t modifiedTime, int32_t deleted, const TGUID& uid,
                                      String metafield, String comment) {
  auto part = std::make_unique<TPart>(id, std::move(name), groupId, std::move(measurementType), bondCount, weldCount,
                                      std::move(bondIndexes), std::move(weldIndexes), std::move(images),
                                      std::move(routes), std::move(metafield), std::move(comment));
  // The public constructor leaves these four at their defaults, and the class has no setters for
  // them.
  part->FCreatedTime = createdTime;
  part->FModifiedTime = modifiedTime;
  part->FDeleted = deleted;
  part->FUId = uid;
  return part;
}

// The copy is made before the old target is destroyed, so part may point to the target's own
// object. Other pointers to the old target dangle afterwards.
void TPart::AssignToPart(const TPart* part, std::unique_ptr<TPart>& target) {
  if (!part) return;
  target = std::make_unique<TPart>(*part);
}

TGroup::TGroup(int32_t id, String name, int32_t parentId, TParts parts, TSubGroups subGroups, String comment)
    : FId(id),
      FName(std::move(name)),
      FParts(std::move(parts)),
      FSubGroups(std::move(subGroups)),
      FParentId(parentId),
      FComment(std::move(comment)) {}

// Works from the index lists: a part 7 with bonds 3 and 4 and weld 9 drops 7, then 3 and 4, then
// 9, each from its own list.
void RemovePartFromQuickCollection(const TPart& part) {
  RemovePartsFromQuickCollection({part.Id()});
  TIdList ids;
  for (const TLocationIndex& b : part.BondIndexes()) ids.push_back(b.Id);
  RemoveBondsFromQuickCollection(ids);
  // Without this, the bond ids would also be removed from the weld list, where the same number can
  // mean a weld.
  ids.clear();
  for (const TLocationIndex& w : part.WeldIndexes()) ids.push_back(w.Id);
  RemoveWeldsFromQuickCollection(ids);
}

}  // namespace velmora
