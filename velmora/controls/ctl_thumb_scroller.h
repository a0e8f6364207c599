// A horizontal strip of thumbnail items, one selected, with scroll buttons
// at both ends, kinetic drag-scrolling, optional reordering by dragging an
// item (after a long press or a sideways move) and highlighted items. It
// paints itself through one off-screen picture. The image tabs derive
// from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/g32/g32_pixmaps.h"
#include "platform/vcl/vcl_controls.h"

namespace velmora {

using platform::rtl::TPoint;
using platform::rtl::TRect;
using platform::vcl::TComponent;
using platform::vcl::TShiftState;

class TThumbScroller;

class TThumbItem {
 public:
  // Inserted at AIndex (below 0 or past the end: appended).
  TThumbItem(TThumbScroller* AOwner, int32_t AIndex = -1);
  virtual ~TThumbItem();
  TThumbItem(const TThumbItem&) = delete;
  TThumbItem& operator=(const TThumbItem&) = delete;

  TThumbScroller* Owner() const { return FOwner; }
  int32_t Index() const;
  void SetIndex(int32_t Value);
  // Square items: as wide as the strip is high.
  virtual int32_t GetWidth(int32_t AHeight) const { return AHeight; }

  int32_t DisplayLeft = 0;
  int32_t DisplayWidth = 0;
  void* Data = nullptr;
  int32_t Tag = 0;

 private:
  friend class TThumbScroller;
  TThumbScroller* FOwner;
};

using TThumbItems = std::vector<TThumbItem*>;
using TThumbItemEvent = std::function<void(platform::vcl::TObject* Sender, TThumbItem* Item)>;
using TThumbDrawEvent =
    std::function<void(platform::vcl::TObject* Sender, TThumbItem* Item, g32::TG32Pixmap* Pixmap, const TRect& R)>;
using TThumbReorderEvent =
    std::function<void(platform::vcl::TObject* Sender, TThumbItem* Item, int32_t NewIndex, bool& DoReorder)>;

constexpr platform::win::UINT_PTR kThumbRepeatTimer = 30, kThumbLongPressTimer = 31, kThumbFlingTimer = 150;

class TThumbScroller : public platform::vcl::TCustomControl {
 public:
  enum TMode { mNormal, mScrolling, mReordering };

  explicit TThumbScroller(TComponent* AOwner);
  ~TThumbScroller() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TThumbItem* GetItem(int32_t Index) const;
  TThumbItem* SelItem() const { return FSelItem; }
  void SetSelItem(TThumbItem* Value);
  const TThumbItems& HighlightedItems() const { return FHighlightedItems; }
  void SetHighlightedItems(const TThumbItems& Value);
  bool AllowReordering() const { return FAllowReordering; }
  void SetAllowReordering(bool Value) { FAllowReordering = Value; }
  bool EdgeBottom() const { return FEdgeBottom; }
  void SetEdgeBottom(bool Value);
  platform::vcl::TColor EdgeColor() const { return FEdgeColor; }
  void SetEdgeColor(platform::vcl::TColor Value);
  int32_t ScrollPosition() const { return FScrollPosition; }

  void DeleteItems();
  void InvalidateThumb(TThumbItem* Item);
  // -1 nothing, -100 the forward button, -101 the back button, else an item.
  int32_t HitTest(int32_t X, int32_t Y);
  // Lays the items out when needed; true when the position changed.
  bool DoLayout();
  void ScrollTo(int32_t P, bool Animated);

  TThumbDrawEvent OnDrawItem;
  TThumbItemEvent OnSelChange, OnItemRemoved;
  TThumbReorderEvent OnItemReorder;

  int32_t ScrollBtnSize = 32;
  int32_t ScrollDirection = 0;
  bool AllowSelOffScreen = false;
  bool CanScrollFwd = false, CanScrollBack = false;
  int32_t TimerCounter = 0;
  bool LayoutValid = false;
  TPoint MouseDownPos;
  int32_t MouseOffset = 0, OffsetBeforeScrolling = 0;
  int32_t sum_item_width = 0;
  TMode Mode = mNormal;

 protected:
  virtual void AdjustThumbSize(TThumbItem* AItem, TRect& R);
  virtual void GetThumbFrameColors(TThumbItem* AItem, uint32_t& AColor1, uint32_t& AColor2);
  virtual void DrawThumb(TThumbItem* AItem, g32::TG32Pixmap* APixmap, const TRect& R);
  virtual void ItemRemoved(TThumbItem* AItem);
  virtual void DoSelChange(TThumbItem* AItem);
  virtual void DoItemReorder(TThumbItem* AItem, int32_t ANewIndex);

  void Paint() override;
  void WndProc(platform::vcl::TMessage& Message) override;
  void MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void Resize() override;

 private:
  friend class TThumbItem;
  int32_t ItemHeight() const;
  TRect ItemRect(const TThumbItem* Item) const;
  // Limits a position as the layout does (overscroll while drag-scrolling).
  int32_t LimitPosition(int32_t P) const;
  void ScrollBy(int32_t NewPos);
  void PaintItem(g32::TG32Pixmap* P, TThumbItem* Item, const TRect& R, uint32_t c0, uint32_t c1, uint32_t dark);
  void RepeatTimer();
  void DragScroll();
  void Reorder(int32_t X);
  void StopPush();

  bool FAllowReordering = false;
  TThumbItems FItems;
  TThumbItem* FSelItem = nullptr;
  TThumbItems FHighlightedItems;
  int32_t FScrollPosition = 0;
  bool FEdgeBottom = false;
  platform::vcl::TColor FEdgeColor;
  TThumbItem* FPushedItem = nullptr;
  // The gap the dragged item would drop into while reordering.
  int32_t FReorderTarget = -1;
};

}  // namespace velmora
