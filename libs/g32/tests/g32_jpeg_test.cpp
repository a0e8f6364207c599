#include "libs/g32/g32_jpeg.h"

#include <sstream>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_streaming.h"
#include "libs/g32/tests/codec_test_util.h"

using namespace g32;
using namespace codec_test;

namespace {

// P5 or P6 with maxval 255 as opaque ARGB.
std::vector<uint32_t> ParsePNM(const Bytes& b, int& w, int& h) {
  std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 64));
  std::istringstream in(head);
  std::string magic;
  int maxval = 0;
  in >> magic >> w >> h >> maxval;
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  const int channels = magic == "P6" ? 3 : 1;
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* p = b.data() + start + channels * i;
    const uint8_t r = p[0], g = p[channels > 1 ? 1 : 0], bl = p[channels > 1 ? 2 : 0];
    out[i] = 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | bl;
  }
  return out;
}

bool Decode(const Bytes& file, TJPEGReader& r) {
  TG32BufferStream s(file.data(), static_cast<int32_t>(file.size()));
  return r.LoadFromStream(&s);
}

Bytes Encode(const std::vector<uint32_t>& px, int w, int h, int quality, bool grey) {
  TJPEGWriter wr;
  EXPECT_EQ(wr.Quality(), 80);
  EXPECT_TRUE(wr.LoadXRGB(w, h, px.data()));
  wr.SetQuality(quality);
  wr.SetGrayScale(grey);
  TG32DynMemoryStream out;
  EXPECT_TRUE(wr.WriteToStream(&out)) << JPEGErrorText(wr.LastError);
  const uint8_t* m = static_cast<const uint8_t*>(out.Memory());
  return Bytes(m, m + out.Size());
}

class G32Jpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg") || !HaveTool("convert"))
      GTEST_SKIP() << "libjpeg-turbo-progs or ImageMagick missing";
    ASSERT_TRUE(RunTool("convert -size 61x47 -seed 9 plasma:fractal -depth 8 '" + dir / "src.ppm" + "'"));
  }
  std::vector<uint32_t> Djpeg(const std::string& file) {
    if (!RunTool("djpeg -pnm '" + file + "' > '" + dir / "ref.pnm" + "'")) return {};
    int w, h;
    return ParsePNM(ReadFile(dir / "ref.pnm"), w, h);
  }
  TempDir dir;
};

std::vector<uint32_t> Pixels(const TJPEGReader& r) { return {r.FrameBuffer().begin(), r.FrameBuffer().end()}; }

// Decodes into rows Pad pixels wider than the image, filled with a marker
// first; the image's pixels, or empty on failure. Fails the test when
// anything past a row's end was written.
std::vector<uint32_t> DecodeIntoWideRows(const Bytes& file, int Pad) {
  constexpr uint32_t marker = 0x5A5A5A5A;
  std::vector<uint32_t> rows;
  int32_t width = 0, stride = 0;
  TJPEGReader r;
  TG32BufferStream s(file.data(), static_cast<int32_t>(file.size()));
  const bool ok = r.LoadFromStream(&s, [&](int32_t w, int32_t h, int32_t& rowStride) {
    width = w;
    stride = rowStride = w + Pad;
    rows.assign(static_cast<size_t>(stride) * h, marker);
    return rows.data();
  });
  EXPECT_TRUE(r.FrameBuffer().empty());
  if (!ok) return {};
  std::vector<uint32_t> out;
  for (size_t y = 0; y * stride < rows.size(); ++y) {
    const auto row = rows.begin() + static_cast<ptrdiff_t>(y * stride);
    out.insert(out.end(), row, row + width);
    for (int x = width; x < stride; ++x) EXPECT_EQ(row[x], marker) << "row " << y;
  }
  return out;
}

}  // namespace

