// The clipboard object of the forms library: text and bitmaps over the window
// layer's clipboard (the desktop's through Qt on screen, an in-process one
// headless).
#pragma once

#include "platform/vcl/vcl_graphics.h"
#include "platform/win/win_clipboard.h"

namespace platform::vcl {

VELMORA_DECLARE_EXCEPTION(EClipboardException, Exception)

using platform::win::CF_BITMAP;
using platform::win::CF_DIB;
using platform::win::CF_TEXT;
using platform::win::CF_UNICODETEXT;

class TClipboard : public TObject {
 public:
  ~TClipboard() override;
  // Open and Close nest: the clipboard is held from the first Open to the
  // matching Close, so that several writes replace its contents together.
  // Open raises EClipboardException "Cannot open clipboard" while another
  // thread holds it.
  void Open();
  void Close();
  // Empties the clipboard.
  void Clear();
  bool HasFormat(platform::win::UINT format) const;
  // The clipboard's text (empty when it holds none); setting replaces everything on it.
  String AsText();
  void SetAsText(const String& text);
  // At most bufSize - 1 characters of the text and a terminating zero; returns
  // the count copied.
  int GetTextBuf(char16_t* buffer, int bufSize);
  void SetTextBuf(const char16_t* buffer) { SetAsText(buffer ? String(buffer) : String()); }
  // Puts the bitmap on the clipboard, offered as CF_BITMAP and CF_DIB
  // (opaque: the clipboard keeps no alpha).
  void Assign(TBitmap& bitmap);
  // Reads the clipboard's picture (CF_BITMAP or CF_DIB) into the bitmap;
  // raises EClipboardException when it holds none. An opaque picture becomes
  // pfDevice, one with transparent pixels pf32bit with its alpha defined.
  void AssignTo(TBitmap& bitmap);

 private:
  friend TClipboard& Clipboard();
  TClipboard() = default;
  // Empties the clipboard on the first write within one Open.
  void Adding();
  int FOpenRefCount = 0;
  bool FEmptied = false;
};

// The clipboard of the process.
TClipboard& Clipboard();

}  // namespace platform::vcl
