// Characters of virtual keys through an XKB keyboard layout: a virtual key
// is placed on the key of a standard 105-key keyboard that carries it in the
// US layout, and the layout says which character that key gives with the
// thread's key state (Shift, Caps Lock, Ctrl, AltGr as Ctrl+Alt). Dead keys
// wait for the next key and are composed with the locale's compose table.
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/win/win_backend.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace {

// Linux input key codes (xkb adds 8).
int EvdevCode(UINT vk) {
  static const int letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (vk >= 'A' && vk <= 'Z') return letters[vk - 'A'];
  if (vk >= '1' && vk <= '9') return static_cast<int>(vk - '1' + 2);
  if (vk == '0') return 11;
  static const int numpad[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
  if (vk >= static_cast<UINT>(VK_NUMPAD0) && vk <= static_cast<UINT>(VK_NUMPAD9)) return numpad[vk - VK_NUMPAD0];
  switch (vk) {
    case VK_OEM_MINUS: return 12;
    case VK_OEM_PLUS: return 13;
    case VK_OEM_4: return 26;
    case VK_OEM_6: return 27;
    case VK_OEM_1: return 39;
    case VK_OEM_7: return 40;
    case VK_OEM_3: return 41;
    case VK_OEM_5: return 43;
    case VK_OEM_COMMA: return 51;
    case VK_OEM_PERIOD: return 52;
    case VK_OEM_2: return 53;
    case VK_OEM_102: return 86;
    case VK_SPACE: return 57;
    case VK_RETURN: return 28;
    case VK_TAB: return 15;
    case VK_BACK: return 14;
    case VK_ESCAPE: return 1;
    case VK_MULTIPLY: return 55;
    case VK_SUBTRACT: return 74;
    case VK_ADD: return 78;
    case VK_DECIMAL: return 83;
    case VK_DIVIDE: return 98;
  }
  return 0;
}

// The punctuation keys of the main block by their US virtual keys: where the
// layout puts "+", "-", "," or "." on one of them unshifted, that key is
// VK_OEM_PLUS, VK_OEM_MINUS, VK_OEM_COMMA or VK_OEM_PERIOD, as these keys
// mean the same character on every layout (the German plus key lies where
// the US "]" does); the key that carries the virtual key on a US keyboard
// takes the one thus freed. Letters and digits keep their US places.
struct TOemPlace {
  UINT Vk;
  int Code;
};
constexpr TOemPlace kOemPlaces[] = {{VK_OEM_MINUS, 12}, {VK_OEM_PLUS, 13},  {VK_OEM_4, 26},      {VK_OEM_6, 27},
                                    {VK_OEM_1, 39},     {VK_OEM_7, 40},     {VK_OEM_3, 41},      {VK_OEM_5, 43},
                                    {VK_OEM_COMMA, 51}, {VK_OEM_PERIOD, 52}, {VK_OEM_2, 53},     {VK_OEM_102, 86}};
constexpr size_t kOemCount = sizeof kOemPlaces / sizeof kOemPlaces[0];

struct Layout {
  std::mutex m;
  // The virtual key of each punctuation key (by its index in kOemPlaces).
  UINT oemVk[kOemCount] = {};
  xkb_context* ctx = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  xkb_compose_table* composeTable = nullptr;
  xkb_compose_state* compose = nullptr;
  std::string layout = "us", variant;
  bool loaded = false;

  void Load() {
    if (loaded) return;
    loaded = true;
    if (!ctx) ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!ctx) return;
    xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.empty() ? nullptr : variant.c_str(), nullptr};
    keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap) state = xkb_state_new(keymap);
    PlacePunctuation();
    composeTable = xkb_compose_table_new_from_locale(ctx, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable) compose = xkb_compose_state_new(composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
  }
  void PlacePunctuation() {
    for (size_t i = 0; i < kOemCount; ++i) oemVk[i] = kOemPlaces[i].Vk;
    if (!state) return;
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, 0);
    static const std::pair<UINT, uint32_t> own[] = {
        {VK_OEM_PLUS, '+'}, {VK_OEM_MINUS, '-'}, {VK_OEM_COMMA, ','}, {VK_OEM_PERIOD, '.'}};
    for (auto [vk, ch] : own) {
      size_t carrier = kOemCount, holder = kOemCount;
      for (size_t i = 0; i < kOemCount; ++i) {
        if (carrier == kOemCount &&
            xkb_state_key_get_utf32(state, static_cast<xkb_keycode_t>(kOemPlaces[i].Code + 8)) == ch)
          carrier = i;
        if (oemVk[i] == vk) holder = i;
      }
      if (carrier < kOemCount && holder < kOemCount) std::swap(oemVk[carrier], oemVk[holder]);
    }
  }
  // The Linux key code of a virtual key on this layout.
  int Code(UINT vk) {
    for (size_t i = 0; i < kOemCount; ++i)
      if (oemVk[i] == vk) return kOemPlaces[i].Code;
    return EvdevCode(vk);
  }
  void Unload() {
    if (compose) xkb_compose_state_unref(compose);
    if (composeTable) xkb_compose_table_unref(composeTable);
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    compose = nullptr;
    composeTable = nullptr;
    state = nullptr;
    keymap = nullptr;
    loaded = false;
  }
};

