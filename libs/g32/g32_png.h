// The program's PNG codec: the reader parses the chunk stream, inflates the
// image data with zlib, undoes the row filters (also for Adam7 interlacing)
// and delivers 32-bit ARGB or 16-bit grey; the writer picks a compact pixel
// format for an ARGB image, filters rows adaptively and deflates them.
// Neither raises for bad input: both report through LastError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_types.h"
#include "platform/rtl/rtl_cpu.h"
#include "platform/rtl/rtl_exception.h"

namespace g32 {

// CRC-32 (reflected, polynomial $EDB88320). The table is built at start-up.
void BuildCRC32Table();
// Continues CRC over Length bytes; a zero Length or null Buffer returns CRC.
uint32_t UpdateCRC32(uint32_t CRC, const void* Buffer, size_t Length);
// The same at a dispatch level; the scalar level is the table-driven reference.
uint32_t UpdateCRC32At(platform::rtl::TSimdLevel Level, uint32_t CRC, const void* Buffer, size_t Length);

enum TPNGColorScheme : uint8_t { csUnknown = 0, csIndexed = 1, csG = 2, csGA = 3, csRGB = 4, csRGBA = 5 };
enum TPNGCompressionType : uint8_t { ctUnknown = 0, ctLZ77 = 1 };

struct TPNGChunkHeader {
  uint32_t Length = 0;  // host order
  char ChunkType[4] = {};
};

// A grey sample, an RGB triple (Red shares Gray's place) or a palette index.
struct TPNGColorRef {
  bool Defined = false;
  uint16_t Gray = 0;  // also Red, also Index
  uint16_t Green = 0;
  uint16_t Blue = 0;
  uint16_t Red() const { return Gray; }
  uint16_t Index() const { return Gray; }
};

struct TPNGPixelDimensions {
  bool Defined = false;
  uint32_t XPixelsPerUnit = 0;
  uint32_t YPixelsPerUnit = 0;
  uint8_t UnitSpecifier = 0;
};

struct TPNGTime {
  bool Defined = false;
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// Codes of LastError; PNGErrorText gives their texts.
enum : int32_t {
  pngNoError = 0,
  pngInvalidFormat = 1,
  pngInvalidColorFormat = 2,
  pngStreamReadError = 3,
  pngUnsupportedImageFormat = 4,
  pngUnsupportedCompression = 5,
  pngCRCError = 6,
  pngCompressionError = 7,
  pngInvalidPalette = 8,
  pngUnexpectedCriticalChunk = 9,
  pngExtraCompressedData = 10,
  pngInvalidPaletteIndex = 11,
  pngLZ77Error = 12,
  pngInvalidDimensions = 13,
  pngInvalidStreamFormat = 14,
  pngStreamWriteError = 15,
};
const char* PNGErrorText(int32_t Code);

// The largest image the reader accepts: each side, and the pixel count, so
// that a crafted header cannot ask for an absurd frame buffer.
inline constexpr uint32_t PNGMaxDimension = 32768;
// What memory allows decides below this; far beyond what any camera or
// scanner makes (16384 x 16384), it keeps a forged header from asking for it.
inline constexpr uint64_t PNGMaxPixels = uint64_t{1} << 28;

class EZLibError : public platform::rtl::Exception {
 public:
  explicit EZLibError(int32_t ErrCode);
  int32_t ZLibErrorCode;
};

class TPNGChunkList;

// An ancillary chunk kept across a read or added to a write. The item
// registers itself with its owner, which frees it.
class TPNGGenericChunkItem {
 public:
  TPNGGenericChunkItem(TPNGChunkList* AOwner, std::string_view AChunkType);
  virtual ~TPNGGenericChunkItem();
  TPNGGenericChunkItem(const TPNGGenericChunkItem&) = delete;
  TPNGGenericChunkItem& operator=(const TPNGGenericChunkItem&) = delete;

  virtual bool Load(const uint8_t* Buffer, uint32_t Length) = 0;
  virtual bool Write(TG32Stream* Stream) = 0;
  std::string ChunkType() const { return std::string(FChunkType, 4); }

 protected:
  TPNGChunkList* FOwner;
  char FChunkType[4];
};

class TPNGBinaryChunkItem : public TPNGGenericChunkItem {
 public:
  using TPNGGenericChunkItem::TPNGGenericChunkItem;
  bool Load(const uint8_t* Buffer, uint32_t Length) override;
  bool Write(TG32Stream* Stream) override;
  const uint8_t* Buffer() const { return FBuffer.data(); }
  uint32_t BufferLength() const { return static_cast<uint32_t>(FBuffer.size()); }

 private:
  std::vector<uint8_t> FBuffer;
};

class TPNGTextChunkItem : public TPNGGenericChunkItem {
 public:
  using TPNGGenericChunkItem::TPNGGenericChunkItem;
  // Keyword before the first zero byte, text after it; False without one.
  bool Load(const uint8_t* Buffer, uint32_t Length) override;
  bool Write(TG32Stream* Stream) override;
  const std::string& Keyword() const { return FKeyword; }
  const std::string& Text() const { return FText; }
  void SetKeyword(std::string Value) { FKeyword = std::move(Value); }
  void SetText(std::string Value) { FText = std::move(Value); }

