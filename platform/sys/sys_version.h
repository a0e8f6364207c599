// Version resources and the program's own file.
//
// A program carries one version resource: a block in its read-only data
// that starts with the 16 bytes "VS_VERSION_INFO" and a zero byte, then,
// little-endian, the signature 0xFEEF04BD (the fixed part), the file
// version as two 32-bit words (most significant first: major << 16 | minor,
// then release << 16 | build) and the product version as UTF-8 text in a
// zero-terminated 64-byte field. The build fills the block of this program
// from the project's version.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace platform::sys {

using platform::rtl::String;
using platform::rtl::StringView;

struct TFixedFileInfo {
  uint32_t FileVersionMS = 0;
  uint32_t FileVersionLS = 0;
};

// Finds the version resource of a program file. False when the file cannot
// be read, has no resource or the resource lacks its fixed part.
// `productVersion` is empty when the resource holds none.
bool GetFileVersionInfo(StringView fileName, TFixedFileInfo& fixed, String& productVersion);

// The full path of the running program.
String GetModuleFileName();

// The major version of the system the program takes itself to run on: 10,
// a current system. Code that chooses between the newer shell dialogs and
// the classic ones reads it; tests lower it to drive the classic path.
extern int32_t Win32MajorVersion;

}  // namespace platform::sys
