/*
 * Runs TWSInstance and its request and response documents against a test server started as its own
 * process. A typical test queues rules for a path (a status, a body, a redirect or a dropped
 * connection), sends a request through FClient, and then checks the result, the exception, the
 * requests the server saw and the client's log. Rules for one path are used up in the order they
 * were given, one request each unless count says otherwise, so they must be in place before the
 * call. The first tests need no server, and the last starts its own with TLS.
 */
#include "velmora/services/web_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "libs/common/xml_reader.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/services/tests/ws_client_test_support.h"

using namespace velmora;
using namespace platform::rtl;
using velmora::test::ClientTest;

namespace {

TEST(CleanUrl, NormalisesSchemeHostPortAndOneTrailingSlash) {
  struct Case {
    const char16_t* in;
    const char16_t* full;
    const char16_t* stripped;
  } cases[] = {
      {u"  Server.Example:8080/api/ ", u"http://server.example:8080/api", u"http://server.example:8080"},
      {u"HTTPS://HOST/Path", u"https://host/Path", u"https://host"},
      {u"http://host/a//", u"http://host/a/", u"http://host"},
      // Hyphens are part of host names: the host and port stay whole.
      {u"http://my-host:8080/x", u"http://my-host:8080/x", u"http://my-host:8080"},
      {u"My-Host", u"http://my-host", u"http://my-host"},
      {u"http://host:abc/x", u"http://host:abc/x", u"http://host"},
      {u"http://[::1]:8443/q?x=Y", u"http://[::1]:8443/q?x=Y", u"http://[::1]:8443"},
      {u"http://host?Q=1", u"http://host?Q=1", u"http://host"},
      {u"", u"", u""},
      {u"   ", u"", u""},
  };
  for (const auto& c : cases) {
    // With false the whole address is kept: scheme and host become lower case, path and query keep
    // their case, and a missing scheme becomes http. Only one trailing slash goes, so "/a//"
    // becomes "/a/".
    EXPECT_EQ(TWSInstance::CleanUrl(c.in, false), c.full) << StringToUtf8(c.in);
    // With true only scheme, host and port are left. A port that is no number is dropped here,
    // though the full form keeps it.
    EXPECT_EQ(TWSInstance::CleanUrl(c.in, true), c.stripped) << StringToUtf8(c.in);
  }
}

TEST(WSRequest, ValuesGoToTheRootOrTheLastOpenedNode) {
  TWSRequest request;
  // No node has been opened yet, so this value lands directly under the root.
  request.AddValue(u"id", 5);
  request.AddNode(u"User");
  request.AddValue(u"name", u"A & B");
  request.AddValue(u"uid", StringToGUID(u"{3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36}"));
  // The new node is placed under the root and not inside User, which is why it is found below as
  // Ugroup/Ugroup. From here on, values go into it.
  request.AddNode(u"Ugroup");
  request.AddValue(u"Ugroup", 3);
  auto doc = common::TXmlReader::LoadXmlFromBuffer(request.GetAsString());
  const common::TXmlNode* root = doc->GetRootNode();
  EXPECT_EQ(root->GetName(), u"request");
  ASSERT_EQ(root->GetChildNodesByName(u"id").size(), 1u);
  // The ampersand comes back whole only if it was escaped when the document was written.
  EXPECT_EQ(root->FindChildNode(u"User/name")->GetInnerText(), u"A & B");
  // GUIDs are written without braces, while the reading side also takes them with braces, as the
  // response test shows.
  EXPECT_EQ(root->FindChildNode(u"User/uid")->GetInnerText(), u"3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36");
  EXPECT_EQ(root->FindChildNode(u"Ugroup/Ugroup")->GetInnerText(), u"3");

  auto data = std::make_unique<common::TXmlDocument>(u"Part");
  // The document is moved into the request and becomes a child of a new request root. AddValue
  // works on the wrapped form as well.
  auto wrapped = TWSRequest::CreateWrapped(std::move(data));
  wrapped->AddValue(u"id", 1);
  auto back = common::TXmlReader::LoadXmlFromBuffer(wrapped->GetAsString());
  EXPECT_EQ(back->GetRootNode()->GetName(), u"request");
  EXPECT_NE(back->GetRootNode()->FindChildNode(u"Part"), nullptr);
  EXPECT_THROW(TWSRequest::CreateRaw(nullptr), EAssertionFailed);
}

TEST(WSResponse, ReadsValuesWithDefaultsAndRefusesNonXml) {
  auto response = std::make_shared<TWSResponse>(
      u"<response><User><id>42</id><deleted>true</deleted><uid>{3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36}</uid>"
      u"<empty/></User><nounce> n1 </nounce></response>",
      nullptr);
  // The type of the default value chooses how the text is converted.
  EXPECT_EQ(response->ReadValue(u"User/id", -1), 42);
  EXPECT_EQ(response->ReadValue(u"User/missing", -1), -1);
  // An element without text counts as missing, so the default is returned.
  EXPECT_EQ(response->ReadValue(u"User/empty", 7), 7);
  EXPECT_TRUE(response->ReadValue(u"User/deleted", false));
  // Blanks around the value are removed.
  EXPECT_EQ(response->ReadValue(u"nounce", u""), u"n1");
  EXPECT_EQ(GUIDToString(response->ReadValue(u"User/uid", TGUID{})), u"{3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36}");
  EXPECT_EQ(response->GetHeaders(), nullptr);
  // Making a response from unreadable text does not fail. The error comes when the document is
  // first needed, so code that only wants the text can still have it.
  auto broken = std::make_shared<TWSResponse>(u"<html>oops", nullptr);
  EXPECT_THROW(broken->ReadValue(u"x", 0), EBadResponse);
  EXPECT_THROW(std::make_shared<TWSResponse>(u"", nullptr)->GetXmlDoc(), EBadResponse);
}

class WebServiceTest : public ClientTest {};

TEST_F(WebServiceTest, ProbeReadsTheServersIdentity) {
  EXPECT_EQ(FClient->Url(), Base());
  // These values come from the probe of /meta that the constructor makes; no test code has asked
  // for them.
  EXPECT_EQ(FClient->ServerName(), u"QOV test server");
  EXPECT_EQ(FClient->Version(), u"4.8.0");
  EXPECT_EQ(FClient->ServerIdForCache(), u"{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}");
  EXPECT_EQ(FClient->SocketRetryMax(), 3);
  EXPECT_FALSE(FClient->IsLoggedInLocally());
  ASSERT_EQ(FClient->SupportedActions().size(), 1u);
  EXPECT_EQ(FClient->SupportedActions()[0].Controller, u"meta");
  for (const char* version : {"4.6.0", "4.7.0"}) {
    Control(std::string("/_control/version?v=") + version);
    // The version is read once, during construction, so each setting needs a new client; FClient
    // would go on reporting the old one.
    EXPECT_EQ(TWSInstance(Base(), true, 0).Version(), Str(version));
  }
  // A refused probe leaves no identity to work with: like every other failure
  // of the probe, it leaves the constructor.
  Rule("path=/meta&status=403&errors=no");
  EXPECT_THROW(TWSInstance(Base(), true, 0), EProbeFailed);
  // Nothing at the address is no record another user deleted.
  Rule("path=/meta&status=404");
  EXPECT_THROW(TWSInstance(Base(), true, 0), EProbeFailed);
  Rule("path=/meta&body=not%20xml");
  // The server accepted this probe but sent no XML, which is told apart from a refused probe by
  // the exception's type.
  EXPECT_THROW(TWSInstance(Base(), true, 0), EBadResponse);
}

TEST_F(WebServiceTest, BuildUrlPutsActionBeforeIdAndAppendsTheQuery) {
  const String base = FClient->Url();
  // Although the id is passed before the action, the address has the action first.
  EXPECT_EQ(FClient->BuildUrl(u"parts", 5, u"", u"copy"), base + u"/parts/copy/5");
  EXPECT_EQ(FClient->BuildUrl(u"users", 0, u"logout=true", u"login"), base + u"/users/login?logout=true");
  EXPECT_EQ(FClient->BuildUrl(u"users", 0, u"", u"end_session"), base + u"/users/end_session");
  // An id of 0 or -1 means no record, and the address then has no id part.
  EXPECT_EQ(FClient->BuildUrl(u"users", -1), base + u"/users");
  EXPECT_EQ(FClient->BuildUrl(u"users", 7, u"", u"", u".xml"), base + u"/users/7");
}

TEST_F(WebServiceTest, AcceptedAnswerIsReadableAndCarriesTheTokenHeader) {
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  EXPECT_EQ(response->ReadValue(u"version", u""), u"4.8.0");
  EXPECT_EQ(response->ReadValue(u"absent", 12), 12);
  EXPECT_EQ(response->GetHeaderValue(u"content-type"), u"text/xml; charset=utf-8");
  const auto log = Requests();
  // Only the request of this test is counted, not the probe made when the client was built.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0]["has_authorization"].get<bool>());
  EXPECT_EQ(log[0]["authorization"], "Token:");  // sent also without a token
}

TEST_F(WebServiceTest, PostSendsTheRequestDocumentAndARefusalGivesFalseWithErrors) {
  // The bar separates two error messages; GetErrorText joins them with CR LF.
  Rule("path=/parts&method=POST&status=403&errors=Name%20taken|Too%20long");
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"name", u"Tür");
  IWSResponsePtr response;
  // A 403 is not raised as an exception. The call returns false and still fills the response,
  // because the server's reasons are read from it.
  EXPECT_FALSE(FClient->SendRequest(httpPOST, FClient->BuildUrl(u"parts"), request, response));
  EXPECT_EQ(TWSInstance::GetErrorText(response), u"Name taken\r\nToo long");
  const auto log = Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["content_type"], "text/xml; charset=utf-8");
  // The two bytes C3 BC are the UTF-8 form of the umlaut, so the document was not sent in a
  // one-byte code page.
  EXPECT_THAT(log[0]["body"].get<std::string>(), ::testing::HasSubstr("<name>T\xC3\xBCr</name>"));
  // With a start position of 0, rfind looks only at the beginning of the body.
  EXPECT_EQ(log[0]["body"].get<std::string>().rfind("\xEF\xBB\xBF", 0), std::string::npos);  // no byte-order mark

  // Decoded, this is an errors list whose one entry has no text. A fixed sentence takes its place,
  // so the user never gets an empty message.
  Rule("path=/parts&method=POST&status=403&body=%3Cresponse%3E%3Cerrors%3E%3Cerror/%3E%3C/errors%3E%3C/response%3E");
  EXPECT_FALSE(FClient->SendRequest(httpPOST, FClient->BuildUrl(u"parts"), request, response));
  EXPECT_EQ(TWSInstance::GetErrorText(response), u"Action could not be completed.");
  EXPECT_THROW(TWSInstance::GetErrorText(nullptr), EBadResponse);
}

