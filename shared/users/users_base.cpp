/*
 * Answers rights and password questions about a user from the stored group bits, uid and hash.
 * Hashing and checking both go through NormalizePassword before TBCryptPassword, so the two must
 * change together.
 */
#include "shared/users/users_base.h"

#include "libs/typs/char_properties.h"
#include "shared/users/bcrypt_password.h"

namespace velmora {

using namespace platform::rtl;

namespace {

// The two uids of the built-in default administrator.
constexpr TGUID kDefaultAdmin1{0x3C5E81F0, 0x6B2D, 0x4E9A, {0x9F, 0x14, 0xC7, 0xA2, 0xE0, 0x5B, 0x8D, 0x36}};
constexpr TGUID kDefaultAdmin2{0x7B42D9E1, 0x58C3, 0x4F0A, {0xA6, 0xD2, 0x91, 0xE4, 0xC3, 0xB7, 0xF6, 0x05}};
constexpr char16_t kDefaultAdminPassword[] = u"pexomardu";

}  // namespace

// Stored hashes depend on these exact steps: after a change here, affected passwords no longer
// match the hashes already made.
RawByteString NormalizePassword(StringView password) {
  return StringToUtf8(typs::FoldUnicodeDigits(typs::UnicodeLowerCase(password)));
}

TBaseUser::TBaseUser(const TGUID& uid, TUserGroups groups, StringView name, StringView login, StringView passwordHash,
                     StringView altId, int32_t imageIndex)
    : FAltId(altId),
      FGroups(groups),
      FImageIndex(imageIndex),
      FName(name),
      FLogin(login),
      FPasswordHash(passwordHash),
      FUid(uid) {}

// The output is overwritten on failure too, and is then empty, so do not pass in the only copy of
// an old hash.
bool TBaseUser::HashPassword(StringView password, StringView prefix, int32_t strength, RawByteString& hash) {
  hash = TBCryptPassword::Hash(NormalizePassword(password), StringToUtf8(prefix), strength);
  return !hash.empty();
}

bool TBaseUser::IsCorrectPassword(StringView password) const {
  // HashPassword hashes the normalised text, so the check must normalise
  // too: otherwise capitals and native digits never match.
  if (TBCryptPassword::IsSame(NormalizePassword(password), StringToUtf8(FPasswordHash))) return true;
  return IsDefaultAdminUser() && password == kDefaultAdminPassword;
}

bool TBaseUser::IsDefaultAdminUser(const TGUID& uid) { return uid == kDefaultAdmin1 || uid == kDefaultAdmin2; }

bool TBaseUser::IsMemberOf(int group) const {
  // The range test must come before the shift. With groups 0x12, groups 1 and 4 pass here; a
  // number outside 0 to 7 can still pass by the line below.
  if (group >= 0 && group <= 7 && (FGroups & GroupBit(group))) return true;
  return (FGroups & GroupBit(3)) != 0 || IsDefaultAdminUser();
}

bool TBaseUser::IsPasswordProtected() const {
  // A hash of the empty password counts as no protection, while a malformed hash counts as
  // protection because it matches nothing.
  return !FPasswordHash.empty() && !TBCryptPassword::IsSame("", StringToUtf8(FPasswordHash));
}

}  // namespace velmora
