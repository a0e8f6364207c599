// Location names come from the data server: splitting them and stepping a
// counter must stay in bounds and end for any text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmora/controls/ctl_location_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // UTF-16 units two bytes at a time; a newline splits the names.
  std::vector<velmora::String> names(1);
  for (size_t i = 0; i + 1 < size && names.size() < 64; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == u'\n')
      names.emplace_back();
    else
      names.back() += c;
  }
  velmora::TNumberedName n;
  for (const auto& name : names)
    if (velmora::SplitNumberedName(name, n) && (n.Number < 0 || n.Number > 2147483647)) __builtin_trap();
  const size_t t = size % names.size();
  const velmora::String next = velmora::NameForNewLocation(names, &t, u"Spot Weld");
  for (const auto& name : names)
    if (name == next) __builtin_trap();
  (void)velmora::NameForNewLocation(names, nullptr, u"Spot Weld");
  return 0;
}
