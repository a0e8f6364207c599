/*
 * Wraps the system clipboard in one shared object that moves text and bitmaps in and out. Open and
 * Close nest by a count: only the outermost pair opens and closes the system clipboard. The first
 * Adding within such a session empties it, so further formats added before the last Close join the
 * first. Each successful Open needs its Close, also when an exception is thrown.
 */
#include "platform/vcl/vcl_clipbrd.h"

#include <algorithm>

namespace platform::vcl {

using namespace platform::win;

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

TClipboard::~TClipboard() {
  if (FOpenRefCount > 0) CloseClipboard();
}

void TClipboard::Open() {
  if (FOpenRefCount == 0) {
    if (!OpenClipboard(nullptr)) throw EClipboardException(u"Cannot open clipboard");
    FEmptied = false;
  }
  ++FOpenRefCount;
}

void TClipboard::Close() {
  // An unmatched Close is ignored, so the count never goes below zero.
  if (FOpenRefCount == 0) return;
  if (--FOpenRefCount == 0) CloseClipboard();
}

void TClipboard::Adding() {
  if (!FEmptied) {
    EmptyClipboard();
    FEmptied = true;
  }
}

void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  FEmptied = true;
  Close();
}

bool TClipboard::HasFormat(UINT format) const { return IsClipboardFormatAvailable(format) != FALSE; }

String TClipboard::AsText() {
  String text;
  Open();
  if (!GetClipboardText(text)) text.clear();
  Close();
  return text;
}

void TClipboard::SetAsText(const String& text) {
  Open();
  try {
    Adding();
    SetClipboardText(text);
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

int TClipboard::GetTextBuf(char16_t* buffer, int bufSize) {
  if (!buffer || bufSize <= 0) return 0;
  String text = AsText();
  // One unit is kept for the terminator: with bufSize 4, "Hello" is copied as "Hel" and 3 is
  // returned.
  int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(bufSize - 1)));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

void TClipboard::Assign(TBitmap& bitmap) {
  if (bitmap.Empty()) throw EClipboardException(u"An empty bitmap cannot be put on the clipboard");
  // The clipboard takes over a bitmap handle of its own.
  BITMAPINFO bi;
  bi.bmiHeader.biWidth = bitmap.Width();
  // A negative height makes the rows run top-down, so row y of the copy matches ScanLine(y).
  bi.bmiHeader.biHeight = -bitmap.Height();
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP copy = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!copy) throw EOutOfResources(u"Out of memory for a bitmap");
  auto* out = static_cast<uint32_t*>(bits);
  for (int y = 0; y < bitmap.Height(); ++y)
    std::copy_n(bitmap.ScanLine(y), bitmap.Width(), out + static_cast<size_t>(y) * bitmap.Width());
  try {
    Open();
  } catch (...) {
    DeleteObject(copy);
    throw;
  }
  Adding();
  bool ok = SetClipboardData(CF_BITMAP, copy) != nullptr;
  // After a successful SetClipboardData the system owns the handle; only on failure is it still
  // ours to delete.
  if (!ok) DeleteObject(copy);
  Close();
  if (!ok) throw EClipboardException(u"Cannot put the bitmap on the clipboard");
}

void TClipboard::AssignTo(TBitmap& bitmap) {
  Open();
  try {
    // The system can convert CF_DIB to CF_BITMAP on request, so either format will do. The handle
    // belongs to the clipboard and is therefore read before Close.
    HANDLE h = HasFormat(CF_BITMAP) || HasFormat(CF_DIB) ? GetClipboardData(CF_BITMAP) : nullptr;
    if (!h) throw EClipboardException(u"The clipboard holds no picture");
    bitmap.LoadFromHandle(static_cast<HBITMAP>(h));
  } catch (...) {
    Close();
    throw;
  }
  Close();
  bool opaque = true;
  for (int y = 0; y < bitmap.Height() && opaque; ++y) {
    const uint32_t* row = bitmap.ScanLine(y);
    // One pixel with an alpha below 0xFF, say 0x80FFFFFF, is enough for the bitmap to keep its
    // alpha channel.
    opaque = std::all_of(row, row + bitmap.Width(), [](uint32_t c) { return c >> 24 == 0xFF; });
  }
  bitmap.PixelFormat = opaque ? TPixelFormat::pfDevice : TPixelFormat::pf32bit;
  bitmap.AlphaFormat = opaque ? TAlphaFormat::afIgnored : TAlphaFormat::afDefined;
}

}  // namespace platform::vcl
