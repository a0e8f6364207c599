// Kernels of the PNG reader: undoing the row filters, turning 8-bit RGB and
// RGBA rows into ARGB words and checking the inflated data. Each has a plain reference version,
// kept as the definition the vector versions are tested against, and a
// version at each dispatch level; the unqualified one runs the level in use.
//
// None of them reads or writes outside the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/rtl_cpu.h"

namespace g32 {

// Undoes filter Type (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth; any other
// leaves the row as it is) on Length bytes of Row in place, against Prev
// (the previous row, already unfiltered; zeros for the first row). Bpp is
// the distance to the byte on the left (1 for samples below 8 bits). For
// Bpp above 1, Length is a whole number of pixels.
void PNGUnfilterRowRef(uint8_t* Row, const uint8_t* Prev, uint32_t Length, uint32_t Bpp, uint8_t Type);
void PNGUnfilterRowAt(platform::rtl::TSimdLevel Level, uint8_t* Row, const uint8_t* Prev, uint32_t Length, uint32_t Bpp,
                      uint8_t Type);
void PNGUnfilterRow(uint8_t* Row, const uint8_t* Prev, uint32_t Length, uint32_t Bpp, uint8_t Type);

// Count pixels of R, G, B (or R, G, B, A) bytes into consecutive ARGB words
// ($FFRRGGBB for RGB).
void PNGRGB8ToARGBRef(uint32_t* Dst, const uint8_t* Src, uint32_t Count);
void PNGRGBA8ToARGBRef(uint32_t* Dst, const uint8_t* Src, uint32_t Count);
void PNGRGB8ToARGBAt(platform::rtl::TSimdLevel Level, uint32_t* Dst, const uint8_t* Src, uint32_t Count);
void PNGRGBA8ToARGBAt(platform::rtl::TSimdLevel Level, uint32_t* Dst, const uint8_t* Src, uint32_t Count);
void PNGRGB8ToARGB(uint32_t* Dst, const uint8_t* Src, uint32_t Count);
void PNGRGBA8ToARGB(uint32_t* Dst, const uint8_t* Src, uint32_t Count);

// Continues the Adler-32 check value of the zlib stream over Length bytes
// of inflated data (the start value is 1).
uint32_t PNGAdler32Ref(uint32_t Adler, const uint8_t* Data, size_t Length);
uint32_t PNGAdler32At(platform::rtl::TSimdLevel Level, uint32_t Adler, const uint8_t* Data, size_t Length);
uint32_t PNGAdler32(uint32_t Adler, const uint8_t* Data, size_t Length);

}  // namespace g32
