/*
 * Makes and checks bcrypt hashes. The Hash overload with a prefix and strength builds fresh
 * settings and passes them to the other overload, which runs bcrypt and refuses a result of the
 * wrong form. Failure is reported as an empty string, so callers must test for it.
 */
#include "shared/users/bcrypt_password.h"

#include <regex>

#include "platform/sys/sys_bcrypt.h"
#include "platform/sys/sys_random.h"

namespace velmora {

namespace {

const std::regex& HashPattern() {
  static const std::regex pattern(R"(^\$2(a|b|y)\$[0-9]{2}\$[./A-Za-z0-9]{53}$)");
  return pattern;
}

// A second, fixed salt under which older hashes were also made.
constexpr char kFixedSettings[] = "$2a$05$Qm3tVw8yZp1cRk5nHs0dLe";

}  // namespace

bool TBCryptPassword::IsWellFormed(const RawByteString& hash) { return std::regex_match(hash, HashPattern()); }

RawByteString TBCryptPassword::Hash(const RawByteString& password, const RawByteString& prefix, int32_t strength) {
  // A bare "2b" becomes "$2b$"; text of another length goes on unchanged and must match the
  // pattern itself.
  RawByteString p = prefix.size() == 2 ? "$" + prefix + "$" : prefix;
  static const std::regex prefixPattern(R"(^\$2(a|b|y)\$$)");
  if (strength < 4 || strength > 32 || !std::regex_match(p, prefixPattern)) return {};
  // The salt must not be predictable: it comes from the system, not from a
  // clock-seeded generator.
  const RawByteString salt = platform::sys::RandomBytes(16);
  const RawByteString settings = platform::sys::bcrypt_gensalt(p, strength, salt);
  if (settings.empty()) return {};
  return Hash(password, settings);
}

RawByteString TBCryptPassword::Hash(const RawByteString& password, const RawByteString& settings) {
  const RawByteString result = platform::sys::bcrypt(password, settings);
  if (!IsWellFormed(result) || result.compare(0, settings.size(), settings) != 0) return {};
  return result;
}

bool TBCryptPassword::IsSame(const RawByteString& password, const RawByteString& hash) {
  if (!IsWellFormed(hash)) return false;
  // The first 29 characters are the settings: 7 for "$2b$10$" and 22 of salt. The form check above
  // ensures that they are all there.
  if (platform::sys::bcrypt(password, hash.substr(0, 29)) == hash) return true;
  return platform::sys::bcrypt(password, kFixedSettings) == hash;
}

}  // namespace velmora
