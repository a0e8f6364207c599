/*
 * Reads PNG streams into a frame buffer, converts that buffer to ARGB or 16-bit grey, and writes
 * pixels out as PNG. LoadFromStream checks the signature and header and walks the chunks; the
 * first image chunk starts DecodeImage, which draws inflated rows from ReadRows, undoes their
 * filters and has StoreRow place them. Header and CurrentCRC describe the chunk being read and are
 * shared by the reading methods, so the order of header, data and next header matters. For
 * writing, a Load method must first choose the format and point FrameBuffer at the pixels;
 * WriteToStream then filters, compresses and emits the chunks.
 */
#include "libs/g32/g32_png.h"

#include <immintrin.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "libs/g32/g32_assert.h"
#include "libs/g32/g32_bitconv.h"
#include "libs/g32/g32_png_rows.h"

namespace g32 {

using platform::rtl::Str;

// ---------------------------------------------------------------------------
// CRC-32

namespace {

// Slicing by eight: CRCTable[k][n] is the CRC of byte n followed by k zero bytes.
uint32_t CRCTable[8][256];

// Fills the tables during static initialisation, so a CRC is valid once this file's static objects
// have been constructed.
struct TCRCInit {
  TCRCInit() { BuildCRC32Table(); }
} crcInit;

const uint8_t PNGSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

inline uint32_t GetBE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
// The frame buffer keeps 16-bit samples little-endian while PNG stores them big-endian; StoreRow
// swaps them through this function and the save methods read them back with GetLE16.
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// A frame-buffer word in host order (the library runs on little-endian machines).
inline uint32_t GetLE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Chunk types compare with bit 5 of every byte masked off.
bool SameType(const char* A, const char* B) {
  // That bit separates upper from lower case in ASCII, so "gAMA" and "GAMA" count as the same
  // type.
  for (int i = 0; i < 4; ++i)
    if ((A[i] & 0xDF) != (B[i] & 0xDF)) return false;
  return true;
}

// A short read counts as a failure.
bool ReadFull(TG32Stream* S, void* Buffer, int32_t Count) { return S->Read(Buffer, Count) == Count; }

bool WriteChunk(TG32Stream* Stream, std::string_view Type, const void* Data, uint32_t Length) {
  G32_ASSERT(Type.size() == 4);
  uint8_t head[8];
  PutBE32(head, Length);
  std::memcpy(head + 4, Type.data(), 4);
  // The check value covers the type and the data but not the length field.
  uint32_t crc = UpdateCRC32(0, Type.data(), 4);
  crc = UpdateCRC32(crc, Data, Length);
  uint8_t tail[4];
  PutBE32(tail, crc);
  if (Stream->Write(head, 8) != 8) return false;
  // Data may be null for an empty chunk such as IEND, so nothing is written for length 0.
  if (Length > 0 && Stream->Write(Data, static_cast<int32_t>(Length)) != static_cast<int32_t>(Length)) return false;
  return Stream->Write(tail, 4) == 4;
}

}  // namespace

// Table 0 runs each byte through eight steps of the reflected polynomial: 128 is shifted seven
// times down to 1, and the last step turns it into 0xEDB88320. Each further table adds one zero
// byte to the entry in the table before it, so table 0 must be complete first.
void BuildCRC32Table() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    CRCTable[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (int k = 1; k < 8; ++k) CRCTable[k][n] = (CRCTable[k - 1][n] >> 8) ^ CRCTable[0][CRCTable[k - 1][n] & 0xFF];
}

namespace {

// The register form of the CRC (not inverted), eight bytes per turn.
uint32_t PngCRCBytes(uint32_t c, const uint8_t* p, size_t Length) {
  for (; Length >= 8; Length -= 8, p += 8) {
    // The register is merged into the first four bytes. Byte 0 has seven bytes after it in the
    // block and so uses table 7, while byte 7 uses table 0.
    const uint32_t lo = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    const uint32_t hi = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
    c = CRCTable[7][lo & 0xFF] ^ CRCTable[6][(lo >> 8) & 0xFF] ^ CRCTable[5][(lo >> 16) & 0xFF] ^
        CRCTable[4][lo >> 24] ^ CRCTable[3][hi & 0xFF] ^ CRCTable[2][(hi >> 8) & 0xFF] ^
        CRCTable[1][(hi >> 16) & 0xFF] ^ CRCTable[0][hi >> 24];
  }
  for (; Length > 0; --Length, ++p) c = CRCTable[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

// Carry-less multiplication folds 16-byte blocks into four (then one)
// 128-bit remainders: a block times x^n mod P is two multiplications by
// constants, n being 512 (four blocks ahead) or 128 bits (one block). What
// is left is a 16-byte message with the same CRC, finished with the tables.
__attribute__((target("pclmul"))) inline __m128i PngCRCFold(__m128i X, __m128i K, __m128i Next) {
  // Each half of X is multiplied by its own constant, and the block at the distance those
  // constants stand for is added by exclusive or.
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(X, K, 0x00), _mm_clmulepi64_si128(X, K, 0x11)), Next);
}

// The first four blocks are loaded without a test, so Length must be at least 64, and the
// processor must have pclmul; UpdateCRC32At checks both.
__attribute__((target("pclmul"))) uint32_t PngCRCFolded(uint32_t c, const uint8_t* p, size_t Length) {
  const auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  const __m128i by4 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4), by1 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
  // Merging the register into the first four bytes has the same effect as starting the CRC from c.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int32_t>(c)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64, Length -= 64;
  for (; Length >= 64; p += 64, Length -= 64) {
    x0 = PngCRCFold(x0, by4, load(p));
    x1 = PngCRCFold(x1, by4, load(p + 16));
    x2 = PngCRCFold(x2, by4, load(p + 32));
    x3 = PngCRCFold(x3, by4, load(p + 48));
  }
  // The four remainders lie 16 bytes apart, so each is carried one block forward into the next
  // until a single one is left.
  x0 = PngCRCFold(PngCRCFold(PngCRCFold(x0, by1, x1), by1, x2), by1, x3);
  for (; Length >= 16; p += 16, Length -= 16) x0 = PngCRCFold(x0, by1, load(p));
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x0);
  // The register starts at 0 here because c is already part of x0. The result then carries on into
  // the last bytes, at most 15.
  return PngCRCBytes(PngCRCBytes(0, rest, 16), p, Length);
}

bool PngCRCHasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul");
  return has;
}

}  // namespace

// CRC goes in and comes out in its final, inverted form, so calls can be chained: start with 0 and
// pass each result to the call for the next piece. Empty or null input returns CRC unchanged.
// Inputs under 64 bytes go through the tables, as the folding needs four whole blocks.
uint32_t UpdateCRC32At(platform::rtl::TSimdLevel Level, uint32_t CRC, const void* Buffer, size_t Length) {
  if (Length == 0 || Buffer == nullptr) return CRC;
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  if (Length >= 64 && Level >= platform::rtl::simdSSE2 && PngCRCHasClmul()) return ~PngCRCFolded(~CRC, p, Length);
  return ~PngCRCBytes(~CRC, p, Length);
}

uint32_t UpdateCRC32(uint32_t CRC, const void* Buffer, size_t Length) {
  return UpdateCRC32At(platform::rtl::SimdLevel(), CRC, Buffer, Length);
}

const char* PNGErrorText(int32_t Code) {
  static const char* const texts[] = {"No error",
                                      "Invalid format",
                                      "Invalid color format",
                                      "Stream read error",
                                      "Unsupported image format",
                                      "Unsupported compression scheme",
                                      "CRC error",
                                      "Compression error",
                                      "Invalid palette",
                                      "Unexpected critical chunk detected",
                                      "Extra compressed data found",
                                      "Invalid palette index",
                                      "LZ77 decompression error",
                                      "Invalid dimensions",
                                      "Invalid stream format",
                                      "Stream write error"};
  // The bound relies on the table holding one text for each code from 0 to pngStreamWriteError, in
  // the order of the codes.
  if (Code < 0 || Code > pngStreamWriteError) return "Unknown error";
  return texts[Code];
}

