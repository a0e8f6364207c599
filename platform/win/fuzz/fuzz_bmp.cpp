// BMP files and packed bitmaps from the clipboard and resources: any bytes
// give a picture or EConvertError, never a crash; what is read saves again.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/rtl_exception.h"
#include "platform/win/win_bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::win;
  for (bool fileHeader : {true, false}) {
    try {
      BmpImage img = DecodeBmp(data, size, fileHeader);
      if (img.Pixels.size() != static_cast<size_t>(img.Width) * img.Height) __builtin_trap();
      if (img.Pixels.size() <= 4096) EncodeBmp(img.Pixels.data(), img.Width, img.Height, img.Depth);
    } catch (const platform::rtl::EConvertError&) {
    }
  }
  return 0;
}
