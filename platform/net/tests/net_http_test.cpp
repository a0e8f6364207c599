#include "platform/net/net_http.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/net/tests/net_test_support.h"
#include "platform/rtl/rtl_blocked_call.h"

using namespace platform::net;
using namespace platform::rtl;
using nettest::Control;
using nettest::Log;

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Server = new qov::TTestServerProcess(); }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override { Control(*Server, "/_control/reset"); }
  String Url(const std::string& path) const { return Str(Server->Base() + path); }

  static qov::TTestServerProcess* Server;
  TIdHTTP Http;
};
qov::TTestServerProcess* HttpClientTest::Server = nullptr;

TEST_F(HttpClientTest, GetAnswersBodyStatusAndRawHeaders) {
  const String body = Http.Get(Url("/meta"));
  EXPECT_THAT(StringToUtf8(body), ::testing::HasSubstr("<version>4.8.0</version>"));
  EXPECT_EQ(Http.ResponseCode(), 200);
  EXPECT_EQ(Http.ResponseText(), u"HTTP/1.1 200 OK");
  EXPECT_EQ(Http.RawHeaders().Values(u"content-type"), u"text/xml; charset=utf-8");
}

TEST_F(HttpClientTest, CustomHeadersPersistUntilCleared) {
  Http.CustomHeaders.AddValue(u"Authorization", u"Token: ");
  Http.Get(Url("/meta"));
  Http.Get(Url("/meta"));
  Http.CustomHeaders.Clear();
  Http.Get(Url("/meta"));
  const auto log = Log(*Server);
  ASSERT_EQ(log.size(), 3u);
  // The empty token is still sent as a header of its own.
  EXPECT_TRUE(log[0]["has_authorization"].get<bool>());
  EXPECT_EQ(log[0]["authorization"], "Token:");
  EXPECT_TRUE(log[1]["has_authorization"].get<bool>());
  EXPECT_FALSE(log[2]["has_authorization"].get<bool>());
}

TEST_F(HttpClientTest, StatusesOutsideTwoHundredsRaiseWithStatusAndBody) {
  struct Case {
    const char* rule;
    int status;
    const char* statusLine;
  } cases[] = {
      {"path=/meta&status=404&body=gone", 404, "HTTP/1.1 404 Not Found"},
      {"path=/meta&status=302&location=/users/login&body=x", 302, "HTTP/1.1 302 Found"},
      {"path=/meta&status=307&location=/elsewhere&body=x", 307, "HTTP/1.1 307 Temporary Redirect"},
      {"path=/meta&status=403&errors=No", 403, "HTTP/1.1 403 Forbidden"},
      {"path=/meta&status=500&body=boom", 500, "HTTP/1.1 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Control(*Server, std::string("/_control/rule?") + c.rule);
    try {
      Http.Get(Url("/meta"));
      ADD_FAILURE() << "no exception";
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode, c.status);
      EXPECT_EQ(StringToUtf8(e.Message()), c.statusLine);
      EXPECT_EQ(Http.ResponseCode(), c.status);
    }
  }
  // Redirects are not followed: the Location header is there for the caller.
  Control(*Server, "/_control/rule?path=/meta&status=308&location=http://other.example/x");
  EXPECT_THROW(Http.Get(Url("/meta")), EIdHTTPProtocolException);
  EXPECT_EQ(Http.RawHeaders().Values(u"Location"), u"http://other.example/x");
  EXPECT_EQ(Log(*Server).size(), 6u);
  Control(*Server, "/_control/rule?path=/meta&status=404&body=gone");
  try {
    Http.Get(Url("/meta"));
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorMessage, u"gone");
  }
}

TEST_F(HttpClientTest, BodyIsDecodedByItsCharset) {
  Control(*Server, "/_control/rule?path=/a&type=text/plain%3B%20charset%3DISO-8859-1&body=caf%E9%80");
  EXPECT_EQ(Http.Get(Url("/a")), u"caf\u00e9\u20ac");
  Control(*Server, "/_control/rule?path=/a&type=text/plain%3B%20charset%3Dutf-8&body=caf%C3%A9");
  EXPECT_EQ(Http.Get(Url("/a")), u"caf\u00e9");
  Control(*Server, "/_control/rule?path=/a&type=text/xml&body=%C3%A9");
  EXPECT_EQ(Http.Get(Url("/a")), u"\u00e9");  // no charset named: UTF-8
}

