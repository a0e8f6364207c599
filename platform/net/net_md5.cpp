#include "platform/net/net_md5.h"

#include <openssl/evp.h>

#include "platform/net/net_http.h"

namespace platform::net {

platform::rtl::String MD5HashAsHex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw EIdException(platform::rtl::Str("MD5 digest failed"));
  static const char16_t hex[] = u"0123456789ABCDEF";
  platform::rtl::String text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

}  // namespace platform::net
