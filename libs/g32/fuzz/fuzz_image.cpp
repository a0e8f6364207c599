// The format routines: detection, size reading and loading raise only
// EGraphicError (or the run-time library's out-of-memory error).
#include <cstddef>
#include <cstdint>

#include "libs/g32/g32_streaming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 20)) return 0;
  g32::TG32BufferStream s(Data, static_cast<int32_t>(Size));
  int32_t format = 0, w = 0, h = 0;
  g32::DetectImageFormat(&s, format);
  if (g32::ReadImageDimensions(&s, format, w, h) && int64_t(w) * h > (1 << 18)) return 0;
  try {
    g32::LoadPixmapFromStream(&s, format);
  } catch (const g32::EGraphicError&) {
  }
  return 0;
}
