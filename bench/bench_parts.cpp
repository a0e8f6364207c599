// Reading a large part (2,000 welds, 500 bonds, 20 images, metadata only)
// from the test data server and exporting it to XML and JSON. Each step is
// timed; the "xml_share" counter is the part of a step's time spent in our
// XML code (parsing the answers and, for the XML export, writing the file),
// measured on the same answers fetched once more outside the client. The
// "libxml2_parse" counter is the reference: libxml2 parsing those answers.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <memory>

#include "libs/common/xml_reader.h"
#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/part_exchange.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"

using namespace velmora;

namespace {

double Seconds(const std::chrono::steady_clock::duration& d) { return std::chrono::duration<double>(d).count(); }

struct TLargePart {
  std::unique_ptr<qov::TTestServerProcess> Server;
  std::unique_ptr<TWSInstance> Client;
  std::string Token;
  int32_t PartId = 0;

  TLargePart() {
    Server = std::make_unique<qov::TTestServerProcess>();
    Client = std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(Server->Base()), true, 0);
    if (!Client->LoginToWebService(u"inspector", u"Weld4ever")) throw std::runtime_error("sign-in failed");
    SetWebService(Client.get());
    PartId = CreatePart(u"Body side outer", 0, u"qelt-steel", u"bench");
    TWelds welds(2000);
    for (size_t i = 0; i < welds.size(); ++i) {
      welds[i].Name = u"W-" + platform::rtl::IntToStr(static_cast<int64_t>(i));
      welds[i].StackFront = 800;
      welds[i].StackBack = 1200;
      welds[i].DiamMin = 4500;
      welds[i].Robot = u"R12";
    }
    ImportWelds(PartId, welds);
    TBonds bonds(500);
    for (size_t i = 0; i < bonds.size(); ++i) {
      bonds[i].Name = u"B-" + platform::rtl::IntToStr(static_cast<int64_t>(i));
      bonds[i].BeadMin = 3000;
    }
    ImportBonds(PartId, bonds);
    g32::TG32Pixmap picture(200, 150);
    picture.ClearARGB(0xFF8090A0);
    TWelds stored;
    GetPartWelds(PartId, stored);
    for (int i = 0; i < 20; ++i) {
      TImageIndex index;
      UploadImage(PartId, &picture, 0, index);
      THotSpotInfos spots;
      for (int s = 0; s < 10; ++s) spots.push_back({stored[i * 10 + s].Id, {10, 10}, {{int16_t(s * 10), 20}}});
      AddHotSpots(index.Id, ltWeld, spots);
    }
  }

  // The body of a GET, fetched outside the client.
  std::string Body(const std::string& pathAndQuery) {
    return qov::ControlGet(Server->Port(), pathAndQuery, {{"Authorization", "Token: " + Client->Token()}});
  }
};

TLargePart& Part() {
  static TLargePart part;
  return part;
}

// Our parse of these bodies and libxml2's, in seconds.
void ParseTimes(const std::vector<std::string>& bodies, double& ours, double& libxml2) {
  auto t0 = std::chrono::steady_clock::now();
  for (const auto& b : bodies)
    benchmark::DoNotOptimize(common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(b)));
  auto t1 = std::chrono::steady_clock::now();
  for (const auto& b : bodies) xmlFreeDoc(xmlReadMemory(b.data(), static_cast<int>(b.size()), nullptr, nullptr, 0));
  auto t2 = std::chrono::steady_clock::now();
  ours = Seconds(t1 - t0);
  libxml2 = Seconds(t2 - t1);
}

template <typename F>
void Step(benchmark::State& state, F step, const std::vector<std::string>& paths, bool writesXml = false) {
  TLargePart& p = Part();
  std::vector<std::string> bodies;
  for (const auto& path : paths) bodies.push_back(p.Body(path));
  double total = 0, ours = 0, reference = 0, parse = 0, ref = 0;
  std::string written;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    written = step();
    total += Seconds(std::chrono::steady_clock::now() - t0);
    ParseTimes(bodies, parse, ref);
    ours += parse;
    reference += ref;
    if (writesXml) {
      auto doc = common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(written));
      const auto w0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(doc->GetAsString());
      ours += Seconds(std::chrono::steady_clock::now() - w0);
    }
  }
  state.counters["xml_share"] = total > 0 ? ours / total : 0;
  state.counters["our_xml_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
  state.counters["libxml2_parse_ms"] = benchmark::Counter(reference * 1000, benchmark::Counter::kAvgIterations);
}

std::string PartPath(const char* query = "") { return "/parts/" + std::to_string(Part().PartId) + query; }

void BM_ReadPart(benchmark::State& state) {
  Step(state, [] { return std::to_string(GetPart(Part().PartId)->WeldIndexes().size()); }, {PartPath()});
}
void BM_ReadWelds(benchmark::State& state) {
  Step(state,
       [] {
         TWelds welds;
         GetPartWelds(Part().PartId, welds);
         return std::to_string(welds.size());
       },
       {PartPath("?join=welds")});
}
void BM_ReadBonds(benchmark::State& state) {
  Step(state,
       [] {
         TBonds bonds;
         GetPartBonds(Part().PartId, bonds);
         return std::to_string(bonds.size());
       },
       {PartPath("?join=bonds")});
}
void BM_ReadImages(benchmark::State& state) {
  Step(state,
       [] {
         TImagesWithThumbnails images;
         GetPartImages(Part().PartId, images);
         return std::to_string(images.size());
       },
       {PartPath()});
}

std::vector<std::string> ExportPaths() {
  std::vector<std::string> paths = {"/categories?type=1", "/categories?type=2", PartPath("?join=welds"),
                                    PartPath("?join=bonds")};
  const auto part = GetPart(Part().PartId);  // held: the loop reads its image list
  for (const TImageIndex& i : part->Images()) paths.push_back("/images/" + std::to_string(i.Id));
  return paths;
}

void BM_ExportXml(benchmark::State& state) {
  const auto part = GetPart(Part().PartId);
  Step(
      state, [&] { return TPartSerializer::Serialize(part.get()); }, ExportPaths(), true);
}
void BM_ExportJson(benchmark::State& state) {
  const auto part = GetPart(Part().PartId);
  std::vector<std::string> paths = ExportPaths();
  // Each image object reads the part's welds and bonds again.
  for (size_t i = 0; i < part->Images().size(); ++i) {
    paths.push_back(PartPath("?join=welds"));
    paths.push_back(PartPath("?join=bonds"));
  }
  Step(
      state, [&] { return PartToJsonText(*part); }, paths);
}

}  // namespace

BENCHMARK(BM_ReadPart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWelds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBonds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadImages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportXml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
