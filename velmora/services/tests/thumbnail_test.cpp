// Packed thumbnails, image reduction and image hot-spot lists.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "platform/rtl/rtl_base64.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/services/dm_images.h"

using namespace velmora;
using g32::TG32Pixmap;

namespace {

// A single colour over the whole picture lets a test predict every output pixel from one ARGB
// value, with alpha in the top byte.
std::unique_ptr<TG32Pixmap> Filled(int32_t w, int32_t h, uint32_t argb) {
  auto p = std::make_unique<TG32Pixmap>(w, h);
  p->ClearARGB(argb);
  return p;
}

// Inflates with zlib itself, so the packing is checked against the library.
std::string Unpack(const std::string& text) {
  const std::string z = platform::rtl::DecodeBase64(text);
  // 12290 bytes hold the largest thumbnail asked for here, 64 x 64 pixels of three bytes plus two
  // size bytes. uncompress does not grow its target, so a larger limit in a test needs a larger
  // buffer.
  std::string out(64 * 64 * 3 + 2, '\0');
  // It goes in as the capacity and comes back as the number of bytes written, to which the string
  // is then cut.
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(z.data()), z.size()),
            Z_OK);
  out.resize(size);
  return out;
}

}  // namespace

TEST(PackedThumbnail, SizesFitWithoutEnlarging) {
  // Each row is source width and height, then the expected width and height. 100 x 50 is scaled by
  // 0.64 to 64 x 32. For 200 x 1 the height would come to 0.32, but it is kept at 1.
  const int32_t cases[][4] = {{50, 30, 50, 30}, {100, 50, 64, 32}, {50, 100, 32, 64},
                              {64, 30, 64, 30}, {200, 1, 64, 1},   {64, 64, 64, 64}};
  for (const auto& c : cases) {
    const std::string bytes = Unpack(MakeThumbnail(*Filled(c[0], c[1], 0xFF102030), 64, 64));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(uint8_t(bytes[0]), c[2]) << c[0] << "x" << c[1];
    EXPECT_EQ(uint8_t(bytes[1]), c[3]);
    // A 50 x 30 picture gives 3 * 1500 + 2 = 4502 bytes, so rows carry no padding.
    EXPECT_EQ(bytes.size(), size_t(3 * c[2] * c[3] + 2));
  }
}

TEST(PackedThumbnail, SingleRedPixelAndTransparencyOnWhite) {
  const std::string text = MakeThumbnail(*Filled(1, 1, 0xFFFF0000), 64, 64);
  // The bytes are width 1, height 1, then red, green and blue. The length 5 must be given, as the
  // literal would otherwise end at its first zero byte.
  EXPECT_EQ(Unpack(text), std::string("\x01\x01\xFF\x00\x00", 5));
  // Base64 lines of 76 characters with CR LF.
  auto noisy = Filled(64, 64, 0);
  // The multiplication scatters the colours so that zlib cannot shrink them to less than one
  // Base64 line. The shift clears the top byte, which leaves alpha at 0xFF.
  for (int32_t i = 0; i < 64 * 64; ++i) *noisy->PixelPtr(i % 64, i / 64) = 0xFF000000u | (i * 2654435761u >> 8);
  const std::string big = MakeThumbnail(*noisy, 64, 64);
  EXPECT_EQ(big.find("\r\n"), 76u);
  // A transparent picture that is scaled lands on white.
  const std::string white = Unpack(MakeThumbnail(*Filled(128, 128, 0x00000000), 64, 64));
  // Index 2 is the red of the first pixel and index 4 its blue.
  EXPECT_EQ(uint8_t(white[2]), 255);
  EXPECT_EQ(uint8_t(white[4]), 255);
  auto decoded = DecodePackedThumbnail(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded->PixelPtr(0, 0), 0xFFFF0000u);
}

TEST(PackedThumbnail, AnswersNothingForWrongLengthOrBrokenStreams) {
  const auto pack = [](const std::string& raw) { return platform::rtl::EncodeBase64(ZCompress(raw)); };
  // A size of 2 x 1 needs 2 + 6 = 8 bytes, but only 5 are there.
  EXPECT_EQ(DecodePackedThumbnail(pack(std::string("\x02\x01\x01\x02\x03", 5))), nullptr);
  // With width 0 the length of 2 would fit the formula, so the zero size itself has to be refused.
  EXPECT_EQ(DecodePackedThumbnail(pack(std::string("\x00\x01", 2))), nullptr);
  EXPECT_EQ(DecodePackedThumbnail(pack(std::string("\x01", 1))), nullptr);
  // This is valid Base64, so the failure comes from inflating; the next case already fails to give
  // usable Base64.
  EXPECT_EQ(DecodePackedThumbnail(platform::rtl::EncodeBase64("not zlib at all")), nullptr);
  EXPECT_EQ(DecodePackedThumbnail("***"), nullptr);
  EXPECT_EQ(DecodePackedThumbnail(""), nullptr);
}

