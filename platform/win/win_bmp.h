// The BMP file format: files from other programs, bitmap resources and packed
// device-independent bitmaps in, BMP files out. Pixels are 0xAARRGGBB, rows
// top-down. Everything that reads or writes BMP bytes goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::win {

// The depth of a BMP file. The two 16-bit layouts are told apart: 5-5-5 (the
// plain 16-bit layout) and 5-6-5 (written with bit fields).
enum class BmpDepth { Bits1, Bits4, Bits8, Bits15, Bits16, Bits24, Bits32 };

// The largest picture read: each side, and the pixel count (256 MB of pixels).
constexpr int kBmpMaxDimension = 32767;
constexpr int64_t kBmpMaxPixels = int64_t{1} << 26;

struct BmpImage {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  BmpDepth Depth = BmpDepth::Bits24;  // the file's depth
};

// A BMP file (with its file header) or, with fileHeader false, a packed
// device-independent bitmap (information header, palette, pixels): bit depths
// 1, 4 and 8 (with palettes, also run-length encoded), 16 and 32 (plain or
// with bit fields) and 24, rows bottom-up or top-down, old 12-byte headers too.
// Raises platform::rtl::EConvertError ("Bitmap image is not valid: ...") for
// anything else, cut short or beyond the limits above.
BmpImage DecodeBmp(const uint8_t* data, size_t size, bool fileHeader = true);
// A whole BMP file of the given depth, rows bottom-up. Pictures with more
// colours than a palette depth holds are mapped to a fixed palette; at 32
// bits, alpha bytes that are all 0 are written opaque. Raises EConvertError
// for an empty picture or one too large for the format.
std::vector<uint8_t> EncodeBmp(const uint32_t* argb, int width, int height, BmpDepth depth);

}  // namespace platform::win
