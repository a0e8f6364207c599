// The local data server's configuration file is outside data: reading it
// ends in an address, in none, or in an exception of our own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "velmora/pages/page_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    velmora::String url;
    if (velmora::ReadLocalServerUrl(bytes, url)) (void)url.size();
  } catch (const platform::rtl::Exception&) {
  }
  return 0;
}
