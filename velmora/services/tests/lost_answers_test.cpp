// Answers lost on the way back: the test data server makes the change and
// then cuts its answer half-way or stalls in the middle of it. A change
// whose answer is lost is reported as one that may have been made, naming
// it; a read is repeated only after a broken connection, never after a
// stall. Answers that are errors are said as the server's answers, with
// what they mean for the change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "libs/common/xml_reader.h"
#include "platform/net/tests/net_test_support.h"
#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/web_service_changes.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {
namespace {

using platform::net::EIdSocketError;
using platform::rtl::Exception;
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
  // Read first, as the pages do: the records are named as the user sees them.
  TImagesWithThumbnails images;
  GetPartImages(1, images);
  ASSERT_EQ(images.size(), 2u);
  TWelds welds;
  GetPartWelds(1, welds);
  TBonds bonds;
  GetPartBonds(3, bonds);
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
        {"POST", "/welds",
         [&] {
           TWeld w;
           CreateWeld(1, weldName, 0, w);
         },
         "adding the new weld \u201C" + StringToUtf8(weldName) + "\u201D", [&] { return HasWeld(1, weldName); }},
        {"POST", "/welds/update", [&] { UpdateLocationsField(ltWeld, {weldId}, u"name", renamed); },
         "saving changes to weld \u201CW-10" + std::to_string(1 + way) + "\u201D", [&] { return HasWeld(1, renamed); }},
        {"POST", "/bonds/delete", [&] { DeleteLocationsById(ltBond, {bondId}); },
         "deleting bond \u201CB-30" + std::to_string(1 + way) + "\u201D", [&] { return !HasBond(3, bondId); }},
        {"DELETE", "/images/" + std::to_string(imageId), [&] { DeleteImage(imageId); },
         "deleting one of the images of part \u201CDoor inner panel left\u201D",
         [&] {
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

// The server answered, only with an error: said as its answer (status and
// its own text), for a change with what that means for it, and the whole
// answer in the details. Records are named as the client read them.
TEST_F(LostAnswers, AnErrorAnswerIsSaidAsTheServersAnswer) {
  TWelds welds;
  GetPartWelds(1, welds);
  TBonds bonds;
  GetPartBonds(3, bonds);
  TImagesWithThumbnails images;
  GetPartImages(1, images);
  ASSERT_FALSE(images.empty());
  const int32_t imageId = images.front()->Id();
  struct TCase {
    std::string rule;  // empty: the server's own answer
    std::function<void()> call;
    std::string message, details;
  };
  const std::vector<TCase> cases = {
      {"path=/parts/2&method=GET&status=503&type=text/plain&body=Down%20for%20maintenance", [] { GetPart(2); },
       "The server answered with an error: 503 Service Unavailable: \u201CDown for maintenance\u201D",
       "HTTP/1.1 503 Service Unavailable\r\nDown for maintenance"},
      {"", [] { GetPart(999); },
       "The server no longer has part 999 (404 Not Found: \u201CPart not found.\u201D): another user may have "
       "deleted it.",
       "Part not found."},
      {"path=/welds/update&method=POST&status=500&errors=Database%20is%20locked",
       [] { UpdateLocationsField(ltWeld, {11}, u"name", u"W-101a"); },
       "The server failed on saving changes to weld \u201CW-101\u201D (500 Internal Server Error: \u201CDatabase is "
       "locked\u201D). The change may have been made: check it before you repeat it.",
       "Database is locked"},
      {"path=/images/" + std::to_string(imageId) +
           "&method=DELETE&status=500&type=text/html&body=%3Chtml%3E%3Ch1%3EOut%20of%20disk%3C/h1%3E%3C/html%3E",
       [&] { DeleteImage(imageId); },
       "The server failed on deleting one of the images of part \u201CDoor inner panel left\u201D (500 Internal Server "
       "Error: \u201COut of disk\u201D). The change may have been made: check it before you repeat it.",
       "<h1>Out of disk</h1>"},
      {"path=/welds/update&method=POST&status=404&errors=Weld%20not%20found.",
       [] { UpdateLocationsField(ltWeld, {12}, u"name", u"W-102a"); },
       "The server refused saving changes to weld \u201CW-102\u201D (404 Not Found: \u201CWeld not found.\u201D): "
       "another user may have deleted it. The change was not made.",
       "Weld not found."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    if (!c.rule.empty()) Rule(c.rule);
    try {
      c.call();
      ADD_FAILURE() << "nothing raised";
    } catch (const EIdSocketError& e) {
      ADD_FAILURE() << "said as a broken connection: " << StringToUtf8(e.Message());
    } catch (const Exception& e) {
      EXPECT_EQ(StringToUtf8(e.Message()), c.message);
      EXPECT_THAT(StringToUtf8(e.Details()), HasSubstr(c.details));
    }
  }
  // The server restarted: it has forgotten the sign-in. The change is not
  // made, and the user is told to sign in again.
  Control("/_control/reset");
  try {
    DeleteLocationsById(ltBond, {21});
    ADD_FAILURE() << "nothing raised";
  } catch (const ENotLoggedIn& e) {
    EXPECT_EQ(StringToUtf8(e.Message()),
              "The change was not saved (deleting bond \u201CB-301\u201D): the server no longer knows your sign-in, "
              "perhaps because it was restarted. Sign in again, then repeat the change.");
  }
  EXPECT_TRUE(HasBond(3, 21));
}

// Every kind of change the words know, refused (by its own words, by a
// record not found, by a gateway's page): the message names the change and
// its record and says the server's answer as it came; "not found" says that
// another user may have deleted it. The details keep the change and the
// whole answer, its status line on a line of its own.
TEST_F(LostAnswers, EveryRefusalNamesItsChangeAndSaysTheAnswer) {
  const std::string page =
      "<html><head><title>404 Not Found</title></head><body><h1>404 Not Found</h1><hr>nginx</body></html>";
  struct TAnswer {
    std::string rule, words, statusLine;
  };
  const std::vector<TAnswer> answers = {
      {"status=403&errors=Not%20now.", " (403 Forbidden: \u201CNot now.\u201D). The change was not made.",
       "HTTP/1.1 403 Forbidden\r\n"},
      {"status=404&errors=Record%20not%20found.",
       " (404 Not Found: \u201CRecord not found.\u201D): another user may have deleted it. The change was not made.",
       "HTTP/1.1 404 Not Found\r\n"},
      {"status=404&type=text/html&body=" + nettest::EncodeQuery(page),
       " (404 Not Found: \u201C404 Not Found\u201D): another user may have deleted it. The change was not made.",
       "HTTP/1.1 404 Not Found\r\n<html>"},
      {"status=403&type=text/html&body=" + nettest::EncodeQuery(page),
       " (403 Forbidden: \u201C404 Not Found\u201D). The change was not made.", "HTTP/1.1 403 Forbidden\r\n<html>"},
  };
  const std::vector<String> controllers = ChangeRecordControllers();
  ASSERT_GE(controllers.size(), 16u);
  for (const String& controller : controllers) {
    const std::string c = StringToUtf8(controller);
    const auto named = [](const char16_t* name) {
      auto request = std::make_shared<TWSRequest>();
      request->AddNode(u"Record");
      request->AddValue(u"name", name);
      return request;
    };
    const auto ids = [] {
      auto request = std::make_shared<TWSRequest>();
      request->AddNode(u"Record");
      request->AddValue(u"id", 7);
      return request;
    };
    struct TShape {
      THttpVerb verb;
      const char* method;
      std::string path;
      IWSRequestPtr request;
    } shapes[] = {
        {httpPOST, "POST", "/" + c, named(u"New-1")},
        {httpPOST, "POST", "/" + c + "/7", named(u"Renamed-7")},
        {httpDelete, "DELETE", "/" + c + "/7", nullptr},
        {httpPOST, "POST", "/" + c + "/delete", ids()},
    };
    for (const TShape& shape : shapes) {
      const String change = DescribeChange(shape.verb, Str(shape.path), shape.request.get(), &FClient->RecordNames());
      ASSERT_FALSE(change.empty()) << shape.path;
      for (const TAnswer& answer : answers) {
        SCOPED_TRACE(std::string(shape.method) + " " + shape.path + " " + answer.rule);
        Rule("path=" + shape.path + "&method=" + shape.method + "&" + answer.rule);
        try {
          SendOrRaise<EUpdateFailed>(shape.verb, FClient->Url() + Str(shape.path), shape.request);
          ADD_FAILURE() << "nothing raised";
        } catch (const Exception& e) {
          EXPECT_EQ(StringToUtf8(e.Message()), "The server refused " + StringToUtf8(change) + answer.words);
          EXPECT_THAT(StringToUtf8(e.Details()), HasSubstr(StringToUtf8(change) + "\r\n" + answer.statusLine));
        }
      }
    }
  }
}

TEST(ChangeWords, RecordsByTheNamesReadAndAtMostTwentyOfThem) {
  String answer =
      u"<response><Part><id>2</id><name>Door-L</name><Image><id>4</id></Image></Part>"
      u"<Route><id>5</id><name>Main line</name></Route>";
  auto request = std::make_shared<TWSRequest>();
  for (int i = 1; i <= 25; ++i) {
    answer += u"<Bond><id>" + platform::rtl::IntToStr(100 + i) + u"</id><name>B-" + platform::rtl::IntToStr(i) +
              u"</name></Bond>";
    request->AddNode(u"Bond");
    request->AddValue(u"id", 100 + i);
  }
  TRecordNames names;
  names.Learn(common::TXmlReader::LoadXmlFromBuffer(answer + u"</response>")->GetRootNode());
  String twenty;
  for (int i = 1; i <= 20; ++i)
    twenty += (i > 1 ? u", \u201CB-" : u"\u201CB-") + platform::rtl::IntToStr(i) + u"\u201D";
  EXPECT_EQ(DescribeChange(httpPOST, u"/bonds/delete", request.get(), &names),
            u"deleting bonds " + twenty + u" and 5 more");
  EXPECT_EQ(DescribeChange(httpDelete, u"/images/4", nullptr, &names),
            u"deleting one of the images of part \u201CDoor-L\u201D");
  auto stops = std::make_shared<TWSRequest>();
  stops->AddValue(u"route_id", 5);
  EXPECT_EQ(DescribeChange(httpPOST, u"/route_items/reorder", stops.get(), &names),
            u"changing the order of route stops of route \u201CMain line\u201D");
  // A record the client never read keeps its number.
  EXPECT_EQ(DescribeChange(httpPOST, u"/welds/update/77", nullptr, &names), u"saving changes to weld 77");
}

// Records without a name of their own are named by what they stand for
// and by the record they belong to, that once: a route stop by its weld or
// bond, a hot spot by its bond, a new image by its part.
TEST(ChangeWords, RecordsWithoutANameAreNamedByWhatTheyStandFor) {
  TRecordNames names;
  names.Learn(common::TXmlReader::LoadXmlFromBuffer(
                  u"<response><Part><id>2</id><name>Door-L</name><Image><id>4</id></Image>"
                  u"<Weld><id>12</id><name>W-12</name></Weld><Bond><id>21</id><name>B-301</name></Bond></Part>"
                  u"<Route><id>5</id><name>Bead sequence</name>"
                  u"<RouteItem><id>501</id><route_id>5</route_id><position>1</position><weld_id>12</weld_id></RouteItem>"
                  u"<RouteItem><id>502</id><route_id>5</route_id><position>2</position><bond_id>21</bond_id></RouteItem>"
                  u"</Route></response>")
                  ->GetRootNode());
  const auto stops = [](std::vector<int32_t> ids) {
    auto request = std::make_shared<TWSRequest>();
    request->AddValue(u"route_id", 5);
    for (int32_t id : ids) {
      request->AddNode(u"RouteItem");
      request->AddValue(u"id", id);
    }
    return request;
  };
  auto hotSpot = std::make_shared<TWSRequest>();
  hotSpot->AddValue(u"image_id", 4);
  hotSpot->AddNode(u"HotSpot");
  hotSpot->AddValue(u"image_id", 4);
  hotSpot->AddValue(u"bond_id", 21);
  auto image = std::make_shared<TWSRequest>();
  image->AddNode(u"Image");
  image->AddValue(u"part_id", 2);
  struct TCase {
    const char16_t* path;
    std::shared_ptr<TWSRequest> request;
    const char16_t* said;
  } cases[] = {
      {u"/route_items/delete", stops({501}), u"deleting route stop \u201CW-12\u201D of route \u201CBead sequence\u201D"},
      {u"/route_items/delete", stops({501, 502}),
       u"deleting route stops \u201CW-12\u201D, \u201CB-301\u201D of route \u201CBead sequence\u201D"},
      {u"/route_items/delete", stops({599}), u"deleting route stop 599 of route \u201CBead sequence\u201D"},
      {u"/hot_spots", hotSpot,
       u"adding a new hot spot for bond \u201CB-301\u201D on one of the images of part \u201CDoor-L\u201D"},
      {u"/images", image, u"adding a new image of part \u201CDoor-L\u201D"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DescribeChange(httpPOST, c.path, c.request.get(), &names), c.said) << StringToUtf8(c.said);
}

// A record renamed is named as last read, also when the read answered a
// list of records (a read of several welds by their ids).
TEST(ChangeWords, ARecordIsNamedAsLastReadInAList) {
  TRecordNames names;
  names.Learn(
      common::TXmlReader::LoadXmlFromBuffer(u"<response><Weld><id>101</id><name>Spot Weld 2</name></Weld></response>")
          ->GetRootNode());
  names.Learn(common::TXmlReader::LoadXmlFromBuffer(u"<response><welds><Weld><id>101</id><name>W-202</name></Weld>"
                                                    u"<Weld><id>102</id><name>W-203</name></Weld></welds></response>")
                  ->GetRootNode());
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Weld");
  request->AddValue(u"id", 101);
  EXPECT_EQ(DescribeChange(httpPOST, u"/welds/update", request.get(), &names),
            u"saving changes to weld \u201CW-202\u201D");
  EXPECT_EQ(names.NameOf(u"Weld", u"102"), u"W-203");
}

// A long text of the server is cut short, on a whole character, and the
// tags of an error page are left out.
TEST(ChangeWords, AServersLongTextIsCutOnAWholeCharacter) {
  // 299 characters, then one outside the basic plane (two UTF-16 units).
  const String body = u"<html><body><p>" + String(299, u'x') + u"\U0001F525 and more</p></body></html>";
  const String message = ServerAnswerMessage(u"", 500, u"HTTP/1.1 500 Internal Server Error", body);
  EXPECT_EQ(message, u"The server answered with an error: 500 Internal Server Error: \u201C" + String(299, u'x') +
                         u"\u2026\u201D");
  for (const char16_t c : message) EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF) << "half a character";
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
