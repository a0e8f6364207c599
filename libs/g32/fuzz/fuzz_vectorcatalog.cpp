// Catalog streams: the table of contents and the data offsets come from the
// file, so every offset, length and count must be checked before use.
#include <cstdint>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_vectorimages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 20)) return 0;
  g32::TG32BufferStream stream(Data, static_cast<int32_t>(Size));
  g32::TVectorImageList list;
  list.LoadFromStream(stream);
  g32::TG32Pixmap pm(16, 16);
  pm.ClearARGB(0);
  for (int32_t i = 0; i < static_cast<int32_t>(list.Images.size()) && i < 8; ++i) {
    list.DrawImage(pm.RC, {0, 0, 16, 16}, i, 255);
  }
  return 0;
}
