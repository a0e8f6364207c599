#include "platform/sys/sys_bcrypt.h"

#include <crypt.h>

#include <cstring>
#include <memory>
#include <string>

namespace platform::sys {

namespace {

bool IsBcryptPrefix(std::string_view prefix) { return prefix == "$2a$" || prefix == "$2b$" || prefix == "$2y$"; }

}  // namespace

platform::rtl::RawByteString bcrypt(std::string_view password, std::string_view settings) {
  // crypt_r stops at the first NUL of the passphrase, as bcrypt does.
  const std::string phrase(password.substr(0, password.find('\0')));
  const std::string setting(settings);
  if (setting.size() < 29 || !IsBcryptPrefix(std::string_view(setting).substr(0, 4))) return {};
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* result = crypt_r(phrase.c_str(), setting.c_str(), data.get());
  // libxcrypt reports failure with NULL or a text beginning with '*'.
  if (result == nullptr || result[0] == '*') return {};
  return result;
}

platform::rtl::RawByteString bcrypt_gensalt(std::string_view prefix, int cost, std::string_view randomBytes) {
  if (!IsBcryptPrefix(prefix) || cost < 4 || cost > 31 || randomBytes.size() < 16) return {};
  const std::string p(prefix);
  char output[CRYPT_GENSALT_OUTPUT_SIZE];
  const char* result =
      crypt_gensalt_rn(p.c_str(), static_cast<unsigned long>(cost), randomBytes.data(), 16, output, sizeof(output));
  if (result == nullptr || result[0] == '*') return {};
  return result;
}

}  // namespace platform::sys
