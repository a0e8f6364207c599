// The list control of most pages: a scrolling box of items with a caption,
// an optional detail text, an image of an image list and a trailer glyph,
// laid out as a vertical list, a horizontal list, rows that wrap or columns
// that wrap. It selects singly or in ranges, navigates by keyboard along its
// layout, scrolls by dragging, and starts and accepts drags with insertion
// marks and automatic scrolling near its edges.
//
// Items are owned by the box; FocusedItem, PushedItem, SelAnchor and
// DragDropTarget only point into FItems. Layout results on the items are
// valid while the scroll control's LayoutValid is set. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "libs/uni/src/uni_imagelist.h"
#include "libs/uni/src/uni_itembox.h"
#include "libs/uni/src/uni_utils.h"
#include "platform/win/win_gdi.h"

namespace uni {

enum TUniListBoxLayout : uint8_t { lblListVert, lblListHorz, lblWrapVert, lblWrapHorz };
enum TUniWrapJustification : uint8_t {
  wjNear, wjCenter, wjFar, wjStretchLastNear, wjStretchLastCenter, wjStretchLastFar, wjStretchAll
};
enum TUniListBoxItemLayout : uint8_t { lbilImageLeft, lbilImageTop, lbilImageOnly, lbilTextOnlyL, lbilTextOnlyC };
enum TUniListBoxTrailer : uint8_t { lbtNone, lbtEmpty, lbtArrow };
enum TUniListBoxDetailStyle : uint8_t { dsFaded, dsNormal, dsBold };
enum TUniListBoxDetailPlacement : uint8_t { dpAuto, dpAlwaysBelow };

class TUniListBox;

class TUniListBoxItem {
 public:
  // Appended when AIndex is below 0 or past the end.
  TUniListBoxItem(TUniListBox* AOwner, const String& ACaption, int AIndex = -1);
  virtual ~TUniListBoxItem();
  TUniListBoxItem(const TUniListBoxItem&) = delete;
  TUniListBoxItem& operator=(const TUniListBoxItem&) = delete;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  const String& Detail() const { return FDetail; }
  void SetDetail(const String& Value);
  TUniListBoxDetailStyle DetailStyle() const { return FDetailStyle; }
  void SetDetailStyle(TUniListBoxDetailStyle Value);
  TUniListBoxDetailPlacement DetailPlacement() const { return FDetailPlacement; }
  void SetDetailPlacement(TUniListBoxDetailPlacement Value);
  TUniListBoxTrailer Trailer() const { return FTrailer; }
  void SetTrailer(TUniListBoxTrailer Value);
  bool Selected() const { return FSelected; }
  void SetSelected(bool Value);
  TUniListBox* Owner() const { return FOwner; }
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  int ImageIndexDk() const { return FImageIndexDk; }
  void SetImageIndexDk(int Value);
  int Index() const;  // -1 without owner
  void SetIndex(int Value);
  void Invalidate();

  // Layout results.
  TPoint DisplayPos, DisplaySize;
  TUniListBoxItemLayout DisplayLayout = lbilImageLeft;
  TPoint ImageSz, CaptionSz, DetailSz, TrailerSz;
  bool DetailBelow = false;
  TPoint ColRow;
  void* Data = nullptr;

  virtual void Paint(HDC DC, const TRect& Rect, const TEXTMETRICW& TextMetric, COLORREF BackColor);
  virtual void PaintImage(HDC DC, const TRect& Rect, COLORREF BackColor);
  virtual void PaintTrailer(HDC DC, const TRect& Rect, const TEXTMETRICW& TextMetric, COLORREF BackColor);
  virtual void SelectedChanged() {}
  virtual UINT GetTextFormat();
  virtual TUniListBoxItemLayout GetItemLayout();
  virtual void MeasureCaption(HDC DC, const TEXTMETRICW& TextMetric, int AvailWidth, int AvailHeight);
  virtual void MeasureDetail(HDC DC, const TEXTMETRICW& TextMetric, int AvailWidth, int AvailHeight);
  virtual void MeasureImage(HDC DC, const TEXTMETRICW& TextMetric, int AvailWidth, int AvailHeight);
  virtual void MeasureTrailer(HDC DC, const TEXTMETRICW& TextMetric, int AvailWidth, int AvailHeight);
  virtual void CalcSize(HDC DC, const TEXTMETRICW& TextMetric, int AvailWidth, int AvailHeight);

