/*
 * Holds the welds or bonds of one scope (a single part, all parts or the quick collection) and
 * stands between their views and the service calls that read and write them. Populate loads a
 * scope, and FLocationType decides which of the two lists is used. An edit such as UpdateLocations
 * writes through the service, brings the held rows up to date and only then broadcasts an event,
 * so the notifyees read current rows. The flag kept during a broadcast stops a selection from
 * echoing back into SelectLocations.
 */
#include "velmora/controls/ctl_location_mediator.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "libs/typs/eventlog.h"
#include "libs/typs/natural_compare.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/rtl_json.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/services/dm_quick_collection.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_presets.h"

namespace velmora {

using typs::TranslateKey;

namespace {

// Ends the long operation however the bracketed work leaves.
struct TLongOperation {
  TLongOperation() { uni::BeginLongOperation(); }
  ~TLongOperation() { uni::EndLongOperation(); }
  // A copy would end the operation a second time for a single begin.
  TLongOperation(const TLongOperation&) = delete;
  TLongOperation& operator=(const TLongOperation&) = delete;
};

// Replaces rows in place, so their order stays. A fetched row that is not held is ignored, and a
// held row that was not fetched keeps its old values. The search stops at the first match, which
// assumes ids are unique in the list.
template <class TRecords>
void OverwriteById(TRecords& records, const TRecords& fetched) {
  for (const auto& f : fetched)
    for (auto& r : records)
      if (r.Id == f.Id) {
        r = f;
        break;
      }
}

}  // namespace

TLocationMediator::TLocationMediator(TLocationType ALocationType) : FLocationType(ALocationType) {
  for (TLocationMediatorEvent e : {lmeAdded, lmeSelected, lmeUpdated, lmeDeleted, lmePopulated})
    FMyEventBroadcastTable[e] = false;
}

TLocationMediator::~TLocationMediator() { Clear(); }

// Only the pointer is kept, so the notifyee has to outlive the broadcasts. One added twice is
// called twice.
void TLocationMediator::AddNotifyee(ILocationMediatorNotifyee* ANotifyee) { FNotifyees.push_back(ANotifyee); }

// Drops what belongs to the scope. Categories, columns and presets are independent of it and stay,
// so the next Populate need not read them again.
void TLocationMediator::Clear() {
  FPartId = 0;
  FSelectedIds.clear();
  FBonds.clear();
  FWelds.clear();
  FreeImages();
  FreeParts();
}

void TLocationMediator::FreeImages() { FImages.clear(); }
void TLocationMediator::FreeParts() { FParts.clear(); }

void TLocationMediator::PopulateMeta() {
  if (FIsMetaPopulated) return;
  try {
    if (FLocationType == ltWeld)
      GetWeldCategories(FCategories);
    else
      GetBondCategories(FCategories);
    ReadColumns(FLocationType, FColumns);
    FPresets.clear();
    FetchPresets();
    for (const TAlgPreset& preset : GetPresets()) {
      std::optional<platform::rtl::TJSONValue> json =
          platform::rtl::ParseJSONValue(platform::rtl::StringToUtf8(preset.content));
      // A preset whose content does not parse, or is not an object, is left out without failing
      // the rest.
      if (!json || !json->is_object()) continue;
      TV3WeldPreset v3;
      // Only weld presets of this form are kept, so for bonds the list stays empty.
      if (FLocationType == ltWeld && ParseV3WeldPreset(*json, v3)) FPresets.push_back(preset);
    }
    SortPresets();
    // Set last, so a failure on the way leaves it false and the next Populate tries again.
    FIsMetaPopulated = true;
  } catch (...) {
    // Empties the half-read lists before the retry. FPresets needs no clearing here, as it is
    // cleared before each fill.
    FCategories.clear();
    FColumns.clear();
    throw;
  }
}

// Natural order puts "Preset 2" before "Preset 10", and the stable sort keeps presets with equal
// names in the order they were read.
void TLocationMediator::SortPresets() {
  std::stable_sort(FPresets.begin(), FPresets.end(), [](const TAlgPreset& a, const TAlgPreset& b) {
    return typs::NaturalCompare(a.name, b.name) < 0;
  });
}

void TLocationMediator::Populate(int32_t APartId) {
  Clear();
  PopulateMeta();
  try {
    // Set after Clear, which zeroes it, and before Refresh, which chooses what to load by it.
    FPartId = APartId;
    if (APartId > 0) {
      // One read of the part brings it, its images and its welds or bonds:
      // on a slow link every further read of it is felt.
      std::unique_ptr<TPart> part;
      TImagesWithThumbnails images;
      if (FLocationType == ltWeld)
        GetPartWithWelds(APartId, part, images, FWelds);
      else
        GetPartWithBonds(APartId, part, images, FBonds);
      // A part that cannot be read leaves the list empty: the part-name
      // lookups then find nothing rather than a hole.
      if (part) FParts.push_back(std::move(part));
      // Moves the images out of the fetched list, which is discarded right after, instead of
      // copying them.
      FImages.assign(std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
    } else {
      Refresh();
    }
    // Inside the try, so an exception from a notifyee also empties the mediator before it goes on
    // to the caller.
    Broadcast(lmePopulated);
  } catch (...) {
    Clear();
    throw;
  }
}

// The callers read the results as soon as this returns, and the work writes into their local
// variables. A handler in OnLongWork therefore has to finish the work before it returns, on
// whatever thread it runs it.
void TLocationMediator::RunLongWork(const std::function<void()>& work) {
  const String title = TranslateKey(u"Loading product information...");
  if (OnLongWork)
    OnLongWork(title, work);
  else
    work();
}

// Reloads the rows of the current scope without a broadcast, which is left to the caller. For a
// single part the images and the part itself are not read again.
void TLocationMediator::Refresh() {
  if (FPartId > 0) {
    if (FLocationType == ltWeld)
      GetPartWelds(FPartId, FWelds);
    else
      GetPartBonds(FPartId, FBonds);
  } else if (FPartId == AllPartsScope) {
    LoadAllLocations();
  } else if (FPartId == QuickCollectionScope) {
    LoadQuickCollection();
  }
}

void TLocationMediator::LoadAllLocations() {
  // The work fills local lists and the members are replaced only after it is done, so a failed
  // load leaves the held rows as they were.
  TParts parts;
  TWelds welds;
  TBonds bonds;
  RunLongWork([&] {
    if (FLocationType == ltWeld)
      GetAllPartsWelds(parts, welds);
    else
      GetAllPartsBonds(parts, bonds);
  });
  if (FLocationType == ltWeld)
    FWelds = std::move(welds);
  else
    FBonds = std::move(bonds);
  FreeParts();
  // Null entries are dropped here because FindPart and AddToQuickCollection use the held parts
  // without testing them.
  for (auto& part : parts)
    if (part) FParts.push_back(std::move(part));
}

void TLocationMediator::LoadQuickCollection() {
  // The id lists are read here, on the user-interface thread that owns them.
  const TIdList ids = FLocationType == ltWeld ? GetQuickCollectionWelds() : GetQuickCollectionBonds();
  TWelds welds;
  TBonds bonds;
  TParts parts;
  RunLongWork([&] {
    try {
      if (FLocationType == ltWeld)
        GetWeldsById(ids, welds);
      else
        GetBondsById(ids, bonds);
    } catch (...) {
      // A connection or sign-in failure shows no rows. The collection is
      // the user's own gathering and lives only in memory: it is kept, so
      // that the next visit finds it again.
      welds.clear();
      bonds.clear();
    }
    // Outside the inner try: a failure to read the parts does reach the caller, and the held rows
    // are then unchanged.
    GetAllParts(parts);
  });
  // The list of the other kind was never filled, so assigning both also empties the one not in
  // use.
  FWelds = std::move(welds);
  FBonds = std::move(bonds);
  FreeParts();
  for (auto& part : parts)
    if (part) FParts.push_back(std::move(part));
}

void TLocationMediator::RefreshLocations(const std::vector<int32_t>& AIds) {
  TWSInstance* client = GetWebService();
  const String version = client ? client->Version() : String();
  // Rows are fetched singly only from version 4.6.0 on; otherwise the whole scope is read again.
  // The two ways differ for a row deleted on the server: the full read drops it, the fetch by id
  // leaves it in the list.
  if (!typs::verinfo::IsSupportedVersion(version, u"4.6.0")) {
    Refresh();
    return;
  }
  if (FLocationType == ltWeld) {
    TWelds fetched;
    GetWeldsById(AIds, fetched);
    OverwriteById(FWelds, fetched);
  } else {
    TBonds fetched;
    GetBondsById(AIds, fetched);
    OverwriteById(FBonds, fetched);
  }
}

void TLocationMediator::Broadcast(TLocationMediatorEvent AEvent) {
  // Raised for the length of the broadcast and lowered by the destructor below, so that a notifyee
  // that throws does not leave it set.
  FMyEventBroadcastTable[AEvent] = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FMyEventBroadcastTable[AEvent]};
  // Iterates over a copy, because a notifyee may register another one while handling the event.
  // The new one is first called at the next broadcast.
  const std::vector<ILocationMediatorNotifyee*> notifyees = FNotifyees;
  for (ILocationMediatorNotifyee* n : notifyees) n->HandleEvent(AEvent);
}

bool TLocationMediator::IsBeingBroadcasted(TLocationMediatorEvent AEvent) const {
  auto it = FMyEventBroadcastTable.find(AEvent);
  return it != FMyEventBroadcastTable.end() && it->second;
}

bool TLocationMediator::FindWeld(int32_t AId, TWeld& AWeld) const {
  for (const TWeld& w : FWelds)
    if (w.Id == AId) {
      AWeld = w;
      return true;
    }
  // On a miss the caller's record is reset, so values from an earlier search cannot be taken for a
  // result.
  AWeld = TWeld();
  return false;
}

bool TLocationMediator::FindBond(int32_t AId, TBond& ABond) const {
  for (const TBond& b : FBonds)
    if (b.Id == AId) {
      ABond = b;
      return true;
    }
  ABond = TBond();
  return false;
}

// The part stays owned by FParts. The pointer is good only until the parts are next freed, as
// Populate and the reloads of all parts or the quick collection do.
TPart* TLocationMediator::FindPart(int32_t AId) const {
  for (const auto& part : FParts)
    if (part->Id() == AId) return part.get();
  return nullptr;
}

// A name that is not among the columns counts as not visible.
bool TLocationMediator::IsColumnVisible(StringView AFieldName) const {
  for (const TLocationOptionalColumn& c : FColumns)
    if (c.Name == AFieldName && c.Visible) return true;
  return false;
}

std::vector<int32_t> TLocationMediator::LocationIds() const {
  std::vector<int32_t> ids;
  if (FLocationType == ltWeld)
    for (const TWeld& w : FWelds) ids.push_back(w.Id);
  else
    for (const TBond& b : FBonds) ids.push_back(b.Id);
  return ids;
}

// Appends just the created record to the held list instead of reloading the scope, and returns its
// kind and new id.
TLocation TLocationMediator::AddLocation(StringView AName, int32_t ARefId) {
  TLongOperation bracket;
  TLocation result;
  result.Kind = FLocationType;
  if (FLocationType == ltWeld) {
    TWeld weld;
    CreateWeld(FPartId, AName, ARefId, weld);
    FWelds.push_back(weld);
    result.Id = weld.Id;
  } else {
    TBond bond;
    CreateBond(FPartId, AName, ARefId, bond);
    FBonds.push_back(bond);
    result.Id = bond.Id;
  }
  Broadcast(lmeAdded);
  return result;
}

void TLocationMediator::AddLocations(const std::vector<String>& ANames) {
  TLongOperation bracket;
  // This call hands back no ids, so the new rows are found by comparing the list before and after.
  NewLocations(FLocationType, FPartId, ANames);
  RepopulateAndSelectNew(FPartId);
}

// With 3 and 5 held before and 3, 5 and 8 after, 8 is selected. Rows another user added in the
// meantime count as new too. The old ids must be taken before Populate, which clears the list, and
// the selection set after it for the same reason.
void TLocationMediator::RepopulateAndSelectNew(int32_t APartId) {
  const std::vector<int32_t> before = LocationIds();
  const std::set<int32_t> old(before.begin(), before.end());
  Populate(APartId);
  std::vector<int32_t> added;
  for (int32_t id : LocationIds())
    if (!old.count(id)) added.push_back(id);
  SelectLocations(added);
}

// Returns false only when the service refuses the update; that refusal is logged and shown here.
// Other exceptions pass to the caller without a broadcast.
bool TLocationMediator::UpdateLocations(const std::vector<int32_t>& AIds, StringView AField, StringView AValue) {
  TLongOperation bracket;
  try {
    UpdateLocationsField(FLocationType, AIds, AField, AValue);
    RefreshLocations(AIds);
  } catch (const ELocationUpdateFailed& e) {
    // Kept with the change refused and the server's whole answer, as every
    // other refusal is.
    typs::WriteLogEntry(typs::llWarn, u"DATA", e.Message(), e.Details());
    uni::ShowMessageDlg(TranslateKey(u"[noun]Error"), TranslateKey(u"[err]Change failed"), e.Message(),
                        platform::vcl::TMsgDlgType::mtError);
    // The refusal may come of another user's change (a weld deleted
    // meanwhile): the rows show again what the server holds.
    Refresh();
    Broadcast(lmePopulated);
    return false;
  }
  Broadcast(lmeUpdated);
  return true;
}

void TLocationMediator::DeleteLocations(const std::vector<int32_t>& AIds) {
  TLongOperation bracket;
  DeleteLocationsById(FLocationType, AIds);
  // Reached only when the deletion did not throw, so after a failure both the rows and the
  // selection are still there.
  Refresh();
  FSelectedIds.clear();
  Broadcast(lmeDeleted);
}

// Sorts the caller's list itself. The two stack lists run parallel to it: entry j belongs to
// AIds[j], and an id that is not held keeps 0 in both.
void TLocationMediator::FlipLocations(std::vector<int32_t>& AIds) {
  TLongOperation bracket;
  std::sort(AIds.begin(), AIds.end());
  std::vector<int32_t> fronts(AIds.size(), 0), backs(AIds.size(), 0);
  for (size_t j = 0; j < AIds.size(); ++j) {
    if (FLocationType == ltWeld) {
      for (const TWeld& w : FWelds)
        if (w.Id == AIds[j]) {
          fronts[j] = w.StackFront;
          backs[j] = w.StackBack;
        }
    } else {
      for (const TBond& b : FBonds)
        if (b.Id == AIds[j]) {
          fronts[j] = b.StackFront;
          backs[j] = b.StackBack;
        }
    }
  }
  // The stacks are handed over as they are held now, front as front and back as back; nothing is
  // swapped on this side.
  FlipLocationStacks(FLocationType, AIds, fronts, backs);
  RefreshLocations(AIds);
  Broadcast(lmeUpdated);
}

// The middle of the three sorted thicknesses governs. With an unused plate at 0, plates of 800 and
// 1200 give 800, the thinner of the two. Factor 4.0 then yields 4 x sqrt(0.8) x 10 = 35.8, rounded
// to 36, and a result of 3600, that is, in steps of 100.
int32_t TLocationMediator::CalculateMinimumDiameter(int32_t a, int32_t b, int32_t c, double factor) {
  int32_t plates[3] = {a, b, c};
  std::sort(plates, plates + 3);
  int32_t t = plates[1];
  // With a single plate the middle value is empty as well, and the largest is taken. If that is
  // empty too, -1 says nothing could be computed.
  if (t <= 1) t = plates[2];
  if (t <= 1) return -1;
  const double gmt = t * 0.001;
  // nearbyint rounds halves to the even neighbour, as the processor does.
  const double d = std::nearbyint(factor * std::sqrt(gmt) * 10);
  // The cap keeps a large factor from giving a value beyond 32 bits, whose conversion would be
  // undefined.
  return static_cast<int32_t>(std::min(d * 100, 2147483647.0));
}

int32_t TLocationMediator::NominalDiameter(int32_t ARule, int32_t AMinimum, int32_t ACurrent) {
  // Computed in 64 bits: a huge stored minimum must count as out of range,
  // not wrap into a small number.
  int64_t m = AMinimum, v;
  // A minimum of 3600 becomes 4600 under rule 4 and 4320 under rule 7. The percentages truncate:
  // 3333 under rule 6 gives 3666. Rules not listed keep the current value.
  switch (ARule) {
    case 2: v = m; break;
    case 3: v = m + 500; break;
    case 4: v = m + 1000; break;
    case 5: v = m + 1500; break;
    case 6: v = m * 110 / 100; break;
    case 7: v = m * 120 / 100; break;
    case 8: v = m * 130 / 100; break;
    default: v = ACurrent; break;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t TLocationMediator::CalculateNuggets(std::vector<int32_t>& AIds, int32_t AMinRule, int32_t ANomRule) {
  TLongOperation bracket;
  // The sizes exist only for welds; for bonds nothing is sent or broadcast.
  if (FLocationType != ltWeld) return 0;
  std::sort(AIds.begin(), AIds.end());
  std::vector<int32_t> mins(AIds.size(), 0), noms(AIds.size(), 0);
  int32_t outOfRange = 0;
  for (size_t i = 0; i < AIds.size(); ++i) {
    TWeld weld;
    // An id that is not held keeps its two zeros, and these are still sent with the rest.
    if (!FindWeld(AIds[i], weld)) continue;
    int32_t minimum = weld.DiamMin;
    if (AMinRule == 2 || AMinRule == 3)
      minimum = CalculateMinimumDiameter(weld.StackFront, weld.StackMiddle, weld.StackBack, AMinRule == 2 ? 4.0 : 3.5);
    // Has to come before the marker replaces a minimum that could not be computed, or the rules
    // would calculate with the marker.
    int32_t nominal = NominalDiameter(ANomRule, minimum, weld.DiamNom);
    if (minimum <= 1) minimum = NuggetNotComputed;
    if (nominal <= 1) nominal = NuggetNotComputed;
    // If either value is above the limit both are given up, so a weld never gets only one of the
    // pair. The number of such welds is the return value.
    if (minimum > NuggetDiameterLimit || nominal > NuggetDiameterLimit) {
      minimum = nominal = NuggetNotComputed;
      ++outOfRange;
    }
    mins[i] = minimum;
    noms[i] = nominal;
  }
  UpdateNuggetSizes(FLocationType, AIds, mins, noms);
  RefreshLocations(AIds);
  Broadcast(lmeUpdated);
  return outOfRange;
}

bool TLocationMediator::AddToQuickCollection(std::vector<int32_t> AIds) {
  TLongOperation bracket;
  bool result = false;
  try {
    // All held parts are added, whatever ids were asked for, and even when none of the ids is
    // found.
    for (const auto& part : FParts) AddPartsToQuickCollection({part->Id()});
    std::sort(AIds.begin(), AIds.end());
    for (int32_t id : AIds) {
      TWeld w;
      TBond b;
      // Only ids among the held rows are added, and one such row is enough for the result to be
      // true.
      if (FLocationType == ltWeld ? FindWeld(id, w) : FindBond(id, b)) {
        if (FLocationType == ltWeld)
          AddWeldsToQuickCollection({id});
        else
          AddBondsToQuickCollection({id});
        result = true;
      }
    }
  } catch (...) {
    // The additions go one by one, so some may have succeeded before the failure. The notifyees
    // are told before the exception goes on.
    Broadcast(lmeUpdated);
    throw;
  }
  Broadcast(lmeUpdated);
  return result;
}

// Takes its ids by value, so sorting leaves the caller's list alone. The held rows are not
// reloaded here.
bool TLocationMediator::RemoveFromQuickCollection(std::vector<int32_t> AIds) {
  TLongOperation bracket;
  try {
    std::sort(AIds.begin(), AIds.end());
    if (FLocationType == ltWeld)
      RemoveWeldsFromQuickCollection(AIds);
    else
      RemoveBondsFromQuickCollection(AIds);
  } catch (...) {
    Broadcast(lmeUpdated);
    throw;
  }
  Broadcast(lmeUpdated);
  return true;
}

void TLocationMediator::SelectLocations(const std::vector<int32_t>& AIds) {
  TLongOperation bracket;
  // A notifyee that adjusts its own selection while handling lmeSelected may call back here.
  // Returning keeps the selection being announced and prevents endless recursion.
  if (IsBeingBroadcasted(lmeSelected)) return;
  FSelectedIds = AIds;
  Broadcast(lmeSelected);
}

}  // namespace velmora
