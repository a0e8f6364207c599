// The data-server client against broken and hostile servers, proxies and
// networks: the test data server with rules, and a hostile server process
// (hostile_server.py) for silent, slow, oversized and cut answers. Each case
// checks what the client raises, what the server saw, and where it matters
// the time taken and the memory used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader.h"
#include "libs/typs/environment.h"
#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_base64.h"
#include "platform/rtl/rtl_blocked_call.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/services/dm_images.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/tests/ws_client_test_support.h"
#include "velmora/services/web_service_proxy.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_revisions.h"

namespace velmora::test {
namespace {

using namespace platform::rtl;
using platform::net::EIdCancelled;
using platform::net::EIdException;
using platform::net::EIdProtocolError;
using platform::net::EIdSocketError;

// The hostile server as a process of its own, on a free loopback port.
class THostileServer {
 public:
  THostileServer() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    FPid = fork();
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      // The system's interpreter: a version manager's shim found first in
      // PATH would add a second to the start.
      execl("/usr/bin/python3", "python3", HOSTILE_SERVER, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FOut = fdopen(out[0], "r");
    char line[64];
    if (!FOut || !fgets(line, sizeof line, FOut) || std::string(line).rfind("PORT=", 0) != 0)
      throw std::runtime_error("the hostile server did not start");
    FPort = std::atoi(line + 5);
  }
  ~THostileServer() {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
    if (FOut) fclose(FOut);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  String Url(const std::string& path) const { return Str(Base() + path); }
  // How many requests the path got.
  int Count(const std::string& path) const {
    platform::net::TIdHTTP http;
    std::istringstream lines(StringToUtf8(http.Get(Url("/_count"))));
    std::string p;
    int n = 0;
    while (lines >> p >> n)
      if (p == path) return n;
    return 0;
  }

 private:
  pid_t FPid = -1;
  FILE* FOut = nullptr;
  int FPort = 0;
};

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Peak resident memory since the last reset, in kB (the kernel's high-water mark).
void ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}
// Sanitizers shadow every byte and keep freed memory a while: there the
// process's memory says nothing about the code's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasured = false;
#elif defined(__has_feature)
constexpr bool kMemoryIsMeasured = !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer);
#else
constexpr bool kMemoryIsMeasured = true;
#endif
int64_t PeakRssKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}
int64_t RssKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

class ClientHardening : public ClientTest {
 protected:
  static void SetUpTestSuite() {
    ClientTest::SetUpTestSuite();
    Hostile = new THostileServer();
  }
  static void TearDownTestSuite() {
    delete Hostile;
    Hostile = nullptr;
    ClientTest::TearDownTestSuite();
  }
  // A client of the hostile server, with short limits.
  std::unique_ptr<TWSInstance> HostileClient() {
    auto client = std::make_unique<TWSInstance>(Str(Hostile->Base()), true, 0);
    client->SetStallTimeout(1000);
    client->SetRequestTimeout(2000);
    client->SetMaxXmlResponseSize(1 << 20);
    client->SetSocketRetryMax(1);
    return client;
  }
  static THostileServer* Hostile;
};
THostileServer* ClientHardening::Hostile = nullptr;

// --- 1. this machine is never reached through a proxy ---

TEST_F(ClientHardening, LoopbackServerIsReachedDirectlyEvenWithAProxy) {
  qov::TTestServerProcess proxy;  // logs what reaches it; forwards nothing
  setenv("http_proxy", proxy.Base().c_str(), 1);
  unsetenv("no_proxy");
  TWSInstance discovered(Base(), false, 0);
  unsetenv("http_proxy");
  EXPECT_EQ(discovered.Http().ProxyParams.ProxyServer, u"") << "no proxy is looked up for this machine";
  FClient->Http().ProxyParams.ProxyServer = u"127.0.0.1";
  FClient->Http().ProxyParams.ProxyPort = proxy.Port();
  IWSResponsePtr response;
  EXPECT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  EXPECT_EQ(nettest::Log(proxy).size(), 0u);
  EXPECT_EQ(Requests().back()["path"], "/meta");
}

// --- 2. redirects stay on the host and never drop encryption ---

TEST_F(ClientHardening, RedirectsMoveOnlyWithinTheHost) {
  qov::TTestServerProcess other;  // the same host on another port
  const std::string otherPort = std::to_string(other.Port()), port = std::to_string(FServer->Port());
  struct TCase {
    std::string location;
    THttpVerb verb;
    const char* raised;  // empty: followed
    String base;         // the base address afterwards
  };
  const std::vector<TCase> cases = {
      {"http://localhost:" + otherPort + "/meta", httpPOST, "another host", Base()},
      {"http://evil.example/meta", httpGET, "another host", Base()},
      {"http://127.0.0.1:99999/meta", httpGET, "not a valid address", Base()},
      {"ftp://127.0.0.1/meta", httpGET, "not a valid address", Base()},
      {"//evil.example/meta", httpGET, "not a valid address", Base()},
      {"http://127.0.0.1:" + otherPort + "/meta", httpGET, "", Str(other.Base())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    FClient = std::make_unique<TWSInstance>(Base(), true, 0);
    Control("/_control/reset");
    nettest::Control(other, "/_control/reset");
    Rule("path=/meta&status=307&location=" + c.location);
    IWSResponsePtr response;
    auto request = std::make_shared<TWSRequest>();
    request->AddValue(u"password", u"secret");
    try {
      FClient->SendRequest(c.verb, FClient->BuildUrl(u"meta"), c.verb == httpPOST ? request : nullptr, response);
      EXPECT_STREQ(c.raised, "");
    } catch (const ERedirectRefused& e) {
      EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr(c.raised));
      EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr(c.location));
    }
    EXPECT_EQ(FClient->Url(), c.base);
    EXPECT_EQ(nettest::Log(other).size(), std::string(c.raised).empty() ? 1u : 0u) << "the body went nowhere else";
    // The client keeps working where it is.
    EXPECT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  }
  // The base moves only once the target answered.
  FClient = std::make_unique<TWSInstance>(Base(), true, 0);
  qov::TTestServerProcess gone;
  const std::string goneBase = gone.Base();
  gone.Stop();
  Rule("path=/meta&status=307&location=" + goneBase + "/meta");
  FClient->SetSocketRetryMax(1);
  IWSResponsePtr response;
  EXPECT_THROW(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response), EIdSocketError);
  EXPECT_EQ(FClient->Url(), Base());
}

