// Large bitmaps reuse the memory of those deleted before them: a new one
// still starts black, whatever the one before held.
#include <algorithm>

#include "platform/win/tests/gdi_test_util.h"

namespace gditest {
namespace {

HBITMAP PoolTestDib(int width, int height, uint32_t** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* p = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  *bits = static_cast<uint32_t*>(p);
  return b;
}

TEST(GdiBitmapPool, ABitmapMadeInTheMemoryOfADeletedOneStartsBlack) {
  struct TSize {
    int W, H;
  };
  // Same size, a little smaller, and a compatible bitmap drawn on through a DC.
  for (TSize next : {TSize{400, 400}, TSize{380, 390}}) {
    uint32_t* first = nullptr;
    HBITMAP a = PoolTestDib(400, 400, &first);
    ASSERT_NE(a, nullptr);
    std::fill_n(first, 400 * 400, 0xFFFF0000u);
    ASSERT_TRUE(DeleteObject(a));
    uint32_t* second = nullptr;
    HBITMAP b = PoolTestDib(next.W, next.H, &second);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(second, first) << "the memory is used again";
    const size_t n = static_cast<size_t>(next.W) * next.H;
    EXPECT_EQ(std::count(second, second + n, 0u), static_cast<std::ptrdiff_t>(n));
    DeleteObject(b);
  }
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP red = CreateCompatibleBitmap(screen, 300, 300);
  HGDIOBJ old = SelectObject(mem, red);
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 300, 300};
  FillRect(mem, &all, brush);
  SelectObject(mem, old);
  DeleteObject(red);
  HBITMAP fresh = CreateCompatibleBitmap(screen, 300, 300);
  old = SelectObject(mem, fresh);
  EXPECT_EQ(GetPixel(mem, 150, 150) & 0xFFFFFF, 0u);
  EXPECT_EQ(GetPixel(mem, 299, 299) & 0xFFFFFF, 0u);
  SelectObject(mem, old);
  DeleteObject(fresh);
  DeleteObject(brush);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace gditest
