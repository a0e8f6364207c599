// A part with its index lists of welds, bonds, images and routes, and a
// group with its parts and sub-groups.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "velmora/services/dm_images.h"
#include "velmora/services/dm_locations.h"
#include "velmora/services/dm_products.h"

namespace velmora {

using platform::rtl::Exception;

// Distinct types, so a handler can catch a failed part update without also catching a failed group
// update.
VELMORA_DECLARE_EXCEPTION(EPartUpdateFailed, Exception)
VELMORA_DECLARE_EXCEPTION(EGroupUpdateFailed, Exception)

class TPart {
 public:
  // Times 0, not deleted, empty uid.
  TPart(int32_t id, String name, int32_t groupId, String measurementType, int32_t bondCount, int32_t weldCount,
        TLocationIndexes bondIndexes, TLocationIndexes weldIndexes, TImageIndexes images, TRouteIndexes routes,
        String metafield, String comment);
  // Every field.
  static std::unique_ptr<TPart> Create2(int32_t id, String name, int32_t groupId, String measurementType,
                                        int32_t bondCount, int32_t weldCount, TLocationIndexes bondIndexes,
                                        TLocationIndexes weldIndexes, TImageIndexes images, TRouteIndexes routes,
                                        int64_t createdTime, int64_t modifiedTime, int32_t deleted, const TGUID& uid,
                                        String metafield, String comment);
  // A copy of every field when the part is given; else the target stays.
  static void AssignToPart(const TPart* part, std::unique_ptr<TPart>& target);

  // There are no setters, so a part changes only when it is assigned as a whole. Getters that
  // return a reference give a view into the part, valid no longer than the part itself.
  int32_t Id() const { return FId; }
  const String& Name() const { return FName; }
  int32_t GroupId() const { return FGroupId; }
  const String& MeasurementType() const { return FMeasurementType; }
  const TImageIndexes& Images() const { return FImages; }
  const TRouteIndexes& Routes() const { return FRoutes; }
  // Passed in apart from BondIndexes(), so do not assume that it equals the size of that list; the
  // same goes for WeldCount() and WeldIndexes().
  int32_t BondCount() const { return FBondCount; }
  const TLocationIndexes& BondIndexes() const { return FBondIndexes; }
  int32_t WeldCount() const { return FWeldCount; }
  const TLocationIndexes& WeldIndexes() const { return FWeldIndexes; }
  // Stays 0 for a part built with the public constructor; Create2 sets it.
  int64_t CreatedTime() const { return FCreatedTime; }
  int64_t ModifiedTime() const { return FModifiedTime; }
  const TGUID& UId() const { return FUId; }
  int32_t Deleted() const { return FDeleted; }
  const String& Metafield() const { return FMetafield; }
  const String& Comment() const { return FComment; }

 private:
  // Members are initialised in the order declared here, which the constructor's initialiser list
  // follows; keep the two in step. The integers without a default hold no defined value unless a
  // constructor sets them.
  int32_t FBondCount;
  TLocationIndexes FBondIndexes;
  int32_t FGroupId;
  int32_t FId;
  TImageIndexes FImages;
  String FMeasurementType;
  String FName;
  TRouteIndexes FRoutes;
  int32_t FWeldCount;
  TLocationIndexes FWeldIndexes;
  // The defaults from here to FUId are what the public constructor leaves in place and Create2
  // overwrites.
  int32_t FDeleted = 0;
  int64_t FCreatedTime = 0, FModifiedTime = 0;
  TGUID FUId;
  String FMetafield, FComment;
};
using TParts = std::vector<std::unique_ptr<TPart>>;

// Carries no parts or deeper groups, unlike TGroup.
struct TSubGroup {
  int32_t Id = 0;
  String Name;
  String Comment;
};
using TSubGroups = std::vector<TSubGroup>;

// Can be moved but not copied, because its parts are held by unique_ptr.
class TGroup {
 public:
  // The parts must be moved in, and the group owns them from then on.
  TGroup(int32_t id, String name, int32_t parentId, TParts parts, TSubGroups subGroups, String comment);
  int32_t Id() const { return FId; }
  const String& Name() const { return FName; }
  int32_t ParentId() const { return FParentId; }
  // Pointers taken from this list are valid only while the group keeps the parts.
  const TParts& Parts() const { return FParts; }
  const TSubGroups& SubGroups() const { return FSubGroups; }
  const String& Comment() const { return FComment; }

 private:
  int32_t FId;
  String FName;
  TParts FParts;  // owned
  TSubGroups FSubGroups;
  int32_t FParentId;
  String FComment;
};

// Removes the part, its bonds and its welds from the quick collections.
void RemovePartFromQuickCollection(const TPart& part);

}  // namespace velmora
