// The users file that the units sign their operators in from (users.xml on
// a memory stick), and the hash of a user list that tells whether a unit's
// list is up to date. The same hash is computed over the data server's
// list, stored in the file and reported by the units, so its byte layout is
// fixed: see HashUserList.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_convert.h"
#include "shared/users/users_base.h"

namespace transfer {

using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;
using velmora::TBaseUser;

using TBaseUserList = std::vector<std::unique_ptr<TBaseUser>>;

class TUserSerializer {
 public:
  // 32-bit FNV-1a over the users sorted by the bytes of their uid: per user
  // the UTF-8 alternative id, the group byte, the image index (4 bytes,
  // little-endian), the UTF-8 name and password hash and the 16 uid bytes.
  // The login is not part of it. This form sorts the list in place.
  static uint32_t HashUserList(std::vector<TBaseUser*>& users);
  // Works on a sorted copy; the caller's order stays.
  static uint32_t HashUserList(std::span<TBaseUser* const> users);

  // The file's text; sorts the list in place.
  static String Serialize(std::vector<TBaseUser*>& users, const TGUID& serverId);
  // The same as UTF-8 bytes, as the file holds them.
  static platform::rtl::RawByteString SerializeUtf8(std::vector<TBaseUser*>& users, const TGUID& serverId);

  // The users of a valid file in file order; empty for any other text. A
  // uid, image index or group that is not a number raises EConvertError.
  static TBaseUserList Deserialize(StringView data);

  // Whether the text is a users file: root "qov-users" with a GUID
  // "server_uid" (braces optional) and a "hash" from 0 to 4294967295. The
  // hash is not compared with the users. Text that is not XML is no users
  // file (no exception); `doc` holds the parsed document when there is one.
  static bool IsValid(StringView data, TGUID& serverId, uint32_t& hash, std::unique_ptr<common::TXmlDocument>& doc);
  static bool IsValid(StringView data, TGUID& serverId, uint32_t& hash);

  // Byte order of the uid as it lies in memory (little-endian fields):
  // the order of the users in the hash and in the file.
  static bool UidLess(const TGUID& a, const TGUID& b);
};

}  // namespace transfer