// A network that wants a sign-in of its own (a captive portal) answers
// every request with a redirect to its login page elsewhere: at the probe,
// at sign-in, for a read and for a change signed in, streamed or a
// download, that is said as a redirect naming its target, with the whole
// answer in the details; never as a wrong password or a forgotten sign-in.
// The server's own 302 (to a page of its own) still means "not signed in".
TEST_F(ClientHardening, ARedirectElsewhereIsSaidAsSuchNamingItsTarget) {
  qov::TTestServerProcess portal;  // another port of the host
  for (const std::string& login : {portal.Base() + "/portal/login", std::string("http://portal.example/login")}) {
    SCOPED_TRACE(login);
    const std::string redirect = "status=302&location=" + login + "&count=-1&body=Sign%20in%20here";
    const auto checkSaid = [&](const ERedirectRefused& e, const char* start) {
      EXPECT_THAT(StringToUtf8(e.Message()), ::testing::StartsWith(start));
      EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr("redirect (302 Found) to " + login));
      EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr("sign-in of its own"));
      EXPECT_THAT(StringToUtf8(e.Details()), ::testing::HasSubstr("302 Found\r\nLocation: " + login));
      EXPECT_THAT(StringToUtf8(e.Details()), ::testing::HasSubstr("Sign in here"));
    };
    Control("/_control/reset");
    Rule("path=/meta&" + redirect);
    try {
      TWSInstance probe(Base(), true, 0);
      ADD_FAILURE() << "the probe passed";
    } catch (const ERedirectRefused& e) {
      checkSaid(e, "The request was answered with a redirect");
    }

    Control("/_control/reset");
    Rule("path=/users/get_token&" + redirect);
    try {
      FClient->LoginToWebService(u"admin", u"admin");
      ADD_FAILURE() << "taken for a wrong password";
    } catch (const ERedirectRefused& e) {
      checkSaid(e, "Signing in failed: The request was answered with a redirect");
    }

    Control("/_control/reset");
    ASSERT_TRUE(FClient->LoginToWebService(u"admin", u"admin"));
    for (const char* path : {"/groups", "/parts", "/uploads", "/revisions/3"}) Rule(std::string("path=") + path + "&" + redirect);
    IWSResponsePtr response;
    try {
      FClient->SendRequest(httpGET, FClient->BuildUrl(u"groups"), nullptr, response);
      ADD_FAILURE() << "the read passed";
    } catch (const ERedirectRefused& e) {
      checkSaid(e, "The request was answered with a redirect");
    }
    auto request = std::make_shared<TWSRequest>();
    request->AddNode(u"Part");
    request->AddValue(u"name", u"Door");
    try {
      FClient->SendRequest(httpPOST, FClient->BuildUrl(u"parts"), request, response);
      ADD_FAILURE() << "the change passed";
    } catch (const ERedirectRefused& e) {
      checkSaid(e, "The change was not saved (");
    }
    const size_t before = nettest::Log(*FServer).size();
    TMemoryStream body;
    body.Data() = "<upload/>";
    try {
      FClient->PerformPost(FClient->BuildUrl(u"uploads"), body, response);
      ADD_FAILURE() << "the upload passed";
    } catch (const ERedirectRefused& e) {
      checkSaid(e, "The change was not saved (");
    }
    EXPECT_EQ(nettest::Log(*FServer).size(), before + 1) << "no sign-in again for a redirect elsewhere";
    String why;
    EXPECT_FALSE(FClient->DownloadFile(FClient->BuildUrl(u"revisions", 3), (FLogDir / "rev.bin").u16string(), &why));
    EXPECT_THAT(StringToUtf8(why), ::testing::HasSubstr("redirect (302 Found) to " + login));
    EXPECT_TRUE(FClient->IsLoggedInLocally()) << "the sign-in is kept";
    EXPECT_EQ(nettest::Log(portal).size(), 0u) << "the redirect is not followed";
  }
  // The server's own page, by a path or by its whole address.
  for (const std::string& own : {std::string("/users/login"), FServer->Base() + "/users/login"}) {
    Control("/_control/reset");
    Rule("path=/users/get_token&status=302&location=" + own);
    EXPECT_FALSE(FClient->LoginToWebService(u"admin", u"admin")) << own;
    Rule("path=/groups&status=302&location=" + own);
    IWSResponsePtr response;
    EXPECT_THROW(FClient->SendRequest(httpGET, FClient->BuildUrl(u"groups"), nullptr, response), ENotLoggedIn) << own;
  }
}

