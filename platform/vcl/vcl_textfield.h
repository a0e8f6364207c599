// Text fields and their keys: what a key typed into an edit, a memo or an
// editable combo box does there comes before what a menu or a page would
// do with it.
#pragma once

#include <cstdint>

#include "platform/vcl/vcl_controls.h"

namespace platform::vcl {

// Whether the window is a text field: it keeps a caret and a selection (an
// edit, a memo, an editable combo box), as WM_GETDLGCODE tells.
bool IsTextField(platform::win::HWND wnd);
// Whether a text field uses the key itself: typing, moving the caret,
// selecting, the clipboard and undo. Function keys, Alt and the other Ctrl
// combinations are left to the program's shortcuts.
bool IsTextFieldKey(uint16_t key, TShiftState shift);
// Whether the key, with Ctrl among the modifiers held now, still types a
// printable character: AltGr arrives as Ctrl+Alt, and on a key where the
// user's layout has a character there ("@", "€", "ł") it types it, in every
// field, and is never a shortcut.
bool IsAltGrCharacterKey(uint16_t key);

}  // namespace platform::vcl
