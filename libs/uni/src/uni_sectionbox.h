// A scrolling box of captioned sections, each holding items with a caption
// and an image, arranged as a vertical list or as wrapping tiles. A
// collapsible section shows a triangle before its caption; pressing its
// header folds it. Selection, keyboard focus, presses, kinetic scrolling,
// drags and drop targets work as in the list box.
//
// The box owns its sections, a section its items; FItems lists every item
// (not owning) in section order while ItemSortingValid is set. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "libs/uni/src/uni_imagelist.h"
#include "libs/uni/src/uni_itembox.h"
#include "libs/uni/src/uni_utils.h"

namespace uni {

// The order of the enumerators matters only as stored numbers; uslList is 0, and it is the layout
// a new box starts with.
enum TUniSectionLayout : uint8_t { uslList, uslWrap };

// The item class comes first and holds pointers to both types, so its inline members can pass
// these pointers on but cannot call through them.
class TUniSectionBox;
class TUniSection;

class TUniSectionItem {
 public:
  // Always appended to its section.
  TUniSectionItem(TUniSection* ASection, const String& ACaption, int AIndex = -1);
  // Virtual because items are meant to be subclassed for their painting and measuring hooks, so
  // one deleted through a TUniSectionItem pointer must run the destructor of its real type.
  virtual ~TUniSectionItem();
  // Not copyable, as a copy would carry the same owner and section pointers without being entered
  // in the section's list.
  TUniSectionItem(const TUniSectionItem&) = delete;
  TUniSectionItem& operator=(const TUniSectionItem&) = delete;

  TUniSectionBox* Owner() const { return FOwner; }
  TUniSection* Section() const { return FSection; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  bool Selected() const { return FSelected; }
  void SetSelected(bool Value);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  void Invalidate();

  // Plain layout fields with no setter: writing them neither repaints nor lays out anything by
  // itself. To turn DisplayPos into a place in the box, the position of the section's content area
  // has to be added.
  TPoint DisplayPos, DisplaySize;  // relative to the section's content area
  TPoint ImageSize, ImageGap, CaptionSize;
  int LocalRowIndex = 0;

  virtual void PaintImage(HDC DC, const TPoint& TopLeft);
  // Both widths come back through the reference parameters, so an override has to set both of
  // them.
  virtual void GetTileWidths(HDC DC, const TEXTMETRICW& TM, int& Minimum, int& Preferred);
  virtual UINT GetTextFormat();
  virtual void GetImageGap(HDC DC, const TEXTMETRICW& TM, TPoint& Gap);
  virtual void GetMargins(TUniSectionLayout Layout, const TEXTMETRICW& TM, TRect& Margins);
  virtual void MeasureImage(HDC DC, const TEXTMETRICW& TM, TPoint& Size, TUniSectionLayout Layout);
  virtual void CalcSize(HDC DC, const TEXTMETRICW& TM, TUniSectionLayout Layout, int AvailWidth);
  // An empty hook, so an override has no inherited work to call.
  virtual void SelectedChanged() {}
  // Rect and BackColor are references, so an override can shrink the area or change the colour for
  // its caller. Paint below takes both in a form it cannot hand back.
  virtual void PaintBackground(HDC DC, TRect& Rect, TUniSectionLayout Layout, COLORREF& BackColor,
                               const TEXTMETRICW& TM);
  virtual void Paint(HDC DC, const TRect& Rect, TUniSectionLayout Layout, COLORREF BackColor, const TEXTMETRICW& TM);

  // Not virtual, unlike the hooks above: a subclass changes the measures it overrides, not this
  // method. Both rectangles are results, while R is only read.
  void GetPartRects(const TRect& R, TUniSectionLayout Layout, const TEXTMETRICW& TM, TRect& ImageRect,
                    TRect& CaptionRect);

 private:
  // Friendship is not inherited: the box and the section themselves reach the private fields, but
  // their subclasses, and those of the item, must use the public accessors.
  friend class TUniSectionBox;
  friend class TUniSection;
  TUniSectionBox* FOwner = nullptr;
  TUniSection* FSection = nullptr;
  String FCaption;
  bool FSelected = false;
  int32_t FImageIndex = 0;
};

class TUniSection {
 public:
  TUniSection(TUniSectionBox* AOwner, const String& ACaption, int AIndex = -1);
  virtual ~TUniSection();
  TUniSection(const TUniSection&) = delete;
  TUniSection& operator=(const TUniSection&) = delete;

  TUniSectionBox* Owner() const { return FOwner; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  bool Collapsed() const { return FCollapsed; }
  void SetCollapsed(bool Value);
  bool Collapsible() const { return FCollapsible; }
  void SetCollapsible(bool Value);
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  // The list holds untyped pointers and the cast checks nothing, so only TUniSectionItem pointers
  // may be put into it. A subclass object must be converted to that type before it is stored.
  TUniSectionItem* GetItem(int Index) const { return static_cast<TUniSectionItem*>(PointerListGet(FItems, Index)); }

  // Unlike the item's fields of the same names, these describe the whole section.
  TPoint DisplayPos, DisplaySize;
  int DisplayHeaderHeight = 0;
  TRect LastHeaderMargins, LastContentMargins;

  virtual UINT GetTextFormat();
  virtual void CalcSize(HDC DC, const TEXTMETRICW& TM, int AvailWidth);
  virtual void Paint(HDC DC, const TRect& Rect, const TEXTMETRICW& TM);

 private:
  friend class TUniSectionBox;
  friend class TUniSectionItem;
  TUniSectionBox* FOwner = nullptr;
  String FCaption;
  // Folded state and the ability to fold are two separate flags with their own setters. A new
  // section starts open and not collapsible, so folding has to be turned on for each section that
  // wants it.
  bool FCollapsed = false;
  TPointerList FItems;
  String FEmptyText;
  bool FCollapsible = false;
};

class TUniSectionBox : public TCustomUniItemBox {
 public:
  explicit TUniSectionBox(platform::vcl::TComponent* AOwner);
  ~TUniSectionBox() override;

