#include "libs/g32/g32_jpeg.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace g32 {

namespace {

// Rows handed to the library per call: a band of blocks at the largest
// sampling factor.
constexpr JDIMENSION kJPEGRowsPerCall = 16;

}  // namespace

// Every library call below runs after setjmp in the same function, and only
// library frames and our non-throwing callbacks lie between: an error jumps
// back here, never through C++ frames with destructors.

bool TJPEGReader::Decode(TG32Stream* Stream, const TPixelTarget* Target) {
  LastError = 0;
  if (Stream == nullptr) {
    LastError = jpegInputFileRead;
    return false;
  }
  TG32JPEGErrorMgr err;
  InitJPEGErrorMgr(err);
  Info.err = &err.Pub;
  if (setjmp(err.Jump) != 0) {
    jpeg_destroy_decompress(&Info);
    LastError = err.Error.MessageCode;
    return false;
  }
  jpeg_create_decompress(&Info);
  JPEGStreamSource(&Info, Stream);
  jpeg_read_header(&Info, TRUE);
  FWidth = static_cast<int32_t>(Info.image_width);
  FHeight = static_cast<int32_t>(Info.image_height);
  if (Target == nullptr) {
    jpeg_destroy_decompress(&Info);
    return true;
  }
  if (uint64_t{Info.image_width} * Info.image_height > JPEGMaxPixels) {
    jpeg_destroy_decompress(&Info);
    LastError = jpegImageTooBig;
    return false;
  }
  // Not zeroed by the target: the library writes every pixel, and rows it
  // does not deliver are cleared below.
  TARGBColor* bits = nullptr;
  int32_t stride = 0;
  try {
    bits = (*Target)(FWidth, FHeight, stride);
  } catch (...) {
    jpeg_destroy_decompress(&Info);
    throw;
  }
  if (bits == nullptr || stride < FWidth) {
    jpeg_destroy_decompress(&Info);
    LastError = jpegImproperCall;
    return false;
  }
  // The library writes blue, green, red and an opaque alpha byte: an ARGB
  // word as it lies in memory, so rows go straight into the target.
  Info.out_color_space = JCS_EXT_BGRA;
  Info.scale_num = 1;
  Info.scale_denom = 1;
  Info.do_block_smoothing = TRUE;
  jpeg_start_decompress(&Info);
  if (Info.output_width != Info.image_width || Info.output_components != 4) {
    jpeg_destroy_decompress(&Info);
    LastError = jpegConversionNotImplemented;
    return false;
  }
  static_assert(sizeof(TARGBColor) == 4, "one ARGB word per pixel");
  // Several rows per call: the library then hands over a whole band of
  // rows (a row of blocks) at once instead of one call per row.
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW rows[kJPEGRowsPerCall];
    const JDIMENSION first = Info.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kJPEGRowsPerCall, Info.output_height - first);
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = reinterpret_cast<JSAMPROW>(bits + static_cast<size_t>(first + i) * stride);
    if (jpeg_read_scanlines(&Info, rows, count) == 0) break;
  }
  for (int32_t y = static_cast<int32_t>(Info.output_scanline); y < FHeight; ++y) {
    TARGBColor* row = bits + static_cast<size_t>(y) * stride;
    std::fill(row, row + FWidth, 0);
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  return true;
}

bool TJPEGReader::GetImageDimensions(TG32Stream* Stream) { return Decode(Stream, nullptr); }

bool TJPEGReader::LoadFromStream(TG32Stream* Stream) {
  FFrameBuffer.clear();
  const TPixelTarget frame = [this](int32_t Width, int32_t Height, int32_t& RowStride) {
    FFrameBuffer.resize(static_cast<size_t>(Width) * Height);
    RowStride = Width;
    return FFrameBuffer.data();
  };
  if (Decode(Stream, &frame)) return true;
  FFrameBuffer.clear();
  return false;
}

bool TJPEGReader::LoadFromStream(TG32Stream* Stream, const TPixelTarget& Target) {
  FFrameBuffer.clear();
  return Decode(Stream, &Target);
}

bool TJPEGWriter::LoadXRGB(int32_t AWidth, int32_t AHeight, const TARGBColor* Bits) {
  if (AWidth < 1 || AHeight < 1 || Bits == nullptr) return false;
  FWidth = AWidth;
  FHeight = AHeight;
  FrameBuffer = Bits;
  return true;
}

bool TJPEGWriter::WriteToStream(TG32Stream* Stream) {
  LastError = 0;
  if (Stream == nullptr) {
    LastError = jpegOutputFileWrite;
    return false;
  }
  if (FrameBuffer == nullptr) {
    LastError = jpegImproperCall;
    return false;
  }
  TG32JPEGErrorMgr err;
  InitJPEGErrorMgr(err);
  Info.err = &err.Pub;
  if (setjmp(err.Jump) != 0) {
    jpeg_destroy_compress(&Info);
    LastError = err.Error.MessageCode;
    return false;
  }
  jpeg_create_compress(&Info);
  JPEGStreamDest(&Info, Stream);
  Info.image_width = static_cast<JDIMENSION>(FWidth);
  Info.image_height = static_cast<JDIMENSION>(FHeight);
  // The library reads the ARGB words as they lie in memory (blue, green,
  // red, unused) and converts them as it would R, G, B triples: the rows
  // go in as they are, without a copy.
  Info.input_components = 4;
  Info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&Info);
  if (FGrayScale) jpeg_set_colorspace(&Info, JCS_GRAYSCALE);
  jpeg_set_quality(&Info, FQuality, TRUE);
  jpeg_start_compress(&Info, TRUE);
  static_assert(sizeof(TARGBColor) == 4, "one ARGB word per pixel");
  while (Info.next_scanline < Info.image_height) {
    JSAMPROW rows[kJPEGRowsPerCall];
    const JDIMENSION first = Info.next_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kJPEGRowsPerCall, Info.image_height - first);
    for (JDIMENSION i = 0; i < count; ++i)  // the library only reads them
      rows[i] =
          reinterpret_cast<JSAMPROW>(const_cast<TARGBColor*>(FrameBuffer + static_cast<size_t>(first + i) * FWidth));
    if (jpeg_write_scanlines(&Info, rows, count) == 0) break;
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  return true;
}

bool IsJPEGStream(TG32Stream* Stream) {
  if (Stream == nullptr) return false;
  uint8_t b[3];
  const int32_t got = Stream->Read(b, 3);
  if (got > 0) Stream->Seek(-got, 'c');
  return got == 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool ReadJPEGDimensions(TG32Stream* Stream, int32_t& Width, int32_t& Height) {
  if (!IsJPEGStream(Stream)) return false;
  TJPEGReader reader;
  if (!reader.GetImageDimensions(Stream)) return false;
  Width = reader.Width();
  Height = reader.Height();
  return true;
}

}  // namespace g32