TEST(ImageData, ChecksumTravelsSigned) {
  // The top bit of this CRC is set, so the same 32 bits read as a signed number are negative.
  EXPECT_EQ(SignedCrc32("123456789"), static_cast<int32_t>(0xCBF43926u));
  EXPECT_LT(SignedCrc32("123456789"), 0);
}

TEST(ImageOptimize, ReducesLargePicturesWithTheirHotSpots) {
  // 1400 x 1000 is still within the limits, and null says that no reduced copy was made.
  EXPECT_EQ(TImage::Optimize(Filled(1400, 1000, 0xFF000000).get()), nullptr);
  THotSpots spots{{1, {4, ltWeld}, {100, 51}, {{10, 20}, {2801, 0}}}};
  // The width decides here: 2800 to 1400 is a factor of 0.5, which is applied to the hot spots in
  // place. The target at 2801 becomes 1400.5 and rounds to the even 1400.
  auto wide = TImage::Optimize(Filled(2800, 1000, 0xFF000000).get(), spots);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->Width(), 1400);
  EXPECT_EQ(wide->Height(), 500);
  EXPECT_EQ(spots[0].LabelPos, (TVectorW{50, 26}));  // 25.5 rounds to even
  EXPECT_EQ(spots[0].TargetsPos, (TVectorsW{{5, 10}, {1400, 0}}));
  // Now the height decides: 2000 to 1000 halves the width too, to 750, although 1500 is only just
  // over the width limit.
  auto tall = TImage::Optimize(Filled(1500, 2000, 0xFF000000).get());
  EXPECT_EQ(tall->Width(), 750);
  EXPECT_EQ(tall->Height(), 1000);
}

TEST(ImageRecord, FindsUpdatesAndDeletesHotSpots) {
  TImage image(7, 1, 10, 10, 0, {}, nullptr, u"");
  // Both hot spots have location id 3 and differ in kind, so a search by id alone would find the
  // weld first.
  image.AddHotSpot({7, {3, ltWeld}, {1, 1}, {{2, 2}}});
  image.AddHotSpot({7, {3, ltBond}, {5, 5}, {{6, 6}}});
  THotSpot found;
  ASSERT_TRUE(image.FindHotSpot(3, ltBond, found));
  EXPECT_EQ(found.LabelPos, (TVectorW{5, 5}));
  found.TargetsPos[0] = {9, 9};  // the copy is its own
  EXPECT_EQ(image.HotSpots()[1].TargetsPos[0], (TVectorW{6, 6}));
  image.UpdateHotSpot(found);
  EXPECT_EQ(image.HotSpots()[1].TargetsPos[0], (TVectorW{9, 9}));
  // Id and kind are enough to delete, so the positions stay empty. The second entry matches no hot
  // spot and is passed over.
  image.DeleteHotSpots({{7, {3, ltWeld}, {}, {}}, {7, {4, ltWeld}, {}, {}}});
  ASSERT_EQ(image.HotSpots().size(), 1u);
  EXPECT_FALSE(image.FindHotSpot(TLocation{3, ltWeld}, found));
}

TEST(ImageData, DecodesWhatImageMagickWritesAndChecksTheChecksum) {
  const std::string dir = ::testing::TempDir();
  const std::string png = dir + "/velmora_image_data.png";
  // This needs ImageMagick's convert on the path; without it the test stops here.
  ASSERT_EQ(std::system(("convert -size 40x20 xc:'#3366CC' " + png).c_str()), 0);
  const std::string bytes = platform::rtl::ReadAllBytes(platform::rtl::Utf8ToString(png));
  const std::string text = platform::rtl::EncodeBase64(bytes);
  auto picture = DecodeImageData(text, SignedCrc32(bytes));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 40);
  // The mask drops alpha, so only the colour is compared.
  EXPECT_EQ(*picture->PixelPtr(5, 5) & 0xFFFFFF, 0x3366CCu);
  EXPECT_EQ(DecodeImageData(text, SignedCrc32(bytes) + 1), nullptr);

  // Our own PNG and JPEG read back the same size; the checksum is the data's.
  for (int quality : {0, 90}) {
    const TImageData data = EncodeImageData(*picture, quality);
    const std::string raw = platform::rtl::DecodeBase64(data.Data);
    EXPECT_EQ(SignedCrc32(raw), data.Crc32);
    // Quality 0 gives a PNG and 90 a JPEG, told apart by the first two bytes of each format. JPEG
    // loses detail, so afterwards only the size is compared, not the pixels.
    EXPECT_EQ(raw.substr(0, 2), quality ? std::string("\xFF\xD8") : std::string("\x89P"));
    auto back = DecodeImageData(data.Data, data.Crc32);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Height(), 20);
  }
  std::remove(png.c_str());
}
