/*
 * Exercises the user and group calls against the fixture's test server, checking both the results
 * and the requests that were sent. Rule and Control change how the server answers, and the request
 * log shows method, path, query and XML body. Because OnlyRequest and the request counts read that
 * log, tests clear it before a call they want to see alone. Changes are then confirmed by reading
 * the list again or by signing in through a second client.
 */
#include "velmora/services/ws_users.h"

#include "platform/rtl/rtl_base64.h"
#include "shared/transfer/user_serializer.h"
#include "velmora/services/tests/ws_test_support.h"

namespace velmora::test {
namespace {

using namespace platform::rtl;

class UsersServiceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The group list outlives a single call, so it is dropped here; otherwise a list fetched by an
    // earlier test would hide the requests this one counts.
    ClearUserGroups();
  }
  // Returns a pointer still owned by the list, or null when no login matches exactly. Refilling
  // the list may destroy the user behind it, so tests copy the id out before the next GetUsers.
  TUser* Find(TUsers& users, StringView login) {
    for (auto& u : users) {
      if (u->GetLogin() == login) return u.get();
    }
    return nullptr;
  }
};

TEST_F(UsersServiceTest, GroupsAreCachedForTheRun) {
  Rule("path=/ugroups&status=403&errors=Not now");
  EXPECT_TRUE(GetUserGroups().empty());
  const TUserGroupList groups = GetUserGroups();  // the refusal left the cache empty: asked again
  ASSERT_EQ(groups.size(), 7u);
  // Groups are numbered from 1 and positions from 0, so index 2 holds group 3.
  EXPECT_EQ(groups[2].Group, 3);
  EXPECT_EQ(groups[2].Description, u"Administrators");
  EXPECT_EQ(GetUserGroupDescription(6), u"Synchronization");
  EXPECT_EQ(GetUserGroupDescription(9), u"");
  const auto requests = Requests();
  // One request was refused and one filled the cache; the two description lookups, including the
  // unknown number 9, sent nothing.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/ugroups");
}

TEST_F(UsersServiceTest, ListsAndTheSignInRule) {
  TUsers users;
  GetUsers(false, false, users);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(OnlyRequest().query, "");
  TUser* viewer = Find(users, u"viewer");
  ASSERT_NE(viewer, nullptr);
  const int32_t viewerId = viewer->GetId();
  // Deleting only deactivates: the plain list drops to two users, while the list asked for with
  // inactive=yes still has viewer, with GetActive false.
  DeleteUser(viewerId);
  GetUsers(false, false, users);
  EXPECT_EQ(users.size(), 2u);
  ClearLog();
  GetUsers(true, false, users);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(OnlyRequest().query, "inactive=yes");
  EXPECT_FALSE(Find(users, u"viewer")->GetActive());

  struct Case {
    const char* header;
    // Only the exact texts "false" and "0" withhold the list from the sign-in call. "FALSE" and
    // "no" do not, so the comparison is case-sensitive and takes no other word for a refusal.
    bool withheld;
  } cases[] = {{"false", true}, {"0", true}, {"no", false}, {"FALSE", false}, {"", false}, {"1", false}};
  for (const Case& c : cases) {
    Control(std::string("/_control/services?login_user_enum=") + c.header);
    GetUsers(false, true, users);
    EXPECT_EQ(users.empty(), c.withheld) << c.header;
    GetUsers(false, false, users);
    EXPECT_EQ(users.size(), 2u) << "the users page always gets the list";
  }

  Rule("path=/users&status=403");
  // The list still holds two users from the loop; a refusal must empty it, not leave the old
  // entries standing.
  GetUsers(false, false, users);
  EXPECT_TRUE(users.empty());
}

