// JPEG reading and writing on libjpeg: baseline and progressive decoding to
// ARGB (colour or grey sources), encoding from ARGB to colour or grey with a
// quality setting. Library errors give False with the message code in LastError.
#pragma once

#include <cstdint>
#include <functional>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_libjpeg.h"
#include "libs/g32/g32_types.h"

namespace g32 {

// The largest pixel count the reader decodes, so that a crafted header
// cannot ask for an absurd frame buffer.
inline constexpr uint64_t JPEGMaxPixels = uint64_t{1} << 26;  // 8192 x 8192

class TJPEGReader {
 public:
  TJPEGReader() = default;
  TJPEGReader(const TJPEGReader&) = delete;
  TJPEGReader& operator=(const TJPEGReader&) = delete;

  // Memory for the decoded rows, asked for once the size is known: the first
  // row, RowStride pixels apart (at least Width); it may throw, and null
  // stops the decode.
  using TPixelTarget = std::function<TARGBColor*(int32_t Width, int32_t Height, int32_t& RowStride)>;

  bool GetImageDimensions(TG32Stream* Stream);
  // Into FrameBuffer.
  bool LoadFromStream(TG32Stream* Stream);
  // Straight into the caller's memory, leaving FrameBuffer empty. On False
  // the target's memory may hold a part of the image.
  bool LoadFromStream(TG32Stream* Stream, const TPixelTarget& Target);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Width * Height opaque ARGB pixels; empty before a load.
  const TARGBColorFrame& FrameBuffer() const { return FFrameBuffer; }
  int32_t LastError = 0;

 private:
  // Only the size without a target.
  bool Decode(TG32Stream* Stream, const TPixelTarget* Target);
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TARGBColorFrame FFrameBuffer;
  jpeg_decompress_struct Info{};
};

class TJPEGWriter {
 public:
  TJPEGWriter() = default;
  TJPEGWriter(const TJPEGWriter&) = delete;
  TJPEGWriter& operator=(const TJPEGWriter&) = delete;

  // Over the caller's pixels (alpha ignored); False and nothing stored for
  // a size below 1 or null Bits.
  bool LoadXRGB(int32_t AWidth, int32_t AHeight, const TARGBColor* Bits);
  bool WriteToStream(TG32Stream* Stream);

  int32_t Quality() const { return FQuality; }
  void SetQuality(int32_t Value) { FQuality = Value; }
  bool GrayScale() const { return FGrayScale; }
  void SetGrayScale(bool Value) { FGrayScale = Value; }
  int32_t LastError = 0;

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FQuality = 80;
  bool FGrayScale = false;
  const TARGBColor* FrameBuffer = nullptr;
  jpeg_compress_struct Info{};
};

// Reads 3 bytes and moves back: True for $FF $D8 $FF.
bool IsJPEGStream(TG32Stream* Stream);
bool ReadJPEGDimensions(TG32Stream* Stream, int32_t& Width, int32_t& Height);

}  // namespace g32