// Baseline, progressive, grey, unsubsampled, restart markers and optimised
// tables, by cjpeg and ImageMagick: our pixels are djpeg's. One reader for
// all, so its frame buffer still holds the previous image when the next loads.
TEST_F(G32Jpeg, DecodesLikeDjpeg) {
  const std::string src = dir / "src.ppm", out = dir / "out.jpg";
  const std::string makers[] = {
      "cjpeg -quality 85 '" + src + "' > '" + out + "'",
      "cjpeg -progressive '" + src + "' > '" + out + "'",
      "cjpeg -grayscale '" + src + "' > '" + out + "'",
      "cjpeg -grayscale -progressive '" + src + "' > '" + out + "'",
      "cjpeg -sample 1x1 -restart 2 -optimize '" + src + "' > '" + out + "'",
      "cjpeg -quality 20 -sample 2x1 '" + src + "' > '" + out + "'",
      "convert '" + src + "' -quality 70 -interlace JPEG '" + out + "'",
  };
  TJPEGReader r;
  for (const std::string& make : makers) {
    SCOPED_TRACE(make);
    ASSERT_TRUE(RunTool(make));
    const Bytes file = ReadFile(out);
    ASSERT_TRUE(Decode(file, r)) << JPEGErrorText(r.LastError);
    EXPECT_EQ(r.Width(), 61);
    EXPECT_EQ(r.Height(), 47);
    const std::vector<uint32_t> ref = Djpeg(out);
    EXPECT_EQ(Pixels(r), ref);

    // From the middle of a stream, in place in memory and through the
    // source buffer of a stream that is not.
    Bytes padded = {1, 2, 3};
    padded.insert(padded.end(), file.begin(), file.end());
    TG32BufferStream inPlace(padded.data(), static_cast<int32_t>(padded.size()));
    inPlace.SetPosition(3);
    ASSERT_TRUE(r.LoadFromStream(&inPlace));
    EXPECT_EQ(Pixels(r), ref);
    TG32DynMemoryStream buffered;
    buffered.Write(padded.data(), static_cast<int32_t>(padded.size()));
    buffered.SetPosition(3);
    ASSERT_TRUE(r.LoadFromStream(&buffered));
    EXPECT_EQ(Pixels(r), ref);

    // Straight into a pixmap's rows, or into wider rows: the frame buffer's
    // pixels.
    TG32BufferStream again(file.data(), static_cast<int32_t>(file.size()));
    const auto pm = LoadPixmapFromStream(&again);
    ASSERT_TRUE(pm && !pm->Empty());
    ASSERT_EQ(pm->RC.RowStride, 61);
    EXPECT_EQ(std::vector<uint32_t>(pm->RC.DataBits, pm->RC.DataBits + 61 * 47), Pixels(r));
    EXPECT_EQ(DecodeIntoWideRows(file, 3), Pixels(r));
  }
}

// Our writer makes the same file as cjpeg at the same quality (same library,
// same defaults), in colour and in grey.
TEST_F(G32Jpeg, EncodesLikeCjpeg) {
  int w, h;
  const std::vector<uint32_t> px = ParsePNM(ReadFile(dir / "src.ppm"), w, h);
  for (bool grey : {false, true}) {
    for (int quality : {90, 50}) {
      SCOPED_TRACE(std::to_string(quality) + (grey ? " grey" : " colour"));
      const Bytes ours = Encode(px, w, h, quality, grey);
      ASSERT_TRUE(RunTool("cjpeg -quality " + std::to_string(quality) + (grey ? " -grayscale" : "") + " '" +
                          dir / "src.ppm" + "' > '" + dir / "ref.jpg" + "'"));
      EXPECT_EQ(ours, ReadFile(dir / "ref.jpg"));
      TJPEGReader r;
      ASSERT_TRUE(Decode(ours, r));
      WriteFile(dir / "ours.jpg", ours);
      EXPECT_EQ(Pixels(r), Djpeg(dir / "ours.jpg"));
    }
  }
}

