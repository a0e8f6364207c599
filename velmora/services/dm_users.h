// A user as the data server holds it.
#pragma once

#include <memory>
#include <vector>

#include "shared/users/users_base.h"

namespace velmora {

class TUser : public TBaseUser {
 public:
  TUser(int32_t id, const TGUID& uid, bool active, StringView login, StringView name, StringView passwordHash,
        StringView altId, const RawByteString& privateHashSettings, int32_t imageIndex, TUserGroups groups);

  bool GetActive() const { return FActive; }
  int32_t GetId() const { return FId; }
  const RawByteString& GetPrivateHashSettings() const { return FPrivateHashSettings; }

  // The normalised password hashed under the server's private settings;
  // empty when they are malformed (or, for a complete hash, when the
  // password is wrong).
  RawByteString GeneratePrivatePasswordHash(StringView password) const;

 private:
  bool FActive;
  int32_t FId;
  RawByteString FPrivateHashSettings;
};

using TUsers = std::vector<std::unique_ptr<TUser>>;

}  // namespace velmora
