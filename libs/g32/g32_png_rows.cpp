#include "libs/g32/g32_png_rows.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>

namespace g32 {

// ---------------------------------------------------------------------------
// Reference versions

void PNGUnfilterRowRef(uint8_t* Row, const uint8_t* Prev, uint32_t Length, uint32_t Bpp, uint8_t Type) {
  switch (Type) {
    case 1:
      for (uint32_t i = Bpp; i < Length; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - Bpp]);
      break;
    case 2:
      for (uint32_t i = 0; i < Length; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Prev[i]);
      break;
    case 3:
      for (uint32_t i = 0; i < Length; ++i) {
        const uint32_t left = i >= Bpp ? Row[i - Bpp] : 0;
        Row[i] = static_cast<uint8_t>(Row[i] + ((left + Prev[i]) >> 1));
      }
      break;
    case 4:
      for (uint32_t i = 0; i < Length; ++i) {
        const int left = i >= Bpp ? Row[i - Bpp] : 0, up = Prev[i], ul = i >= Bpp ? Prev[i - Bpp] : 0;
        const int p = left + up - ul, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - ul);
        const int pred = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : ul);
        Row[i] = static_cast<uint8_t>(Row[i] + pred);
      }
      break;
    default: break;
  }
}

void PNGRGB8ToARGBRef(uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  for (uint32_t i = 0; i < Count; ++i, Src += 3)
    Dst[i] = 0xFF000000u | uint32_t{Src[0]} << 16 | uint32_t{Src[1]} << 8 | Src[2];
}

void PNGRGBA8ToARGBRef(uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  for (uint32_t i = 0; i < Count; ++i, Src += 4)
    Dst[i] = uint32_t{Src[3]} << 24 | uint32_t{Src[0]} << 16 | uint32_t{Src[1]} << 8 | Src[2];
}

// Sums are taken modulo 65521 after at most 5552 bytes, the most that
// cannot overflow 32 bits.
constexpr uint32_t kPngAdlerBase = 65521;
constexpr size_t kPngAdlerBlock = 5552;

uint32_t PNGAdler32Ref(uint32_t Adler, const uint8_t* Data, size_t Length) {
  uint32_t a = Adler & 0xFFFF, b = Adler >> 16;
  while (Length > 0) {
    const size_t n = Length < kPngAdlerBlock ? Length : kPngAdlerBlock;
    for (size_t i = 0; i < n; ++i) {
      a += Data[i];
      b += a;
    }
    a %= kPngAdlerBase, b %= kPngAdlerBase;
    Data += n, Length -= n;
  }
  return b << 16 | a;
}

