/*
 * Stores the requested point before firing OnPopup, so that a handler can read PopupPoint.
 */
#include "platform/vcl/vcl_menus.h"

namespace platform::vcl {

void TPopupMenu::Popup(int X, int Y) {
  FPopupPoint = TPoint{X, Y};
  DoPopup(this);
}

void TPopupMenu::DoPopup(TObject* Sender) {
  if (OnPopup) OnPopup(Sender);
}

}  // namespace platform::vcl
