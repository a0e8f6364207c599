// ".rid" files arrive from the units on memory sticks and from chosen folders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmora/devices/rid_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  devices::TRidToInspection conv;
  for (bool infoOnly : {true, false}) {
    try {
      auto inspection = conv.ConvertBytes(bytes, u"fuzz.rid", infoOnly);
      if (!inspection && conv.LastError().empty()) __builtin_trap();
    } catch (const platform::rtl::EReadError&) {
      // a C-scan block cut short: the import records it as the failure
    }
  }
  return 0;
}