namespace {

const char* ZLibErrorText(int32_t Code) {
  switch (Code) {
    case 2: return "need dictionary";
    case 1: return "stream end";
    case 0: return "ok";
    case -1: return "file error";
    case -2: return "stream error";
    case -3: return "data error";
    case -4: return "insufficient memory";
    case -5: return "buffer error";
    default: return "Unknown ZLIB Error";
  }
}

}  // namespace

EZLibError::EZLibError(int32_t ErrCode) : Exception(Str(ZLibErrorText(ErrCode))), ZLibErrorCode(ErrCode) {}

// ---------------------------------------------------------------------------
// Chunk lists

TPNGGenericChunkItem::TPNGGenericChunkItem(TPNGChunkList* AOwner, std::string_view AChunkType) : FOwner(AOwner) {
  G32_ASSERT(AOwner != nullptr);
  G32_ASSERT(AChunkType.size() == 4);
  std::memcpy(FChunkType, AChunkType.data(), 4);
  // An item enters its list on construction and leaves it in the destructor. Since Clear deletes
  // the items, they must be created with new.
  FOwner->FItems.push_back(this);
}

TPNGGenericChunkItem::~TPNGGenericChunkItem() {
  // The destructor reaches into the owner, so the list must still exist when an item is deleted.
  auto& items = FOwner->FItems;
  auto it = std::find(items.begin(), items.end(), this);
  if (it != items.end()) items.erase(it);
}

bool TPNGBinaryChunkItem::Load(const uint8_t* Buffer, uint32_t Length) {
  FBuffer.assign(Buffer, Buffer + Length);
  return true;
}

bool TPNGBinaryChunkItem::Write(TG32Stream* Stream) {
  return WriteChunk(Stream, std::string_view(FChunkType, 4), FBuffer.data(), BufferLength());
}

bool TPNGTextChunkItem::Load(const uint8_t* Buffer, uint32_t Length) {
  // The first zero byte ends the keyword and the rest is the text: in the 11 bytes of "Title",
  // zero, "Hello" the zero is at 5, which leaves 11 - 5 - 1 = 5 bytes of text. Without a zero byte
  // the load fails and HandleChunk drops the item.
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(Buffer, 0, Length));
  if (zero == nullptr) return false;
  FKeyword.assign(reinterpret_cast<const char*>(Buffer), zero - Buffer);
  FText.assign(reinterpret_cast<const char*>(zero + 1), Buffer + Length - zero - 1);
  return true;
}

bool TPNGTextChunkItem::Write(TG32Stream* Stream) {
  std::string data = FKeyword;
  data.push_back('\0');
  data += FText;
  return WriteChunk(Stream, std::string_view(FChunkType, 4), data.data(), static_cast<uint32_t>(data.size()));
}

TPNGGenericChunkItem* TPNGChunkList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[Index];
}

void TPNGChunkList::Clear() {
  while (!FItems.empty()) delete FItems.back();  // the item removes itself
}

// ---------------------------------------------------------------------------
// Reader

// zlib is told not to check the stream's Adler-32 value (its loop is slow);
// the reader checks it at the stream's end, where zlib would have, over the
// inflated data as it arrives. The check value can straddle IDAT chunks:
// the last bytes of each used-up chunk are kept.
struct TPNGReader::TInflate {
  z_stream Z{};
  bool Active = false;
  const uint8_t* In = nullptr;  // the chunk data Z reads from
  size_t InLength = 0;
  uint32_t Adler = 1;   // of the data inflated so far
  uint32_t LastIn = 0;  // the last four bytes taken from earlier chunks
  void KeepTail(const uint8_t* Data, size_t Length) {
    // Bytes are shifted in one by one, so a chunk shorter than four bytes pushes out only as many
    // old bytes as it brings.
    for (size_t i = Length > 4 ? Length - 4 : 0; i < Length; ++i) LastIn = LastIn << 8 | Data[i];
  }
  // The four bytes taken last, read as the check value (big-endian).
  uint32_t TakenCheck(const uint8_t* Data) const {
    uint32_t v = LastIn;
    // If three bytes of the check value ended the chunk before and one was taken from this one,
    // LastIn supplies the three and Data the fourth.
    const size_t used = static_cast<size_t>(Z.next_in - Data);
    for (size_t i = used > 4 ? used - 4 : 0; i < used; ++i) v = v << 8 | Data[i];
    return v;
  }
};

TPNGReader::TPNGReader() = default;
TPNGReader::~TPNGReader() = default;

// Returns false so that a caller can record the error and leave in one statement.
bool TPNGReader::Fail(int32_t Code) {
  LastError = Code;
  return false;
}

bool TPNGReader::ReadSignature() {
  uint8_t sig[8];
  if (!ReadFull(FStream, sig, 8) || std::memcmp(sig, PNGSignature, 8) != 0) return Fail(pngInvalidStreamFormat);
  return true;
}

bool TPNGReader::ReadChunkHeader() {
  uint8_t head[8];
  if (!ReadFull(FStream, head, 8)) return Fail(pngStreamReadError);
  Header.Length = GetBE32(head);
  std::memcpy(Header.ChunkType, head + 4, 4);
  // Lengths are limited to 2^31 - 1 by the format.
  if (Header.Length > 0x7FFFFFFFu) return Fail(pngInvalidFormat);
  // The CRC starts with the type here and is continued over the data by ReadChunkData or
  // ChunkDataInPlace. The stream now stands on the first data byte.
  CurrentCRC = UpdateCRC32(0, Header.ChunkType, 4);
  return true;
}

bool TPNGReader::ReadChunkData() {
  // A length beyond the end of the stream fails before anything is allocated.
  const uint32_t length = Header.Length;
  const int64_t here = FStream->Position();
  uint32_t step = length;
  // Going to the end and back tells how many bytes remain.
  if (FStream->Seek(0, 'e')) {
    const int64_t end = FStream->Position();
    FStream->SetPosition(here);
    if (end - here < int64_t{length}) return Fail(pngStreamReadError);
  } else {
    step = std::min<uint32_t>(length, 1 << 20);  // unknown size: grow as the data arrives
  }
  RawBuffer.clear();
  // With a known size the loop runs once. Otherwise each step after the first adds at most as much
  // as has already arrived, so a false length cannot claim much more memory than the data that
  // came: 5 MiB is read as 1, 1, 2 and 1 MiB.
  for (uint32_t got = 0; got < length; got += step, step = std::min(length - got, got)) {
    RawBuffer.resize(static_cast<size_t>(got) + step);
    if (!ReadFull(FStream, RawBuffer.data() + got, static_cast<int32_t>(step))) return Fail(pngStreamReadError);
  }
  CurrentCRC = UpdateCRC32(CurrentCRC, RawBuffer.data(), length);
  uint8_t stored[4];
  if (!ReadFull(FStream, stored, 4)) return Fail(pngStreamReadError);
  if (GetBE32(stored) != CurrentCRC) return Fail(pngCRCError);
  return true;
}

bool TPNGReader::ChunkDataInPlace(const uint8_t*& Data) {
  // Image data is read where it lies when the stream is in memory: the
  // same checks, without a copy of the compressed image.
  auto* mem = dynamic_cast<TG32BufferStream*>(FStream);
  // Streams that are not in memory are copied into RawBuffer, so Data then lasts only until the
  // next ReadChunkData.
  if (mem == nullptr || mem->Memory() == nullptr) {
    if (!ReadChunkData()) return false;
    Data = RawBuffer.data();
    return true;
  }
  const uint32_t length = Header.Length;
  const int64_t here = mem->GetPosition();
  // The extra four bytes are the stored CRC, which is read through the same pointer below.
  if (here < 0 || int64_t{mem->Size()} - here < int64_t{length} + 4) return Fail(pngStreamReadError);
  Data = static_cast<const uint8_t*>(mem->Memory()) + here;
  CurrentCRC = UpdateCRC32(CurrentCRC, Data, length);
  if (GetBE32(Data + length) != CurrentCRC) return Fail(pngCRCError);
  mem->SetPosition(here + length + 4);
  return true;
}

