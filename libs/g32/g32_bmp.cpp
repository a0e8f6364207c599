#include "libs/g32/g32_bmp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "libs/g32/g32_bitconv.h"

namespace g32 {

const char* BMPErrorText(int32_t Code) {
  switch (Code) {
    case bmpStreamReadError: return "Stream read error";
    case bmpStreamWriteError: return "Stream write error";
    case bmpInvalidDimensions: return "Invalid dimensions";
    case bmpInvalidHeader: return "Invalid header";
    case bmpInvalidData: return "Invalid data";
    default: return "Unknown error";
  }
}

namespace {

inline uint32_t LE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The fields of the information header up to the important-colours count.
struct TInfoHeader {
  uint32_t Size = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t ClrUsed = 0;
};

void ParseInfo(const uint8_t* b, TInfoHeader& h) {
  h.Size = LE32(b);
  h.Width = static_cast<int32_t>(LE32(b + 4));
  h.Height = static_cast<int32_t>(LE32(b + 8));
  h.Planes = LE16(b + 12);
  h.BitCount = LE16(b + 14);
  h.Compression = LE32(b + 16);
  h.ClrUsed = LE32(b + 32);
}

bool ValidDepth(uint16_t Bits) { return Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32; }

// Reads a stream byte by byte through a small buffer.
class TByteReader {
 public:
  explicit TByteReader(TG32Stream* S) : FStream(S) {}
  bool Get(uint8_t& B) {
    if (FPos == FLen) {
      const int32_t got = FStream->Read(FBuf, sizeof(FBuf));
      if (got <= 0) return false;
      FPos = 0, FLen = got;
    }
    B = FBuf[FPos++];
    return true;
  }

 private:
  TG32Stream* FStream;
  uint8_t FBuf[4096];
  int32_t FPos = 0, FLen = 0;
};

// Run-length decoding into Height zeroed rows of RowSize bytes, one byte per
// pixel; filling the last row or moving past it completes the image.
bool DecodeRLE(TG32Stream* Stream, bool RLE4, size_t RowSize, size_t Height, std::vector<uint8_t>& Out) {
  TByteReader in(Stream);
  size_t r = 0, c = 0;
  bool justFilled = false;
  // True when the image is complete.
  const auto put = [&](uint8_t v) {
    Out[r * RowSize + c] = v;
    justFilled = false;
    if (++c == RowSize) {
      c = 0;
      justFilled = true;
      return ++r >= Height;
    }
    return false;
  };
  for (;;) {
    uint8_t n, v;
    if (!in.Get(n) || !in.Get(v)) return false;
    if (n > 0) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t sample = RLE4 ? ((i & 1) ? (v & 0x0F) : (v >> 4)) : v;
        if (put(sample)) return true;
      }
      continue;
    }
    switch (v) {
      case 0:  // end of line
        if (!justFilled) ++r, c = 0;
        justFilled = false;
        if (r >= Height) return true;
        break;
      case 1:  // end of bitmap
        return true;
      case 2: {  // delta
        uint8_t dx, dy;
        if (!in.Get(dx) || !in.Get(dy)) return false;
        r += dy;
        c = (c + dx) % RowSize;
        justFilled = false;
        if (r >= Height) return true;
        break;
      }
      default: {  // literal run of v samples, padded to an even byte count
        const uint32_t bytes = RLE4 ? (v + 1u) / 2 : v;
        uint32_t left = v;
        for (uint32_t i = 0; i < bytes; ++i) {
          uint8_t b;
          if (!in.Get(b)) return false;
          if (!RLE4) {
            if (put(b)) return true;
            continue;
          }
          for (const uint8_t sample : {static_cast<uint8_t>(b >> 4), static_cast<uint8_t>(b & 0x0F)}) {
            if (left == 0) break;
            --left;
            if (put(sample)) return true;
          }
        }
        if (bytes & 1) {
          uint8_t pad;
          if (!in.Get(pad)) return false;
        }
      }
    }
  }
}

// Reads Count bytes, growing the buffer as the data arrives so that a size
// the stream cannot back costs no large allocation.
bool ReadBlock(TG32Stream* Stream, size_t Count, std::vector<uint8_t>& Out) {
  Out.clear();
  size_t got = 0;
  while (got < Count) {
    const size_t step = std::min(Count - got, std::max<size_t>(1 << 20, got));
    Out.resize(got + step);
    if (Stream->Read(Out.data() + got, static_cast<int32_t>(step)) != static_cast<int32_t>(step)) return false;
    got += step;
  }
  return true;
}

}  // namespace

