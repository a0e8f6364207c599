#include "platform/win/win_pixel_rows.h"

#include <immintrin.h>

namespace platform::win::detail {

namespace {

using platform::rtl::TSimdLevel;

template <TRowBlend Kind>
inline uint32_t BlendPixel(uint32_t s, uint32_t d, uint32_t alpha) {
  if constexpr (Kind == TRowBlend::Over) return Over(s, d);
  if constexpr (Kind == TRowBlend::ScaledOver) return Over(Scale(s, alpha), d);
  if constexpr (Kind == TRowBlend::Mix) return Mix(s, d, alpha);
}

template <TRowBlend Kind>
void RowScalar(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha, uint32_t opaque) {
  for (int i = 0; i < n; ++i) dst[i] = BlendPixel<Kind>(src[i], dst[i], alpha) | opaque;
}

// The vector forms work on the four bytes of each pixel in place: the even
// bytes (blue, red) and the odd ones (green, alpha) each widened into 16-bit
// lanes, multiplied, and put back. For t = x * m + 128 (x, m up to 255),
// (t * 257) >> 16 equals MulLanes' (t + (t >> 8)) >> 8, so the high half of
// one multiplication divides by 255 with MulLanes' rounding. The sums then
// saturate per byte as AddLanes does.

// Bytes of v times the 16-bit lane factors m (each 0..255, the same for the
// two bytes of a lane) / 255, rounded.
inline __m128i MulBytes(__m128i v, __m128i m) {
  const __m128i low = _mm_set1_epi16(0x00FF), half = _mm_set1_epi16(128), k = _mm_set1_epi16(257);
  __m128i even = _mm_mullo_epi16(_mm_and_si128(v, low), m);
  __m128i odd = _mm_mullo_epi16(_mm_srli_epi16(v, 8), m);
  even = _mm_mulhi_epu16(_mm_add_epi16(even, half), k);
  odd = _mm_mulhi_epu16(_mm_add_epi16(odd, half), k);
  return _mm_or_si128(even, _mm_slli_epi16(odd, 8));
}

// 255 - alpha of each pixel, in both 16-bit lanes of that pixel.
inline __m128i InverseAlpha(__m128i s) {
  __m128i a = _mm_srli_epi16(s, 8);  // green and alpha in the low bytes of the lanes
  a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
  return _mm_xor_si128(a, _mm_set1_epi16(0x00FF));
}

inline bool AllZero(__m128i s) { return _mm_movemask_epi8(_mm_cmpeq_epi8(s, _mm_setzero_si128())) == 0xFFFF; }
inline bool AllOpaque(__m128i s) {
  return (_mm_movemask_epi8(_mm_cmpeq_epi8(s, _mm_set1_epi8(-1))) & 0x8888) == 0x8888;
}

// Long rows stream from memory faster than the processor's own prefetching
// brings them when a page ahead is asked for early: the loops ask for each
// cache line this many pixels ahead of the one they blend, as long as that
// is still in the row (beyond it may be memory nobody blends).
constexpr int kAhead = 1024;

inline void FetchAhead(const uint32_t* src, const uint32_t* dst) {
  _mm_prefetch(reinterpret_cast<const char*>(src + kAhead), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(dst + kAhead), _MM_HINT_T0);
}

// The blend of four pixels whatever their alpha.
template <TRowBlend Kind, bool Opaque>
inline __m128i Blended4(__m128i s, __m128i d, __m128i ca, __m128i inverseCa) {
  __m128i out;
  if constexpr (Kind == TRowBlend::Mix) {
    out = _mm_adds_epu8(MulBytes(s, ca), MulBytes(d, inverseCa));
  } else {
    if constexpr (Kind == TRowBlend::ScaledOver) s = MulBytes(s, ca);
    out = _mm_adds_epu8(s, MulBytes(d, InverseAlpha(s)));
  }
  if constexpr (Opaque) out = _mm_or_si128(out, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  return out;
}

// n source pixels s[] onto dst when they are all clear (nothing changes but
// the forced alpha) or, blending over, all opaque (they replace dst's).
// False when they are neither: the caller blends them.
template <TRowBlend Kind, bool Opaque, int N>
inline bool ClearOrOpaque(const __m128i (&s)[N], uint32_t* dst) {
  if constexpr (Kind == TRowBlend::Mix) return false;
  __m128i any = s[0], all = s[0];
  for (int k = 1; k < N; ++k) {
    any = _mm_or_si128(any, s[k]);
    all = _mm_and_si128(all, s[k]);
  }
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  auto* p = reinterpret_cast<__m128i*>(dst);
  if (AllZero(any)) {
    if constexpr (Opaque)
      for (int k = 0; k < N; ++k) _mm_storeu_si128(p + k, _mm_or_si128(_mm_loadu_si128(p + k), alphaMask));
    return true;
  }
  if (Kind == TRowBlend::Over && AllOpaque(all)) {
    for (int k = 0; k < N; ++k) _mm_storeu_si128(p + k, Opaque ? _mm_or_si128(s[k], alphaMask) : s[k]);
    return true;
  }
  return false;
}

// Whole cache lines of clear or opaque source are skipped or copied, the
// others blended; the checks cost less per line than per vector.
template <TRowBlend Kind, bool Opaque, int N>
inline void BlendVectors(const uint32_t* src, uint32_t* dst, __m128i ca, __m128i inverseCa) {
  __m128i s[N];
  for (int k = 0; k < N; ++k) s[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src) + k);
  if (ClearOrOpaque<Kind, Opaque>(s, dst)) return;
  auto* p = reinterpret_cast<__m128i*>(dst);
  for (int k = 0; k < N; ++k)
    _mm_storeu_si128(p + k, Blended4<Kind, Opaque>(s[k], _mm_loadu_si128(p + k), ca, inverseCa));
}

template <TRowBlend Kind, bool Opaque>
void RowSSE2(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha) {
  // The constant alpha and its complement, in every 16-bit lane.
  const __m128i ca = _mm_set1_epi16(static_cast<int16_t>(alpha)),
                inverseCa = _mm_set1_epi16(static_cast<int16_t>(255 - alpha));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    if (i + 16 + kAhead <= n) FetchAhead(src + i, dst + i);
    BlendVectors<Kind, Opaque, 4>(src + i, dst + i, ca, inverseCa);
  }
  for (; i + 4 <= n; i += 4) BlendVectors<Kind, Opaque, 1>(src + i, dst + i, ca, inverseCa);
  RowScalar<Kind>(src + i, dst + i, n - i, alpha, Opaque ? 0xFF000000u : 0);
}

#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256i MulBytes(__m256i v, __m256i m) {
  const __m256i low = _mm256_set1_epi16(0x00FF), half = _mm256_set1_epi16(128), k = _mm256_set1_epi16(257);
  __m256i even = _mm256_mullo_epi16(_mm256_and_si256(v, low), m);
  __m256i odd = _mm256_mullo_epi16(_mm256_srli_epi16(v, 8), m);
  even = _mm256_mulhi_epu16(_mm256_add_epi16(even, half), k);
  odd = _mm256_mulhi_epu16(_mm256_add_epi16(odd, half), k);
  return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

AVX2 inline __m256i InverseAlpha(__m256i s) {
  // Each pixel's alpha byte into both of its 16-bit lanes, high bytes cleared.
  const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,  //
                                          3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  return _mm256_xor_si256(_mm256_shuffle_epi8(s, spread), _mm256_set1_epi16(0x00FF));
}

template <TRowBlend Kind, bool Opaque>
AVX2 inline __m256i Blended8(__m256i s, __m256i d, __m256i ca, __m256i inverseCa) {
  __m256i out;
  if constexpr (Kind == TRowBlend::Mix) {
    out = _mm256_adds_epu8(MulBytes(s, ca), MulBytes(d, inverseCa));
  } else {
    if constexpr (Kind == TRowBlend::ScaledOver) s = MulBytes(s, ca);
    out = _mm256_adds_epu8(s, MulBytes(d, InverseAlpha(s)));
  }
  if constexpr (Opaque) out = _mm256_or_si256(out, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
  return out;
}

template <TRowBlend Kind, bool Opaque, int N>
AVX2 inline bool ClearOrOpaque(const __m256i (&s)[N], uint32_t* dst) {
  if constexpr (Kind == TRowBlend::Mix) return false;
  __m256i any = s[0], all = s[0];
  for (int k = 1; k < N; ++k) {
    any = _mm256_or_si256(any, s[k]);
    all = _mm256_and_si256(all, s[k]);
  }
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  auto* p = reinterpret_cast<__m256i*>(dst);
  if (_mm256_testz_si256(any, any)) {
    if constexpr (Opaque)
      for (int k = 0; k < N; ++k) _mm256_storeu_si256(p + k, _mm256_or_si256(_mm256_loadu_si256(p + k), alphaMask));
    return true;
  }
  if (Kind == TRowBlend::Over && _mm256_testc_si256(all, alphaMask)) {
    for (int k = 0; k < N; ++k) _mm256_storeu_si256(p + k, Opaque ? _mm256_or_si256(s[k], alphaMask) : s[k]);
    return true;
  }
  return false;
}

template <TRowBlend Kind, bool Opaque, int N>
AVX2 inline void BlendVectors(const uint32_t* src, uint32_t* dst, __m256i ca, __m256i inverseCa) {
  __m256i s[N];
  for (int k = 0; k < N; ++k) s[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src) + k);
  if (ClearOrOpaque<Kind, Opaque>(s, dst)) return;
  auto* p = reinterpret_cast<__m256i*>(dst);
  for (int k = 0; k < N; ++k)
    _mm256_storeu_si256(p + k, Blended8<Kind, Opaque>(s[k], _mm256_loadu_si256(p + k), ca, inverseCa));
}

template <TRowBlend Kind, bool Opaque>
AVX2 void RowAVX2(const uint32_t* src, uint32_t* dst, int n, uint32_t alpha) {
  const __m256i ca = _mm256_set1_epi16(static_cast<int16_t>(alpha));
  const __m256i inverseCa = _mm256_set1_epi16(static_cast<int16_t>(255 - alpha));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    if (i + 16 + kAhead <= n) FetchAhead(src + i, dst + i);
    BlendVectors<Kind, Opaque, 2>(src + i, dst + i, ca, inverseCa);
  }
  if (i + 8 <= n) {
    BlendVectors<Kind, Opaque, 1>(src + i, dst + i, ca, inverseCa);
    i += 8;
  }
  RowSSE2<Kind, Opaque>(src + i, dst + i, n - i, alpha);
}

