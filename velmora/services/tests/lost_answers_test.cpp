// Answers lost on the way back: the test data server makes the change and
// then cuts its answer half-way or stalls in the middle of it. A change
// whose answer is lost is reported as one that may have been made, naming
// it; a read is repeated only after a broken connection, never after a
// stall.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/web_service_changes.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"

namespace velmora {
namespace {

using platform::net::EIdSocketError;
using platform::rtl::Str;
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
  bool HasWeld(int32_t partId, const String& name) {
    TWelds welds;
    GetPartWelds(partId, welds);
    for (const TWeld& w : welds)
      if (w.Name == name) return true;
    return false;
  }
  bool HasBond(int32_t partId, int32_t id) {
    TBonds bonds;
    GetPartBonds(partId, bonds);
    for (const TBond& b : bonds)
      if (b.Id == id) return true;
    return false;
  }
};

TEST_F(LostAnswers, AChangeWhoseAnswerIsLostSaysWhatMayHaveBeenMade) {
  TImagesWithThumbnails images;
  GetPartImages(1, images);
  ASSERT_EQ(images.size(), 2u);
  struct TCase {
    const char* method;
    std::string path;
    std::function<void()> change;
    std::string words;  // the change, as the message names it
    std::function<bool()> madeOnServer;
  };
  // Each way of losing the answer changes records of its own: weld 11,
  // bond 21 and the first image when cut, weld 12, bond 22 and the second
  // image when stalled.
  for (const int way : {0, 1}) {
    const std::string lose = way == 0 ? "cut" : "stall";
    const String weldName = Str("W-lost-" + lose), renamed = Str("W-renamed-" + lose);
    const int32_t weldId = 11 + way, bondId = 21 + way, imageId = images[way]->Id();
    const std::vector<TCase> cases = {
        {"POST", "/welds", [&] { TWeld w; CreateWeld(1, weldName, 0, w); },
         "adding the new weld \u201C" + StringToUtf8(weldName) + "\u201D", [&] { return HasWeld(1, weldName); }},
        {"POST", "/welds/update", [&] { UpdateLocationsField(ltWeld, {weldId}, u"name", renamed); },
         "saving changes to weld " + std::to_string(weldId), [&] { return HasWeld(1, renamed); }},
        {"POST", "/bonds/delete", [&] { DeleteLocationsById(ltBond, {bondId}); },
         "deleting bond " + std::to_string(bondId), [&] { return !HasBond(3, bondId); }},
        {"DELETE", "/images/" + std::to_string(imageId), [&] { DeleteImage(imageId); },
         "deleting image " + std::to_string(imageId), [&] {
           TImagesWithThumbnails left;
           GetPartImages(1, left);
           for (const auto& image : left)
             if (image->Id() == imageId) return false;
           return true;
         }},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(lose + " " + c.path);
      const int before = CountOf(std::string(c.method) + " " + c.path);
      Rule("path=" + c.path + "&method=" + c.method + "&lose=" + lose);
      const std::string message = [&] {
        try {
          c.change();
        } catch (const EAnswerLost& e) {
          return StringToUtf8(e.Message());
        }
        return std::string("(nothing raised)");
      }();
      EXPECT_THAT(message, HasSubstr(c.words));
      EXPECT_THAT(message, HasSubstr("may have been made"));
      EXPECT_THAT(message, HasSubstr(way == 1 ? "stalled" : "stopped before its answer was complete"));
      EXPECT_EQ(CountOf(std::string(c.method) + " " + c.path), before + 1) << "sent once";
      EXPECT_TRUE(c.madeOnServer()) << "the server holds the change";
    }
  }
}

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

TEST(ChangeWords, NameTheRecordsOfTheAddressOrOfTheRequest) {
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"route_id", 5);
  for (int32_t position : {2, 3}) {
    request->AddNode(u"RouteItem");
    request->AddValue(u"id", position);
  }
  EXPECT_EQ(DescribeChange(httpPOST, u"/route_items/delete", request.get()), u"deleting route stops 2, 3 of route 5");
  EXPECT_EQ(DescribeChange(httpPOST, u"/parts/copy/7", nullptr), u"copying part 7");
  EXPECT_EQ(DescribeChange(httpPOST, u"/users/change_password/4", nullptr), u"changing the password of user 4");
  EXPECT_EQ(DescribeChange(httpDelete, u"/presets/9?x=1", nullptr), u"deleting algorithm preset 9");
  EXPECT_EQ(DescribeChange(httpPOST, u"/inspections/import", nullptr), u"adding the new inspections");
  // Reads and sign-ins change no record.
  EXPECT_EQ(DescribeChange(httpGET, u"/welds", nullptr), u"");
  EXPECT_EQ(DescribeChange(httpPOST, u"/users/login", nullptr), u"");
  EXPECT_EQ(DescribeChange(httpPOST, u"/users/get_token", nullptr), u"");
}

}  // namespace
}  // namespace velmora