 private:
  std::string FKeyword;
  std::string FText;
};

class TPNGChunkList {
 public:
  TPNGChunkList() = default;
  ~TPNGChunkList() { Clear(); }
  TPNGChunkList(const TPNGChunkList&) = delete;
  TPNGChunkList& operator=(const TPNGChunkList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TPNGGenericChunkItem* GetItem(int32_t Index) const;  // null when out of range
  void Clear();                                        // frees every item, last first

 private:
  friend class TPNGGenericChunkItem;
  std::vector<TPNGGenericChunkItem*> FItems;
};

// A byte vector whose new elements are left uninitialised: chunk data is
// read over them at once, so zero-filling them first would be wasted work.
template <typename T>
struct TUninitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUninitAllocator<U>;
  };
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

class TPNGReader {
 public:
  TPNGReader();
  ~TPNGReader();
  TPNGReader(const TPNGReader&) = delete;
  TPNGReader& operator=(const TPNGReader&) = delete;

  // Reads the signature and IHDR; the stream is left after the IHDR chunk.
  bool GetImageDimensions(TG32Stream* AStream);
  // Decodes a whole image; ChunkList (may be null) collects unknown chunks.
  bool LoadFromStream(TG32Stream* AStream, TPNGChunkList* ChunkList);
  // Width * Height values each; DefaultBkColor is the background of
  // transparent pixels for SaveToG16 when the file has no bKGD.
  void SaveToARGB8(TARGBColor* Dst, TARGBColor DefaultBkColor) const;
  void SaveToG16(uint16_t* Dst, uint16_t DefaultBkColor) const;

  int32_t Width() const { return static_cast<int32_t>(FWidth); }
  int32_t Height() const { return static_cast<int32_t>(FHeight); }

  TPNGColorScheme ColorScheme = csUnknown;
  uint8_t BitDepth = 0;
  uint8_t SamplesPerPixel = 0;
  uint8_t BitsPerPixel = 0;
  uint8_t BytesPerPixel = 0;
  TPNGCompressionType Compression = ctUnknown;
  bool Interlaced = false;
  uint8_t FilterMode = 0;
  TARGBColorDynArray Palette;  // 256 entries once PLTE was read
  TPNGColorRef TransparentColor;
  TPNGColorRef BackgroundColor;
  float Gamma = 1;
  TPNGPixelDimensions PixelDimensions;
  TPNGTime LastModifiedTime;
  int32_t LastError = pngNoError;
  // The decoded pixels in the layout of the colour scheme and bit depth.
  const uint8_t* FrameBuffer() const { return FFrameBuffer.get(); }

 private:
  bool Fail(int32_t Code);
  bool ReadSignature();
  bool ReadChunkHeader();
  bool ReadChunkData();
  bool SkipChunkData();
  // The current chunk's data, checked: in the stream's own memory where it
  // has one, else in RawBuffer.
  bool ChunkDataInPlace(const uint8_t*& Data);
  bool ReadHeaderChunk();
  bool HandleChunk(TPNGChunkList* ChunkList, bool& Done, bool& ImageSeen);
  bool DecodeImage();
  // Inflates Length bytes of rows; Produced says how many arrived, also on failure.
  bool ReadRows(uint8_t* Rows, uint32_t Length, uint32_t& Produced);
  bool StoreRow(const uint8_t* Row, uint32_t Y, uint32_t X0, uint32_t XStep, uint32_t Count);
  size_t FrameBytesPerPixel() const;

  uint32_t FWidth = 0;
  uint32_t FHeight = 0;
  TG32Stream* FStream = nullptr;
  struct TInflate;
  std::unique_ptr<TInflate> FInflate;
  uint32_t CurrentCRC = 0;
  TPNGChunkHeader Header;
  std::vector<uint8_t, TUninitAllocator<uint8_t>> RawBuffer;
  std::unique_ptr<uint8_t[]> FFrameBuffer;
};

class TPNGWriter {
 public:
  TPNGWriter() = default;
  ~TPNGWriter();
  TPNGWriter(const TPNGWriter&) = delete;
  TPNGWriter& operator=(const TPNGWriter&) = delete;

  // Over the caller's pixels, not owned: RGBA, RGB (alpha ignored), 16-bit
  // grey. False with code 13 when a size is below 1.
  bool LoadARGB(int32_t AWidth, int32_t AHeight, const TARGBColor* Bits);
  bool LoadXRGB(int32_t AWidth, int32_t AHeight, const TARGBColor* Bits);
  bool LoadG16(int32_t AWidth, int32_t AHeight, const uint16_t* Bits);
  // Chooses RGBA, RGB, indexed or grey from the pixels.
  bool LoadARGBAutoFmt(int32_t AWidth, int32_t AHeight, const TARGBColor* Bits);
  // False with code 15 when a chunk cannot be written (also for a null stream).
  bool WriteToStream(TG32Stream* Stream, TPNGChunkList* ChunkList);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

  TPNGColorScheme ColorScheme = csUnknown;
  uint8_t BitDepth = 0;
  uint8_t SamplesPerPixel = 0;
  uint8_t BitsPerPixel = 0;
  uint8_t BytesPerPixel = 0;
  TARGBColorDynArray Palette;
  bool UseTransparency = false;
  uint32_t TransparentColor = 0;
  float Gamma = 0;  // 0: no gAMA chunk
  TPNGPixelDimensions PixelDimensions;
  TPNGTime LastModifiedTime;
  int32_t LastError = pngNoError;

 private:
  bool Fail(int32_t Code);
  void FreeBuffer();
  void SetFormat(TPNGColorScheme Scheme, uint8_t Depth);
  void BuildRow(uint32_t Y, uint8_t* Row) const;

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int64_t NumPixels = 0;
  const void* FrameBuffer = nullptr;
  bool OwnsBuffer = false;
  std::unique_ptr<uint8_t[]> FOwnedBuffer;
};

// Reads 8 bytes and moves back by the number read.
bool IsPNGStream(TG32Stream* Stream);
bool ReadPNGDimensions(TG32Stream* Stream, int32_t& Width, int32_t& Height);

}  // namespace g32