TEST_F(WebServiceTest, StatusesMapToTheirExceptions) {
  IWSResponsePtr response;
  const String url = FClient->BuildUrl(u"meta");
  // A 302 to the login page means that the session is missing, so it is raised and not followed
  // like the 307 and 308 redirects below.
  Rule("path=/meta&status=302&location=/users/login");
  EXPECT_THROW(FClient->SendRequest(httpGET, url, nullptr, response), ENotLoggedIn);
  Rule("path=/meta&status=401");
  EXPECT_THROW(FClient->SendRequest(httpGET, url, nullptr, response), ENotAuthorized);
  Rule("path=/meta&status=404");
  try {
    FClient->SendRequest(httpGET, url, nullptr, response);
    ADD_FAILURE();
  } catch (const ENotFound& e) {
    // The server was reached: it answered that it has no such thing.
    EXPECT_EQ(e.Message(), u"The server answered with an error: 404 Not Found");
  }
  // The variable was empty before the first call, and none of the failed calls has put a response
  // into it.
  EXPECT_EQ(response, nullptr);
  Rule("path=/meta&status=500");
  EXPECT_THROW(FClient->SendRequest(httpGET, url, nullptr, response), platform::net::EIdHTTPProtocolException);
  // One request for each of the four calls, although up to three attempts are allowed: an answer
  // with an error status is still an answer.
  EXPECT_EQ(Requests().size(), 4u);  // statuses are not retried
}

