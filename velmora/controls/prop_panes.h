// An owner-drawn, scrolling property sheet: a stack of collapsible
// sections, each a column of labelled blocks, each block a row of widgets.
// The control measures, places, paints and hit-tests every element itself;
// its only native child is the in-place edit box a text widget opens.
// Widths given in units are quarters of the average character width; block
// spacing is in eighths of the line height. GUI thread only.
// The widgets that fill it: prop_panes_widgets.h (text and choice) and
// prop_panes_lists.h (thumbnails and rows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/uni/src/uni_editablecontrol.h"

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
  // Reached by Tab without an editor (chips, a drop-down field): the sheet
  // keeps the keyboard and the widget shows it and answers its keys.
  virtual bool TakesKeys() { return false; }
  virtual void PaintCaption(HDC DC, COLORREF BackColor);
  virtual void Paint(HDC DC, COLORREF BackColor) { PaintCaption(DC, BackColor); }
  virtual void MeasureWidth(HDC DC, const TPoint& Metrics);
  virtual void MeasureHeight(HDC DC);
  virtual void Edit() {}
  // Takes the text of the widget's open editor now (the window closing):
  // true when taken or there is nothing to take, false when refused.
  virtual bool CommitOpenEdit() { return true; }
  // A key the widget uses while its sheet has the keyboard (its balloon
  // closed by Escape...): WantsKey asks, KeyPressed acts.
  virtual bool WantsKey(uint16_t Key, TShiftState Shift) {
    (void)Key, (void)Shift;
    return false;
  }
  virtual void KeyPressed(uint16_t Key, TShiftState Shift) { (void)Key, (void)Shift; }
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
  // The widget the keyboard is on without an editor (see TakesKeys), null
  // when none; setting one gives the sheet the focus.
  TPropWidget* KeyWidget() const { return FKeyWidget; }
  void SetKeyWidget(TPropWidget* Value);
  // Whether a widget shows the keyboard now: it is the key widget and the
  // sheet has the focus.
  bool ShowsKeys(const TPropWidget* Widget);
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
  // The widget whose editor is open, null when none.
  TPropWidget* EditingWidget() const { return FEditingWidget; }
  void SetEditingWidget(TPropWidget* Value) { FEditingWidget = Value; }
  // The open editor's text goes to its widget now, as Enter would give it.
  bool CommitOpenEdit() override;
  // Ends the open editor's loop; its widget does not take the text then.
  void CloseOpenEdit();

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
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 private:
  // The widget that uses the key now, null when none does.
  TPropWidget* KeyTarget(uint16_t Key, TShiftState Shift) const;
  // Whether the sheet uses the key itself now (Tab and Escape on its key
  // widget) or one of its widgets does.
  bool ClaimsKey(uint16_t Key, TShiftState Shift) const;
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
  TPropWidget* FKeyWidget = nullptr;
  TPropWidget* FEditingWidget = nullptr;
  bool FLayoutValid = false;
  bool Sizing = false;
  TPropSection* FAnimating = nullptr;
  bool FDestroying = false;
  bool FTabbedIn = false;  // the first field opens once the Tab is handled
};


}  // namespace velmora
