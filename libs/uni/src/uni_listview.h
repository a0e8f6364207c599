// The toolkit's owner-drawn list: a vertical or horizontal list, two wrapped
// icon layouts, a report with a column header and an editable grid. The
// view holds rows, columns and header groups; it does not store cell texts:
// subclasses answer them through virtual operations and receive edited texts
// in AcceptEditing. The tree view shows its nodes as rows of this view.
//
// Geometry is lazy: model changes invalidate the layout, the outermost
// EndUpdate (or the change itself outside a bracket) recomputes it. Content
// coordinates start at the top-left corner of the row area, below the header.
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/uni/src/uni_editablecontrol.h"
#include "libs/uni/src/uni_imagelist.h"
#include "libs/uni/src/uni_utils.h"

namespace platform::vcl {
class TBalloonHint;
}

namespace uni {

using platform::vcl::TComponent;
using platform::vcl::TMessage;
using platform::vcl::TMouseButton;
using platform::vcl::TObject;

inline RECT Rc(const TRect& r) { return RECT{r.Left, r.Top, r.Right, r.Bottom}; }

enum TUniListLayout { ullListVert, ullListHorz, ullWrapVert, ullWrapHorz, ullReport, ullGrid };
enum TUniListTextAlign { ultaLeft, ultaCenter, ultaRight };
enum TUniListTextEditMode { temSmall, temFull };
enum TUniSBVisibility { sbvAuto, sbvAlways, sbvNever };
enum TUniColumnSorting { ucsDisabled, ucsOff, ucsUp, ucsDown };
enum TUniColumnPrintVisibility { ucpvAuto, ucpvVisible, ucpvHidden };
enum TUniEditNavigationSetting : uint32_t {
  unsEditTabNavigation = 1,
  unsEditUpDownNavigation = 2,
  unsEditEnterNavigation = 4,
  unsEditEnterNavigationAsTab = 8
};
using TUniEditNavigationSettings = uint32_t;

class TCustomUniListView;
class TUBPopupMenu;
class TUniListColumn;
class TCustomUniListItem;
class TUniHeaderGroup;

using TUniColumnClickEvent = std::function<void(TObject* Sender, TUniListColumn* Column)>;
using TUniListItemEvent = std::function<void(TObject* Sender, TCustomUniListItem* Item)>;
using TUniListItemExEvent = std::function<void(TObject* Sender, TCustomUniListItem* Item, TUniListColumn* Column)>;

// Interaction state bits of the view.
constexpr uint16_t vsSelectOnlyPending = 1, vsCtrlTogglePending = 2, vsClickEditPending = 4, vsEditing = 8,
                   vsDragArmed = 16, vsDragging = 32, vsHotSuspended = 256, vsSelectionReported = 1024,
                   vsDropDownOpen = 2048;
// Timers of the view window.
constexpr UINT_PTR EditTimerId = 1, ListViewDragScrollTimerId = 2;
// Asks the view to edit its focused cell.
constexpr UINT WM_EDITFOCUSEDCELL = WM_USER + 199;

// ------------------------------------------------------------------ rows

class TCustomUniListItem {
 public:
  explicit TCustomUniListItem(TCustomUniListView* AOwner, int Index = -1);
  virtual ~TCustomUniListItem();
  TCustomUniListItem(const TCustomUniListItem&) = delete;
  TCustomUniListItem& operator=(const TCustomUniListItem&) = delete;

  TCustomUniListView* Owner() const { return FOwner; }
  bool Span() const { return FSpan; }
  void SetSpan(bool Value);
  bool Selected() const { return FSelected; }
  void SetSelected(bool Value);
  bool AutoMultiLineHeight() const { return FAutoMultiLineHeight; }
  void SetAutoMultiLineHeight(bool Value);
  bool Focused() const;
  bool Hot() const;
  int Index() const;
  void Invalidate();
  // When set, destroying the row writes null into that variable.
  void SetDestructionRef(TCustomUniListItem** Ref) { FDestructionRef = Ref; }
  TPoint DisplayPosition() const { return DisplayPos; }
  int OwnHeight() const { return DisplayHeight; }

