// The clipboard: Unicode text and bitmaps, in and out. The data lives in a
// clipboard backend: an in-process one by default (headless), the desktop's
// clipboard through Qt when the Qt backend installs CreateQtClipboard().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/win/win_gdi.h"

namespace platform::win {

constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_DIB = 8, CF_UNICODETEXT = 13;

// Opening is needed for every call below but IsClipboardFormatAvailable;
// one thread at a time holds the clipboard.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
// Text in (replacing the clipboard's text) and out; false when there is none or the clipboard is not open.
BOOL SetClipboardText(const platform::rtl::String& text);
bool GetClipboardText(platform::rtl::String& text);
// The text's first line (up to its first CR or LF) when `firstLine`, else
// the whole text, of which `length` receives the length and `text` no more
// than the first `maxLength` units: a field that has room for less takes a
// long text's length without copying the text.
bool GetClipboardText(platform::rtl::String& text, size_t& length, size_t maxLength, bool firstLine);
// CF_BITMAP: SetClipboardData takes the bitmap over (it is deleted when the
// clipboard changes); GetClipboardData gives a 32-bit bitmap that the
// clipboard owns until it is closed. Other formats: null.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);

// Where the data lives. Pixels are 0xAARRGGBB, rows top-down.
class IClipboardBackend {
 public:
  virtual ~IClipboardBackend() = default;
  virtual void Clear() = 0;
  virtual void SetText(const platform::rtl::String& text) = 0;
  virtual bool GetText(platform::rtl::String& text) = 0;
  // A part of the text, as GetClipboardText(text, length, maxLength,
  // firstLine) gives it; by default taken from the whole text.
  virtual bool GetTextPart(platform::rtl::String& text, size_t& length, size_t maxLength, bool firstLine);
  virtual void SetImage(const std::vector<uint32_t>& argb, int width, int height) = 0;
  virtual bool GetImage(std::vector<uint32_t>& argb, int& width, int& height) = 0;
  virtual bool HasText() = 0;
  virtual bool HasImage() = 0;
};
void SetClipboardBackend(std::unique_ptr<IClipboardBackend> backend);
// GetTextPart's cut of a backend's whole text.
void TakeClipboardTextPart(const char16_t* whole, size_t size, platform::rtl::String& text, size_t& length,
                           size_t maxLength, bool firstLine);
// The desktop clipboard through Qt (needs a QGuiApplication on a real platform).
std::unique_ptr<IClipboardBackend> CreateQtClipboard();

}  // namespace platform::win