bool TPNGReader::SkipChunkData() {
  // The CRC is passed over unread. Two seeks are used because a length near 2^31 - 1 plus 4 would
  // not fit the 32-bit offset.
  if (!FStream->Seek(static_cast<int32_t>(Header.Length), 'c') || !FStream->Seek(4, 'c'))
    return Fail(pngStreamReadError);
  return true;
}

bool TPNGReader::ReadHeaderChunk() {
  if (!ReadChunkHeader()) return false;
  if (!SameType(Header.ChunkType, "IHDR") || Header.Length != 13) return Fail(pngInvalidFormat);
  return ReadChunkData();
}

// Stops after the header chunk, leaving the stream behind it. Only a zero size is rejected here;
// colour type, depth and the size limits are checked by LoadFromStream.
bool TPNGReader::GetImageDimensions(TG32Stream* AStream) {
  LastError = pngNoError;
  FWidth = FHeight = 0;
  if (AStream == nullptr) return Fail(pngStreamReadError);
  FStream = AStream;
  if (!ReadSignature() || !ReadHeaderChunk()) return false;
  FWidth = GetBE32(RawBuffer.data());
  FHeight = GetBE32(RawBuffer.data() + 4);
  RawBuffer.clear();
  if (FWidth == 0 || FHeight == 0) return Fail(pngInvalidFormat);
  return true;
}

size_t TPNGReader::FrameBytesPerPixel() const {
  // RGB widened to a full word (3 -> 4 bytes, 6 -> 8).
  if (BytesPerPixel == 3) return 4;
  if (BytesPerPixel == 6) return 8;
  // BytesPerPixel is rounded up, so packed samples of 1, 2 or 4 bits get a whole byte for each
  // pixel.
  return BytesPerPixel;
}

bool TPNGReader::LoadFromStream(TG32Stream* AStream, TPNGChunkList* ChunkList) {
  FFrameBuffer.reset();
  RawBuffer.clear();
  RawBuffer.shrink_to_fit();
  Gamma = 1;
  LastError = pngNoError;
  FWidth = FHeight = 0;
  if (AStream == nullptr) return Fail(pngStreamReadError);
  FStream = AStream;
  if (!ReadSignature() || !ReadHeaderChunk()) return false;

  // This points into RawBuffer, which the next chunk overwrites, so every header field has to be
  // taken out before the chunk loop starts.
  const uint8_t* h = RawBuffer.data();
  const uint32_t width = GetBE32(h), height = GetBE32(h + 4);
  const uint8_t depth = h[8], type = h[9];
  if (width == 0 || height == 0) return Fail(pngInvalidFormat);
  if (h[10] != 0) return Fail(pngUnsupportedCompression);
  Compression = ctLZ77;
  uint8_t samples = 0;
  const auto depthIn = [depth](std::initializer_list<uint8_t> l) {
    return std::find(l.begin(), l.end(), depth) != l.end();
  };
  switch (type) {
    case 0:
      if (!depthIn({1, 2, 4, 8, 16})) return Fail(pngInvalidColorFormat);
      ColorScheme = csG, samples = 1;
      break;
    case 2:
      if (!depthIn({8, 16})) return Fail(pngInvalidColorFormat);
      ColorScheme = csRGB, samples = 3;
      break;
    case 3:
      if (!depthIn({1, 2, 4, 8})) return Fail(pngInvalidColorFormat);
      ColorScheme = csIndexed, samples = 1;
      break;
    case 4:
      if (!depthIn({8, 16})) return Fail(pngInvalidColorFormat);
      ColorScheme = csGA, samples = 2;
      break;
    case 6:
      if (!depthIn({8, 16})) return Fail(pngInvalidColorFormat);
      ColorScheme = csRGBA, samples = 4;
      break;
    default: return Fail(pngInvalidColorFormat);
  }
  // The frame buffer is sized from these: keep it within reason.
  if (width > PNGMaxDimension || height > PNGMaxDimension || uint64_t{width} * height > PNGMaxPixels)
    return Fail(pngInvalidDimensions);
  // The size is stored only now, so a rejected header leaves width and height at 0.
  FWidth = width;
  FHeight = height;
  BitDepth = depth;
  SamplesPerPixel = samples;
  // Two-bit grey gives 2 bits and 1 byte, 16-bit RGBA gives 64 bits and 8 bytes.
  BitsPerPixel = static_cast<uint8_t>(depth * samples);
  BytesPerPixel = static_cast<uint8_t>((BitsPerPixel + 7) / 8);
  FilterMode = h[11];
  Interlaced = h[12] != 0;
  Palette.clear();
  BackgroundColor = {};
  TransparentColor = {};
  LastModifiedTime = {};
  PixelDimensions = {};

  FInflate = std::make_unique<TInflate>();
  // inflateValidate with 0 switches off zlib's own check of the data, which ReadRows takes over.
  if (inflateInit(&FInflate->Z) != Z_OK || inflateValidate(&FInflate->Z, 0) != Z_OK) {
    inflateEnd(&FInflate->Z);
    return Fail(pngLZ77Error);
  }
  FInflate->Active = true;

  // haveHeader keeps the next turn from reading a second header after DecodeImage, and imageSeen
  // sends a later run of IDAT chunks to HandleChunk, which skips it.
  bool ok = true, done = false, imageSeen = false, haveHeader = false;
  while (ok && !done) {
    if (!haveHeader && !ReadChunkHeader()) {
      ok = false;
      break;
    }
    haveHeader = false;
    if (SameType(Header.ChunkType, "IDAT") && !imageSeen) {
      // Decoding leaves the header of the chunk after the image data current.
      ok = DecodeImage();
      imageSeen = haveHeader = true;
      continue;
    }
    ok = HandleChunk(ChunkList, done, imageSeen);
  }
  // The first error is the one kept: a failing inflateEnd is recorded only when nothing failed
  // before it.
  if (inflateEnd(&FInflate->Z) != Z_OK && ok) ok = Fail(pngLZ77Error);
  FInflate.reset();
  RawBuffer.clear();
  RawBuffer.shrink_to_fit();
  // A failed load leaves no partial image behind, and the save methods do nothing without a frame
  // buffer.
  if (!ok) FFrameBuffer.reset();
  return ok;
}

