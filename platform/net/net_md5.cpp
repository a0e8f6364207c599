#include "platform/net/net_md5.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/net/net_http.h"
#include "platform/rtl/rtl_files.h"

namespace platform::net {

namespace {

platform::rtl::String DigestText(const unsigned char* digest, unsigned int length) {
  static const char16_t hex[] = u"0123456789ABCDEF";
  platform::rtl::String text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

}  // namespace

platform::rtl::String MD5HashAsHex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw EIdException(platform::rtl::Str("MD5 digest failed"));
  return DigestText(digest, length);
}

platform::rtl::String MD5FileHashAsHex(platform::rtl::StringView fileName) {
  using namespace platform::rtl;
  const THandle file = FileOpen(fileName, fmOpenRead);
  if (file == INVALID_HANDLE_VALUE) throw EFOpenError(u"Cannot open file \"" + String(fileName) + u"\".");
  struct TClose {
    THandle h;
    ~TClose() { FileClose(h); }
  } close{file};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
    throw EIdException(Str("MD5 digest failed"));
  std::vector<char> block(1 << 20);
  for (;;) {
    const int32_t n = FileRead(file, block.data(), static_cast<int32_t>(block.size()));
    if (n < 0) throw EReadError(u"Cannot read file \"" + String(fileName) + u"\".");
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n)) != 1)
      throw EIdException(Str("MD5 digest failed"));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) throw EIdException(Str("MD5 digest failed"));
  return DigestText(digest, length);
}

}  // namespace platform::net
