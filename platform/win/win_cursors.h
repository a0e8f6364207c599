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

// ==================================================================== icons
// Icons share the cursors' pictures. The standard icons (warning, error,
// information, question, application) are drawn by the layer at the size
// asked for; the shell's stock icons are the same pictures.

#include "platform/win/win_gdi.h"

namespace platform::win {

constexpr int IDI_APPLICATION = 32512, IDI_HAND = 32513, IDI_ERROR = 32513, IDI_QUESTION = 32514,
              IDI_EXCLAMATION = 32515, IDI_WARNING = 32515, IDI_ASTERISK = 32516, IDI_INFORMATION = 32516;
inline const WCHAR* MAKEINTRESOURCEW(int id) {
  return reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(static_cast<WORD>(id)));
}
// A standard icon (instance null, an IDI_ number) at 32 x 32, or an icon resource (type "ICON", a .ico file).
HICON LoadIconW(HINSTANCE instance, const WCHAR* name);
// An icon of cx x cy (0: 32) from a standard number or an icon resource; the bitmap case of LoadImageW otherwise.
HANDLE LoadImageIconW(HINSTANCE instance, const WCHAR* name, int cx, int cy);
HICON CreateIconFromPixels(const uint32_t* argb, int width, int height);  // straight alpha, rows top-down
BOOL DestroyIcon(HICON icon);

struct ICONINFO {
  BOOL fIcon = TRUE;
  DWORD xHotspot = 0, yHotspot = 0;
  HBITMAP hbmMask = nullptr;   // 1 bit: white where transparent
  HBITMAP hbmColor = nullptr;  // 32-bit DIB section, straight alpha
};
// The caller deletes both bitmaps.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
constexpr UINT DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3;
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

// Shell stock icons.
constexpr int SIID_HELP = 23, SIID_WARNING = 78, SIID_INFO = 79, SIID_ERROR = 80;
constexpr UINT SHGSI_ICON = 0x100, SHGSI_LARGEICON = 0x0, SHGSI_SMALLICON = 0x1;
struct SHSTOCKICONINFO {
  DWORD cbSize = sizeof(SHSTOCKICONINFO);
  HICON hIcon = nullptr;
  int iSysImageIndex = 0, iIcon = 0;
  WCHAR szPath[260] = {};
};
// 0 (S_OK) on success; the caller destroys the icon.
int32_t SHGetStockIconInfo(int id, UINT flags, SHSTOCKICONINFO* info);

}  // namespace platform::win

#include "platform/win/win_imagelist.h"

namespace platform::win {

// Appends (index -1) or replaces an image with the icon's picture; the index, -1 on failure.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }

}  // namespace platform::win
