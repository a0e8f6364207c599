/*
 * Turns a list of users into a qov-users XML document with a 32-bit FNV-1a hash, and back. Writing
 * sorts the users by uid, hashes them in that order and then writes them in the same order, so the
 * same set of users with distinct uids gives the same document whatever order it came in. Reading
 * first checks the root element and its two attributes in IsValid, then converts each complete
 * user element. The stored hash is handed to the caller of IsValid as it stands; comparing it with
 * the users is left to that caller.
 */
#include "shared/transfer/user_serializer.h"

#include <algorithm>
#include <array>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader.h"
#include "libs/typs/number_text.h"
#include "platform/rtl/rtl_exception.h"

namespace transfer {

using namespace platform::rtl;
using common::TXmlDocument;
using common::TXmlNode;

namespace {

// The standard 32-bit FNV parameters. Other values would change the hash of each list, and with it
// no longer match files already written.
constexpr uint32_t FnvOffsetBasis = 2166136261u;
constexpr uint32_t FnvPrime = 16777619u;

// Gives the uid as it lies in little-endian memory, built with shifts so the host's byte order
// does not matter. 01000000-... starts with 00 00 00 01. Sorting and hashing both depend on this
// order.
std::array<uint8_t, 16> UidBytes(const TGUID& g) {
  return {static_cast<uint8_t>(g.D1),
          static_cast<uint8_t>(g.D1 >> 8),
          static_cast<uint8_t>(g.D1 >> 16),
          static_cast<uint8_t>(g.D1 >> 24),
          static_cast<uint8_t>(g.D2),
          static_cast<uint8_t>(g.D2 >> 8),
          static_cast<uint8_t>(g.D3),
          static_cast<uint8_t>(g.D3 >> 8),
          g.D4[0],
          g.D4[1],
          g.D4[2],
          g.D4[3],
          g.D4[4],
          g.D4[5],
          g.D4[6],
          g.D4[7]};
}

// Each uid is converted once and kept beside its pointer, which spares the conversion in each
// comparison. Arrays compare byte by byte as unsigned values.
void SortUsers(std::vector<TBaseUser*>& users) {
  std::vector<std::pair<std::array<uint8_t, 16>, TBaseUser*>> keyed;
  keyed.reserve(users.size());
  for (TBaseUser* user : users) {
    // Has to come before the first use of the pointer, in the next statement.
    VELMORA_ASSERT(user != nullptr, "TUserSerializer.HashUserList: unassigned user");
    keyed.emplace_back(UidBytes(user->GetUid()), user);
  }
  // Stable, so that users with the same uid keep their order and the file
  // comes out the same for the same list.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) users[i] = keyed[i].second;
}

class TFnv1a {
 public:
  // Reads the bytes as unsigned; with a signed char, UTF-8 bytes from 0x80 up would be
  // sign-extended and spoil the upper bits. The product wraps at 32 bits, as FNV intends.
  void Add(std::string_view bytes) {
    for (unsigned char c : bytes) FValue = (FValue ^ c) * FnvPrime;
  }
  void Add(uint8_t byte) { FValue = (FValue ^ byte) * FnvPrime; }
  uint32_t Value() const { return FValue; }