#undef AVX2

void OpaqueCopyScalar(const uint32_t* src, uint32_t* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i] | 0xFF000000u;
}

void OpaqueCopySSE2(const uint32_t* src, uint32_t* dst, int n) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 16 <= n; i += 16)
    for (int k = 0; k < 16; k += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + k),
                       _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + k)), alpha));
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), alpha));
  OpaqueCopyScalar(src + i, dst + i, n - i);
}

__attribute__((target("avx2"))) void OpaqueCopyAVX2(const uint32_t* src, uint32_t* dst, int n) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 32 <= n; i += 32)
    for (int k = 0; k < 32; k += 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + k),
                          _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + k)), alpha));
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), alpha));
  OpaqueCopySSE2(src + i, dst + i, n - i);
}

template <TRowBlend Kind>
void RowAt(TSimdLevel level, const uint32_t* src, uint32_t* dst, int n, uint32_t alpha, bool opaque) {
  switch (level) {
    case platform::rtl::simdAVX512:  // no kernel of its own
    case platform::rtl::simdAVX2:
      return opaque ? RowAVX2<Kind, true>(src, dst, n, alpha) : RowAVX2<Kind, false>(src, dst, n, alpha);
    case platform::rtl::simdSSE2:
      return opaque ? RowSSE2<Kind, true>(src, dst, n, alpha) : RowSSE2<Kind, false>(src, dst, n, alpha);
    default: return RowScalar<Kind>(src, dst, n, alpha, opaque ? 0xFF000000u : 0);
  }
}

}  // namespace

