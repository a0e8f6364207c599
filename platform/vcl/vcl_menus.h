// The popup-menu component base: where a menu was last asked to show, how
// it aligns to that point, which mouse button tracks it, and OnPopup. The
// menus themselves are drawn and run by the toolkit's classes derived from it.
#pragma once

#include "platform/vcl/vcl_classes.h"
#include "platform/vcl/vcl_graphics.h"

namespace platform::vcl {

enum class TPopupAlignment { paLeft, paRight, paCenter };
enum class TTrackButton { tbRightButton, tbLeftButton };

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}

  // Shows the menu at a screen point; the base only notes the point and
  // fires OnPopup.
  virtual void Popup(int X, int Y);
  TPoint PopupPoint() const { return FPopupPoint; }

  TPopupAlignment Alignment = TPopupAlignment::paLeft;
  TTrackButton TrackButton = TTrackButton::tbRightButton;
  TNotifyEvent OnPopup;

 protected:
  void SetPopupPoint(const TPoint& P) { FPopupPoint = P; }
  virtual void DoPopup(TObject* Sender);

 private:
  TPoint FPopupPoint{-1, -1};
};

}  // namespace platform::vcl
