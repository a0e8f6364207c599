// The vector instructions that hot drawing loops may use. Kernels are built
// for SSE2 (every x86-64 processor has it) and, where it pays, for AVX2 and
// AVX-512 (F, BW and VL: byte and word lanes, mask registers, 256-bit forms);
// the level is chosen once, at first use, from what the processor offers.
// Code without kernels of its own for a level runs those of the level below:
// compare with >= (Level >= simdAVX2), never only with ==.
//
// VELMORA_SIMD=scalar|sse2|avx2|avx512 caps the level (never above what the
// processor has), so tests can run every kernel and compare them.
#pragma once

namespace platform::rtl {

enum TSimdLevel { simdScalar = 0, simdSSE2 = 1, simdAVX2 = 2, simdAVX512 = 3 };

// The level in use: the processor's best, capped by VELMORA_SIMD.
TSimdLevel SimdLevel();
// The best level this processor runs, whatever the setting.
TSimdLevel SimdLevelSupported();

}  // namespace platform::rtl
