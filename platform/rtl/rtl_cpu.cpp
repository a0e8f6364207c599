#include "platform/rtl/rtl_cpu.h"

#include <cstdlib>
#include <cstring>

namespace platform::rtl {

TSimdLevel SimdLevelSupported() {
  static const TSimdLevel supported = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return simdAVX2;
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
      if (wanted < best) best = wanted;
    }
    return best;
  }();
  return level;
}

}  // namespace platform::rtl