// Handles one chunk whose header is current. Each branch that succeeds has consumed the data and
// the CRC, so the stream stands at the next header on return.
bool TPNGReader::HandleChunk(TPNGChunkList* ChunkList, bool& Done, bool& ImageSeen) {
  const char* t = Header.ChunkType;
  const uint32_t len = Header.Length;
  if (SameType(t, "PLTE")) {
    if (len % 3 != 0) return Fail(pngInvalidPalette);
    if (!ReadChunkData()) return false;
    // In images of other colour types the palette is read for its CRC and then ignored.
    if (ColorScheme == csIndexed) {
      if (len / 3 > 256 || len == 0) return Fail(pngInvalidPalette);
      // The table gets 256 entries however many are stored, so any 8-bit index can be looked up
      // without a range check; unused entries stay 0, transparent black. Other methods take a size
      // of 256 as the sign that a palette was read.
      Palette.assign(256, 0);
      for (uint32_t i = 0; i < len / 3; ++i) {
        const uint8_t* p = RawBuffer.data() + 3 * i;
        // Entries start opaque, and a later tRNS chunk may replace the alpha.
        Palette[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      }
    }
    return true;
  }
  if (SameType(t, "gAMA")) {
    if (!ReadChunkData()) return false;
    // The file holds gamma times 100000, so a stored 45455 becomes 0.45455.
    if (len >= 4) Gamma = static_cast<float>(GetBE32(RawBuffer.data()) / 100000.0);
    return true;
  }
  if (SameType(t, "bKGD")) {
    if (!ReadChunkData()) return false;
    const uint8_t* d = RawBuffer.data();
    TPNGColorRef c;
    if ((ColorScheme == csG || ColorScheme == csGA) && len == 2) {
      c.Gray = GetBE16(d);
    } else if ((ColorScheme == csRGB || ColorScheme == csRGBA) && len == 6) {
      // For colour images the Gray field carries the red sample, here as well as in
      // TransparentColor.
      c.Gray = GetBE16(d), c.Green = GetBE16(d + 2), c.Blue = GetBE16(d + 4);
    } else if (ColorScheme == csIndexed && len == 1) {
      // For indexed images it is a palette index, not a level.
      c.Gray = d[0];
    } else {
      return Fail(pngStreamReadError);
    }
    c.Defined = true;
    BackgroundColor = c;
    return true;
  }
  if (SameType(t, "tRNS")) {
    if (!ReadChunkData()) return false;
    const uint8_t* d = RawBuffer.data();
    switch (ColorScheme) {
      case csG:
        if (len != 2) return Fail(pngStreamReadError);
        TransparentColor = {true, GetBE16(d), 0, 0};
        return true;
      case csRGB:
        if (len != 6) return Fail(pngStreamReadError);
        TransparentColor = {true, GetBE16(d), GetBE16(d + 2), GetBE16(d + 4)};
        return true;
      case csIndexed:
        // The alphas are merged into the palette, so PLTE has to come first. Entries beyond the
        // length of this chunk stay opaque.
        if (Palette.size() != 256) return Fail(pngInvalidPalette);
        for (uint32_t i = 0; i < std::min<uint32_t>(len, 256); ++i)
          Palette[i] = (Palette[i] & 0x00FFFFFF) | uint32_t{d[i]} << 24;
        return true;
      default: return true;
    }
  }
  if (SameType(t, "pHYs")) {
    if (!ReadChunkData()) return false;
    // Another length is not an error; the chunk is then ignored.
    if (len == 9) {
      const uint8_t* d = RawBuffer.data();
      PixelDimensions = {true, GetBE32(d), GetBE32(d + 4), d[8]};
    }
    return true;
  }
  if (SameType(t, "tIME")) {
    if (!ReadChunkData()) return false;
    if (len == 7) {
      const uint8_t* d = RawBuffer.data();
      LastModifiedTime = {true, GetBE16(d), d[2], d[3], d[4], d[5], d[6]};
    }
    return true;
  }
  if (SameType(t, "IEND")) {
    Done = true;
    if (!SkipChunkData()) return false;
    if (!ImageSeen) return Fail(pngInvalidFormat);
    // The frame buffer holds indexes, so the palette is first needed at conversion and its absence
    // can be reported this late.
    if (ColorScheme == csIndexed && Palette.empty()) return Fail(pngInvalidPalette);
    return true;
  }
  if (SameType(t, "IDAT")) return SkipChunkData();  // a second run of image data
  if (ChunkList == nullptr) {
    // A capital first letter marks a chunk that a PNG reader must understand. With a list the
    // chunk is kept there instead, so this failure arises only without one.
    if ((t[0] & 0x20) == 0) return Fail(pngUnexpectedCriticalChunk);
    return SkipChunkData();
  }
  if (!ReadChunkData()) return false;
  const std::string_view type(t, 4);
  TPNGGenericChunkItem* item;
  // This comparison is exact, unlike SameType, so a type that differs only in letter case is kept
  // as binary data.
  if (std::memcmp(t, "tEXt", 4) == 0)
    item = new TPNGTextChunkItem(ChunkList, type);  // owned by the list
  else
    item = new TPNGBinaryChunkItem(ChunkList, type);
  // The destructor also takes the item out of the list. A chunk that cannot be parsed is dropped
  // and reading goes on.
  if (!item->Load(RawBuffer.data(), len)) delete item;
  return true;
}

// Inflates up to Length bytes into Rows, fetching the next IDAT chunk whenever the input runs dry.
// Unused input stays in Z between calls, so a row group or an interlace pass can begin in the
// middle of a chunk. Produced is set on failure too, which lets the caller use the rows that did
// arrive.
bool TPNGReader::ReadRows(uint8_t* Rows, uint32_t Length, uint32_t& Produced) {
  TInflate& inf = *FInflate;
  z_stream& z = inf.Z;
  z.next_out = Rows;
  z.avail_out = Length;
  // Start of the output that has not yet been added to the Adler sum.
  uint8_t* unchecked = Rows;
  bool ok = true;
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      // The tail must be saved before the next chunk is fetched, as that may overwrite the buffer
      // In points to.
      if (inf.In != nullptr) inf.KeepTail(inf.In, inf.InLength);
      inf.In = nullptr;
      // Repeats while chunks are empty, since inflate needs at least one byte to make progress.
      do {
        // Another chunk type while rows are still missing means that the image data is cut short.
        if (!SameType(Header.ChunkType, "IDAT")) {
          ok = Fail(pngStreamReadError);
          break;
        }
        const uint8_t* data = nullptr;
        // Taken now because ReadChunkHeader below replaces Header with that of the following
        // chunk; the data itself is not touched by it.
        inf.InLength = Header.Length;
        if (!ChunkDataInPlace(data) || !ReadChunkHeader()) {
          ok = false;
          break;
        }
        inf.In = data;
      } while (inf.InLength == 0);
      if (!ok) break;
      z.next_in = const_cast<Bytef*>(inf.In);
      z.avail_in = static_cast<uInt>(inf.InLength);
    }
    const int ret = inflate(&z, Z_PARTIAL_FLUSH);
    // zlib takes the four check bytes before it reports the end even with its check switched off,
    // so they are the last four bytes consumed.
    if (ret == Z_STREAM_END) {
      inf.Adler = PNGAdler32(inf.Adler, unchecked, static_cast<size_t>(z.next_out - unchecked));
      unchecked = z.next_out;
      if (inf.Adler != inf.TakenCheck(inf.In)) {
        ok = Fail(pngCompressionError);
        break;
      }
      // The end is right only when the requested rows are full and the chunk has no input left
      // over.
      if (z.avail_out > 0 || z.avail_in > 0) ok = Fail(pngStreamReadError);
      break;
    }
    // This only means that inflate wants more input, which the top of the loop supplies.
    if (ret == Z_BUF_ERROR && z.avail_in == 0) continue;
    if (ret != Z_OK) {
      ok = Fail(pngCompressionError);
      break;
    }
  }
  // Adds what was inflated since the last update. After the end of the stream the length is 0,
  // because unchecked was moved up there.
  inf.Adler = PNGAdler32(inf.Adler, unchecked, static_cast<size_t>(z.next_out - unchecked));
  Produced = Length - z.avail_out;
  return ok;
}

