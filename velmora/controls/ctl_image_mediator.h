// The model behind the image viewer of one part (its images, welds and
// bonds, the active image, the fetched pictures and the selected
// locations), its editing variant that keeps those in step with what the
// data server accepted, and the program-wide store of the last selection
// and of each image's zoom and shift.
//
// The views never talk to each other: a view changes the mediator and the
// mediator tells every registered view.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "velmora/services/dm_images.h"
#include "velmora/services/dm_locations.h"

namespace g32 {
class TG32Pixmap;
}

namespace velmora {

using TIntegerDynArray = std::vector<int32_t>;

using platform::rtl::Exception;
VELMORA_DECLARE_EXCEPTION(EImageMediatorError, Exception)

// Zoom and shift of one image, kept for the whole run.
struct TImageStore {
  float ZoomLevel = 1.0f;
  float RelShiftX = 0.0f;
  float RelShiftY = 0.0f;
};

// Class-level data only: the last selection of welds and bonds (shared by
// the images page and the location grids) and the per-image view settings.
class TRouteListSelectionStore {
 public:
  TRouteListSelectionStore() = delete;
  static void SetSelectedIds(const TIntegerDynArray& ABondIds, const TIntegerDynArray& AWeldIds);
  static const TIntegerDynArray& GetSelectedBondIds();
  static const TIntegerDynArray& GetSelectedWeldIds();
  static void SetImageSettings(int32_t AImageId, const TImageStore& AImageStore);
  // Zoom 1 with no shift for an image never stored.
  static TImageStore GetImageSettings(int32_t AImageId);
  // Empties the selections and the image settings, as at the program's end.
  static void Clear();
};

enum TImageMediatorEvent { imeActiveImageChanged, imeActiveImageLoaded, imeSelectedLocationsChanged };
enum TImageEditMediatorEvent { imeImageListChanged, imeHotSpotsChanged };

class TImageMediator;

class IImageMediatorNotifyee {
 public:
  virtual ~IImageMediatorNotifyee() = default;
  virtual void HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) = 0;
};

class IImageEditMediatorNotifyee : public virtual IImageMediatorNotifyee {
 public:
  virtual void HandleImageEditMediatorEvent(TImageMediator* ASender, TImageEditMediatorEvent AEvent) = 0;
};

class TImageMediator {
 public:
  // Copies the lists; welds and bonds are sorted by name, naturally.
  TImageMediator(int32_t APartId, const TImageIndexes& AImageIndexes, const TLocationIndexes& ABondIndexes,
                 const TLocationIndexes& AWeldIndexes);
  virtual ~TImageMediator();
  TImageMediator(const TImageMediator&) = delete;
  TImageMediator& operator=(const TImageMediator&) = delete;

  // Registration order is notification order; the mediator owns none.
  void AddNotifyee(IImageMediatorNotifyee* ANotifyee);
  void RemoveNotifyee(IImageMediatorNotifyee* ANotifyee);
  void Notify(TImageMediatorEvent AEvent);

  // The picture with that id, fetched (and announced) on first use.
  TImage* LoadImage(int32_t AImageId);
  // Null when none is active; may fetch the picture.
  TImage* ActiveImage();
  // Never fetches.
  bool ActiveImageLoaded() const;
  // All zero when there is none.
  TImageIndex ActiveImageIndex() const;
  int32_t ActiveImageId() const { return FActiveImageId; }
  bool HasLocations() const;
  bool FindLocationIndex(const TLocation& ALocation, TLocationIndex& ALocationIndex) const;
  bool IsLocationSelected(const TLocation& ALocation) const;

  // Raises EImageMediatorError for an image of another part.
  void SetActiveImage(int32_t AImageId);
  void GoToImage(bool Right);
  void SetSelectedLocations(const TIntegerDynArray& ABondIds, const TIntegerDynArray& AWeldIds);
  void SetSelectedBonds(const TIntegerDynArray& ABondIds);
  void SetSelectedWelds(const TIntegerDynArray& AWeldIds);
  TImage* LoadImageIdWithLocation(int32_t ALocationId);

  int32_t PartId() const { return FPartId; }
  const TImageIndexes& ImageIndexes() const { return FImageIndexes; }
  const TLocationIndexes& WeldIndexes() const { return FWeldIndexes; }
  const TLocationIndexes& BondIndexes() const { return FBondIndexes; }
  const TIntegerDynArray& SelectedWeldIds() const { return FSelectedWeldIds; }
  const TIntegerDynArray& SelectedBondIds() const { return FSelectedBondIds; }

 protected:
  // The fetched picture, or null; never fetches.
  TImage* FindLoadedImage(int32_t AImageId) const;
  void DropLoadedImage(int32_t AImageId);
  std::vector<IImageMediatorNotifyee*> NotifyeesCopy() const { return FNotifyees; }

  bool FDestroying = false;
  std::vector<std::unique_ptr<TImage>> FImages;
  int32_t FPartId;
  TIntegerDynArray FSelectedBondIds;
  TIntegerDynArray FSelectedWeldIds;
  bool FNotifyingSelectionChanged = false;
  int32_t FActiveImageId = 0;
  TLocationIndexes FBondIndexes;
  TImageIndexes FImageIndexes;
  std::vector<IImageMediatorNotifyee*> FNotifyees;
  TLocationIndexes FWeldIndexes;
};

// The mediator of the images page when the user may edit: every change
// goes to the data server first and is kept only once accepted.
class TImageEditMediator : public TImageMediator {
 public:
  using TImageMediator::TImageMediator;
  using TImageMediator::Notify;

  bool AllowEditing() const { return FAllowEditing; }
  void SetAllowEditing(bool Value) { FAllowEditing = Value; }
  // The largest image upload the server takes.
  int32_t ImageMaxSize() const;

  void Notify(TImageEditMediatorEvent AEvent);

  void AddImage(const g32::TG32Pixmap* APixmap, int32_t AJpegQuality);
  void DeleteActiveImage();
  void MoveActiveImage(bool ARight);
  // The server places the image before ABeforeId (0: at the end); the
  // local order follows once accepted. Nothing is notified: the tabs have
  // already moved their item.
  void ReorderImages(int32_t AImageId, int32_t ABeforeId);
  void AddHotSpot(int32_t ALocationId, TLocationType ALocationType, const TVectorW& ALabelPos,
                  const TVectorsW& ATargetsPos);
  void UpdateHotSpots(const THotSpots& AHotSpots);
  void UpdateHotSpotsNoWait(const THotSpots& AHotSpots);
  void DeleteHotSpots(const THotSpots& AHotSpots);
  void DeleteHotSpot(const THotSpot& AHotSpot);

  // Whether every target lies on the active image (0 … Width, 0 … Height)
  // and the label satisfies the encoder's rule; false without an image.
  bool IsPlacementValid(const TVectorW& ALabelPos, const TVectorsW& ATargetsPos) const;
  // The message box of a hot spot placed off the picture.
  static void ShowInvalidPlacement();

 private:
  void AdjustHotSpotCount(const THotSpot& AHotSpot, int32_t ADelta);
  TImageIndex* FindIndex(int32_t AImageId);
  bool FAllowEditing = false;
};

}  // namespace velmora