TEST_F(WebServiceTest, DeleteAnswerIsDecodedWithTheAnsiCodePage) {
  Rule("path=/parts/3&method=DELETE&type=text/xml%3B%20charset%3Dutf-8&body=%3Cr%3E%E9%3C/r%3E");
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->SendRequest(httpDelete, FClient->BuildUrl(u"parts", 3), nullptr, response));
  EXPECT_EQ(response->GetText(), u"<r>\u00e9</r>");
}

TEST_F(WebServiceTest, RelativeRedirectKeepsTheBaseAddress) {
  Rule("path=/meta&status=307&location=/new/path");
  Rule("path=/new/path&body=%3Cresponse%3E%3Cok%3E1%3C/ok%3E%3C/response%3E");
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  EXPECT_EQ(response->ReadValue(u"ok", 0), 1);
  // A Location without a host says nothing about a new server, so later calls keep the old base.
  EXPECT_EQ(FClient->Url(), Base());
  const auto log = Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["path"], "/new/path");
  const typs::TLogEntry entry = LastLogEntry(u"web_service");
  EXPECT_EQ(entry.Message, u"following redirect");
  // The log keeps the Location as the server sent it, not the full address made from it.
  EXPECT_EQ(entry.Details, u"Requested url: " + Base() + u"/meta, Redirected url: /new/path");
}

