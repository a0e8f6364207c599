// Bit-depth conversion for the image codecs: packing and unpacking of 1-, 2-
// and 4-bit samples and bit-field pixels to ARGB. Every routine takes an
// input and an output step so that it can walk rows or interleaved samples.
#pragma once

#include <cstdint>

namespace g32 {

void CopyBytesStrided(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src);

// Count samples (already in range) into bytes, the first sample in the
// highest bits; a last partial byte has its remaining low bits 0.
void PackBits4(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src);
void PackBits2(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src);
void PackBits1(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src);
// One output byte per sample.
void UnpackBits4(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src);
void UnpackBits2(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src);
void UnpackBits1(uint8_t* Dst, int32_t DstStep, int32_t Count, int32_t SrcStep, const uint8_t* Src);

// The top Width bits of Value (Width 0..32) as an 8-bit sample.
uint8_t ExpandBitField(uint32_t Value, uint32_t Width);
// Leading zero bits above the mask and the count of its contiguous one bits.
void GetMaskShift(uint32_t Mask, uint32_t& Shift, uint32_t& Width);
// In place; a zero alpha mask gives opaque pixels.
void ConvertBitFieldsToARGB(uint32_t* Pixels, int32_t Count, uint32_t AlphaMask, uint32_t BlueMask, uint32_t GreenMask,
                            uint32_t RedMask);
void ConvertRGB555ToARGB(uint32_t* Pixels, int32_t Count);

}  // namespace g32
