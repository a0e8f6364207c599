// Version texts as the data server sends them: parsed, mapped, cleaned and
// compared against the minimum versions the program asks for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "libs/typs/verinfo.h"

using namespace typs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text = platform::rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  TVersionQuad quad;
  if (verinfo::ParseVersionString(text, quad) && verinfo::MapVersionString(text) != verinfo::MapVersionNumber(quad))
    std::abort();
  verinfo::CleanVersionNumber(text);
  // Every version is at least itself; the range with itself as maximum excludes it.
  if (!verinfo::IsSupportedVersion(text, text) || verinfo::IsSupportedVersion(text, u"0", text)) std::abort();
  verinfo::IsSupportedVersion(text, u"4.6.0", u"4.8.0");
  return 0;
}