  virtual void CustomizeColors(COLORREF BaseBkColor, COLORREF& BkColor, TUniTextAttributes& Attributes);
  virtual void UpdateDisplayHeight(HDC DC, int DefaultHeight);
  virtual void SelectionChanged() {}
  virtual void DrawImage(HDC DC, const TRect& Rect, const TUniImageAttributes& Attributes, COLORREF BkColor,
                         TUniListColumn* Column);
  virtual int GetExpandGlyph() { return 0; }
  virtual void GetItemText(bool ForEditing, String& Text);
  virtual int GetImageIndex(COLORREF BkColor);
  virtual int GetIndent() { return 0; }
  virtual int GetImagePosition(TUniListColumn* Column);
  virtual void GetText(TUniListColumn* Column, bool ForEditing, String& Text);
  virtual bool IsCellReadOnly(TUniListColumn* /*Column*/) { return false; }

 protected:
  friend class TCustomUniListView;
  friend class TUniListItem;
  TCustomUniListView* FOwner;
  bool FSpan = false;
  bool FSelected = false;
  TCustomUniListItem** FDestructionRef = nullptr;
  bool FAutoMultiLineHeight = false;
  TPoint DisplayPos;
  int32_t DisplayHeight = 0;
};

class TUniListItem : public TCustomUniListItem {
 public:
  TUniListItem(TCustomUniListView* AOwner, const String& ACaption, int Index = -1);
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  int ImageIndexDk() const { return FImageIndexDk; }
  void SetImageIndexDk(int Value);
  int32_t Tag = 0;

  void GetItemText(bool ForEditing, String& Text) override;
  int GetImageIndex(COLORREF BkColor) override;

 private:
  String FCaption;
  int FImageIndex = -1;
  int FImageIndexDk = -1;
};

// ------------------------------------------------------------------ columns and groups

class TUniListColumn {
 public:
  explicit TUniListColumn(TCustomUniListView* AOwner, int Index = -1, const String& ACaption = String());
  virtual ~TUniListColumn();
  TUniListColumn(const TUniListColumn&) = delete;
  TUniListColumn& operator=(const TUniListColumn&) = delete;

  TCustomUniListView* Owner() const { return FOwner; }
  TUniHeaderGroup* HeaderGroup() const { return FHeaderGroup; }
  void SetHeaderGroup(TUniHeaderGroup* Value);
  int MinWidth() const { return FMinWidth; }
  void SetMinWidth(int Value);
  int Width() const { return FWidth; }
  void SetWidth(int Value);
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  String CaptionForPrinting;
  String AltCaption;
  bool Resizeable() const { return FResizeable; }
  void SetResizeable(bool Value) { FResizeable = Value; }
  bool Spring() const { return FSpring; }
  void SetSpring(bool Value);
  TUniListTextAlign TextAlign() const { return FTextAlign; }
  void SetTextAlign(TUniListTextAlign Value);
  int32_t Tag = 0;
  TUniColumnSorting ColumnSorting() const { return FColumnSorting; }
  void SetColumnSorting(TUniColumnSorting Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  TUniColumnPrintVisibility PrintVisibility = ucpvAuto;
  bool Editable = true;
  int Index() const;
  void SetIndex(int Value);
  bool IsMainColumn() const;
  void SetIsMainColumn(bool Value);
  bool VisibleForPrinting() const;
  int DisplayLeft() const { return DisplayX; }
  int DisplayWidthValue() const { return DisplayWidth; }

 protected:
  friend class TCustomUniListView;
  friend class TUniHeaderGroup;
  friend class TCustomUniListItem;
  TCustomUniListView* FOwner;
  TUniHeaderGroup* FHeaderGroup = nullptr;
  int32_t FMinWidth = 16;
  int32_t FWidth = 100;
  String FCaption;
  bool FResizeable = true;
  bool FSpring = false;
  TUniListTextAlign FTextAlign = ultaLeft;
  TUniColumnSorting FColumnSorting = ucsDisabled;
  bool FVisible = true;
  int32_t DisplayX = 0;
  int32_t DisplayWidth = 0;
  int32_t SaveWidth = 0;
};

class TUniHeaderGroup {
 public:
  TUniHeaderGroup(TCustomUniListView* AOwner, const String& ACaption, int Index = -1);
  virtual ~TUniHeaderGroup();
  TUniHeaderGroup(const TUniHeaderGroup&) = delete;
  TUniHeaderGroup& operator=(const TUniHeaderGroup&) = delete;
  TCustomUniListView* Owner() const { return FOwner; }
  const String& Caption() const { return FCaption; }
  String CaptionForPrinting;
  int ColCount() const { return static_cast<int>(FColumns.size()); }
  TUniListColumn* GetColumn(int Index) const { return static_cast<TUniListColumn*>(PointerListGet(FColumns, Index)); }
  int VisibleColCount() const;
  int Index() const;
  void SetIndex(int Value);

