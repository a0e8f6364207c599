/*
 * Keeps one part's image state and changes it through the server calls. A change in the editing
 * class runs in a fixed order: check, server call, local lists, then notification, so a call that
 * raises leaves the local lists as they were. Pictures are fetched on demand into FImages, while
 * the index lists carry what is known without fetching: ids, hot spot counts and the locations on
 * each image. Selections are also written to a store shared by all mediators, which outlives each
 * of them.
 */
#include "velmora/controls/ctl_image_mediator.h"

#include <algorithm>

#include "libs/typs/natural_compare.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "velmora/services/templates_base.h"
#include "velmora/services/ws_images.h"

namespace velmora {

namespace {

struct TSelectionStoreData {
  TIntegerDynArray BondIds, WeldIds;
  std::map<int32_t, TImageStore> ImageSettings;
};

// The single instance is built on the first call, so it can be used whatever the order in which
// other static objects are set up.
TSelectionStoreData& StoreData() {
  static TSelectionStoreData data;
  return data;
}

bool Contains(const TIntegerDynArray& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Busy cursor around one server call, ended also when the call raises.
class TBusy {
 public:
  TBusy() { uni::BeginLongOperation(); }
  ~TBusy() { uni::EndLongOperation(); }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;
};

void SortByName(TLocationIndexes& list) {
  // Stable, so locations whose names compare equal stay in the order the caller gave them.
  std::stable_sort(list.begin(), list.end(), [](const TLocationIndex& a, const TLocationIndex& b) {
    return typs::NaturalCompare(a.Name, b.Name) < 0;
  });
}

}  // namespace

// --- selection store ---

void TRouteListSelectionStore::SetSelectedIds(const TIntegerDynArray& ABondIds, const TIntegerDynArray& AWeldIds) {
  StoreData().BondIds = ABondIds;
  StoreData().WeldIds = AWeldIds;
}
// The reference is to the store's own vector: the next SetSelectedIds or Clear changes what the
// caller sees through it.
const TIntegerDynArray& TRouteListSelectionStore::GetSelectedBondIds() { return StoreData().BondIds; }
const TIntegerDynArray& TRouteListSelectionStore::GetSelectedWeldIds() { return StoreData().WeldIds; }

void TRouteListSelectionStore::SetImageSettings(int32_t AImageId, const TImageStore& AImageStore) {
  StoreData().ImageSettings[AImageId] = AImageStore;
}

void TRouteListSelectionStore::Clear() {
  StoreData().BondIds.clear();
  StoreData().WeldIds.clear();
  StoreData().ImageSettings.clear();
}

TImageStore TRouteListSelectionStore::GetImageSettings(int32_t AImageId) {
  const auto& settings = StoreData().ImageSettings;
  // Looks up with find because operator[] would add an entry for every image merely asked about.
  auto it = settings.find(AImageId);
  return it == settings.end() ? TImageStore{} : it->second;
}

// --- image mediator ---

TImageMediator::TImageMediator(int32_t APartId, const TImageIndexes& AImageIndexes,
                               const TLocationIndexes& ABondIndexes, const TLocationIndexes& AWeldIndexes)
    : FPartId(APartId), FBondIndexes(ABondIndexes), FImageIndexes(AImageIndexes), FWeldIndexes(AWeldIndexes) {
  SortByName(FWeldIndexes);
  SortByName(FBondIndexes);
}

TImageMediator::~TImageMediator() {
  // From here on RemoveNotifyee returns at once, so a view that unregisters during the teardown
  // does not touch the list.
  FDestroying = true;
  FPartId = 0;
  FActiveImageId = 0;
  FImageIndexes.clear();
  FWeldIndexes.clear();
  FBondIndexes.clear();
  FImages.clear();
}

void TImageMediator::AddNotifyee(IImageMediatorNotifyee* ANotifyee) { FNotifyees.push_back(ANotifyee); }

// Takes out one registration, the latest; a view added twice stays registered once. An unknown
// pointer is ignored.
void TImageMediator::RemoveNotifyee(IImageMediatorNotifyee* ANotifyee) {
  if (FDestroying) return;
  auto it = std::find(FNotifyees.rbegin(), FNotifyees.rend(), ANotifyee);
  // Turns the reverse iterator into a forward one for the same element. With [A, B, A] the search
  // stops at index 2; it.base() would be index 3, one past it, and std::next(it).base() is index
  // 2.
  if (it != FNotifyees.rend()) FNotifyees.erase(std::next(it).base());
}

// Selection events do not nest: one raised while another is being delivered is dropped, since
// views answer a selection by changing their own. The other events may nest, so a view can
// activate an image from within a selection event.
void TImageMediator::Notify(TImageMediatorEvent AEvent) {
  if (AEvent == imeSelectedLocationsChanged) {
    if (FNotifyingSelectionChanged) return;
    FNotifyingSelectionChanged = true;
  }
  // Clears the flag on leaving, also when a handler raises; otherwise SetSelectedLocations would
  // ignore every later call.
  struct TReset {
    TImageMediator* M;
    bool Active;
    ~TReset() {
      if (Active) M->FNotifyingSelectionChanged = false;
    }
  } reset{this, AEvent == imeSelectedLocationsChanged};
  // Walks a copy, so a handler may add or remove registrations without upsetting the loop. Such a
  // change counts from the next event on.
  for (IImageMediatorNotifyee* n : NotifyeesCopy()) n->HandleImageMediatorEvent(this, AEvent);
}

TImage* TImageMediator::FindLoadedImage(int32_t AImageId) const {
  for (const auto& image : FImages)
    if (image->Id() == AImageId) return image.get();
  return nullptr;
}

// Destroys the picture, so pointers to it from LoadImage or ActiveImage must not be used
// afterwards.
void TImageMediator::DropLoadedImage(int32_t AImageId) {
  std::erase_if(FImages, [&](const std::unique_ptr<TImage>& i) { return i->Id() == AImageId; });
}

// The event goes out for each newly fetched picture, whether or not it is the active one; a
// picture already held is returned without any event.
TImage* TImageMediator::LoadImage(int32_t AImageId) {
  if (TImage* image = FindLoadedImage(AImageId)) return image;
  std::unique_ptr<TImage> fetched = GetImage(AImageId);
  VELMORA_ASSERT(fetched, "TImageMediator: LoadImage failed to get image");
  // Stored before the event is sent, so a handler that asks for the same picture finds it and does
  // not fetch it again. The returned pointer stays good when FImages grows, as the vector only
  // holds owning pointers.
  FImages.push_back(std::move(fetched));
  TImage* image = FImages.back().get();
  Notify(imeActiveImageLoaded);
  return image;
}

// Both values used for no active image are covered: 0 at the start and -1 after a deletion.
TImage* TImageMediator::ActiveImage() { return FActiveImageId <= 0 ? nullptr : LoadImage(FActiveImageId); }

bool TImageMediator::ActiveImageLoaded() const { return FindLoadedImage(FActiveImageId) != nullptr; }

TImageIndex TImageMediator::ActiveImageIndex() const {
  for (const TImageIndex& i : FImageIndexes)
    if (i.Id == FActiveImageId) return i;
  return TImageIndex{};
}

bool TImageMediator::HasLocations() const { return !FWeldIndexes.empty() || !FBondIndexes.empty(); }

bool TImageMediator::FindLocationIndex(const TLocation& ALocation, TLocationIndex& ALocationIndex) const {
  VELMORA_ASSERT(ALocation.Kind == ltWeld || ALocation.Kind == ltBond,
                 "TImageMediator: FindLocationIndex invalid location type");
  // Reset first, so a failed search leaves an empty entry and not the caller's old values.
  ALocationIndex = TLocationIndex{};
  for (const TLocationIndex& i : ALocation.Kind == ltWeld ? FWeldIndexes : FBondIndexes)
    if (i.Id == ALocation.Id) {
      ALocationIndex = i;
      return true;
    }
  return false;
}

bool TImageMediator::IsLocationSelected(const TLocation& ALocation) const {
  VELMORA_ASSERT(ALocation.Kind == ltWeld || ALocation.Kind == ltBond,
                 "TImageMediator: IsLocationSelected invalid location type");
  return Contains(ALocation.Kind == ltWeld ? FSelectedWeldIds : FSelectedBondIds, ALocation.Id);
}

// Activating the image that is already active sends no event. The id is checked before anything is
// changed, so a refused call leaves the active image as it was. The picture itself is not fetched
// here.
void TImageMediator::SetActiveImage(int32_t AImageId) {
  if (AImageId == FActiveImageId) return;
  const bool known = std::any_of(FImageIndexes.begin(), FImageIndexes.end(),
                                 [&](const TImageIndex& i) { return i.Id == AImageId; });
  if (!known)
    throw EImageMediatorError(
        typs::TranslateKeyFmt(u"Image (id: %d) does not belong to this part (id: %d).", {AImageId, FPartId}));
  FActiveImageId = AImageId;
  Notify(imeActiveImageChanged);
}

void TImageMediator::GoToImage(bool Right) {
  if (FImageIndexes.empty()) return;
  const int n = static_cast<int>(FImageIndexes.size());
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (FImageIndexes[i].Id == FActiveImageId) {
      at = i;
      break;
    }
  // Wraps at both ends. With four images, right from index 3 gives 4 % 4 = 0, and left from index
  // 0 gives 3 % 4 = 3; adding n keeps the left case from going negative.
  at = Right ? (at + 1) % n : (at + n - 1) % n;
  SetActiveImage(FImageIndexes[at].Id);
}

void TImageMediator::SetSelectedLocations(const TIntegerDynArray& ABondIds, const TIntegerDynArray& AWeldIds) {
  // A view that writes its selection back while being notified is ignored here, before the store
  // or the own lists change.
  if (FNotifyingSelectionChanged) return;
  TRouteListSelectionStore::SetSelectedIds(ABondIds, AWeldIds);
  FSelectedBondIds = ABondIds;
  FSelectedWeldIds = AWeldIds;
  Notify(imeSelectedLocationsChanged);
}

// Welds and bonds form one selection, so choosing only bonds empties the selected welds, and the
// other way round.
void TImageMediator::SetSelectedBonds(const TIntegerDynArray& ABondIds) { SetSelectedLocations(ABondIds, {}); }
void TImageMediator::SetSelectedWelds(const TIntegerDynArray& AWeldIds) { SetSelectedLocations({}, AWeldIds); }

// Searches the index lists, so only the first image that carries the location is fetched, and none
// if there is no match.
TImage* TImageMediator::LoadImageIdWithLocation(int32_t ALocationId) {
  for (const TImageIndex& i : FImageIndexes)
    if (Contains(i.HotSpotWBList, ALocationId)) return LoadImage(i.Id);
  return nullptr;
}

// --- image-edit mediator ---

int32_t TImageEditMediator::ImageMaxSize() const { return GetMaxImageDataSize(); }

// The list holds plain viewers and editing views alike; the cast picks out those that understand
// editing events.
void TImageEditMediator::Notify(TImageEditMediatorEvent AEvent) {
  for (IImageMediatorNotifyee* n : NotifyeesCopy())
    if (auto* edit = dynamic_cast<IImageEditMediatorNotifyee*>(n)) edit->HandleImageEditMediatorEvent(this, AEvent);
}

// Points into FImageIndexes, so it is good only until an image is added, removed or moved.
TImageIndex* TImageEditMediator::FindIndex(int32_t AImageId) {
  for (TImageIndex& i : FImageIndexes)
    if (i.Id == AImageId) return &i;
  return nullptr;
}

// Keeps the count over all images, which the location list filters by, in step without asking the
// server again. A location that is not listed is passed over.
void TImageEditMediator::AdjustHotSpotCount(const THotSpot& AHotSpot, int32_t ADelta) {
  for (TLocationIndex& i : AHotSpot.Location.Kind == ltWeld ? FWeldIndexes : FBondIndexes)
    if (i.Id == AHotSpot.Location.Id) {
      i.HotSpotCount += ADelta;
      return;
    }
}

void TImageEditMediator::AddImage(const g32::TG32Pixmap* APixmap, int32_t AJpegQuality) {
  if (!FAllowEditing) return;
  TImageIndex index;
  {
    TBusy busy;
    UploadImage(FPartId, APixmap, AJpegQuality, index);
  }
  // The entry must be listed before SetActiveImage, which raises for an unknown id. The list event
  // comes first so that the tabs already hold the new image when it is activated.
  FImageIndexes.push_back(index);
  Notify(imeImageListChanged);
  SetActiveImage(index.Id);
}

void TImageEditMediator::DeleteActiveImage() {
  if (!FAllowEditing) return;
  TBusy busy;
  int at = -1;
  for (size_t i = 0; i < FImageIndexes.size(); ++i)
    if (FImageIndexes[i].Id == FActiveImageId) at = static_cast<int>(i);
  if (at < 0) return;
  // The picture's hot spots are read before the image is gone from the
  // server: a fetch afterwards could only fail.
  const THotSpots hotSpots = ActiveImage()->HotSpots();
  DeleteImage(FActiveImageId);
  for (const THotSpot& h : hotSpots) AdjustHotSpotCount(h, -1);
  DropLoadedImage(FActiveImageId);
  FImageIndexes.erase(FImageIndexes.begin() + at);
  // Set before the event, so views that refill themselves find no active image and do not ask for
  // the deleted one.
  FActiveImageId = -1;
  Notify(imeImageListChanged);
  // The left neighbour takes over: deleting index 2 activates index 1. Deleting index 0 activates
  // the image that has moved up into its place.
  if (!FImageIndexes.empty()) SetActiveImage(FImageIndexes[std::max(at - 1, 0)].Id);
}

void TImageEditMediator::MoveActiveImage(bool ARight) {
  if (!FAllowEditing) return;
  const int n = static_cast<int>(FImageIndexes.size());
  int i = 0;
  for (int k = 0; k < n; ++k)
    if (FImageIndexes[k].Id == FActiveImageId) i = k;
  int other;
  if (!ARight) {
    if (i < 1) return;
    ReorderImage(FImageIndexes[i].Id, FImageIndexes[i - 1].Id);
    other = i - 1;
  } else {
    if (i >= n - 1) return;
    // The server wants the image that will follow, two places on. In [A, B, C, D], moving B right
    // sends D and gives [A, C, B, D]; moving C right has nothing two places on and sends 0, the
    // end.
    ReorderImage(FImageIndexes[i].Id, i + 2 < n ? FImageIndexes[i + 2].Id : 0);
    other = i + 1;
  }
  std::swap(FImageIndexes[i], FImageIndexes[other]);
  Notify(imeImageListChanged);
}

void TImageEditMediator::ReorderImages(int32_t AImageId, int32_t ABeforeId) {
  if (!FAllowEditing || AImageId == ABeforeId) return;
  {
    TBusy busy;
    ReorderImage(AImageId, ABeforeId);
  }
  // Keep the local order as the server now has it, so that moving and
  // stepping through the images follow the tabs.
  auto moved = std::find_if(FImageIndexes.begin(), FImageIndexes.end(),
                            [&](const TImageIndex& i) { return i.Id == AImageId; });
  if (moved == FImageIndexes.end()) return;
  TImageIndex entry = std::move(*moved);
  FImageIndexes.erase(moved);
  // Searched only after the erase, which makes earlier iterators useless. In [A, B, C, D], moving
  // A before D leaves [B, C, D] and then gives [B, C, A, D]. An id of 0 matches no image and
  // yields end(), so the entry goes last.
  auto before = std::find_if(FImageIndexes.begin(), FImageIndexes.end(),
                             [&](const TImageIndex& i) { return i.Id == ABeforeId; });
  FImageIndexes.insert(before, std::move(entry));
}

bool TImageEditMediator::IsPlacementValid(const TVectorW& ALabelPos, const TVectorsW& ATargetsPos) const {
  if (!THotSpotSerializer::IsValid(ALabelPos, ATargetsPos)) return false;
  // Does not fetch: until the active picture has been loaded, every placement is refused.
  const TImage* image = FindLoadedImage(FActiveImageId);
  if (!image) return false;
  for (const TVectorW& t : ATargetsPos)
    if (t.X < 0 || t.Y < 0 || t.X > image->Width() || t.Y > image->Height()) return false;
  return true;
}

void TImageEditMediator::ShowInvalidPlacement() {
  const String title = typs::TranslateKey(u"[err]Invalid Hotspot Placement");
  uni::ShowMessageDlg(title, title, typs::TranslateKey(u"Place hotspots within the image boundaries."),
                      platform::vcl::TMsgDlgType::mtError);
}

void TImageEditMediator::AddHotSpot(int32_t ALocationId, TLocationType ALocationType, const TVectorW& ALabelPos,
                                    const TVectorsW& ATargetsPos) {
  if (!FAllowEditing) return;
  // Fetches the picture if needed, which IsPlacementValid relies on.
  TImage* image = ActiveImage();
  if (!image) return;
  // Targets off the picture are refused here, before anything is sent:
  // the server need not be as careful.
  if (!IsPlacementValid(ALabelPos, ATargetsPos)) {
    ShowInvalidPlacement();
    return;
  }
  THotSpot stored;
  {
    TBusy busy;
    // The qualifier reaches the server call; without it the name would mean this method. What
    // comes back in stored, not the arguments, is what is kept locally.
    velmora::AddHotSpot(image->Id(), ALocationId, ALocationType, ALabelPos, ATargetsPos, stored);
  }
  image->AddHotSpot(stored);
  AdjustHotSpotCount(stored, +1);
  // One entry is added per hot spot, so a location marked twice on an image is listed twice.
  // DeleteHotSpots takes out one entry per hot spot to match.
  if (TImageIndex* index = FindIndex(image->Id())) index->HotSpotWBList.push_back(stored.Location.Id);
  Notify(imeHotSpotsChanged);
}

void TImageEditMediator::UpdateHotSpots(const THotSpots& AHotSpots) {
  if (!FAllowEditing || AHotSpots.empty()) return;
  TBusy busy;
  UpdateHotSpotsNoWait(AHotSpots);
}

// All or nothing: every hot spot is checked against the active image before the first is sent, so
// one bad placement stops the whole batch. No event is sent; a caller that shows the hot spots
// refreshes itself.
void TImageEditMediator::UpdateHotSpotsNoWait(const THotSpots& AHotSpots) {
  if (!FAllowEditing || AHotSpots.empty()) return;
  for (const THotSpot& h : AHotSpots)
    if (!IsPlacementValid(h.LabelPos, h.TargetsPos)) {
      ShowInvalidPlacement();
      return;
    }
  velmora::UpdateHotSpots(AHotSpots);
  if (TImage* image = FindLoadedImage(FActiveImageId))
    for (const THotSpot& h : AHotSpots) image->UpdateHotSpot(h);
}

void TImageEditMediator::DeleteHotSpots(const THotSpots& AHotSpots) {
  if (!FAllowEditing || AHotSpots.empty()) return;
  {
    TBusy busy;
    RemoveHotSpots(AHotSpots);
  }
  if (TImage* image = FindLoadedImage(FActiveImageId)) {
    TImageIndex* index = FindIndex(image->Id());
    for (const THotSpot& h : AHotSpots) {
      THotSpot found;
      // Runs before image->DeleteHotSpots, while the hot spots can still be looked up. Those not
      // on the active image are skipped, so they change no count.
      if (!image->FindHotSpot(h, found)) continue;
      AdjustHotSpotCount(found, -1);
      if (index) {
        auto it = std::find(index->HotSpotWBList.begin(), index->HotSpotWBList.end(), found.Location.Id);
        if (it != index->HotSpotWBList.end()) index->HotSpotWBList.erase(it);
      }
    }
    image->DeleteHotSpots(AHotSpots);
  }
  Notify(imeHotSpotsChanged);
}

void TImageEditMediator::DeleteHotSpot(const THotSpot& AHotSpot) { DeleteHotSpots(THotSpots{AHotSpot}); }

}  // namespace velmora