Layout& L() {
  static Layout* l = new Layout();
  return *l;
}

// The spacing character of a dead key (the accent standing alone), as
// Win32 reports it with WM_DEADCHAR; 0 for a keysym that is none.
uint32_t DeadKeyChar(xkb_keysym_t sym) {
  if (sym < XKB_KEY_dead_grave || sym > 0xfe8f) return 0;
  static const std::pair<xkb_keysym_t, char16_t> spacing[] = {
      {XKB_KEY_dead_grave, u'`'},          {XKB_KEY_dead_acute, u'\u00B4'}, {XKB_KEY_dead_circumflex, u'^'},
      {XKB_KEY_dead_tilde, u'~'},          {XKB_KEY_dead_diaeresis, u'\u00A8'},
      {XKB_KEY_dead_cedilla, u'\u00B8'},   {XKB_KEY_dead_abovering, u'\u00B0'}};
  for (auto& [k, c] : spacing)
    if (k == sym) return c;
  return xkb_keysym_to_utf32(sym);
}

// The character a key gives without modifiers, as MapVirtualKey's
// MAPVK_VK_TO_CHAR reports it: letters in capitals, dead keys with the top
// bit set, 0 for keys without a character. The compose state is left alone.
UINT KeyBaseChar(UINT vk) {
  Layout& l = L();
  std::lock_guard<std::mutex> g(l.m);
  l.Load();
  if (!l.state) return 0;
  int code = l.Code(vk);
  if (!code) return 0;
  xkb_mod_mask_t locked = 0;
  if (vk >= static_cast<UINT>(VK_NUMPAD0) && vk <= static_cast<UINT>(VK_DIVIDE)) {
    xkb_mod_index_t i = xkb_keymap_mod_get_index(l.keymap, XKB_MOD_NAME_NUM);
    if (i != XKB_MOD_INVALID) locked = 1u << i;
  }
  xkb_state_update_mask(l.state, 0, 0, locked, 0, 0, 0);
  xkb_keycode_t kc = static_cast<xkb_keycode_t>(code + 8);
  xkb_keysym_t sym = xkb_state_key_get_one_sym(l.state, kc);
  if (sym >= XKB_KEY_dead_grave && sym <= 0xfe8f) return 0x80000000u | DeadKeyChar(sym);
  uint32_t cp = xkb_state_key_get_utf32(l.state, kc);
  if (cp < 0x20 || cp == 0x7F) return 0;
  if (cp >= 'a' && cp <= 'z') cp -= 0x20;
  else if (cp > 0x7F) cp = xkb_keysym_to_utf32(xkb_keysym_to_upper(xkb_utf32_to_keysym(cp)));
  return cp;
}

