#include "libs/g32/g32_png.h"

#include <png.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <random>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_png_rows.h"
#include "libs/g32/g32_streaming.h"
#include "libs/g32/tests/codec_test_util.h"
#include "platform/rtl/rtl_cpu.h"

using namespace g32;
using namespace codec_test;

namespace {

struct Decoded {
  bool Ok = false;
  int32_t Error = 0;
  int Width = 0, Height = 0;
  std::vector<uint32_t> ARGB;
};

Decoded DecodeOursFrom(TG32Stream& s, TPNGChunkList* chunks) {
  Decoded d;
  TPNGReader r;
  d.Ok = r.LoadFromStream(&s, chunks);
  d.Error = r.LastError;
  if (d.Ok) {
    d.Width = r.Width(), d.Height = r.Height();
    d.ARGB.resize(static_cast<size_t>(d.Width) * d.Height);
    r.SaveToARGB8(d.ARGB.data(), 0);
  }
  return d;
}

Decoded DecodeOurs(const Bytes& file, TPNGChunkList* chunks = nullptr) {
  TG32BufferStream s(file.data(), static_cast<int32_t>(file.size()));
  return DecodeOursFrom(s, chunks);
}

// Through a stream that is not a view of memory: the reader copies each
// chunk's data instead of reading it in place.
Decoded DecodeOursCopying(const Bytes& file) {
  TG32DynMemoryStream s;
  s.Write(file.data(), static_cast<int32_t>(file.size()));
  s.SetPosition(0);
  return DecodeOursFrom(s, nullptr);
}

// ImageMagick's 16-bit RGBA of a file, reduced to the high bytes as ARGB.
std::vector<uint32_t> DecodeMagick(const TempDir& dir, const std::string& file) {
  const std::string raw = dir / "ref.rgba";
  if (!RunTool("convert '" + file + "' -depth 16 -endian MSB rgba:'" + raw + "'")) return {};
  const Bytes b = ReadFile(raw);
  std::vector<uint32_t> out(b.size() / 8);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* p = b.data() + 8 * i;  // big-endian 16-bit R, G, B, A
    out[i] = uint32_t{p[6]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[2]} << 8 | p[4];
  }
  return out;
}

// libpng's plain decode to ARGB words.
bool DecodeLibpng(const Bytes& file, std::vector<uint32_t>& out, int& w, int& h) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return false;
  img.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: an ARGB word in memory
  w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  out.resize(static_cast<size_t>(w) * h);
  const bool ok = png_image_finish_read(&img, nullptr, out.data(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}

// A PNG assembled chunk by chunk, with CRCs from zlib.
class ChunkFile {
 public:
  ChunkFile() { Data = {137, 80, 78, 71, 13, 10, 26, 10}; }
  ChunkFile& Add(const char* type, const Bytes& payload, bool badCRC = false) {
    const uint32_t n = static_cast<uint32_t>(payload.size());
    const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    Data.insert(Data.end(), len, len + 4);
    Data.insert(Data.end(), type, type + 4);
    Data.insert(Data.end(), payload.begin(), payload.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (n) crc = crc32(crc, payload.data(), n);
    if (badCRC) crc ^= 1;
    const uint8_t c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    Data.insert(Data.end(), c, c + 4);
    return *this;
  }
  Bytes Data;
};

Bytes IHDR(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace = 0) {
  return {uint8_t(w >> 24),
          uint8_t(w >> 16),
          uint8_t(w >> 8),
          uint8_t(w),
          uint8_t(h >> 24),
          uint8_t(h >> 16),
          uint8_t(h >> 8),
          uint8_t(h),
          depth,
          type,
          0,
          0,
          interlace};
}

Bytes Deflate(const Bytes& raw) {
  uLongf n = compressBound(raw.size());
  Bytes out(n);
  compress2(out.data(), &n, raw.data(), raw.size(), 9);
  out.resize(n);
  return out;
}

// A 2 x 2 RGB 8-bit image: rows of filter byte + 6 bytes.
Bytes RGBRows(uint8_t filter = 0) { return {filter, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12}; }

}  // namespace

// Files of every colour type and bit depth made by ImageMagick, interlaced
// and not, decode to the pixels ImageMagick reads back from them.
TEST(G32Png, ReadsImageMagickFilesOfEveryFormat) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  struct Case {
    int type, depth, channels, levels;
  };
  const Case cases[] = {{0, 1, 1, 2},      {0, 2, 1, 4},      {0, 4, 1, 16},     {0, 8, 1, 256},
                        {0, 16, 1, 65536}, {2, 8, 3, 256},    {2, 16, 3, 65536}, {3, 1, 3, 2},
                        {3, 2, 3, 4},      {3, 4, 3, 16},     {3, 8, 3, 200},    {3, 4, 4, 16},
                        {4, 8, 2, 256},    {4, 16, 2, 65536}, {6, 8, 4, 256},    {6, 16, 4, 65536}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    for (int interlace = 0; interlace < 2; ++interlace) {
      for (auto [w, h] : {std::pair{37, 23}, std::pair{3, 2}}) {
        if (w == 3 && !interlace) continue;
        SCOPED_TRACE("type " + std::to_string(c.type) + " depth " + std::to_string(c.depth) + " interlace " +
                     std::to_string(interlace) + " " + std::to_string(w) + "x" + std::to_string(h));
        const int maxval = c.depth == 16 ? 65535 : 255;
        // A small set of colours for the indexed and low-depth cases.
        std::vector<std::vector<uint16_t>> colours(c.levels > 256 ? 0 : c.levels);
        for (int i = 0; i < static_cast<int>(colours.size()); ++i) {
          for (int k = 0; k < c.channels; ++k) {
            const bool grey = c.type == 0;
            colours[i].push_back(static_cast<uint16_t>(grey ? i * 255 / (c.levels - 1) : rng() % 256));
          }
          if (c.channels == 4) colours[i][3] = static_cast<uint16_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : 128);
        }
        std::vector<uint16_t> samples;
        for (int i = 0; i < w * h; ++i) {
          if (!colours.empty()) {
            const auto& col = colours[rng() % colours.size()];
            samples.insert(samples.end(), col.begin(), col.end());
          } else {
            for (int k = 0; k < c.channels; ++k) samples.push_back(static_cast<uint16_t>(rng() % (maxval + 1)));
          }
        }
        WriteFile(dir / "src.pam", MakePAM(w, h, c.channels, maxval, samples));
        const std::string out = dir / "out.png";
        ASSERT_TRUE(RunTool("convert '" + dir / "src.pam" + "' -define png:color-type=" + std::to_string(c.type) +
                            " -define png:bit-depth=" + std::to_string(c.depth) +
                            (interlace ? " -interlace PNG" : " -interlace none") + " '" + out + "'"));
        const Bytes file = ReadFile(out);
        ASSERT_GT(file.size(), 33u);
        if (c.type != 3) {  // palettes get the depth ImageMagick likes
          EXPECT_EQ(file[24], c.depth);
        }
        EXPECT_EQ(file[25], c.type);
        EXPECT_EQ(file[28], interlace);
        const Decoded d = DecodeOurs(file);
        ASSERT_TRUE(d.Ok) << PNGErrorText(d.Error);
        EXPECT_EQ(d.Width, w);
        EXPECT_EQ(d.Height, h);
        EXPECT_EQ(d.ARGB, DecodeMagick(dir, out));
      }
    }
  }
}

