// The model behind one weld or bond page: the locations of one scope (one
// part, all parts or the quick collection), their parts and images, the
// categories, optional columns and presets of the kind, and the selection.
// Every change a page makes goes through here: the data server is called,
// the records refreshed, and the notifyees (grid, property panel) told by
// an event. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "velmora/services/dm_images.h"
#include "velmora/services/dm_locations.h"
#include "velmora/services/dm_parts.h"
#include "velmora/services/dm_presets.h"

namespace velmora {

enum TLocationMediatorEvent { lmeAdded, lmeSelected, lmeUpdated, lmeDeleted, lmePopulated };

class ILocationMediatorNotifyee {
 public:
  virtual ~ILocationMediatorNotifyee() = default;
  virtual void HandleEvent(TLocationMediatorEvent AEvent) = 0;
};

// The minimum-diameter rules and nominal-diameter rules of CalculateNuggets.
enum : int32_t { nrKeep = 1 };
// A nugget value that is not computed (never sent).
constexpr int32_t NuggetNotComputed = static_cast<int32_t>(0x80000001u);
// The largest diameter the nugget calculation writes, in micrometres.
constexpr int32_t NuggetDiameterLimit = 15000;

// The scopes of Populate besides a part id.
constexpr int32_t AllPartsScope = 0;
constexpr int32_t QuickCollectionScope = -1;

// The part's images. A view that shows one keeps a share of it: a reading
// that fails lets the mediator go of its images without telling its views.
using TSharedImages = std::vector<std::shared_ptr<const TImageWithThumbnail>>;

class TLocationMediator {
 public:
  // Runs the long loads (all parts, the quick collection) under a progress
  // dialog: the title and the work. The pages give the shell's progress
  // dialog; without one the work runs in place.
  using TLongWorkRunner = std::function<void(const String& title, const std::function<void()>& work)>;

  explicit TLocationMediator(TLocationType ALocationType);
  ~TLocationMediator();
  TLocationMediator(const TLocationMediator&) = delete;
  TLocationMediator& operator=(const TLocationMediator&) = delete;

  // Not owned; the owner keeps every notifyee alive while the mediator lives.
  void AddNotifyee(ILocationMediatorNotifyee* ANotifyee);
  void Populate(int32_t APartId);

  bool FindWeld(int32_t AId, TWeld& AWeld) const;
  bool FindBond(int32_t AId, TBond& ABond) const;
  TPart* FindPart(int32_t AId) const;
  bool IsColumnVisible(StringView AFieldName) const;
  bool IsBeingBroadcasted(TLocationMediatorEvent AEvent) const;

  TLocation AddLocation(StringView AName, int32_t ARefId);
  void AddLocations(const std::vector<String>& ANames);
  bool UpdateLocations(const std::vector<int32_t>& AIds, StringView AField, StringView AValue);
  void DeleteLocations(const std::vector<int32_t>& AIds);
  void FlipLocations(std::vector<int32_t>& AIds);
  // The number of welds whose result exceeded the diameter limit.
  int32_t CalculateNuggets(std::vector<int32_t>& AIds, int32_t AMinRule, int32_t ANomRule);
  bool AddToQuickCollection(std::vector<int32_t> AIds);
  bool RemoveFromQuickCollection(std::vector<int32_t> AIds);
  void SelectLocations(const std::vector<int32_t>& AIds);

  // The minimum diameter (micrometres, a multiple of 100) from the governing
  // metal thickness of the three plates; -1 when no plate is set.
  static int32_t CalculateMinimumDiameter(int32_t a, int32_t b, int32_t c, double factor);
  // The nominal diameter of a rule from the minimum and the current value.
  static int32_t NominalDiameter(int32_t ARule, int32_t AMinimum, int32_t ACurrent);

  TLocationType LocationType() const { return FLocationType; }
  int32_t PartId() const { return FPartId; }
  const TWelds& Welds() const { return FWelds; }
  const TBonds& Bonds() const { return FBonds; }
  const TParts& Parts() const { return FParts; }
  const TSharedImages& Images() const { return FImages; }
  const TLocationCategories& Categories() const { return FCategories; }
  const TAlgPresets& Presets() const { return FPresets; }
  const TLocationOptionalColumns& Columns() const { return FColumns; }
  const std::vector<int32_t>& SelectedIds() const { return FSelectedIds; }
  bool IsMetaPopulated() const { return FIsMetaPopulated; }
  // The ids of the scope's records, in record order.
  std::vector<int32_t> LocationIds() const;

  TLongWorkRunner OnLongWork;

 private:
  void Clear();
  void FreeImages();
  void FreeParts();
  void PopulateMeta();
  void Refresh();
  void LoadAllLocations();
  void LoadQuickCollection();
  void RefreshLocations(const std::vector<int32_t>& AIds);
  void Broadcast(TLocationMediatorEvent AEvent);
  void RepopulateAndSelectNew(int32_t APartId);
  void SortPresets();
  void RunLongWork(const std::function<void()>& work);

  TBonds FBonds;
  TLocationCategories FCategories;
  TAlgPresets FPresets;
  TLocationOptionalColumns FColumns;
  TSharedImages FImages;
  bool FIsMetaPopulated = false;
  TLocationType FLocationType;
  std::vector<ILocationMediatorNotifyee*> FNotifyees;
  int32_t FPartId = 0;
  TParts FParts;  // never holds a null part
  std::vector<int32_t> FSelectedIds;
  TWelds FWelds;
  std::map<TLocationMediatorEvent, bool> FMyEventBroadcastTable;
};

}  // namespace velmora
