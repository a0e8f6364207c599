// Package files come from anywhere. The reader never raises and never
// seeks backwards: a header size below the fixed header is invalid, and an
// invalid package has no version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "velmora/devices/package_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::TPackageInfo info;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = velmora::ReadPackageInfoFromBytes(bytes, u"/tmp/fuzz.package", info);
  if (valid == info.Invalid) std::abort();
  if (size >= 12) {
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, data + 8, 4);
    if (valid && headerSize < velmora::PackageFixedHeaderSize) std::abort();
  }
  return 0;
}
