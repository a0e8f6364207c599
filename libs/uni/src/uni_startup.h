// The toolkit's process-wide start and end: run once before the main form
// exists and once after it is gone, in this order at the start and in the
// reverse order at the end. Image-list drawing needs no routing here (every
// image-list drawing already goes through the one alpha-correct image
// list); the popup animation learns whether the window layer offers
// layered-window updates; the shared menu and toolbar font is made from the
// system's menu font; the window class of the widgets' message windows is
// registered, and so is the list views' header class. The end also lets go
// of what the bar and menu code holds: the shared font and the hidden window
// of posted clicks, the list of toolbars in the main window's key handling,
// and every installed hook. Main thread only.
#pragma once

#include "platform/vcl/vcl_controls.h"
#include "platform/win/win_user.h"

namespace uni {

// The window class whose windows hand every message to an object.
constexpr char16_t WidgetMsgHandlerClass[] = u"UNIWINWIDGET_MSG_HANDLER";

// An object served by a window of WidgetMsgHandlerClass: pass it as the
// creation parameter of CreateWindowEx; the window stores it, sets Handle and
// hands it every message until WM_NCDESTROY, after which Handle is null.
class TWidgetMsgHandler {
 public:
  virtual ~TWidgetMsgHandler() = default;
  virtual void HandleMessage(platform::vcl::TMessage& Message) = 0;
  platform::win::HWND Handle = nullptr;
};

// Each runs its steps once; a second call does nothing, and the end runs
// only after the start.
void InitializeToolkit();
void FinalizeToolkit();
bool ToolkitInitialized();
// Whether the window layer offers layered-window updates; without them
// popups appear without the layered animation.
bool LayeredWindowUpdatesAvailable();

}  // namespace uni
