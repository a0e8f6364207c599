#include "platform/rtl/rtl_cpu.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform::rtl {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The register state the operating system saves on a task switch (XCR0); the
// instructions of a level are usable only when it keeps their registers.
uint64_t SavedRegisterState() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return 0;
  uint32_t low = 0, high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return static_cast<uint64_t>(high) << 32 | low;
}
#endif

}  // namespace

TSimdLevel SimdLevelSupported() {
  static const TSimdLevel supported = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const uint64_t state = SavedRegisterState();
    // SSE and AVX halves (bits 1, 2); mask registers and both halves of the
    // 512-bit registers (bits 5, 6, 7).
    const bool ymm = (state & 0x6) == 0x6, zmm = (state & 0xE6) == 0xE6;
    if (zmm && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2"))
      return simdAVX512;
    if (ymm && __builtin_cpu_supports("avx2")) return simdAVX2;
    if (__builtin_cpu_supports("sse2")) return simdSSE2;
#endif
    return simdScalar;
  }();
  return supported;
}

TSimdLevel SimdLevel() {
  static const TSimdLevel level = [] {
    TSimdLevel best = SimdLevelSupported();
    if (const char* cap = std::getenv("VELMORA_SIMD")) {
      TSimdLevel wanted = best;
      if (std::strcmp(cap, "scalar") == 0) wanted = simdScalar;
      if (std::strcmp(cap, "sse2") == 0) wanted = simdSSE2;
      if (std::strcmp(cap, "avx2") == 0) wanted = simdAVX2;
      if (std::strcmp(cap, "avx512") == 0) wanted = simdAVX512;
      if (wanted < best) best = wanted;
    }
    return best;
  }();
  return level;
}

}  // namespace platform::rtl