// tRNS of grey and RGB images and bKGD, written by netpbm.
TEST(G32Png, ReadsTransparentColourAndBackground) {
  if (!HaveTool("pnmtopng") || !HaveTool("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
  TempDir dir;
  for (int interlace = 0; interlace < 2; ++interlace) {
    WriteFile(dir / "rgb.pam",
              MakePAM(3, 2, 3, 255, {0x11, 0x22, 0x33, 1, 2, 3, 0x11, 0x22, 0x33, 9, 9, 9, 4, 5, 6, 0x11, 0x22, 0x33}));
    const std::string il = interlace ? " -interlace" : "";
    ASSERT_TRUE(RunTool("pnmtopng -force -transparent =rgb:11/22/33 -background rgb:ff/00/80 -gamma 0.5" + il + " '" +
                        dir / "rgb.pam" + "' > '" + dir / "rgb.png" + "'"));
    const Bytes rgb = ReadFile(dir / "rgb.png");
    TG32BufferStream s2(rgb.data(), static_cast<int32_t>(rgb.size()));
    TPNGReader r;
    ASSERT_TRUE(r.LoadFromStream(&s2, nullptr)) << PNGErrorText(r.LastError);
    EXPECT_EQ(r.ColorScheme, csRGB);
    EXPECT_TRUE(r.TransparentColor.Defined);
    EXPECT_TRUE(r.BackgroundColor.Defined);
    EXPECT_EQ(r.BackgroundColor.Red(), 0xFF);
    EXPECT_EQ(r.BackgroundColor.Blue, 0x80);
    EXPECT_NEAR(r.Gamma, 0.5f, 1e-4);
    std::vector<uint32_t> px(6);
    r.SaveToARGB8(px.data(), 0);
    EXPECT_EQ(px, (std::vector<uint32_t>{0x00112233, 0xFF010203, 0x00112233, 0xFF090909, 0xFF040506, 0x00112233}));
    // Transparent pixels take the file's background in grey.
    std::vector<uint16_t> g(6);
    r.SaveToG16(g.data(), 0);
    const uint32_t lBg = 255 * 77 + 0x80 * 29;
    EXPECT_EQ(g[0], lBg + (lBg >> 8));
    const uint32_t l9 = 9 * 256;
    EXPECT_EQ(g[3], l9 + (l9 >> 8));

    WriteFile(dir / "g.pam", MakePAM(4, 1, 1, 255, {0, 100, 200, 100}));
    ASSERT_TRUE(RunTool("pnmtopng -force -transparent =rgb:64/64/64 -background rgb:c8/c8/c8" + il + " '" +
                        dir / "g.pam" + "' > '" + dir / "g.png" + "'"));
    const Bytes gf = ReadFile(dir / "g.png");
    EXPECT_EQ(gf[25], 0);  // grey
    const Decoded d = DecodeOurs(gf);
    ASSERT_TRUE(d.Ok);
    EXPECT_EQ(d.ARGB, (std::vector<uint32_t>{0xFF000000, 0x00646464, 0xFFC8C8C8, 0x00646464}));
  }
}

// Indexed files of 1, 2, 4 and 8 bits with tRNS, written by Pillow.
TEST(G32Png, PaletteWithAlphaFromPillow) {
  const std::string py = "/usr/bin/python3";
  if (!RunTool(py + " -c 'import PIL'")) GTEST_SKIP() << "python3-pil missing";
  TempDir dir;
  for (int bits : {1, 2, 4, 8}) {
    SCOPED_TRACE(bits);
    ASSERT_TRUE(RunTool(py +
                        " -c \"from PIL import Image; im = Image.new('P', (5, 3)); "
                        "im.putpalette([10,20,30, 40,50,60, 70,80,90, 200,100,0]); "
                        "im.putdata([i % " +
                        std::to_string(bits == 1 ? 2 : 4) +
                        " for i in range(15)]); "
                        "im.save('" +
                        dir / "p.png" + "', bits=" + std::to_string(bits) + ", transparency=bytes([0, 128]))\""));
    const Bytes f = ReadFile(dir / "p.png");
    EXPECT_EQ(f[25], 3);
    const Decoded d = DecodeOurs(f);
    ASSERT_TRUE(d.Ok) << PNGErrorText(d.Error);
    const uint32_t palette[4] = {0x000A141E, 0x8028323C, 0xFF46505A, 0xFFC86400};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(d.ARGB[i], palette[i % (bits == 1 ? 2 : 4)]) << i;
  }
}

TEST(G32Png, ErrorsOfCraftedFiles) {
  const Bytes idat = Deflate(RGBRows());
  const auto good = [&] { return ChunkFile().Add("IHDR", IHDR(2, 2, 8, 2)); };
  struct Case {
    const char* name;
    Bytes file;
    int32_t error;
  };
  Bytes badSig = ChunkFile().Add("IHDR", IHDR(2, 2, 8, 2)).Add("IDAT", idat).Add("IEND", {}).Data;
  badSig[1] = 'Q';
  const Case cases[] = {
      {"signature", badSig, pngInvalidStreamFormat},
      {"first chunk", ChunkFile().Add("gAMA", {0, 0, 0, 1}).Data, pngInvalidFormat},
      {"zero width", ChunkFile().Add("IHDR", IHDR(0, 2, 8, 2)).Data, pngInvalidFormat},
      {"compression",
       [] {
         auto h = IHDR(2, 2, 8, 2);
         h[10] = 1;
         return ChunkFile().Add("IHDR", h).Data;
       }(),
       pngUnsupportedCompression},
      {"colour type", ChunkFile().Add("IHDR", IHDR(2, 2, 4, 2)).Data, pngInvalidColorFormat},
      {"absurd size", ChunkFile().Add("IHDR", IHDR(100000, 100000, 8, 6)).Data, pngInvalidDimensions},
      {"too many pixels", ChunkFile().Add("IHDR", IHDR(30000, 30000, 8, 6)).Data, pngInvalidDimensions},
      {"IDAT CRC", good().Add("IDAT", idat, true).Add("IEND", {}).Data, pngCRCError},
      {"critical", good().Add("ABCD", {1}).Add("IDAT", idat).Add("IEND", {}).Data, pngUnexpectedCriticalChunk},
      {"no image", good().Add("IEND", {}).Data, pngInvalidFormat},
      {"truncated",
       [&] {
         auto f = good().Add("IDAT", idat).Data;
         f.resize(f.size() - 9);
         return f;
       }(),
       pngStreamReadError},
      {"filter type 5", good().Add("IDAT", Deflate(RGBRows(5))).Add("IEND", {}).Data, pngInvalidFormat},
      {"short data",
       [&] {
         Bytes rows = RGBRows();
         rows.resize(rows.size() - 3);
         return good().Add("IDAT", Deflate(rows)).Add("IEND", {}).Data;
       }(),
       pngStreamReadError},
      {"corrupt data", good().Add("IDAT", Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF}).Add("IEND", {}).Data,
       pngCompressionError},
      {"tRNS before PLTE", ChunkFile().Add("IHDR", IHDR(1, 1, 8, 3)).Add("tRNS", {0}).Add("PLTE", {1, 2, 3}).Data,
       pngInvalidPalette},
      {"no PLTE", ChunkFile().Add("IHDR", IHDR(1, 1, 8, 3)).Add("IDAT", Deflate({0, 0})).Add("IEND", {}).Data,
       pngInvalidPalette},
      {"oversized PLTE",
       ChunkFile().Add("IHDR", IHDR(1, 1, 8, 3)).Add("PLTE", Bytes(3 * 257, 1)).Add("IDAT", Deflate({0, 0})).Data,
       pngInvalidPalette},
      {"PLTE length", ChunkFile().Add("IHDR", IHDR(1, 1, 8, 3)).Add("PLTE", Bytes(4, 1)).Data, pngInvalidPalette},
      {"bKGD length", good().Add("bKGD", {0, 1}).Data, pngStreamReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeOurs(c.file);
    EXPECT_FALSE(d.Ok);
    EXPECT_EQ(d.Error, c.error) << PNGErrorText(d.Error);
    EXPECT_EQ(DecodeOursCopying(c.file).Error, c.error);
  }
  // A chunk announcing nearly 2 GiB in a tiny file fails on the read.
  Bytes huge = good().Data;
  const uint8_t head[8] = {0x7F, 0xFF, 0xFF, 0x00, 't', 'E', 'X', 't'};
  huge.insert(huge.end(), head, head + 8);
  huge.resize(huge.size() + 100);
  TPNGChunkList list;
  EXPECT_EQ(DecodeOurs(huge, &list).Error, pngStreamReadError);
}

// Images large enough to be inflated in several steps, with random filter
// types per row and the image data cut into IDAT chunks of odd sizes (one
// empty), decode to libpng's pixels (ImageMagick's for 16-bit samples) in
// every byte-sized format, interlaced and not.
TEST(G32Png, ManyRowsEveryFilterSplitDataMatchLibpng) {
  struct Format {
    uint8_t Type, Depth, Channels;
  };
  const Format formats[] = {{2, 8, 3}, {6, 8, 4}, {0, 8, 1}, {4, 8, 2}, {0, 16, 1}, {2, 16, 3}, {6, 16, 4}, {4, 16, 2}};
  TempDir dir;
  std::mt19937 rng(4509);
  for (const Format& f : formats)
    for (uint8_t interlace = 0; interlace <= 1; ++interlace) {
      SCOPED_TRACE(::testing::Message() << "type " << int(f.Type) << " depth " << int(f.Depth) << " interlace "
                                        << int(interlace));
      const uint32_t w = 203, h = 190, bpp = f.Channels * f.Depth / 8;
      // Adam7 passes in order; each row is a filter byte and random data
      // (any bytes are valid filtered data).
      Bytes raw;
      const uint32_t starts[7][4] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                     {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};
      const uint32_t plain[1][4] = {{0, 1, 0, 1}};
      for (int k = 0; k < (interlace ? 7 : 1); ++k) {
        const uint32_t* p = interlace ? starts[k] : plain[0];
        if (p[2] >= w || p[0] >= h) continue;
        const uint32_t pw = (w + p[3] - p[2] - 1) / p[3];
        for (uint32_t y = p[0]; y < h; y += p[1]) {
          raw.push_back(static_cast<uint8_t>(rng() % 5));
          for (uint32_t i = 0; i < pw * bpp; ++i)
            raw.push_back(static_cast<uint8_t>(rng() % 7 == 0 ? rng() : rng() % 3));
        }
      }
      const Bytes z = Deflate(raw);
      ChunkFile file;
      file.Add("IHDR", IHDR(w, h, f.Depth, f.Type, interlace));
      size_t at = 0;
      for (size_t piece : {size_t{1}, size_t{0}, size_t{4093}, size_t{20011}}) {
        piece = std::min(piece, z.size() - at);
        file.Add("IDAT", Bytes(z.begin() + at, z.begin() + at + piece));
        at += piece;
      }
      file.Add("IDAT", Bytes(z.begin() + at, z.end())).Add("IEND", {});
      const Decoded ours = DecodeOurs(file.Data);
      ASSERT_TRUE(ours.Ok) << PNGErrorText(ours.Error);
      ASSERT_EQ(DecodeOursCopying(file.Data).ARGB, ours.ARGB);
      std::vector<uint32_t> ref;
      if (f.Depth == 16) {
        // libpng's simple interface takes 16-bit samples for linear light:
        // ImageMagick gives the high bytes, as ours does.
        const std::string path = dir / "split.png";
        WriteFile(path, file.Data);
        ref = DecodeMagick(dir, path);
      } else {
        int rw = 0, rh = 0;
        ASSERT_TRUE(DecodeLibpng(file.Data, ref, rw, rh));
      }
      ASSERT_EQ(ours.ARGB, ref);
    }
}

// Rows are inflated many at a time: a bad filter type in a row that arrived
// whole is still reported before a truncation further on, as a reader going
// row by row would.
TEST(G32Png, ErrorOrderAcrossLargeReads) {
  // Noise rows, so that the compressed data is spread evenly over the rows.
  const uint32_t w = 300, h = 200, len = 3 * w + 1;
  std::mt19937 rng(4510);
  Bytes raw(size_t{len} * h);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = i % len == 0 ? 0 : static_cast<uint8_t>(rng());
  raw[size_t{len} * 150] = 9;
  const Bytes z = Deflate(raw);
  const auto cutAt = [&](double part) {
    const size_t keep = static_cast<size_t>(static_cast<double>(z.size()) * part);
    return ChunkFile()
        .Add("IHDR", IHDR(w, h, 8, 2))
        .Add("IDAT", Bytes(z.begin(), z.begin() + keep))
        .Add("IEND", {})
        .Data;
  };
  EXPECT_EQ(DecodeOurs(cutAt(1.0)).Error, pngInvalidFormat);
  // The bad row arrives, the image's end does not.
  EXPECT_EQ(DecodeOurs(cutAt(0.9)).Error, pngInvalidFormat);
  // The data ends before the bad row.
  EXPECT_EQ(DecodeOurs(cutAt(0.5)).Error, pngStreamReadError);
}

// The zlib stream's check value is compared where zlib itself would reach
// it: at the stream's end when the input goes on that far, also when it
// straddles IDAT chunks; when the rows are complete before it, it is not
// read at all.
TEST(G32Png, CheckValueOfTheImageData) {
  std::mt19937 rng(4512);
  const uint32_t w = 300, h = 120, len = 3 * w + 1;
  Bytes raw(size_t{len} * h);
  for (size_t i = 0; i < raw.size(); ++i)
    raw[i] = i % len == 0 ? static_cast<uint8_t>(i / len % 5) : static_cast<uint8_t>(rng());
  const Bytes whole = Deflate(raw);
  const Bytes shortRows = Deflate(Bytes(raw.begin(), raw.end() - 10 * len));
  const auto spoilt = [](Bytes z) {
    z[z.size() - 2] ^= 0x10;
    return z;
  };
  const auto file = [&](const Bytes& data, size_t lastPiece) {
    ChunkFile f;
    f.Add("IHDR", IHDR(w, h, 8, 2));
    f.Add("IDAT", Bytes(data.begin(), data.end() - static_cast<ptrdiff_t>(lastPiece)));
    if (lastPiece > 0) f.Add("IDAT", Bytes(data.end() - static_cast<ptrdiff_t>(lastPiece), data.end()));
    return f.Add("IEND", {}).Data;
  };
  struct Case {
    const char* Name;
    Bytes Data;
    size_t LastPiece;
    int32_t Error;
  };
  const Case cases[] = {
      {"whole", whole, 0, pngNoError},
      {"whole, check apart", whole, 4, pngNoError},
      {"whole, check straddling", whole, 3, pngNoError},
      {"bad check", spoilt(whole), 0, pngCompressionError},
      {"bad check with the last data", spoilt(whole), 6, pngCompressionError},
      {"bad check after the rows", spoilt(whole), 4, pngNoError},
      {"bad check straddling after the rows", spoilt(whole), 1, pngNoError},
      {"rows missing", shortRows, 2, pngStreamReadError},
      {"rows missing, bad check", spoilt(shortRows), 0, pngCompressionError},
      {"rows missing, bad check straddling", spoilt(shortRows), 2, pngCompressionError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeOurs(file(c.Data, c.LastPiece)).Error, c.Error);
    EXPECT_EQ(DecodeOursCopying(file(c.Data, c.LastPiece)).Error, c.Error);
  }
}

TEST(G32Png, ChunkRules) {
  const Bytes idat = Deflate(RGBRows());
  // Lower-case IHDR, a corrupt CRC in a skipped ancillary chunk, an unknown
  // ancillary chunk, and image data in pieces with empty ones between.
  ChunkFile f;
  f.Add("ihdr", IHDR(2, 2, 8, 2)).Add("abCd", {1, 2}, true);
  f.Add("IDAT", {}).Add("IDAT", Bytes(idat.begin(), idat.begin() + 3)).Add("IDAT", {});
  f.Add("IDAT", Bytes(idat.begin() + 3, idat.begin() + 7)).Add("IDAT", Bytes(idat.begin() + 7, idat.end()));
  f.Add("IDAT", {}).Add("IEND", {});
  const Decoded d = DecodeOurs(f.Data);
  ASSERT_TRUE(d.Ok) << PNGErrorText(d.Error);
  EXPECT_EQ(d.ARGB, (std::vector<uint32_t>{0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C}));

  // With a chunk list, unknown chunks are kept (tEXt as text).
  ChunkFile g;
  g.Add("IHDR", IHDR(2, 2, 8, 2)).Add("tEXt", {'K', 0, 'v', 'a', 'l'}).Add("zzZz", {9, 8});
  g.Add("tEXt", {'n', 'o', 'z', 'e', 'r', 'o'}).Add("IDAT", idat).Add("IEND", {}).Add("XXXX", {1}, true);
  TPNGChunkList list;
  ASSERT_TRUE(DecodeOurs(g.Data, &list).Ok);
  ASSERT_EQ(list.Count(), 2);
  auto* text = dynamic_cast<TPNGTextChunkItem*>(list.GetItem(0));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Keyword(), "K");
  EXPECT_EQ(text->Text(), "val");
  auto* bin = dynamic_cast<TPNGBinaryChunkItem*>(list.GetItem(1));
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->ChunkType(), "zzZz");
  EXPECT_EQ(bin->BufferLength(), 2u);
  EXPECT_EQ(list.GetItem(2), nullptr);

  // Every prefix of a valid file fails cleanly.
  for (size_t n = 0; n < g.Data.size() - 13 - 4; ++n) {  // up to IEND's header
    const Decoded t = DecodeOurs(Bytes(g.Data.begin(), g.Data.begin() + n));
    EXPECT_FALSE(t.Ok) << n;
  }
}