TEST_F(ClientHardening, RedirectToHttpsOnTheHostWorksAndBackToHttpIsRefused) {
  const auto dir = std::filesystem::temp_directory_path() / ("velmora-redirect-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=qov-test -keyout '" + key +
                         "' -out '" + cert + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  qov::TTestServerProcess tls({"--tls", cert, key});
  Rule("path=/meta&status=308&location=" + tls.Base("https") + "/meta");
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  EXPECT_EQ(FClient->Url(), Str(tls.Base("https")));
  EXPECT_TRUE(FClient->LoginToWebService(u"viewer", u"look")) << "later calls go to the https address";

  TWSInstance secure(Str(tls.Base("https")), true, 0);
  platform::net::TIdHTTP control;
  control.SetIOHandler(std::make_unique<platform::net::TIdSSLIOHandlerSocketOpenSSL>());
  control.Get(Str(tls.Base("https") + "/_control/rule?path=/meta&status=307&location=" + FServer->Base() + "/meta"));
  Control("/_control/reset");
  EXPECT_THROW(secure.SendRequest(httpGET, secure.BuildUrl(u"meta"), nullptr, response), ERedirectRefused);
  EXPECT_EQ(secure.Url(), Str(tls.Base("https")));
  EXPECT_EQ(nettest::Log(*FServer).size(), 0u);
  std::filesystem::remove_all(dir);
}

// --- 3. limits on silent and slow servers, and cancelling ---

TEST_F(ClientHardening, SilentAndSlowServersAreCutOff) {
  struct TCase {
    std::string path;
    bool post;
    int64_t limitMs;  // the limit that ends it
  };
  const std::vector<TCase> cases = {
      {"/silent", false, 1000},        // accepts and says nothing
      {"/stall?n=5000", false, 1000},  // stops in the middle of the body
      {"/drip?n=300&ms=100", false, 1000},  // a byte now and then: only the whole time ends it
      {"/silent", true, 1000},         // an upload nobody reads
  };
  // The whole-time limit as short as the stall limit (which counts whole
  // seconds): a byte every 100 ms never lets the stall limit end the drip.
  auto client = HostileClient();
  client->SetRequestTimeout(1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    IWSResponsePtr response;
    if (c.post) {
      TMemoryStream big;
      big.Data() = RawByteString(32 << 20, 'x');
      // The server took the whole upload: it may have acted on it.
      EXPECT_THROW(client->PerformPost(Hostile->Url(c.path), big, response), EAnswerLost);
    } else {
      EXPECT_THROW(client->SendRequest(httpGET, Hostile->Url(c.path), nullptr, response), EIdSocketError);
    }
    // Ended by the limit, not by the server: left alone these would run
    // for ever or, dripping, for 30 s (a busy machine may be late by seconds).
    EXPECT_GE(ElapsedMs(start), c.limitMs - 100);
    EXPECT_LT(ElapsedMs(start), c.limitMs + 10000);
  }
  // A download has the stall limit too.
  const auto start = std::chrono::steady_clock::now();
  const auto file = FLogDir / "stalled.bin";
  EXPECT_FALSE(client->DownloadFile(Hostile->Url("/stall?n=5000"), Str(file.string())));
  EXPECT_LT(ElapsedMs(start), 11000);
}

// A server that takes its time over the head of its answer and again over
// the body, never standing still as long as the stall limit: its head is
// data moving too, so the call is not cut.
TEST_F(ClientHardening, ASlowAnswerThatKeepsComingIsNotCutAsStalled) {
  FClient->SetStallTimeout(2000);
  // The gaps stay below the limit; together they pass it, and the body comes
  // after the client has looked at the clock again (at least once a second).
  Rule("path=/meta&delay=1200&gap=1500");
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  EXPECT_EQ(response->ReadValue(u"name", u""), u"QOV test server");
}

TEST_F(ClientHardening, LimitsComeFromTheConnectionSettings) {
  const auto ini = FLogDir / "webservice.ini";
  typs::TSettingsManager settings(Str(ini.string()), false, false);
  TConnectionSettings read = ReadConnectionSettings(&settings, u"");
  EXPECT_EQ(read.StallTimeoutMs, 60000);
  EXPECT_EQ(read.RequestTimeoutMs, 300000);
  EXPECT_EQ(read.MaxXmlResponseMb, 64);
  EXPECT_EQ(read.MinDownloadRate, 1024);
  EXPECT_EQ(read.MinDownloadRateWindowMs, 30000);
  settings.SetSetting(u"connection", u"min-download-rate", 0);
  settings.SetSetting(u"connection", u"min-download-rate-window-ms", 500);
  settings.SetSetting(u"connection", u"stall-timeout-ms", 1500);
  settings.SetSetting(u"connection", u"request-timeout-ms", 0);
  settings.SetSetting(u"connection", u"max-xml-response-mb", 2);
  read = ReadConnectionSettings(&settings, u"");
  FClient->ApplyLimits(ConnectionLimits(read));
  EXPECT_EQ(FClient->StallTimeout(), 1500);
  EXPECT_EQ(FClient->RequestTimeout(), TWSInstance::DefaultRequestTimeout) << "0 keeps the default";
  EXPECT_EQ(FClient->MaxXmlResponseSize(), 2 << 20);
  EXPECT_EQ(FClient->MinDownloadRate(), 0) << "0 turns the minimum off";
  EXPECT_EQ(FClient->MinDownloadRateWindow(), 500);
}

// A streamed post has no whole-time limit, also when it signs in again in
// between (a small call with one).
TEST_F(ClientHardening, StreamedPostKeepsItsLimitsAfterSigningInAgain) {
  ASSERT_TRUE(FClient->LoginToWebService(u"admin", u"admin"));
  Rule("path=/uploads&status=302");
  TMemoryStream body;
  body.Data() = "<upload/>";
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->PerformPost(FClient->BuildUrl(u"uploads"), body, response));
  EXPECT_EQ(FClient->Http().TotalTimeout, 0);
  EXPECT_EQ(FClient->Http().StallTimeout, FClient->StallTimeout());
}

