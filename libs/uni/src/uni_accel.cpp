/*
 * Builds, checks, compares and spells keyboard shortcuts held in one 32-bit value. Values come
 * from the Make routines, directly or by way of a key message, and both comparison and spelling
 * first pass them through IsValidAccelerator. Comparison goes from cheap to costly: equal bits,
 * plus and minus twins, equal characters, then a locale comparison. No state is kept here, but the
 * answers depend on the current keyboard layout, key state and locale.
 */
#include "libs/uni/src/uni_accel.h"

#include "platform/win/win_locale.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::rtl::String;

namespace {

// For example modShift | modCtrl, which is 5, gives 0x06000000. Other bits of the argument are
// dropped.
TAccelerator ModifierBits(uint32_t Modifiers) {
  // An accelerator's own modifier bits are taken as well as a modifier set,
  // so that a shortcut made either way keeps (and shows) its modifiers.
  TAccelerator r = Modifiers & (accShift | accCtrl | accAlt);
  if (Modifiers & modShift) r |= accShift;
  if (Modifiers & modCtrl) r |= accCtrl;
  if (Modifiers & modAlt) r |= accAlt;
  return r;
}

bool IsKey(TAccelerator A) { return !(A & accCharFlag); }

bool PlusMinusTwins(uint32_t a, uint32_t b) {
  auto pair = [&](int x, int y) {
    return (a == static_cast<uint32_t>(x) && b == static_cast<uint32_t>(y)) ||
           (a == static_cast<uint32_t>(y) && b == static_cast<uint32_t>(x));
  };
  return pair(VK_ADD, VK_OEM_PLUS) || pair(VK_SUBTRACT, VK_OEM_MINUS);
}

// A key shortcut as the character its key gives (modifiers kept); a dead key
// stays a key, a key without a character gives 0.
TAccelerator KeyToCharAccelerator(TAccelerator A) {
  // With a layout that gives K for its key, Ctrl with that key, 0x0400004B, becomes the character
  // form 0x0500004B.
  if (!IsKey(A)) return A;
  UINT ch = MapVirtualKeyW(A & 0xFF, MAPVK_VK_TO_CHAR);
  // The top bit of the mapping marks a dead key.
  if (ch & 0x80000000u) return A;
  if (!ch) return 0;
  return (A & accModifierMask) | accCharFlag | (ch & 0xFFFFFF);
}

void AppendCodePoint(String& s, uint32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600 here, which gives the pair 0xD83D, 0xDE00.
    cp -= 0x10000;
    s += static_cast<char16_t>(0xD800 + (cp >> 10));
    s += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    s += static_cast<char16_t>(cp);
  }
}

}  // namespace

TAccelerator MakeKeyAccelerator(uint32_t Modifiers, uint8_t VirtualKey) { return ModifierBits(Modifiers) | VirtualKey; }

TAccelerator MakeCharAccelerator(uint32_t Modifiers, uint32_t Char) {
  // The mask keeps an oversized character value from reaching the flag and modifier bits.
  return ModifierBits(Modifiers) | accCharFlag | (Char & 0xFFFFFF);
}

TAccelerator AcceleratorFromKeyMessage(uint16_t CharCode, LPARAM KeyData, bool AsChar) {
  if (KeyData == 0) return 0;
  uint32_t mods = 0;
  // GetKeyState sets the sign bit while a key is down, hence the test for a negative value.
  if (GetKeyState(VK_SHIFT) < 0) mods |= modShift;
  if (GetKeyState(VK_CONTROL) < 0) mods |= modCtrl;
  if (KeyData & KF_ALTDOWN_BIT) mods |= modAlt;
  return AsChar ? MakeCharAccelerator(mods, CharCode) : MakeKeyAccelerator(mods, static_cast<uint8_t>(CharCode));
}

