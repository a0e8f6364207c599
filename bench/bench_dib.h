// A 32-bit top-down DIB section: what the benchmarks paint our controls into
// (through a memory DC made on first use) and how they hand pictures to an
// image list.
#pragma once

#include <cstdint>

#include "platform/win/win_gdi.h"

namespace bench {

class TBenchDib {
 public:
  TBenchDib(int Width, int Height) : FWidth(Width), FHeight(Height) {
    using namespace platform::win;
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = Width;
    bi.bmiHeader.biHeight = -Height;
    bi.bmiHeader.biBitCount = 32;
    FBitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &FBits, nullptr, 0);
  }
  ~TBenchDib() {
    using namespace platform::win;
    if (FDC) {
      SelectObject(FDC, FOld);
      DeleteDC(FDC);
    }
    DeleteObject(FBitmap);
  }
  TBenchDib(const TBenchDib&) = delete;
  TBenchDib& operator=(const TBenchDib&) = delete;

  platform::win::HBITMAP Bitmap() const { return FBitmap; }
  uint32_t* Bits() const { return static_cast<uint32_t*>(FBits); }
  // A memory DC with the bitmap selected, kept until the end.
  platform::win::HDC DC() {
    using namespace platform::win;
    if (!FDC) {
      FDC = CreateCompatibleDC(nullptr);
      FOld = SelectObject(FDC, FBitmap);
    }
    return FDC;
  }
  // The pixel in the middle: reading it keeps the painting from being
  // optimized away.
  uint32_t Middle() const { return Bits()[FWidth * FHeight / 2]; }

 private:
  int FWidth, FHeight;
  void* FBits = nullptr;
  platform::win::HBITMAP FBitmap = nullptr;
  platform::win::HDC FDC = nullptr;
  platform::win::HGDIOBJ FOld = nullptr;
};

}  // namespace bench
