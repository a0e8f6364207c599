/*
 * Builds a server user on top of TBaseUser and hashes passwords under that user's private
 * settings.
 */
#include "velmora/services/dm_users.h"

#include "shared/users/bcrypt_password.h"

namespace velmora {

// The base class takes its arguments in another order, and several are StringViews, so a swap
// would still compile.
TUser::TUser(int32_t id, const TGUID& uid, bool active, StringView login, StringView name, StringView passwordHash,
             StringView altId, const RawByteString& privateHashSettings, int32_t imageIndex, TUserGroups groups)
    : TBaseUser(uid, groups, name, login, passwordHash, altId, imageIndex),
      FActive(active),
      FId(id),
      FPrivateHashSettings(privateHashSettings) {}

RawByteString TUser::GeneratePrivatePasswordHash(StringView password) const {
  return TBCryptPassword::Hash(NormalizePassword(password), FPrivateHashSettings);
}

}  // namespace velmora