bool TBMPReader::Fail(int32_t Code) {
  LastError = Code;
  return false;
}

bool TBMPReader::GetImageDimensions(TG32Stream* Stream) {
  LastError = bmpNoError;
  if (Stream == nullptr) return Fail(bmpStreamReadError);
  const int64_t start = Stream->Position();
  uint8_t file[14];
  if (Stream->Read(file, 14) != 14) return Fail(bmpStreamReadError);
  if (file[0] != 'B' || file[1] != 'M') Stream->SetPosition(start);
  uint8_t b[40];
  if (Stream->Read(b, 4) != 4) return Fail(bmpStreamReadError);
  const uint32_t size = LE32(b);
  if (size != 40 && size != 52 && size != 56 && size != 108 && size != 124) return Fail(bmpInvalidHeader);
  if (Stream->Read(b + 4, 36) != 36) return Fail(bmpStreamReadError);
  TInfoHeader h;
  ParseInfo(b, h);
  if (h.Width < 1 || h.Width > BMPMaxDimension || h.Height == 0 || h.Height < -BMPMaxDimension ||
      h.Height > BMPMaxDimension || h.Planes != 1 || !ValidDepth(h.BitCount))
    return Fail(bmpStreamReadError);
  FWidth = static_cast<uint32_t>(h.Width);
  FHeight = static_cast<uint32_t>(h.Height < 0 ? -h.Height : h.Height);
  return true;
}

