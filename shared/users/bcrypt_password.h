// bcrypt password hashes: 60 characters, "$2a$", "$2b$" or "$2y$", two
// digits of cost, 22 characters of salt and 31 of hash. All texts UTF-8.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::RawByteString;

class TBCryptPassword {
 public:
  // A new hash with a fresh salt from the operating system's random source.
  // `prefix` is "2a", "2b", "2y" or the same wrapped in "$"; `strength` 4 to
  // 31. Empty on bad arguments.
  static RawByteString Hash(const RawByteString& password, const RawByteString& prefix, int32_t strength);
  // The hash under given settings (a hash or its first 29 characters);
  // empty unless the outcome is a well-formed hash that begins with them.
  static RawByteString Hash(const RawByteString& password, const RawByteString& settings);
  static bool IsSame(const RawByteString& password, const RawByteString& hash);
  // True for a well-formed 60-character hash.
  static bool IsWellFormed(const RawByteString& hash);
};

}  // namespace velmora
