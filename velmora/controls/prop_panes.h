// An owner-drawn, scrolling property sheet: a stack of collapsible
// sections, each a column of labelled blocks, each block a row of widgets.
// The control measures, places, paints and hit-tests every element itself;
// its only native child is the in-place edit box a text widget opens.
// Widths given in units are quarters of the average character width; block
// spacing is in eighths of the line height. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/uni/src/uni_editablecontrol.h"

namespace platform::vcl {
class TBalloonHint;
}
namespace uni {
class TUBPopupMenu;
}

namespace velmora {

using platform::rtl::String;
using platform::rtl::TPoint;
using platform::rtl::TRect;
using platform::vcl::TShiftState;
using platform::win::COLORREF;
using platform::win::HDC;

class TPropCtl;
class TPropSection;
class TPropBlock;
class TPropWidget;

// Moves the editing on: WParam the widget, LParam 1 first, 2 next, 3 previous.
constexpr unsigned UM_PROP_FOCUS = 0x62A;

class TPropElement {
 public:
  explicit TPropElement(TPropCtl* ACtl) : FCtl(ACtl) {}
  virtual ~TPropElement();
  TPropElement(const TPropElement&) = delete;
  TPropElement& operator=(const TPropElement&) = delete;

  TPropCtl* Ctl() const { return FCtl; }
  bool Disabled() const { return FDisabled; }
  void SetDisabled(bool Value);

  virtual void Changed() {}
  // Code 0 move, 1 left press, 2 right press, -1 and -2 their releases;
  // the point is relative to the element.
  virtual void MouseEvent(int Code, TShiftState Shift, const TPoint& Point);
  virtual void MouseLeave();
  virtual void HotChanged() {}

 protected:
  TPropCtl* FCtl;
  bool FDisabled = false;
};

class TPropSection : public TPropElement {
 public:
  TPropSection(TPropCtl* ACtl, const String& ACaption, int AIndex = -1);
  ~TPropSection() override;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  bool Collapsed() const { return FCollapsed; }
  bool Collapsible() const { return FCollapsible; }
  int BlockCount() const { return static_cast<int>(FBlocks.size()); }
  TPropBlock* Block(int Index) const { return FBlocks[Index]; }
  void Invalidate(bool HeaderOnly);

  virtual void GetMargins(HDC DC, const TPoint& Metrics, TRect& Margins);
  virtual void Paint(HDC DC, const TPoint& Metrics, int Width, COLORREF BackColor);
  void Changed() override { Invalidate(false); }
  void MouseEvent(int Code, TShiftState Shift, const TPoint& Point) override;
  void HotChanged() override { Invalidate(true); }

  void Measure(HDC DC, const TPoint& Metrics);
  void Layout(HDC DC, const TPoint& Metrics, int Width);

  int HeaderHeight = 0, CollapsedHeight = 0, ExpandedHeight = 0;
  TPoint ContentSize;
  int Position = 0;
  int MinWidth = 0, ArrowWidth = 0, SideLabelIndent = 0;

 protected:
  friend class TPropBlock;
  friend class TPropCtl;
  String FCaption;
  bool FCollapsed = false;
  bool FCollapsible = true;
  std::vector<TPropBlock*> FBlocks;  // owned
};

class TPropBlock : public TPropElement {
 public:
  TPropBlock(TPropSection* ASection, const String& ACaption, int AIndex = -1);
  ~TPropBlock() override;

