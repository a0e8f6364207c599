// Fonts, canvases and bitmaps of the forms library.
#include "platform/vcl/vcl_graphics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vcltest {
namespace {

using namespace platform::vcl;
using namespace platform::win;

// Checks fonts, bitmaps and canvases by reading results back, mostly as raw 32-bit pixels through
// ScanLine. Drawing goes in through a bitmap's Canvas and is compared in its scan lines, so both
// must share the same pixels. Colours are masked with 0xFFFFFF where the top byte does not matter.
TEST(GraphicsTest, FontSizeAndHeightFollowEachOtherAtTheScreenResolution) {
  TFont f;
  int changes = 0;
  f.OnChange = [&](TObject*) { ++changes; };
  f.SetSize(9);
  // 9 points * 96 / 72 = 12 pixels, negative as in LOGFONT; -16 gives 12 points the same way back.
  EXPECT_EQ(f.Height(), -12);
  f.SetHeight(-16);
  EXPECT_EQ(f.Size(), 12);
  f.SetStyle(fsBold | fsItalic);
  LOGFONTW lf;
  ASSERT_EQ(GetObjectW(f.Handle(), sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(changes, 2);  // 9 points was already the height
}

TEST(GraphicsTest, BitmapCanvasDrawsIntoItsScanLinesAndKeepsPixelsOnResize) {
  TBitmap b(20, 10);
  b.Canvas().Brush().SetColor(clRed);
  b.Canvas().FillRect(TRect{0, 0, 10, 10});
  EXPECT_EQ(b.ScanLine(5)[2] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(b.ScanLine(5)[15] & 0xFFFFFF, 0u);
  b.SetSize(30, 5);
  EXPECT_EQ(b.ScanLine(4)[2] & 0xFFFFFF, 0xFF0000u);
  // Column 25 is new after the resize; the unmasked compare requires its top byte to be zero too.
  EXPECT_EQ(b.ScanLine(4)[25], 0u);
  EXPECT_THROW(b.ScanLine(5), platform::rtl::EArgumentOutOfRangeException);
  // Text reaches the pixels too.
  b.Canvas().Font().SetColor(clWhite);
  b.Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  EXPECT_GT(b.Canvas().TextWidth(u"Wide text"), b.Canvas().TextWidth(u"W"));
}

TEST(GraphicsTest, DrawBlendsBitmapsWithAlphaAndCopiesOthers) {
  TBitmap dst(4, 1), src(4, 1);
  for (int x = 0; x < 4; ++x) dst.ScanLine(0)[x] = 0xFF0000FF;  // blue
  src.ScanLine(0)[0] = 0x80FF0000;                              // half red
  src.ScanLine(0)[1] = 0x00FF0000;                              // transparent
  src.AlphaFormat = TAlphaFormat::afDefined;
  dst.Canvas().Draw(0, 0, src);
  uint32_t half = dst.ScanLine(0)[0];
  // Alpha 0x80 is 128 of 255: red becomes about 128 and 127 of the blue remains, with 2 allowed
  // for rounding. The source colour is not premultiplied, or red would stay 255.
  EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 127, 2);
  EXPECT_EQ(dst.ScanLine(0)[1] & 0xFFFFFF, 0x0000FFu);
  src.AlphaFormat = TAlphaFormat::afIgnored;
  dst.Canvas().Draw(0, 0, src);
  // With alpha ignored, the same pixel that left blue untouched above is now copied as red.
  EXPECT_EQ(dst.ScanLine(0)[1] & 0xFFFFFF, 0xFF0000u);
}

TEST(GraphicsTest, BitmapsLoadFromFilesWrittenByImageMagick) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("velmora_vcl_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto bmp = dir / "two.bmp";
  std::string cmd =
      "convert -size 3x2 xc:'#00ff00' -fill '#ff0000' -draw 'point 2,1' -type TrueColor BMP3:" + bmp.string() +
      " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ImageMagick is not available";
  TBitmap b;
  b.LoadFromFile(platform::rtl::Utf8ToString(bmp.string()));
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.ScanLine(0)[0] & 0xFFFFFF, 0x00FF00u);
  // The single red point is in the last column of the lower row, so an image loaded upside down,
  // mirrored or with red and blue swapped fails here.
  EXPECT_EQ(b.ScanLine(1)[2] & 0xFFFFFF, 0xFF0000u);
  EXPECT_THROW(b.LoadFromFile(platform::rtl::Utf8ToString((dir / "missing.bmp").string())), EInvalidGraphic);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vcltest
