// The C-scan blocks inside ".rid" files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmora/devices/rid_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devices::TCScanData scan;
  try {
    devices::ParseCScanBlock(std::string_view(reinterpret_cast<const char*>(data), size), scan);
  } catch (const platform::rtl::Exception&) {
    return 0;
  }
  // Both factors are widened first: 65536 columns by 65536 rows would wrap to 0 in 32 bits and
  // match empty vectors.
  const auto points = static_cast<uint64_t>(scan.Header.NumColumns) * static_cast<uint64_t>(scan.Header.NumRows);
  if (scan.Weights.size() != points || scan.Amplitudes.size() != points) __builtin_trap();
  // Written as a negated range so that NaN, which fails both comparisons, traps too.
  if (!(scan.Header.PitchXf >= 0.8f && scan.Header.PitchXf <= 2.0f)) __builtin_trap();
  return 0;
}
