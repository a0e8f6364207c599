// The user as the program knows it, with the rights test every page uses
// and the password checks.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::RawByteString;
using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;

// The set of the group numbers 0 to 7: bit n is group n. The server numbers
// its groups 1 to 7; group 3 grants every right.
using TUserGroups = uint8_t;
constexpr TUserGroups GroupBit(int group) { return static_cast<TUserGroups>(1u << group); }

// Password text as it is hashed: simple lower case, the digits of the
// non-ASCII digit sets as ASCII digits, then UTF-8. Hashes therefore do not
// depend on letter case, and native digits count as ASCII ones.
RawByteString NormalizePassword(StringView password);

class TBaseUser {
 public:
  TBaseUser(const TGUID& uid, TUserGroups groups, StringView name, StringView login, StringView passwordHash,
            StringView altId, int32_t imageIndex);
  virtual ~TBaseUser() = default;

  const String& GetAltId() const { return FAltId; }
  TUserGroups GetGroups() const { return FGroups; }
  int32_t GetImageIndex() const { return FImageIndex; }
  const String& GetName() const { return FName; }
  const String& GetLogin() const { return FLogin; }
  const String& GetPasswordHash() const { return FPasswordHash; }
  const TGUID& GetUid() const { return FUid; }
  bool GetNetworkAccountUpgradeRequired() const { return FNetworkAccountUpgradeRequired; }
  void SetNetworkAccountUpgradeRequired(bool value) { FNetworkAccountUpgradeRequired = value; }
  bool GetPasswordProtected() const { return IsPasswordProtected(); }

  // A new public hash of the normalised password; True when one was made.
  static bool HashPassword(StringView password, StringView prefix, int32_t strength, RawByteString& hash);
  // The password checked against the public hash the same way it was made
  // (normalised); the built-in administrator also takes its fixed password.
  bool IsCorrectPassword(StringView password) const;
  static bool IsDefaultAdminUser(const TGUID& uid);
  bool IsDefaultAdminUser() const { return IsDefaultAdminUser(FUid); }
  bool IsMemberOf(int group) const;
  bool IsPasswordProtected() const;
  bool IsHashEmpty() const { return FPasswordHash.empty(); }
  bool IsLoginEnabled() const { return !IsHashEmpty(); }

 private:
  String FAltId;
  TUserGroups FGroups;
  int32_t FImageIndex;
  String FName;
  String FLogin;
  String FPasswordHash;
  TGUID FUid;
  bool FNetworkAccountUpgradeRequired = false;
};

}  // namespace velmora