TEST_F(HttpClientTest, CookiesAreKeptForTheSessionWhenAllowed) {
  Http.AllowCookies = true;
  Http.Get(Url("/users/login?logout=true"));
  ASSERT_EQ(Http.Cookies().size(), 1u);
  Http.Get(Url("/meta"));
  TIdHTTP noCookies;
  noCookies.Get(Url("/users/login?logout=true"));
  noCookies.Get(Url("/meta"));
  const auto log = Log(*Server);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0]["cookie"], "");
  EXPECT_THAT(log[1]["cookie"].get<std::string>(), ::testing::StartsWith("qov_session="));
  EXPECT_EQ(log[3]["cookie"], "");
}

TEST_F(HttpClientTest, PostSendsTheStreamFromItsPositionAndReportsProgressForwards) {
  TMemoryStream stream;
  std::string data(3 * 1024 * 1024 + 17, 'x');
  stream.WriteBuffer("SKIP", 4);
  stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  stream.SetPosition(4);
  int64_t announced = -1, last = -1;
  bool backwards = false;
  Http.OnWorkBegin = [&](TWorkMode mode, int64_t max) {
    if (mode == wmWrite) announced = max;
  };
  Http.OnWork = [&](TWorkMode mode, int64_t count) {
    if (mode != wmWrite) return;
    if (count < last) backwards = true;
    last = count;
  };
  Http.ContentType = u"text/xml";
  Http.CharSet = u"utf-8";
  const String answer = Http.Post(Url("/_control/echo"), stream);
  EXPECT_THAT(StringToUtf8(answer), ::testing::HasSubstr("<size>" + std::to_string(data.size()) + "</size>"));
  EXPECT_EQ(announced, static_cast<int64_t>(data.size()));
  EXPECT_EQ(last, static_cast<int64_t>(data.size()));
  EXPECT_FALSE(backwards);
  const auto log = Log(*Server);
  EXPECT_EQ(log.back()["content_type"], "text/xml; charset=utf-8");
}

TEST_F(HttpClientTest, PostFormEncodesFields) {
  const String token = Http.Post(Url("/users/get_token"), {{u"User[login]", u"admin"}, {u"User[password]", u"admin"}});
  EXPECT_THAT(StringToUtf8(token), ::testing::HasSubstr("<token>"));
  const auto log = Log(*Server);
  EXPECT_EQ(log[0]["content_type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(log[0]["body"], "User%5Blogin%5D=admin&User%5Bpassword%5D=admin");
  EXPECT_THROW(Http.Post(Url("/users/get_token"), {{u"User[login]", u"admin"}, {u"User[password]", u"a&b=c"}}),
               EIdHTTPProtocolException);
  EXPECT_EQ(Log(*Server)[1]["body"], "User%5Blogin%5D=admin&User%5Bpassword%5D=a%26b%3Dc");
}

TEST_F(HttpClientTest, DeleteAnswersTheRawBody) {
  Control(*Server, "/_control/rule?path=/parts/5&method=DELETE&status=200&body=caf%E9");
  EXPECT_EQ(Http.Delete(Url("/parts/5")), "caf\xe9");
  EXPECT_EQ(Log(*Server)[0]["method"], "DELETE");
}

TEST_F(HttpClientTest, TransportFailuresRaiseSocketErrors) {
  Control(*Server, "/_control/rule?path=/meta&drop=1");
  EXPECT_THROW(Http.Get(Url("/meta")), EIdSocketError);
  // The client recovers on the next request.
  EXPECT_NO_THROW(Http.Get(Url("/meta")));
  // A port nobody listens on: the one the stopped server had.
  qov::TTestServerProcess gone;
  const String url = Str(gone.Base() + "/meta");
  gone.Stop();
  try {
    Http.Get(url);
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError, ECONNREFUSED);
    // The cause once, in words: no library phrasing, no repetition.
    const std::string port = gone.Base().substr(gone.Base().rfind(':') + 1);
    EXPECT_EQ(StringToUtf8(e.Message()), "No connection to the server at 127.0.0.1 port " + port + ": Connection refused");
  }
  try {
    Http.Get(u"http://no-such-host.invalid/meta");
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(StringToUtf8(e.Message()), "The server name no-such-host.invalid was not found");
  }
  EXPECT_THROW(Http.Get(u"ftp://127.0.0.1/x"), EIdException);
  EXPECT_THROW(Http.Get(u"not an address"), EIdException);
}

// A server that takes one request and resets the connection instead of
// answering (the connection closed at once, with nothing left to linger).
class TResettingServer {
 public:
  TResettingServer() {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(FListen, 1) != 0 ||
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no listening socket");
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] {
      const int c = accept(FListen, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[1024];
      ssize_t n;
      while (request.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof buf, 0)) > 0)
        request.append(buf, static_cast<size_t>(n));
      linger off{1, 0};
      setsockopt(c, SOL_SOCKET, SO_LINGER, &off, sizeof off);
      close(c);
    });
  }
  ~TResettingServer() {
    shutdown(FListen, SHUT_RDWR);
    FThread.join();
    close(FListen);
  }
  int Port() const { return FPort; }

 private:
  int FListen = -1;
  int FPort = 0;
  std::thread FThread;
};

