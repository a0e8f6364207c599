#include "platform/vcl/vcl_textfield.h"

#include <cstdlib>

#include "platform/vcl/vcl_edit_text.h"
#include "platform/win/win_user.h"

namespace platform::vcl {

using namespace platform::win;

bool IsTextField(HWND wnd) {
  return wnd && IsWindow(wnd) && (SendMessageW(wnd, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0;
}

bool IsAltGrCharacterKey(uint16_t key) {
  if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) >= 0) return false;
  BYTE state[256];
  if (!GetKeyboardState(state)) return false;
  WCHAR chars[4];
  // Only looked at (flag 4): a dead key waiting stays for the next key.
  const int n = std::abs(ToUnicode(key, 0, state, chars, 4, 4));
  return n > 0 && chars[0] >= 0x20 && chars[0] != 0x7F;
}

bool IsTextFieldKey(uint16_t key, TShiftState shift) {
  if (IsAltGrCharacterKey(key)) return true;
  shift &= ssShift | ssCtrl | ssAlt;
  if (shift & ssAlt) return false;
  if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) return false;
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END: return true;  // with Ctrl and Shift too: by words, selecting
    case VK_BACK:
    case VK_DELETE:
    case VK_INSERT: return shift != (ssCtrl | ssShift);
    case 'Z':
      if (shift & ssCtrl) return true;  // undo, and redo with Shift
      break;
    case 'A':
    case 'C':
    case 'V':
    case 'X':
    case 'Y':
      if (shift == ssCtrl) return true;
      break;
    default: break;
  }
  if (shift & ssCtrl) return false;
  // Without Ctrl every key but the function keys and the menu key types,
  // moves or ends the editing.
  return !(key >= VK_F1 && key <= VK_F1 + 23) && key != VK_APPS;
}

namespace {
TTextTooLongHandler& TooLongHandler() {
  static TTextTooLongHandler handler;
  return handler;
}
}  // namespace

void SetTextTooLongHandler(TTextTooLongHandler handler) { TooLongHandler() = std::move(handler); }

void TextTooLong(TWinControl* field, int length, int maxLength) {
  if (!field) return;
  if (field->HandleAllocated())
    if (HWND parent = GetParent(field->Handle()))
      SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(field->Handle()), EN_MAXTEXT),
                   reinterpret_cast<LPARAM>(field->Handle()));
  if (TooLongHandler())
    TooLongHandler()(field, length, maxLength);
  else
    MessageBeep(0);
}

}  // namespace platform::vcl
