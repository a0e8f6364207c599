// The two entry points of the bcrypt library the program was built against:
// hashing under a settings text, and making a settings text from a prefix,
// a cost and random bytes. Both run on libxcrypt, which produces the same
// texts as the OpenBSD and Openwall implementations for $2a$, $2b$ and $2y$.
#pragma once

#include <string_view>

#include "platform/rtl/rtl_string.h"

namespace platform::sys {

// The 60-character hash of `password` under `settings` (a full hash or its
// first 29 characters). Empty when the settings are not usable.
platform::rtl::RawByteString bcrypt(std::string_view password, std::string_view settings);

// "$2a$NN$" + 22 salt characters made from the first 16 `randomBytes`.
// `prefix` is "$2a$", "$2b$" or "$2y$", `cost` 4 to 31. Empty on bad
// arguments (other prefix, cost out of range, fewer than 16 bytes).
platform::rtl::RawByteString bcrypt_gensalt(std::string_view prefix, int cost, std::string_view randomBytes);

}  // namespace platform::sys