bool IsValidAccelerator(TAccelerator A) {
  // The top four bits must be clear, although accModifierMask covers them.
  if (A == 0 || (A & 0xF0000000u)) return false;
  if (A & accCharFlag) {
    uint32_t cp = A & 0xFFFFFF;
    return (cp >= 32 && cp <= 0xD7FF) || (cp >= 0xDC00 && cp <= 0x10FFFF);
  }
  if (A & 0x00FFFF00u) return false;
  int vk = static_cast<int>(A & 0xFF);
  // Codes 1 to 6 are the mouse buttons and VK_CANCEL.
  if (vk <= 6) return false;
  // A modifier key may stand alone or with other modifiers, but not with its own: Ctrl with the
  // Shift key is valid, Shift with the Shift key is not.
  if (vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT) return !(A & accShift);
  if (vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL) return !(A & accCtrl);
  if (vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU) return !(A & accAlt);
  return true;
}

bool AcceleratorsMatch(TAccelerator A, TAccelerator B, bool IgnoreModifiers) {
  if (!IsValidAccelerator(A) || !IsValidAccelerator(B)) return false;
  if (!IgnoreModifiers && (A & accModifierMask) != (B & accModifierMask)) return false;
  // Bits 0 to 24 hold the code and the character flag. The modifiers were compared above or are to
  // be ignored.
  constexpr TAccelerator low = 0x01FFFFFFu;
  if ((A & low) == (B & low)) return true;
  if (IsKey(A) && IsKey(B) && PlusMinusTwins(A & 0xFF, B & 0xFF)) return true;
  TAccelerator ca = KeyToCharAccelerator(A), cb = KeyToCharAccelerator(B);
  if (ca && cb && (ca & low) == (cb & low)) return true;
  // Only characters go on to the locale comparison; a dead key or a key without a character can
  // match by the earlier tests alone.
  if (!ca || !cb || IsKey(ca) || IsKey(cb)) return false;
  String sa, sb;
  AppendCodePoint(sa, ca & 0xFFFFFF);
  AppendCodePoint(sb, cb & 0xFFFFFF);
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | NORM_IGNOREWIDTH, sa.data(),
                        static_cast<int>(sa.size()), sb.data(), static_cast<int>(sb.size())) == CSTR_EQUAL;
}

String KeyNameText(uint8_t VirtualKey) {
  if (VirtualKey == VK_OEM_PLUS) return u"+";
  UINT scan = MapVirtualKeyW(VirtualKey, MAPVK_VK_TO_VSC);
  if (!scan) return String();
  // GetKeyNameTextW expects the scan code where a key message's lParam carries it, from bit 16 up.
  LONG lp = static_cast<LONG>(scan << 16);
  switch (VirtualKey) {
    // These keys share their scan codes with others, such as those of the numeric pad; the
    // extended bit selects the right name.
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
    case VK_NUMLOCK: lp |= static_cast<LONG>(KF_EXTENDED_BIT); break;
  }
  WCHAR buf[257];
  int n = GetKeyNameTextW(lp, buf, 257);
  return String(buf, static_cast<size_t>(n > 0 ? n : 0));
}

String AcceleratorToText(TAccelerator A) {
  if (!IsValidAccelerator(A)) return String();
  String key;
  if (A & accCharFlag)
    AppendCodePoint(key, A & 0xFFFFFF);
  else if ((A & 0xFF) == VK_DELETE)
    key = u"Del";  // as the keyboard-shortcut reference spells it
  else
    key = KeyNameText(static_cast<uint8_t>(A & 0xFF));
  // A key without a name gives no text at all, rather than a bare "Ctrl+".
  if (key.empty()) return key;
  // One spelling in menus, hints and the shortcut reference: Ctrl, then
  // Shift, then Alt.
  String r;
  if (A & accCtrl) r += KeyNameText(VK_CONTROL) + u"+";
  if (A & accShift) r += KeyNameText(VK_SHIFT) + u"+";
  if (A & accAlt) r += KeyNameText(VK_MENU) + u"+";
  return r + key;
}

}  // namespace uni