TEST_F(UsersServiceTest, CreateSendsTheUserAndItsGroups) {
  const TGUID uid = StringToGUID(u"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}");
  // 60 bytes of password: more than 57, so its Base64 breaks the line.
  const String password = u"Schweißpunkt-Prüfung/Linie 4 – Spätschicht 2026, Halle Süd!!";
  ASSERT_GT(StringToUtf8(password).size(), 57u);
  // Bit n of the mask stands for group n: (1 << 2) | (1 << 5) is 36, which goes out as the Ugroup
  // children 2 and 5.
  const int32_t id = CreateUser(u"", u"Olli Operator", password, TUserGroups((1 << 2) | (1 << 5)), 4, u"7042", uid);
  EXPECT_GT(id, 0);
  const TLoggedRequest r = OnlyRequest();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/users");
  auto doc = r.Doc();
  const common::TXmlNode* root = doc->GetRootNode();
  EXPECT_EQ(ChildNames(root), "User Ugroup");
  EXPECT_EQ(ChildNames(root->FindChildNode(u"User")), "name uid alt_id image_index pw64") << "no login when empty";
  // The GUID travels without the braces it was parsed with.
  EXPECT_EQ(root->FindChildNode(u"User/uid")->GetInnerText(), u"3F2504E0-4F89-41D3-9A0C-0305E82C3301");
  const String pw64 = root->FindChildNode(u"User/pw64")->GetInnerText();
  // The encoder puts a CRLF into the long text, and decoding must pass over it to give back the
  // same UTF-8 bytes.
  EXPECT_NE(pw64.find(u"\r\n"), String::npos);
  EXPECT_EQ(DecodeBase64(StringToUtf8(pw64)), StringToUtf8(password)) << "the password as typed";
  const common::TXmlNode* groups = root->FindChildNode(u"Ugroup");
  ASSERT_EQ(groups->GetChildNodeCount(), 2);
  EXPECT_EQ(groups->ChildNodes[0]->GetInnerText(), u"2");
  EXPECT_EQ(groups->ChildNodes[1]->GetInnerText(), u"5");

  TUsers users;
  GetUsers(false, false, users);
  ASSERT_EQ(users.size(), 4u);
  const TUser* created = users.back().get();
  EXPECT_EQ(created->GetId(), id);
  EXPECT_EQ(created->GetUid(), uid);
  EXPECT_EQ(created->GetName(), u"Olli Operator");
  EXPECT_EQ(created->GetImageIndex(), 4);
  EXPECT_TRUE(created->IsMemberOf(5));
  EXPECT_FALSE(created->IsMemberOf(3));

  // With a login it is sent last, and the new user can sign in.
  CreateUser(u"mia", u"Mia Meister", u"Gel&Probe", TUserGroups(1 << 1), 0, u"", CreateGUID());
  EXPECT_EQ(ChildNames(Requests().back().Doc()->GetRootNode()->FindChildNode(u"User")),
            "name uid alt_id image_index pw64 login");
  // A separate client holds its own token, so this sign-in proves the stored password without
  // touching the session the other calls use.
  TWSInstance other(Str(FServer->Base()), true, 0);
  EXPECT_TRUE(other.LoginToWebService(u"mia", u"Gel&Probe"));
}