TEST_F(ClientHardening, CancelEndsAWaitingExchangePromptly) {
  auto client = HostileClient();
  client->SetStallTimeout(60000);
  client->SetRequestTimeout(60000);
  client->SetSocketRetryMax(3);
  const int before = Hostile->Count("/silent");
  // Cancelled once the server holds the request: the exchange is waiting.
  std::atomic<bool> cancelledAt{false};
  std::chrono::steady_clock::time_point cancelled;
  std::thread canceller([&] {
    while (Hostile->Count("/silent") == before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancelled = std::chrono::steady_clock::now();
    cancelledAt = true;
    client->Cancel();
  });
  IWSResponsePtr response;
  EXPECT_THROW(client->SendRequest(httpGET, Hostile->Url("/silent"), nullptr, response), EIdCancelled);
  canceller.join();
  // Well before the stall and request limits (a minute) would end it.
  ASSERT_TRUE(cancelledAt);
  EXPECT_LT(ElapsedMs(cancelled), 15000);
  EXPECT_EQ(Hostile->Count("/silent"), before + 1) << "a cancelled request is not repeated";
  EXPECT_TRUE(client->SendRequest(httpGET, Hostile->Url("/meta"), nullptr, response)) << "the client still works";
}

// --- 4. answer size and log size ---

TEST_F(ClientHardening, HugeAnswersAreRefusedInBoundedMemory) {
  auto client = HostileClient();
  for (const char* length : {"1", "0"}) {
    SCOPED_TRACE(length);
    ResetPeakRss();
    const int64_t before = std::max(PeakRssKb(), RssKb());
    const auto start = std::chrono::steady_clock::now();
    IWSResponsePtr response;
    try {
      client->SendRequest(httpGET, Hostile->Url(std::string("/big?n=209715200&length=") + length), nullptr, response);
      ADD_FAILURE() << "no exception";
    } catch (const EIdProtocolError& e) {
      EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr("larger than the limit of 1048576 bytes"));
    }
    EXPECT_LT(ElapsedMs(start), 5000);
    if (kMemoryIsMeasured) {
      EXPECT_LT(PeakRssKb() - before, 32 * 1024) << "peak memory grew by more than 32 MB";
    }
  }
  // A bad body under the limit is kept for the event log by its start only.
  IWSResponsePtr response;
  try {
    client->SendRequest(httpGET, Hostile->Url("/big?n=300000"), nullptr, response);
    ADD_FAILURE() << "no exception";
  } catch (const EBadResponse& e) {
    EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr("could not be read: it was no XML"));
    EXPECT_LT(e.Message().size(), 500u);
    EXPECT_LT(e.Details().size(), 4300u);
    EXPECT_THAT(StringToUtf8(e.Details()), ::testing::HasSubstr("(300000 characters)"));
  }
}

