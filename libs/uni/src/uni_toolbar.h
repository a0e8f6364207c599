// Toolbars and the menu bar: a windowed control showing a root item's
// subitems as buttons in one row or column. What does not fit hides behind
// a chevron that opens a popup of the hidden items ("More Buttons"). With
// MenuBar set it is the application's menu bar, driven from the keyboard
// (Alt, F10, Alt+letter) through a modal toolbar loop. Toolbars also fire
// the shortcuts of their items. GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_barviewers.h"

namespace uni {

class TUBCustomToolbar;

// Arranging and auto-sizing of a bar.
class TUBBarControl : public platform::vcl::TCustomControl {
 public:
  explicit TUBBarControl(TComponent* AOwner);

  bool AutoResize() const { return FAutoResize; }
  void SetAutoResize(bool v);
  // Arranging waits for the last EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  void Arrange();
  virtual void ArrangeItems(bool CanMoveControls, TPoint& Size) = 0;
  virtual void GetBaseSize(TPoint& ASize) = 0;
  virtual bool KeepsAllItems() { return true; }
  virtual void SizeChanging(int, int) {}
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetParent(platform::vcl::TWinControl* AParent) override;

 protected:
  void AlignControls(TRect& Rect) override;
  bool FAutoResize = true;
  int32_t FUpdatingBounds = 0;
  int32_t FDisableArrange = 0;
  bool FArrangeNeeded = false;
  int32_t FDisableAlignArrange = 0;
};

class TUBToolbarView : public TUBView {
 public:
  TUBToolbarView(TUBCustomToolbar* AToolbar, TUBCustomItem* ARootItem);
  void ApplySize(int Width, int Height) override;
  void RecalcPositions(TPoint& Size) override;
  TUBCustomItem* ChevronItem() override;
  void ContentMargins(TRect& R) override;
  platform::win::HFONT GetFont() override;
  // The size the items take in one row at the given available length,
  // without moving anything.
  TPoint QuerySize(int AvailableLength);

 private:
  TUBCustomToolbar* FToolbar;
};

class TUBChevronItem : public TUBCustomItem {
 public:
  explicit TUBChevronItem(TUBCustomToolbar* AToolbar);
  TUBView* ChevronSourceView() override;
  TUBItemViewer* CreateViewer(TUBView* View, int GroupLevel) override;

 private:
  TUBCustomToolbar* FToolbar;
};

class TUBChevronItemViewer : public TUBItemViewer {
 public:
  using TUBItemViewer::TUBItemViewer;
  void PaintItem(platform::win::HDC DC, TBarPainter& Painter, uint32_t Flags, COLORREF BkColor,
                 const RECT& R) override;
};

enum TUBShrinkMode { ubsmChevron, ubsmNone };
using TUBShortCutEvent = std::function<void(platform::win::MSG& Msg, bool& Handled)>;

class TUBCustomToolbar : public TUBBarControl {
 public:
  explicit TUBCustomToolbar(TComponent* AOwner);
  ~TUBCustomToolbar() override;

  void ArrangeItems(bool CanMoveControls, TPoint& Size) override;
  void GetBaseSize(TPoint& ASize) override;
  bool KeepsAllItems() override { return FShrinkMode == ubsmNone; }
  // Starts keyboard navigation: Key 0 selects the first item; else the item
  // with that access key runs (or, on a menu bar, is selected when several share it).
  bool KeyboardOpen(char16_t Key, bool RequirePrimaryAccel);
  // OnShortCut first, then the items' shortcuts.
  bool IsAccelerator(const platform::win::MSG& Message);
  void BeginUpdate() { FView->BeginUpdate(); }
  void EndUpdate() { FView->EndUpdate(); }

  TUBRootItem* Items() const { return FRootItem.get(); }
  TUBToolbarView* View() const { return FView.get(); }
  TUBChevronItem* ChevronItem() const { return FChevronItem.get(); }
  TPoint BaseSize() const { return FBaseSize; }
  bool MenuBar() const { return FMenuBar; }
  void SetMenuBar(bool v);
  bool ProcessShortCuts() const { return FProcessShortCuts; }
  void SetProcessShortCuts(bool v);
  TUBShrinkMode ShrinkMode() const { return FShrinkMode; }
  void SetShrinkMode(TUBShrinkMode v);
  bool SystemFont() const { return FSystemFont; }
  void SetSystemFont(bool v);
  bool UseThemeBackground() const { return FUseThemeBackground; }
  void SetUseThemeBackground(bool v);
  bool Vertical() const { return FVertical; }
  void SetVertical(bool v);
  platform::vcl::TColor EdgeBottomColor() const { return FEdgeBottomColor; }
  void SetEdgeBottomColor(platform::vcl::TColor v);
  String ChevronHint() const { return FChevronItem->Hint(); }
  void SetChevronHint(const String& v);
  TUniImageList* Images() const { return FRootItem->SubMenuImages(); }
  void SetImages(TUniImageList* v) { FRootItem->SetSubMenuImages(v); }
  TUBCustomItem* LinkSubitems() const { return FRootItem->LinkSubitems(); }
  void SetLinkSubitems(TUBCustomItem* v) { FRootItem->SetLinkSubitems(v); }
  TUBItemOptions Options() const { return FRootItem->Options(); }
  void SetOptions(TUBItemOptions v) { FRootItem->SetOptions(v); }
  TUBToolbarDisplayMode DisplayMode() const { return FView->ToolbarDisplayMode(); }
  void SetDisplayMode(TUBToolbarDisplayMode v);
  COLORREF EffectiveBkColor = 0;
  // A toolbar that is a Tab stop (no menu bar) keeps the keys on one of its
  // items, framed while it has the focus: Left and Right move to the next,
  // Space, Enter, Down and F4 use it (a submenu drops down below it). Null
  // when it has none.
  TUBItemViewer* KeyViewer();

  TUBShortCutEvent OnShortCut;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void Paint() override;
  void MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;

 private:
  friend class TUBToolbarView;
  friend void ClearToolbarList();
  void UpdateHookRegistration();
  void EraseBackground(platform::win::HDC DC);
  void Deselect();
  bool TakesKeys() const { return TabStop() && !FMenuBar; }
  void UseKeyViewer(TUBItemViewer* Viewer);

  TPoint FBaseSize;
  std::unique_ptr<TUBChevronItem> FChevronItem;
  bool FIgnoreMouseLeave = false;
  std::unique_ptr<TUBRootItem> FRootItem;
  bool FMenuBar = false;
  bool FProcessShortCuts = false;
  bool FMainWindowHookInstalled = false;
  TUBShrinkMode FShrinkMode = ubsmChevron;
  bool FSystemFont = false;
  bool FUseThemeBackground = true;
  bool FVertical = false;
  TUBCustomItem* FKeyItem = nullptr;  // checked against the items before each use
  platform::vcl::TColor FEdgeBottomColor = platform::vcl::clDefault;
  std::unique_ptr<TUBToolbarView> FView;
};

// The toolbars that take part in the main window's key handling; the
// toolkit's end empties the list and removes the main-window hook.
void ClearToolbarList();
int ToolbarListCount();

class TUBToolbar : public TUBCustomToolbar {
 public:
  using TUBCustomToolbar::TUBCustomToolbar;
};

}  // namespace uni