namespace {

// ---------------------------------------------------------------------------
// Unfiltering, one pixel per step
//
// Sub, Average and Paeth depend on the pixel just finished, so they run one
// pixel at a time; the vector registers only do a pixel's bytes at once
// (Paeth in 16-bit lanes, where its differences fit). A pixel is
// moved with one 4- or 8-byte access; such a store also covers the first
// bytes of the next pixel, which were read beforehand, and the last pixel
// of the row is moved byte-exact so that nothing outside the row is touched.

template <int Bpp>
struct TPngRowsPixelIO {
  static constexpr int Width = Bpp <= 4 ? 4 : 8;
  static __m128i Load(const uint8_t* p) {
    if constexpr (Width == 4) {
      int32_t v;
      std::memcpy(&v, p, 4);
      return _mm_cvtsi32_si128(v);
    } else {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
  }
  static __m128i LoadLast(const uint8_t* p) {
    alignas(16) uint8_t t[16] = {};
    std::memcpy(t, p, Bpp);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
  }
  static void Store(uint8_t* p, __m128i v) {
    if constexpr (Width == 4) {
      const int32_t x = _mm_cvtsi128_si32(v);
      std::memcpy(p, &x, 4);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
  }
  static void StoreLast(uint8_t* p, __m128i v) {
    alignas(16) uint8_t t[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    std::memcpy(p, t, Bpp);
  }
};

// Runs Step(raw, up) -> unfiltered bytes over the row's pixels.
template <int Bpp, typename TStep>
inline void PngRowsEachPixel(uint8_t* Row, const uint8_t* Prev, uint32_t Length, TStep Step) {
  using IO = TPngRowsPixelIO<Bpp>;
  const uint32_t n = Length / Bpp;
  if (n == 0) return;
  uint8_t* p = Row;
  const uint8_t* q = Prev;
  __m128i r;
  if (n > 1) {
    r = IO::Load(p);
    // Up to the last but one pixel, whose successor is read byte-exact.
    for (uint8_t* const stop = Row + (n - 2) * Bpp; p < stop; p += Bpp, q += Bpp) {
      const __m128i x = Step(r, IO::Load(q));
      r = IO::Load(p + Bpp);
      IO::Store(p, x);
    }
    const __m128i x = Step(r, IO::Load(q));
    r = IO::LoadLast(p + Bpp);
    IO::Store(p, x);
    p += Bpp, q += Bpp;
  } else {
    r = IO::LoadLast(p);
  }
  IO::StoreLast(p, Step(r, IO::LoadLast(q)));
}

template <int Bpp>
void PngRowsSubSSE2(uint8_t* Row, const uint8_t* Prev, uint32_t Length) {
  __m128i x = _mm_setzero_si128();
  PngRowsEachPixel<Bpp>(Row, Prev, Length, [&x](__m128i r, __m128i) { return x = _mm_add_epi8(r, x); });
}

// floor((x + b) / 2) = ~ceil((~x + ~b) / 2), and the rounding-up mean of
// bytes is one instruction. Carrying y = ~x from pixel to pixel,
// x = r + floor((x' + b) / 2) becomes y = avg(y', ~b) - r: two steps per
// pixel on the chain instead of four.
template <int Bpp>
void PngRowsAverageSSE2(uint8_t* Row, const uint8_t* Prev, uint32_t Length) {
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i y = ones;  // the complement of the left pixel, 0 at the start
  PngRowsEachPixel<Bpp>(Row, Prev, Length, [&](__m128i r, __m128i b) {
    y = _mm_sub_epi8(_mm_avg_epu8(y, _mm_xor_si128(b, ones)), r);
    return _mm_xor_si128(y, ones);
  });
}

inline __m128i PngRowsAbs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

template <int Bpp>
void PngRowsPaethSSE2(uint8_t* Row, const uint8_t* Prev, uint32_t Length) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;  // left and upper-left, one byte per 16-bit lane
  PngRowsEachPixel<Bpp>(Row, Prev, Length, [&](__m128i r, __m128i b8) {
    const __m128i b = _mm_unpacklo_epi8(b8, zero);
    // With p = a + b - c: p - a = b - c, p - b = a - c, p - c = (b - c) + (a - c).
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = PngRowsAbs16(bc), pb = PngRowsAbs16(ac), pc = PngRowsAbs16(_mm_add_epi16(bc, ac));
    // Left unless pa > min(pb, pc); else up unless pb > pc.
    const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
    const __m128i pred = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
    // Bytewise: the sum wraps in the low byte and the high byte stays zero.
    a = _mm_add_epi8(_mm_unpacklo_epi8(r, zero), pred);
    c = b;
    return _mm_packus_epi16(a, a);
  });
}

// The same with the instructions of newer processors: absolute values and
// blends in one step each, which shortens the chain from one pixel to the
// next by about a third.
template <int Bpp>
__attribute__((target("avx2"))) void PngRowsPaethAVX2(uint8_t* Row, const uint8_t* Prev, uint32_t Length) {
  using IO = TPngRowsPixelIO<Bpp>;
  const uint32_t n = Length / Bpp;
  if (n == 0) return;
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;
  const auto step = [&](__m128i r8, __m128i b8) __attribute__((target("avx2"))) {
    const __m128i b = _mm_cvtepu8_epi16(b8);
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_abs_epi16(bc), pb = _mm_abs_epi16(ac), pc = _mm_abs_epi16(_mm_add_epi16(bc, ac));
    const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i pred = _mm_blendv_epi8(a, _mm_blendv_epi8(b, c, notB), notA);
    a = _mm_add_epi8(_mm_cvtepu8_epi16(r8), pred);
    c = b;
    return _mm_packus_epi16(a, a);
  };
  uint8_t* p = Row;
  const uint8_t* q = Prev;
  __m128i r;
  if (n > 1) {
    r = IO::Load(p);
    for (uint8_t* const stop = Row + (n - 2) * Bpp; p < stop; p += Bpp, q += Bpp) {
      const __m128i x = step(r, IO::Load(q));
      r = IO::Load(p + Bpp);
      IO::Store(p, x);
    }
    const __m128i x = step(r, IO::Load(q));
    r = IO::LoadLast(p + Bpp);
    IO::Store(p, x);
    p += Bpp, q += Bpp;
  } else {
    r = IO::LoadLast(p);
  }
  IO::StoreLast(p, step(r, IO::LoadLast(q)));
}

void PngRowsUpSSE2(uint8_t* Row, const uint8_t* Prev, uint32_t Length) {
  uint32_t i = 0;
  for (; i + 16 <= Length; i += 16) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Prev + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + i), _mm_add_epi8(r, b));
  }
  for (; i < Length; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Prev[i]);
}

