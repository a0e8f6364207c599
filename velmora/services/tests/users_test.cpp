/*
 * Checks password hashing, the rules for users and the reading of a user from XML, from the lowest
 * layer up. Hashes made by TBCryptPassword are given to TBaseUser and TUser objects built in
 * memory, which are then asked about passwords, logins and groups. The last test passes XML text
 * to TWSInstance::ReadUserNode and looks at the fields it fills. The tests share only constant
 * UIDs and a small builder, so their order does not matter. Low bcrypt strengths keep the hashing
 * quick.
 */
#include <gtest/gtest.h>

#include "libs/common/xml_reader.h"
#include "shared/users/bcrypt_password.h"
#include "velmora/services/dm_users.h"
#include "velmora/services/web_service.h"

using namespace velmora;
using namespace platform::rtl;

namespace {

const TGUID kAdminUid = StringToGUID(u"{3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36}");
const TGUID kAdminUid2 = StringToGUID(u"{7B42D9E1-58C3-4F0A-A6D2-91E4C3B7F605}");
const TGUID kOtherUid = StringToGUID(u"{11111111-2222-3333-4444-555555555555}");

// Only the UID, the groups and the hash matter to these tests. Leaving out the hash gives a user
// with no stored password.
TBaseUser MakeUser(const TGUID& uid, TUserGroups groups, StringView hash = {}) {
  return TBaseUser(uid, groups, u"Name", u"login", hash, u"", 0);
}

TEST(BCryptPassword, HashChecksAndRefusals) {
  // The strength is an exponent: 5 means 2^5 = 32 rounds, written as two digits. The 60 characters
  // are 7 of prefix, 22 of salt and 31 of digest.
  const RawByteString hash = TBCryptPassword::Hash("secret", "2a", 5);
  ASSERT_EQ(hash.size(), 60u);
  EXPECT_EQ(hash.substr(0, 7), "$2a$05$");
  EXPECT_TRUE(TBCryptPassword::IsSame("secret", hash));
  EXPECT_FALSE(TBCryptPassword::IsSame("Secret", hash));
  // Fresh salts from the system: two hashes of one password differ.
  EXPECT_NE(TBCryptPassword::Hash("secret", "$2b$", 4), TBCryptPassword::Hash("secret", "$2b$", 4));
  // Each pair is refused with an empty string, not an exception: an unknown version, a prefix with
  // only one of its two dollar signs, strengths below 4 and above 31, and no prefix.
  for (const auto& [prefix, strength] :
       std::vector<std::pair<RawByteString, int>>{{"2x", 5}, {"$2a", 5}, {"2a", 3}, {"2a", 33}, {"", 5}})
    EXPECT_EQ(TBCryptPassword::Hash("p", prefix, strength), "") << prefix << strength;
  // Hash under settings: the settings of a hash, a complete hash, malformed ones.
  EXPECT_EQ(TBCryptPassword::Hash("secret", hash.substr(0, 29)), hash);
  // A complete hash as settings turns hashing into a check: the right password gives the same hash
  // back, a wrong one an empty string. Bare settings of 29 characters hold no digest to compare
  // with.
  EXPECT_EQ(TBCryptPassword::Hash("secret", hash), hash);
  EXPECT_EQ(TBCryptPassword::Hash("wrong", hash), "");
  EXPECT_EQ(TBCryptPassword::Hash("secret", "$2a$05$short"), "");
  // Malformed stored hashes never match.
  EXPECT_FALSE(TBCryptPassword::IsSame("secret", hash.substr(0, 59)));
  // Only the version letter changes. Salt and digest still belong to the password, so the refusal
  // must come from the prefix.
  RawByteString x = hash;
  x[2] = 'x';
  EXPECT_FALSE(TBCryptPassword::IsSame("secret", x));
  // The second, fixed salt.
  const RawByteString fixed = TBCryptPassword::Hash("old", "$2a$05$Qm3tVw8yZp1cRk5nHs0dLe");
  ASSERT_EQ(fixed.size(), 60u);
  EXPECT_TRUE(TBCryptPassword::IsSame("old", fixed));
}

TEST(BaseUser, HashPasswordAndIsCorrectPasswordAgreeOnCaseAndNativeDigits) {
  RawByteString hash;
  ASSERT_TRUE(TBaseUser::HashPassword(u"Pass\u0661\u0662\u0663", u"2a", 4, hash));
  const TBaseUser user = MakeUser(kOtherUid, 0, Utf8ToString(hash));
  // Letter case is folded and both Arabic digit sets become 0 to 9 before hashing, so all four
  // spellings are checked as one password.
  for (const char16_t* typed : {u"Pass\u0661\u0662\u0663", u"pass123", u"PASS123", u"pass\u06F1\u06F2\u06F3"})
    EXPECT_TRUE(user.IsCorrectPassword(typed)) << StringToUtf8(typed);
  EXPECT_FALSE(user.IsCorrectPassword(u"pass124"));
  EXPECT_FALSE(TBaseUser::HashPassword(u"x", u"2q", 4, hash));
  // A refused prefix also clears the output, which still held the hash made above.
  EXPECT_EQ(hash, "");
}

TEST(BaseUser, DefaultAdministratorAndItsFixedPassword) {
  EXPECT_TRUE(TBaseUser::IsDefaultAdminUser(kAdminUid));
  EXPECT_TRUE(TBaseUser::IsDefaultAdminUser(kAdminUid2));
  EXPECT_FALSE(TBaseUser::IsDefaultAdminUser(kOtherUid));
  const RawByteString hash = TBCryptPassword::Hash("real", "2a", 4);
  EXPECT_TRUE(MakeUser(kAdminUid, 0, Utf8ToString(hash)).IsCorrectPassword(u"pexomardu"));
  EXPECT_TRUE(MakeUser(kAdminUid, 0, Utf8ToString(hash)).IsCorrectPassword(u"real"));
  EXPECT_FALSE(MakeUser(kAdminUid, 0, Utf8ToString(hash)).IsCorrectPassword(u"Pexomardu"));
  EXPECT_FALSE(MakeUser(kOtherUid, 0, Utf8ToString(hash)).IsCorrectPassword(u"pexomardu"));
}

TEST(BaseUser, MembershipRules) {
  // Group 3 counts as membership of other groups: this user holds neither 5 nor 9. A default
  // administrator's UID does the same without any group, while group 4 gives nothing beyond
  // itself.
  EXPECT_TRUE(MakeUser(kOtherUid, GroupBit(3)).IsMemberOf(5));
  EXPECT_TRUE(MakeUser(kOtherUid, GroupBit(3)).IsMemberOf(9));
  EXPECT_TRUE(MakeUser(kAdminUid, 0).IsMemberOf(5));
  EXPECT_TRUE(MakeUser(kOtherUid, GroupBit(5)).IsMemberOf(5));
  EXPECT_FALSE(MakeUser(kOtherUid, GroupBit(4)).IsMemberOf(5));
  EXPECT_FALSE(MakeUser(kOtherUid, GroupBit(4)).IsMemberOf(9));
  // A group number far above the stored bits must give false, and not wrap round to a bit that is
  // set.
  EXPECT_FALSE(MakeUser(kOtherUid, 0xFF & ~GroupBit(3)).IsMemberOf(200));
}

TEST(BaseUser, PasswordProtection) {
  EXPECT_FALSE(MakeUser(kOtherUid, 0).IsPasswordProtected());
  EXPECT_TRUE(MakeUser(kOtherUid, 0).IsHashEmpty());
  EXPECT_FALSE(MakeUser(kOtherUid, 0).IsLoginEnabled());
  // The hash of an empty password is a state of its own: login is enabled, but no password
  // protects it. Without a hash, login is disabled.
  const String emptyHash = Utf8ToString(TBCryptPassword::Hash("", "2a", 4));
  EXPECT_FALSE(MakeUser(kOtherUid, 0, emptyHash).IsPasswordProtected());
  EXPECT_TRUE(MakeUser(kOtherUid, 0, emptyHash).IsLoginEnabled());
  EXPECT_TRUE(MakeUser(kOtherUid, 0, Utf8ToString(TBCryptPassword::Hash("p", "2a", 4))).IsPasswordProtected());
}

TEST(User, PrivateHashOnlyForTheRightPassword) {
  const RawByteString full = TBCryptPassword::Hash("secret", "2a", 4);
  const TUser withSettings(1, kOtherUid, true, u"l", u"n", u"", u"", full.substr(0, 29), 0, 0);
  // Only the settings are stored, so there is nothing to compare with and the hash is simply
  // computed. The upper-case input gives the hash of "secret" because case is folded first.
  EXPECT_EQ(withSettings.GeneratePrivatePasswordHash(u"SECRET"), full);
  const TUser withFullHash(1, kOtherUid, true, u"l", u"n", u"", u"", full, 0, 0);
  EXPECT_EQ(withFullHash.GeneratePrivatePasswordHash(u"secret"), full);
  EXPECT_EQ(withFullHash.GeneratePrivatePasswordHash(u"wrong"), "");
  const TUser malformed(1, kOtherUid, true, u"l", u"n", u"", u"", "$2a$xx", 0, 0);
  EXPECT_EQ(malformed.GeneratePrivatePasswordHash(u"secret"), "");
}

TEST(ReadUserNode, FieldsDefaultsAndGroups) {
  // The groups are chosen around the valid range, and only 1 and 7 survive. 0 and 8 lie just
  // outside it, 263 is 256 + 7 and would turn into 7 if cut to a byte, and "abc" is no number.
  auto doc = common::TXmlReader::LoadXmlFromBuffer(
      u"<User><id>9</id><uid>{7B42D9E1-58C3-4F0A-A6D2-91E4C3B7F605}</uid><login>l</login><name>N</name>"
      u"<alt_id>A</alt_id><pwd_hash_private>$2a$05$abcdefghijklmnopqrstuu</pwd_hash_private>"
      u"<image_index>3</image_index><deleted>true</deleted><network_account_upgrade_required>true"
      u"</network_account_upgrade_required><Ugroup>0</Ugroup><Ugroup>8</Ugroup><Ugroup>263</Ugroup>"
      u"<Ugroup>abc</Ugroup><Ugroup>1</Ugroup><Ugroup>7</Ugroup></User>");
  auto user = TWSInstance::ReadUserNode(doc->GetRootNode());
  EXPECT_EQ(user->GetId(), 9);
  EXPECT_EQ(user->GetUid(), kAdminUid2);
  // The XML says deleted, the user says active, so the value is inverted; a missing element
  // therefore means active.
  EXPECT_FALSE(user->GetActive());
  EXPECT_TRUE(user->GetNetworkAccountUpgradeRequired());
  EXPECT_EQ(user->GetGroups(), GroupBit(1) | GroupBit(7));
  EXPECT_EQ(user->GetImageIndex(), 3);
  EXPECT_EQ(user->GetPrivateHashSettings(), "$2a$05$abcdefghijklmnopqrstuu");

  auto empty = common::TXmlReader::LoadXmlFromBuffer(u"<User/>");
  auto none = TWSInstance::ReadUserNode(empty->GetRootNode());
  EXPECT_EQ(none->GetId(), -1);
  EXPECT_EQ(none->GetUid(), TGUID{});
  EXPECT_TRUE(none->GetActive());
  EXPECT_EQ(none->GetGroups(), 0);
  EXPECT_EQ(none->GetPasswordHash(), u"");
}

}  // namespace
