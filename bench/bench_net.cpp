// Requests per second of small GET and POST exchanges, and the throughput
// of a 50 MB streamed post, for our client and for the curl command doing
// the same in the same run (one curl process per batch of requests, so
// that it reuses its connection as our client does).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/net/net_http.h"
#include "platform/rtl/rtl_files.h"
#include "tools/qov-test-server/qov_test_server_process.h"

using namespace platform::net;
using namespace platform::rtl;

namespace {

constexpr int kBatch = 200;             // requests per curl run
constexpr int64_t kBigSize = 50 << 20;  // 50 MB

qov::TTestServerProcess& Server() {
  static qov::TTestServerProcess server;
  return server;
}

std::filesystem::path WorkDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("velmora-bench-net-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

const std::string kSmallBody = "<?xml version=\"1.0\"?><request><id>5</id><name>Weld 12</name></request>";

std::filesystem::path SmallBodyFile() {
  const auto path = WorkDir() / "small.xml";
  if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << kSmallBody;
  return path;
}

std::filesystem::path BigBodyFile() {
  const auto path = WorkDir() / "big.bin";
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (int64_t i = 0; i < kBigSize / static_cast<int64_t>(block.size()); ++i) out << block;
  }
  return path;
}

// A curl config file naming `count` requests to `url`.
std::filesystem::path CurlConfig(const std::string& name, const std::string& url, int count) {
  const auto path = WorkDir() / name;
  std::ofstream out(path);
  for (int i = 0; i < count; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  return path;
}

void RunCurl(benchmark::State& state, const std::string& args) {
  const std::string cmd = "curl -s -S -f " + args;
  const int rc = std::system(cmd.c_str());
  if (rc != 0) state.SkipWithError(("curl failed: " + cmd).c_str());
}

void BM_Ours_SmallGet(benchmark::State& state) {
  TIdHTTP http;
  const String url = Str(Server().Base() + "/_control/echo");
  for (auto _ : state) benchmark::DoNotOptimize(http.Get(url));
  state.SetItemsProcessed(state.iterations());
}

void BM_Curl_SmallGet(benchmark::State& state) {
  const auto config = CurlConfig("get.cfg", Server().Base() + "/_control/echo", kBatch);
  for (auto _ : state) RunCurl(state, "-K '" + config.string() + "'");
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Ours_SmallPost(benchmark::State& state) {
  TIdHTTP http;
  http.ContentType = u"text/xml";
  http.CharSet = u"utf-8";
  const String url = Str(Server().Base() + "/_control/echo");
  TMemoryStream body;
  body.Data() = kSmallBody;
  for (auto _ : state) {
    body.SetPosition(0);
    benchmark::DoNotOptimize(http.Post(url, body));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Curl_SmallPost(benchmark::State& state) {
  const auto config = CurlConfig("post.cfg", Server().Base() + "/_control/echo", kBatch);
  const std::string args = "-H 'Content-Type: text/xml; charset=utf-8' --data-binary '@" + SmallBodyFile().string() +
                           "' -K '" + config.string() + "'";
  for (auto _ : state) RunCurl(state, args);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Ours_StreamedPost50MB(benchmark::State& state) {
  TIdHTTP http;
  http.ContentType = u"application/octet-stream";
  const String url = Str(Server().Base() + "/_control/sink");
  TFileStream file(Str(BigBodyFile().string()), 0);
  for (auto _ : state) {
    file.SetPosition(0);
    benchmark::DoNotOptimize(http.Post(url, file));
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
}

void BM_Curl_StreamedPost50MB(benchmark::State& state) {
  // -T streams the file (as our client reads its stream) instead of loading it.
  const std::string args = "-X POST -H 'Expect:' -H 'Content-Type: application/octet-stream' -T '" +
                           BigBodyFile().string() + "' -o /dev/null '" + Server().Base() + "/_control/sink'";
  for (auto _ : state) RunCurl(state, args);
  state.SetBytesProcessed(state.iterations() * kBigSize);
}

BENCHMARK(BM_Ours_SmallGet)->UseRealTime();
BENCHMARK(BM_Curl_SmallGet)->UseRealTime();
BENCHMARK(BM_Ours_SmallPost)->UseRealTime();
BENCHMARK(BM_Curl_SmallPost)->UseRealTime();
BENCHMARK(BM_Ours_StreamedPost50MB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl_StreamedPost50MB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Server();  // started before the first timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(WorkDir());
  return 0;
}
