// Base64 as the data server expects it: the standard alphabet with padding,
// a CR LF after every 76 characters of output (none after the last line).
#pragma once

#include <string_view>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

VELMORA_DECLARE_EXCEPTION(EBase64Error, Exception)

RawByteString EncodeBase64(std::string_view bytes);
// Line breaks and other white space are skipped. Raises EBase64Error for a
// character outside the alphabet, padding in the middle or a length that
// does not end on a whole group.
RawByteString DecodeBase64(std::string_view text);

}  // namespace platform::rtl