 private:
  friend class TUniListColumn;
  TCustomUniListView* FOwner;
  String FCaption;
  TPointerList FColumns;
};

// ------------------------------------------------------------------ the base of the list

class TUniBaseList : public TEditableControl {
 public:
  explicit TUniBaseList(TComponent* AOwner);
  ~TUniBaseList() override;

  bool AlternateRowColor() const { return FAlternateRowColor; }
  void SetAlternateRowColor(bool Value);
  bool DragAutoScroll() const { return FDragAutoScroll; }
  void SetDragAutoScroll(bool Value) { FDragAutoScroll = Value; }
  bool ShowBorder() const { return FShowBorder; }
  void SetShowBorder(bool Value);
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value) { FMultiSelect = Value; }
  TUniImageList* Images() const { return FImagesLink->ImageList(); }
  void SetImages(TUniImageList* Value) { FImagesLink->SetImageList(Value); }
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  TUniSBVisibility HorzSBVisibility() const { return FHorzSBVisibility; }
  TUniSBVisibility VertSBVisibility() const { return FVertSBVisibility; }
  void SetScrollBarVisibility(TUniSBVisibility Horz, TUniSBVisibility Vert);

  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return FUpdateCounter > 0; }
  void InvalidateLayout();
  bool IsLayoutValid() const { return LayoutValid; }
  TPoint GetContentSize() const { return ContentSize; }

  virtual void CreateChildWindows() {}
  virtual void ScrollContent(int DX, int DY, bool Smooth);
  virtual COLORREF GetColor(int Kind) { (void)Kind; return 0; }
  virtual int LineScrollSize(bool Vertical) { (void)Vertical; return 16; }
  virtual void GetAvailableRect(TRect& Rect);
  virtual TPoint GetScrollOffset();
  virtual void CalcLayout();
  virtual void Relayout();
  virtual void UpdateScrollBars();

 protected:
  void CreateParams(platform::vcl::TCreateParams& Params) override;
  void CreateWnd() override;
  void Dispatch(TMessage& Message) override;
  virtual void ImagesChanged(TUniImageListChange Change);
  virtual void WMScroll(bool Vertical, int Code);
  // Available width and height after the scroll bars that the content needs.
  void ScrollBarNeed(int& W, int& H, bool& HorzBar, bool& VertBar);
  void SetScrollBarsSized(bool RedrawVert);

  bool FAlternateRowColor = true;
  bool FDragAutoScroll = true;
  bool FShowBorder = true;
  bool FMultiSelect = false;
  std::unique_ptr<TUniImageListLink> FImagesLink;
  int32_t FUpdateCounter = 0;
  bool FHideSelection = false;
  TUniSBVisibility FHorzSBVisibility = sbvAuto;
  TUniSBVisibility FVertSBVisibility = sbvAuto;
  bool Sizing = false;
  TPoint ContentSize;
  bool LayoutValid = false;
};

// ------------------------------------------------------------------ the list view

class TCustomUniListView : public TUniBaseList {
 public:
  explicit TCustomUniListView(TComponent* AOwner);
  ~TCustomUniListView() override;

