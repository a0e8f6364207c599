// The search reply is outside data: reading it ends in matches or in an
// exception of our own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmora/services/ws_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TWSResponse response(platform::rtl::Utf8ToString(bytes), nullptr);
  try {
    TMatches matches = ReadSearchMatches(response);
    for (const TMatch& m : matches) (void)m.MatchText.size();
  } catch (const platform::rtl::Exception&) {
  }
  return 0;
}
