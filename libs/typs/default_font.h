// The default font of the user interface: the desktop's interface font,
// taken once at start-up. Every new font of the interface starts from
// DefaultFontData.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;

struct TFontData {
  String Name;
  // As a logical font's height: negative, the character height in pixels
  // at 96 DPI.
  int32_t Height = 0;
};

// DejaVu Sans, 9 points, until InitDefaultFont finds the desktop's font.
extern TFontData DefaultFontData;

// The desktop's interface font; false when there is none.
using TDesktopFontQuery = bool (*)(TFontData& font);
// The query in use until another is installed: fontconfig's default
// sans-serif face and its size.
bool FontconfigDesktopFont(TFontData& font);
// Installs the query the window layer prefers; returns the one it replaces.
TDesktopFontQuery SetDesktopFontQuery(TDesktopFontQuery query);

// Takes the desktop's interface font as DefaultFontData; without one the
// default stays.
void InitDefaultFont();

}  // namespace typs
