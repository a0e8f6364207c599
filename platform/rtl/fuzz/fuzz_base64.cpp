// Base64 texts come from the data server (image data, thumbnails).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/rtl_base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto bytes = platform::rtl::DecodeBase64(text);
    // What decodes must encode back to the same bytes.
    if (platform::rtl::DecodeBase64(platform::rtl::EncodeBase64(bytes)) != bytes) __builtin_trap();
  } catch (const platform::rtl::EBase64Error&) {
  }
  return 0;
}
