#include "velmora/shell/home_background.h"

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_streaming.h"
#include "platform/rtl/rtl_resources.h"
#include "platform/win/win_user.h"

namespace velmora {

namespace win = platform::win;

std::unique_ptr<g32::TG32Pixmap> LoadHomeBackground(unsigned Dpi) {
  // The twice-the-size picture already from 100 pixels per inch: the plain one
  // looks thin on the common 120 DPI setting.
  int32_t format = 0;
  if (Dpi >= 100) {
    if (auto pm = g32::LoadPixmapFromResource(platform::rtl::HInstance, u"home_background_2x", format)) return pm;
  }
  return g32::LoadPixmapFromResource(platform::rtl::HInstance, u"home_background", format);
}

std::unique_ptr<g32::TG32Pixmap> LoadHomeBackground() {
  win::HDC dc = win::GetDC(nullptr);
  const int dpi = win::GetDeviceCaps(dc, win::LOGPIXELSY);
  win::ReleaseDC(nullptr, dc);
  return LoadHomeBackground(static_cast<unsigned>(dpi > 0 ? dpi : 96));
}

void PaintHomeBackground(win::HDC DC, const g32::TG32Pixmap* Picture, int X, int Y, int Width) {
  if (!Picture || Picture->Empty() || Width <= 0) return;
  const int w = Picture->Width(), h = Picture->Height();
  g32::G32StretchBltToDC(DC, g32::TRect{X, Y, X + Width, Y + h}, Picture->RC, g32::TRect{0, 0, 1, h});
  g32::G32BltToDC(DC, X + Width - w, Y, g32::TRect{0, 0, w, h}, Picture->RC);
}

}  // namespace velmora