  // The part rectangles inside R from the last measurement.
  void GetPartRects(HDC DC, const TRect& R, TRect& ImageRect, TRect& CaptionRect, TRect& DetailRect,
                    TRect& TrailerRect);
  // Whether the last paint cut the caption short (the box then shows it
  // whole in the hint).
  bool CaptionCut() const { return FCaptionCut; }

 private:
  friend class TUniListBox;
  bool FCaptionCut = false;
  String FCaption, FDetail;
  TUniListBoxDetailStyle FDetailStyle = dsFaded;
  TUniListBoxDetailPlacement FDetailPlacement = dpAuto;
  TUniListBox* FOwner = nullptr;
  bool FSelected = false;
  int32_t FImageIndexDk = -1;
  int32_t FImageIndex = 0;
  TUniListBoxTrailer FTrailer = lbtNone;
};

using TUniListBoxItemEvent = std::function<void(TObject* Sender, TUniListBoxItem* Item)>;

class TUniListBox : public TCustomUniItemBox {
 public:
  explicit TUniListBox(platform::vcl::TComponent* AOwner);
  ~TUniListBox() override;

  TUniListBoxItem* GetItem(int Index) const;  // nil out of range
  int ItemIndex() const;  // first selected, -1 without
  TUniListBoxItem* FirstSelectedItem() const;
  // Below the focused item, else the first selected one.
  TPoint KeyboardMenuPoint() override;
  int SelCount() const;
  void Clear();
  void InvalidateItem(TUniListBoxItem* Item);
  void ScrollToItem(TUniListBoxItem* Item);
  bool MoveItem(int OldIndex, int NewIndex);
  bool MoveSelection(TUniListBoxItem* Item, bool Pretend);
  void SortItems();
  void SortItems(TPointerCompareProc ItemCompareProc, void* AppData);
  int GetDefaultItemHeight();
  bool GetItemRect(TUniListBoxItem* Item, TRect& Rect);
  // X, Y in content coordinates.
  TUniListBoxItem* ItemAtPos(int X, int Y, bool AnyPart);
  // The item under a client point, as a press finds it, the box laid out
  // first (it may just have been built anew).
  TUniListBoxItem* ItemAtClient(int X, int Y) {
    ValidateLayout();
    const TPoint P = ClientToContent(X, Y);
    return ItemAtPos(P.X, P.Y, false);
  }
  void SelectRange(TUniListBoxItem* Item);
  void SelectItemByClick(TUniListBoxItem* Item, TShiftState Shift);
  bool HandleNavigationKey(uint16_t Key, TShiftState Shift, bool AllowExtend);
  bool HandleDeleteKey(uint16_t Key);
  void SetDropTarget(TUniListBoxItem* Item, int Mode);
  bool GetDropTarget(int X, int Y, TUniListBoxItem*& Item, int& Mode);
  bool GetDropMarkRect(TUniListBoxItem* Item, int Mode, TRect& R);

  // Properties.
  bool AlternateRowColors() const { return FAlternateRowColors; }
  void SetAlternateRowColors(bool Value);
  bool EqualizeItems() const { return FEqualizeItems; }
  void SetEqualizeItems(bool Value);
  bool FullItem() const { return FFullItem; }
  void SetFullItem(bool Value);
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  TUniWrapJustification ItemWrapJustification() const { return FItemWrapJustification; }
  void SetItemWrapJustification(TUniWrapJustification Value);
  int ItemWidthLimit() const { return FItemWidthLimit; }
  void SetItemWidthLimit(int Value);
  TUniListBoxLayout Layout() const { return FLayout; }
  void SetLayout(TUniListBoxLayout Value);
  bool ShowShadow() const { return FShowShadow; }
  void SetShowShadow(bool Value);

