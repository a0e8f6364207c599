// Window hooks shared per thread: any number of users ask for notices about
// activation, position changes, destruction and retrieved messages, and the
// thread installs one system hook of each kind needed, removed again when
// its last user leaves.
#pragma once

#include <cstdint>

#include "platform/win/win_defs.h"

namespace uni {

enum THookType { htCallWndProc, htCBT, htGetMessage };
using THookTypes = uint32_t;  // bit per THookType
enum THookProcCode { hpSendActivate, hpSendActivateApp, hpSendWindowPosChanged, hpPreDestroy, hpGetMessage };
using THookProcCodes = uint32_t;  // bit per THookProcCode
constexpr THookProcCodes HookCode(THookProcCode c) { return 1u << c; }

// For hpGetMessage: Wnd 0, WParam the removal flag, LParam the MSG*, which
// the procedure may change.
using THookProc = void (*)(THookProcCode Code, platform::win::HWND Wnd, platform::win::WPARAM WParam,
                           platform::win::LPARAM LParam);

void InstallHookProc(void* User, THookProc Proc, THookProcCodes Codes);
void UninstallHookProc(void* User, THookProc Proc);
// Removes every hook of this thread with all its users, as at the toolkit's end.
void RemoveAllHooks();
// The system hook of a kind installed for this thread (null when none); for tests.
platform::win::HHOOK InstalledHookHandle(THookType Kind);

}  // namespace uni