__attribute__((target("avx2"))) void PngRowsUpAVX2(uint8_t* Row, const uint8_t* Prev, uint32_t Length) {
  uint32_t i = 0;
  for (; i + 32 <= Length; i += 32) {
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Prev + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Row + i), _mm256_add_epi8(r, b));
  }
  PngRowsUpSSE2(Row + i, Prev + i, Length - i);
}

template <int Bpp>
bool PngRowsUnfilterPixels(bool AVX2, uint8_t* Row, const uint8_t* Prev, uint32_t Length, uint8_t Type) {
  switch (Type) {
    case 1: PngRowsSubSSE2<Bpp>(Row, Prev, Length); return true;
    case 3: PngRowsAverageSSE2<Bpp>(Row, Prev, Length); return true;
    case 4:
      if (AVX2)
        PngRowsPaethAVX2<Bpp>(Row, Prev, Length);
      else
        PngRowsPaethSSE2<Bpp>(Row, Prev, Length);
      return true;
    default: return false;
  }
}

platform::rtl::TSimdLevel PngRowsClamp(platform::rtl::TSimdLevel Level) {
  const platform::rtl::TSimdLevel best = platform::rtl::SimdLevelSupported();
  return Level > best ? best : Level;
}

// ---------------------------------------------------------------------------
// RGB and RGBA rows to ARGB words

// A pixel's three bytes read as one little-endian word R | G << 8 | B << 16
// (and the next pixel's red on top) become B | G << 8 | R << 16 by a byte
// swap and a shift.
void PngRowsRGBToARGBWords(uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  if (Count == 0) return;
  for (uint32_t i = 0; i + 1 < Count; ++i, Src += 3) {
    uint32_t v;
    std::memcpy(&v, Src, 4);
    Dst[i] = 0xFF000000u | __builtin_bswap32(v) >> 8;
  }
  PNGRGB8ToARGBRef(Dst + Count - 1, Src, 1);
}

__attribute__((target("avx2"))) void PngRowsRGBToARGBAVX2(uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  // Each 128-bit lane takes four pixels (twelve bytes) and puts out four words.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                         2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  uint32_t i = 0;
  // The upper lane reads 16 bytes from the fifth pixel: stay 10 pixels short of the end.
  for (; i + 10 <= Count; i += 8) {
    const uint8_t* p = Src + 3 * i;
    const __m256i v =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + i), _mm256_or_si256(_mm256_shuffle_epi8(v, order), alpha));
  }
  PngRowsRGBToARGBWords(Dst + i, Src + 3 * i, Count - i);
}

// Red and blue change places: the words hold R | G << 8 | B << 16 | A << 24.
void PngRowsRGBAToARGBSSE2(uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  const __m128i ga = _mm_set1_epi32(static_cast<int32_t>(0xFF00FF00u)), rb = _mm_set1_epi32(0x00FF00FF);
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 4 * i));
    const __m128i c = _mm_and_si128(v, rb);
    const __m128i out = _mm_or_si128(_mm_and_si128(v, ga), _mm_or_si128(_mm_slli_epi32(c, 16), _mm_srli_epi32(c, 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), out);
  }
  PNGRGBA8ToARGBRef(Dst + i, Src + 4 * i, Count - i);
}

__attribute__((target("avx2"))) void PngRowsRGBAToARGBAVX2(uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  const __m256i ga = _mm256_set1_epi32(static_cast<int32_t>(0xFF00FF00u)), rb = _mm256_set1_epi32(0x00FF00FF);
  uint32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 4 * i));
    const __m256i c = _mm256_and_si256(v, rb);
    const __m256i out =
        _mm256_or_si256(_mm256_and_si256(v, ga), _mm256_or_si256(_mm256_slli_epi32(c, 16), _mm256_srli_epi32(c, 16)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + i), out);
  }
  PngRowsRGBAToARGBSSE2(Dst + i, Src + 4 * i, Count - i);
}

// ---------------------------------------------------------------------------
// Adler-32, sixteen bytes per step: the byte sums come from the sum of
// absolute differences with zero, the weighted sums (16 for the first byte
// of a step down to 1 for the last) from multiply-add on 16-bit lanes, and
// each step adds 16 times the running sum before it.

