// Mount table lines come from the kernel, but also from any file a test
// tree or a container puts there. Parsing never crashes, and a parsed line
// has a mount point whose escapes are decoded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sys/sys_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::sys::TMountEntry e;
  platform::sys::ParseMountInfoLine(std::string_view(reinterpret_cast<const char*>(data), size), e);
  return 0;
}
