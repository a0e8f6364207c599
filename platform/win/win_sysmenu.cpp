/*
 * Keeps the state of a window's system menu as a list of disabled commands on the window itself,
 * with no menu object behind it. GetSystemMenu hands out the window's handle as the menu, and
 * EnableMenuItem and GetMenuState turn it back into the window through MenuWindow before they read
 * or change the list. Only a change to SC_CLOSE is passed on to the backend.
 */
#include <algorithm>

#include "platform/win/win_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace {

// The entries a window menu holds.
constexpr UINT kEntries[] = {static_cast<UINT>(SC_RESTORE),  static_cast<UINT>(SC_MOVE),
                             static_cast<UINT>(SC_SIZE),     static_cast<UINT>(SC_MINIMIZE),
                             static_cast<UINT>(SC_MAXIMIZE), static_cast<UINT>(SC_CLOSE)};

// A window menu's handle is its window's handle: the layer has no other menus.
Window* MenuWindow(HMENU menu, UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) return nullptr;
  if (std::find(std::begin(kEntries), std::end(kEntries), item) == std::end(kEntries)) return nullptr;
  Window* w = W(reinterpret_cast<HWND>(menu));
  return w && !(w->style & WS_CHILD) ? w : nullptr;
}

// Greyed and disabled are not told apart: either flag reads back as both.
int StateOf(const Window* w, UINT item) { return IsSysCommandDisabled(w, item) ? MF_GRAYED | MF_DISABLED : MF_ENABLED; }

}  // namespace

bool detail::IsSysCommandDisabled(const Window* w, UINT command) {
  return std::find(w->disabledSysCommands.begin(), w->disabledSysCommands.end(), command) !=
         w->disabledSysCommands.end();
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  Window* w = W(hwnd);
  if (!w || (w->style & WS_CHILD)) return nullptr;
  if (revert) {
    // Read before the list is emptied, or the backend would not learn that closing is allowed
    // again.
    bool closeWasDisabled = IsSysCommandDisabled(w, SC_CLOSE);
    w->disabledSysCommands.clear();
    if (closeWasDisabled) Backend().WindowCloseEnabled(hwnd, true);
    return nullptr;
  }
  return reinterpret_cast<HMENU>(hwnd);
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  Window* w = MenuWindow(menu, item, flags);
  if (!w) return -1;
  int previous = StateOf(w, item);
  bool disable = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
  auto& list = w->disabledSysCommands;
  if (disable && previous == MF_ENABLED) list.push_back(item);
  if (!disable) list.erase(std::remove(list.begin(), list.end(), item), list.end());
  // Told only on a change: disabling an enabled SC_CLOSE compares true with false and calls;
  // disabling it again compares true with true and does not.
  if (item == SC_CLOSE && disable != (previous != MF_ENABLED)) Backend().WindowCloseEnabled(w->handle, !disable);
  return previous;
}

int GetMenuState(HMENU menu, UINT item, UINT flags) {
  Window* w = MenuWindow(menu, item, flags);
  return w ? StateOf(w, item) : -1;
}

}  // namespace platform::win
