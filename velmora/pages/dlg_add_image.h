// The first step of adding a picture to a part: the user picks a file, it is
// read into a pixmap and handed over opaque (transparent pixels flattened
// onto white).
//
// The file is opened through one of two paths chosen by the system's
// version: the newer shell file dialog, whose choice is read whole into
// memory in bounded copies (so that a file on any shell location can be
// read), or the classic open dialog with a plain file stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_streaming.h"
#include "platform/vcl/vcl_forms.h"

namespace velmora {

using platform::rtl::String;

// The chosen file and its opened content; Stream is null when the file was
// chosen but could not be opened. The receiver owns the stream.
struct TOpenFileStreamInfo {
  std::unique_ptr<g32::TG32Stream> Stream;
  String FilePath;
};

// Asks for a file (no file-type filter) and opens it: true when the user
// picked one, even when it could not then be opened; false when cancelled.
bool OpenFileStream(TOpenFileStreamInfo& Info);

// The largest single read while copying a file into memory.
constexpr int32_t kCopyBufferSize = 61440;

// Reads at most Count bytes into Buffer; the number read, -1 on failure
// (errno set).
using TStreamReadProc = std::function<int64_t(void* Buffer, int64_t Count)>;

// Copies Count bytes (a negative count is 0) from Source into Target in
// reads of at most kCopyBufferSize bytes; a failed or short read raises
// "Copy Failed: " with the system's message. Answers Count.
int64_t CopyIStreamToStream(const TStreamReadProc& Source, g32::TG32Stream* Target, int64_t Count);

// The whole content of the file in a new memory stream at position 0; null
// when it cannot be opened, sized or read (nothing is raised).
std::unique_ptr<g32::TG32Stream> ReadShellItemToStream(const String& FileName);

// What the user is told of a picture too large for the memory available:
// the file, its size in pixels, about what it needs and the limit the
// program runs under (when one is set).
String PictureTooLargeText(const String& FilePath, const g32::EPictureTooLarge& E);

// Made in code and never shown itself: Execute runs the file dialog and, on
// failure, the message box.
class TAddImageDlg : public platform::vcl::TForm {
 public:
  explicit TAddImageDlg(platform::vcl::TComponent* AOwner);
  ~TAddImageDlg() override;

  // True when a picture was read; it is then in FPixmap. An unreadable
  // file is told in a message box and answers false, as does a cancel.
  bool Execute();

  // The picture read, opaque; the dialog owns it (take it with std::move).
  std::unique_ptr<g32::TG32Pixmap> FPixmap;

 private:
  bool OpenFromFile();
};

}  // namespace velmora
