#include "libs/g32/g32_bmp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "libs/g32/g32_bitconv.h"
#include "platform/win/win_bmp.h"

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

// The rules of this library where readers of the format differ: its
// size limit, the colours-used clamp, run-length rows that wrap, and
// alpha only from a header's alpha mask.
const platform::win::BmpReadRules& Rules() {
  static const platform::win::BmpReadRules rules = [] {
    platform::win::BmpReadRules r;
    r.MaxDimension = BMPMaxDimension;
    r.MaxPixels = int64_t{BMPMaxDimension} * BMPMaxDimension;
    r.CoreHeaders = false;
    r.AlphaBitFields = false;
    r.ClampColorsUsed = true;
    r.RunsWrapRows = true;
    r.OffsetOnlyForward = true;
    r.FullLastRow = true;
    r.StrictBitFields = false;
    r.AlphaByteUnlessAllZero = false;
    r.ConvertBitFields = &ConvertBitFieldsToARGB;
    return r;
  }();
  return rules;
}

// The rest of the stream, read in growing steps so that a stream of unknown
// length costs no large allocation up front.
std::vector<uint8_t> ReadRest(TG32Stream* Stream) {
  std::vector<uint8_t> out;
  size_t got = 0;
  for (;;) {
    const size_t step = std::max<size_t>(1 << 16, got);
    out.resize(got + step);
    const int32_t n = Stream->Read(out.data() + got, static_cast<int32_t>(std::min<size_t>(step, 1 << 30)));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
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

// The window layer's decoder under this library's rules; its faults become
// the reader's error codes.
bool TBMPReader::LoadFromStream(TG32Stream* Stream) {
  LastError = bmpNoError;
  FFrameBuffer.clear();
  FWidth = FHeight = 0;
  if (Stream == nullptr) return Fail(bmpStreamReadError);
  const std::vector<uint8_t> bytes = ReadRest(Stream);
  if (bytes.size() < 14) return Fail(bmpStreamReadError);
  const bool fileHeader = bytes[0] == 'B' && bytes[1] == 'M';
  platform::win::BmpImage image;
  try {
    image = platform::win::DecodeBmp(bytes.data(), bytes.size(), fileHeader, Rules());
  } catch (const platform::win::EBmpError& e) {
    switch (e.Fault) {
      case platform::win::BmpFault::CutShort: return Fail(bmpStreamReadError);
      case platform::win::BmpFault::Header: return Fail(bmpInvalidHeader);
      case platform::win::BmpFault::Dimensions: return Fail(bmpInvalidDimensions);
      case platform::win::BmpFault::Data: return Fail(bmpInvalidData);
    }
    return Fail(bmpInvalidData);
  }
  FFrameBuffer = std::move(image.Pixels);
  FWidth = static_cast<uint32_t>(image.Width);
  FHeight = static_cast<uint32_t>(image.Height);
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
