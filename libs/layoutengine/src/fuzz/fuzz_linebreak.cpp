// Arbitrary UTF-16 text through the line breaker: no assertion, the last
// unit always an explicit break, never a break inside a surrogate pair or
// between CR and LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libs/layoutengine/src/layout_linebreak.h"

using namespace layout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<TCharBreakInfo> chars(size / 2);
  for (size_t i = 0; i < chars.size(); ++i) chars[i].CodePoint = uint16_t(data[2 * i] | (data[2 * i + 1] << 8));
  const int n = int(chars.size());
  ClassifyLineBreaks(chars.data(), n);
  ComputeLineBreaks(chars.data(), n);
  if (n == 0) return 0;
  if (chars[n - 1].BreakCode != EXPLICIT_BREAK) std::abort();
  for (int i = 0; i + 1 < n; ++i) {
    const uint16_t a = chars[i].CodePoint, b = chars[i + 1].CodePoint;
    const bool pair = a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF;
    if ((pair || (a == u'\r' && b == u'\n')) && chars[i].BreakCode < COMBINING_PROHIBITED_BREAK) std::abort();
    if (chars[i].BreakCode > EXPLICIT_BREAK) std::abort();
  }
  return 0;
}
