// A 32-bit top-down DIB section in a memory DC, for pixel tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"

namespace gditest {

using namespace platform::win;

struct Dib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  Dib(int width, int height, uint32_t fill = 0) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    px = static_cast<uint32_t*>(bits);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
    std::fill_n(px, width * height, fill);
  }
  ~Dib() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  uint32_t At(int x, int y) const { return px[y * w + x]; }
  // 0x00RRGGBB of a pixel.
  uint32_t Rgb(int x, int y) const { return At(x, y) & 0xFFFFFF; }
  // Pixels of a row as '#' (matching value) and '.', for readable expectations.
  std::string Row(int y, uint32_t rgb, int x0 = 0, int x1 = -1) const {
    std::string s;
    for (int x = x0; x < (x1 < 0 ? w : x1); ++x) s += Rgb(x, y) == rgb ? '#' : '.';
    return s;
  }
};

}  // namespace gditest