TEST_F(WebServiceTest, AbsoluteRedirectMovesTheBaseAddressForLaterCalls) {
  qov::TTestServerProcess moved;  // the same host, another port
  // The upper-case scheme checks that an absolute address is recognised whatever its case.
  const std::string target = "HTTP://127.0.0.1:" + std::to_string(moved.Port()) + "/moved/meta";
  Rule("path=/meta&status=308&location=" + target);
  nettest::Control(moved, "/_control/rule?path=/moved/meta&body=%3Cresponse/%3E");
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  // The new base is only scheme, host and port; /moved belongs to the redirected call and does not
  // turn up in later addresses.
  EXPECT_EQ(FClient->Url(), Str(moved.Base()));
  EXPECT_EQ(FClient->BuildUrl(u"users"), Str(moved.Base()) + u"/users");
}

// A transport retry goes where the redirects led, not back to the start.
TEST_F(WebServiceTest, RetryKeepsTheAddressReachedByRedirects) {
  // The order matters: /meta redirects, the first request to /new/path loses its connection, and
  // the second is answered. Starting again from /meta would show it twice in the list of paths.
  Rule("path=/meta&status=307&location=/new/path");
  Rule("path=/new/path&drop=1");
  Rule("path=/new/path&body=%3Cresponse%3E%3Cok%3E1%3C/ok%3E%3C/response%3E");
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  EXPECT_EQ(response->ReadValue(u"ok", 0), 1);
  std::vector<std::string> paths;
  for (const auto& r : Requests()) paths.push_back(r["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"/meta", "/new/path", "/new/path"}));

  // Also to another port of the host, which becomes the base once it answers.
  qov::TTestServerProcess moved;
  // This clears what the first half left in the server's log, so the count of one below belongs to
  // the second half alone.
  Control("/_control/reset");
  Rule("path=/meta&status=308&location=" + moved.Base() + "/moved");
  nettest::Control(moved, "/_control/rule?path=/moved&drop=1");
  nettest::Control(moved, "/_control/rule?path=/moved&body=%3Cresponse/%3E");
  ASSERT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  EXPECT_EQ(nettest::Log(*FServer).size(), 1u) << "the first address is asked once";
  // One request was dropped and one answered, both at the new address.
  EXPECT_EQ(nettest::Log(moved).size(), 2u);
  EXPECT_EQ(FClient->Url(), Str(moved.Base()));
}

TEST_F(WebServiceTest, AbsoluteRedirectToAnotherHostIsRefused) {
  // The port is the same, so the host name alone causes the refusal. Names under .invalid never
  // resolve; a client that tried to connect would end with a socket error and not with
  // ERedirectRefused.
  Rule("path=/meta&status=307&location=http://my-host.invalid:" + std::to_string(FServer->Port()) + "/x");
  IWSResponsePtr response;
  EXPECT_THROW(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response), ERedirectRefused);
  EXPECT_EQ(FClient->Url(), Base());
}

TEST_F(WebServiceTest, RedirectLoopEndsWithAnErrorAfterFourRequests) {
  // A count of -1 keeps the rule in force for every request, so /meta points to itself without
  // end.
  Rule("path=/meta&status=307&location=/meta&count=-1");
  IWSResponsePtr response;
  try {
    FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response);
    ADD_FAILURE() << "no exception";
  } catch (const ETooManyRedirects& e) {
    EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr("redirected the request more than 3 times"));
  }
  // The original request and three followed redirects make four; the fourth redirect answer raises
  // the error.
  EXPECT_EQ(Requests().size(), 4u);
}