TEST_F(UsersServiceTest, ChangesAndTheirRefusals) {
  TUsers users;
  GetUsers(false, false, users);
  // Ids are taken up front because the update below changes the login inspector to ines, after
  // which the old login finds nothing.
  const int32_t inspector = Find(users, u"inspector")->GetId();
  const int32_t admin = Find(users, u"admin")->GetId();

  ClearLog();
  UpdateUser(inspector, u"ines", u"Ines Ingenieur", TUserGroups(1 << 4), 7, u"7001");
  TLoggedRequest r = OnlyRequest();
  EXPECT_EQ(r.path, "/users/" + std::to_string(inspector));
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()), "User Ugroup");
  // An update sends neither uid nor password, and login comes first here, whereas creating a user
  // sends it last.
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()->FindChildNode(u"User")), "login name alt_id image_index");
  GetUsers(false, false, users);
  EXPECT_EQ(Find(users, u"ines")->GetName(), u"Ines Ingenieur");

  ClearLog();
  ChangeUserPassword(inspector, u"Neues Passwort");
  r = OnlyRequest();
  EXPECT_EQ(r.path, "/users/change_password/" + std::to_string(inspector));
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()->FindChildNode(u"User")), "pw64");
  TWSInstance other(Str(FServer->Base()), true, 0);
  EXPECT_TRUE(other.LoginToWebService(u"ines", u"Neues Passwort"));

  ClearLog();
  DeleteUser(inspector);
  EXPECT_EQ(OnlyRequest().method, "DELETE");
  ClearLog();
  RestoreUser(inspector);
  r = OnlyRequest();
  EXPECT_EQ(r.path, "/users/restore/" + std::to_string(inspector));
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()), "activate");
  GetUsers(false, false, users);
  EXPECT_NE(Find(users, u"ines"), nullptr);

  // The messages name a user by the display name learned from lists read earlier. User 9999 was
  // never read, so its number is used instead.
  EXPECT_EQ(MessageOf<EUserUpdateFailed>([&] { DeleteUser(admin); }), "The server refused deleting user \u201CAdministrator\u201D (403 Forbidden: \u201CYou cannot delete "
            "yourself.\u201D). The change was not made.");
  EXPECT_EQ(MessageOf<EUserUpdateFailed>([&] { UpdateUser(9999, u"x", u"X", 0, 0, u""); }), "The server refused saving changes to user 9999 (403 Forbidden: \u201CUser not found.\u201D). The "
            "change was not made.");
  // A blank name and a taken login are both refused, and one message carries both complaints.
  EXPECT_EQ(MessageOf<EUserUpdateFailed>([&] { CreateUser(u"admin", u"", u"pw", 0, 0, u"", CreateGUID()); }),
            "The server refused adding a new user (403 Forbidden: \u201CName cannot be blank. Login has already "
            "been taken.\u201D). The change was not made.");
  EXPECT_EQ(MessageOf<EUserUpdateFailed>([&] { ChangeUserPassword(inspector, u""); }), "The server refused changing the password of user \u201CInes Ingenieur\u201D (403 Forbidden: "
            "\u201CPassword cannot be blank.\u201D). The change was not made.");
  // An empty errors element gives no server text to quote, so the message falls back to the status
  // alone.
  Rule("path=/users/restore/" + std::to_string(inspector) + "&status=403&body=<response><errors/></response>");
  EXPECT_EQ(MessageOf<EUserUpdateFailed>([&] { RestoreUser(inspector); }),
            "The server refused restoring user \u201CInes Ingenieur\u201D (403 Forbidden). The change was not made.");
}

TEST_F(UsersServiceTest, ServerListHashIsTheUsersFileHash) {
  TUsers users;
  GetUsers(false, false, users);
  // These pointers are borrowed from users, which must stay unchanged until the hash is computed.
  std::vector<TBaseUser*> list;
  for (const auto& u : users) list.push_back(u.get());
  const uint32_t expected = transfer::TUserSerializer::HashUserList(list);
  const uint32_t hash = GetServerUserListHash();
  EXPECT_EQ(hash, expected);

  const int32_t viewer = Find(users, u"viewer")->GetId();
  // Only the login may differ in effect here: name and groups have to repeat what the server
  // already holds, or the hash would move for another reason. The next update changes just the
  // name, and the hash must follow.
  UpdateUser(viewer, u"vik", u"Viktor Viewer", TUserGroups(1 << 7), 0, u"");
  EXPECT_EQ(GetServerUserListHash(), hash) << "the login is not part of the hash";
  UpdateUser(viewer, u"vik", u"Viktor V. Viewer", TUserGroups(1 << 7), 0, u"");
  EXPECT_NE(GetServerUserListHash(), hash);

  Rule("path=/users&body=<response><total>0</total></response>");
  // An accepted answer without users still gives a fixed, nonzero hash.
  EXPECT_EQ(GetServerUserListHash(), 2166136261u);
}

}  // namespace
}  // namespace velmora::test