inline uint32_t PngAdlerSum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

uint32_t PngAdlerSSE2(uint32_t Adler, const uint8_t* Data, size_t Length) {
  uint32_t a = Adler & 0xFFFF, b = Adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i wHi = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9), wLo = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (Length >= 16) {
    // Whole steps only, within the block that keeps the sums in 32 bits.
    const size_t n = (Length < kPngAdlerBlock ? Length : kPngAdlerBlock) & ~size_t{15};
    __m128i sums = zero, before = zero, weighted = zero;
    for (size_t i = 0; i < n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + i));
      before = _mm_add_epi32(before, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), wHi));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), wLo));
    }
    b += a * static_cast<uint32_t>(n) + 16 * PngAdlerSum32(before) + PngAdlerSum32(weighted);
    a += PngAdlerSum32(sums);
    a %= kPngAdlerBase, b %= kPngAdlerBase;
    Data += n, Length -= n;
  }
  return PNGAdler32Ref(b << 16 | a, Data, Length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

void PNGUnfilterRowAt(platform::rtl::TSimdLevel Level, uint8_t* Row, const uint8_t* Prev, uint32_t Length, uint32_t Bpp,
                      uint8_t Type) {
  Level = PngRowsClamp(Level);
  if (Level >= platform::rtl::simdSSE2) {
    if (Type == 2) {
      if (Level >= platform::rtl::simdAVX2)
        PngRowsUpAVX2(Row, Prev, Length);
      else
        PngRowsUpSSE2(Row, Prev, Length);
      return;
    }
    const bool avx2 = Level >= platform::rtl::simdAVX2;
    bool done = false;
    switch (Bpp) {
      case 2: done = PngRowsUnfilterPixels<2>(avx2, Row, Prev, Length, Type); break;
      case 3: done = PngRowsUnfilterPixels<3>(avx2, Row, Prev, Length, Type); break;
      case 4: done = PngRowsUnfilterPixels<4>(avx2, Row, Prev, Length, Type); break;
      case 6: done = PngRowsUnfilterPixels<6>(avx2, Row, Prev, Length, Type); break;
      case 8: done = PngRowsUnfilterPixels<8>(avx2, Row, Prev, Length, Type); break;
      default: break;
    }
    if (done) return;
  }
  PNGUnfilterRowRef(Row, Prev, Length, Bpp, Type);
}

void PNGUnfilterRow(uint8_t* Row, const uint8_t* Prev, uint32_t Length, uint32_t Bpp, uint8_t Type) {
  PNGUnfilterRowAt(platform::rtl::SimdLevel(), Row, Prev, Length, Bpp, Type);
}

void PNGRGB8ToARGBAt(platform::rtl::TSimdLevel Level, uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  Level = PngRowsClamp(Level);
  if (Level >= platform::rtl::simdAVX2)
    PngRowsRGBToARGBAVX2(Dst, Src, Count);
  else if (Level >= platform::rtl::simdSSE2)
    PngRowsRGBToARGBWords(Dst, Src, Count);
  else
    PNGRGB8ToARGBRef(Dst, Src, Count);
}

void PNGRGBA8ToARGBAt(platform::rtl::TSimdLevel Level, uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  Level = PngRowsClamp(Level);
  if (Level >= platform::rtl::simdAVX2)
    PngRowsRGBAToARGBAVX2(Dst, Src, Count);
  else if (Level >= platform::rtl::simdSSE2)
    PngRowsRGBAToARGBSSE2(Dst, Src, Count);
  else
    PNGRGBA8ToARGBRef(Dst, Src, Count);
}

uint32_t PNGAdler32At(platform::rtl::TSimdLevel Level, uint32_t Adler, const uint8_t* Data, size_t Length) {
  if (PngRowsClamp(Level) >= platform::rtl::simdSSE2) return PngAdlerSSE2(Adler, Data, Length);
  return PNGAdler32Ref(Adler, Data, Length);
}

uint32_t PNGAdler32(uint32_t Adler, const uint8_t* Data, size_t Length) {
  return PNGAdler32At(platform::rtl::SimdLevel(), Adler, Data, Length);
}

void PNGRGB8ToARGB(uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  PNGRGB8ToARGBAt(platform::rtl::SimdLevel(), Dst, Src, Count);
}

void PNGRGBA8ToARGB(uint32_t* Dst, const uint8_t* Src, uint32_t Count) {
  PNGRGBA8ToARGBAt(platform::rtl::SimdLevel(), Dst, Src, Count);
}

}  // namespace g32
