// The system edit window class, "EDIT", for code that makes its editors
// with CreateWindowEx and subclasses them. Each such window is served by an
// edit control (a memo with ES_MULTILINE) made with the window and freed
// with it; the window's own parent hears of changes through WM_COMMAND.
#pragma once

#include "platform/vcl/vcl_edit_text.h"

namespace platform::vcl {

// Styles of edit windows (Win32 numbers).
constexpr platform::win::DWORD ES_LEFT = 0x0000, ES_CENTER = 0x0001, ES_RIGHT = 0x0002, ES_MULTILINE = 0x0004,
                               ES_UPPERCASE = 0x0008, ES_LOWERCASE = 0x0010, ES_PASSWORD = 0x0020,
                               ES_AUTOVSCROLL = 0x0040, ES_AUTOHSCROLL = 0x0080, ES_NOHIDESEL = 0x0100,
                               ES_READONLY = 0x0800, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;

// Registers "EDIT" once; the application object does it when it is made.
void RegisterEditClass();

}  // namespace platform::vcl