// Spreads Count samples or pixels of an unfiltered row over frame row Y, starting at column X0 and
// moving XStep columns each time. XStep is 1 for a plain image and up to 8 in an interlaced one.
bool TPNGReader::StoreRow(const uint8_t* Row, uint32_t Y, uint32_t X0, uint32_t XStep, uint32_t Count) {
  const size_t fbpp = FrameBytesPerPixel();
  // With width 10, row 2, column 4 and four bytes a pixel the offset is (2 * 10 + 4) * 4 = 96.
  uint8_t* dst = FFrameBuffer.get() + (static_cast<size_t>(Y) * FWidth + X0) * fbpp;
  const size_t step = XStep * fbpp;
  const int32_t n = static_cast<int32_t>(Count), s = static_cast<int32_t>(XStep);
  const bool wide = BitDepth == 16;
  switch (ColorScheme) {
    case csIndexed:
    case csG:
      if (wide) {
        for (uint32_t i = 0; i < Count; ++i, dst += step) PutLE16(dst, GetBE16(Row + 2 * i));
      } else if (BitDepth == 8) {
        CopyBytesStrided(dst, s, n, 1, Row);
      } else if (BitDepth == 4) {
        // Packed samples get a byte each but keep their small values. The save methods scale them,
        // after comparing the raw value with the transparent one.
        UnpackBits4(dst, s, n, 1, Row);
      } else if (BitDepth == 2) {
        UnpackBits2(dst, s, n, 1, Row);
      } else {
        UnpackBits1(dst, s, n, 1, Row);
      }
      break;
    case csGA:
      for (uint32_t i = 0; i < Count; ++i, dst += step) {
        if (wide) {
          PutLE16(dst, GetBE16(Row + 4 * i));
          PutLE16(dst + 2, GetBE16(Row + 4 * i + 2));
        } else {
          dst[0] = Row[2 * i];
          dst[1] = Row[2 * i + 1];
        }
      }
      break;
    case csRGB:
    case csRGBA: {
      const bool alpha = ColorScheme == csRGBA;
      if (!wide) {
        // One ARGB word per pixel.
        uint32_t* out = reinterpret_cast<uint32_t*>(dst);
        const uint8_t* p = Row;
        // The fast converters write adjacent words, so passes that leave gaps between columns use
        // the loops below.
        if (XStep == 1) {
          if (alpha)
            PNGRGBA8ToARGB(out, p, Count);
          else
            PNGRGB8ToARGB(out, p, Count);
        } else if (alpha) {
          for (uint32_t i = 0; i < Count; ++i, p += 4, out += XStep)
            *out = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        } else {
          for (uint32_t i = 0; i < Count; ++i, p += 3, out += XStep)
            *out = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
        break;
      }
      const uint32_t bpp = BytesPerPixel;
      for (uint32_t i = 0; i < Count; ++i, dst += step) {
        const uint8_t* p = Row + bpp * i;
        // Samples are reversed to blue, green, red, alpha, the byte order of an ARGB word in
        // memory, and RGB gets full alpha. The save methods rely on this order.
        PutLE16(dst, GetBE16(p + 4));
        PutLE16(dst + 2, GetBE16(p + 2));
        PutLE16(dst + 4, GetBE16(p));
        PutLE16(dst + 6, alpha ? GetBE16(p + 6) : 0xFFFF);
      }
      break;
    }
    default: return Fail(pngInvalidColorFormat);
  }
  return true;
}

bool TPNGReader::DecodeImage() {
  const uint64_t fbBytes = uint64_t{FWidth} * FHeight * FrameBytesPerPixel();
  FFrameBuffer.reset(new (std::nothrow) uint8_t[fbBytes]);
  // Lack of memory is thrown and not reported through LastError.
  if (!FFrameBuffer) throw platform::rtl::EOutOfMemory(Str("Out of memory"));

  const auto rowBytes = [this](uint64_t w) -> uint64_t {
    return (w * BitsPerPixel + 7) / 8;  // samples packed, rows end on a byte
  };
  const uint32_t maxRow = static_cast<uint32_t>(rowBytes(FWidth));
  const uint32_t bpp = std::max<uint32_t>(1, BytesPerPixel);
  // Rows are inflated many at a time (inflate runs longest in its fast loop
  // with a large output window) into one buffer, behind a copy of the row
  // before them, and unfiltered there in place.
  constexpr size_t groupBytes = size_t{1} << 17;
  // At least two rows with their filter bytes must fit, the row above and one new row; otherwise
  // perGroup below could become 0.
  const size_t bufBytes = std::max(groupBytes, 2 * (size_t{maxRow} + 1));
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[bufBytes]);
  if (!buf) throw platform::rtl::EOutOfMemory(Str("Out of memory"));

  struct TPass {
    uint32_t Row0, RowStep, Col0, ColStep;
  };
  // The seven Adam7 passes, which together cover each pixel exactly once.
  static const TPass adam7[7] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                 {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};
  static const TPass whole = {0, 1, 0, 1};
  const TPass* passes = Interlaced ? adam7 : &whole;
  const int passCount = Interlaced ? 7 : 1;
  for (int k = 0; k < passCount; ++k) {
    const TPass& pass = passes[k];
    // Small images have no pixels in some passes, and the data then holds nothing for them, not
    // even filter bytes. An image 4 wide skips the second pass, which starts at column 4.
    if (pass.Col0 >= FWidth || pass.Row0 >= FHeight) continue;
    // Rounded up: width 10 with first column 4 and step 8 gives (10 + 8 - 4 - 1) / 8 = 1 pixel.
    const uint32_t w = (FWidth + pass.ColStep - pass.Col0 - 1) / pass.ColStep;
    const uint32_t len = static_cast<uint32_t>(rowBytes(w));
    const size_t stride = size_t{len} + 1;
    // One row is set aside for the row above. For 8-bit RGB 1000 wide the stride is 3001, so
    // 131072 bytes hold 43 rows and a group has 42.
    const uint32_t perGroup = static_cast<uint32_t>(bufBytes / stride - 1);
    // The filters of a pass's first row refer to a row of zeros, so this is done again for each
    // pass.
    std::memset(buf.get(), 0, stride);  // the row above the first
    uint32_t y = pass.Row0;
    uint32_t left = (FHeight - pass.Row0 + pass.RowStep - 1) / pass.RowStep;
    while (left > 0) {
      const uint32_t count = std::min(perGroup, left);
      uint8_t* rows = buf.get() + stride;
      uint32_t produced = 0;
      const bool ok = ReadRows(rows, static_cast<uint32_t>(count * stride), produced);
      // The rows that arrived whole are checked before a failed read is
      // reported, as they would be when read one by one.
      const uint32_t whole = static_cast<uint32_t>(produced / stride);
      for (uint32_t j = 0; j < whole; ++j, y += pass.RowStep) {
        uint8_t* row = rows + j * stride;
        if (row[0] > 4) return Fail(pngInvalidFormat);
        // Rows must go top to bottom: each is restored from the row one stride above, which has to
        // be unfiltered already. The first byte of a row names its filter and is not part of the
        // pixels.
        PNGUnfilterRow(row + 1, row + 1 - stride, len, bpp, row[0]);
        if (!StoreRow(row + 1, y, pass.Col0, pass.ColStep, w)) return false;
      }
      if (!ok) return false;
      // The last row of the group, unfiltered by now, becomes the row above the next group.
      std::memcpy(buf.get(), rows + (count - 1) * stride, stride);
      left -= count;
    }
  }
  // The rest of the image data is not needed.
  while (SameType(Header.ChunkType, "IDAT")) {
    // These chunks still have their CRC checked. The loop ends with the first other chunk's header
    // current, as LoadFromStream expects.
    const uint8_t* unused = nullptr;
    if (!ChunkDataInPlace(unused) || !ReadChunkHeader()) return false;
  }
  return true;
}

namespace {

inline uint32_t Luminance(uint32_t R, uint32_t G, uint32_t B) {
  // The weights add up to 256, so 8-bit white gives 255 * 256 = 65280, and adding 65280 >> 8 = 255
  // reaches the full 65535.
  const uint32_t l = R * 77 + G * 150 + B * 29;
  return l + (l >> 8);
}

}  // namespace

