// MD5 digests (RFC 1321) as the hash classes of the network library give
// them: 32 upper-case hexadecimal digits, high nibble first. OpenSSL's
// libcrypto is opened by the first digest; without it a digest raises
// EIdException naming the library.
#pragma once

#include <string_view>

#include "platform/rtl/rtl_string.h"

namespace platform::net {

platform::rtl::String MD5HashAsHex(std::string_view bytes);
// The digest of a file, read in blocks (any size in little memory).
// Raises EFOpenError or EReadError when it cannot be read.
platform::rtl::String MD5FileHashAsHex(platform::rtl::StringView fileName);

// A digest of bytes given piece by piece, for a reader that holds its own
// descriptor: the same digits as MD5HashAsHex of all the pieces together.
class TMD5Stream {
 public:
  TMD5Stream();
  ~TMD5Stream();
  TMD5Stream(const TMD5Stream&) = delete;
  TMD5Stream& operator=(const TMD5Stream&) = delete;
  void Update(std::string_view bytes);
  // Ends the digest; nothing may be added after it.
  platform::rtl::String HexDigest();

 private:
  void* FContext = nullptr;
};

}  // namespace platform::net