int LayoutKeyCode(UINT vk) {
  Layout& l = L();
  std::lock_guard<std::mutex> g(l.m);
  l.Load();
  return l.Code(vk);
}

void AppendUtf32(String& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else if (cp) {
    out += static_cast<char16_t>(cp);
  }
}

}  // namespace

void SelectKeyboardLayout(const std::string& layout, const std::string& variant) {
  Layout& l = L();
  std::lock_guard<std::mutex> g(l.m);
  l.Unload();
  l.layout = layout.empty() ? "us" : layout;
  l.variant = variant;
}

UINT OemVirtualKeyOfKeyCode(int code) {
  Layout& l = L();
  std::lock_guard<std::mutex> g(l.m);
  l.Load();
  for (size_t i = 0; i < kOemCount; ++i)
    if (kOemPlaces[i].Code == code) return l.oemVk[i];
  return 0;
}

namespace detail {

String KeyToChars(UINT vk, const BYTE* ks, bool* dead, bool KeepState) {
  *dead = false;
  Layout& l = L();
  std::lock_guard<std::mutex> g(l.m);
  l.Load();
  if (!l.state) return String();
  int code = l.Code(vk);
  if (!code) return String();
  bool shift = ks[VK_SHIFT] & 0x80, ctrl = ks[VK_CONTROL] & 0x80, alt = ks[VK_MENU] & 0x80;
  bool caps = ks[VK_CAPITAL] & 0x01, num = ks[VK_NUMLOCK] & 0x01;
  bool altGr = ctrl && alt;
  auto idx = [&](const char* name) { return xkb_keymap_mod_get_index(l.keymap, name); };
  auto bit = [&](const char* name) -> xkb_mod_mask_t {
    xkb_mod_index_t i = idx(name);
    return i == XKB_MOD_INVALID ? 0 : (1u << i);
  };
  xkb_mod_mask_t depressed = 0, locked = 0;
  if (shift) depressed |= bit(XKB_MOD_NAME_SHIFT);
  if (altGr) depressed |= bit("Mod5");
  if (caps) locked |= bit(XKB_MOD_NAME_CAPS);
  if (num || (vk >= static_cast<UINT>(VK_NUMPAD0) && vk <= static_cast<UINT>(VK_DIVIDE)))
    locked |= bit(XKB_MOD_NAME_NUM);
  xkb_state_update_mask(l.state, depressed, 0, locked, 0, 0, 0);
  xkb_keycode_t kc = static_cast<xkb_keycode_t>(code + 8);
  // Ctrl and Alt together are AltGr only on keys that have a character
  // there; anywhere else the combination types nothing.
  if (altGr) {
    xkb_mod_index_t level3 = idx("Mod5");
    if (level3 == XKB_MOD_INVALID || xkb_state_mod_index_is_consumed(l.state, kc, level3) != 1) return String();
  }
  xkb_keysym_t sym = xkb_state_key_get_one_sym(l.state, kc);
  String out;
  if (ctrl && !altGr) {
    // With Ctrl a key gives a control character or nothing, as the
    // keyboard layouts of Windows have it: letters their control codes, the
    // keys of [ \ ] ^ _ theirs, and a key that gives a control character
    // of its own (Enter, Tab, Backspace, Escape) keeps it. No printable
    // character: Ctrl+Shift+3 is a shortcut, never "#".
    uint32_t cp = xkb_state_key_get_utf32(l.state, kc);
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '[' && cp <= '_'))
      cp &= 0x1F;
    else if (cp >= 0x20 && cp != 0x7F)
      cp = 0;
    AppendUtf32(out, cp);
    return out;
  }
  // Shift+Tab is ISO_Left_Tab on X, a keysym without a character; it types
  // a Tab as Tab alone does, which is what ends an editor and goes back.
  if (sym == XKB_KEY_ISO_Left_Tab) {
    out.push_back(u'\t');
    return out;
  }
  if (KeepState) {
    // Only looked at: a dead key is reported as one, the waiting one stays.
    *dead = sym >= XKB_KEY_dead_grave && sym <= 0xfe8f;
    AppendUtf32(out, *dead ? DeadKeyChar(sym) : xkb_state_key_get_utf32(l.state, kc));
    return out;
  }
  if (l.compose) {
    xkb_compose_state_feed(l.compose, sym);
    switch (xkb_compose_state_get_status(l.compose)) {
      case XKB_COMPOSE_COMPOSING: {
        *dead = true;
        // The dead key's own character, as Win32 reports it with WM_DEADCHAR.
        AppendUtf32(out, xkb_keysym_to_utf32(sym) ? xkb_keysym_to_utf32(sym) : DeadKeyChar(sym));
        return out;
      }
      case XKB_COMPOSE_COMPOSED: {
        char buf[64];
        xkb_compose_state_get_utf8(l.compose, buf, sizeof buf);
        xkb_compose_state_reset(l.compose);
        return platform::rtl::Utf8ToString(buf);
      }
      case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(l.compose); break;
      case XKB_COMPOSE_NOTHING: break;
    }
  }
  AppendUtf32(out, xkb_state_key_get_utf32(l.state, kc));
  return out;
}

