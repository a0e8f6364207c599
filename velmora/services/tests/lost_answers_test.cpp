// Answers lost on the way back: the test data server answers and then cuts
// its answer half-way or stalls in the middle of it. A read is repeated
// only after a broken connection, never after a stall.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/ws_parts.h"

namespace velmora {
namespace {

using platform::net::EIdSocketError;
using platform::rtl::StringToUtf8;
using ::testing::HasSubstr;

class LostAnswers : public testing::TPartsServerTest {
 protected:
  void SetUp() override {
    TPartsServerTest::SetUp();
    FClient->SetStallTimeout(1000);
  }
  void Rule(const std::string& query) { ASSERT_EQ(Control("/_control/rule?" + query), "ok"); }
  int CountOf(const std::string& methodAndPath) {
    int n = 0;
    for (const std::string& r : Requests())
      if (r == methodAndPath || r.rfind(methodAndPath + "?", 0) == 0) ++n;
    return n;
  }
};

TEST_F(LostAnswers, AStalledReadEndsAtOnceAndACutOneIsRepeated) {
  FClient->SetSocketRetryMax(3);
  Rule("path=/parts/1&method=GET&lose=stall&count=-1");
  try {
    GetPart(1);
    ADD_FAILURE() << "nothing raised";
  } catch (const EIdSocketError& e) {
    EXPECT_TRUE(e.TimedOut);
    EXPECT_THAT(StringToUtf8(e.Message()), HasSubstr("stalled"));
  }
  EXPECT_EQ(CountOf("GET /parts/1"), 1) << "a stall is not waited out again";

  Control("/_control/reset");
  Rule("path=/parts/1&method=GET&lose=cut&count=2");
  EXPECT_NE(GetPart(1), nullptr) << "the third attempt gets the whole answer";
  EXPECT_EQ(CountOf("GET /parts/1"), 3);
}

}  // namespace
}  // namespace velmora
