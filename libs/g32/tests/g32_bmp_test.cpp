#include "libs/g32/g32_bmp.h"

#include <cstring>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/tests/codec_test_util.h"
#include "platform/win/win_bmp.h"

using namespace g32;
using namespace codec_test;

namespace {

struct Decoded {
  bool Ok = false;
  int32_t Error = 0;
  uint32_t Width = 0, Height = 0;
  std::vector<uint32_t> ARGB;
};

Decoded DecodeOurs(const Bytes& file) {
  Decoded d;
  TG32BufferStream s(file.data(), static_cast<int32_t>(file.size()));
  TBMPReader r;
  d.Ok = r.LoadFromStream(&s);
  d.Error = r.LastError;
  d.Width = r.Width(), d.Height = r.Height();
  d.ARGB = r.FrameBuffer();
  return d;
}

std::vector<uint32_t> DecodeMagick(const TempDir& dir, const Bytes& file) {
  WriteFile(dir / "ref.bmp", file);
  // ImageMagick complains about run-length data that ends with end of
  // bitmap before the last row, but still gives the pixels.
  RunTool("convert '" + dir / "ref.bmp" + "' -depth 8 rgba:'" + dir / "ref.rgba" + "'");
  const Bytes b = ReadFile(dir / "ref.rgba");
  std::vector<uint32_t> out(b.size() / 4);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint32_t{b[4 * i + 3]} << 24 | uint32_t{b[4 * i]} << 16 | uint32_t{b[4 * i + 1]} << 8 | b[4 * i + 2];
  return out;
}

uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bitmap file header + 40-byte information header + table + bits.
Bytes MakeBMP(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const Bytes& table, const Bytes& data,
              uint32_t clrUsed = 0) {
  Bytes f(54, 0);
  f[0] = 'B', f[1] = 'M';
  Put32(f, 10, static_cast<uint32_t>(54 + table.size()));
  Put32(f, 14, 40);
  Put32(f, 18, static_cast<uint32_t>(w));
  Put32(f, 22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  Put32(f, 30, compression);
  Put32(f, 46, clrUsed);
  f.insert(f.end(), table.begin(), table.end());
  f.insert(f.end(), data.begin(), data.end());
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  return f;
}

}  // namespace

// Every depth and compression ImageMagick writes decodes to ImageMagick's
// own reading of the file; derived variants (top-down, no file header, no
// masks) decode to the same pixels.
TEST(G32Bmp, ReadsImageMagickFiles) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  ASSERT_TRUE(RunTool("convert -size 37x23 -seed 5 plasma:fractal '" + dir / "src.png" + "'"));
  struct Case {
    const char* options;
    uint16_t bits;
    uint32_t compression;
  };
  const Case cases[] = {
      {"-type bilevel BMP3:", 1, 0},
      {"-colors 16 -type palette -compress None BMP3:", 4, 0},
      {"-colors 200 -type palette -compress None BMP3:", 8, 0},
      {"-colors 200 -type palette -compress RLE BMP3:", 8, 1},
      {"-define bmp:subtype=RGB565 BMP:", 16, 3},
      {"-define bmp:subtype=RGB555 BMP:", 16, 3},
      {"-type truecolor BMP3:", 24, 0},
      {"-type truecolor BMP:", 24, 0},
      {"-alpha set -channel A -evaluate set 50% +channel BMP:", 32, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(RunTool("convert '" + dir / "src.png" + "' " + c.options + "'" + dir / "out.bmp" + "'"));
    const Bytes file = ReadFile(dir / "out.bmp");
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ(file[28], c.bits);
    EXPECT_EQ(Get32(file, 30), c.compression);
    const Decoded d = DecodeOurs(file);
    ASSERT_TRUE(d.Ok) << BMPErrorText(d.Error);
    EXPECT_EQ(d.Width, 37u);
    EXPECT_EQ(d.Height, 23u);
    const std::vector<uint32_t> ref = DecodeMagick(dir, file);
    EXPECT_EQ(d.ARGB, ref);
    // The window layer's rules read these files alike.
    EXPECT_EQ(platform::win::DecodeBmp(file.data(), file.size()).Pixels, ref);

    // Without the file header, as a bitmap resource holds it.
    EXPECT_EQ(DecodeOurs(Bytes(file.begin() + 14, file.end())).ARGB, ref);

    if (c.compression == 0 && Get32(file, 14) == 40) {
      // Top-down: negative height, rows in reverse.
      Bytes td = file;
      const uint32_t offset = Get32(file, 10);
      const size_t row = ((c.bits * 37 + 31) / 32) * 4;
      for (int y = 0; y < 23; ++y)
        std::memcpy(td.data() + offset + row * y, file.data() + offset + row * (22 - y), row);
      Put32(td, 22, static_cast<uint32_t>(-23));
      const Decoded t = DecodeOurs(td);
      ASSERT_TRUE(t.Ok);
      EXPECT_EQ(t.Height, 23u);
      EXPECT_EQ(t.ARGB, ref);
    }
    if (c.bits == 16 && Get32(file, 54) == 0x7C00) {
      // The same 5-5-5 pixels with a plain header and no masks: the default layout.
      Bytes plain(file.begin(), file.begin() + 54);
      plain.insert(plain.end(), file.begin() + Get32(file, 10), file.end());
      Put32(plain, 14, 40);
      Put32(plain, 30, 0);
      Put32(plain, 10, 54);
      EXPECT_EQ(DecodeOurs(plain).ARGB, ref);
    }
    if (c.bits == 24 && Get32(file, 14) == 40) {
      // 32 bits without masks: the fourth byte is not alpha.
      Bytes data;
      const uint32_t offset = Get32(file, 10);
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
          const uint8_t* p = file.data() + offset + 112 * y + 3 * x;
          data.insert(data.end(), {p[0], p[1], p[2], 0x12});
        }
      EXPECT_EQ(DecodeOurs(MakeBMP(37, 23, 32, 0, {}, data)).ARGB, ref);
    }
  }
}

