// A memory file for fuzz targets of code that reads files by name or by
// descriptor: each input replaces its content, nothing reaches the disk and
// nothing is left behind when the program ends.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class TFuzzMemFile {
 public:
  TFuzzMemFile() : FHandle(::memfd_create("velmora-fuzz", MFD_CLOEXEC)) {}
  ~TFuzzMemFile() {
    if (FHandle >= 0) ::close(FHandle);
  }
  TFuzzMemFile(const TFuzzMemFile&) = delete;
  TFuzzMemFile& operator=(const TFuzzMemFile&) = delete;

  // Replaces the content with the input; false when it cannot be written.
  bool Fill(const uint8_t* data, size_t size) {
    if (FHandle < 0 || ::ftruncate(FHandle, 0) != 0 || ::lseek(FHandle, 0, SEEK_SET) != 0) return false;
    while (size > 0) {
      const ssize_t n = ::write(FHandle, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return ::lseek(FHandle, 0, SEEK_SET) == 0;
  }
  int Handle() const { return FHandle; }
  // A name that opens this file (also for writing, which truncates it).
  std::string Path() const { return "/proc/self/fd/" + std::to_string(FHandle); }

 private:
  int FHandle;
};
