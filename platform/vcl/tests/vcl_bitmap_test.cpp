// BMP files of TBitmap against ImageMagick: its files of every depth read by
// us, ours of every pixel format read by it, and bad files refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/vcl/vcl_graphics.h"

namespace vcltest {
namespace {

using namespace platform::vcl;
namespace fs = std::filesystem;

// Bytes in a row before and after padding to a multiple of four: 2 to 4 at 1 bit, 7 to 8 at 4, 13
// to 16 at 8, 26 to 28 at 16 and 39 to 40 at 24.
constexpr int kW = 13, kH = 21;  // odd sizes: every depth pads its rows

// The static is set on the first call, so the program is started once per test process; a non-zero
// exit status counts as not available.
bool HaveImageMagick() {
  static const bool have = std::system("convert -version >/dev/null 2>&1") == 0;
  return have;
}

// Returns what the command writes to its standard output, or an empty string when it can't be
// started or ends with an error.
std::string Run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The exit status is known only after the output is read to its end. What a failed command
    // wrote is dropped, so that half a picture is not taken for a result.
    if (::pclose(p) != 0) out.clear();
  }
  return out;
}

// How ImageMagick sees a picture file: ARGB pixels, rows top-down.
std::vector<uint32_t> ReadByImageMagick(const fs::path& file, size_t count) {
  std::string raw = Run("convert '" + file.string() + "' -depth 8 rgba:- 2>/dev/null");
  std::vector<uint32_t> px;
  // An output of the wrong length gives an empty vector, which SamePixels then reports as a
  // difference in size.
  if (raw.size() != count * 4) return px;
  for (size_t i = 0; i < count; ++i) {
    // The step through uint8_t matters where char is signed: 0xFF would widen to 0xFFFFFFFF and
    // fill the other channels when the bytes are joined.
    auto b = [&](int k) { return static_cast<uint32_t>(static_cast<uint8_t>(raw[i * 4 + k])); };
    // The bytes come as red, green, blue, alpha: 10 20 30 FF in hex becomes 0xFF102030.
    px.push_back(b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2));
  }
  return px;
}

// A picture with `colours` different colours (0: each pixel its own), some of
// them partly or fully transparent when `alpha`.
std::vector<uint32_t> Pattern(int colours, bool alpha) {
  std::vector<uint32_t> px;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // With 16 colours the pixel at 2,1 gets number (6 + 5) % 16 = 11; with 0 it gets its own
      // index, 13 + 2 = 15.
      uint32_t k = colours ? static_cast<uint32_t>((x * 3 + y * 5) % colours) : static_cast<uint32_t>(y * kW + x);
      // The product wraps at 32 bits and its upper 24 bits are the colour, so neighbouring numbers
      // lie far apart: 0 is black, 1 is 0x9E3779.
      uint32_t rgb = (k * 2654435761u) >> 8 & 0xFFFFFF;
      // Column 0 is fully transparent, columns 1 and 2 half transparent, the rest opaque.
      uint32_t a = alpha && x < 3 ? (x == 0 ? 0u : 0x80u) : 0xFFu;
      px.push_back(a << 24 | rgb);
    }
  return px;
}

// Channel-wise comparison; the first mismatch is reported with its place.
::testing::AssertionResult SamePixels(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got,
                                      int tolerance, bool withAlpha = true) {
  // Checked first, so that the loop can index both vectors by the size of one.
  if (want.size() != got.size())
    return ::testing::AssertionFailure() << "sizes " << want.size() << " and " << got.size();
  // Shifts 0, 8, 16 and 24 pick blue, green, red and alpha; without alpha the loop stops after
  // red.
  for (size_t i = 0; i < want.size(); ++i)
    for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
      int a = static_cast<int>(want[i] >> shift & 0xFF), b = static_cast<int>(got[i] >> shift & 0xFF);
      // The place is worked out from kW, so index 30 is reported as pixel 4,2.
      if (std::abs(a - b) > tolerance)
        return ::testing::AssertionFailure()
               << "pixel " << i % kW << "," << i / kW << ": " << std::hex << want[i] << " and " << got[i];
    }
  return ::testing::AssertionSuccess();
}

std::vector<uint32_t> Pixels(TBitmap& b) {
  std::vector<uint32_t> px;
  // Each row is fetched through ScanLine, so nothing here depends on how the rows follow each
  // other in memory.
  for (int y = 0; y < b.Height(); ++y) px.insert(px.end(), b.ScanLine(y), b.ScanLine(y) + b.Width());
  return px;
}

