// BMP reader: headers, colour tables, run-length data and bit fields.
#include <cstddef>
#include <cstdint>

#include "libs/g32/g32_bmp.h"
#include "libs/g32/g32_commonclasses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 20)) return 0;
  g32::TG32BufferStream s(Data, static_cast<int32_t>(Size));
  g32::IsBMPStream(&s);
  g32::TBMPReader r;
  // Larger images decode correctly but would slow the replay down.
  if (r.GetImageDimensions(&s) && uint64_t(r.Width()) * r.Height() > (1u << 20)) return 0;
  s.SetPosition(0);
  r.LoadFromStream(&s);
  return 0;
}
