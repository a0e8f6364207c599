/*
 * Shows one part's images as a strip of thumbnails and its welds and bonds as a list, both fed by
 * the mediator. What the user picks goes to the mediator, whose event then brings every registered
 * view, the sender included, into line. FIgnoreSelChange in the tabs and the mediator's own guard
 * keep that from running in circles. After SetMediator a view is registered but not yet filled:
 * Populate does that. The editing variants also follow changes to the image list and the hot
 * spots.
 */
#include "velmora/controls/ctl_image_tabs.h"

#include <algorithm>

#include "libs/g32/g32_blt.h"
#include "platform/vcl/vcl_forms.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_exception.h"

namespace velmora {

// Fits a picture into a 38 by 38 box, keeping its proportions. Height is tried first: 200 x 400
// gives 19 x 38. For 400 x 200 the width would be 76, so the width is set to 38 and the height
// becomes 19. An empty picture gets the full box, which also avoids dividing by zero.
TPoint ThumbBoxSize(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return {38, 38};
  int32_t width = RoundHalfEven(double(w) * 38 / h), height = 38;
  if (width >= 39) {
    width = 38;
    height = RoundHalfEven(double(h) * 38 / w);
  }
  return {width, height};
}

// --- tabs ---

TImageTabs::TImageTabs(TComponent* AOwner, bool AActivateImageOnSelectHotSpot)
    : TThumbScroller(AOwner), FActivateImageOnSelectHotSpot(AActivateImageOnSelectHotSpot) {}

// The mediator must still exist here, or have been detached with SetMediator(nullptr) before it
// was destroyed.
TImageTabs::~TImageTabs() {
  if (FImageMediator) FImageMediator->RemoveNotifyee(this);
}

void TImageTabs::SetMediator(TImageMediator* AImageMediator) {
  // Leaving the old mediator first means that setting the same one again does not register the
  // view twice.
  if (FImageMediator) FImageMediator->RemoveNotifyee(this);
  FImageMediator = AImageMediator;
  if (FImageMediator) FImageMediator->AddNotifyee(this);
}

TImageTabItem* TImageTabs::FindTab(int32_t AImageId) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* t = static_cast<TImageTabItem*>(GetItem(i)); t->ImageId == AImageId) return t;
  return nullptr;
}

void TImageTabs::Populate() {
  // While the flag is set, DoSelChange returns at once, so rebuilding the strip does not activate
  // images in the mediator. The guard clears it on every way out, exceptions included.
  FIgnoreSelChange = true;
  struct TReset {
    bool& F;
    ~TReset() { F = false; }
  } reset{FIgnoreSelChange};
  // Done before the mediator is checked, so a strip without a mediator ends up empty.
  DeleteItems();
  if (!FImageMediator) return;
  for (const TImageIndex& index : FImageMediator->ImageIndexes()) {
    auto* item = new TImageTabItem(this);
    item->ImageId = index.Id;
    item->Pixmap = DecodePackedThumbnail(index.Thumbnail);
  }
  // May fetch the active picture, and so send imeActiveImageLoaded back to this strip, which then
  // only updates itself.
  if (TImage* active = FImageMediator->ActiveImage()) SetSelItem(FindTab(active->Id()));
  Invalidate();
}

void TImageTabs::AdjustThumbSize(TThumbItem* AItem, TRect& R) {
  auto* item = dynamic_cast<TImageTabItem*>(AItem);
  VELMORA_ASSERT(item, "TImageTabs: AdjustThumbSize AItem is not a TImageTabItem");
  TPoint size = item->Pixmap ? ThumbBoxSize(item->Pixmap->Width(), item->Pixmap->Height()) : TPoint{38, 38};
  // The box is in pixels at 96 DPI: it grows with the density of the form
  // the tabs are on, as the strip does.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  if (const int ppi = form ? form->PixelsPerInch : 96; ppi > 0 && ppi != 96)
    size = TPoint{size.X * ppi / 96, size.Y * ppi / 96};
  // Half the missing width and height goes to each side, so the box keeps its centre. A rectangle
  // from 0 to 48 with a 38 wide box gives dx = -5 and becomes 5 to 43. At 144 DPI the 38 has first
  // become 57.
  const int32_t dx = (size.X + R.Left - R.Right) / 2, dy = (size.Y + R.Top - R.Bottom) / 2;
  R.Left -= dx;
  R.Right += dx;
  R.Top -= dy;
  R.Bottom += dy;
}

