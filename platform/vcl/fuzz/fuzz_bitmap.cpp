// BMP files and packed bitmaps from the clipboard: any bytes give a picture
// or EInvalidGraphic, never a crash; what is read saves again.
#include <cstddef>
#include <cstdint>

#include "platform/vcl/vcl_graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::vcl;
  for (bool fileHeader : {true, false}) {
    try {
      TBmpImage img = DecodeBmp(data, size, fileHeader);
      if (img.Pixels.size() != static_cast<size_t>(img.Width) * img.Height) __builtin_trap();
      if (img.Pixels.size() <= 4096) EncodeBmp(img.Pixels.data(), img.Width, img.Height, img.Format);
    } catch (const EInvalidGraphic&) {
    }
  }
  return 0;
}