bool CancelPendingCompose() {
  Layout& l = L();
  std::lock_guard<std::mutex> g(l.m);
  if (!l.compose || xkb_compose_state_get_status(l.compose) != XKB_COMPOSE_COMPOSING) return false;
  xkb_compose_state_reset(l.compose);
  return true;
}

}  // namespace detail

int ToUnicode(UINT vk, UINT, const BYTE* keyState, WCHAR* buffer, int bufferSize, UINT flags) {
  if (!keyState || !buffer || bufferSize <= 0) return 0;
  bool dead = false;
  // Flag 4: the keyboard state (a dead key waiting) is left as it is.
  String s = KeyToChars(vk, keyState, &dead, (flags & 4) != 0);
  int n = std::min<int>(static_cast<int>(s.size()), bufferSize);
  std::copy_n(s.data(), n, buffer);
  return dead ? -n : n;
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
  if (mapType == MAPVK_VK_TO_CHAR) return KeyBaseChar(code);
  if (mapType != MAPVK_VK_TO_VSC) return 0;
  switch (code) {
    // Keys of the navigation block share their scan codes with the numeric
    // pad; the extended-key flag tells them apart.
    case VK_HOME: return 0x47;
    case VK_UP: return 0x48;
    case VK_PRIOR: return 0x49;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_END: return 0x4F;
    case VK_DOWN: return 0x50;
    case VK_NEXT: return 0x51;
    case VK_INSERT: return 0x52;
    case VK_DELETE: return 0x53;
    case VK_DIVIDE: return 0x35;
    case VK_NUMLOCK: return 0x45;
    case VK_SCROLL: return 0x46;
    case VK_F11: return 0x57;
    case VK_F12: return 0x58;
    case VK_LWIN: return 0x5B;
    case VK_APPS: return 0x5D;
  }
  int e = LayoutKeyCode(code);
  if (e) return static_cast<UINT>(e);  // evdev codes equal PC set-1 scan codes for these keys
  switch (code) {
    case VK_SHIFT:
    case VK_LSHIFT: return 0x2A;
    case VK_RSHIFT: return 0x36;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL: return 0x1D;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU: return 0x38;
    case VK_CAPITAL: return 0x3A;
  }
  if (code >= static_cast<UINT>(VK_F1) && code <= static_cast<UINT>(VK_F10)) return 0x3B + (code - VK_F1);
  return 0;
}

}  // namespace platform::win

