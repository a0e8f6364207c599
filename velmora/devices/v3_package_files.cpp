/*
 * Turns the nodes of a revision document into the binary and image files of the legacy package,
 * and supplies the schema statements and rights lists that go with them. The writers build their
 * content in memory with the small Put helpers and hand it to WriteFile in one piece. They look
 * only at direct children of a node; CollectV3Parts alone descends through nested groups. Content
 * that cannot be represented ends in ERevisionV3Error, and files written before that stay for the
 * caller to remove.
 */
#include "velmora/devices/v3_package_files.h"

#include <algorithm>
#include <cstring>

#include "libs/common/xml_child_values.h"
#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_streaming.h"
#include "libs/typs/eventlog.h"
#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_base64.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "velmora/devices/param_block.h"
#include "velmora/services/web_service.h"

#include <zlib.h>

namespace velmora {

using namespace platform::rtl;
using common::TXmlNode;

namespace {

// Low byte first, whatever the machine: 0x01020304 is written as 04 03 02 01.
void PutU32(RawByteString& AOut, uint32_t AValue) {
  for (int i = 0; i < 4; ++i) AOut += static_cast<char>(AValue >> (8 * i));
}

void PutGUID(RawByteString& AOut, const TGUID& AGuid) {
  uint8_t b[16];
  devices::GUIDToBytes(AGuid, b);
  AOut.append(reinterpret_cast<const char*>(b), 16);
}

// The file is created before the size test, so empty content still gives a file of zero length.
void WriteFile(StringView ABuildDir, StringView AName, const RawByteString& ABytes) {
  TFileStream file(CombinePath(ABuildDir, AName), TFileStream::fmCreate);
  if (!ABytes.empty()) file.WriteBuffer(ABytes.data(), static_cast<int32_t>(ABytes.size()));
}

std::vector<const TXmlNode*> Children(const TXmlNode* ANode, StringView AName) {
  std::vector<const TXmlNode*> out;
  for (const TXmlNode* c : ANode->ChildNodes)
    if (c->GetName() == AName) out.push_back(c);
  return out;
}

void CollectParts(const TXmlNode* AGroup, std::vector<const TXmlNode*>& AParts) {
  for (const TXmlNode* p : Children(AGroup, u"Part")) AParts.push_back(p);
  for (const TXmlNode* g : Children(AGroup, u"Group")) CollectParts(g, AParts);
}

// The bytes of the 16-byte key field: at most 15 bytes of UTF-8, zero padded.
void PutKey(RawByteString& AOut, std::string_view AKey) {
  char key[16] = {};
  std::memcpy(key, AKey.data(), std::min<size_t>(AKey.size(), 15));
  AOut.append(key, 16);
}

// Layout: 16-byte GUID, number of rights, the rights as 16-byte keys, number of attributes, then
// per attribute its key, length and text. A user without name and ident, in group 1 and with image
// index 7, takes 16 + 4 + 16 + 4 + 16 + 4 + 2 = 62 bytes.
RawByteString UserBlock(const TUser& AUser, const TXmlNode* ANode) {
  RawByteString block;
  PutGUID(block, AUser.GetUid());
  std::vector<int32_t> groups;
  // An unreadable group number becomes 0, which V3RightsOfGroups passes over.
  for (const TXmlNode* g : Children(ANode, u"Ugroup")) groups.push_back(StrToIntDef(Trim(g->GetInnerText()), 0));
  const auto rights = V3RightsOfGroups(groups);
  PutU32(block, static_cast<uint32_t>(rights.size()));
  for (const std::string& r : rights) PutKey(block, r);
  std::vector<std::pair<std::string, String>> attributes;
  if (!AUser.GetName().empty()) attributes.push_back({"name", AUser.GetName()});
  if (!AUser.GetAltId().empty()) attributes.push_back({"ident", AUser.GetAltId()});
  const String image = IntToStr(AUser.GetImageIndex());
  attributes.push_back({"img", image});
  PutU32(block, static_cast<uint32_t>(attributes.size()));
  for (const auto& [key, value] : attributes) {
    PutKey(block, key);
    // The length counts UTF-16 units, not bytes: "AB" is stored as 2 followed by four bytes, low
    // byte first.
    PutU32(block, static_cast<uint32_t>(value.size()));
    for (char16_t c : value) block += static_cast<char>(c & 0xFF), block += static_cast<char>(c >> 8);
  }
  return block;
}

// A "uid" text of the revision, braces optional; the null GUID otherwise.
TGUID UidOf(const TXmlNode* ANode) {
  String text;
  common::TryGetChildText(ANode, u"uid", text);
  // 36 characters is the length of a GUID without braces; the parser is given the form with them.
  const auto uid = TryStringToGUID(text.size() == 36 ? u"{" + text + u"}" : text);
  return uid ? *uid : GUID_NULL;
}

RawByteString Md5Bytes(std::string_view ABytes) {
  const RawByteString hex = StringToUtf8(platform::net::MD5HashAsHex(ABytes));
  RawByteString out;
  // Two hex digits make one byte, so the 32 digits of an MD5 become 16 bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

// The writers use this to tell elements with content from empty ones. Most skip an empty element,
// but an empty user ends the build.
bool HasChildElements(const TXmlNode* ANode) {
  for (const TXmlNode* c : ANode->ChildNodes)
    if (!c->GetName().empty() && c->CanHaveChildren()) return true;
  return false;
}

std::vector<const TXmlNode*> CollectV3Parts(const TXmlNode* ARoot) {
  std::vector<const TXmlNode*> parts;
  for (const TXmlNode* g : Children(ARoot, u"Group")) CollectParts(g, parts);
  return parts;
}

// The group number is the index into the table, hence the empty row 0; numbers outside 1 to 4 add
// nothing. Groups {4, 3} give designer-edit first, then ae-normal, ae-adv, ae-calib,
// lnchr-sysadmin and lnchr-explorer, without a second designer-edit.
std::vector<std::string> V3RightsOfGroups(const std::vector<int32_t>& AGroups) {
  static const std::vector<std::string> kRights[] = {
      {},
      {"ae-normal"},
      {"ae-normal", "ae-adv", "ae-calib"},
      {"ae-normal", "ae-adv", "ae-calib", "designer-edit", "lnchr-sysadmin", "lnchr-explorer"},
      {"designer-edit"},
  };
  std::vector<std::string> rights;
  for (int32_t g : AGroups) {
    if (g < 1 || g > 4) continue;
    for (const std::string& r : kRights[g])
      if (std::find(rights.begin(), rights.end(), r) == rights.end()) rights.push_back(r);
  }
  return rights;
}

void WriteV3Images(const std::vector<const TXmlNode*>& AParts, StringView AImagesDir) {
  for (const TXmlNode* part : AParts) {
    for (const TXmlNode* image : Children(part, u"Image")) {
      if (!HasChildElements(image)) continue;
      const TGUID uid = UidOf(image);
      const RawByteString bytes = DecodeBase64(StringToUtf8(common::GetChildString(image, u"data", u"")));
      common::GetChildUInt32(image, u"crc32", 0);  // carried along, not checked
      // The extension follows from the format found in the bytes themselves, not from anything the
      // document says. The decoded bytes are then written unchanged.
      g32::TG32BufferStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
      int32_t format = 0, width = 0, height = 0;
      if (!g32::ReadImageDimensions(&stream, format, width, height))
        throw ERevisionV3Error(Format(u"Cannot read image data (id: %s)", {GUIDToString(uid)}));
      String ext;
      if (format == g32::ifPNG)
        ext = u".png";
      else if (format == g32::ifJPEG)
        ext = u".jpg";
      else
        throw ERevisionV3Error(Format(u"Unknown image type (%d)", {format}));
      WriteFile(AImagesDir, GUIDToString(uid) + ext, bytes);
    }
  }
}

void WriteV3UserFiles(const TXmlNode* ARoot, StringView ABuildDir) {
  struct TEntry {
    std::unique_ptr<TUser> User;
    const TXmlNode* Node;
  };
  std::vector<TEntry> users;
  for (const TXmlNode* node : Children(ARoot, u"User")) users.push_back({TWSInstance::ReadUserNode(node), node});

  RawByteString bc;
  uint32_t bcCount = 0;
  // The default administrator is still in the list here, so that hash goes into this file too.
  // Users awaiting the network account upgrade, or lacking a GUID or hash, are left out and not
  // counted.
  for (const TEntry& e : users) {
    if (e.User->GetNetworkAccountUpgradeRequired()) continue;
    if (e.User->GetUid() == GUID_NULL || e.User->GetPasswordHash().empty()) continue;
    PutGUID(bc, e.User->GetUid());
    // The hash follows the GUID directly, without a length or terminator.
    bc += StringToUtf8(e.User->GetPasswordHash());
    ++bcCount;
  }
  RawByteString counted;
  PutU32(counted, bcCount);
  WriteFile(ABuildDir, u"users-v4.bc", counted + bc);

  std::unique_ptr<TUser> admin;
  for (auto it = users.begin(); it != users.end(); ++it) {
    const TUser& u = *it->User;
    constexpr StringView kSource = u"TV3RevisionCreater.WriteUserFiles";
    typs::WriteLogEntry(typs::llDebug, kSource, u"User.Name", u.GetName());
    typs::WriteLogEntry(typs::llDebug, kSource, u"User.Login", u.GetLogin());
    typs::WriteLogEntry(typs::llDebug, kSource, u"User.Uid", GUIDToString(u.GetUid()));
    // The administrator is taken out so that the shared file below does not list that account.
    // Erasing invalidates the iterator and the loop must stop there; only the first match is
    // taken.
    if (u.IsDefaultAdminUser()) {
      admin = std::move(it->User);
      users.erase(it);
      break;
    }
  }

  // The header is 20 bytes: eight letters and three numbers. The last number is the user count,
  // known only after the loop, so the blocks are gathered separately.
  RawByteString shared("USERINFO");
  PutU32(shared, 1);
  PutU32(shared, 0);
  RawByteString blocks;
  uint32_t count = 0;
  for (const TEntry& e : users) {
    if (e.User->GetNetworkAccountUpgradeRequired()) continue;
    if (!HasChildElements(e.Node)) throw ERevisionV3Error(u"A user of the revision has no content.");
    const RawByteString block = UserBlock(*e.User, e.Node);
    // The length and the MD5 cover the block alone. A block of 62 bytes therefore takes 4 + 16 +
    // 62 = 82 bytes in the file.
    PutU32(blocks, static_cast<uint32_t>(block.size()));
    blocks += Md5Bytes(block);
    blocks += block;
    ++count;
  }
  PutU32(shared, count);
  WriteFile(ABuildDir, u"users-shared.dat", shared + blocks);

  // Checked last, so both users files already exist when this throws.
  if (!admin) throw ERevisionV3Error(u"Could not read admin user password");
  if (admin->GetPasswordHash().empty()) throw ERevisionV3Error(u"The default administrator has no password hash.");
  WriteFile(ABuildDir, u"admin-pwd.dat", StringToCp1252(admin->GetPasswordHash()));
}

// After the magic number each record holds the payload length, the tag, the payload and a CRC. The
// length leaves out the tag, while the CRC includes it: a payload of 40 bytes takes 4 + 4 + 40 + 4
// = 52 bytes. No record count is stored.
void WriteV3Reasons(const TXmlNode* ARoot, StringView ABuildDir) {
  RawByteString out;
  PutU32(out, ReasonsFileMagic);
  for (const TXmlNode* node : Children(ARoot, u"Reason")) {
    // A reason without a type counts as type 1. Types 1 and 2 are stored as 0 and 1.
    const int32_t type = common::GetChildInteger(node, u"type", 1);
    if (type != 1 && type != 2) continue;
    devices::TParamBlock block;
    block.WriteGUIDParam(0, UidOf(node));
    block.WriteIntegerParam(1, type == 1 ? 0 : 1);
    block.WriteStringParam(2, common::GetChildString(node, u"caption", u""));
    block.WriteStringParam(3, u"");
    TMemoryStream payload;
    block.SaveToStream(payload);
    RawByteString tagged;
    PutU32(tagged, ReasonRecordTag);
    tagged += payload.Data();
    PutU32(out, static_cast<uint32_t>(payload.Data().size()));
    out += tagged;
    PutU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(tagged.data()),
                                             static_cast<uInt>(tagged.size()))));
  }
  WriteFile(ABuildDir, u"reasons.dat", out);
}

}  // namespace velmora

#include "platform/rtl/rtl_resources.h"

namespace velmora {

std::vector<String> V3SchemaStatements() {
  using namespace platform::rtl;
  const HRSRC res = FindResourceW(HInstance, u"V3_TEMPLATE_SCHEMA", u"RCDATA");
  if (!res) throw ERevisionV3Error(u"The database schema is missing from the program.");
  const auto* data = static_cast<const char*>(LockResource(LoadResource(HInstance, res)));
  // Resource data has no terminating zero, so its size must set the end of the text.
  const String text = Utf8ToString(std::string_view(data, SizeofResource(HInstance, res)));
  std::vector<String> statements;
  // The split knows nothing of quotes or comments, so the schema must not contain a semicolon
  // inside either.
  for (const String& piece : SplitString(text, u';')) {
    String s = Trim(piece);
    if (!s.empty()) statements.push_back(std::move(s));
  }
  return statements;
}

}  // namespace velmora