// --- 5. a packed thumbnail that inflates without end ---

// zlib of `size` zero bytes, made without holding them.
std::string ZlibOfZeros(size_t size) {
  z_stream z{};
  // Run-length matching packs zeros as tightly as the default search, in
  // half the time.
  deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_RLE);
  std::string in(1 << 20, '\0'), out;
  char buffer[1 << 16];
  for (size_t left = size;;) {
    const size_t n = std::min(left, in.size());
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

TEST_F(ClientHardening, ThumbnailBombGivesNoThumbnailInBoundedMemory) {
  ASSERT_TRUE(FClient->LoginToWebService(u"inspector", u"Weld4ever"));
  SetWebService(FClient.get());
  const RawByteString bomb = EncodeBase64(ZlibOfZeros(size_t{1} << 30));  // 1 GiB inflated
  auto doc = common::TXmlReader::LoadXmlFromBuffer(u"<Image><width>2</width><height>2</height></Image>");
  g32::TG32Pixmap picture(2, 2);
  picture.ClearARGB(0xFF336699);
  const TImageData data = EncodeImageData(picture, 0);
  common::AddChildInteger(doc->GetRootNode(), u"crc32", data.Crc32);
  common::AddChildText(doc->GetRootNode(), u"data", Utf8ToString(data.Data));
  common::AddChildText(doc->GetRootNode(), u"thumbnail", Utf8ToString(bomb));
  ASSERT_GT(UploadImageNode(2, doc->GetRootNode()), 0);
  ResetPeakRss();
  const int64_t before = std::max(PeakRssKb(), RssKb());
  TImagesWithThumbnails images;
  GetPartImages(2, images);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_TRUE(images[0]->Thumbnail());
  EXPECT_FALSE(images[1]->Thumbnail());
  if (kMemoryIsMeasured) {
    EXPECT_LT(PeakRssKb() - before, 32 * 1024);
  }
  SetWebService(nullptr);
  Control("/_control/parts?seed=1");
}

// --- 6. requests that change data reach the server once ---

TEST_F(ClientHardening, OnlyRequestsThatNeverLeftAreRepeated) {
  struct TCase {
    THttpVerb verb;
    size_t seen;  // requests the server saw
  };
  for (const TCase& c : {TCase{httpPOST, 1}, TCase{httpDelete, 1}, TCase{httpGET, 3}}) {
    Control("/_control/reset");
    Rule("path=/parts/3&drop=1&count=-1");  // the answer is cut after the request arrived
    FLogStart = 0;
    IWSResponsePtr response;
    auto request = std::make_shared<TWSRequest>();
    request->AddValue(u"name", u"once");
    const auto send = [&] {
      FClient->SendRequest(c.verb, FClient->BuildUrl(u"parts", 3), c.verb == httpPOST ? request : nullptr, response);
    };
    // A change that reached the server may have been made: it says so.
    if (c.verb == httpGET)
      EXPECT_THROW(send(), EIdSocketError);
    else
      EXPECT_THROW(send(), EAnswerLost);
    EXPECT_EQ(Requests().size(), c.seen) << c.verb;
  }
  // A POST that could not connect is repeated: it never left.
  qov::TTestServerProcess gone;
  const String url = Str(gone.Base() + "/parts");
  gone.Stop();
  // The pauses between the tries are waits the window thread is told of,
  // so the window keeps painting and showing that it waits.
  struct TWatcher : platform::rtl::IBlockedCallWatcher {
    int Depth = 0;
    std::chrono::steady_clock::time_point Since;
    std::chrono::steady_clock::duration Watched{};
    void Enter() override {
      if (Depth++ == 0) Since = std::chrono::steady_clock::now();
    }
    void Waiting() override {}
    void Leave() override {
      if (--Depth == 0) Watched += std::chrono::steady_clock::now() - Since;
    }
  } watcher;
  platform::rtl::SetBlockedCallWatcher(&watcher);
  const auto start = std::chrono::steady_clock::now();
  IWSResponsePtr response;
  EXPECT_THROW(FClient->SendRequest(httpPOST, url, std::make_shared<TWSRequest>(), response), EIdSocketError);
  platform::rtl::SetBlockedCallWatcher(nullptr);
  EXPECT_GE(ElapsedMs(start), 2 * TWSInstance::SocketRetryDelay);
  EXPECT_EQ(watcher.Depth, 0);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(watcher.Watched).count(),
            2 * TWSInstance::SocketRetryDelay);
}