namespace platform::win {

namespace {
// Names of keys without a character, by scan code (plain and extended), as
// an English layout spells them.
const char16_t* KeyNameOfScanCode(UINT scan, bool extended) {
  struct Entry {
    UINT Scan;
    const char16_t* Plain;
    const char16_t* Extended;
  };
  static const Entry names[] = {
      {0x01, u"Esc", nullptr},         {0x0E, u"Backspace", nullptr},     {0x0F, u"Tab", nullptr},
      {0x1C, u"Enter", u"Num Enter"},  {0x1D, u"Ctrl", u"Right Ctrl"},    {0x2A, u"Shift", nullptr},
      {0x36, u"Right Shift", nullptr}, {0x37, u"Num *", u"Prnt Scrn"},    {0x38, u"Alt", u"Right Alt"},
      {0x39, u"Space", nullptr},       {0x3A, u"Caps Lock", nullptr},     {0x45, u"Pause", u"Num Lock"},
      {0x46, u"Scroll Lock", u"Break"}, {0x47, u"Num 7", u"Home"},         {0x48, u"Num 8", u"Up"},
      {0x49, u"Num 9", u"Page Up"},    {0x4A, u"Num -", nullptr},         {0x4B, u"Num 4", u"Left"},
      {0x4C, u"Num 5", nullptr},       {0x4D, u"Num 6", u"Right"},        {0x4E, u"Num +", nullptr},
      {0x4F, u"Num 1", u"End"},        {0x50, u"Num 2", u"Down"},         {0x51, u"Num 3", u"Page Down"},
      {0x52, u"Num 0", u"Insert"},     {0x53, u"Num Del", u"Delete"},     {0x35, nullptr, u"Num /"},
      {0x5B, nullptr, u"Left Windows"}, {0x5C, nullptr, u"Right Windows"}, {0x5D, nullptr, u"Application"},
      {0x57, u"F11", nullptr},         {0x58, u"F12", nullptr}};
  static const char16_t* fkeys[] = {u"F1", u"F2", u"F3", u"F4", u"F5", u"F6", u"F7", u"F8", u"F9", u"F10"};
  if (scan >= 0x3B && scan <= 0x44 && !extended) return fkeys[scan - 0x3B];
  for (const Entry& e : names)
    if (e.Scan == scan) return extended ? e.Extended : e.Plain;
  return nullptr;
}

// The virtual key that gives a scan code, among the keys that carry a character.
UINT CharKeyOfScanCode(UINT scan) {
  for (UINT vk = 0x20; vk <= 0xFE; ++vk)
    if (vk != static_cast<UINT>(VK_DIVIDE) && MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) == scan) {
      if (vk >= static_cast<UINT>(VK_NUMPAD0) && vk <= static_cast<UINT>(VK_DIVIDE)) continue;
      return vk;
    }
  return 0;
}

std::atomic<UINT> gImeKey{0};
}  // namespace

int GetKeyNameTextW(LONG lParam, WCHAR* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  UINT scan = (static_cast<UINT>(lParam) >> 16) & 0xFF;
  bool extended = (lParam & KF_EXTENDED_BIT) != 0;
  String name;
  if (const char16_t* n = KeyNameOfScanCode(scan, extended)) {
    name = n;
  } else if (!extended) {
    if (UINT vk = CharKeyOfScanCode(scan)) {
      UINT ch = KeyBaseChar(vk) & 0x7FFFFFFFu;
      AppendUtf32(name, ch);
    }
  }
  int n = std::min<int>(static_cast<int>(name.size()), size - 1);
  std::copy_n(name.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

void InjectImeKey(int vk) {
  gImeKey = static_cast<UINT>(vk & 0xFF);
  InjectKey(VK_PROCESSKEY, true);
  InjectKey(VK_PROCESSKEY, false);
}

UINT ImmGetVirtualKey(HWND) { return gImeKey.load(); }

}  // namespace platform::win