TEST(G32Bmp, RunLengthEncoding) {
  const Bytes table = {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0};  // black, white, red
  const uint32_t K = 0xFF000000, W = 0xFFFFFFFF, R = 0xFFFF0000;
  // RLE4, 6 x 3, bottom-up: a run, a literal, end of line, a delta, a run
  // and end of bitmap. Rows are 8 samples wide (the padded row size).
  const Bytes rle4 = {3, 0x12, 0, 3, 0x21, 0x20, 0, 0, 0, 2, 3, 0, 2, 0x11, 0, 1};
  const Decoded d4 = DecodeOurs(MakeBMP(6, 3, 4, 2, table, rle4, 3));
  ASSERT_TRUE(d4.Ok) << BMPErrorText(d4.Error);
  EXPECT_EQ(d4.ARGB, (std::vector<uint32_t>{K, K, K, K, K, K,  // untouched
                                            K, K, K, W, W, K,  // after the delta
                                            W, R, W, R, W, R}));
  // RLE8 whose last row is filled by a run, without end codes.
  const Bytes rle8 = {4, 1, 4, 2};
  const Decoded d8 = DecodeOurs(MakeBMP(4, 2, 8, 1, table, rle8, 3));
  ASSERT_TRUE(d8.Ok) << BMPErrorText(d8.Error);
  EXPECT_EQ(d8.ARGB, (std::vector<uint32_t>{R, R, R, R, W, W, W, W}));
  // End of line right after a row filled exactly ends that row only.
  const Bytes rle8eol = {4, 1, 0, 0, 4, 2, 0, 1};
  EXPECT_EQ(DecodeOurs(MakeBMP(4, 3, 8, 1, table, rle8eol, 3)).ARGB,
            (std::vector<uint32_t>{K, K, K, K, R, R, R, R, W, W, W, W}));
  // Literal with padding, then the data stops before the image is complete.
  const Bytes cut = {0, 3, 1, 2, 1, 0};
  const Decoded dc = DecodeOurs(MakeBMP(4, 2, 8, 1, table, cut, 3));
  EXPECT_FALSE(dc.Ok);
  EXPECT_EQ(dc.Error, bmpInvalidData);

  if (HaveTool("convert")) {
    TempDir dir;
    const Bytes f = MakeBMP(6, 3, 4, 2, table, rle4, 3);
    EXPECT_EQ(DecodeOurs(f).ARGB, DecodeMagick(dir, f));
  }
}

TEST(G32Bmp, BadInput) {
  const Bytes table(1024, 7);
  const Bytes good = MakeBMP(4, 2, 8, 0, table, Bytes(8, 1));
  ASSERT_TRUE(DecodeOurs(good).Ok);
  struct Case {
    const char* name;
    Bytes file;
    int32_t error;
  };
  const auto with = [&](size_t at, uint32_t v) {
    Bytes f = good;
    Put32(f, at, v);
    return f;
  };
  const Case cases[] = {
      {"absurd width", with(18, 100000), bmpInvalidDimensions},
      {"absurd height", with(22, static_cast<uint32_t>(-9000)), bmpInvalidDimensions},
      {"zero width", with(18, 0), bmpInvalidHeader},
      {"bit count", with(28, 7), bmpInvalidHeader},
      {"RLE4 with 8 bits", with(30, 2), bmpInvalidHeader},
      {"compression", with(30, 9), bmpInvalidHeader},
      {"header size", with(14, 12), bmpInvalidHeader},
      {"short table", MakeBMP(4, 2, 8, 0, Bytes(40, 0), {}, 16), bmpInvalidData},
      {"short rows", Bytes(good.begin(), good.end() - 1), bmpInvalidData},
      {"short header", Bytes(good.begin(), good.begin() + 30), bmpStreamReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeOurs(c.file);
    EXPECT_FALSE(d.Ok);
    EXPECT_EQ(d.Error, c.error) << BMPErrorText(d.Error);
  }
  // A colours-used count far beyond what 8 bits index is clamped.
  EXPECT_TRUE(DecodeOurs(with(46, 0xFFFFFFFF)).Ok);
  // Every prefix fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(DecodeOurs(Bytes(good.begin(), good.begin() + n)).Ok) << n;
}

TEST(G32Bmp, DimensionsAndDetection) {
  const Bytes f = MakeBMP(300, -200, 24, 0, {}, Bytes(900 * 200, 0));
  TG32BufferStream s(f.data(), static_cast<int32_t>(f.size()));
  EXPECT_TRUE(IsBMPStream(&s));
  EXPECT_EQ(s.Position(), 0);
  int32_t w = 0, h = 0;
  EXPECT_TRUE(ReadBMPDimensions(&s, w, h));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  const Bytes dib(f.begin() + 14, f.end());
  TG32BufferStream sd(dib.data(), static_cast<int32_t>(dib.size()));
  EXPECT_TRUE(IsBMPStream(&sd));
  EXPECT_EQ(sd.Position(), 0);
  EXPECT_TRUE(ReadBMPDimensions(&sd, w, h));
  Bytes big = f;
  Put32(big, 18, 9000);
  TG32BufferStream sb(big.data(), static_cast<int32_t>(big.size()));
  TBMPReader r;
  EXPECT_FALSE(r.GetImageDimensions(&sb));
  EXPECT_EQ(r.LastError, bmpStreamReadError);
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  TG32BufferStream sg(gif.data(), static_cast<int32_t>(gif.size()));
  EXPECT_FALSE(IsBMPStream(&sg));
}