TEST_F(G32Jpeg, ErrorsGiveMessageCodes) {
  TJPEGReader r;
  EXPECT_FALSE(r.LoadFromStream(nullptr));
  EXPECT_EQ(r.LastError, jpegInputFileRead);
  EXPECT_STREQ(JPEGErrorText(r.LastError), "Input file read error");
  EXPECT_FALSE(Decode({}, r));
  EXPECT_EQ(r.LastError, jpegInputEmpty);
  EXPECT_FALSE(Decode({0x89, 'P', 'N', 'G', 0, 0, 0, 0}, r));
  EXPECT_EQ(r.LastError, jpegNotJPEG);
  EXPECT_STREQ(JPEGErrorText(0), "Unknown error");
  EXPECT_STREQ(JPEGErrorText(73), "Unknown error");

  // CMYK cannot be delivered as RGB by the library.
  ASSERT_TRUE(RunTool("convert '" + dir / "src.ppm" + "' -colorspace CMYK '" + dir / "cmyk.jpg" + "'"));
  EXPECT_FALSE(Decode(ReadFile(dir / "cmyk.jpg"), r));
  EXPECT_EQ(r.LastError, jpegConversionNotImplemented);
  EXPECT_TRUE(r.FrameBuffer().empty());

  // An absurd size in the frame header: the size reads, the decode refuses.
  ASSERT_TRUE(RunTool("cjpeg '" + dir / "src.ppm" + "' > '" + dir / "a.jpg" + "'"));
  Bytes big = ReadFile(dir / "a.jpg");
  for (size_t i = 2; i + 9 < big.size(); ++i)
    if (big[i] == 0xFF && big[i + 1] == 0xC0) {
      big[i + 5] = big[i + 7] = 0xEA;  // 60000 x 60000
      big[i + 6] = big[i + 8] = 0x60;
      break;
    }
  TG32BufferStream s(big.data(), static_cast<int32_t>(big.size()));
  int32_t w = 0, h = 0;
  EXPECT_TRUE(ReadJPEGDimensions(&s, w, h));
  EXPECT_EQ(w, 60000);
  EXPECT_FALSE(Decode(big, r));
  EXPECT_EQ(r.LastError, jpegImageTooBig);

  // Every prefix of a file decodes or fails cleanly, into the frame buffer
  // and into wider rows alike (rows the file lacks cleared).
  const Bytes good = ReadFile(dir / "a.jpg");
  for (size_t n = 0; n < good.size(); n += 7) {
    const Bytes prefix(good.begin(), good.begin() + n);
    const bool ok = Decode(prefix, r);
    EXPECT_EQ(DecodeIntoWideRows(prefix, 2), ok ? Pixels(r) : std::vector<uint32_t>{}) << n;
  }
  // A target without memory stops the decode.
  TG32BufferStream whole(good.data(), static_cast<int32_t>(good.size()));
  EXPECT_FALSE(r.LoadFromStream(&whole, [](int32_t, int32_t, int32_t&) -> TARGBColor* { return nullptr; }));
  EXPECT_EQ(r.LastError, jpegImproperCall);

  TJPEGWriter wr;
  const uint32_t px = 0;
  EXPECT_FALSE(wr.LoadXRGB(0, 1, &px));
  EXPECT_FALSE(wr.LoadXRGB(1, 1, nullptr));
  EXPECT_TRUE(wr.LoadXRGB(1, 1, &px));
  EXPECT_FALSE(wr.WriteToStream(nullptr));
  EXPECT_EQ(wr.LastError, jpegOutputFileWrite);
  TG32BufferStream readOnly(&px, 4);  // writes nothing
  EXPECT_FALSE(wr.WriteToStream(&readOnly));
  EXPECT_EQ(wr.LastError, jpegOutputFileWrite);
}

TEST(G32JpegDetect, SignatureAndDimensions) {
  const Bytes f = {0xFF, 0xD8, 0xFF, 'B', 'M'};
  TG32BufferStream s(f.data(), 5);
  EXPECT_TRUE(IsJPEGStream(&s));
  EXPECT_EQ(s.Position(), 0);
  const Bytes two = {0xFF, 0xD8};
  TG32BufferStream s2(two.data(), 2);
  EXPECT_FALSE(IsJPEGStream(&s2));
  EXPECT_EQ(s2.Position(), 0);
}
