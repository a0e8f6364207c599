// The search against a test-server process, and replies the searcher must
// refuse.
#include "velmora/services/ws_search.h"

#include <gtest/gtest.h>

#include "platform/net/tests/net_test_support.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/services/service_globals.h"

namespace velmora {
namespace {

TEST(SearchTest, MatchesOfTheServerInItsOrder) {
  qov::TTestServerProcess server;
  TWSInstance client(platform::rtl::Utf8ToString(server.Base()), true, 0);
  SetWebService(&client);
  TSearcher searcher;
  TMatches matches;
  searcher.Search(u"inspector", matches);  // the user "Ines Inspector", and any records so named
  bool user = false;
  for (const TMatch& m : matches) {
    if (m.MatchType == u"User" && m.MatchText == u"Ines Inspector") {
      user = true;
      EXPECT_EQ(m.MatchId, 2);
      EXPECT_EQ(m.MatchParentId, -1);
      EXPECT_TRUE(m.MatchParentName.empty());
    }
  }
  EXPECT_TRUE(user);
  // Characters that mean something in an address reach the server as text.
  searcher.Search(u"a&q=admin #", matches);
  EXPECT_TRUE(matches.empty());
  searcher.Search(u"zzzz-none", matches);
  EXPECT_TRUE(matches.empty());
  SetWebService(nullptr);
}

// A query longer than a search takes finds nothing and is not sent: its
// address could pass what the server takes, whose refusal would end the
// sign-in. One as long as a search takes is sent, every character
// percent-encoded from UTF-8.
TEST(SearchTest, AQueryLongerThanASearchIsNotSent) {
  qov::TTestServerProcess server;
  TWSInstance client(platform::rtl::Utf8ToString(server.Base()), true, 0);
  SetWebService(&client);
  auto searches = [&] {
    size_t n = 0;
    for (const auto& e : nettest::Log(server))
      if (e["path"] == "/search") ++n;
    return n;
  };
  TSearcher searcher;
  TMatches matches{TMatch{}};
  searcher.Search(String(100000, u'\u00E4'), matches);
  EXPECT_TRUE(matches.empty());
  EXPECT_EQ(searches(), 0u);
  searcher.Search(String(kMaxSearchLength, u'\u20AC'), matches);
  EXPECT_TRUE(matches.empty());
  EXPECT_EQ(searches(), 1u);
  SetWebService(nullptr);
}

TEST(SearchTest, RepliesAreReadOrRefused) {
  struct Case {
    const char* Reply;
    size_t Count;
    bool Refused;
  } cases[] = {
      {"<search><match><type> Weld </type><id>5</id><parent_id>2</parent_id><parent_text>Door</parent_text>"
       "<text>W 5</text><index>0</index></match><empty/><match><type>Odd</type><id>x</id></match></search>",
       2, false},
      {"<response><match><id>1</id></match></response>", 0, true},  // no search result
      {"not xml", 0, true},
  };
  for (const Case& c : cases) {
    TWSResponse response(platform::rtl::Utf8ToString(c.Reply), nullptr);
    if (c.Refused) {
      EXPECT_THROW(ReadSearchMatches(response), EBadResponse) << c.Reply;
      continue;
    }
    TMatches m = ReadSearchMatches(response);
    ASSERT_EQ(m.size(), c.Count);
    EXPECT_EQ(m[0].MatchType, u"Weld");  // trimmed
    EXPECT_EQ(m[0].MatchId, 5);
    EXPECT_EQ(m[0].MatchParentId, 2);
    EXPECT_EQ(m[0].MatchParentName, u"Door");
    EXPECT_EQ(m[0].MatchIndex, 0);
    EXPECT_EQ(m[1].MatchId, -1);  // not an integer
    EXPECT_EQ(m[1].MatchParentId, -1);
    EXPECT_TRUE(m[1].MatchText.empty());
  }
  EXPECT_EQ(EncodeUrlParameter(u"a&b =ä"), u"a%26b%20%3D%C3%A4");
}

}  // namespace
}  // namespace velmora
