#include "platform/sys/sys_random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/rtl/rtl_exception.h"

namespace platform::sys {

void GetRandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      platform::rtl::RaiseLastOSError();
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
}

platform::rtl::RawByteString RandomBytes(size_t count) {
  platform::rtl::RawByteString bytes(count, '\0');
  GetRandomBytes(bytes.data(), count);
  return bytes;
}

}  // namespace platform::sys
