#include "libs/uni/src/uni_startup.h"

#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_barviews.h"
#include "libs/uni/src/uni_hooks.h"
#include "libs/uni/src/uni_listview.h"
#include "libs/uni/src/uni_popupanim.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/vcl/vcl_textfield.h"

namespace uni {

using namespace platform::win;

namespace {

int gStarted = 0;
constexpr char16_t ListViewHeaderClass[] = u"ULV_HEADER";
bool gLayeredUpdates = false;

LRESULT WidgetMsgProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* obj = reinterpret_cast<TWidgetMsgHandler*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
  if (Msg == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(LParam);
    obj = cs ? static_cast<TWidgetMsgHandler*>(cs->lpCreateParams) : nullptr;
    SetWindowLongPtrW(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(obj));
    if (obj) obj->Handle = Wnd;
  }
  if (!obj) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  platform::vcl::TMessage m{Msg, WParam, LParam, 0};
  obj->HandleMessage(m);
  if (Msg == WM_NCDESTROY) {
    obj->Handle = nullptr;
    SetWindowLongPtrW(Wnd, GWLP_USERDATA, 0);
  }
  return m.Result;
}

}  // namespace

bool ToolkitInitialized() { return gStarted > 0; }

bool LayeredWindowUpdatesAvailable() { return gLayeredUpdates; }

void InitializeToolkit() {
  if (gStarted++ > 0) return;
  // Image lists: nothing to route, see the header.
  // Popup animation: our window layer has layered attributes, not the
  // function that updates a layered window from a picture.
  gLayeredUpdates = false;
  // Hooks: the procedure table is static; hooks are installed per thread on demand.
  // Toolbars: nothing at start.
  // Bar items: the shared menu and toolbar font.
  RefreshSharedMenuFont();
  // List views: the class of their header windows.
  RegisterListViewHeaderClass();
  // Dialogs: the balloon that says a text field refused a text too long for it.
  platform::vcl::SetTextTooLongHandler(&SayTextTooLong);
  // ... and the one that says a number box refused a character no number
  // is written with.
  platform::vcl::SetNumberCharRefusedHandler(&SayNoNumberCharacter);
  // Widgets: the message window class.
  WNDCLASSEXW existing;
  if (!GetClassInfoExW(nullptr, WidgetMsgHandlerClass, &existing)) {
    WNDCLASSEXW wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WidgetMsgProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszClassName = WidgetMsgHandlerClass;
    RegisterClassExW(&wc);
  }
}

void FinalizeToolkit() {
  if (gStarted <= 0 || --gStarted > 0) return;
  UnregisterClassW(WidgetMsgHandlerClass, nullptr);
  UnregisterClassW(ListViewHeaderClass, nullptr);
  // Dialogs: they hold no process-wide texts; the text and number fields beep again.
  platform::vcl::SetTextTooLongHandler(nullptr);
  platform::vcl::SetNumberCharRefusedHandler(nullptr);
  // Bar items: the shared font and this thread's hidden click window.
  FreeSharedMenuFont();
  FreePostedClickWindow();
  // Toolbars: the list of toolbars in the main window's key handling.
  ClearToolbarList();
  // Hooks: every installed one.
  RemoveAllHooks();
  EndPopupAnimation();
  // Image lists: nothing was routed, nothing to restore.
}

}  // namespace uni
