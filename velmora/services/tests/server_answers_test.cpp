// The test data server answers as the data server does where the client's
// paths depend on it: reads before sign-in, rights, missing entities, group
// deletion, column keys, joined locations, deleted records and the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/common/xml_dom.h"
#include "libs/typs/environment.h"
#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_products.h"
#include "velmora/services/ws_reasons.h"
#include "velmora/services/ws_revisions.h"
#include "velmora/services/ws_users.h"

namespace velmora {
namespace {

using platform::rtl::String;
using platform::rtl::StringToUtf8;

class ServerAnswers : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void TearDown() override {
    SetWebService(nullptr);
    ClearUserGroups();
    FClient.reset();
    FServer.reset();
    std::filesystem::remove_all(FCache);
  }
  // A fresh server and a client that is not signed in.
  void Start(std::vector<std::string> args) {
    SetWebService(nullptr);
    ClearUserGroups();
    FClient.reset();
    FServer = std::make_unique<qov::TTestServerProcess>(std::move(args));
    FClient = std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(FServer->Base()), true, 0);
    SetWebService(FClient.get());
    FCache = std::filesystem::path(::testing::TempDir()) / ("velmora-answers-cache-" + std::to_string(getpid()));
    typs::CacheFolder = platform::rtl::Utf8ToString(FCache.string() + "/");
  }
  std::string Control(const std::string& pathAndQuery) {
    return qov::ControlGet(FServer->Port(), pathAndQuery);
  }
  // The answer document of a GET through the client.
  IWSResponsePtr Get(const String& controller, const String& query = u"", int32_t id = 0) {
    IWSResponsePtr response;
    EXPECT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(controller, id, query), nullptr, response));
    return response;
  }
  static std::vector<std::string> Names(const common::TXmlNode* node, const String& child) {
    std::vector<std::string> names;
    for (const common::TXmlNode* c : node->ChildNodes)
      if (c->GetName() == child) names.push_back(StringToUtf8(c->FindChildNode(u"name")->GetInnerText()));
    return names;
  }

  std::unique_ptr<qov::TTestServerProcess> FServer;
  std::unique_ptr<TWSInstance> FClient;
  std::filesystem::path FCache;
};

// The shell reads the product tree, the sign-in list and the group names
// before anyone signs in; the own user needs a sign-in.
TEST_F(ServerAnswers, ReadsBeforeSignIn) {
  TProductIndex index;
  GetProductIndex(index);
  EXPECT_EQ(index.Groups.size(), 2u);
  EXPECT_EQ(index.Parts.size(), 1u);
  TUsers users;
  GetUsers(false, true, users);
  EXPECT_EQ(users.size(), 3u);
  EXPECT_EQ(GetUserGroupDescription(4), u"Template editors");
  EXPECT_THROW(FClient->GetSelfUser(), ENotLoggedIn);

  ASSERT_EQ(Control("/_control/services?login_user_enum=false"), "ok");
  GetUsers(false, true, users);
  EXPECT_TRUE(users.empty()) << "the server withholds the sign-in list";
  GetUsers(false, false, users);
  EXPECT_EQ(users.size(), 3u);
}

TEST_F(ServerAnswers, RequiringSignInAnswers302UntilSignedIn) {
  Start({"--require-login"});
  EXPECT_EQ(FClient->Version(), u"4.8.0") << "the meta document stays open";
  TProductIndex index;
  EXPECT_THROW(GetProductIndex(index), ENotLoggedIn);
  TUsers users;
  EXPECT_THROW(GetUsers(false, true, users), ENotLoggedIn);
  ASSERT_TRUE(FClient->LoginToWebService(u"viewer", u"look"));
  GetProductIndex(index);
  EXPECT_EQ(index.Groups.size(), 2u);
}

