// The two companions of the image display: the image thumbnails as tabs
// above it and the list of the part's welds and bonds beside it. Both are
// views of the image mediator; the editor variants also follow the edit
// mediator (reordering by dragging a tab, visibility filters).
#pragma once

#include <functional>
#include <memory>

#include "libs/uni/src/uni_listbox.h"
#include "velmora/controls/ctl_image_edit_display.h"
#include "velmora/controls/ctl_image_mediator.h"
#include "velmora/controls/ctl_thumb_scroller.h"

namespace velmora {

class TImageTabItem : public TThumbItem {
 public:
  TImageTabItem(TThumbScroller* AOwner, int32_t AIndex = -1) : TThumbItem(AOwner, AIndex) {}
  int32_t ImageId = 0;
  std::unique_ptr<g32::TG32Pixmap> Pixmap;  // the decoded thumbnail, or none
};

class TImageTabs : public TThumbScroller, public virtual IImageMediatorNotifyee {
 public:
  TImageTabs(TComponent* AOwner, bool AActivateImageOnSelectHotSpot);
  ~TImageTabs() override;
  void SetMediator(TImageMediator* AImageMediator);
  TImageMediator* ImageMediator() const { return FImageMediator; }
  void Populate();
  void HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) override;
  // The tab of an image, or null.
  TImageTabItem* FindTab(int32_t AImageId) const;

 protected:
  void AdjustThumbSize(TThumbItem* AItem, TRect& R) override;
  void DrawThumb(TThumbItem* AItem, g32::TG32Pixmap* APixmap, const TRect& R) override;
  void DoSelChange(TThumbItem* AItem) override;

  bool FIgnoreSelChange = false;
  bool FActivateImageOnSelectHotSpot;
  TImageMediator* FImageMediator = nullptr;
};

class TImageEditTabs : public TImageTabs, public IImageEditMediatorNotifyee {
 public:
  using TImageTabs::TImageTabs;
  void HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) override {
    TImageTabs::HandleImageMediatorEvent(ASender, AEvent);
  }
  void HandleImageEditMediatorEvent(TImageMediator* ASender, TImageEditMediatorEvent AEvent) override;

 protected:
  void DoItemReorder(TThumbItem* AItem, int32_t ANewIndex) override;
};

class TLocationListView;

class TLocationListItem : public uni::TUniListBoxItem {
 public:
  TLocationListItem(TLocationListView* AListView, const String& ACaption, const TLocation& ALocation);
  TLocationListItem(TLocationListView* AListView, const String& ACaption, int32_t ALocationId,
                    TLocationType ALocationType)
      : TLocationListItem(AListView, ACaption, TLocation{ALocationId, ALocationType}) {}
  const TLocation& Location() const { return FLocation; }

 private:
  TLocation FLocation;
};

class TLocationListView : public uni::TUniListBox, public virtual IImageMediatorNotifyee, public ILocationDragSource {
 public:
  explicit TLocationListView(TComponent* AOwner);
  ~TLocationListView() override;

  void SetMediator(TImageMediator* AImageMediator);
  TImageMediator* ImageMediator() const { return FImageMediator; }
  void Populate();
  int32_t Filter() const { return FFilter; }
  void SetFilter(int32_t Value);
  void HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) override;
  void SelectAll();
  void InvertSelection();
  void KeepPopulatedSelection();
  String GetFilterStatus() const;
  TLocationListItem* Item(int Index) const { return static_cast<TLocationListItem*>(GetItem(Index)); }

  bool GetSingleDragLocation(TLocation& ALocation, String& AName) const override;

  // The route editor's order; the mediator is the comparison's context.
  uni::TPointerCompareProc FSortFunction = nullptr;
  platform::vcl::TNotifyEvent OnPopulated;

  void DoSelectionChange() override;
  bool CanDragItem(uni::TUniListBoxItem* Item) override;
  void GetDropMode(platform::vcl::TObject* Source, TShiftState Shift, int X, int Y, uni::TUniListBoxItem*& AItem,
                   int& AMode) override;

 protected:
  virtual void AddItems();
  // The locations of the items that pass the test go to the mediator.
  void ApplySelection(const std::function<bool(TLocationListItem*)>& ATest);
  void TakeOverSelection(bool AReset);

  int32_t FFilter = 0;
  TImageMediator* FImageMediator = nullptr;
};

class TImageEditLocationListView : public TLocationListView, public IImageEditMediatorNotifyee {
 public:
  using TLocationListView::TLocationListView;
  void HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) override {
    TLocationListView::HandleImageMediatorEvent(ASender, AEvent);
  }
  void HandleImageEditMediatorEvent(TImageMediator* ASender, TImageEditMediatorEvent AEvent) override;

 protected:
  void AddItems() override;
};

// The thumbnail box of a w x h thumbnail in a 38-pixel tab.
TPoint ThumbBoxSize(int32_t w, int32_t h);

}  // namespace velmora