 private:
  uint32_t FValue = FnvOffsetBasis;
};

// Expects the users sorted. The order of the fields is part of the file format, so a new or moved
// field changes all hashes. The login is not hashed, so changing only a login keeps the hash.
uint32_t HashSorted(const std::vector<TBaseUser*>& users) {
  TFnv1a hash;
  for (const TBaseUser* user : users) {
    hash.Add(StringToUtf8(user->GetAltId()));
    hash.Add(static_cast<uint8_t>(user->GetGroups()));
    // Goes in as four bytes, lowest first; the conversion to unsigned gives -1 a defined pattern.
    const uint32_t imageIndex = static_cast<uint32_t>(user->GetImageIndex());
    for (int shift = 0; shift < 32; shift += 8) hash.Add(static_cast<uint8_t>(imageIndex >> shift));
    hash.Add(StringToUtf8(user->GetName()));
    hash.Add(StringToUtf8(user->GetPasswordHash()));
    for (uint8_t b : UidBytes(user->GetUid())) hash.Add(b);
  }
  return hash.Value();
}

}  // namespace

// The order SortUsers uses, which differs from that of the uid texts.
bool TUserSerializer::UidLess(const TGUID& a, const TGUID& b) { return UidBytes(a) < UidBytes(b); }

uint32_t TUserSerializer::HashUserList(std::vector<TBaseUser*>& users) {
  SortUsers(users);
  return HashSorted(users);
}

uint32_t TUserSerializer::HashUserList(std::span<TBaseUser* const> users) {
  std::vector<TBaseUser*> copy(users.begin(), users.end());
  // The named copy picks the vector overload, which sorts it; the caller's order stays untouched.
  return HashUserList(copy);
}

RawByteString TUserSerializer::SerializeUtf8(std::vector<TBaseUser*>& users, const TGUID& serverId) {
  // Must run before the loop below, because it also sorts users into the order in which they are
  // written.
  const uint32_t hash = HashUserList(users);
  TXmlDocument doc(u"qov-users");
  TXmlNode* root = doc.GetRootNode();
  root->SetAttribute(u"server_uid", GUIDToString(serverId));
  root->SetAttribute(u"hash", UIntToStr(hash));
  for (const TBaseUser* user : users) {
    TXmlNode* node = new TXmlNode(root, u"user");  // owned by the root
    common::AddChildGuid(node, u"uid", user->GetUid());
    common::AddChildText(node, u"name", user->GetName());
    common::AddChildText(node, u"login", user->GetLogin());
    common::AddChildText(node, u"altid", user->GetAltId());
    common::AddChildInteger(node, u"image-index", user->GetImageIndex());
    common::AddChildText(node, u"password-hash", user->GetPasswordHash());
    TXmlNode* groups = new TXmlNode(node, u"groups");
    // Group 0 is hashed with the rest of the byte but not written. A user without groups still
    // gets an empty groups element.
    for (int group = 1; group <= 7; ++group) {
      if (static_cast<uint8_t>(user->GetGroups()) & (1u << group)) common::AddChildInteger(groups, u"group", group);
    }
  }
  return doc.GetAsString();
}

String TUserSerializer::Serialize(std::vector<TBaseUser*>& users, const TGUID& serverId) {
  return Utf8ToString(SerializeUtf8(users, serverId));
}

// Sets serverId and hash only on success. The document is dropped at the start and stays null if
// the text does not parse, but it is left loaded when only the root or an attribute is refused.
bool TUserSerializer::IsValid(StringView data, TGUID& serverId, uint32_t& hash, std::unique_ptr<TXmlDocument>& doc) {
  doc.reset();
  try {
    doc = common::TXmlReader::LoadXmlFromBuffer(data);
  } catch (const common::EXmlException&) {
    return false;
  }
  const TXmlNode* root = doc ? doc->GetRootNode() : nullptr;
  if (root == nullptr || root->GetName() != u"qov-users") return false;
  TGUID id;
  if (!typs::TryParseGuid(root->GetAttribute(u"server_uid"), id)) return false;
  int64_t value = 0;
  // Parsed in 64 bits so that 4294967296 is seen as too large and does not wrap to 0.
  if (!typs::TryParseInt64(root->GetAttribute(u"hash"), value) || value < 0 || value > 0xFFFFFFFFll) return false;
  serverId = id;
  hash = static_cast<uint32_t>(value);
  return true;
}

bool TUserSerializer::IsValid(StringView data, TGUID& serverId, uint32_t& hash) {
  std::unique_ptr<TXmlDocument> doc;
  return IsValid(data, serverId, hash, doc);
}

// An invalid document and one without users both give an empty list; a caller that must tell them
// apart asks IsValid. A malformed uid or number raises EConvertError and no users are returned.
TBaseUserList TUserSerializer::Deserialize(StringView data) {
  TBaseUserList result;
  TGUID serverId;
  uint32_t hash = 0;
  std::unique_ptr<TXmlDocument> doc;
  if (!IsValid(data, serverId, hash, doc)) return result;
  for (const TXmlNode* node : doc->GetRootNode()->GetChildNodesByName(u"user")) {
    // One pass over the user's elements; the first of each name counts.
    enum { Uid, Name, Login, AltId, ImageIndex, PasswordHash, Groups, Flag, FieldCount };
    // The entries must stand in the order of the enum, since its values index both this table and
    // fields.
    static const StringView names[FieldCount] = {
        u"uid",         u"name",          u"login",  u"altid",
        u"image-index", u"password-hash", u"groups", u"network_account_update_required"};
    const TXmlNode* fields[FieldCount] = {};
    for (const TXmlNode* child : node->ChildNodes) {
      for (int i = 0; i < FieldCount; ++i) {
        if (fields[i] == nullptr && child->GetName() == names[i] && child->CanHaveChildren()) {
          fields[i] = child;
          break;
        }
      }
    }
    // Login and groups may be missing; the other five may not. The flag element skips the user by
    // being there, whatever it contains.
    if (!fields[Uid] || !fields[Name] || !fields[AltId] || !fields[ImageIndex] || !fields[PasswordHash] ||
        fields[Flag]) {
      continue;
    }
    // A missing field reads as empty text, which in practice concerns only the login.
    auto text = [&](int i) { return fields[i] ? Trim(fields[i]->GetInnerText()) : String(); };
    // The file holds the uid without braces, which StringToGUID needs.
    const TGUID uid = StringToGUID(u"{" + text(Uid) + u"}");
    const int32_t imageIndex = StrToInt(text(ImageIndex));
    uint8_t groups = 0;
    if (fields[Groups]) {
      for (const TXmlNode* group : fields[Groups]->ChildNodes) {
        if (group->GetName() != u"group") continue;
        const int32_t number = StrToInt(Trim(group->GetInnerText()));
        // A number outside 0 to 7 is ignored, while text that is no number has already raised
        // above. Group 5 sets 0x20, and a repeated group changes nothing.
        if (number >= 0 && number <= 7) groups |= static_cast<uint8_t>(1u << number);
      }
    }
    result.push_back(std::make_unique<TBaseUser>(uid, velmora::TUserGroups(groups), text(Name), text(Login),
                                                 text(PasswordHash), text(AltId), imageIndex));
  }
  return result;
}

}  // namespace transfer
