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

constexpr uint32_t FnvOffsetBasis = 2166136261u;
constexpr uint32_t FnvPrime = 16777619u;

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

void SortUsers(std::vector<TBaseUser*>& users) {
  // Stable, so that users with the same uid keep their order and the file
  // comes out the same for the same list.
  std::stable_sort(users.begin(), users.end(), [](const TBaseUser* a, const TBaseUser* b) {
    return TUserSerializer::UidLess(a->GetUid(), b->GetUid());
  });
}

class TFnv1a {
 public:
  void Add(std::string_view bytes) {
    for (unsigned char c : bytes) FValue = (FValue ^ c) * FnvPrime;
  }
  void Add(uint8_t byte) { FValue = (FValue ^ byte) * FnvPrime; }
  uint32_t Value() const { return FValue; }

 private:
  uint32_t FValue = FnvOffsetBasis;
};

uint32_t HashSorted(const std::vector<TBaseUser*>& users) {
  TFnv1a hash;
  for (const TBaseUser* user : users) {
    VELMORA_ASSERT(user != nullptr, "TUserSerializer.HashUserList: unassigned user");
    hash.Add(StringToUtf8(user->GetAltId()));
    hash.Add(static_cast<uint8_t>(user->GetGroups()));
    const uint32_t imageIndex = static_cast<uint32_t>(user->GetImageIndex());
    for (int shift = 0; shift < 32; shift += 8) hash.Add(static_cast<uint8_t>(imageIndex >> shift));
    hash.Add(StringToUtf8(user->GetName()));
    hash.Add(StringToUtf8(user->GetPasswordHash()));
    for (uint8_t b : UidBytes(user->GetUid())) hash.Add(b);
  }
  return hash.Value();
}

}  // namespace

bool TUserSerializer::UidLess(const TGUID& a, const TGUID& b) { return UidBytes(a) < UidBytes(b); }

uint32_t TUserSerializer::HashUserList(std::vector<TBaseUser*>& users) {
  SortUsers(users);
  return HashSorted(users);
}

uint32_t TUserSerializer::HashUserList(std::span<TBaseUser* const> users) {
  std::vector<TBaseUser*> copy(users.begin(), users.end());
  return HashUserList(copy);
}

RawByteString TUserSerializer::SerializeUtf8(std::vector<TBaseUser*>& users, const TGUID& serverId) {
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
    for (int group = 1; group <= 7; ++group) {
      if (static_cast<uint8_t>(user->GetGroups()) & (1u << group)) common::AddChildInteger(groups, u"group", group);
    }
  }
  return doc.GetAsString();
}

String TUserSerializer::Serialize(std::vector<TBaseUser*>& users, const TGUID& serverId) {
  return Utf8ToString(SerializeUtf8(users, serverId));
}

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
  if (!typs::TryParseInt64(root->GetAttribute(u"hash"), value) || value < 0 || value > 0xFFFFFFFFll) return false;
  serverId = id;
  hash = static_cast<uint32_t>(value);
  return true;
}

bool TUserSerializer::IsValid(StringView data, TGUID& serverId, uint32_t& hash) {
  std::unique_ptr<TXmlDocument> doc;
  return IsValid(data, serverId, hash, doc);
}

TBaseUserList TUserSerializer::Deserialize(StringView data) {
  TBaseUserList result;
  TGUID serverId;
  uint32_t hash = 0;
  std::unique_ptr<TXmlDocument> doc;
  if (!IsValid(data, serverId, hash, doc)) return result;
  for (const TXmlNode* node : doc->GetRootNode()->GetChildNodesByName(u"user")) {
    bool complete = true;
    for (const char16_t* name : {u"uid", u"name", u"altid", u"image-index", u"password-hash"}) {
      complete = complete && node->FindChildNode(name) != nullptr;
    }
    if (!complete || node->FindChildNode(u"network_account_update_required") != nullptr) continue;
    const TGUID uid = StringToGUID(u"{" + common::GetChildString(node, u"uid", u"") + u"}");
    const int32_t imageIndex = StrToInt(common::GetChildString(node, u"image-index", u""));
    uint8_t groups = 0;
    if (const TXmlNode* groupsNode = node->FindChildNode(u"groups")) {
      for (const TXmlNode* group : groupsNode->GetChildNodesByName(u"group")) {
        const int32_t number = StrToInt(Trim(group->GetInnerText()));
        if (number >= 0 && number <= 7) groups |= static_cast<uint8_t>(1u << number);
      }
    }
    result.push_back(std::make_unique<TBaseUser>(
        uid, velmora::TUserGroups(groups), common::GetChildString(node, u"name", u""),
        common::GetChildString(node, u"login", u""), common::GetChildString(node, u"password-hash", u""),
        common::GetChildString(node, u"altid", u""), imageIndex));
  }
  return result;
}

}  // namespace transfer