// --- 7. a token cannot add headers; 8. proxy credentials stay secret ---

TEST_F(ClientHardening, TokenWithLineBreaksIsABadResponse) {
  Rule("path=/users/get_token&body=%3Ctoken%3Eabc%26%2313%3B%26%2310%3BX-Evil:%201%3C/token%3E");
  EXPECT_THROW(FClient->LoginToWebService(u"admin", u"admin"), EBadResponse);
  EXPECT_TRUE(FClient->Token().empty());
  IWSResponsePtr response;
  FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response);
  EXPECT_EQ(Requests().back()["authorization"], "Token:");
  // Nor can any other header value.
  FClient->Http().CustomHeaders.AddValue(u"X-Test", u"a\r\nX-Evil: 1");
  const size_t seen = Requests().size();
  EXPECT_THROW(FClient->Http().Get(FClient->BuildUrl(u"meta")), EIdException);
  EXPECT_EQ(Requests().size(), seen) << "nothing was sent";
}

TEST_F(ClientHardening, ProxyTextsAreReadAsAddressesAndLoggedMasked) {
  struct TCase {
    const char16_t* text;
    const char16_t *server, *user, *password;
    int32_t port;
  };
  const TCase cases[] = {
      {u"user:secret@proxy.example:3128", u"proxy.example", u"user", u"secret", 3128},
      {u"http://user:secret@proxy.example:3128/", u"proxy.example", u"user", u"secret", 3128},
      {u"socks5://[2001:db8::1]:1080;other:1", u"[2001:db8::1]", u"", u"", 1080},
      {u"[::1]", u"[::1]", u"", u"", 80},
      {u"https://only-user@proxy.example", u"proxy.example", u"only-user", u"", 80},
  };
  for (const auto& c : cases) {
    const TProxySetting s = ParseProxyText(c.text);
    EXPECT_EQ(s.Server, c.server) << StringToUtf8(c.text);
    EXPECT_EQ(s.Port, c.port) << StringToUtf8(c.text);
    EXPECT_EQ(s.Username, c.user) << StringToUtf8(c.text);
    EXPECT_EQ(s.Password, c.password) << StringToUtf8(c.text);
  }
  setenv("http_proxy", "http://user:secret@proxy.example:3128", 1);
  unsetenv("no_proxy");
  const TProxySetting s = GetAutoProxy(u"http://data.example", false);
  unsetenv("http_proxy");
  EXPECT_EQ(s.Password, u"secret");
  const typs::TLogEntry entry = LastLogEntry(u"auto-proxy");
  EXPECT_EQ(entry.Details, u"***@proxy.example:3128");

  // Redirect log lines mask user information too.
  Rule("path=/meta&status=307&location=http://user:secret@127.0.0.1:" + std::to_string(FServer->Port()) + "/moved");
  Rule("path=/moved&body=%3Cresponse/%3E");
  IWSResponsePtr response;
  ASSERT_TRUE(FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response));
  const typs::TLogEntry redirect = LastLogEntry(u"web_service");
  EXPECT_THAT(StringToUtf8(redirect.Details), ::testing::Not(::testing::HasSubstr("secret")));
  EXPECT_THAT(StringToUtf8(redirect.Details), ::testing::HasSubstr("http://***@127.0.0.1"));
}