  TPropSection* Section() const { return FSection; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  bool LabelOnTop() const { return FLabelOnTop; }
  void SetLabelOnTop(bool Value);
  int SpaceBefore() const { return FSpaceBefore; }
  void SetSpaceBefore(int Value);
  int SpaceAfter() const { return FSpaceAfter; }
  void SetSpaceAfter(int Value);
  int WidgetCount() const { return static_cast<int>(FWidgets.size()); }
  TPropWidget* Widget(int Index) const { return FWidgets[Index]; }
  void Invalidate();

  virtual void PaintLabel(HDC DC, COLORREF BackColor);
  virtual void Paint(HDC DC, COLORREF BackColor);
  virtual void Measure(HDC DC, const TPoint& Metrics);
  virtual void Layout(HDC DC, const TPoint& Metrics, int Width);
  void Changed() override { Invalidate(); }
  void HotChanged() override { Invalidate(); }

  TPoint LabelSize, ContentSize, ContentPos, LabelOffset;
  int MinContentWidth = 0, SpaceBeforePx = 0, SpaceAfterPx = 0;

 protected:
  friend class TPropWidget;
  friend class TPropCtl;
  TPropSection* FSection;
  String FCaption;
  bool FLabelOnTop = false;
  std::vector<TPropWidget*> FWidgets;  // owned
  int FSpaceBefore = 0, FSpaceAfter = 0;
};

class TPropWidget : public TPropElement {
 public:
  TPropWidget(TPropBlock* ABlock, const String& ACaption, int AIndex = -1);
  ~TPropWidget() override;

  TPropBlock* Block() const { return FBlock; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  int MinWidth() const { return FMinWidth; }
  void SetMinWidth(int Value);
  int MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int Value);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  // Disabled itself, or its block or section.
  bool EffectivelyDisabled() const;
  // The content rectangle in content coordinates.
  TRect ContentRect() const;
  void Invalidate(const TRect* SubR = nullptr);

  virtual bool CanEdit() { return false; }
  virtual void PaintCaption(HDC DC, COLORREF BackColor);
  virtual void Paint(HDC DC, COLORREF BackColor) { PaintCaption(DC, BackColor); }
  virtual void MeasureWidth(HDC DC, const TPoint& Metrics);
  virtual void MeasureHeight(HDC DC);
  virtual void Edit() {}
  void Changed() override { Invalidate(); }
  void HotChanged() override { Invalidate(); }

  TPoint LabelSize;
  int ContentWidth = 0, ContentAscent = 0, ContentDescent = 0;
  TPoint ContentPos;
  int MinContentWidth = 0, MaxContentWidth = 0, SpaceBeforePx = 0, SpaceAfterPx = 0;
  bool SBExtend = false;

 protected:
  TPropBlock* FBlock;
  String FCaption;
  int FMinWidth = 10, FMaxWidth = 1000;
  bool FTabStop = true;
};

class TPropCtl : public uni::TEditableControl {
 public:
  explicit TPropCtl(platform::vcl::TComponent* AOwner);
  ~TPropCtl() override;

  void InvalidateLayout();
  void RefreshLayout();
  int GetMinWidth();
  TPropSection* GetSection(int Index) const { return FSections[Index]; }
  int SectionCount() const { return static_cast<int>(FSections.size()); }
  int GetVerticalScrollBarExtension();
  void ScrollToRect(const TRect& R);
  TPropElement* CaptureElement() const { return FCaptureElement; }
  void SetCaptureElement(TPropElement* Value);
  TPropElement* HotElement() const { return FHotElement; }
  void SetHotElement(TPropElement* Value);
  TPropElement* TrackingElement() const { return FTrackingElement; }
  void SetTrackingElement(TPropElement* Value);
  bool AlignRight() const { return FAlignRight; }
  void SetAlignRight(bool Value);
  bool LayoutValid() const { return FLayoutValid; }
  bool ShowBorder() const { return FShowBorder; }
  void SetShowBorder(bool Value) { FShowBorder = Value; }
  TPropSection* Animating() const { return FAnimating; }
  // The scroll position (content coordinates of the client's top-left).
  TPoint ScrollPos();
  // The element under a content point, and the point relative to it.
  TPropElement* HitTest(TPoint P, TPoint& Local);
  // Forgets an element that is being destroyed or disabled.
  void ElementGone(TPropElement* Element);

  virtual void ScrollContent(int DX, int DY, bool Smooth);
  virtual int GetLineScrollSize(int Bar) { (void)Bar; return 16; }
  virtual void UpdateScrollBars();

