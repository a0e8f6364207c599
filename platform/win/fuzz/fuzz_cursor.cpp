// Cursor files: any bytes give a cursor or null, never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/win/win_cursors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::win;
  if (HCURSOR c = CreateCursorFromFile(data, size)) {
    TCursorImage img;
    GetCursorImage(c, img);
    DestroyCursor(c);
  }
  return 0;
}