// A broken connection is said in plain words; the library's own account
// ("Recv failure: Connection reset by peer", "transfer closed with 1000
// bytes remaining to read") goes to the details, for the event log.
TEST_F(HttpClientTest, TransportFailuresAreSaidInPlainWords) {
  Control(*Server, "/_control/rule?path=/meta&drop=1");  // the head, then nothing
  const std::string port = Server->Base().substr(Server->Base().rfind(':') + 1);
  try {
    Http.Get(Url("/meta"));
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(StringToUtf8(e.Message()),
              "The server at 127.0.0.1 port " + port + " stopped before its answer was complete");
    EXPECT_THAT(StringToUtf8(e.Details()), ::testing::HasSubstr("transfer closed with 1000 bytes remaining"));
  }
  TResettingServer reset;
  try {
    Http.Get(Str("http://127.0.0.1:" + std::to_string(reset.Port()) + "/meta"));
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError, ECONNRESET);
    EXPECT_EQ(StringToUtf8(e.Message()), "The connection to the server at 127.0.0.1 port " +
                                             std::to_string(reset.Port()) +
                                             " broke while its answer came in: the other side cut it off");
    EXPECT_THAT(StringToUtf8(e.Details()), ::testing::HasSubstr("Connection reset by peer"));
  }
}

// A stalled or slow transfer names the server, as the other failures do.
TEST_F(HttpClientTest, TimeLimitsNameTheServer) {
  const std::string where = "127.0.0.1 port " + Server->Base().substr(Server->Base().rfind(':') + 1);
  Control(*Server, "/_control/rule?path=/meta&hold=stall");
  Http.StallTimeout = 300;
  try {
    Http.Get(Url("/meta"));
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_TRUE(e.TimedOut);
    EXPECT_EQ(StringToUtf8(e.Message()), "The connection to the server at " + where + " stalled: no data moved for 300 ms");
  }
  Control(*Server, "/_control/release?name=stall");
  Control(*Server, "/_control/rule?path=/meta&hold=long");
  Http.StallTimeout = 60000;
  Http.TotalTimeout = 300;
  try {
    Http.Get(Url("/meta"));
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_TRUE(e.TimedOut);
    EXPECT_FALSE(e.NotSent);
    EXPECT_EQ(StringToUtf8(e.Message()), "The server at " + where + " did not answer in time");
  }
  Control(*Server, "/_control/release?name=long");
}