void TImageTabs::DrawThumb(TThumbItem* AItem, g32::TG32Pixmap* APixmap, const TRect& R) {
  auto* item = dynamic_cast<TImageTabItem*>(AItem);
  VELMORA_ASSERT(item, "TImageTabs: DrawThumb AItem is not a TImageTabItem");
  if (item->Pixmap)
    g32::G32StretchBlt(APixmap->RC, R, item->Pixmap->RC, g32::sfLinearShrink,
                       TRect{0, 0, item->Pixmap->Width(), item->Pixmap->Height()});
}

void TImageTabs::DoSelChange(TThumbItem* AItem) {
  if (!AItem || FIgnoreSelChange) return;
  auto* item = dynamic_cast<TImageTabItem*>(AItem);
  VELMORA_ASSERT(item, "TImageTabs: DoSelChange AItem is not a TImageTabItem");
  // The mediator goes first: if it refuses the image by raising, the inherited handling is not
  // reached. Its event comes back to this strip before the call returns.
  if (FImageMediator) FImageMediator->SetActiveImage(item->ImageId);
  TThumbScroller::DoSelChange(AItem);
}

void TImageTabs::HandleImageMediatorEvent(TImageMediator*, TImageMediatorEvent AEvent) {
  if (AEvent == imeActiveImageChanged) {
    FIgnoreSelChange = true;
    struct TReset {
      bool& F;
      ~TReset() { F = false; }
    } reset{FIgnoreSelChange};
    SetSelItem(FindTab(FImageMediator->ActiveImageIndex().Id));
  } else if (AEvent == imeSelectedLocationsChanged) {
    const auto& bonds = FImageMediator->SelectedBondIds();
    const auto& welds = FImageMediator->SelectedWeldIds();
    int32_t single = 0;
    // A single selected bond wins over a single weld: bonds {7} with welds {1, 2} gives 7. Zero
    // stands for no single location.
    if (bonds.size() == 1)
      single = bonds[0];
    else if (welds.size() == 1)
      single = welds[0];
    if (single != 0 && FActivateImageOnSelectHotSpot) {
      TImage* with = FImageMediator->LoadImageIdWithLocation(single);
      // Switches only away from another active image; with none active the strip does not choose
      // one. The nested event this sends is let through, as only selection events are held back.
      if (with && FImageMediator->ActiveImageId() > 0 && with->Id() != FImageMediator->ActiveImageId())
        FImageMediator->SetActiveImage(with->Id());
    }
    TThumbItems highlighted;
    // A tab is entered once for each selected weld found on its image, so it can occur in the list
    // more than once.
    for (int32_t id : welds)
      for (const TImageIndex& index : FImageMediator->ImageIndexes())
        if (std::find(index.HotSpotWBList.begin(), index.HotSpotWBList.end(), id) != index.HotSpotWBList.end())
          highlighted.push_back(FindTab(index.Id));
    SetHighlightedItems(highlighted);
  }
  Update();
}

void TImageEditTabs::HandleImageEditMediatorEvent(TImageMediator*, TImageEditMediatorEvent AEvent) {
  // Changed hot spots alter no thumbnail, so only a changed image list rebuilds the strip.
  if (AEvent != imeImageListChanged) return;
  DeleteItems();
  Populate();
}

void TImageEditTabs::DoItemReorder(TThumbItem* AItem, int32_t ANewIndex) {
  auto* item = dynamic_cast<TImageTabItem*>(AItem);
  const int32_t index = AItem->Index();
  if (!item || ANewIndex == index) return;
  // The image that will follow the moved one.
  TThumbItem* next = index < ANewIndex ? GetItem(ANewIndex + 1) : GetItem(ANewIndex);
  auto* nextTab = dynamic_cast<TImageTabItem*>(next);
  if (auto* m = dynamic_cast<TImageEditMediator*>(FImageMediator))
    m->ReorderImages(item->ImageId, nextTab ? nextTab->ImageId : 0);
  // Comes after the server call, so the tab stays where it was if that raises.
  AItem->SetIndex(ANewIndex);
}