TEST(G32Png, DimensionsAndSignature) {
  const Bytes f = ChunkFile().Add("IHDR", IHDR(640, 480, 8, 6)).Data;
  TG32BufferStream s(f.data(), static_cast<int32_t>(f.size()));
  EXPECT_TRUE(IsPNGStream(&s));
  EXPECT_EQ(s.Position(), 0);
  int32_t w = 0, h = 0;
  EXPECT_TRUE(ReadPNGDimensions(&s, w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  const Bytes short3 = {137, 80, 78};
  TG32BufferStream s3(short3.data(), 3);
  EXPECT_FALSE(IsPNGStream(&s3));
  EXPECT_EQ(s3.Position(), 0);
  const char* check = "123456789";
  EXPECT_EQ(UpdateCRC32(0, check, 9), 0xCBF43926u);
  EXPECT_EQ(UpdateCRC32(5, nullptr, 9), 5u);
}

// The writer's format choice, and files that pngcheck accepts and libpng
// decodes to the pixels written.
TEST(G32Png, WriterChoosesFormatAndRoundTrips) {
  struct Case {
    const char* name;
    std::vector<uint32_t> pixels;
    uint8_t type, depth;
  };
  const int w = 23, h = 17, n = w * h;
  const auto make = [&](auto f) {
    std::vector<uint32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = f(i);
    return v;
  };
  const Case cases[] = {
      {"300 colours", make([](int i) { return 0xFF000000u | uint32_t(i % 300) * 0x010203u; }), 2, 8},
      {"10 colours", make([](int i) { return 0xFF000000u | uint32_t(i % 10) * 0x112233u; }), 3, 4},
      {"3 colours", make([](int i) { return i % 3 == 0   ? 0xFFFF0000u
                                            : i % 3 == 1 ? 0xFF00FF00u
                                                         : 0xFF0000FFu; }), 3,
       2},
      {"black and white", make([](int i) { return i % 7 < 3 ? 0xFF000000u : 0xFFFFFFFFu; }), 0, 1},
      {"one grey", make([](int) { return 0xFF808080u; }), 3, 1},
      {"200 greys", make([](int i) { return 0xFF000000u | uint32_t(i % 200) * 0x010101u; }), 0, 8},
      {"40 colours", make([](int i) { return 0xFF000000u | uint32_t(i % 40) * 0x030507u; }), 3, 8},
      {"alpha", make([](int i) { return (i == 5 ? 0x7F000000u : 0xFF000000u) | uint32_t(i) * 0x10101u; }), 6, 8},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPNGWriter wr;
    ASSERT_TRUE(wr.LoadARGBAutoFmt(w, h, c.pixels.data()));
    TG32DynMemoryStream out;
    ASSERT_TRUE(wr.WriteToStream(&out, nullptr));
    const uint8_t* m = static_cast<const uint8_t*>(out.Memory());
    const Bytes file(m, m + out.Size());
    EXPECT_EQ(file[24], c.depth);
    EXPECT_EQ(file[25], c.type);
    const Decoded d = DecodeOurs(file);
    ASSERT_TRUE(d.Ok) << PNGErrorText(d.Error);
    EXPECT_EQ(d.ARGB, c.pixels);
    std::vector<uint32_t> lib;
    int lw = 0, lh = 0;
    ASSERT_TRUE(DecodeLibpng(file, lib, lw, lh));
    EXPECT_EQ(lib, c.pixels);
    if (HaveTool("pngcheck")) {
      WriteFile(dir / "w.png", file);
      EXPECT_TRUE(RunTool("pngcheck -q '" + dir / "w.png" + "' >/dev/null"));
    }
  }
  // Palette order: brighter colours first.
  const std::vector<uint32_t> two = {0xFF0000FF, 0xFFFFFF00, 0xFF0000FF, 0xFF00FF00};
  TPNGWriter wr;
  ASSERT_TRUE(wr.LoadARGBAutoFmt(2, 2, two.data()));
  EXPECT_EQ(wr.Palette, (TARGBColorDynArray{0xFFFFFF00, 0xFF00FF00, 0xFF0000FF}));
  EXPECT_FALSE(wr.LoadARGBAutoFmt(0, 5, two.data()));
  EXPECT_EQ(wr.LastError, pngInvalidDimensions);
  EXPECT_FALSE(wr.WriteToStream(nullptr, nullptr));
  EXPECT_EQ(wr.LastError, pngStreamWriteError);
}

TEST(G32Png, WriterChunksAndGrey16) {
  std::vector<uint16_t> grey = {0, 1, 256, 65535, 4660, 43981};
  TPNGWriter wr;
  ASSERT_TRUE(wr.LoadG16(3, 2, grey.data()));
  wr.Gamma = 0.45455f;
  wr.PixelDimensions = {true, 3780, 3780, 1};
  wr.LastModifiedTime = {true, 2024, 2, 29, 23, 59, 58};
  TPNGChunkList chunks;
  auto* text = new TPNGTextChunkItem(&chunks, "tEXt");
  text->SetKeyword("Title");
  text->SetText("Weld 7");
  TG32DynMemoryStream out;
  ASSERT_TRUE(wr.WriteToStream(&out, &chunks));
  const uint8_t* m = static_cast<const uint8_t*>(out.Memory());
  const Bytes file(m, m + out.Size());
  TG32BufferStream s(file.data(), static_cast<int32_t>(file.size()));
  TPNGReader r;
  TPNGChunkList back;
  ASSERT_TRUE(r.LoadFromStream(&s, &back));
  EXPECT_EQ(r.ColorScheme, csG);
  EXPECT_EQ(r.BitDepth, 16);
  EXPECT_NEAR(r.Gamma, 0.45455f, 1e-5);
  EXPECT_TRUE(r.PixelDimensions.Defined);
  EXPECT_EQ(r.PixelDimensions.XPixelsPerUnit, 3780u);
  EXPECT_EQ(r.LastModifiedTime.Year, 2024);
  EXPECT_EQ(r.LastModifiedTime.Second, 58);
  std::vector<uint16_t> g(6);
  r.SaveToG16(g.data(), 0);
  EXPECT_EQ(g, grey);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(dynamic_cast<TPNGTextChunkItem*>(back.GetItem(0))->Text(), "Weld 7");
  TempDir dir;
  if (HaveTool("pngcheck")) {
    WriteFile(dir / "g.png", file);
    EXPECT_TRUE(RunTool("pngcheck -q '" + dir / "g.png" + "' >/dev/null"));
  }
}

// The vector row kernels of the reader against their plain references:
// random rows and previous rows, every filter type, every bytes-per-pixel a
// PNG can have and row lengths that end on every tail of the vector loops,
// at every dispatch level this processor runs.
namespace {

constexpr size_t kPngRowsGuard = 24;
constexpr uint8_t kPngRowsGuardByte = 0xA5;

std::vector<platform::rtl::TSimdLevel> PngRowsLevels() {
  std::vector<platform::rtl::TSimdLevel> levels;
  for (int l = platform::rtl::simdScalar; l <= platform::rtl::SimdLevelSupported(); ++l)
    levels.push_back(static_cast<platform::rtl::TSimdLevel>(l));
  return levels;
}

// Lengths in pixels: every small count, then a few that reach past the
// unrolled loops with each remainder.
std::vector<uint32_t> PngRowsPixelCounts() {
  std::vector<uint32_t> counts;
  for (uint32_t n = 0; n <= 40; ++n) counts.push_back(n);
  for (uint32_t n : {63u, 64u, 65u, 127u, 1000u, 1401u}) counts.push_back(n);
  return counts;
}

bool PngRowsGuardsIntact(const std::vector<uint8_t>& Buf, size_t Length) {
  for (size_t i = 0; i < kPngRowsGuard; ++i)
    if (Buf[i] != kPngRowsGuardByte || Buf[kPngRowsGuard + Length + i] != kPngRowsGuardByte) return false;
  return true;
}

}  // namespace

TEST(G32PngRows, UnfilterMatchesTheReference) {
  std::mt19937 rng(4507);
  for (platform::rtl::TSimdLevel level : PngRowsLevels())
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u})
      for (uint32_t pixels : PngRowsPixelCounts())
        for (uint8_t type = 0; type <= 5; ++type) {
          const uint32_t len = pixels * bpp;
          // The previous row has exactly its length, so that a sanitised
          // build sees any read past it; the row sits between guard bytes.
          std::vector<uint8_t> prev(len), row(len + 2 * kPngRowsGuard, kPngRowsGuardByte);
          // Rows of small differences as well as noise: Paeth's three
          // choices and its ties only all show up with near values.
          const bool nearValues = rng() % 2 == 0;
          for (auto& b : prev) b = static_cast<uint8_t>(nearValues ? 100 + rng() % 5 : rng());
          for (uint32_t i = 0; i < len; ++i)
            row[kPngRowsGuard + i] = static_cast<uint8_t>(nearValues ? rng() % 5 : rng());
          std::vector<uint8_t> ref(row.begin() + kPngRowsGuard, row.begin() + kPngRowsGuard + len);
          g32::PNGUnfilterRowRef(ref.data(), prev.data(), len, bpp, type);
          g32::PNGUnfilterRowAt(level, row.data() + kPngRowsGuard, prev.data(), len, bpp, type);
          ASSERT_EQ(std::vector<uint8_t>(row.begin() + kPngRowsGuard, row.begin() + kPngRowsGuard + len), ref)
              << "level " << level << " bpp " << bpp << " pixels " << pixels << " type " << int(type);
          ASSERT_TRUE(PngRowsGuardsIntact(row, len)) << "level " << level << " bpp " << bpp << " pixels " << pixels;
        }
}