// The program itself stopped (SIGSTOP) while it waited for an answer, which
// arrived meanwhile: once it runs again (SIGCONT) the answer is read; no
// time limit counts the time it stood still. The client runs in a child
// process that the test stops and continues.
TEST_F(HttpClientTest, AnAnswerThatArrivedWhileTheProgramWasStoppedIsRead) {
  Control(*Server, "/_control/rule?path=/meta&hold=paused");
  const String url = Url("/meta");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = false;
    try {
      TIdHTTP http;
      http.StallTimeout = 1500;
      http.TotalTimeout = 2500;
      ok = StringToUtf8(http.Get(url)).find("<version>") != std::string::npos;
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
  }
  // The request has reached the server and the child waits for its answer.
  for (int i = 0; i < 1000 && Log(*Server).empty(); ++i) usleep(10000);
  ASSERT_FALSE(Log(*Server).empty());
  usleep(200000);
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  Control(*Server, "/_control/release?name=paused");  // the answer goes out now
  sleep(4);  // longer than both limits
  ASSERT_EQ(kill(child, SIGCONT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the answer was not read";
}

// The thread's watcher hears of every exchange, and is looked in on while
// one waits for a slow answer, also when the exchange fails.
TEST_F(HttpClientTest, AWaitingExchangeLooksInOnTheThreadsWatcher) {
  struct TWatcher : platform::rtl::IBlockedCallWatcher {
    std::string Events;
    int Looks = 0;
    void Enter() override { Events += "enter "; }
    void Waiting() override {
      if (!Looks++) Events += "waiting ";
    }
    void Leave() override { Events += "leave "; }
  } watcher;
  Control(*Server, "/_control/rule?path=/meta&delay=300");
  Control(*Server, "/_control/rule?path=/users&drop=1");
  platform::rtl::SetBlockedCallWatcher(&watcher);
  EXPECT_NO_THROW(Http.Get(Url("/meta")));
  EXPECT_GE(watcher.Looks, 1) << "the answer took 300 ms";
  EXPECT_THROW(Http.Get(Url("/users")), EIdSocketError);
  platform::rtl::SetBlockedCallWatcher(nullptr);
  EXPECT_EQ(watcher.Events, "enter waiting leave enter leave ");
  // Without a watcher nothing is told.
  Http.Get(Url("/meta"));
  EXPECT_EQ(watcher.Events, "enter waiting leave enter leave ");
}

// What the thread does while an exchange waits may not start another on the
// same client: that one is refused, the waiting one ends, and the client
// works on afterwards.
TEST_F(HttpClientTest, AnExchangeStartedWhileTheClientsOwnWaitsIsRefused) {
  struct TWatcher : platform::rtl::IBlockedCallWatcher {
    TIdHTTP* Http = nullptr;
    String Url;
    std::string Refused;
    void Enter() override {}
    void Waiting() override {
      if (!Refused.empty()) return;
      try {
        Http->Get(Url);
        Refused = "no";
      } catch (const EIdException& e) {
        Refused = StringToUtf8(e.Message());
        throw;
      }
    }
    void Leave() override {}
  } watcher;
  watcher.Http = &Http;
  watcher.Url = Url("/meta");
  Control(*Server, "/_control/rule?path=/meta&delay=300");
  platform::rtl::SetBlockedCallWatcher(&watcher);
  EXPECT_THROW(Http.Get(Url("/meta")), EIdException);
  platform::rtl::SetBlockedCallWatcher(nullptr);
  EXPECT_EQ(watcher.Refused, "A request was started while the client's last one was still waiting");
  EXPECT_NO_THROW(Http.Get(Url("/meta")));
}

TEST_F(HttpClientTest, ProxyIsUsedAndHttp10CanBeAsked) {
  Http.ProxyParams.ProxyServer = u"127.0.0.1";
  Http.ProxyParams.ProxyPort = Server->Port();
  Http.ProtocolVersion = pv1_0;
  EXPECT_THROW(Http.Get(u"http://data.example/meta"), EIdHTTPProtocolException);  // the proxy does not forward
  const auto log = Log(*Server);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "http://data.example/meta");
  EXPECT_EQ(log[0]["version"], "HTTP/1.0");
}

// libcurl is opened by the first client, not at start: without it a client
// is refused with the library named, and the address helpers built on its
// parser answer "not an address" instead of crashing.
TEST(HttpLibraryOnFirstUse, WithoutLibcurlAClientIsRefusedNamingTheLibrary) {
  SetHttpLibraryForTesting("libvelmora-no-such-curl.so.4");
  for (int i = 0; i < 2; ++i) {  // the outcome is kept, and said again
    try {
      TIdHTTP http;
      ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError&) {
      ADD_FAILURE() << "a missing library is no transport failure a repeat could mend";
    } catch (const EIdException& e) {
      EXPECT_THAT(StringToUtf8(e.Message()), ::testing::HasSubstr("libvelmora-no-such-curl.so.4"));
    }
  }
  TUrlParts parts;
  EXPECT_FALSE(ParseHttpUrl(u"http://127.0.0.1:8080/meta", parts));
  EXPECT_EQ(HostOfUrl(u"http://data.example/meta"), u"");
  EXPECT_EQ(TIdHTTP::LibraryVersion(), u"");

  // Back to the real library: clients and addresses work again.
  SetHttpLibraryForTesting("libcurl.so.4");
  qov::TTestServerProcess server;
  TIdHTTP http;
  EXPECT_THAT(StringToUtf8(http.Get(Str(server.Base() + "/meta"))), ::testing::HasSubstr("<version>"));
  ASSERT_TRUE(ParseHttpUrl(u"http://127.0.0.1:8080/meta", parts));
  EXPECT_EQ(parts.Port, 8080);
  EXPECT_EQ(HostOfUrl(u"http://data.example/meta"), u"data.example");
  EXPECT_THAT(StringToUtf8(TIdHTTP::LibraryVersion()), ::testing::HasSubstr("libcurl"));
}

TEST(LoopbackHost, RecognisesThisMachineOnly) {
  for (const char16_t* h :
       {u"127.0.0.1", u"127.1.2.3", u"localhost", u"LocalHost", u"::1", u"[::1]", u"::ffff:127.0.0.1"})
    EXPECT_TRUE(IsLoopbackHost(h)) << StringToUtf8(h);
  for (const char16_t* h : {u"128.0.0.1", u"10.0.0.1", u"localhost.example", u"", u"::2", u"my-host"})
    EXPECT_FALSE(IsLoopbackHost(h)) << StringToUtf8(h);
}

// --- TLS, against the test server with a certificate made for the test ---

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = std::filesystem::temp_directory_path() / ("velmora-tls-" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=qov-test -keyout '" +
                            (Dir / "key.pem").string() + "' -out '" + (Dir / "cert.pem").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Dir); }
  static std::vector<std::string> TlsArgs() {
    return {"--tls", (Dir / "cert.pem").string(), (Dir / "key.pem").string()};
  }
  static std::filesystem::path Dir;
};
std::filesystem::path TlsTest::Dir;

