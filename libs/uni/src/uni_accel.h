// Keyboard shortcuts as one 32-bit value: a virtual key or a character with
// Shift, Ctrl and Alt, made from key messages, compared through the keyboard
// layout and spelt for menus ("Ctrl+Shift+K").
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"
#include "platform/win/win_defs.h"

namespace uni {

// Bits 0..23: with accCharFlag a Unicode code point, else a virtual key in
// bits 0..7 (bits 8..23 zero). 0 means no shortcut.
using TAccelerator = uint32_t;
constexpr TAccelerator accCharFlag = 1u << 24, accShift = 1u << 25, accCtrl = 1u << 26, accAlt = 1u << 27;
constexpr TAccelerator accModifierMask = 0xFE000000u;

// Modifier sets given to the Make routines (which also take accShift,
// accCtrl and accAlt for the same modifiers).
constexpr uint32_t modShift = 1, modAlt = 2, modCtrl = 4;

TAccelerator MakeKeyAccelerator(uint32_t Modifiers, uint8_t VirtualKey);
TAccelerator MakeCharAccelerator(uint32_t Modifiers, uint32_t Char);
// Shift and Ctrl from the key state now, Alt from the key data's context
// bit; 0 when KeyData is 0.
TAccelerator AcceleratorFromKeyMessage(uint16_t CharCode, platform::win::LPARAM KeyData, bool AsChar);
bool IsValidAccelerator(TAccelerator A);
// Plain equality, the numeric-pad twins of plus and minus, then the
// characters the keys give, compared by the user's locale ignoring case and
// width.
bool AcceleratorsMatch(TAccelerator A, TAccelerator B, bool IgnoreModifiers);
// The layout's name of a key; "+" for VK_OEM_PLUS, '' without a scan code.
platform::rtl::String KeyNameText(uint8_t VirtualKey);
// '' for an invalid shortcut.
platform::rtl::String AcceleratorToText(TAccelerator A);

}  // namespace uni
