/*
 * Signs a client in and out against a test server and checks both the state the client keeps and
 * the requests it sent. A token sign-in asks /users/get_token and then reads /users/self; a nonce
 * sign-in fetches a challenge from /users/login and answers it within the same session cookie. The
 * nonce way needs a user object or id, which the tests mostly get from an earlier token sign-in.
 * The last test joins the two: a refused upload makes the client sign in again by nonce and repeat
 * the post. Rules and resets on the server bring about the failures.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/net/net_md5.h"
#include "shared/users/bcrypt_password.h"
#include "velmora/services/tests/ws_client_test_support.h"
#include "velmora/services/web_service.h"

using namespace velmora;
using namespace platform::rtl;
using velmora::test::ClientTest;

namespace {

class SignInTest : public ClientTest {};

TEST_F(SignInTest, TokenSignInReadsTheOwnUserAndKeepsThePrivateHash) {
  std::unique_ptr<TUser> user;
  RawByteString hash;
  ASSERT_TRUE(FClient->LoginToWebService(u"inspector", u"Weld4ever", user, hash));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->GetId(), 2);
  EXPECT_EQ(user->GetLogin(), u"inspector");
  EXPECT_EQ(user->GetName(), u"Ines Inspector");
  EXPECT_EQ(user->GetAltId(), u"7001");
  // The groups are a bit set, so this equality also fails if the user has a group too many.
  EXPECT_EQ(user->GetGroups(), GroupBit(1) | GroupBit(4) | GroupBit(6));
  EXPECT_TRUE(user->GetActive());
  EXPECT_EQ(FClient->UserId(), 2);
  EXPECT_TRUE(FClient->IsLoggedInLocally());
  EXPECT_EQ(FClient->Token().size(), 40u);
  EXPECT_TRUE(TBCryptPassword::IsWellFormed(hash));
  // The first 29 characters of a bcrypt hash are its settings: 7 for a prefix such as $2a$05$ and
  // 22 for the salt. The hash must have been made with the settings stored for this user.
  EXPECT_EQ(hash.substr(0, 29), user->GetPrivateHashSettings());
  // The public hash checks the password however it is typed.
  EXPECT_TRUE(user->IsCorrectPassword(u"Weld4ever"));
  EXPECT_TRUE(user->IsCorrectPassword(u"WELD4EVER"));
  EXPECT_FALSE(user->IsCorrectPassword(u"Weld5ever"));

  const auto log = Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/users/get_token");
  EXPECT_EQ(log[0]["content_type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(log[1]["path"], "/users/self");
  EXPECT_EQ(log[1]["authorization"], "Token: " + FClient->Token());
  // Later calls carry the token.
  EXPECT_TRUE(FClient->GetSelfUser());
}

// The password's case must be evened out before hashing, since bcrypt itself would give two
// different hashes for these spellings.
TEST_F(SignInTest, CapitalsGiveTheSamePrivateHash) {
  std::unique_ptr<TUser> user;
  RawByteString lower, upper;
  ASSERT_TRUE(FClient->LoginToWebService(u"inspector", u"weld4ever", user, lower));
  ASSERT_TRUE(FClient->LoginToWebService(u"inspector", u"WELD4EVER", user, upper));
  EXPECT_EQ(lower, upper);
}

TEST_F(SignInTest, TokenSignInFailures) {
  EXPECT_FALSE(FClient->LoginToWebService(u"admin", u"wrong"));  // status: False, no exception
  EXPECT_FALSE(FClient->IsLoggedInLocally());

  // An answer that cannot be understood throws, unlike a refused password, which only returns
  // false.
  Rule("path=/users/get_token&body=token%20please");
  EXPECT_THROW(FClient->LoginToWebService(u"admin", u"admin"), EBadResponse);

  // Here the token is granted and only the second step, reading the own user, is refused.
  Rule("path=/users/self&status=403&errors=no");
  EXPECT_FALSE(FClient->LoginToWebService(u"admin", u"admin"));
  EXPECT_FALSE(FClient->Token().empty());  // the token received stays
  EXPECT_FALSE(FClient->IsLoggedInLocally());

  // A cut answer says that it was signing in, also when the own user is read.
  for (const char* path : {"/users/get_token", "/users/self"}) {
    Rule(std::string("path=") + path + "&drop=1&count=3");
    try {
      FClient->LoginToWebService(u"admin", u"admin");
      // ADD_FAILURE lets the loop go on to the second path, where FAIL would leave the test.
      ADD_FAILURE() << path;
    } catch (const platform::net::EIdSocketError& e) {
      EXPECT_THAT(StringToUtf8(e.Message()), ::testing::StartsWith("Signing in failed: ")) << path;
      EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr("stopped before its answer was complete")) << path;
    }
  }
}

TEST_F(SignInTest, NonceSignInAnswersTheChallengeWithTheSessionCookie) {
  std::unique_ptr<TUser> user;
  // This token sign-in only supplies the user object that the nonce sign-in below starts from.
  ASSERT_TRUE(FClient->LoginToWebService(u"admin", u"admin", user));
  FClient->ClearSessionInfo();
  // Moves the start of the log past the first sign-in, so that Requests returns just the two nonce
  // requests.
  FLogStart = nettest::Log(*FServer).size();

  RawByteString hash;
  ASSERT_TRUE(FClient->LoginToWebService(user.get(), u"ADMIN", hash));
  EXPECT_EQ(FClient->UserId(), user->GetId());
  EXPECT_TRUE(FClient->Token().empty());  // a nonce sign-in sets no token
  auto log = Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/users/login");
  EXPECT_EQ(log[0]["query"], "logout=true");
  EXPECT_EQ(log[1]["method"], "POST");
  EXPECT_THAT(log[1]["cookie"].get<std::string>(), ::testing::StartsWith("qov_session="));
  // pwd = MD5 of the private hash followed by the nonce, upper-case hex.
  const std::string body = log[1]["body"];
  // Cuts the text of an element out of the body. The 2 stands for the angle brackets: the text of
  // pwd begins 5 characters after the start of its tag.
  const auto between = [&](const std::string& name) {
    const size_t a = body.find("<" + name + ">") + name.size() + 2;
    return body.substr(a, body.find("</" + name + ">") - a);
  };
  // The element is spelled "nounce" in the protocol, so the name must stay as it is.
  EXPECT_EQ(Str(between("pwd")), platform::net::MD5HashAsHex(hash + between("nounce")));
  EXPECT_EQ(between("id"), std::to_string(user->GetId()));
  // The session is signed in: the own user is readable without a token.
  EXPECT_TRUE(FClient->GetSelfUser());

  FClient->ClearSessionInfo();
  EXPECT_FALSE(FClient->LoginToWebService(user.get(), u"wrong"));
  EXPECT_FALSE(FClient->IsLoggedInLocally());
  // Without a user there is nothing to sign in with; the result is false, not an exception.
  EXPECT_FALSE(FClient->LoginToWebService(nullptr, u"admin"));
}

TEST_F(SignInTest, NonceAnswerWithoutNonceSendsAnEmptyAnswer) {
  Rule("path=/users/login&method=GET&body=%3Cresponse/%3E");
  EXPECT_FALSE(FClient->LoginToWebService(1, "$2a$05$abcdefghijklmnopqrstuu"));
  const auto log = Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[1]["body"].get<std::string>(), ::testing::HasSubstr("<pwd"));
  // The tag is there but never as a plain opening tag, which is how an empty element is written.
  // The client still sends its answer and leaves the refusal to the server.
  EXPECT_THAT(log[1]["body"].get<std::string>(), ::testing::Not(::testing::HasSubstr("<pwd>")));
}

TEST_F(SignInTest, SignOutClearsTheStateEvenWhenTheCallFails) {
  ASSERT_TRUE(FClient->LoginToWebService(u"admin", u"admin"));
  FClient->LogoutOfWebService();
  EXPECT_TRUE(FClient->Token().empty());
  EXPECT_FALSE(FClient->IsLoggedInLocally());
  EXPECT_THROW(FClient->GetSelfUser(), ENotLoggedIn);  // the token is gone on the server too

  ASSERT_TRUE(FClient->LoginToWebService(u"admin", u"admin"));
  Rule("path=/users/end_session&status=500");
  // The error reaches the caller, yet the checks below find the local state cleared, so clearing
  // must not depend on the call's success.
  EXPECT_THROW(FClient->LogoutOfWebService(), platform::net::EIdHTTPProtocolException);
  EXPECT_TRUE(FClient->Token().empty());
  EXPECT_FALSE(FClient->IsLoggedInLocally());
  // A token header left behind here would go out with later requests.
  EXPECT_EQ(FClient->Http().CustomHeaders.Count(), 0);
}

TEST_F(SignInTest, StreamedPostSignsInAgainOnceAndRewindsTheStream) {
  std::unique_ptr<TUser> user;
  ASSERT_TRUE(FClient->LoginToWebService(u"admin", u"admin", user));
  // The server forgets the token; the client still knows its user.
  Control("/_control/reset");
  TMemoryStream stream;
  const std::string data(200000, 'd');
  stream.WriteBuffer("HEAD", 4);
  stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // The post starts after the 4 bytes of HEAD, and the repeat must return to this position.
  // Rewinding to 0 would send 200004 bytes, and not rewinding would send none, since the refused
  // post has already read to the end.
  stream.SetPosition(4);
  // Every exchange reports its progress; the last one is the repeated post.
  int64_t lastTotal = -1, lastDone = -1;
  FClient->SetOnWork([&](int64_t total, int64_t done) {
    lastTotal = total;
    lastDone = done;
  });
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->PerformPost(FClient->BuildUrl(u"uploads"), stream, response));
  EXPECT_EQ(response->ReadValue(u"size", 0), static_cast<int32_t>(data.size()));
  EXPECT_EQ(response->GetHeaders(), nullptr);
  EXPECT_EQ(lastTotal, static_cast<int64_t>(data.size()));
  EXPECT_EQ(lastDone, static_cast<int64_t>(data.size()));
  const auto log = nettest::Log(*FServer);
  // The reset also emptied the log, so all four entries belong to this one post.
  ASSERT_EQ(log.size(), 4u);  // refused post, nonce, answer, post again
  EXPECT_EQ(log[0]["path"], "/uploads");
  EXPECT_EQ(log[1]["path"], "/users/login");
  EXPECT_EQ(log[2]["path"], "/users/login");
  EXPECT_EQ(log[3]["body_size"], data.size());

  // A second refusal after the new sign-in passes on.
  Control("/_control/reset");
  // Two refusals cover the first post and its repeat. The count of 4 below shows that the client
  // gives up then and does not sign in a second time.
  Rule("path=/uploads&status=302&count=2");
  // The earlier post left the stream at its end, so it has to be set back before it is used again.
  stream.SetPosition(4);
  EXPECT_THROW(FClient->PerformPost(FClient->BuildUrl(u"uploads"), stream, response), ENotLoggedIn);
  EXPECT_EQ(nettest::Log(*FServer).size(), 4u);

  // Without a local sign-in the refusal passes on at once.
  FClient->ClearSessionInfo();
  Control("/_control/reset");
  stream.SetPosition(4);
  EXPECT_THROW(FClient->PerformPost(FClient->BuildUrl(u"uploads"), stream, response), ENotLoggedIn);
  // A single request shows that no nonce was fetched: with the session information cleared, the
  // client has no user to sign in again.
  EXPECT_EQ(nettest::Log(*FServer).size(), 1u);
}

}  // namespace