  // Measures and places everything now.
  void Layout();
  // Metrics of the control's font: (average character width, line height).
  TPoint Metrics(HDC DC);
  // Runs the collapse animation of the section (a left press on its bar).
  void ToggleSection(TPropSection* Section);

  TPoint ContentSize;
  int LayoutWidth = 0;
  int MinWidth = 0;

  // Called with each animation frame (tests count them).
  std::function<void(TPropSection*)> OnAnimationFrame;

 protected:
  friend class TPropSection;
  void CreateWnd() override;
  void Dispatch(platform::vcl::TMessage& Message) override;
  void PaintWindow(HDC DC) override;
  void MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;

 private:
  void MouseDispatch(int Code, TShiftState Shift, int X, int Y);
  void FocusChain(TPropWidget* From, int Mode);
  std::vector<TPropWidget*> AllWidgets() const;
  TPoint AvailableSize();
  void Scroll(int Bar, int Code, int TrackPos);

  bool FShowBorder = false;
  int FUpdateCounter = 0;
  std::vector<TPropSection*> FSections;  // owned
  bool FAlignRight = false;
  TPropElement* FHotElement = nullptr;
  TPropElement* FCaptureElement = nullptr;
  TPropElement* FTrackingElement = nullptr;
  bool FLayoutValid = false;
  bool Sizing = false;
  TPropSection* FAnimating = nullptr;
  bool FDestroying = false;
};

// ------------------------------------------------------------------ text widget

enum TPropTextAlign { ptaLeft, ptaCenter };
enum TPropDropDownStyle { ddNone, ddList };

class TPropCustomTextWidget : public TPropWidget {
 public:
  using TPropPrepareAutoComplete = std::function<void(TPropCustomTextWidget* Sender, std::vector<String>& Strings)>;
  using TPropDropDown =
      std::function<void(TPropCustomTextWidget* Sender, uni::TUBPopupMenu*& PopupMenu, const TRect& R)>;

  TPropCustomTextWidget(TPropBlock* ABlock, const String& ACaption, int AIndex = -1);
  ~TPropCustomTextWidget() override;

  const String& Text() const { return FText; }
  void SetText(const String& Value);
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);
  TPropTextAlign TextAlign() const { return FTextAlign; }
  void SetTextAlign(TPropTextAlign Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  TPropDropDownStyle DropDownStyle() const { return FDropDownStyle; }
  void SetDropDownStyle(TPropDropDownStyle Value);
  int NumLines() const { return FNumLines; }
  void SetNumLines(int Value) { FNumLines = Value; }
  bool ExplicitAccept() const { return FExplicitAccept; }
  void SetExplicitAccept(bool Value) { FExplicitAccept = Value; }
  void SetEditError(const String& AText);
  platform::vcl::TBalloonHint* EditErrorHint() const { return FEditErrorHint.get(); }
  bool IsFocused = false;

  bool CanEdit() override { return FDropDownStyle == ddNone && !FReadOnly; }
  bool MakeVisible();
  void Edit() override;
  void DropDown();
  void Paint(HDC DC, COLORREF BackColor) override;
  void MeasureHeight(HDC DC) override;
  void MouseEvent(int Code, TShiftState Shift, const TPoint& Point) override;

  virtual bool AcceptText(String& AText) { (void)AText; return true; }
  virtual void PrepareAutoComplete(std::vector<String>& Strings);
  virtual void DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R);

  TPropPrepareAutoComplete OnPrepareAutoComplete;
  TPropDropDown OnDropDown;
  // Where the edit box comes from: the control's edit service unless a
  // test stands in for the person typing.
  std::function<bool(String& Text, TRect Rect, uni::TEditStatus& Status)> OnRunEdit;