// --- 9. a revision that ends early never takes the cache name ---

TEST_F(ClientHardening, ARevisionCutShortIsNotCached) {
  auto client = HostileClient();
  client->SetStallTimeout(5000);
  SetWebService(client.get());
  const auto cache = FLogDir / "cache";
  typs::CacheFolder = Str(cache.string() + "/");
  std::string whole;
  for (int i = 0; i < 100000; ++i) whole += static_cast<char>(i % 251);
  const RawByteString md5 = StringToUtf8(platform::net::MD5HashAsHex(whole));
  const TRevision cut{1, u"cut", md5, 0}, complete{2, u"whole", md5, 0};
  EXPECT_FALSE(DownloadRevision(cut));
  EXPECT_FALSE(FileExists(GetRevisionCacheFileName(cut)));
  EXPECT_FALSE(FileExists(GetRevisionCacheFileName(cut) + u".part"));
  EXPECT_TRUE(DownloadRevision(complete));
  EXPECT_EQ(GetRevisionCacheFileSize(complete), 100000);
  SetWebService(nullptr);
}

// --- 10. no memory kept per request ---

TEST_F(ClientHardening, RequestsKeepNoMemory) {
  IWSResponsePtr response;
  for (int i = 0; i < 50; ++i) FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response);
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 1000; ++i) FClient->SendRequest(httpGET, FClient->BuildUrl(u"meta"), nullptr, response);
  const size_t after = mallinfo2().uordblks;
  EXPECT_LT(after > before ? after - before : 0, 4000u) << "bytes kept over 1000 requests";
}

// --- 11. smaller faults ---

TEST_F(ClientHardening, SmallerFaultsEndClearly) {
  auto client = HostileClient();
  IWSResponsePtr response;
  try {
    client->SendRequest(httpGET, Hostile->Url("/longheader"), nullptr, response);
    ADD_FAILURE() << "no exception";
  } catch (const EIdProtocolError& e) {
    EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr("over-long header line"));
  }
  Rule("path=/meta&status=403&errors=Closed%20for%20maintenance");
  try {
    TWSInstance refused(Base(), true, 0);
    ADD_FAILURE() << "no exception";
  } catch (const EProbeFailed& e) {
    EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr("Closed for maintenance"));
  }
  Rule("path=/users/get_token&body=%3Ctoken/%3E");
  EXPECT_FALSE(FClient->LoginToWebService(u"admin", u"admin"));
  EXPECT_FALSE(FClient->IsLoggedInLocally());
}

}  // namespace
}  // namespace velmora::test
