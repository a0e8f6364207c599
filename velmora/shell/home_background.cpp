#include "velmora/shell/home_background.h"

#include <future>
#include <system_error>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_streaming.h"
#include "platform/rtl/rtl_resources.h"
#include "platform/win/win_user.h"

namespace velmora {

namespace win = platform::win;

namespace {
// The pictures in use and those being read, plain and twice the size:
// inflating the PNG is most of what showing the home page costs the window
// thread. Reached from the window thread only; the readers touch nothing
// but the program's resources and the memory of the pixmap they make (which
// gets a device context only when the window thread asks for one).
std::weak_ptr<g32::TG32Pixmap> HomeBackgroundInUse[2];
std::future<std::shared_ptr<g32::TG32Pixmap>> HomeBackgroundReading[2];

std::shared_ptr<g32::TG32Pixmap> ReadHomeBackground(bool Twice) {
  int32_t format = 0;
  std::shared_ptr<g32::TG32Pixmap> picture;
  // The twice-the-size picture already from 100 pixels per inch: the plain one
  // looks thin on the common 120 DPI setting.
  if (Twice) picture = g32::LoadPixmapFromResource(platform::rtl::HInstance, u"home_background_2x", format);
  if (!picture) picture = g32::LoadPixmapFromResource(platform::rtl::HInstance, u"home_background", format);
  return picture;
}

unsigned ScreenDpiForHomeBackground() {
  win::HDC dc = win::GetDC(nullptr);
  const int dpi = win::GetDeviceCaps(dc, win::LOGPIXELSY);
  win::ReleaseDC(nullptr, dc);
  return static_cast<unsigned>(dpi > 0 ? dpi : 96);
}
}  // namespace

std::shared_ptr<g32::TG32Pixmap> LoadHomeBackground(unsigned Dpi) {
  const bool twice = Dpi >= 100;
  if (auto shared = HomeBackgroundInUse[twice].lock()) return shared;
  std::shared_ptr<g32::TG32Pixmap> picture =
      HomeBackgroundReading[twice].valid() ? HomeBackgroundReading[twice].get() : ReadHomeBackground(twice);
  HomeBackgroundInUse[twice] = picture;
  return picture;
}

std::shared_ptr<g32::TG32Pixmap> LoadHomeBackground() { return LoadHomeBackground(ScreenDpiForHomeBackground()); }

void PrepareHomeBackground() {
  const bool twice = ScreenDpiForHomeBackground() >= 100;
  if (!HomeBackgroundInUse[twice].expired() || HomeBackgroundReading[twice].valid()) return;
  try {
    HomeBackgroundReading[twice] = std::async(std::launch::async, ReadHomeBackground, twice);
  } catch (const std::system_error&) {
    // No thread to spare: the home page reads it itself.
  }
}

void PaintHomeBackground(win::HDC DC, const g32::TG32Pixmap* Picture, int X, int Y, int Width) {
  if (!Picture || Picture->Empty() || Width <= 0) return;
  const int w = Picture->Width(), h = Picture->Height();
  g32::G32StretchBltToDC(DC, g32::TRect{X, Y, X + Width, Y + h}, Picture->RC, g32::TRect{0, 0, 1, h});
  g32::G32BltToDC(DC, X + Width - w, Y, g32::TRect{0, 0, w, h}, Picture->RC);
}

}  // namespace velmora
