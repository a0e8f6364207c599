// The BMP file format: files from other programs, bitmap resources and packed
// device-independent bitmaps in, BMP files out. Pixels are 0xAARRGGBB, rows
// top-down. Everything that reads or writes BMP bytes goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_exception.h"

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

// What a decoder failed on, for callers that report errors by number.
enum class BmpFault {
  CutShort,    // the headers or their bit fields end early
  Header,      // a header field the format does not allow
  Dimensions,  // a size beyond the limits
  Data,        // the palette or the pixels are cut short or do not decode
};

class EBmpError : public platform::rtl::EConvertError {
 public:
  EBmpError(platform::rtl::String message, BmpFault fault)
      : platform::rtl::EConvertError(std::move(message)), Fault(fault) {}
  BmpFault Fault;
};

// The rules a reader applies where readers of the format differ. The
// defaults are the window layer's; the graphics library reads by its own.
struct BmpReadRules {
  int MaxDimension = kBmpMaxDimension;  // each side
  int64_t MaxPixels = kBmpMaxPixels;
  bool CoreHeaders = true;     // the old 12-byte header
  bool AlphaBitFields = true;  // compression 6, bit fields with alpha
  // A colours-used count beyond what the depth indexes (256 from 16 bits
  // up) is cut down to it; otherwise the file is refused.
  bool ClampColorsUsed = false;
  // Run-length data fills rows of the padded row width, runs going on into
  // the next row, a delta wrapping its column; filling the last row ends
  // the image, and top-down run-length files are read too. Otherwise runs
  // stop at the right edge, as the system's bitmap functions draw them.
  bool RunsWrapRows = false;
  // The pixel offset of the file header moves only forward from the end of
  // the palette; otherwise any offset past the headers is taken.
  bool OffsetOnlyForward = false;
  // The last row must have its padding too.
  bool FullLastRow = false;
  // Bit fields must name every colour and fit the pixel.
  bool StrictBitFields = true;
  // The fourth byte of plain 32-bit pixels is alpha, and a picture whose
  // alpha is 0 throughout is opaque. Otherwise only a header's alpha mask
  // gives alpha, taken as it is.
  bool AlphaByteUnlessAllZero = true;
  // Converts 16- and 32-bit samples (held in the low bits of each word) to
  // ARGB in place by the masks; null: the reader's own conversion.
  void (*ConvertBitFields)(uint32_t* pixels, int32_t count, uint32_t alphaMask, uint32_t blueMask,
                           uint32_t greenMask, uint32_t redMask) = nullptr;
};

// A BMP file (with its file header) or, with fileHeader false, a packed
// device-independent bitmap (information header, palette, pixels): bit depths
// 1, 4 and 8 (with palettes, also run-length encoded), 16 and 32 (plain or
// with bit fields) and 24, rows bottom-up or top-down, old 12-byte headers too.
// Raises EBmpError, an EConvertError ("Bitmap image is not valid: ..."), for
// anything else, cut short or beyond the limits.
BmpImage DecodeBmp(const uint8_t* data, size_t size, bool fileHeader = true, const BmpReadRules& rules = {});
// A whole BMP file of the given depth, rows bottom-up. Pictures with more
// colours than a palette depth holds are mapped to a fixed palette; at 32
// bits, alpha bytes that are all 0 are written opaque. Raises EConvertError
// for an empty picture or one too large for the format.
std::vector<uint8_t> EncodeBmp(const uint32_t* argb, int width, int height, BmpDepth depth);

}  // namespace platform::win
