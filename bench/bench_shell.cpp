// Start-up's connection and the sign-in against a test-server process on
// loopback:
//   Connect: a new data-server client, which reads the server's description
//     (GET meta) at once; the floor is one bare libcurl GET of that document
//     on a fresh handle.
//   SignIn: the client's sign-in as admin (POST users/get_token and reading
//     the user); the floor is the same POST with libcurl.
//   HomePage: the main form created (headless) until its main view shows the
//     home page: image lists, settings, translations, the connection, the
//     navigation with the product index and the home page. The floor replays
//     the server calls that run made, as the server logged them, with
//     libcurl on one connection.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>


#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "platform/vcl/vcl_forms.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/pages/page_home.h"
#include "velmora/shell/view_main.h"
#include "velmora/services/web_service.h"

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

// One main form up to its home page; false when it never got there.
bool OpenHomePage() {
  auto form = std::make_unique<velmora::TfrmMain>(nullptr);
  form->Show();
  for (int i = 0; i < 50; ++i) {
    platform::vcl::Application->ProcessMessages();
    if (form->FViewMain && dynamic_cast<velmora::THomePage*>(form->FViewMain->CurrentPage())) return true;
  }
  return false;
}

void BM_HomePage(benchmark::State& state) {
  velmora::SetCommandLine({u"-url=" + BaseUrl()});
  for (auto _ : state)
    if (!OpenHomePage()) state.SkipWithError("the home page did not show");
}
BENCHMARK(BM_HomePage)->Unit(benchmark::kMillisecond);

struct TLoggedCall {
  std::string Method, Target, Body;
};

// The server calls of one start-up up to the home page, as the server logged them.
std::vector<TLoggedCall> HomePageCalls() {
  qov::ControlGet(Server().Port(), "/_control/reset");
  velmora::SetCommandLine({u"-url=" + BaseUrl()});
  OpenHomePage();
  std::vector<TLoggedCall> calls;
  const auto log = qov::FetchBody(Server().Port(), "/_control/log");
  if (!log) return calls;
  for (const auto& r : nlohmann::json::parse(*log)) {
    const std::string query = r["query"];
    calls.push_back({r["method"], std::string(r["path"]) + (query.empty() ? "" : "?" + query), r["body"]});
  }
  return calls;
}

void BM_HomePage_LibcurlFloor(benchmark::State& state) {
  const std::vector<TLoggedCall> calls = HomePageCalls();
  if (calls.empty()) {
    state.SkipWithError("no server calls logged");
    return;
  }
  std::string body;
  for (auto _ : state) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Sink);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    for (const TLoggedCall& call : calls) {
      const std::string url = Server().Base() + call.Target;
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      if (call.Method == "POST") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.Body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.Body.c_str());
      } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      }
      curl_easy_perform(c);
    }
    curl_easy_cleanup(c);
  }
  state.counters["calls"] = static_cast<double>(calls.size());
}
BENCHMARK(BM_HomePage_LibcurlFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The window layer's headless backend, text measured by Qt offscreen, and
  // fresh folders for the program's settings and event log.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_shell_" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir / "config").c_str(), 1);
  typs::InitAppPaths();
  typs::OpenEventLog(platform::rtl::StringToUtf8(typs::EventLogFileName));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  typs::CloseEventLog();
  velmora::FinalizeGlobals();
  std::filesystem::remove_all(dir);
  return 0;
}