void BlendRowAt(TSimdLevel level, TRowBlend kind, const uint32_t* src, uint32_t* dst, int n, uint32_t alpha,
                bool opaque) {
  if (level > platform::rtl::SimdLevelSupported()) level = platform::rtl::SimdLevelSupported();
  switch (kind) {
    case TRowBlend::Over: return RowAt<TRowBlend::Over>(level, src, dst, n, alpha, opaque);
    case TRowBlend::ScaledOver: return RowAt<TRowBlend::ScaledOver>(level, src, dst, n, alpha, opaque);
    case TRowBlend::Mix: return RowAt<TRowBlend::Mix>(level, src, dst, n, alpha, opaque);
  }
}

void BlendRow(TRowBlend kind, const uint32_t* src, uint32_t* dst, int n, uint32_t alpha, bool opaque) {
  BlendRowAt(platform::rtl::SimdLevel(), kind, src, dst, n, alpha, opaque);
}

void OpaqueCopyRowAt(TSimdLevel level, const uint32_t* src, uint32_t* dst, int n) {
  if (level > platform::rtl::SimdLevelSupported()) level = platform::rtl::SimdLevelSupported();
  switch (level) {
    case platform::rtl::simdAVX512:  // no kernel of its own
    case platform::rtl::simdAVX2: return OpaqueCopyAVX2(src, dst, n);
    case platform::rtl::simdSSE2: return OpaqueCopySSE2(src, dst, n);
    default: return OpaqueCopyScalar(src, dst, n);
  }
}

void OpaqueCopyRow(const uint32_t* src, uint32_t* dst, int n) { OpaqueCopyRowAt(platform::rtl::SimdLevel(), src, dst, n); }

}  // namespace platform::win::detail
