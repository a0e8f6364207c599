/*
 * Reads users and user groups from the data server and sends changes to them. Group names are
 * fetched once into a cache shared by the whole process: the lookups fill it through
 * LoadUserGroups, and it stays until ClearUserGroups. User lists are fetched anew on each call.
 * Reads treat a refusal as nothing received, while changes raise EUserUpdateFailed.
 */
#include "velmora/services/ws_users.h"

#include "libs/common/xml_child_values.h"
#include "platform/rtl/rtl_base64.h"
#include "shared/transfer/user_serializer.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {

using namespace platform::rtl;

namespace {

TUserGroupList& GroupCache() {
  static TUserGroupList cache;
  return cache;
}

// {Ugroup}: one value per group 1 to 7 of the set, ascending.
void AddGroups(TWSRequest& request, TUserGroups groups) {
  request.AddNode(u"Ugroup");
  // Group n is bit n of the set, so bit 0 is never sent: a set of 0x0A gives the values 1 and 3.
  for (int group = 1; group <= 7; ++group) {
    if (static_cast<uint8_t>(groups) & (1u << group)) request.AddValue(u"Ugroup", group);
  }
}

// The password as typed, as UTF-8 in MIME Base64.
String Pw64(StringView password) { return Utf8ToString(EncodeBase64(StringToUtf8(password))); }

}  // namespace

void LoadUserGroups() {
  // An empty cache counts as not loaded, so an answer without groups is also asked for again.
  if (!GroupCache().empty()) return;
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"ugroups"), nullptr, response)) return;
  TUserGroupList groups;
  for (const common::TXmlNode* node : response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"Ugroup")) {
    // A node without an id gets -1, which the cast makes 255, outside the groups 1 to 7 that
    // AddGroups sends.
    groups.push_back(
        {static_cast<uint8_t>(common::GetChildInteger(node, u"id", -1)), common::GetChildString(node, u"name", u"")});
  }
  GroupCache() = std::move(groups);
}

TUserGroupList GetUserGroups() {
  LoadUserGroups();
  return GroupCache();
}

String GetUserGroupDescription(uint8_t group) {
  LoadUserGroups();
  for (const TUserGroupListItem& item : GroupCache()) {
    if (item.Group == group) return item.Description;
  }
  return String();
}

void ClearUserGroups() { GroupCache().clear(); }

void GetUsers(bool includeInactive, bool forSignIn, TUsers& users) {
  users.clear();
  IWSResponsePtr response;
  const String url = Client().BuildUrl(u"users", 0, includeInactive ? u"inactive=yes" : u"");
  if (!Client().SendRequest(httpGET, url, nullptr, response)) return;
  if (forSignIn) {
    const String allowed = response->GetHeaderValue(u"X-LoginUserEnum");
    // The header comes with the list itself, so the request is made first and its users are then
    // dropped. Without the header the list is let through.
    if (response->HasHeader(u"X-LoginUserEnum") && (allowed == u"0" || allowed == u"false")) return;
  }
  for (const common::TXmlNode* node : response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"User")) {
    users.push_back(Client().ReadUserNode(node));
  }
}

uint32_t GetServerUserListHash() {
  TUsers users;
  GetUsers(false, false, users);
  // HashUserList takes plain pointers; `users` keeps ownership and must outlive the call.
  std::vector<TBaseUser*> list;
  for (const auto& user : users) list.push_back(user.get());
  return transfer::TUserSerializer::HashUserList(list);
}

int32_t CreateUser(StringView login, StringView name, StringView password, TUserGroups groups, int32_t imageIndex,
                   StringView altId, const TGUID& uid) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"User");
  request->AddValue(u"name", name);
  request->AddValue(u"uid", uid);
  request->AddValue(u"alt_id", altId);
  request->AddValue(u"image_index", imageIndex);
  request->AddValue(u"pw64", Pw64(password));
  // The login is left out when empty, whereas UpdateUser sends it in any case.
  if (!login.empty()) request->AddValue(u"login", login);
  // Comes last because it opens a node of its own, after the values of the User node.
  AddGroups(*request, groups);
  // An answer without an id gives -1.
  return PostOrRaise<EUserUpdateFailed>(Client().BuildUrl(u"users"), request)->ReadValue(u"User/id", -1);
}

// Neither the uid nor the password is sent; a new password goes through ChangeUserPassword. The
// groups sent are the whole set, not a difference.
void UpdateUser(int32_t id, StringView login, StringView name, TUserGroups groups, int32_t imageIndex,
                StringView altId) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"User");
  request->AddValue(u"login", login);
  request->AddValue(u"name", name);
  request->AddValue(u"alt_id", altId);
  request->AddValue(u"image_index", imageIndex);
  AddGroups(*request, groups);
  PostOrRaise<EUserUpdateFailed>(Client().BuildUrl(u"users", id), request);
}

void DeleteUser(int32_t id) { SendOrRaise<EUserUpdateFailed>(httpDelete, Client().BuildUrl(u"users", id), nullptr); }

void RestoreUser(int32_t id) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"activate");
  PostOrRaise<EUserUpdateFailed>(Client().BuildUrl(u"users", id, u"", u"restore"), request);
}

void ChangeUserPassword(int32_t id, StringView password) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"User");
  request->AddValue(u"pw64", Pw64(password));
  PostOrRaise<EUserUpdateFailed>(Client().BuildUrl(u"users", id, u"", u"change_password"), request);
}

}  // namespace velmora
