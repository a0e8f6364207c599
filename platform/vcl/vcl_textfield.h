// Text fields and their keys: what a key typed into an edit, a memo or an
// editable combo box does there comes before what a menu or a page would
// do with it.
#pragma once

#include <cstdint>
#include <functional>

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

// A text field refused what the user typed or pasted because the field
// would then pass its longest text (MaxLength): `length` is how long the
// refused piece was, in UTF-16 units, as MaxLength counts. The field tells
// its parent (EN_MAXTEXT) and then the handler, which says so to the user;
// without a handler it beeps.
using TTextTooLongHandler = std::function<void(TWinControl* field, int length, int maxLength)>;
void SetTextTooLongHandler(TTextTooLongHandler handler);
void TextTooLong(TWinControl* field, int length, int maxLength);

}  // namespace platform::vcl
