/*
 * Checks the bit-field and packed-sample conversions against results worked out by hand. Packing
 * and unpacking are tested in both directions with separate strides for input and output. Mask
 * analysis, field expansion and whole-pixel conversion to ARGB are tested separately, each with
 * its zero-width or zero-mask case.
 */
#include "libs/g32/g32_bitconv.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/rtl_exception.h"

using namespace g32;

TEST(G32BitConv, PackAndUnpack) {
  const uint8_t samples[] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1};
  // Starts from 0xAA so that bits the packer fails to overwrite show up in the comparisons.
  uint8_t packed[2] = {0xAA, 0xAA};
  PackBits1(packed, 1, 10, 1, samples);
  // The first sample lands in the highest bit: 1,0,1,1,0,0,1,0 gives 10110010.
  EXPECT_EQ(packed[0], 0xB2);
  EXPECT_EQ(packed[1], 0xC0);  // remaining low bits 0
  uint8_t back[10];
  UnpackBits1(back, 1, 10, 1, packed);
  EXPECT_TRUE(std::equal(back, back + 10, samples));

  const uint8_t two[] = {3, 0, 2, 1, 2};
  PackBits2(packed, 1, 5, 1, two);
  // Samples 3,0,2,1 become 11 00 10 01; the fifth fills the top two bits of the next byte.
  EXPECT_EQ(packed[0], 0xC9);
  EXPECT_EQ(packed[1], 0x80);
  uint8_t four[3] = {0xF, 0x3, 0xA};
  PackBits4(packed, 1, 3, 1, four);
  EXPECT_EQ(packed[0], 0xF3);
  EXPECT_EQ(packed[1], 0xA0);

  // Strided: every second output byte, every third input sample.
  uint8_t out[6] = {};
  UnpackBits4(out, 2, 3, 1, packed);
  EXPECT_EQ(out[0], 0xF);
  EXPECT_EQ(out[2], 0x3);
  EXPECT_EQ(out[4], 0xA);
  uint8_t copy[4] = {};
  const uint8_t src[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  CopyBytesStrided(copy, 1, 4, 3, src);
  EXPECT_EQ(copy[3], 10);
}

TEST(G32BitConv, ExpandBitField) {
  EXPECT_EQ(ExpandBitField(0xFFFFFFFF, 0), 0);
  EXPECT_EQ(ExpandBitField(0x80000000, 1), 255);
  EXPECT_EQ(ExpandBitField(0x80000000, 2), 170);
  // The field sits at the top of the word: 011 is 3 of 7, and 3 * 255 / 7 rounds to 109.
  EXPECT_EQ(ExpandBitField(0x60000000, 3), 109);
  EXPECT_EQ(ExpandBitField(0xB0000000, 4), 187);
  EXPECT_EQ(ExpandBitField(31u << 27, 5), 255);
  EXPECT_EQ(ExpandBitField(16u << 27, 5), 132);
  EXPECT_EQ(ExpandBitField(0x12345678, 16), 0x12);
  try {
    ExpandBitField(1, 33);
    FAIL();
  } catch (const platform::rtl::EAssertionFailed& e) {
    EXPECT_TRUE(e.Message().starts_with(u"Assertion failure (g32_bitconv, line ")) << e.what();
  }
}

TEST(G32BitConv, MaskShift) {
  uint32_t shift, width;
  GetMaskShift(0x7C00, shift, width);
  // The shift is to the left: bit 14, the mask's highest, moves up 17 places to bit 31, where
  // ExpandBitField expects the field.
  EXPECT_EQ(shift, 17u);
  EXPECT_EQ(width, 5u);
  GetMaskShift(0, shift, width);
  EXPECT_EQ(shift, 0u);
  EXPECT_EQ(width, 0u);
  GetMaskShift(0xFF000000, shift, width);
  EXPECT_EQ(shift, 0u);
  EXPECT_EQ(width, 8u);
}

TEST(G32BitConv, BitFieldsToARGB) {
  std::vector<uint32_t> px = {0x7FFF, 0x0000, 0x7C00, 0x7C00, 0x001F};
  // Masks go alpha, blue, green, red; an alpha mask of 0 makes every pixel opaque.
  ConvertBitFieldsToARGB(px.data(), 5, 0, 0x1F, 0x3E0, 0x7C00);
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF}));

  // A leading pixel 0 is converted, not taken from an empty memo.
  px = {0x0000, 0x0000, 0x8000 | 0x03E0, 0xFFFF};
  ConvertBitFieldsToARGB(px.data(), 4, 0x8000, 0x1F, 0x3E0, 0x7C00);
  EXPECT_EQ(px, (std::vector<uint32_t>{0x00000000, 0x00000000, 0xFF00FF00, 0xFFFFFFFF}));

  px = {0x11223344};
  ConvertBitFieldsToARGB(px.data(), 1, 0xFF000000, 0xFF, 0xFF00, 0xFF0000);
  EXPECT_EQ(px[0], 0x11223344u);
  ConvertBitFieldsToARGB(px.data(), 1, 0, 0xFF, 0xFF00, 0xFF0000);
  EXPECT_EQ(px[0], 0xFF223344u);

  // 5-6-5 with bits above the masks ignored.
  px = {0xFFFFF800, 0x07E0};
  ConvertBitFieldsToARGB(px.data(), 2, 0, 0x1F, 0x7E0, 0xF800);
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00}));
}