  // Properties.
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);
  bool HeaderVisible() const { return FHeaderVisible; }
  void SetHeaderVisible(bool Value);
  bool HeaderGroupsVisible() const { return FHeaderGroupsVisible; }
  void SetHeaderGroupsVisible(bool Value);
  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool Value) { FHotTrack = Value; }
  TUniListLayout Layout() const { return FLayout; }
  void SetLayout(TUniListLayout Value);
  TUniListColumn* MainColumn() const { return FMainColumn; }
  void SetMainColumn(TUniListColumn* Value);
  bool PersistentSelection() const { return FPersistentSelection; }
  void SetPersistentSelection(bool Value) { FPersistentSelection = Value; }
  TUniEditNavigationSettings EditNavSettings() const { return FEditNavSettings; }
  void SetEditNavSettings(TUniEditNavigationSettings Value) { FEditNavSettings = Value; }
  // Pixels per indentation level, from the view's font.
  int IndentLength();
  bool ShowRowSeparators() const { return FShowRowSeparators; }
  void SetShowRowSeparators(bool Value);
  TUniListTextEditMode TextEditMode() const { return FTextEditMode; }
  void SetTextEditMode(TUniListTextEditMode Value) { FTextEditMode = Value; }
  // A text that AcceptEditing refused with a reason, when a key ended the
  // edit, opens the editor again with that text (the reason showing) until
  // it is corrected or Esc drops it; off, the text is dropped.
  bool KeepRefusedEdit() const { return FKeepRefusedEdit; }
  void SetKeepRefusedEdit(bool Value) { FKeepRefusedEdit = Value; }
  bool RightMouseButtonSelect() const { return FRightMouseButtonSelect; }
  void SetRightMouseButtonSelect(bool Value) { FRightMouseButtonSelect = Value; }
  bool NavigationClicks() const { return FNavigationClicks; }
  void SetNavigationClicks(bool Value) { FNavigationClicks = Value; }
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  int HeaderGroupCount() const { return static_cast<int>(FHeaderGroups.size()); }
  TCustomUniListItem* GetItem(int Index) const {
    return static_cast<TCustomUniListItem*>(PointerListGet(FItems, Index));
  }
  TUniListColumn* GetColumn(int Index) const { return static_cast<TUniListColumn*>(PointerListGet(FColumns, Index)); }
  TUniHeaderGroup* GetHeaderGroup(int Index) const {
    return static_cast<TUniHeaderGroup*>(PointerListGet(FHeaderGroups, Index));
  }
  TCustomUniListItem* FocusedItem() const { return FFocusedItem; }
  // Below the focused row (else the first selected one) while it is in
  // sight: a keyboard-opened context menu leaves the row it is for showing.
  TPoint KeyboardMenuPoint() override;
  TUniListColumn* FocusedColumn() const { return FFocusedColumn; }
  TCustomUniListItem* HotItem() const { return FHotItem; }
  TUniListColumn* HotColumn() const { return FHotColumn; }
  TUniListColumn* HotColumnHdr() const { return FHotColumnHdr; }
  TCustomUniListItem* SelAnchor() const { return FSelAnchor; }
  TCustomUniListItem* PushedItem() const { return FPushedItem; }
  TCustomUniListItem* DragDropTarget() const { return FDragDropTarget; }
  int DragDropMode() const { return FDragDropMode; }
  HWND HeaderWnd() const { return FHeaderWnd; }
  int HeaderHeight();
  int HeaderGroupHeight();
  uint16_t GetViewState() const { return ViewState; }
  TPoint GetItemDisplaySize() const { return ItemDisplaySize; }
  TPoint GetItemSpacing() const { return ItemSpacing; }
  int GetNumRows() const { return NumRows; }
  int GetNumColumns() const { return NumColumns; }
  int VisibleColumnCount();
  TUniListColumn* GetVisibleColumn(int Index);
  int VisibleColumnIndex(TUniListColumn* Column);

  TUniColumnClickEvent OnColumnClick;
  platform::vcl::TNotifyEvent OnColumnSortingChanged;
  platform::vcl::TNotifyEvent OnSelectionChange;
  TUniListItemEvent OnItemClick;
  TUniListItemExEvent OnItemDblClick;
  TUniListItemExEvent OnItemToggle;

  // Operations.
  void BalanceColumns();
  // The width each visible column needs to show its caption and the cells
  // of every row (or of Rows only) whole, as BalanceColumns sizes them, in
  // visible order.
  std::vector<int> ColumnContentWidths(const std::vector<TCustomUniListItem*>* Rows = nullptr);
  // Widens the visible columns that are narrower than their Contents (as
  // ColumnContentWidths gives them) into the width the view leaves empty,
  // each at most to its contents, in proportion to what each lacks when
  // the room is short. No column narrows.
  void GrowColumnsIntoRoom(const std::vector<int>& Contents);
  void ClearSelection(TCustomUniListItem* ExceptForItem = nullptr);
  void DeleteColumns();
  void DeleteHeaderGroups();
  void DeleteItems();
  int FirstSelectedIndex() const;
  int LastSelectedIndex() const;
  TCustomUniListItem* FirstSelectedItem() const { return GetItem(FirstSelectedIndex()); }
  TCustomUniListItem* LastSelectedItem() const { return GetItem(LastSelectedIndex()); }
  int SelCount() const;
  TUniListColumn* GetSortingColumn() const;
  void InvalidateItem(TCustomUniListItem* Item);
  void InvalidateItem(TCustomUniListItem* Item, TUniListColumn* Column);
  void MakeCellVisible(TCustomUniListItem* Item, TUniListColumn* Column);
  void MakeColumnVisible(TUniListColumn* Column);
  void MakeItemVisible(TCustomUniListItem* Item, bool OnlyVertScroll = false);
  void MakeSelectionVisible();
  void MoveItem(int OldIndex, int NewIndex);
  bool PerformEdit(TCustomUniListItem* Item, TUniListColumn* Column);
  void ResetItemWidth();
  void SetFocusedItem(TCustomUniListItem* Value, TUniListColumn* Column);
  void Sort(TPointerCompareProc ItemCompareProc, void* AppData);
  void DragDrop(TObject* Source, int X, int Y) override;
  void SelectRange(TCustomUniListItem* Item);
  void BeginSelectionChange();
  void EndSelectionChange();
  void SetEditingError(const String& Text);
  platform::vcl::TBalloonHint* EditingErrorHint() const { return FEditingErrorHint; }
  // The editing rectangle of a cell in content coordinates; false when none.
  bool GetEditRect(HDC DC, TCustomUniListItem* Item, TUniListColumn* Column, bool ForEditing, TRect& Rect);
  // Moves the focus as the key would; true when the key counts as handled.
  bool Navigate(uint16_t Key, TShiftState Shift, bool KeepShift);
  // Answers whether an edit began.
  bool EditFocusedCell(uint16_t InjectKey);
  // Opens the focused cell's editor with the characters typed into it.
  bool TypeIntoFocusedCell(const String& Chars);
  // Closes an open cell editor and drops its text: nothing is accepted and
  // no cancel is reported (the owner takes the edit away, as when the user
  // may no longer change the cells).
  void CancelCellEdit();
  // The open cell editor's text goes to its cell now (AcceptEditing). A
  // text the cell cannot take keeps the editor open with its reason shown;
  // otherwise the editor closes, also when the commit raises.
  bool CommitOpenEdit() override;

  // Virtual operations (the contract of the subclasses).
  COLORREF GetColor(int Kind) override;
  int LineScrollSize(bool Vertical) override;
  void GetAvailableRect(TRect& Rect) override;
  void CalcLayout() override;
  void Relayout() override;
  void UpdateScrollBars() override;
  void ScrollContent(int DX, int DY, bool Smooth) override;
  void CreateChildWindows() override;

  virtual void BeginMeasureColumn(HDC /*DC*/, TUniListColumn* /*Column*/) {}
  virtual bool AcceptEditing(TCustomUniListItem* /*Item*/, TUniListColumn* /*Column*/, const String& /*Text*/) {
    return true;
  }
  virtual int GetEditLineHeight();
  virtual bool IsColumnSortable(TUniListColumn* Column) { return Column->ColumnSorting() != ucsDisabled; }
  virtual bool IsColumnClickable(TUniListColumn* /*Column*/) { return false; }
  virtual bool OwnsItem(TCustomUniListItem* Item) { return Item && Item->Owner() == this; }
  virtual bool CanEdit(TCustomUniListItem* Item, TUniListColumn* Column);
  virtual bool CanBeginEdit(TCustomUniListItem* Item, TUniListColumn* Column) { return CanEdit(Item, Column); }
  virtual bool CanNavigateToCell(TCustomUniListItem* /*Item*/, TUniListColumn* /*Column*/, int /*Reason*/) {
    return true;
  }
  virtual void EditCancelled(TCustomUniListItem* /*Item*/, TUniListColumn* /*Column*/) {}
  virtual void ExpandButtonClick(TCustomUniListItem* /*Item*/) {}
  virtual void DoItemClick(TCustomUniListItem* Item);
  virtual void DoColumnClick(TUniListColumn* Column);
  virtual void DoColumnSortingChanged();
  virtual void DoItemDblClick(TCustomUniListItem* Item, TUniListColumn* Column);
  // Fills the prepared menu (subclasses) and pops it up under the cell when it has items.
  virtual void DoCellDropDown(TCustomUniListItem* Item, TUniListColumn* Column, const TRect& ScreenRect,
                              TUBPopupMenu* Menu);
  virtual void ItemNotification(TCustomUniListItem* /*Item*/, int /*Kind*/) {}
  virtual void DoSelectionChange();
  virtual void DoItemToggle(TCustomUniListItem* Item, TUniListColumn* Column);
  virtual void GetAutoCompleteStrings(TCustomUniListItem* /*Item*/, TUniListColumn* /*Column*/,
                                      std::vector<String>& Strings) {
    Strings.clear();
  }
  virtual int GetLayoutMetric(HDC DC, int Kind);
  virtual bool HitTest(int X, int Y, TUniListColumn*& Column, TCustomUniListItem*& Item);
  virtual bool GetItemRect(TCustomUniListItem* Item, TRect& Rect);
  virtual TUniListTextAlign GetCellTextAlign(TCustomUniListItem* /*Item*/, TUniListColumn* Column) {
    return Column ? Column->TextAlign() : ultaLeft;
  }
  virtual bool GridKeyDown(uint16_t Key, TShiftState Shift);
  // A character (WM_CHAR) on the grid: true when it started the focused
  // cell's editing. FromKey: it was made of a key the grid had.
  bool GridCharTyped(char16_t Char, bool FromKey);
  virtual bool GetImageSize(TUniListColumn* Column, TPoint& Size);
  virtual void MeasureCellText(HDC DC, TCustomUniListItem* Item, TPoint& Size, int MaxWidth, bool ForEditing,
                               TUniListColumn* Column);
  virtual void DrawHeaderText(HDC DC, const TRect& Rect, COLORREF LightColor, COLORREF TextColor,
                              TUniListColumn* Column);
  virtual void DrawCellBackground(HDC, const TRect&, COLORREF, TUniListColumn*, TCustomUniListItem*) {}
  virtual void DrawCellImage(HDC DC, const TRect& Rect, const TUniImageAttributes& Attributes, COLORREF BkColor,
                             TUniListColumn* Column, TCustomUniListItem* Item) {
    Item->DrawImage(DC, Rect, Attributes, BkColor, Column);
  }
  virtual void DrawCellText(HDC DC, const TRect& Rect, const TUniTextAttributes& Attributes, TUniListColumn* Column,
                            TCustomUniListItem* Item);
  virtual bool CellKeyDown(uint16_t Key, TShiftState Shift, TUniListColumn* Column, TCustomUniListItem* Item);
  virtual void CheckChildItem(bool Valid);
  virtual int GetCellEditKind(TCustomUniListItem* /*Item*/, TUniListColumn* /*Column*/) { return 0; }
  // The longest text a cell's editor takes (UTF-16 units); 0: no limit.
  virtual int GetCellMaxLength(TCustomUniListItem* /*Item*/, TUniListColumn* /*Column*/) { return 0; }
  virtual void DragDropEx(TObject* /*Source*/, TShiftState /*Shift*/, int /*X*/, int /*Y*/) {}
  virtual void GetDropMode(TObject* Source, TShiftState Shift, int X, int Y, int& Mode, TCustomUniListItem*& Item);

  // The header window's messages.
  LRESULT HeaderWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

 protected:
  friend class TCustomUniListItem;
  friend class TUniListItem;
  friend class TUniListColumn;
  friend class TUniHeaderGroup;
  void CreateParams(platform::vcl::TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void Dispatch(TMessage& Message) override;
  void PaintWindow(HDC DC) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) override;
  void DragOver(TObject* Source, int X, int Y, platform::vcl::TDragState State, bool& Accept) override;
  void Changed(UINT cm) override;
  void ImagesChanged(TUniImageListChange Change) override;

  void RebuildVisibleColumns();
  void ReportSelectionChange();
  void SetHotItem(TCustomUniListItem* Item, TUniListColumn* Column);
  void SetHotColumnHdr(TUniListColumn* Column);
  void SetDropMark(TCustomUniListItem* Item, int Mode);
  bool GetDropMarkRect(TCustomUniListItem* Item, int Mode, TRect& Rect, bool& Line, bool& Vertical);
  void InvalidateDropMark(TCustomUniListItem* Item, int Mode);
  TRect ContentToClient(const TRect& R);
  void MeasureColumnCells(HDC DC, TUniListColumn* Column, int& MinW, int& MinH);
  void UpdateMaxItemWidth(HDC DC);
  int ItemWidth(HDC DC, TCustomUniListItem* Item);
  int RowHeight(TCustomUniListItem* Item) const {
    return Item->DisplayHeight ? Item->DisplayHeight : ItemDisplaySize.Y;
  }
  void LayoutColumns(int AvailableWidth);
  void ItemDestroying(TCustomUniListItem* Item);
  void ColumnDestroying(TUniListColumn* Column);
  bool ExpandButtonRect(TCustomUniListItem* Item, TRect& Rect);
  TUniListColumn* NearestEditableColumn(TCustomUniListItem* Item, TUniListColumn* Column);
  void ClickSelect(TCustomUniListItem* Item, TShiftState Shift);
  void StopEditTimer();
  void DragScrollTick();
  void CancelPending();
  bool FindNextEditableCell(TCustomUniListItem*& Item, TUniListColumn*& Column, int Reason, int Direction);
  void PaintRows(HDC DC, const TRect& Clip, bool Focused);
  void PaintRow(HDC DC, TCustomUniListItem* Item, int Index, bool Focused);
  void PaintCell(HDC DC, const TRect& CellRect, TCustomUniListItem* Item, TUniListColumn* Column,
                 TUniTextAttributes& Attributes, COLORREF BkColor, bool Focused);
  void PaintExpandGlyph(HDC DC, const TRect& Rect, int Glyph, const TUniTextAttributes& Attributes);
  void PaintDropMark(HDC DC);
  void ComputeHeaderMetrics();
  bool CreateHeaderWindow();
  void PaintHeader(HDC DC);
  int DividerAt(int X, int Y);
  void DividerDrag(int Index);
  void ResizeColumnsTo(int Index, int X);
  int SortArrowWidth(HDC DC);
  void HideEditingError();
  void OpenDropDown(TCustomUniListItem* Item, TUniListColumn* Column, const TRect& ClientRect);
  // The hint of a text cut short where the pointer rests (client
  // coordinates): a cell's or a column caption's whole text, with the part
  // of the control it is about. False when the text there shows whole.
  bool CutTextHint(const TPoint& At, String& Text, TRect& Area);
  bool CellTextCut(TCustomUniListItem* Item, TUniListColumn* Column, const TRect& CellRect);
  bool HeaderCaptionRect(HDC DC, TUniListColumn* Column, const RECT& HeaderRect, TRect& Rect);

  bool FAutoEdit = false;
  TPointerList FColumns;
  TCustomUniListItem* FDragDropTarget = nullptr;
  int32_t FDragDropMode = 0;
  platform::vcl::TBalloonHint* FEditingErrorHint = nullptr;
  // While a cell is painted to find out whether its text is cut: the cell,
  // and what the drawing found.
  struct TCutProbe {
    TCustomUniListItem* Item = nullptr;
    TUniListColumn* Column = nullptr;
    bool Cut = false;
  };
  TCutProbe* FCutProbe = nullptr;
  TCustomUniListItem* FFocusedItem = nullptr;
  TUniListColumn* FFocusedColumn = nullptr;
  String FEmptyText;
  TPointerList FHeaderGroups;
  int32_t FHeaderHeight = 0;
  bool FHeaderVisible = false;
  int32_t FHeaderGroupHeight = 0;
  bool FHeaderGroupsVisible = false;
  HWND FHeaderWnd = nullptr;
  TUniListColumn* FHotColumnHdr = nullptr;
  TUniListColumn* FHotColumn = nullptr;
  TCustomUniListItem* FHotItem = nullptr;
  bool FHotTrack = true;
  TPointerList FItems;
  TUniListLayout FLayout = ullListVert;
  TUniListColumn* FMainColumn = nullptr;
  bool FPersistentSelection = true;
  TCustomUniListItem* FPushedItem = nullptr;
  TCustomUniListItem* FSelAnchor = nullptr;
  TUniEditNavigationSettings FEditNavSettings = 0;
  int32_t FIndentLength = 0;
  int32_t FSelectionChangeLock = 0;
  bool FShowRowSeparators = false;
  TUniListTextEditMode FTextEditMode = temSmall;
  bool FRightMouseButtonSelect = true;
  bool FNavigationClicks = false;
  int32_t FIndentLengthDLU = 6;
  TPoint DragScrollDirection;
  TPoint DragStartPos;
  int32_t DragTimerCounter = 0;
  int32_t DragThreshold = 0;
  int32_t ResizeColIndex = -1;
  TUniListColumn* PushColumn = nullptr;
  int32_t MouseMode = 0;
  int32_t MaxItemWidth = 0;
  bool NeedsUpdateMaxItemWidth = true;
  int32_t NumRows = 1, NumColumns = 1;
  TPoint ItemDisplaySize;
  TPoint ItemSpacing;
  uint16_t ViewState = 0;
  TPointerList VisibleColumns;
  bool VisibleColumnsValid = false;
  bool ResizingColumns = false;
  bool FDestroying = false;
  // The cell of the edit under way, so that the commit goes to it.
  TCustomUniListItem* FEditItem = nullptr;
  TUniListColumn** FEditColumnRef = nullptr;
  bool FAutoDragPress = false;
  // Set by CancelCellEdit: the edit under way ends without a commit.
  bool FEditDiscarded = false;
  bool FKeepRefusedEdit = false;

  // One run of the editor on the focused cell, starting with StartText
  // (null: the cell's own text). A refused text to edit again comes back
  // in Refused with Reopen set.
  bool RunCellEditAndReopen(uint16_t InjectKey, const String& Typed);
  bool RunCellEdit(uint16_t InjectKey, const String* StartText, String& Refused, bool& Reopen,
                   const String& Typed = String());
  // A key of the grid's typed a character that is on its way as WM_CHAR:
  // the character, not the key again, starts the cell's editing.
  bool FCellTakesChar = false;
};

class TUniListView : public TCustomUniListView {
 public:
  using TCustomUniListView::TCustomUniListView;
};

// Registers the header window class (done by the first view).
void RegisterListViewHeaderClass();

}  // namespace uni