void TPNGReader::SaveToARGB8(TARGBColor* Dst, TARGBColor /*DefaultBkColor*/) const {
  if (!FFrameBuffer || Dst == nullptr) return;
  const size_t n = static_cast<size_t>(FWidth) * FHeight;
  const uint8_t* fb = FFrameBuffer.get();
  const TPNGColorRef& t = TransparentColor;
  switch (ColorScheme) {
    case csIndexed:
      // Without a palette each pixel becomes 0.
      for (size_t i = 0; i < n; ++i) Dst[i] = Palette.size() == 256 ? Palette[fb[i]] : 0;
      break;
    case csG:
      if (BitDepth == 16) {
        for (size_t i = 0; i < n; ++i) {
          const uint16_t v = GetLE16(fb + 2 * i);
          // The transparent grey is compared at 16 bits before the low byte is dropped, so a
          // neighbouring level that shares the high byte stays opaque.
          const uint32_t g = v >> 8, a = (t.Defined && v == t.Gray) ? 0 : 255;
          Dst[i] = a << 24 | g << 16 | g << 8 | g;
        }
      } else {
        // The factors stretch the largest sample to 255: 3 * 85 for two bits, 15 * 17 for four.
        const uint32_t scale = BitDepth == 1 ? 255 : BitDepth == 2 ? 85 : BitDepth == 4 ? 17 : 1;
        for (size_t i = 0; i < n; ++i) {
          // The transparent value is in the file's own scale, so it is compared with the unscaled
          // sample.
          const uint32_t g = fb[i] * scale, a = (t.Defined && fb[i] == t.Gray) ? 0 : 255;
          Dst[i] = a << 24 | g << 16 | g << 8 | g;
        }
      }
      break;
    case csGA:
      for (size_t i = 0; i < n; ++i) {
        uint32_t g, a;
        if (BitDepth == 16) {
          // Odd offsets are the high bytes of the little-endian samples.
          g = fb[4 * i + 1], a = fb[4 * i + 3];
        } else {
          g = fb[2 * i], a = fb[2 * i + 1];
        }
        Dst[i] = a << 24 | g << 16 | g << 8 | g;
      }
      break;
    case csRGB:
    case csRGBA:
      if (BitDepth == 8) {
        // StoreRow already wrote finished ARGB words for this depth.
        std::memcpy(Dst, fb, n * 4);
        if (ColorScheme == csRGB && t.Defined) {
          const uint32_t key = uint32_t(t.Gray & 0xFF) << 16 | uint32_t(t.Green & 0xFF) << 8 | (t.Blue & 0xFF);
          // A key sample above 255 can match no 8-bit pixel, so the key is then left unused
          // instead of being cut to its low byte.
          if (t.Gray < 256 && t.Green < 256 && t.Blue < 256)
            for (size_t i = 0; i < n; ++i)
              if ((Dst[i] & 0x00FFFFFF) == key) Dst[i] &= 0x00FFFFFF;
        }
      } else {
        for (size_t i = 0; i < n; ++i) {
          const uint8_t* p = fb + 8 * i;
          const uint16_t b = GetLE16(p), g = GetLE16(p + 2), r = GetLE16(p + 4), a = GetLE16(p + 6);
          uint32_t alpha = a >> 8;
          if (ColorScheme == csRGB && t.Defined && r == t.Gray && g == t.Green && b == t.Blue) alpha = 0;
          Dst[i] = alpha << 24 | uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | (b >> 8);
        }
      }
      break;
    default: break;
  }
}

void TPNGReader::SaveToG16(uint16_t* Dst, uint16_t DefaultBkColor) const {
  if (!FFrameBuffer || Dst == nullptr) return;
  const size_t n = static_cast<size_t>(FWidth) * FHeight;
  const uint8_t* fb = FFrameBuffer.get();
  const TPNGColorRef& t = TransparentColor;
  // The factors take the largest sample of each depth to 65535, for example 15 * 4369 or 255 *
  // 257.
  const uint32_t greyScale = BitDepth == 1   ? 65535
                             : BitDepth == 2 ? 21845
                             : BitDepth == 4 ? 4369
                             : BitDepth == 8 ? 257
                                             : 1;
  const bool wide = BitDepth == 16;
  // Background samples lie in 16-bit fields; an 8-bit image uses the low byte of each, a 16-bit
  // one is cut down to the high byte.
  const auto hi = [wide](uint16_t v) -> uint32_t { return wide ? v >> 8 : v & 0xFF; };

  uint32_t bg = DefaultBkColor;
  if (BackgroundColor.Defined) {
    const TPNGColorRef& b = BackgroundColor;
    if (ColorScheme == csG || ColorScheme == csGA) {
      // A background value larger than the depth allows is held at white. The product of two
      // 16-bit values still fits 32 bits.
      bg = std::min<uint32_t>(65535, b.Gray * greyScale);
    } else if (ColorScheme == csIndexed) {
      const uint32_t c = Palette.size() == 256 ? Palette[b.Gray & 0xFF] : 0;
      bg = Luminance(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    } else {
      bg = Luminance(hi(b.Gray), hi(b.Green), hi(b.Blue));
    }
  }
  // L with alpha a over the background.
  const auto mixed = [bg](uint32_t L, uint32_t a) -> uint16_t {
    // Full and zero alpha are returned directly, so opaque pixels keep their exact value.
    if (a == 0) return static_cast<uint16_t>(bg);
    if (a >= 255) return static_cast<uint16_t>(L);
    // Stretches alpha so that the two weights add up to 256: 127 stays 127 and 128 becomes 129.
    // White at alpha 128 over black gives (65535 * 129 + 128) >> 8 = 33023.
    const uint32_t a2 = a + (a >> 7);
    return static_cast<uint16_t>((bg * (256 - a2) + L * a2 + 128) >> 8);
  };
  for (size_t i = 0; i < n; ++i) {
    switch (ColorScheme) {
      case csG: {
        const uint32_t v = wide ? GetLE16(fb + 2 * i) : fb[i];
        Dst[i] = (t.Defined && v == t.Gray) ? static_cast<uint16_t>(bg)
                                            : static_cast<uint16_t>(std::min<uint32_t>(65535, v * greyScale));
        break;
      }
      case csGA: {
        const uint32_t v = wide ? GetLE16(fb + 4 * i) : fb[2 * i] * 257u;
        const uint32_t a = wide ? fb[4 * i + 3] : fb[2 * i + 1];
        Dst[i] = mixed(v, a);
        break;
      }
      case csIndexed: {
        const uint32_t c = Palette.size() == 256 ? Palette[fb[i]] : 0;
        Dst[i] = mixed(Luminance(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF), c >> 24);
        break;
      }
      case csRGB:
      case csRGBA: {
        uint32_t r, g, b, a;
        bool keyed = false;
        if (wide) {
          const uint8_t* p = fb + 8 * i;
          const uint16_t b16 = GetLE16(p), g16 = GetLE16(p + 2), r16 = GetLE16(p + 4);
          b = b16 >> 8, g = g16 >> 8, r = r16 >> 8, a = p[7];
          // Keyed pixels are found at full sample depth, and take the background value below in
          // place of their own luminance.
          keyed = ColorScheme == csRGB && t.Defined && r16 == t.Gray && g16 == t.Green && b16 == t.Blue;
        } else {
          const uint32_t c = GetLE32(fb + 4 * i);
          r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF, a = c >> 24;
          keyed = ColorScheme == csRGB && t.Defined && r == t.Gray && g == t.Green && b == t.Blue;
        }
        Dst[i] = keyed ? static_cast<uint16_t>(bg) : mixed(Luminance(r, g, b), a);
        break;
      }
      default: Dst[i] = 0;
    }
  }
}

bool IsPNGStream(TG32Stream* Stream) {
  if (Stream == nullptr) return false;
  uint8_t sig[8];
  const int32_t got = Stream->Read(sig, 8);
  // Goes back by as many bytes as were read, so the caller can go on to read the signature again.
  // The stream must be able to seek for this.
  if (got > 0) Stream->Seek(-got, 'c');
  return got == 8 && std::memcmp(sig, PNGSignature, 8) == 0;
}

// Width and Height are written only on success.
bool ReadPNGDimensions(TG32Stream* Stream, int32_t& Width, int32_t& Height) {
  if (!IsPNGStream(Stream)) return false;
  TPNGReader reader;
  if (!reader.GetImageDimensions(Stream)) return false;
  Width = reader.Width();
  Height = reader.Height();
  return true;
}

// ---------------------------------------------------------------------------
// Writer

TPNGWriter::~TPNGWriter() { FreeBuffer(); }

bool TPNGWriter::Fail(int32_t Code) {
  LastError = Code;
  return false;
}

void TPNGWriter::FreeBuffer() {
  // Only a pointer to the owned buffer is cleared; one to the caller's pixels is kept.
  if (OwnsBuffer) FrameBuffer = nullptr;
  FOwnedBuffer.reset();
  OwnsBuffer = false;
}

void TPNGWriter::SetFormat(TPNGColorScheme Scheme, uint8_t Depth) {
  ColorScheme = Scheme;
  BitDepth = Depth;
  SamplesPerPixel = Scheme == csRGBA ? 4 : Scheme == csRGB ? 3 : Scheme == csGA ? 2 : 1;
  BitsPerPixel = static_cast<uint8_t>(SamplesPerPixel * Depth);
  BytesPerPixel = static_cast<uint8_t>((BitsPerPixel + 7) / 8);
}

// Keeps the pointer and copies nothing, so Bits must stay valid and unchanged until WriteToStream
// has finished.
bool TPNGWriter::LoadARGB(int32_t AWidth, int32_t AHeight, const TARGBColor* Bits) {
  FreeBuffer();
  if (AWidth < 1 || AHeight < 1) return Fail(pngInvalidDimensions);
  FWidth = AWidth, FHeight = AHeight, NumPixels = int64_t{AWidth} * AHeight;
  FrameBuffer = Bits;
  Palette.clear();
  SetFormat(csRGBA, 8);
  return true;
}

bool TPNGWriter::LoadXRGB(int32_t AWidth, int32_t AHeight, const TARGBColor* Bits) {
  if (!LoadARGB(AWidth, AHeight, Bits)) return false;
  // The pixels stay 32-bit words; BuildRow leaves out the alpha byte for this format.
  SetFormat(csRGB, 8);
  return true;
}

bool TPNGWriter::LoadG16(int32_t AWidth, int32_t AHeight, const uint16_t* Bits) {
  FreeBuffer();
  if (AWidth < 1 || AHeight < 1) return Fail(pngInvalidDimensions);
  FWidth = AWidth, FHeight = AHeight, NumPixels = int64_t{AWidth} * AHeight;
  FrameBuffer = Bits;
  Palette.clear();
  SetFormat(csG, 16);
  return true;
}

namespace {

// The palette order: higher alpha, then higher luminance, then lower RGB,
// then lower full value first.
bool PaletteBefore(uint32_t A, uint32_t B) {
  const uint32_t aa = A >> 24, ab = B >> 24;
  if (aa != ab) return aa > ab;
  // Green counts double, and the 2 rounds to nearest before the division by 4.
  const auto lum = [](uint32_t c) { return ((c & 0xFF) + 2 * (c >> 8 & 0xFF) + (c >> 16 & 0xFF) + 2) >> 2; };
  if (lum(A) != lum(B)) return lum(A) > lum(B);
  if ((A & 0xFFFFFF) != (B & 0xFFFFFF)) return (A & 0xFFFFFF) < (B & 0xFFFFFF);
  return A < B;
}

}  // namespace

// Picks the smallest fitting format. A pixel that is not opaque keeps RGBA, more than 256 colours
// give RGB, and otherwise the image becomes grey or indexed, with the depth taken from the number
// of colours.
bool TPNGWriter::LoadARGBAutoFmt(int32_t AWidth, int32_t AHeight, const TARGBColor* Bits) {
  if (!LoadARGB(AWidth, AHeight, Bits)) return false;
  const size_t n = static_cast<size_t>(NumPixels);
  for (size_t i = 0; i < n; ++i)
    if ((Bits[i] >> 24) < 255) return true;  // RGBA

  std::vector<uint32_t> colours;
  std::unordered_map<uint32_t, uint32_t> seen;
  // The complement differs from the first pixel, so that pixel is not skipped by the test for
  // repeats below.
  uint32_t last = ~Bits[0];
  for (size_t i = 0; i < n; ++i) {
    if (Bits[i] == last) continue;
    last = Bits[i];
    if (seen.emplace(last, 0).second) {
      colours.push_back(last);
      if (colours.size() > 256) {
        SetFormat(csRGB, 8);
        return true;
      }
    }
  }
  // The colours are distinct, so the sorted palette does not depend on the order in which the
  // pixels brought them. There are at most 256, which keeps the quadratic sort short.
  for (size_t i = 0; i < colours.size(); ++i)
    for (size_t j = i + 1; j < colours.size(); ++j)
      if (PaletteBefore(colours[j], colours[i])) std::swap(colours[i], colours[j]);
  const size_t count = colours.size();
  // The smallest depth whose index range holds the colours: 2 need one bit, 3 need two, 5 need
  // four and 17 need eight.
  const uint8_t depth = count > 16 ? 8 : count > 4 ? 4 : count > 2 ? 2 : 1;
  const bool allGrey = std::all_of(colours.begin(), colours.end(), [](uint32_t c) {
    return (c >> 16 & 0xFF) == (c >> 8 & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF);
  });
  const bool blackWhite =
      std::all_of(colours.begin(), colours.end(), [](uint32_t c) { return (c & 0xFF) == 0 || (c & 0xFF) == 255; });
  // One-bit grey can show only black and white, hence the extra test. Greys that come out at 2 or
  // 4 bits are written through a palette.
  if (allGrey && (depth == 8 || (depth == 1 && blackWhite))) {
    FOwnedBuffer.reset(new uint8_t[n]);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t g = static_cast<uint8_t>(Bits[i] & 0xFF);
      FOwnedBuffer[i] = depth == 8 ? g : (g == 255 ? 1 : 0);
    }
    FrameBuffer = FOwnedBuffer.get();
    OwnsBuffer = true;
    SetFormat(csG, depth);
    return true;
  }
  // FrameBuffer still points to the ARGB pixels here and OwnsBuffer is false; WriteToStream turns
  // them into indexes.
  Palette = std::move(colours);
  SetFormat(csIndexed, depth);
  return true;
}

