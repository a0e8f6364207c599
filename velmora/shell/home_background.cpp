#include "velmora/shell/home_background.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <system_error>
#include <vector>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_streaming.h"
#include "platform/rtl/rtl_resources.h"
#include "platform/win/win_user.h"

namespace velmora {

namespace win = platform::win;

namespace {
// The pictures in use and those being read, plain and twice the size:
// inflating the PNG is most of what showing the home page costs the window
// thread. Reached from the window thread only.
std::weak_ptr<g32::TG32Pixmap> HomeBackgroundInUse[2];
std::future<std::shared_ptr<g32::TG32Pixmap>> HomeBackgroundReading[2];

// The encoded pictures to try, best first, found among the program's
// resources on the calling thread: a reader on a worker then touches only
// their bytes and the memory of the pixmap it makes (which gets a device
// context only when the window thread asks for one), nothing that the end
// of the program could tear down under it.
using THomeBackgroundSources = std::vector<std::unique_ptr<g32::TG32ResourceStream>>;

THomeBackgroundSources HomeBackgroundSources(bool Twice) {
  THomeBackgroundSources sources;
  // The twice-the-size picture already from 100 pixels per inch: the plain one
  // looks thin on the common 120 DPI setting.
  const char16_t* const names[] = {u"home_background_2x", u"home_background"};
  for (size_t n = Twice ? 0 : 1; n < std::size(names); ++n) {
    for (const char16_t* type : {u"RCDATA", u"BITMAP"}) {
      auto stream = std::make_unique<g32::TG32ResourceStream>(platform::rtl::HInstance, names[n], type);
      if (stream->Memory() == nullptr) continue;
      sources.push_back(std::move(stream));
      break;
    }
  }
  return sources;
}

std::shared_ptr<g32::TG32Pixmap> ReadHomeBackground(const THomeBackgroundSources& Sources) {
  for (const auto& source : Sources) {
    int32_t format = 0;
    if (std::shared_ptr<g32::TG32Pixmap> picture = g32::LoadPixmapFromStream(source.get(), format)) return picture;
  }
  return nullptr;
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
      HomeBackgroundReading[twice].valid() ? HomeBackgroundReading[twice].get()
                                           : ReadHomeBackground(HomeBackgroundSources(twice));
  HomeBackgroundInUse[twice] = picture;
  return picture;
}

std::shared_ptr<g32::TG32Pixmap> LoadHomeBackground() { return LoadHomeBackground(ScreenDpiForHomeBackground()); }

void PrepareHomeBackground() {
  const bool twice = ScreenDpiForHomeBackground() >= 100;
  if (!HomeBackgroundInUse[twice].expired() || HomeBackgroundReading[twice].valid()) return;
  try {
    HomeBackgroundReading[twice] =
        std::async(std::launch::async, [sources = HomeBackgroundSources(twice)] { return ReadHomeBackground(sources); });
  } catch (const std::system_error&) {
    // No thread to spare: the home page reads it itself.
  }
}

void PaintHomeBackground(win::HDC DC, const g32::TG32Pixmap* Picture, int X, int Y, int Width, int Height) {
  if (!Picture || Picture->Empty() || Width <= 0) return;
  const int w = Picture->Width(), h = Picture->Height();
  if (Height > 0 && Height != h) {
    const int sw = std::max(1, static_cast<int>(static_cast<int64_t>(w) * Height / h));
    g32::G32StretchBltToDC(DC, g32::TRect{X, Y, X + Width, Y + Height}, Picture->RC, g32::TRect{0, 0, 1, h});
    g32::G32StretchBltToDC(DC, g32::TRect{X + Width - sw, Y, X + Width, Y + Height}, Picture->RC,
                           g32::TRect{0, 0, w, h});
    return;
  }
  g32::G32StretchBltToDC(DC, g32::TRect{X, Y, X + Width, Y + h}, Picture->RC, g32::TRect{0, 0, 1, h});
  g32::G32BltToDC(DC, X + Width - w, Y, g32::TRect{0, 0, w, h}, Picture->RC);
}

int HomeBackgroundHeightAt(const g32::TG32Pixmap* Picture, int Dpi) {
  if (!Picture || Picture->Empty()) return 0;
  const auto twice = HomeBackgroundInUse[1].lock();
  const int at96 = twice && twice.get() == Picture ? Picture->Height() / 2 : Picture->Height();
  return std::max(1, (at96 * std::max(Dpi, 1) + 48) / 96);
}

}  // namespace velmora
