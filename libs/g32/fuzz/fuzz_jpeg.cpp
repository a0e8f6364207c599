// JPEG reader through our source and error managers.
#include <cstddef>
#include <cstdint>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 20)) return 0;
  g32::TG32BufferStream s(Data, static_cast<int32_t>(Size));
  g32::TJPEGReader r;
  // A truncated file still decodes in full (the library pads it), so large
  // sizes would slow the replay down.
  if (!r.GetImageDimensions(&s) || uint64_t(r.Width()) * uint64_t(r.Height()) > (1u << 18)) return 0;
  s.SetPosition(0);
  r.LoadFromStream(&s);
  return 0;
}