TEST(G32PngRows, RGBAndRGBAToARGBMatchTheReference) {
  std::mt19937 rng(4508);
  for (platform::rtl::TSimdLevel level : PngRowsLevels())
    for (uint32_t channels : {3u, 4u})
      for (uint32_t pixels : PngRowsPixelCounts()) {
        std::vector<uint8_t> src(size_t{pixels} * channels);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        std::vector<uint32_t> ref(pixels), out(pixels + 2 * kPngRowsGuard, 0xA5A5A5A5u);
        if (channels == 3) {
          g32::PNGRGB8ToARGBRef(ref.data(), src.data(), pixels);
          g32::PNGRGB8ToARGBAt(level, out.data() + kPngRowsGuard, src.data(), pixels);
        } else {
          g32::PNGRGBA8ToARGBRef(ref.data(), src.data(), pixels);
          g32::PNGRGBA8ToARGBAt(level, out.data() + kPngRowsGuard, src.data(), pixels);
        }
        ASSERT_EQ(std::vector<uint32_t>(out.begin() + kPngRowsGuard, out.begin() + kPngRowsGuard + pixels), ref)
            << "level " << level << " channels " << channels << " pixels " << pixels;
        for (size_t i = 0; i < kPngRowsGuard; ++i) {
          ASSERT_EQ(out[i], 0xA5A5A5A5u);
          ASSERT_EQ(out[kPngRowsGuard + pixels + i], 0xA5A5A5A5u);
        }
      }
}