// --- location list ---

TLocationListItem::TLocationListItem(TLocationListView* AListView, const String& ACaption, const TLocation& ALocation)
    : uni::TUniListBoxItem(AListView, ACaption), FLocation(ALocation) {}

TLocationListView::TLocationListView(TComponent* AOwner) : uni::TUniListBox(AOwner) {
  DragMode = platform::vcl::TDragMode::dmAutomatic;
  SetMultiSelect(true);
}

TLocationListView::~TLocationListView() {
  if (FImageMediator) FImageMediator->RemoveNotifyee(this);
}

void TLocationListView::SetMediator(TImageMediator* AImageMediator) {
  if (FImageMediator) FImageMediator->RemoveNotifyee(this);
  FImageMediator = AImageMediator;
  if (FImageMediator) FImageMediator->AddNotifyee(this);
}

// Welds come before bonds, each group in the mediator's name order; Populate sorts the list
// afterwards.
void TLocationListView::AddItems() {
  if (!FImageMediator) return;
  for (const TLocationIndex& w : FImageMediator->WeldIndexes()) new TLocationListItem(this, w.Name, w.Id, ltWeld);
  for (const TLocationIndex& b : FImageMediator->BondIndexes()) new TLocationListItem(this, b.Name, b.Id, ltBond);
}

