// Answers the program cannot read, as a gateway in front of the server gives
// them (its own web pages, empty bodies, bodies of another type, all with
// status 200), records that are gone, missing rights and sign-in answers:
// each is said as what it is, with what it means for the change, and the
// whole answer is kept for the event log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/net/tests/net_test_support.h"
#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/web_service_changes.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_products.h"

namespace velmora {
namespace {

using platform::rtl::Exception;
using platform::rtl::Str;
using platform::rtl::StringToUtf8;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kGatewayPage[] =
    "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1><hr>nginx</body></html>";

class UnreadableAnswers : public testing::TPartsServerTest {
 protected:
  void Rule(const std::string& query) {
    ASSERT_EQ(Control("/_control/rule?" + nettest::EncodeQuery(query)), "ok");
  }
  std::vector<std::string> WeldNames(int32_t partId) {
    TWelds welds;
    GetPartWelds(partId, welds);
    std::vector<std::string> names;
    for (const TWeld& w : welds) names.push_back(StringToUtf8(w.Name));
    return names;
  }
  // The message and details of what `call` raised, and the class's name.
  struct TRaised {
    std::string Kind, Message, Details;
  };
  static TRaised Raised(const std::function<void()>& call) {
    try {
      call();
    } catch (const EAnswerUnreadable& e) {
      return {"EAnswerUnreadable", StringToUtf8(e.Message()), StringToUtf8(e.Details())};
    } catch (const EBadResponse& e) {
      return {"EBadResponse", StringToUtf8(e.Message()), StringToUtf8(e.Details())};
    } catch (const ENotFound& e) {
      return {"ENotFound", StringToUtf8(e.Message()), StringToUtf8(e.Details())};
    } catch (const ENotAuthorized& e) {
      return {"ENotAuthorized", StringToUtf8(e.Message()), StringToUtf8(e.Details())};
    } catch (const Exception& e) {
      return {"other", StringToUtf8(e.Message()), StringToUtf8(e.Details())};
    }
    return {"(nothing raised)", "", ""};
  }
};

// A change the server carried out, whose answer a gateway replaced: the
// change is named and may have been made; the answer is in the details.
TEST_F(UnreadableAnswers, AChangeAnsweredWithWhatCannotBeReadSaysItMayHaveBeenMade) {
  TWelds welds;
  GetPartWelds(1, welds);  // read first, as the page does: the welds have names
  TBonds bonds;
  GetPartBonds(3, bonds);
  struct TAnswer {
    std::string fields, reason, kept;
  } answers[] = {
      {"type=text/html&body=" + std::string(kGatewayPage), "it was a web page (text/html): \u201C502 Bad Gateway\u201D",
       "nginx"},
      // The rule's own type: a page sent as XML is still a page.
      {"body=" + std::string(kGatewayPage), "it was a web page (text/xml): \u201C502 Bad Gateway\u201D", "nginx"},
      {"status=200", "it was empty", "HTTP/1.1 200 OK"},
      {"type=application/json&body={\"ok\": true}", "it was of the type application/json", "{\"ok\": true}"},
      {"type=text/plain&body=Service busy", "it was no XML: \u201CService busy\u201D", "Service busy"},
  };
  int n = 0;
  for (const TAnswer& a : answers) {
    ++n;
    const String name = Str("W-gate-" + std::to_string(n));
    struct TCase {
      std::string path, words;
      std::function<void()> change;
      std::function<bool()> made;
    } cases[] = {
        {"/welds", "adding the new weld \u201C" + StringToUtf8(name) + "\u201D",
         [&] {
           TWeld w;
           CreateWeld(1, name, 0, w);
         },
         [&] {
           const auto names = WeldNames(1);
           return std::find(names.begin(), names.end(), StringToUtf8(name)) != names.end();
         }},
        {"/welds/update", "saving changes to weld \u201CW-101\u201D",
         [&] { UpdateLocationsField(ltWeld, {11}, u"robot", Str("R" + std::to_string(n))); },
         [&] {
           TWelds w;
           GetWeldsById({11}, w);
           return !w.empty() && w[0].Robot == Str("R" + std::to_string(n));
         }},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(a.fields + " " + c.path);
      Rule("path=" + c.path + "&method=POST&made=1&" + a.fields);
      const TRaised r = Raised(c.change);
      EXPECT_EQ(r.Kind, "EAnswerUnreadable");
      EXPECT_THAT(r.Message, HasSubstr("The server's answer to " + c.words + " could not be read: " + a.reason));
      EXPECT_THAT(r.Message, HasSubstr("The change may have been made"));
      EXPECT_THAT(r.Details, HasSubstr(a.kept));
      EXPECT_TRUE(c.made()) << "the server holds the change";
    }
  }
  // A delete answered with an empty body while the server kept the bond:
  // the same words; nothing is made of the empty answer.
  Rule("path=/bonds/delete&method=POST&status=200");
  const TRaised r = Raised([] { DeleteLocationsById(ltBond, {21}); });
  EXPECT_EQ(r.Kind, "EAnswerUnreadable");
  EXPECT_THAT(r.Message, HasSubstr("deleting bond \u201CB-301\u201D could not be read: it was empty"));
  GetPartBonds(3, bonds);
  EXPECT_EQ(bonds.size(), 2u);
  // "No content" says on purpose that there is nothing to read.
  Rule("path=/bonds/delete&method=POST&made=1&status=204");
  EXPECT_NO_THROW(DeleteLocationsById(ltBond, {22}));
  GetPartBonds(3, bonds);
  EXPECT_EQ(bonds.size(), 1u);
}

// An XML answer to an add that names no record is not taken for one.
TEST_F(UnreadableAnswers, AnAddWhoseAnswerNamesNoRecordIsNotReadAsOne) {
  Rule("path=/welds&method=POST&made=1&body=<response><ok>1</ok></response>");
  const TRaised r = Raised([] {
    TWeld w;
    CreateWeld(1, u"W-quiet", 0, w);
  });
  EXPECT_EQ(r.Kind, "EAnswerUnreadable");
  EXPECT_THAT(r.Message, HasSubstr("adding the new weld \u201CW-quiet\u201D could not be read: it named no Weld"));
  EXPECT_THAT(r.Details, HasSubstr("<ok>1</ok>"));
}

// A read answered with a page fails as a read, naming what was read; it
// is never taken for an answer without records.
TEST_F(UnreadableAnswers, AReadAnsweredWithAPageFailsNamingWhatWasRead) {
  ASSERT_NE(GetPart(1), nullptr);  // the part's name is known from here on
  struct TCase {
    std::string path;
    std::function<void()> read;
    std::string words;
  } cases[] = {
      {"/groups",
       [] {
         TProductIndex index;
         GetProductIndex(index);
       },
       "The server's answer to reading groups could not be read: it was a web page"},
      {"/parts/1", [] { GetPart(1); },
       "The server's answer to reading part \u201CDoor inner panel left\u201D could not be read: it was a web page"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    Rule("path=" + c.path + "&method=GET&type=text/html&body=" + std::string(kGatewayPage));
    const TRaised r = Raised(c.read);
    EXPECT_EQ(r.Kind, "EBadResponse");
    EXPECT_THAT(r.Message, HasSubstr(c.words));
    EXPECT_THAT(r.Message, Not(HasSubstr("change")));
    EXPECT_THAT(r.Details, HasSubstr("<h1>502 Bad Gateway</h1>"));
  }
  // An XML document of the server with another content type it forgot to
  // name is read as before.
  Rule("path=/groups&method=GET&type=text/html&body=<response><Group><id>9</id><name>G</name></Group></response>");
  TProductIndex index;
  GetProductIndex(index);
  ASSERT_EQ(index.Groups.size(), 1u);
  EXPECT_EQ(index.Groups[0].Name, u"G");
}

// A record that is gone is named as the user knows it, with the server's
// words; a missing right carries the server's words too.
TEST_F(UnreadableAnswers, GoneRecordsAndMissingRightsAreSaidWithTheServersWords) {
  ASSERT_NE(GetPart(1), nullptr);
  Rule("path=/parts/1&method=GET&status=404&errors=Part not found.");
  TRaised r = Raised([] { GetPart(1); });
  EXPECT_EQ(r.Kind, "ENotFound");
  EXPECT_EQ(r.Message,
            "The server no longer has part \u201CDoor inner panel left\u201D (404 Not Found: \u201CPart not "
            "found.\u201D): another user may have deleted it.");

  Rule("path=/welds&method=POST&status=401&errors=Template editors only.");
  r = Raised([] {
    TWeld w;
    CreateWeld(1, u"W-9", 0, w);
  });
  EXPECT_EQ(r.Kind, "ENotAuthorized");
  EXPECT_EQ(r.Message,
            "The server denied the authorization request for adding the new weld \u201CW-9\u201D (401 Unauthorized: "
            "\u201CTemplate editors only.\u201D). The change was not made.");
  Rule("path=/parts/1&method=GET&status=401&errors=Readers only.");
  r = Raised([] { GetPart(1); });
  EXPECT_EQ(r.Message, "The server denied the authorization request (401 Unauthorized: \u201CReaders only.\u201D).");
}

// Only a refusal of the credentials is a wrong password; a server error or
// a gateway's page is said as the answer it is.
TEST_F(UnreadableAnswers, SignInAnswersOtherThanARefusalAreTheServersAnswer) {
  struct TCase {
    std::string rule;
    const char* kind;  // "false": a refusal of the credentials
    std::string words;
  } cases[] = {
      {"", "false", ""},  // the real wrong password: the server's 401
      {"status=403&errors=Locked account.", "false", ""},
      {"status=500&errors=Database is locked", "EIdHTTPProtocolException",
       "Signing in failed: The server answered with an error: 500 Internal Server Error: \u201CDatabase is "
       "locked\u201D"},
      {"status=502&type=text/html&body=" + std::string(kGatewayPage), "EIdHTTPProtocolException",
       "502 Bad Gateway: \u201C502 Bad Gateway\u201D"},
      {"type=text/html&body=" + std::string(kGatewayPage), "EBadResponse",
       "Signing in failed: The server's answer could not be read: it was a web page (text/html): \u201C502 Bad "
       "Gateway\u201D."},
      {"status=200", "EBadResponse", "it was empty"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rule);
    if (!c.rule.empty()) Rule("path=/users/get_token&method=POST&" + c.rule);
    std::string kind = "true", message;
    try {
      kind = FClient->LoginToWebService(u"inspector", u"wrong") ? "true" : "false";
    } catch (const platform::net::EIdHTTPProtocolException& e) {
      kind = "EIdHTTPProtocolException";
      message = StringToUtf8(e.Message());
    } catch (const EBadResponse& e) {
      kind = "EBadResponse";
      message = StringToUtf8(e.Message());
    }
    EXPECT_EQ(kind, c.kind);
    EXPECT_THAT(message, HasSubstr(c.words));
  }
}

}  // namespace
}  // namespace velmora
