// The program's side of libjpeg: an error manager that leaves the library by
// longjmp (never by a C++ exception through its frames), source and
// destination managers over TG32Stream, and the message texts of the
// library's codes.
#pragma once

// clang-format off
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "libs/g32/g32_commonclasses.h"

namespace g32 {

// The failure of a libjpeg call: the message code, in the numbering of the
// library's version 62 interface (JPEGErrorText gives its text).
struct EJPEG {
  int32_t MessageCode = 0;
};

// Message codes the readers and writers report themselves.
enum : int32_t {
  jpegImproperCall = 20,
  jpegConversionNotImplemented = 27,
  jpegInputFileRead = 36,
  jpegOutputFileWrite = 37,
  jpegImageTooBig = 41,
  jpegInputEmpty = 42,
  jpegNotJPEG = 53,
};

// The error manager of one library object. The caller sets Jump with setjmp
// before any library call; a library error stores its code in Error and
// jumps there.
struct TG32JPEGErrorMgr {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  EJPEG Error;
};

// Copies the template built at start-up: error_exit jumps, the message
// routines are silent, reset clears the warning count and the code.
void InitJPEGErrorMgr(TG32JPEGErrorMgr& Mgr);
// The library's own message code in the version 62 numbering (0 when it has none there).
int32_t JPEGMessageCode(int LibraryCode);
const char* JPEGErrorText(int32_t Code);

// Reads from / writes to Stream through a buffer held by the library object;
// a stream in memory is read in place.
void JPEGStreamSource(j_decompress_ptr Info, TG32Stream* Stream);
void JPEGStreamDest(j_compress_ptr Info, TG32Stream* Stream);

}  // namespace g32
