// The picture behind the title of the home page and the about window: the
// program's resource "home_background" below 100 pixels per inch, else its
// twice-the-size form "home_background_2x", drawn in the top right corner of the content with its left
// edge colour continued to the left.
#pragma once

#include <memory>

#include "libs/g32/g32_pixmaps.h"
#include "platform/win/win_gdi.h"

namespace velmora {

// The picture for the screen's density; null when the resource is missing.
// Decoded once while anyone holds it: the home page and the about window
// share one picture, only drawn from (on the window thread).
std::shared_ptr<g32::TG32Pixmap> LoadHomeBackground();
// The picture for a density in pixels per inch.
std::shared_ptr<g32::TG32Pixmap> LoadHomeBackground(unsigned Dpi);
// Starts reading the picture for the screen's density on a worker thread, so
// that the home page, shown once the program has connected, finds it ready.
// Nothing when it is in use or being read already.
void PrepareHomeBackground();

// Paints the band of the picture's height from X to X + Width at Y: its
// leftmost pixel column stretched over the band, then the picture unscaled
// with its right edge at X + Width. Nothing without a picture. With a
// Height (above 0) the band is that high and the picture scaled to it,
// keeping its proportions.
void PaintHomeBackground(platform::win::HDC DC, const g32::TG32Pixmap* Picture, int X, int Y, int Width,
                         int Height = 0);
// The picture's height on a screen of that density: the twice-the-size
// picture stands for half its pixels at 96 DPI.
int HomeBackgroundHeightAt(const g32::TG32Pixmap* Picture, int Dpi);

}  // namespace velmora
