// The default font of the user interface: the desktop's interface font,
// taken once at start-up. Every new font of the interface starts from
// DefaultFontData.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"
#include "platform/vcl/vcl_graphics.h"

namespace typs {

using platform::rtl::String;

// The forms library's default font data, which every new font copies:
// DejaVu Sans, 9 points, until InitDefaultFont finds the desktop's font.
using platform::vcl::DefaultFontData;
using platform::vcl::TFontData;

// The desktop's interface font; false when there is none.
using TDesktopFontQuery = bool (*)(TFontData& font);
// The query in use until another is installed: the window layer's icon
// title font (SPI_GETICONTITLELOGFONT).
bool IconTitleFont(TFontData& font);
// fontconfig's default sans-serif face and its size.
bool FontconfigDesktopFont(TFontData& font);
// Installs the query the window layer prefers; returns the one it replaces.
TDesktopFontQuery SetDesktopFontQuery(TDesktopFontQuery query);

// Takes the desktop's interface font as DefaultFontData; without one the
// default stays.
void InitDefaultFont();

}  // namespace typs