TEST_F(WebServiceTest, RedirectFollowedByRefusalEndsTheLoop) {
  Rule("path=/meta&status=307&location=/refuse");
  Rule("path=/refuse&status=403&errors=No");
  IWSResponsePtr response;
  // After a redirect, the final status is treated as if it had come first: 403 gives false with
  // the reasons in the response.
  EXPECT_FALSE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  EXPECT_EQ(TWSInstance::GetErrorText(response), u"No");
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(WebServiceTest, RedirectWithoutLocationPassesOnAndKeepsTheBaseAddress) {
  Rule("path=/meta&status=307");
  IWSResponsePtr response;
  try {
    FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response);
    ADD_FAILURE() << "no exception";
  } catch (const platform::net::EIdHTTPProtocolException& e) {
    // With no address to follow, the 307 is reported like any other error status, and the
    // exception carries its code.
    EXPECT_EQ(e.ErrorCode, 307);
  }
  EXPECT_EQ(FClient->Url(), Base());
}

TEST_F(WebServiceTest, TransportFailuresAreRetriedThreeTimesHalfASecondApart) {
  // Two connections are dropped and the third is answered, so the call succeeds on its last
  // allowed attempt.
  Rule("path=/meta&drop=1&count=2");
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  auto log = Requests();
  ASSERT_EQ(log.size(), 3u);
  // The gaps are measured with the server's own request times. Only a lower bound is checked,
  // since a busy machine can make them longer.
  for (int i = 1; i < 3; ++i)
    EXPECT_GE(log[i]["time_ms"].get<int64_t>() - log[i - 1]["time_ms"].get<int64_t>(), TWSInstance::SocketRetryDelay);

  // This moves the start of the counted log past the three requests above, so the next count
  // begins at zero.
  FLogStart += 3;
  // Now every allowed attempt is dropped. The socket error of the transport reaches the caller,
  // and the log says how often it was tried.
  Rule("path=/meta&drop=1&count=3");
  EXPECT_THROW(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response),
               platform::net::EIdSocketError);
  EXPECT_EQ(Requests().size(), 3u);
  const typs::TLogEntry entry = LastLogEntry(u"DATA");
  EXPECT_EQ(entry.Level, typs::llError);
  EXPECT_EQ(entry.Message, u"Socket reconnection timed out after 3 retries each with a delay of 500");
  EXPECT_FALSE(entry.Details.empty());
}

TEST_F(WebServiceTest, NoAllowedAttemptIsAnErrorNotAnEmptyAnswer) {
  // The setting counts all attempts and not just the repeats, so 0 means that nothing is sent.
  // There is then no socket error to pass on, which is why this case has an exception of its own.
  FClient->SetSocketRetryMax(0);
  IWSResponsePtr response;
  EXPECT_THROW(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response), ENoConnectionAttempt);
  EXPECT_EQ(Requests().size(), 0u);
}

