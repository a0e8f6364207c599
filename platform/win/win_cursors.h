// Cursors beyond the standard ones (LoadCursorW with an IDC_ number, in
// win_user.h): cursors from the program's resources, as .cur files embedded
// under the type "CURSOR", and the picture of a cursor for the backend that
// shows it. CursorId() of such a cursor is its handle's value, which the
// backend passes back to GetCursorImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/win_defs.h"

namespace platform::win {

// A cursor from the resource `name` of type "CURSOR"; null when there is none or it cannot be read.
HCURSOR LoadCursorW(HINSTANCE instance, const WCHAR* name);
// A cursor from the bytes of a .cur (or .ico) file: its first image, 1, 4, 8, 24 or 32 bits per pixel
// with the AND mask. Null for anything else.
HCURSOR CreateCursorFromFile(const uint8_t* data, size_t size);
BOOL DestroyCursor(HCURSOR cursor);

struct TCursorImage {
  int Width = 0, Height = 0, HotX = 0, HotY = 0;
  std::vector<uint32_t> Pixels;  // 0xAARRGGBB, not premultiplied, rows top-down
};
// The picture of a cursor made from a file; false for the standard cursors.
bool GetCursorImage(HCURSOR cursor, TCursorImage& image);

}  // namespace platform::win