bool TBMPReader::LoadFromStream(TG32Stream* Stream) {
  LastError = bmpNoError;
  FFrameBuffer.clear();
  FWidth = FHeight = 0;
  if (Stream == nullptr) return Fail(bmpStreamReadError);

  // 1. The optional file header.
  const int64_t start = Stream->Position();
  uint8_t file[14];
  if (Stream->Read(file, 14) != 14) return Fail(bmpStreamReadError);
  uint32_t pixelOffset = 0;
  if (file[0] == 'B' && file[1] == 'M') {
    pixelOffset = LE32(file + 10);
  } else {
    Stream->SetPosition(start);
  }

  // 2. The information header and its masks.
  const int64_t infoStart = Stream->Position();
  uint8_t b[40];
  if (Stream->Read(b, 40) != 40) return Fail(bmpStreamReadError);
  TInfoHeader h;
  ParseInfo(b, h);
  if (h.Size < 40) return Fail(bmpInvalidHeader);
  uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
  if (h.Size > 40 || h.Compression == 3) {
    uint8_t m[12];
    if (Stream->Read(m, 12) != 12) return Fail(bmpStreamReadError);
    redMask = LE32(m), greenMask = LE32(m + 4), blueMask = LE32(m + 8);
  }
  if (h.Size >= 56) {
    uint8_t m[4];
    if (Stream->Read(m, 4) != 4) return Fail(bmpStreamReadError);
    alphaMask = LE32(m);
  }
  if (h.Compression != 3) {
    // Plain 16- and 32-bit pixels are 5-5-5 and 8-8-8 whatever the header says.
    if (h.BitCount == 16) redMask = 0x7C00, greenMask = 0x3E0, blueMask = 0x1F;
    if (h.BitCount == 32) redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF;
    if (h.Size == 40) alphaMask = 0;
  }
  // The rest of a larger header (colour space, gamma, profile).
  const int64_t afterHeader = infoStart + h.Size;
  if (afterHeader > Stream->Position()) Stream->SetPosition(afterHeader);

  // 3. Validation, including the size limit of the dimension reader.
  if (h.Width <= 0 || h.Height == 0 || h.Planes != 1 || !ValidDepth(h.BitCount) || h.Compression > 3 ||
      (h.Compression == 1 && h.BitCount != 8) || (h.Compression == 2 && h.BitCount != 4) ||
      (h.Compression == 3 && h.BitCount != 16 && h.BitCount != 32))
    return Fail(bmpInvalidHeader);
  if (h.Width > BMPMaxDimension || h.Height < -BMPMaxDimension || h.Height > BMPMaxDimension)
    return Fail(bmpInvalidDimensions);
  const uint32_t width = static_cast<uint32_t>(h.Width);
  const uint32_t height = static_cast<uint32_t>(h.Height < 0 ? -h.Height : h.Height);

  // 4. The colour table, its stated size clamped to what the depth can index.
  const uint32_t limit = h.BitCount < 16 ? (1u << h.BitCount) : 256;
  uint32_t entries = h.ClrUsed;
  if (entries == 0 && h.BitCount < 16) entries = 1u << h.BitCount;
  entries = std::min(entries, limit);
  TARGBColorDynArray table(entries);
  if (entries > 0) {
    std::vector<uint8_t> raw(entries * 4);
    if (Stream->Read(raw.data(), static_cast<int32_t>(raw.size())) != static_cast<int32_t>(raw.size()))
      return Fail(bmpInvalidData);
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* p = raw.data() + 4 * i;
      table[i] = 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
  }
  if (h.BitCount < 16) table.resize(1u << h.BitCount, 0xFF000000u);

  // 5. The pixel offset of the file header.
  if (pixelOffset > 0 && start + pixelOffset > Stream->Position()) {
    Stream->SetPosition(start + pixelOffset);
    if (Stream->Position() != start + pixelOffset) return Fail(bmpInvalidData);
  }

  // 6. The rows.
  const uint32_t bits = h.Compression == 2 ? 8 : h.BitCount;
  const size_t rowSize = ((static_cast<size_t>(bits) * width + 31) / 32) * 4;
  std::vector<uint8_t> rows;
  if (h.Compression == 1 || h.Compression == 2) {
    rows.assign(rowSize * height, 0);
    if (!DecodeRLE(Stream, h.Compression == 2, rowSize, height, rows)) return Fail(bmpInvalidData);
  } else if (!ReadBlock(Stream, rowSize * height, rows)) {
    return Fail(bmpInvalidData);
  }

  // 7. Into ARGB, top row first.
  FFrameBuffer.resize(static_cast<size_t>(width) * height);
  std::vector<uint8_t> samples(width);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = rows.data() + rowSize * (h.Height > 0 ? height - 1 - y : y);
    TARGBColor* dst = FFrameBuffer.data() + static_cast<size_t>(y) * width;
    const int32_t n = static_cast<int32_t>(width);
    switch (bits) {
      case 1:
        UnpackBits1(samples.data(), 1, n, 1, src);
        for (uint32_t x = 0; x < width; ++x) dst[x] = table[samples[x]];
        break;
      case 4:
        UnpackBits4(samples.data(), 1, n, 1, src);
        for (uint32_t x = 0; x < width; ++x) dst[x] = table[samples[x]];
        break;
      case 8:
        for (uint32_t x = 0; x < width; ++x) dst[x] = table[h.Compression == 2 ? src[x] & 0x0F : src[x]];
        break;
      case 16:
        for (uint32_t x = 0; x < width; ++x) dst[x] = LE16(src + 2 * x);
        ConvertBitFieldsToARGB(dst, n, alphaMask, blueMask, greenMask, redMask);
        break;
      case 24:
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* p = src + 3 * x;
          dst[x] = 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
        break;
      case 32:
        for (uint32_t x = 0; x < width; ++x) dst[x] = LE32(src + 4 * x);
        ConvertBitFieldsToARGB(dst, n, alphaMask, blueMask, greenMask, redMask);
        break;
    }
  }
  FWidth = width;
  FHeight = height;
  return true;
}

bool IsBMPStream(TG32Stream* Stream) {
  if (Stream == nullptr) return false;
  uint8_t b[40];
  int32_t got = Stream->Read(b, 14);
  if (got > 0) Stream->Seek(-got, 'c');
  if (got >= 2 && b[0] == 'B' && b[1] == 'M') return true;
  got = Stream->Read(b, 40);
  if (got > 0) Stream->Seek(-got, 'c');
  if (got != 40) return false;
  TInfoHeader h;
  ParseInfo(b, h);
  return (h.Size == 40 || h.Size == 56 || h.Size == 108 || h.Size == 124) && h.Width > 0 && h.Height != 0 &&
         h.Planes == 1 && ValidDepth(h.BitCount);
}

bool ReadBMPDimensions(TG32Stream* Stream, int32_t& Width, int32_t& Height) {
  TBMPReader reader;
  if (!reader.GetImageDimensions(Stream)) return false;
  Width = static_cast<int32_t>(reader.Width());
  Height = static_cast<int32_t>(reader.Height());
  return true;
}

}  // namespace g32