// Each change needs a signed-in user (302) with the right (401).
TEST_F(ServerAnswers, ChangesNeedTheirUserGroup) {
  struct TCase {
    const char* what;
    std::function<void()> call;
    const char* allowed;  // the first seeded user who may
  };
  const std::vector<TCase> cases = {
      {"create a reason", [] { CreateReason(u"Burnt", 2); }, "inspector"},
      {"create a part", [] { CreatePart(u"Hood", 0, u"qelt-steel", u""); }, "inspector"},
      {"hide a column", [] { UpdateColumns(ltWeld, 1, false); }, "inspector"},
      {"create a revision", [] { CreateRevision(u"Week 2", u""); }, "inspector"},
      {"delete a revision", [] { DeleteRevision(1); }, "inspector"},
      {"create a user", [] { CreateUser(u"neo", u"Neo", u"pw", TUserGroups(1 << 1), 0, u"", {}); }, "admin"},
      {"deactivate a user", [] { DeleteUser(3); }, "admin"},  // the viewer: last
  };
  const std::vector<std::pair<const char16_t*, const char16_t*>> signIns = {
      {u"viewer", u"look"}, {u"inspector", u"Weld4ever"}, {u"admin", u"admin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FClient->ClearSessionInfo();
    EXPECT_THROW(c.call(), ENotLoggedIn);
    for (const auto& [login, password] : signIns) {
      ASSERT_TRUE(FClient->LoginToWebService(login, password));
      if (StringToUtf8(login) == c.allowed) {
        EXPECT_NO_THROW(c.call()) << StringToUtf8(login);
        break;
      }
      EXPECT_THROW(c.call(), ENotAuthorized) << StringToUtf8(login);
    }
  }
}

TEST_F(ServerAnswers, DeletingAGroupTakesItsSubgroupsAndParts) {
  ASSERT_TRUE(FClient->LoginToWebService(u"inspector", u"Weld4ever"));
  const int32_t deep = CreateGroup(u"Hinges", 2);  // under Doors, under Body in white
  const int32_t hinge = CreatePart(u"Hinge", deep, u"qelt-steel", u"");
  DeleteGroup(1);
  TProductIndex index;
  GetProductIndex(index);
  ASSERT_EQ(index.Groups.size(), 1u);
  EXPECT_EQ(index.Groups[0].Name, u"Closures");
  ASSERT_EQ(index.Parts.size(), 1u);
  EXPECT_EQ(index.Parts[0].Id, 3);
  for (int32_t id : {1, 2, hinge}) EXPECT_THROW(GetPart(id), ENotFound) << id;
  EXPECT_THROW(GetGroup(deep), ENotFound);
  TProductSummary summary;
  GetSummary(summary);
  EXPECT_EQ(summary.NumParts, 1);
  EXPECT_EQ(summary.NumWelds, 0);
  EXPECT_EQ(summary.NumImages, 1);
}

TEST_F(ServerAnswers, ColumnsUseTheGridKeys) {
  TLocationOptionalColumns weld, bond;
  ReadColumns(ltWeld, weld);
  ReadColumns(ltBond, bond);
  std::vector<std::string> weldKeys, bondKeys;
  for (const auto& c : weld) weldKeys.push_back(StringToUtf8(c.Name));
  for (const auto& c : bond) bondKeys.push_back(StringToUtf8(c.Name));
  std::sort(weldKeys.begin(), weldKeys.end());
  EXPECT_EQ(weldKeys, (std::vector<std::string>{"category_id", "diameter_target", "indentation_max", "indentation_min",
                                                "metafield", "preset_id", "robot", "schedule", "thickness_max",
                                                "thickness_min"}));
  EXPECT_EQ(bondKeys, (std::vector<std::string>{"metafield", "robot", "preset_id"})) << "not in display order";
}

// A part lists its locations as indexes; joined, as whole records, with the
// deleted ones marked, which the readers leave out.
TEST_F(ServerAnswers, JoinedLocationsAndDeletedRecords) {
  auto plain = Get(u"parts", u"", 1);
  const common::TXmlNode* part = plain->GetXmlDoc()->GetRootNode()->FindChildNode(u"Part");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(Names(part, u"Weld"), (std::vector<std::string>{"W-101", "W-102", "W-103"}));
  EXPECT_EQ(part->FindChildNode(u"Weld")->FindChildNode(u"stack_front"), nullptr);
  EXPECT_NE(part->FindChildNode(u"Weld")->FindChildNode(u"hot_spot_count"), nullptr);

  auto joined = Get(u"parts", u"join=welds", 1);
  part = joined->GetXmlDoc()->GetRootNode()->FindChildNode(u"Part");
  EXPECT_EQ(Names(part, u"Weld"), (std::vector<std::string>{"W-101", "W-102", "W-103", "W-199"}));
  EXPECT_EQ(part->FindChildNode(u"Weld")->FindChildNode(u"stack_front")->GetInnerText(), u"800");
  TWelds welds;
  GetPartWelds(1, welds);
  EXPECT_EQ(welds.size(), 3u);
  EXPECT_EQ(welds[0].DiamNom, 5500);
  GetWeldsById({15, 11}, welds);
  ASSERT_EQ(welds.size(), 1u);
  EXPECT_EQ(welds[0].Id, 11);
  TBonds bonds;
  GetPartBonds(3, bonds);
  EXPECT_EQ(bonds.size(), 2u);
  GetBondsById({23}, bonds);
  EXPECT_TRUE(bonds.empty());
  EXPECT_EQ(GetPart(1)->WeldCount(), 3);

  TUsers users;
  GetUsers(false, false, users);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_TRUE(users[2]->GetNetworkAccountUpgradeRequired());
  EXPECT_FALSE(users[0]->GetNetworkAccountUpgradeRequired());
}

// An image answer carries its hot spots inside "Image", under the root, or
// in both places.
TEST_F(ServerAnswers, HotSpotLayoutsOfAnImageAnswer) {
  struct TCase {
    const char* layout;
    size_t inImage, underRoot;
  };
  for (const TCase& c : {TCase{"image", 2, 0}, TCase{"root", 0, 2}, TCase{"both", 2, 2}}) {
    SCOPED_TRACE(c.layout);
    ASSERT_EQ(Control(std::string("/_control/parts?hot_spots=") + c.layout), "ok");
    auto answer = Get(u"images", u"data=no", 1);
    const common::TXmlNode* root = answer->GetXmlDoc()->GetRootNode();
    size_t inImage = 0, underRoot = 0;
    for (const common::TXmlNode* n : root->FindChildNode(u"Image")->ChildNodes) inImage += n->GetName() == u"HotSpot";
    for (const common::TXmlNode* n : root->ChildNodes) underRoot += n->GetName() == u"HotSpot";
    EXPECT_EQ(inImage, c.inImage);
    EXPECT_EQ(underRoot, c.underRoot);
  }
  ASSERT_EQ(Control("/_control/parts?hot_spots=image"), "ok");
  EXPECT_EQ(GetImage(1)->HotSpots().size(), 2u);
}

TEST_F(ServerAnswers, SearchFindsGroupsPartsLocationsAndUsers) {
  struct TCase {
    const char16_t* query;
    std::vector<std::string> matches;  // type:id:parent_id:text
  };
  const std::vector<TCase> cases = {
      {u"door", {"Group:2:1:Doors", "Part:1:2:Door inner panel left"}},
      {u"W-10", {"Weld:11:1:W-101", "Weld:12:1:W-102", "Weld:13:1:W-103"}},
      {u"B-3", {"Bond:21:3:B-301", "Bond:22:3:B-302"}},  // the deleted B-399 is not found
      {u"viktor", {"User:3:-1:Viktor Viewer"}},
      {u"nothing-like-it", {}},
  };
  for (const auto& c : cases) {
    auto answer = Get(u"search", u"q=" + String(c.query));
    const common::TXmlNode* root = answer->GetXmlDoc()->GetRootNode();
    EXPECT_EQ(root->GetName(), u"search");
    std::vector<std::string> matches;
    for (const common::TXmlNode* m : root->ChildNodes) {
      const auto text = [&](const char16_t* name) { return StringToUtf8(m->FindChildNode(name)->GetInnerText()); };
      matches.push_back(text(u"type") + ":" + text(u"id") + ":" + text(u"parent_id") + ":" + text(u"text"));
    }
    EXPECT_EQ(matches, c.matches) << StringToUtf8(c.query);
  }
}

// A rule's body keeps every "=" after its field name, so a rule can answer
// a whole XML document with its declaration and attributes.
TEST_F(ServerAnswers, RuleBodiesKeepTheirEqualsSigns) {
  const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response a=\"b=c\">x==y</response>";
  const auto fetch = [&] {
    return qov::FetchBody(FServer->Port(), "/answer").value_or("no answer");
  };
  // Through the control address, with the body's other characters encoded.
  ASSERT_EQ(Control("/_control/rule?path=/answer&body=%3C%3Fxml%20version=%221.0%22%20encoding=%22UTF-8%22%3F%3E"
                    "%3Cresponse%20a=%22b=c%22%3Ex==y%3C/response%3E"),
            "ok");
  EXPECT_EQ(fetch(), document);
  // On the command line, as a person writes it.
  Start({"--rule", "path=/answer&body=" + document});
  EXPECT_EQ(fetch(), document);
  // A field without "=" is an empty value; an unknown field is still refused.
  EXPECT_EQ(Control("/_control/rule?path=/answer&body"), "ok");
  EXPECT_EQ(fetch(), "");
  EXPECT_EQ(Control("/_control/rule?path=/answer&bogus=a=b"), "unknown rule field: bogus");
}

// A rule with only a delay holds the protocol's own answer back.
TEST_F(ServerAnswers, ADelayRuleHoldsTheProtocolsAnswerBack) {
  ASSERT_EQ(Control("/_control/rule?path=/meta&delay=300"), "ok");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(Control("/meta").find("4.8.0"), std::string::npos);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// A held answer goes out only when the test lets it go, however long that
// takes; other requests are answered meanwhile.
TEST_F(ServerAnswers, AHeldAnswerWaitsForItsRelease) {
  ASSERT_EQ(Control("/_control/rule?path=/meta&hold=first"), "ok");
  std::atomic<bool> answered{false};
  std::string meta;
  std::thread asker([&] {
    meta = Control("/meta");
    answered = true;
  });
  auto asked = [&] { return Control("/_control/log").find("\"/meta\"") != std::string::npos; };
  while (!asked()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Control("/_control/release?name=other"), "ok");
  EXPECT_EQ(Control("/_control/echo").empty(), false);
  EXPECT_FALSE(answered);
  EXPECT_EQ(Control("/_control/release?name=first"), "ok");
  asker.join();
  EXPECT_NE(meta.find("4.8.0"), std::string::npos);
}

}  // namespace
}  // namespace velmora
