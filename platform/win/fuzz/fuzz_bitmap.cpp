// BMP files: any bytes give a bitmap or null, never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/win/win_gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::win;
  if (HBITMAP b = LoadBitmapFromBytes(data, size)) DeleteObject(b);
  return 0;
}
