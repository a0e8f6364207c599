// Data-server calls about users and user groups: the group names (cached
// for the run), the user lists, the hash of the server's user list that the
// units' users file is compared with, and the changes to users.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "velmora/services/dm_users.h"

namespace velmora {

using platform::rtl::Exception;

struct TUserGroupListItem {
  uint8_t Group = 0;
  String Description;  // the server's name of the group
};
using TUserGroupList = std::vector<TUserGroupListItem>;

VELMORA_DECLARE_EXCEPTION(EUserUpdateFailed, Exception)

// Fills the group cache while it is empty; a refusal leaves it empty, so the
// next use asks again.
void LoadUserGroups();
TUserGroupList GetUserGroups();
String GetUserGroupDescription(uint8_t group);  // empty when unknown
void ClearUserGroups();                         // program end, tests

// The users in the server's order; deleted ones too with `includeInactive`.
// A sign-in list stays empty when the server withholds it (header
// "X-LoginUserEnum" "0" or "false"). A refusal gives an empty list.
void GetUsers(bool includeInactive, bool forSignIn, TUsers& users);
// The users-file hash of the server's active users.
uint32_t GetServerUserListHash();

// Refusals raise EUserUpdateFailed with the server's text.
int32_t CreateUser(StringView login, StringView name, StringView password, TUserGroups groups, int32_t imageIndex,
                   StringView altId, const platform::rtl::TGUID& uid);
void UpdateUser(int32_t id, StringView login, StringView name, TUserGroups groups, int32_t imageIndex,
                StringView altId);
void DeleteUser(int32_t id);
void RestoreUser(int32_t id);
void ChangeUserPassword(int32_t id, StringView password);

}  // namespace velmora