 protected:
  String FText;
  TPropTextAlign FTextAlign = ptaLeft;
  bool FReadOnly = false;
  TPropDropDownStyle FDropDownStyle = ddNone;
  int FNumLines = 1;
  String FEmptyText;
  bool FExplicitAccept = false;
  std::unique_ptr<platform::vcl::TBalloonHint> FEditErrorHint;
};

class TPropTextWidget : public TPropCustomTextWidget {
 public:
  using TPropCustomTextWidget::TPropCustomTextWidget;
};

// ------------------------------------------------------------------ choice widget

enum TSelectedState { ssUnselected, ssSelected, ssUnknown };

class TPropChoiceWidget;

class TPropChoiceItem {
 public:
  TPropChoiceItem(TPropChoiceWidget* AOwner, const String& ACaption);
  virtual ~TPropChoiceItem();
  TPropChoiceItem(const TPropChoiceItem&) = delete;
  TPropChoiceItem& operator=(const TPropChoiceItem&) = delete;

  TPropChoiceWidget* Owner() const { return FOwner; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  TSelectedState SelectedState() const { return FSelectedState; }
  void SetSelectedState(TSelectedState Value);
  bool Selected() const { return FSelectedState == ssSelected; }
  void SetSelected(bool Value) { SetSelectedState(Value ? ssSelected : ssUnselected); }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  const TRect& Bounds() const { return FBounds; }

  virtual void Paint(HDC DC, const TRect& R, COLORREF FaceColor, bool Disabled);
  virtual void Measure(HDC DC, const TPoint& Metrics);

  int ContentWidth = 0;

 protected:
  friend class TPropChoiceWidget;
  TPropChoiceWidget* FOwner;
  String FCaption;
  TRect FBounds;
  TSelectedState FSelectedState = ssUnselected;
  int32_t FTag = 0;
};

class TPropChoiceWidget : public TPropWidget {
 public:
  using TPropChoiceItemEvent = std::function<void(TPropChoiceWidget* Sender, TPropChoiceItem* Item)>;

  TPropChoiceWidget(TPropBlock* ABlock, const String& ACaption, int AIndex = -1);
  ~TPropChoiceWidget() override;

  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TPropChoiceItem* GetItem(int Index) const { return FItems[Index]; }
  void DeleteItems();
  int FirstSelectedIndex() const;
  void LockChange() { ++SelChangeLock; }
  void UnlockChange();
  void ClearSelection(TPropChoiceItem* ExceptForItem = nullptr);
  // A chip's state changed.
  void CountSelChange();

  virtual void SelChange();
  virtual void ItemClick(TPropChoiceItem* Item);

  void MeasureWidth(HDC DC, const TPoint& Metrics) override;
  void MeasureHeight(HDC DC) override;
  void Paint(HDC DC, COLORREF BackColor) override;
  void MouseEvent(int Code, TShiftState Shift, const TPoint& Point) override;
  void MouseLeave() override;

  bool AutoSelect = true;
  bool MultiSelect = false;
  platform::vcl::TNotifyEvent OnSelChange;
  TPropChoiceItemEvent OnItemClick;
  TPoint ItemMargins;
  int SelChangeLock = 0, SelChangeCounter = 0;
  TPropChoiceItem* HotItem = nullptr;
  TPropChoiceItem* PushedItem = nullptr;

 protected:
  friend class TPropChoiceItem;
  std::vector<TPropChoiceItem*> FItems;  // owned
};

// ------------------------------------------------------------------ tiles and rows

// A click on a tile or row: button 1 left, 2 right; DefaultHandler true
// opens the drop-down menu after the handler.
using TPropItemClickEvent = std::function<void(TPropWidget* Sender, int ButtonIndex, bool& DefaultHandler)>;
using TPropListDropDown = std::function<void(TPropWidget* Sender, uni::TUBPopupMenu*& PopupMenu, const TRect& R)>;

class TPropImgList;

class TPropImgListItem {
 public:
  // ASize is the picture's at 96 DPI, grown with the density of the sheet's
  // form; the tile adds a 2-pixel border on every side.
  TPropImgListItem(TPropImgList* AOwner, const TPoint& ASize);
  virtual ~TPropImgListItem();
  TPropImgListItem(const TPropImgListItem&) = delete;
  TPropImgListItem& operator=(const TPropImgListItem&) = delete;