  void Clear();
  // A subclass that overrides this one hides the section overload below unless it adds a using
  // declaration. A call without arguments picks this overload, whereas a bare nullptr argument is
  // ambiguous between the two.
  virtual void ClearSelection(TUniSectionItem* ExceptFor = nullptr);
  void ClearSelection(TUniSection* Section);
  TUniSectionItem* FirstSelectedItem();
  // Below the focused item, else the first selected one.
  TPoint KeyboardMenuPoint() override;
  int SelCount() const;
  TUniSectionItem* GetItem(int Index);
  int SectionCount() const { return static_cast<int>(FSections.size()); }
  // As with GetItem of a section, the cast is unchecked, so FSections may hold nothing but
  // TUniSection pointers.
  TUniSection* GetSection(int Index) const { return static_cast<TUniSection*>(PointerListGet(FSections, Index)); }
  void ScrollToItem(TUniSectionItem* Item);
  // AppData is an opaque pointer for the comparison's own use, which lets a plain function compare
  // by outside state without globals.
  void SortItems(TPointerCompareProc ItemCompareProc, void* AppData);
  void SortSections(TPointerCompareProc SectionCompareProc, void* AppData);
  bool GetItemRect(TUniSectionItem* Item, TRect& Rect);
  bool GetSectionRect(TUniSection* Section, TRect& Rect);
  // Content coordinates; a header hit gives the section and no item.
  void ItemAtPos(int X, int Y, TUniSectionItem*& Item, TUniSection*& Section);
  // The item under a client point, as a press finds it.
  TUniSectionItem* ItemAtClient(int X, int Y);
  void SetDropTarget(TUniSectionItem* Item, int Mode);

  TUniSectionLayout SectionLayout() const { return FSectionLayout; }
  void SetSectionLayout(TUniSectionLayout Value);

  TUniSection* ToggleSection = nullptr;
  // Starts false because no order has been built yet. Code that walks FItems by position must not
  // rely on section order while this is false.
  bool ItemSortingValid = false;
  // This pointer and the item pointers after it do not own their items. Each is null when there is
  // no such item, and must be dropped before its item is destroyed or it dangles.
  TUniSectionItem* FocusedItem = nullptr;
  TUniSectionItem* PushedItem = nullptr;
  TUniSectionItem* SelAnchor = nullptr;
  TUniSectionItem* DragDropTarget = nullptr;
  uint8_t SectionBoxState = 0;

  virtual bool CanDragItem(TUniSectionItem* Item);
  virtual void DoItemClick(TUniSectionItem*) {}
  virtual void DoItemDblClick(TUniSectionItem*) {}
  COLORREF GetPaintColor(HDC DC, int Kind) override;
  virtual int GetMetric(HDC DC, int Kind, const TEXTMETRICW& TM);
  virtual void DragDropEx(TObject*, TShiftState, int, int) {}
  // Item and Mode are results, and they are the same pair that SetDropTarget takes.
  virtual void GetDropMode(TObject* Source, TShiftState Shift, int X, int Y, TUniSectionItem*& Item, int& Mode);

  void CalcLayout(HDC DC, int AvailableWidth, int AvailableHeight) override;
  void PaintContent(HDC DC) override;
  void GetScrollAnchor(TPoint& Anchor) override;
  // The step is 21 whatever the flag says, so it follows neither the font nor the item height
  // unless a subclass overrides it.
  int LineScrollSize(bool) override { return 21; }
  void DragOver(TObject* Source, int X, int Y, platform::vcl::TDragState State, bool& Accept) override;
  void DragDrop(TObject* Source, int X, int Y) override;

 protected:
  void WndProc(platform::vcl::TMessage& Message) override;
  void Dispatch(platform::vcl::TMessage& Message) override;
  void MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 private:
  friend class TUniSectionItem;
  // Gives this struct access to the private selection, toggle and drag helpers below, so changing
  // their signatures affects it too.
  friend struct TItemBoxInput;
  friend class TUniSection;
  void EnsureItemOrder();
  void SelectRange(TUniSectionItem* Item);
  void SelectItemByClick(TUniSectionItem* Item, TShiftState Shift);
  void RunToggleLoop(TUniSection* Section);
  void InvalidateDropMark(TUniSectionItem* Item, int Mode);
  bool GetDropMarkRect(TUniSectionItem* Item, int Mode, TRect& R);
  void DragScrollTick();
  void StartDrag();
  int ItemTop(TUniSectionItem* Item) const;

  // The master list of sections; SectionCount and GetSection read it directly, so a section's
  // index is its place here.
  TPointerList FSections;
  TUniSectionLayout FSectionLayout = uslList;
  TUniSectionItem* FKeyItem = nullptr;  // while painting: the item framed as the keys' place
};

}  // namespace uni