// Gives each test an empty working folder and removes it afterwards, also when an ASSERT ends the
// test early. The process id in its name keeps test processes running at the same time apart.
class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("velmora_bmp_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  String Path(const std::string& name) { return platform::rtl::Utf8ToString((Dir / name).string()); }
  // Raw ARGB pixels as a file ImageMagick reads.
  fs::path WriteRaw(const std::vector<uint32_t>& px, const std::string& name) {
    std::string raw;
    for (uint32_t c : px) {
      // Red, green, blue, alpha: the order ReadByImageMagick takes apart. The casts keep the low
      // eight bits of each shifted value.
      raw += static_cast<char>(c >> 16), raw += static_cast<char>(c >> 8);
      raw += static_cast<char>(c), raw += static_cast<char>(c >> 24);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a command reads it.
    std::ofstream(Dir / name, std::ios::binary) << raw;
    return Dir / name;
  }
  fs::path Dir;
};

TEST_F(BitmapTest, ReadsImageMagickFilesOfEveryDepth) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not available";
  // One source has a colour of its own and some transparency in each pixel. The other is opaque
  // with at most 40 colours: they fit a palette of 256 but have to be reduced for 16 or 2.
  fs::path many = WriteRaw(Pattern(0, true), "many.rgba");
  fs::path few = WriteRaw(Pattern(40, false), "few.rgba");
  struct Case {
    const char* name;
    const fs::path* source;
    const char* options;
    TPixelFormat format;
    // Widening five bits to eight can be rounded in two ways: level 3 of 31 gives 24 by repeating
    // its bits and 25 by scaling. The 16-bit cases therefore allow a difference of 1.
    int tolerance;
  } cases[] = {
      {"bilevel", &few, "-type Bilevel BMP3:", TPixelFormat::pf1bit, 0},
      {"16 colours", &few, "-colors 16 -type Palette BMP3:", TPixelFormat::pf4bit, 0},
      {"256 colours", &few, "-type Palette -compress None BMP3:", TPixelFormat::pf8bit, 0},
      {"run-length 8", &few, "-type Palette -compress RLE BMP3:", TPixelFormat::pf8bit, 0},
      {"core header 8", &few, "-type Palette BMP2:", TPixelFormat::pf8bit, 0},
      {"core header 24", &many, "-type TrueColor BMP2:", TPixelFormat::pf24bit, 0},
      {"bit fields 565", &many, "-alpha off -define bmp:subtype=RGB565 BMP:", TPixelFormat::pf16bit, 1},
      {"bit fields 555", &many, "-alpha off -define bmp:subtype=RGB555 BMP:", TPixelFormat::pf15bit, 1},
      {"24 bits", &many, "-type TrueColor BMP3:", TPixelFormat::pf24bit, 0},
      {"32 bits with alpha", &many, "-type TrueColorAlpha BMP:", TPixelFormat::pf32bit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = Dir / "im.bmp";
    // Raw pixels carry no header, so size and depth must be given before the input. Each option
    // string ends in a format prefix, which the shell joins to the quoted file name.
    std::string cmd = "convert -size " + std::to_string(kW) + "x" + std::to_string(kH) + " -depth 8 rgba:'" +
                      c.source->string() + "' " + c.options + "'" + file.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The expected pixels are read back from the converted file, not taken from the source, so
    // colours lost in the conversion don't count as reading errors.
    std::vector<uint32_t> want = ReadByImageMagick(file, kW * kH);
    ASSERT_EQ(want.size(), static_cast<size_t>(kW * kH));
    TBitmap b;
    b.LoadFromFile(platform::rtl::Utf8ToString(file.string()));
    EXPECT_EQ(b.Width(), kW);
    EXPECT_EQ(b.Height(), kH);
    EXPECT_EQ(b.PixelFormat, c.format);
    EXPECT_TRUE(SamePixels(want, Pixels(b), c.tolerance));
  }
}

// A BMP file of 8-bit palette indexes or run-length codes (bottom-up).
std::vector<uint8_t> IndexedFile(int w, int h, int bpp, uint32_t compression, const std::vector<uint32_t>& palette,
                                 const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f;
  // Writes the low bytes of the value, least significant first, as BMP fields are stored.
  auto put = [&](uint64_t v, int bytes) {  // up to 8 bytes: wider than the value
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The pixels follow a 14-byte file header, a 40-byte info header and four bytes per colour: with
  // three colours they start at 66.
  uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
  f.push_back('B'), f.push_back('M');
  put(offset + static_cast<uint32_t>(data.size()), 4), put(0, 4), put(offset, 4);
  // A positive height marks the rows as bottom-up.
  put(40, 4), put(static_cast<uint32_t>(w), 4), put(static_cast<uint32_t>(h), 4), put(1, 2), put(bpp, 2);
  put(compression, 4), put(static_cast<uint32_t>(data.size()), 4), put(0, 8), put(palette.size(), 4), put(0, 4);
  // A colour 0x00RRGGBB written low byte first gives blue, green, red, zero, the order of a
  // palette entry.
  for (uint32_t c : palette) put(c, 4);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST_F(BitmapTest, ReadsRunLengthCodesAndTopDownRows) {
  const uint32_t K = 0xFF000000, A = 0xFF102030, B = 0xFFA0B0C0, C = 0xFFFFFFFF;
  // 4-bit runs: a run, a move, single pixels, the end; skipped pixels stay black.
  std::vector<uint8_t> rle4 = {3, 0x12, 0, 2, 1, 1, 1, 0x20, 0, 0, 0, 3, 0x01, 0x20, 0, 1};
  // Traced from the bottom row: a run of 3 alternates 1, 2, 1; the move goes one right and one up
  // to column 4, where one pixel of index 2 is set. The line end leads to the top row, whose
  // literal pixels are 0, 1, 2.
  std::vector<uint8_t> f4 = IndexedFile(5, 3, 4, 2, {0x000000, A & 0xFFFFFF, B & 0xFFFFFF}, rle4);
  TBmpImage img = platform::vcl::DecodeBmp(f4.data(), f4.size());
  EXPECT_EQ(img.Format, TPixelFormat::pf4bit);
  EXPECT_EQ(img.Pixels, (std::vector<uint32_t>{K, A, B, K, K,  //
                                               K, K, K, K, B,  //
                                               A, B, A, K, K}));
  // 8-bit absolute pixels padded to a whole word, and a line end.
  std::vector<uint8_t> rle8 = {0, 3, 2, 1, 2, 0, 0, 0, 1, 2, 0, 1};
  // The bottom row is the literal 2, 1, 2 with one byte of padding; after the line end a run of
  // one sets the top left pixel.
  std::vector<uint8_t> f8 = IndexedFile(3, 2, 8, 1, {0, A & 0xFFFFFF, C & 0xFFFFFF}, rle8);
  img = platform::vcl::DecodeBmp(f8.data(), f8.size());
  EXPECT_EQ(img.Pixels, (std::vector<uint32_t>{C, K, K, C, A, C}));
  // Four of the twelve code bytes remain: they announce three literal pixels but hold only two.
  EXPECT_THROW(platform::vcl::DecodeBmp(f8.data(), f8.size() - 8), EInvalidGraphic);  // absolute pixels cut short

  // Top-down rows: the same picture as bottom-up.
  std::vector<uint32_t> px = Pattern(0, false);
  std::vector<uint8_t> up = EncodeBmp(px.data(), kW, kH, TPixelFormat::pf24bit);
  // Without a palette the two headers take 54 bytes, and these are kept. The height at offset 22
  // is then made negative, which marks the rows as top-down.
  std::vector<uint8_t> down(up.begin(), up.begin() + 54);
  int32_t negative = -kH;
  std::memcpy(&down[22], &negative, 4);
  // Padding included, 840 bytes / 21 rows = 40.
  size_t stride = (up.size() - 54) / kH;
  // The last row in the bottom-up file is the top one, so copying starts there.
  for (int y = kH - 1; y >= 0; --y)
    down.insert(down.end(), up.begin() + 54 + y * stride, up.begin() + 54 + (y + 1) * stride);
  EXPECT_TRUE(SamePixels(px, platform::vcl::DecodeBmp(down.data(), down.size()).Pixels, 0));
}

TEST_F(BitmapTest, BadFilesAreRefusedWithoutHarm) {
  std::vector<uint32_t> px = Pattern(0, false);
  const std::vector<uint8_t> good = EncodeBmp(px.data(), kW, kH, TPixelFormat::pf24bit);
  const std::vector<uint8_t> pal8 = EncodeBmp(px.data(), kW, kH, TPixelFormat::pf8bit);
  // Takes the file by value, so the good one stays intact and calls can be nested to change two
  // fields. An offset outside the file throws from at() instead of writing past the end.
  auto with = [](std::vector<uint8_t> f, size_t at, uint32_t v, int bytes = 4) {
    for (int i = 0; i < bytes; ++i) f.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    return f;
  };
  // The patched offsets are 10 for the start of the pixels, 14 header size, 18 width, 22 height,
  // 26 planes, 28 depth, 30 compression and 46 number of colours. The huge picture has about 2 to
  // the power 62 pixels, more than 32-bit arithmetic can hold.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"not a bitmap", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"pixels cut short", std::vector<uint8_t>(good.begin(), good.end() - 100)},
      {"lying size", with(good, 18, 30000)},
      {"huge picture", with(with(good, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF)},
      {"no width", with(good, 18, 0)},
      {"two planes", with(good, 26, 2, 2)},
      {"odd depth", with(good, 28, 7, 2)},
      {"JPEG inside", with(good, 30, 4)},
      {"unknown compression", with(good, 30, 99)},
      {"unknown header", with(good, 14, 20)},
      {"offset past the end", with(good, 10, 0x10000000)},
      {"too many colours", with(pal8, 46, 300)},
      {"run-length top-down", with(with(pal8, 30, 1), 22, static_cast<uint32_t>(-kH))},
      {"run-length of 24 bits", with(good, 30, 1)},
      {"bit fields of 8 bits", with(pal8, 30, 3)},
  };
  // One bitmap with a known pixel takes all the failing loads, which shows that a refused file
  // leaves the old picture in place.
  TBitmap b(2, 3);
  b.ScanLine(1)[1] = 0xFF123456;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::rtl::TMemoryStream s;
    if (!c.file.empty()) s.WriteBuffer(c.file.data(), static_cast<int32_t>(c.file.size()));
    // Writing leaves the position at the end. Without going back, each load would fail for lack of
    // data and not for the fault under test.
    s.SetPosition(0);
    EXPECT_THROW(b.LoadFromStream(s), EInvalidGraphic);
    // Stops the test on a changed width, before the next line indexes a pixel that may be gone.
    ASSERT_EQ(b.Width(), 2);  // unchanged
    EXPECT_EQ(b.ScanLine(1)[1], 0xFF123456u);
  }
  EXPECT_THROW(b.LoadFromFile(Path("missing.bmp")), EInvalidGraphic);
  EXPECT_THROW(b.SetSize(TBitmap::MaxDimension + 1, 1), EInvalidGraphic);
  TBitmap empty;
  platform::rtl::TMemoryStream s;
  EXPECT_THROW(empty.SaveToStream(s), EInvalidGraphic);
}

TEST_F(BitmapTest, SavesEveryPixelFormatAsImageMagickReadsIt) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not available";
  struct Case {
    TPixelFormat format;
    int bpp;
    int colours;  // of the saved picture: fits the palette when not 0
    // Five bits give 32 levels about 255 / 31 = 8.2 apart, hence the 8 for the 15 and 16-bit
    // formats.
    int loss;     // largest channel difference from the picture, -1 unbounded (fixed palette)
  } cases[] = {
      {TPixelFormat::pf1bit, 1, 2, 0},    {TPixelFormat::pf1bit, 1, 0, -1},  {TPixelFormat::pf4bit, 4, 16, 0},
      {TPixelFormat::pf4bit, 4, 0, -1},   {TPixelFormat::pf8bit, 8, 256, 0}, {TPixelFormat::pf8bit, 8, 0, -1},
      {TPixelFormat::pf15bit, 16, 0, 8},  {TPixelFormat::pf16bit, 16, 0, 8}, {TPixelFormat::pf24bit, 24, 0, 0},
      {TPixelFormat::pfDevice, 24, 0, 0}, {TPixelFormat::pf32bit, 32, 0, 0},
  };
  for (const Case& c : cases) {
    // Tells apart the cases that share a format: the last three digits are the number of colours.
    SCOPED_TRACE(static_cast<int>(c.format) * 1000 + c.colours);
    const bool alpha = c.format == TPixelFormat::pf32bit;
    std::vector<uint32_t> px = Pattern(c.colours, alpha);
    TBitmap b(kW, kH);
    for (int y = 0; y < kH; ++y) std::copy_n(px.data() + y * kW, kW, b.ScanLine(y));
    b.PixelFormat = c.format;
    b.SaveToFile(Path("ours.bmp"));
    auto bytes = platform::rtl::ReadAllBytes(Path("ours.bmp"));
    ASSERT_GT(bytes.size(), 54u);
    // Offset 28 holds the bits per pixel. It is 16 for both pf15bit and pf16bit, so only the
    // format read back below distinguishes them.
    EXPECT_EQ(static_cast<uint8_t>(bytes[28]), c.bpp);
    // Read back by us: the pixel format survives, the pixels within the depth's loss.
    TBitmap back;
    back.LoadFromFile(Path("ours.bmp"));
    EXPECT_EQ(back.PixelFormat, c.format == TPixelFormat::pfDevice ? TPixelFormat::pf24bit : c.format);
    std::vector<uint32_t> ours = Pixels(back);
    // A picture with more colours than the palette has no bound on its loss; for it only the
    // comparison with ImageMagick's reading counts.
    if (c.loss >= 0) {
      EXPECT_TRUE(SamePixels(px, ours, c.loss, alpha));
    }
    // ImageMagick reads the very same pixels.
    EXPECT_TRUE(SamePixels(ours, ReadByImageMagick(Dir / "ours.bmp", kW * kH),
                           c.format == TPixelFormat::pf15bit || c.format == TPixelFormat::pf16bit ? 1 : 0));
  }
}

TEST_F(BitmapTest, StreamsHoldBitmapsOneAfterAnotherAndHandlesGiveTheirPixels) {
  TBitmap a(3, 2), b(1, 1);
  a.ScanLine(1)[2] = 0xFF00FF00;
  b.ScanLine(0)[0] = 0x80FF0000;
  b.PixelFormat = TPixelFormat::pf32bit;
  a.PixelFormat = TPixelFormat::pf24bit;
  platform::rtl::TMemoryStream s;
  a.SaveToStream(s);
  b.SaveToStream(s);
  s.SetPosition(0);
  TBitmap r;
  // Must stop right behind the first picture, including the padding of its rows from 9 to 12
  // bytes, or the next load would not start at a header.
  r.LoadFromStream(s);
  EXPECT_EQ(r.Width(), 3);
  EXPECT_EQ(r.ScanLine(1)[2], 0xFF00FF00u);
  r.LoadFromStream(s);
  EXPECT_EQ(r.Width(), 1);
  EXPECT_EQ(r.ScanLine(0)[0], 0x80FF0000u);
  // The second load has used up the stream to its last byte, which the refusal on the next line
  // relies on.
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_THROW(r.LoadFromStream(s), EInvalidGraphic);  // nothing left
  // Drawn by GDI, alpha 0 throughout: saved opaque at 32 bits.
  TBitmap drawn(2, 1);
  drawn.Canvas().SetPixel(0, 0, clRed);
  std::vector<uint8_t> file = EncodeBmp(drawn.ScanLine(0), 2, 1, TPixelFormat::pf32bit);
  // Pixels start at 54 and take four bytes with alpha last, so this and the next check look at
  // both pixels, the drawn one and the untouched one.
  EXPECT_EQ(file[54 + 3], 0xFF);
  EXPECT_EQ(file[54 + 4 + 3], 0xFF);

  // A monochrome bitmap of the window layer: set bits are white.
  const uint8_t rows[4] = {0xA0, 0, 0x40, 0};  // 3x2, rows padded to 16 bits
  // The top bits of 0xA0 are 101 and those of 0x40 are 010, so in reading order pixels 0, 2 and 4
  // are white and 1, 3 and 5 black.
  platform::win::HBITMAP mono = platform::win::CreateBitmap(3, 2, 1, 1, rows);
  r.LoadFromHandle(mono);
  // Deleted before the checks, which therefore need the bitmap to hold its own copy of the pixels.
  platform::win::DeleteObject(mono);
  EXPECT_EQ(r.PixelFormat, TPixelFormat::pf1bit);
  for (int i : {0, 2, 4}) EXPECT_EQ(Pixels(r)[i] & 0xFFFFFF, 0xFFFFFFu) << i;
  for (int i : {1, 3, 5}) EXPECT_EQ(Pixels(r)[i] & 0xFFFFFF, 0u) << i;
  EXPECT_THROW(r.LoadFromHandle(nullptr), EInvalidGraphic);
}

}  // namespace
}  // namespace vcltest