  TPropImgList* Owner() const { return FOwner; }
  const TPoint& Size() const { return FSize; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool Value);
  virtual void Paint(HDC DC, const TRect& R, COLORREF BackColor) { (void)DC, (void)R, (void)BackColor; }

  TPoint Pos;

 protected:
  friend class TPropImgList;
  TPropImgList* FOwner;
  TPoint FSize;
  bool FSelected = false;
};

class TPropImgList : public TPropWidget {
 public:
  TPropImgList(TPropBlock* ABlock, const String& ACaption, int AIndex = -1);
  ~TPropImgList() override;

  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TPropImgListItem* GetItem(int Index) const { return FItems[Index]; }
  void DeleteItems();
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);
  TPropImgListItem* DropDownItem() const { return FDropDownItem; }

  virtual void DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R);
  virtual void ItemClick(TPropImgListItem* Item, int ButtonIndex);
  virtual void ItemMouseEvent(TPropImgListItem* Item, int Code, TShiftState Shift);

  void MeasureWidth(HDC DC, const TPoint& Metrics) override;
  void MeasureHeight(HDC DC) override;
  void Paint(HDC DC, COLORREF BackColor) override;
  void MouseEvent(int Code, TShiftState Shift, const TPoint& Point) override;
  void MouseLeave() override;

  TPropItemClickEvent OnItemClick;
  TPropListDropDown OnDropDown;
  TPoint ItemSpacing;
  TPropImgListItem* HotItem = nullptr;
  TPropImgListItem* PushedItem = nullptr;

 protected:
  friend class TPropImgListItem;
  std::vector<TPropImgListItem*> FItems;  // owned
  String FEmptyText;
  TPropImgListItem* FDropDownItem = nullptr;
  TPropImgList** FSelfReference = nullptr;
};

enum TPropCheckState { pcsNone, pcsUnchecked, pcsChecked };

class TPropVList;

class TPropVListItem {
 public:
  TPropVListItem(TPropVList* AOwner, const String& AText);
  virtual ~TPropVListItem();
  TPropVListItem(const TPropVListItem&) = delete;
  TPropVListItem& operator=(const TPropVListItem&) = delete;

  TPropVList* Owner() const { return FOwner; }
  const String& Text() const { return FText; }
  void SetText(const String& Value);
  int LevelIndent() const { return FLevelIndent; }
  void SetLevelIndent(int Value);
  TPropCheckState CheckState() const { return FCheckState; }
  void SetCheckState(TPropCheckState Value);

 protected:
  friend class TPropVList;
  TPropVList* FOwner;
  String FText;
  int FLevelIndent = 0;
  TPropCheckState FCheckState = pcsNone;
};

class TPropVList : public TPropWidget {
 public:
  TPropVList(TPropBlock* ABlock, const String& ACaption, int AIndex = -1);
  ~TPropVList() override;

  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TPropVListItem* GetItem(int Index) const { return FItems[Index]; }
  void DeleteItems();
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);
  TPropVListItem* DropDownItem() const { return FDropDownItem; }

  virtual void DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R);
  void ItemClick(TPropVListItem* Item, int ButtonIndex);

  void MeasureWidth(HDC DC, const TPoint& Metrics) override;
  void MeasureHeight(HDC DC) override;
  void Paint(HDC DC, COLORREF BackColor) override;
  void MouseEvent(int Code, TShiftState Shift, const TPoint& Point) override;
  void MouseLeave() override;

  TPropItemClickEvent OnItemClick;
  TPropListDropDown OnDropDown;
  int ItemHeight = 0, LevelIndentPixels = 0;
  TPropVListItem* HotItem = nullptr;
  TPropVListItem* PushedItem = nullptr;

 protected:
  friend class TPropVListItem;
  std::vector<TPropVListItem*> FItems;  // owned
  String FEmptyText;
  TPropVListItem* FDropDownItem = nullptr;
  TPropVList** FSelfReference = nullptr;
};

}  // namespace velmora
