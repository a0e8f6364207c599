// Random bytes from the operating system's source (getrandom), for salts
// and anything else an attacker must not predict.
#pragma once

#include <cstddef>

#include "platform/rtl/rtl_string.h"

namespace platform::sys {

// Fills `buffer` completely; raises EOSError when the system cannot.
void GetRandomBytes(void* buffer, size_t count);
platform::rtl::RawByteString RandomBytes(size_t count);

}  // namespace platform::sys