TEST(G32PngRows, ReferenceFiltersOnAKnownRow) {
  // Two RGB pixels over a previous row, worked by hand; Paeth takes each of
  // its three predictors once in the second pixel.
  const uint8_t prev[6] = {10, 200, 30, 10, 198, 60};
  struct Case {
    uint8_t Type;
    uint8_t Want[6];
  };
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6}},         {1, {1, 2, 3, 5, 7, 9}},
      {2, {11, 202, 33, 14, 203, 66}}, {3, {6, 102, 18, 12, 155, 45}},  // the first pixel has 0 on its left
      {4, {11, 202, 33, 15, 205, 66}},                                  // up; then left, upper-left and up
      {7, {1, 2, 3, 4, 5, 6}},                                          // no such filter: the row stays
  };
  for (const Case& c : cases) {
    uint8_t row[6] = {1, 2, 3, 4, 5, 6};
    g32::PNGUnfilterRowRef(row, prev, 6, 3, c.Type);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), std::vector<uint8_t>(c.Want, c.Want + 6)) << int(c.Type);
  }
}

// The folding CRC against the tables and zlib's crc32: lengths around every
// block size, a few large ones, any starting value.
TEST(G32PngRows, CRC32MatchesTheTablesAndZlib) {
  std::mt19937 rng(4511);
  Bytes data(70000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {255u, 256u, 257u, 1023u, 4096u, 65537u, 70000u}) lengths.push_back(n);
  for (platform::rtl::TSimdLevel level : PngRowsLevels())
    for (size_t n : lengths) {
      const size_t at = rng() % 8;
      const size_t len = std::min(n, data.size() - at);
      const uint32_t start = n % 3 == 0 ? 0 : static_cast<uint32_t>(rng());
      const uint32_t want = static_cast<uint32_t>(crc32(start, data.data() + at, static_cast<uInt>(len)));
      ASSERT_EQ(UpdateCRC32At(level, start, data.data() + at, len), want) << "level " << level << " length " << len;
    }
}