  TUniListBoxItemEvent OnItemClick, OnItemDblClick;
  platform::vcl::TNotifyEvent OnRangeRemove;

  // Interaction state.
  TUniListBoxItem* FocusedItem = nullptr;
  TUniListBoxItem* PushedItem = nullptr;
  TUniListBoxItem* SelAnchor = nullptr;
  TUniListBoxItem* DragDropTarget = nullptr;
  uint8_t ListState = 0;
  TPoint MinItemSize{180, 180};

  virtual void PaintItemBackground(HDC DC, TRect& Rect, TUniListBoxItem* Item, int Index, COLORREF& BackColor);
  virtual void DoItemClick(TUniListBoxItem* Item);
  virtual void DoItemDblClick(TUniListBoxItem* Item);
  virtual bool CanDragItem(TUniListBoxItem* Item);
  COLORREF GetPaintColor(HDC DC, int Kind) override;
  virtual int GetMetric(HDC DC, int Kind);
  virtual void ClearSelection(TUniListBoxItem* ExceptFor = nullptr);
  virtual void DragDropEx(TObject* Source, TShiftState Shift, int X, int Y);
  virtual void GetDropMode(TObject* Source, TShiftState Shift, int X, int Y, TUniListBoxItem*& Item, int& Mode);

  void CalcLayout(HDC DC, int AvailableWidth, int AvailableHeight) override;
  void PaintContent(HDC DC) override;
  void GetScrollAnchor(TPoint& Anchor) override;
  int LineScrollSize(bool Vertical) override;
  void DragOver(TObject* Source, int X, int Y, platform::vcl::TDragState State, bool& Accept) override;
  void DragDrop(TObject* Source, int X, int Y) override;

 protected:
  void WndProc(platform::vcl::TMessage& Message) override;
  void Dispatch(platform::vcl::TMessage& Message) override;
  void MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) override;

 private:
  friend class TUniListBoxItem;
  friend struct TItemBoxInput;
  void Measure(HDC DC, const TEXTMETRICW& TM, int W, int H);
  void PositionList(bool Vertical, int Gap, int& ContentW, int& ContentH);
  TUniListBoxItem* FindItemInAdjacentRow(int StartIndex, bool Forward, bool Columns);
  void StartDrag();
  void DragScrollTick();
  void InvalidateDropMark(TUniListBoxItem* Item, int Mode);

  bool FAlternateRowColors = false;
  TUniListBoxLayout FLayout = lblListVert;
  TUniWrapJustification FItemWrapJustification = wjNear;
  bool FEqualizeItems = false;
  int32_t FItemWidthLimit = 0;
  bool FFullItem = true;
  bool FHideSelection = false;
  bool FShowShadow = true;
  // The text metrics of the DC that the layout or the painting works with,
  // read once per pass rather than once per metric.
  HDC FMetricDC = nullptr;
  TEXTMETRICW FMetricTM{};
  friend struct TMetricScope;
};

// Caches a DC's text metrics for GetMetric while a pass runs.
struct TMetricScope {
  TMetricScope(TUniListBox* Box, HDC DC) : FBox(Box), FOld(Box->FMetricDC), FOldTM(Box->FMetricTM) {
    GetTextMetricsW(DC, &Box->FMetricTM);
    Box->FMetricDC = DC;
  }
  ~TMetricScope() {
    FBox->FMetricDC = FOld;
    FBox->FMetricTM = FOldTM;
  }
  TUniListBox* FBox;
  HDC FOld;
  TEXTMETRICW FOldTM;
};

}  // namespace uni
