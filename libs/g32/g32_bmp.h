// The BMP reader: Windows bitmaps of 1, 4, 8, 16, 24 and 32 bits, plain,
// run-length encoded (RLE4, RLE8) or with bit fields, bottom-up or top-down,
// with or without the 14-byte file header. Bad data gives an error code.
// The window layer's decoder does the reading, under this library's rules
// (size limit, colours-used clamp, run-length rows, alpha masks).
#pragma once

#include <cstdint>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_types.h"

namespace g32 {

// Codes of LastError; BMPErrorText gives their texts.
enum : int32_t {
  bmpNoError = 0,
  bmpStreamReadError = 1,
  bmpStreamWriteError = 2,
  bmpInvalidDimensions = 3,
  bmpInvalidHeader = 4,
  bmpInvalidData = 5,
};
const char* BMPErrorText(int32_t Code);

// The largest width and height accepted.
inline constexpr int32_t BMPMaxDimension = 8192;

class TBMPReader {
 public:
  // Reads the headers only; Height is the absolute height.
  bool GetImageDimensions(TG32Stream* Stream);
  bool LoadFromStream(TG32Stream* Stream);

  uint32_t Width() const { return FWidth; }
  uint32_t Height() const { return FHeight; }
  // Width * Height pixels, top row first; empty before a load.
  const TARGBColorDynArray& FrameBuffer() const { return FFrameBuffer; }
  int32_t LastError = bmpNoError;

 private:
  bool Fail(int32_t Code);
  uint32_t FWidth = 0;
  uint32_t FHeight = 0;
  TARGBColorDynArray FFrameBuffer;
};

// True for a "BM" file header, or for a plausible information header.
// The stream position is unchanged.
bool IsBMPStream(TG32Stream* Stream);
bool ReadBMPDimensions(TG32Stream* Stream, int32_t& Width, int32_t& Height);

}  // namespace g32
