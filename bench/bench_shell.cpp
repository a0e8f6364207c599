// Start-up's connection and the sign-in against a test-server process on
// loopback:
//   Connect: a new data-server client, which reads the server's description
//     (GET meta) at once; the floor is one bare libcurl GET of that document
//     on a fresh handle.
//   SignIn: the client's sign-in as admin (POST users/get_token and reading
//     the user); the floor is the same POST with libcurl.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/web_service.h"

namespace {

qov::TTestServerProcess& Server() {
  static qov::TTestServerProcess server;
  return server;
}

size_t Sink(char*, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(size * n, ' ');
  return size * n;
}

std::string CurlExchange(const std::string& url, const char* post) {
  std::string body;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Sink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  if (post) curl_easy_setopt(c, CURLOPT_POSTFIELDS, post);
  curl_easy_perform(c);
  curl_easy_cleanup(c);
  return body;
}

platform::rtl::String BaseUrl() { return platform::rtl::Utf8ToString(Server().Base()); }

void BM_Connect(benchmark::State& state) {
  const platform::rtl::String url = BaseUrl();
  for (auto _ : state) {
    velmora::TWSInstance client(url, true, 0);
    benchmark::DoNotOptimize(&client);
  }
}
BENCHMARK(BM_Connect)->Unit(benchmark::kMicrosecond);

void BM_Connect_LibcurlFloor(benchmark::State& state) {
  const std::string url = Server().Base() + "/meta";
  for (auto _ : state) benchmark::DoNotOptimize(CurlExchange(url, nullptr));
}
BENCHMARK(BM_Connect_LibcurlFloor)->Unit(benchmark::kMicrosecond);

void BM_SignIn(benchmark::State& state) {
  velmora::TWSInstance client(BaseUrl(), true, 0);
  for (auto _ : state) {
    std::unique_ptr<velmora::TUser> user;
    if (!client.LoginToWebService(u"admin", u"admin", user)) state.SkipWithError("sign-in refused");
  }
}
BENCHMARK(BM_SignIn)->Unit(benchmark::kMicrosecond);

void BM_SignIn_LibcurlFloor(benchmark::State& state) {
  const std::string url = Server().Base() + "/users/get_token";
  for (auto _ : state)
    benchmark::DoNotOptimize(CurlExchange(url, "User%5Blogin%5D=admin&User%5Bpassword%5D=admin"));
}
BENCHMARK(BM_SignIn_LibcurlFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