// Writes row Y in PNG byte order, unfiltered and without a filter byte. Packed depths need one
// sample per byte in FrameBuffer, so indexed pixels must have been converted before this is
// called.
void TPNGWriter::BuildRow(uint32_t Y, uint8_t* Row) const {
  const size_t w = static_cast<size_t>(FWidth), base = Y * w;
  const int32_t n = FWidth;
  switch (ColorScheme) {
    case csRGBA:
    case csRGB: {
      const TARGBColor* p = static_cast<const TARGBColor*>(FrameBuffer) + base;
      const bool alpha = ColorScheme == csRGBA;
      for (size_t i = 0; i < w; ++i) {
        const uint32_t c = p[i];
        *Row++ = static_cast<uint8_t>(c >> 16);
        *Row++ = static_cast<uint8_t>(c >> 8);
        *Row++ = static_cast<uint8_t>(c);
        if (alpha) *Row++ = static_cast<uint8_t>(c >> 24);
      }
      break;
    }
    case csG:
    case csIndexed:
      if (BitDepth == 16) {
        const uint16_t* p = static_cast<const uint16_t*>(FrameBuffer) + base;
        for (size_t i = 0; i < w; ++i) {
          *Row++ = static_cast<uint8_t>(p[i] >> 8);
          *Row++ = static_cast<uint8_t>(p[i]);
        }
      } else {
        const uint8_t* p = static_cast<const uint8_t*>(FrameBuffer) + base;
        if (BitDepth == 8) std::memcpy(Row, p, w);
        if (BitDepth == 4) PackBits4(Row, 1, n, 1, p);
        if (BitDepth == 2) PackBits2(Row, 1, n, 1, p);
        if (BitDepth == 1) PackBits1(Row, 1, n, 1, p);
      }
      break;
    default: break;
  }
}

namespace {

// Deflate output collects in a fixed buffer that is flushed into a memory
// stream whenever it fills.
class TDeflater {
 public:
  TDeflater() {
    const int ret = deflateInit(&FZ, 9);
    if (ret != Z_OK) throw EZLibError(ret);
    FZ.next_out = FOut;
    FZ.avail_out = sizeof(FOut);
  }
  ~TDeflater() { deflateEnd(&FZ); }
  // Returns only when the input has been taken completely, so the caller may reuse Data at once.
  void Feed(const uint8_t* Data, uInt Length) {
    FZ.next_in = const_cast<Bytef*>(Data);
    FZ.avail_in = Length;
    while (FZ.avail_in > 0) Step(Z_NO_FLUSH);
  }
  void Finish() {
    // The output buffer may fill several times while finishing, so deflate is called until it
    // reports the end; the last partly filled buffer then needs the Flush below.
    while (Step(Z_FINISH) != Z_STREAM_END) {
    }
    Flush();
  }
  TG32DynMemoryStream Output;