TEST(G32PngRows, Adler32MatchesZlib) {
  std::mt19937 rng(4513);
  Bytes data(20000);
  for (auto& b : data) b = static_cast<uint8_t>(rng() % 4 == 0 ? 255 : rng());
  for (platform::rtl::TSimdLevel level : PngRowsLevels())
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 100u, 5551u, 5552u, 5553u, 5568u, 11104u, 20000u}) {
      const uint32_t start = n % 2 == 0 ? 1 : static_cast<uint32_t>(adler32(0, data.data() + 7, 50));
      const uint32_t want = static_cast<uint32_t>(adler32(start, data.data(), static_cast<uInt>(n)));
      ASSERT_EQ(PNGAdler32At(level, start, data.data(), n), want) << "level " << level << " length " << n;
    }
  // All bytes 255: the sums' largest values within a block.
  const Bytes full(12000, 255);
  for (platform::rtl::TSimdLevel level : PngRowsLevels())
    ASSERT_EQ(PNGAdler32At(level, 0xFFF0FFF0u, full.data(), full.size()),
              static_cast<uint32_t>(adler32(0xFFF0FFF0u, full.data(), static_cast<uInt>(full.size()))));
}

namespace {

// A white RGB picture of that size, deflated row by row (its raw rows would
// not fit in memory as one block).
Bytes WhitePicture(uint32_t w, uint32_t h) {
  z_stream z{};
  deflateInit(&z, 1);
  Bytes idat, row(1 + size_t{w} * 3, 0xFF), out(1 << 16);
  row[0] = 0;
  for (uint32_t y = 0; y <= h; ++y) {
    const bool last = y == h;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (last && z.avail_in > 0));
  }
  deflateEnd(&z);
  return ChunkFile().Add("IHDR", IHDR(w, h, 8, 2)).Add("IDAT", idat).Add("IEND", {}).Data;
}

