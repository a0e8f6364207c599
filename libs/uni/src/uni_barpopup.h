// Popup windows, the modal menu loop and the popup-menu component. While a
// menu is in use, TUBModalHandler::Loop holds the mouse capture and takes
// every message of the thread, routing mouse, keys and timers to the views
// until the menu ends; the done action the views recorded is applied after.
// GUI thread only.
#pragma once

#include <memory>

#include "libs/uni/src/uni_barviews.h"
#include "platform/vcl/vcl_menus.h"

namespace uni {

// Sent by a popup window to itself: wParam 1 asks whether it may animate
// (0 allows), 2 tells that an animation ended, 3 that it was shown.
constexpr platform::win::UINT WM_UB_POPUPNOTICE = 0x62E;

class TUBModalHandler {
 public:
  // Uses AExistingWnd, or makes a hidden window of its own; takes the capture.
  explicit TUBModalHandler(platform::win::HWND AExistingWnd);
  ~TUBModalHandler();
  TUBModalHandler(const TUBModalHandler&) = delete;
  TUBModalHandler& operator=(const TUBModalHandler&) = delete;

  void Loop(TUBView* RootView, bool AMouseDown, bool AExecuteSelected, bool TrackRightButton);
  platform::win::HWND Wnd() const { return FWnd; }
  TUBPopupWindow* RootPopup() const { return FRootPopup; }
  void SetRootPopup(TUBPopupWindow* v) { FRootPopup = v; }

 private:
  bool FCreatedWnd = false;
  bool FInited = false;
  platform::win::HWND FWnd = nullptr;
  TUBPopupWindow* FRootPopup = nullptr;
};

// A top-level tool window hosting one popup view.
class TUBPopupWindow : public platform::vcl::TCustomControl {
 public:
  TUBPopupWindow(TComponent* AOwner, TUBView* AParentView, TUBCustomItem* AItem);
  ~TUBPopupWindow() override;

  TUBView* View() const { return FView.get(); }
  virtual void PopupFrameSize(SIZE& Size);
  virtual void PaintScrollArrows(platform::win::HDC DC);
  // Shows the window (animated when the system asks for it) or hides it.
  void ShowPopup();
  void HidePopup();
  TUBAnimationDirection AnimationDirection = 0;

 protected:
  void CreateParams(platform::vcl::TCreateParams& Params) override;
  void CreateHandleDone() override;
  void DestroyWnd() override;
  void Dispatch(platform::vcl::TMessage& Message) override;
  void Paint() override;

 private:
  void PaintFrame(platform::win::HDC DC);
  bool FAccelsVisibilitySet = false;
  std::unique_ptr<TUBView> FView;
};

class TUBPopupMenu : public platform::vcl::TPopupMenu {
 public:
  explicit TUBPopupMenu(TComponent* AOwner);
  ~TUBPopupMenu() override;

  void Popup(int X, int Y) override;
  TUBCustomItem* PopupEx(int X, int Y, bool ReturnClickedItemOnly);
  // Anchored to a control rectangle (screen coordinates); the click that
  // closed the menu on the control does not reach it.
  TUBCustomItem* PopupEx(platform::win::HWND Wnd, const TRect& ControlRect, bool ReturnClickedItemOnly);
  bool IsShortCut(const platform::win::MSG& Message);

  TUBRootItem* Items() const { return FItem.get(); }
  int MinPopupWidth = 0;
  bool AutoSelectFirst = false;
  TUniImageList* Images() const { return FItem->SubMenuImages(); }
  void SetImages(TUniImageList* v) { FItem->SetSubMenuImages(v); }
  TUBCustomItem* LinkSubitems() const { return FItem->LinkSubitems(); }
  void SetLinkSubitems(TUBCustomItem* v) { FItem->SetLinkSubitems(v); }
  TUBItemOptions Options() const { return FItem->Options(); }
  void SetOptions(TUBItemOptions v) { FItem->SetOptions(v); }

 private:
  TUBPopupAlignment ItemAlignment() const;
  std::unique_ptr<TUBRootItem> FItem;
};

// The last mouse position a loop saw (screen); reset makes the loop read
// the cursor again.
void ResetLastMousePos();

}  // namespace uni