TEST_F(TlsTest, LoopbackServerIsAcceptedWithItsOwnCertificate) {
  qov::TTestServerProcess server(TlsArgs());
  TIdHTTP http;
  EXPECT_THROW(http.Get(Str(server.Base("https") + "/meta")), EIdException);  // no TLS handler attached
  http.SetIOHandler(std::make_unique<TIdSSLIOHandlerSocketOpenSSL>());
  EXPECT_THAT(StringToUtf8(http.Get(Str(server.Base("https") + "/meta"))), ::testing::HasSubstr("<uid>"));
  EXPECT_THAT(StringToUtf8(http.Get(Str(server.Base("https", "localhost") + "/meta"))), ::testing::HasSubstr("<uid>"));
}

TEST_F(TlsTest, VersionsBelowTwelveAreNotOffered) {
  auto args = TlsArgs();
  args.insert(args.end(), {"--tls-max", "1.1"});
  qov::TTestServerProcess server(args);
  TIdHTTP http;
  http.SetIOHandler(std::make_unique<TIdSSLIOHandlerSocketOpenSSL>());
  EXPECT_THROW(http.Get(Str(server.Base("https") + "/meta")), EIdSocketError);
}

// A non-loopback address of this machine, empty when it has none.
std::string OwnNonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* p = list; p && found.empty(); p = p->ifa_next) {
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, text, sizeof text);
    if (!IsLoopbackHost(Str(text))) found = text;
  }
  freeifaddrs(list);
  return found;
}

TEST_F(TlsTest, OtherServersMustHaveATrustedCertificate) {
  const std::string address = OwnNonLoopbackAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
  auto args = TlsArgs();
  args.insert(args.end(), {"--host", "0.0.0.0"});
  qov::TTestServerProcess server(args);
  TIdHTTP http;
  http.SetIOHandler(std::make_unique<TIdSSLIOHandlerSocketOpenSSL>());
  EXPECT_THROW(http.Get(Str(server.Base("https", address) + "/meta")), EIdSocketError);
}

}  // namespace