int64_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::atoll(line.c_str() + 7) * 1024;
  return -1;
}

}  // namespace

// A picture beyond 8192 x 8192 pixels is read when memory allows; under a
// limit on the address space it is said as too large for the memory
// available, with its size, and never as a fault of the program.
TEST(G32PngMemory, ALargePictureIsReadWhenMemoryAllowsAndOtherwiseSaidTooLarge) {
  const Bytes file = WhitePicture(9000, 9000);
  {
    TG32BufferStream s(file.data(), static_cast<int32_t>(file.size()));
    std::unique_ptr<TG32Pixmap> pm = LoadPixmapFromStream(&s);
    ASSERT_TRUE(pm);
    EXPECT_EQ(pm->Width(), 9000);
    EXPECT_EQ(pm->Height(), 9000);
    EXPECT_EQ(pm->RC.DataBits[size_t{9000} * 9000 - 1] & 0xFFFFFF, 0xFFFFFFu);
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own reservations leave no address-space limit to test";
#else
  const int64_t inUse = AddressSpaceInUse();
  ASSERT_GT(inUse, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for a little more than the picture's pixmap, not for its decoding.
    const rlimit limit{rlim_t(inUse + (400 << 20)), rlim_t(inUse + (400 << 20))};
    setrlimit(RLIMIT_AS, &limit);
    TG32BufferStream s(file.data(), static_cast<int32_t>(file.size()));
    try {
      LoadPixmapFromStream(&s);
      std::fputs("decoded within the limit\n", stderr);
      _exit(2);
    } catch (const EPictureTooLarge& e) {
      const bool said = e.Width == 9000 && e.Height == 9000 && e.Bytes >= uint64_t{9000} * 9000 * 4 &&
                        e.Message() == u"The picture of 9000 \u00D7 9000 pixels is too large for the memory available";
      _exit(said ? 0 : 3);
    } catch (...) {
      _exit(4);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