TEST_F(WebServiceTest, BodyThatIsNotXmlIsLoggedAndRaisedWhenRead) {
  // An accepted answer that is no document of the server fails its call,
  // with the answer for the event log.
  Rule("path=/meta&type=text/html&body=%3Chtml%3Eproxy%20login");
  IWSResponsePtr response;
  try {
    FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response);
    ADD_FAILURE() << "no exception";
  } catch (const EBadResponse& e) {
    EXPECT_EQ(e.Message(), u"The server's answer could not be read: it was a web page (text/html): \u201Cproxy "
                           u"login\u201D.");
    // The details hold the status line and the whole body, while the message quotes only the
    // readable text of the page.
    EXPECT_EQ(e.Details(), u"HTTP/1.1 200 OK\r\n<html>proxy login");
  }
  // A body read later that is no XML is logged when it is read.
  response = std::make_shared<TWSResponse>(u"<html>proxy login", nullptr);
  // This response was made by hand, without a request, so the check made on accepted answers has
  // not run and reading is the first step that can fail.
  EXPECT_THROW(response->ReadValue(u"version", u""), EBadResponse);
  const typs::TLogEntry entry = LastLogEntry(u"DATA");
  EXPECT_EQ(entry.Level, typs::llWarn);
  EXPECT_EQ(entry.Message, u"Did not understand the server's response.");
  EXPECT_EQ(entry.Details, u"<html>proxy login");
}

TEST_F(WebServiceTest, DownloadFileWritesTheBodyOrAnswersFalse) {
  const String path = Str((FLogDir / "download.bin").string());
  ASSERT_TRUE(FClient->DownloadFile(FClient->BuildUrl(u"meta"), path));
  EXPECT_THAT(ReadAllBytes(path), ::testing::HasSubstr("<version>4.8.0</version>"));
  // The rule is used twice: by the next call, whose reason is read from the log, and by the one
  // after it, which gets the reason through the optional last argument.
  Rule("path=/meta&status=404&body=gone&count=2");
  EXPECT_FALSE(FClient->DownloadFile(FClient->BuildUrl(u"meta"), path));
  // Why is said, and kept where the log viewer shows it by default.
  const typs::TLogEntry entry = LastLogEntry(u"DATA");
  EXPECT_EQ(entry.Level, typs::llWarn);
  EXPECT_EQ(StringToUtf8(entry.Message),
            "The download of " + StringToUtf8(FClient->BuildUrl(u"meta")) + " failed: 404 Not Found: \u201Cgone\u201D");
  String why;
  EXPECT_FALSE(FClient->DownloadFile(FClient->BuildUrl(u"meta"), path, &why));
  EXPECT_EQ(why, u"404 Not Found: \u201Cgone\u201D");
  // The rule is used up and the server answers normally again. This call fails on the local side,
  // because the target directory does not exist.
  EXPECT_FALSE(FClient->DownloadFile(FClient->BuildUrl(u"meta"), Str((FLogDir / "no/such/dir/f").string())));
}

}  // namespace

namespace {

// An https server on this machine is reached with TLS 1.2 or later and its
// own certificate; a server that offers only TLS 1.1 is not.
TEST(WebServiceTls, LoopbackHttpsServer) {
  // The process id keeps test runs that go on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("velmora-ws-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  // This needs the openssl program. The certificate is self-signed, and -nodes leaves the key
  // without a passphrase, so the server can load it without asking.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=qov-test -keyout '" + key +
                         "' -out '" + cert + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  {
    // The block ends the first server before the second one is started with the same certificate
    // and key.
    qov::TTestServerProcess server({"--tls", cert, key});
    TWSInstance client(Str(server.Base("https")), true, 0);
    EXPECT_EQ(client.Version(), u"4.8.0");
    // The check comes first because the next line reads through this pointer.
    ASSERT_NE(client.Http().IOHandler(), nullptr);
    EXPECT_EQ(client.Http().IOHandler()->MinVersion, platform::net::sslvTLSv1_2);
    EXPECT_TRUE(client.LoginToWebService(u"viewer", u"look"));
  }
  {
    // The server's highest version lies below the client's lowest, so the handshake fails before
    // any HTTP answer. That makes it a socket error and not EProbeFailed.
    qov::TTestServerProcess server({"--tls", cert, key, "--tls-max", "1.1"});
    EXPECT_THROW(TWSInstance(Str(server.Base("https")), true, 0), platform::net::EIdSocketError);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