 private:
  int Step(int Mode) {
    const int ret = deflate(&FZ, Mode);
    if (ret < 0) throw EZLibError(ret);
    // deflate must find free output space on its next call, so a full buffer is emptied here.
    if (FZ.avail_out == 0) Flush();
    return ret;
  }
  void Flush() {
    const int32_t used = static_cast<int32_t>(sizeof(FOut) - FZ.avail_out);
    if (used > 0 && Output.Write(FOut, used) != used) throw EZLibError(Z_BUF_ERROR);
    FZ.next_out = FOut;
    FZ.avail_out = sizeof(FOut);
  }
  z_stream FZ{};
  uint8_t FOut[65536];
};

}  // namespace

bool TPNGWriter::WriteToStream(TG32Stream* Stream, TPNGChunkList* ChunkList) {
  LastError = pngNoError;
  if (Stream == nullptr) return Fail(pngStreamWriteError);
  if (FrameBuffer == nullptr || FWidth < 1 || FHeight < 1) return Fail(pngInvalidDimensions);
  // Indexed by the colour scheme, so the order must follow TPNGColorScheme. The entries are the
  // colour type codes of the PNG header.
  static const uint8_t typeCodes[6] = {255, 3, 0, 4, 2, 6};
  if (Stream->Write(PNGSignature, 8) != 8) return Fail(pngStreamWriteError);
  uint8_t ihdr[13];
  PutBE32(ihdr, static_cast<uint32_t>(FWidth));
  PutBE32(ihdr + 4, static_cast<uint32_t>(FHeight));
  ihdr[8] = BitDepth;
  ihdr[9] = typeCodes[ColorScheme % 6];
  // Deflate compression, the standard filter set and no interlacing.
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  if (!WriteChunk(Stream, "IHDR", ihdr, 13)) return Fail(pngStreamWriteError);
  // A gamma of 0 or less leaves the chunk out.
  if (Gamma > 0) {
    uint8_t g[4];
    PutBE32(g, static_cast<uint32_t>(std::lround(Gamma * 100000.0)));
    if (!WriteChunk(Stream, "gAMA", g, 4)) return Fail(pngStreamWriteError);
  }
  if (PixelDimensions.Defined) {
    uint8_t p[9];
    PutBE32(p, PixelDimensions.XPixelsPerUnit);
    PutBE32(p + 4, PixelDimensions.YPixelsPerUnit);
    p[8] = PixelDimensions.UnitSpecifier;
    if (!WriteChunk(Stream, "pHYs", p, 9)) return Fail(pngStreamWriteError);
  }
  if (ColorScheme == csIndexed) {
    G32_ASSERT(!Palette.empty() && Palette.size() <= 256);
    // An owned buffer already holds indexes, so writing the same image a second time does not
    // convert it again.
    if (!OwnsBuffer) {
      // Replace each pixel by its palette index.
      std::unordered_map<uint32_t, uint8_t> index;
      for (size_t i = 0; i < Palette.size(); ++i) index.emplace(Palette[i], static_cast<uint8_t>(i));
      const TARGBColor* src = static_cast<const TARGBColor*>(FrameBuffer);
      auto buf = std::make_unique<uint8_t[]>(static_cast<size_t>(NumPixels));
      for (int64_t i = 0; i < NumPixels; ++i) {
        auto it = index.find(src[i]);
        // The palette was built from these same pixels, so a miss means that they changed between
        // loading and writing.
        G32_ASSERT(it != index.end());
        buf[i] = it->second;
      }
      FOwnedBuffer = std::move(buf);
      FrameBuffer = FOwnedBuffer.get();
      OwnsBuffer = true;
    }
    std::vector<uint8_t> plte(Palette.size() * 3);
    for (size_t i = 0; i < Palette.size(); ++i) {
      // Alpha is dropped without loss for palettes built by LoadARGBAutoFmt, which makes one only
      // for fully opaque images.
      plte[3 * i] = static_cast<uint8_t>(Palette[i] >> 16);
      plte[3 * i + 1] = static_cast<uint8_t>(Palette[i] >> 8);
      plte[3 * i + 2] = static_cast<uint8_t>(Palette[i]);
    }
    if (!WriteChunk(Stream, "PLTE", plte.data(), static_cast<uint32_t>(plte.size()))) return Fail(pngStreamWriteError);
  }

  // Rows, each filtered with the type whose bytes have the smallest sum.
  const size_t len = (static_cast<size_t>(FWidth) * BitsPerPixel + 7) / 8;
  const size_t bpp = std::max<size_t>(1, BytesPerPixel);
  // prev starts as the row of zeros that the filters assume above the first row. best and trial
  // have one byte more for the filter type.
  std::vector<uint8_t> raw(len), prev(len, 0), best(len + 1), trial(len + 1);
  TDeflater z;
  for (int32_t y = 0; y < FHeight; ++y) {
    BuildRow(static_cast<uint32_t>(y), raw.data());
    best[0] = 0;
    std::memcpy(best.data() + 1, raw.data(), len);
    // One-bit rows keep filter type 0.
    if (BitDepth != 1) {
      uint64_t bestSum = 0;
      for (size_t i = 0; i < len; ++i) bestSum += raw[i];
      for (uint8_t type = 1; type <= 4; ++type) {
        trial[0] = type;
        uint64_t sum = 0;
        for (size_t i = 0; i < len; ++i) {
          // Neighbours to the left of the first pixel count as 0, and bpp makes left mean the same
          // channel of the previous pixel.
          const int left = i >= bpp ? raw[i - bpp] : 0, up = prev[i], ul = i >= bpp ? prev[i - bpp] : 0;
          int pred = 0;
          if (type == 1) pred = left;
          if (type == 2) pred = up;
          if (type == 3) pred = (left + up) >> 1;
          if (type == 4) {
            // The neighbour nearest to left + up - ul is taken, with ties going to left, then up.
            // For left 10, up 20 and ul 12 the estimate is 18 and the distances are 8, 2 and 6, so
            // up is chosen.
            const int p = left + up - ul, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - ul);
            pred = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : ul);
          }
          trial[i + 1] = static_cast<uint8_t>(raw[i] - pred);
          // The bytes are summed as unsigned values. With one byte a pixel, a first row of 10, 12,
          // 14 sums to 36 unfiltered and to 10 + 2 + 2 = 14 with type 1.
          sum += trial[i + 1];
        }
        // On equal sums the lower type stays.
        if (sum < bestSum) {
          bestSum = sum;
          // Swapping avoids a copy, and trial is rewritten completely by the next type.
          std::swap(best, trial);
        }
      }
    }
    z.Feed(best.data(), static_cast<uInt>(len + 1));
    // The filters predict from unfiltered bytes, so the raw row is what becomes the row above;
    // BuildRow then overwrites the other buffer.
    std::swap(raw, prev);
  }
  z.Finish();
  // The compressed image is collected in memory and written as a single chunk, because the length
  // comes before the data.
  if (!WriteChunk(Stream, "IDAT", z.Output.Memory(), static_cast<uint32_t>(z.Output.Size())))
    return Fail(pngStreamWriteError);
  if (LastModifiedTime.Defined) {
    const TPNGTime& t = LastModifiedTime;
    const uint8_t d[7] = {
        static_cast<uint8_t>(t.Year >> 8), static_cast<uint8_t>(t.Year), t.Month, t.Day, t.Hour, t.Minute, t.Second};
    if (!WriteChunk(Stream, "tIME", d, 7)) return Fail(pngStreamWriteError);
  }
  // Extra chunks go out in list order, after the image data and before the end chunk.
  if (ChunkList != nullptr)
    for (int32_t i = 0; i < ChunkList->Count(); ++i)
      if (!ChunkList->GetItem(i)->Write(Stream)) return Fail(pngStreamWriteError);
  if (!WriteChunk(Stream, "IEND", nullptr, 0)) return Fail(pngStreamWriteError);
  return true;
}

}  // namespace g32
