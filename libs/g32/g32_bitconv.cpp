/*
 * Converts image samples between bit depths: strided byte copies, packing and unpacking of 1-, 2-
 * and 4-bit samples, and bit-field pixels turned into ARGB in place. The pack and unpack entry
 * points instantiate two templates on the sample width. ConvertBitFieldsToARGB tries shortcuts for
 * common layouts first; otherwise GetMaskShift measures each mask, the field is shifted to the top
 * of the word and ExpandBitField widens it to 8 bits. Nothing is kept between calls.
 */
#include "libs/g32/g32_bitconv.h"

#include <cstddef>
#include <cstring>

#include "libs/g32/g32_assert.h"

namespace g32 {

// Steps are in bytes and may be negative; Dst and Src then point at the first sample to be
// handled, not at the lowest address.
void CopyBytesStrided(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src) {
  if (Count <= 0) return;
  if (DstStep == 1 && SrcStep == 1) {
    std::memmove(Dst, Src, static_cast<size_t>(Count));
    return;
  }
  for (; Count > 0; --Count, Dst += DstStep, Src += SrcStep) *Dst = *Src;
}

namespace {

// With Bits = 2, the samples 1, 2, 3 build 1, 6, 27, and the final shift without a sample gives
// 0x6C.
template <int Bits>
void Pack(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src) {
  constexpr int perByte = 8 / Bits;
  constexpr uint32_t mask = (1u << Bits) - 1;
  while (Count > 0) {
    uint32_t byte = 0;
    for (int i = 0; i < perByte; ++i) {
      byte <<= Bits;
      // The shift above runs even when the samples are used up, which left-aligns a partial byte,
      // while Src is not read past Count.
      if (Count > 0) {
        byte |= *Src & mask;
        Src += SrcStep;
        --Count;
      }
    }
    *Dst = static_cast<uint8_t>(byte);
    Dst += DstStep;
  }
}

template <int Bits>
void Unpack(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src) {
  constexpr int perByte = 8 / Bits;
  constexpr uint32_t mask = (1u << Bits) - 1;
  while (Count > 0) {
    const uint32_t byte = *Src;
    Src += SrcStep;
    // Testing Count here as well keeps the padding bits of a last partial byte from being written
    // as samples.
    for (int i = 0; i < perByte && Count > 0; ++i, --Count) {
      *Dst = static_cast<uint8_t>((byte >> (8 - Bits * (i + 1))) & mask);
      Dst += DstStep;
    }
  }
}

}  // namespace

void PackBits4(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src) {
  Pack<4>(Dst, DstStep, Count, SrcStep, Src);
}
void PackBits2(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src) {
  Pack<2>(Dst, DstStep, Count, SrcStep, Src);
}
void PackBits1(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src) {
  Pack<1>(Dst, DstStep, Count, SrcStep, Src);
}
void UnpackBits4(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src) {
  Unpack<4>(Dst, DstStep, Count, SrcStep, Src);
}
void UnpackBits2(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src) {
  Unpack<2>(Dst, DstStep, Count, SrcStep, Src);
}
void UnpackBits1(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src) {
  Unpack<1>(Dst, DstStep, Count, SrcStep, Src);
}

// Narrow fields are stretched so that the largest value reaches 255: for Width 5, 31 gives 248 | 7
// = 255 and 16 gives 128 | 4 = 132.
uint8_t ExpandBitField(uint32_t Value, uint32_t Width) {
  G32_ASSERT(Width <= 32);
  // Must come before the shift below, since shifting a 32-bit value by 32 is undefined.
  if (Width == 0) return 0;
  if (Width >= 8) return static_cast<uint8_t>(Value >> 24);
  const uint32_t v = Value >> (32 - Width);
  switch (Width) {
    case 1: return v ? 255 : 0;
    case 2: return static_cast<uint8_t>(v * 85);
    case 3: {
      // v * 255 / 7, rounded to nearest.
      static constexpr uint8_t kThreeBits[8] = {0, 36, 73, 109, 146, 182, 219, 255};
      return kThreeBits[v];
    }
    case 4: return static_cast<uint8_t>(v * 17);
    case 5: return static_cast<uint8_t>((v << 3) | (v >> 2));
    case 6: return static_cast<uint8_t>((v << 2) | (v >> 4));
    default: return static_cast<uint8_t>((v << 1) | (v >> 6));
  }
}

// For 0x7E0 this gives Shift 21 and Width 6. Only the topmost run of ones is measured, so bits
// below a gap do not count.
void GetMaskShift(uint32_t Mask, uint32_t& Shift, uint32_t& Width) {
  Shift = 0;
  Width = 0;
  if (Mask == 0) return;
  Shift = static_cast<uint32_t>(__builtin_clz(Mask));
  uint32_t m = Mask << Shift;
  while (m & 0x80000000u) {
    ++Width;
    m <<= 1;
  }
}

void ConvertRGB555ToARGB(uint32_t* Pixels, int32_t Count) {
  auto five = [](uint32_t v) { return (v << 3) | (v >> 2); };
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t p = Pixels[i];
    Pixels[i] = 0xFF000000u | five((p >> 10) & 31) << 16 | five((p >> 5) & 31) << 8 | five(p & 31);
  }
}

void ConvertBitFieldsToARGB(uint32_t* Pixels, int32_t Count, uint32_t AlphaMask, uint32_t BlueMask, uint32_t GreenMask,
                            uint32_t RedMask) {
  if (Count <= 0) return;
  const bool standardColours = RedMask == 0xFF0000 && GreenMask == 0xFF00 && BlueMask == 0xFF;
  if (standardColours && AlphaMask == 0xFF000000u) return;
  if (standardColours && AlphaMask == 0) {
    for (int32_t i = 0; i < Count; ++i) Pixels[i] |= 0xFF000000u;
    return;
  }
  if (RedMask == 0x7C00 && GreenMask == 0x3E0 && BlueMask == 0x1F && AlphaMask == 0)
    return ConvertRGB555ToARGB(Pixels, Count);

  uint32_t aShift, aWidth, rShift, rWidth, gShift, gWidth, bShift, bWidth;
  GetMaskShift(AlphaMask, aShift, aWidth);
  GetMaskShift(RedMask, rShift, rWidth);
  GetMaskShift(GreenMask, gShift, gWidth);
  GetMaskShift(BlueMask, bShift, bWidth);
  // Pixels that differ only in bits outside the masks compare equal below and share one
  // conversion.
  const uint32_t used = AlphaMask | RedMask | GreenMask | BlueMask;
  auto convert = [&](uint32_t p) -> uint32_t {
    // A shift of 32 (zero mask) is never taken: its width is 0.
    auto field = [&](uint32_t mask, uint32_t shift, uint32_t width) -> uint32_t {
      // Masking removes the other fields, and the shift brings this field's top bit to bit 31,
      // where ExpandBitField expects it.
      return width ? ExpandBitField((p & mask) << shift, width) : 0;
    };
    const uint32_t alpha = AlphaMask ? field(AlphaMask, aShift, aWidth) : 255;
    return alpha << 24 | field(RedMask, rShift, rWidth) << 16 | field(GreenMask, gShift, gWidth) << 8 |
           field(BlueMask, bShift, bWidth);
  };
  // Seeding from the first pixel relies on the Count check at the top.
  uint32_t lastMasked = Pixels[0] & used, lastResult = convert(Pixels[0] & used);
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t masked = Pixels[i] & used;
    if (masked != lastMasked) {
      lastMasked = masked;
      lastResult = convert(masked);
    }
    Pixels[i] = lastResult;
  }
}

}  // namespace g32