// Refills the list from the mediator. The new items start without the old ones' selection, so it
// is taken over again from the mediator before the update ends. OnPopulated runs only after the
// update has ended, and not at all if filling raised.
void TLocationListView::Populate() {
  BeginUpdate();
  try {
    Clear();
    AddItems();
    if (FSortFunction && FImageMediator)
      SortItems(FSortFunction, FImageMediator);
    else
      SortItems();
    TakeOverSelection(true);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  if (OnPopulated) OnPopulated(this);
}

void TLocationListView::SetFilter(int32_t Value) {
  if (Value == FFilter) return;
  FFilter = Value;
  Populate();
}

// Only marks the items to match the mediator and sends nothing itself. With AReset the counter is
// cleared after the marking, so a refill leaves no counted change behind.
void TLocationListView::TakeOverSelection(bool AReset) {
  if (!FImageMediator) return;
  BeginUpdate();
  for (int i = 0; i < ItemCount(); ++i) Item(i)->SetSelected(FImageMediator->IsLocationSelected(Item(i)->Location()));
  if (AReset) SelectionChangeCounter = 0;
  EndUpdate();
}

// A changed selection only needs new marks. An activated or newly loaded image refills the list,
// because the editing variant filters by that image's hot spots.
void TLocationListView::HandleImageMediatorEvent(TImageMediator*, TImageMediatorEvent AEvent) {
  if (AEvent == imeSelectedLocationsChanged)
    TakeOverSelection(false);
  else
    Populate();
}

// Collects the ids from the listed items alone, so a selected location hidden by the filter drops
// out of the selection. The items are not marked here: the marks follow through
// imeSelectedLocationsChanged and TakeOverSelection.
void TLocationListView::ApplySelection(const std::function<bool(TLocationListItem*)>& ATest) {
  TIntegerDynArray bonds, welds;
  for (int i = 0; i < ItemCount(); ++i)
    if (ATest(Item(i))) (Item(i)->Location().Kind == ltBond ? bonds : welds).push_back(Item(i)->Location().Id);
  Update();
  if (FImageMediator) FImageMediator->SetSelectedLocations(bonds, welds);
}

void TLocationListView::DoSelectionChange() {
  uni::TUniListBox::DoSelectionChange();
  ApplySelection([](TLocationListItem* i) { return i->Selected(); });
}

void TLocationListView::SelectAll() {
  ApplySelection([](TLocationListItem*) { return true; });
}

void TLocationListView::InvertSelection() {
  ApplySelection([](TLocationListItem* i) { return !i->Selected(); });
}

// Narrows the last stored selection to what is listed: stored welds {3, 5} with only 5 listed
// leave {5}, in the store too. The references into the store may be used in the test because the
// store is overwritten only once all items have been tested.
void TLocationListView::KeepPopulatedSelection() {
  if (!FImageMediator) return;
  const auto& bonds = TRouteListSelectionStore::GetSelectedBondIds();
  const auto& welds = TRouteListSelectionStore::GetSelectedWeldIds();
  ApplySelection([&](TLocationListItem* i) {
    const auto& ids = i->Location().Kind == ltBond ? bonds : welds;
    return std::find(ids.begin(), ids.end(), i->Location().Id) != ids.end();
  });
}

bool TLocationListView::CanDragItem(uni::TUniListBoxItem*) {
  DragDropMode = 0;
  return true;
}

void TLocationListView::GetDropMode(platform::vcl::TObject* Source, TShiftState Shift, int X, int Y,
                                    uni::TUniListBoxItem*& AItem, int& AMode) {
  uni::TUniListBox::GetDropMode(Source, Shift, X, Y, AItem, AMode);
  // Clears what the inherited method chose, so no item is offered as a drop target.
  AItem = nullptr;
  AMode = 0;
}

// The total ignores the filter: 12 welds and 8 bonds with 5 items listed read as 5 of 20.
String TLocationListView::GetFilterStatus() const {
  const int32_t total = FImageMediator ? static_cast<int32_t>(FImageMediator->WeldIndexes().size() +
                                                              FImageMediator->BondIndexes().size())
                                       : 0;
  return typs::TranslateKeyFmt(u"Showing %d of %d", {ItemCount(), total});
}

// Anything but exactly one selected item returns false and leaves both outputs untouched.
bool TLocationListView::GetSingleDragLocation(TLocation& ALocation, String& AName) const {
  if (SelCount() != 1) return false;
  auto* item = static_cast<TLocationListItem*>(FirstSelectedItem());
  ALocation = item->Location();
  AName = item->Caption();
  return true;
}

// Filter 1 lists locations without a hot spot on the active image, 2 those without one on any
// image, 3 those with one on the active image. A weld with two hot spots, both on other images, is
// thus listed only by 1 of these three.
void TImageEditLocationListView::AddItems() {
  if (FFilter == 0 || !FImageMediator) {
    TLocationListView::AddItems();
    return;
  }
  // Asks first whether the picture is there, so filling the list never starts a fetch. When it
  // arrives, imeActiveImageLoaded fills the list again.
  TImage* image = FImageMediator->ActiveImageLoaded() ? FImageMediator->ActiveImage() : nullptr;
  const auto shown = [&](const TLocationIndex& index, TLocationType kind) {
    THotSpot h;
    // The counts over all images are known without the shown one.
    if (FFilter == 2) return index.HotSpotCount == 0;
    // Until the picture is there, filter 3 lists nothing and filter 1 lists everything.
    if (!image) return FFilter != 3;  // nothing known of the image yet, or no image
    switch (FFilter) {
      case 1:
        return !image->FindHotSpot(index.Id, kind, h);
      case 3:
        return image->FindHotSpot(index.Id, kind, h);
    }
    return true;
  };
  for (const TLocationIndex& w : FImageMediator->WeldIndexes())
    if (shown(w, ltWeld)) new TLocationListItem(this, w.Name, w.Id, ltWeld);
  for (const TLocationIndex& b : FImageMediator->BondIndexes())
    if (shown(b, ltBond)) new TLocationListItem(this, b.Name, b.Id, ltBond);
}

// When an image is added while another is active, the list waits for the new one's activation.
// During a deletion the active id is already -1, so the list is refilled at once.
void TImageEditLocationListView::HandleImageEditMediatorEvent(TImageMediator*, TImageEditMediatorEvent AEvent) {
  // Changed hot spots change counts and filter results. So does deleting
  // an image, which takes its hot spots along; the activation of its
  // neighbour populates the list again, but after the last image nothing
  // is activated: the list then shows the part without images.
  if (AEvent == imeImageListChanged && FImageMediator && FImageMediator->ActiveImageId() > 0) return;
  Clear();
  Populate();
}

}  // namespace velmora
