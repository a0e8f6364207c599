// Parsing speed of our XML readers against libxml2 (DOM) and pugixml, on one
// generated document of more than 10 MB: nested inspection records with
// attributes, references, non-ASCII text, CDATA sections and comments.
// Every case builds the whole tree and frees it; throughput counts the
// document's UTF-8 bytes (TXmlReader from memory parses the same document
// already decoded to UTF-16, as data-server responses reach it). The
// counter peak_MB is the resident memory that one parse adds at its peak,
// measured in a child process. At the end the program sets each of our
// readers against the peers (medians when run with repetitions):
// peer time / our time, above 1 when ours is faster.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "bench/bench_time_reporter.h"
#include "libs/common/xml_reader.h"
#include "libs/common/xml_reader_v2.h"

namespace {

using namespace common;
using platform::rtl::String;

std::string GenerateDocument() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<inspections unit=\"QX-7\" firmware=\"4.2.1\">\n";
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  const char* operators[] = {"J\xC3\xBCrgen M\xC3\xBCller", "Ana &amp; Team", "Zo\xC3\xAB O&apos;Neil", "Operator 7"};
  const char* results[] = {"pass", "fail", "review"};
  for (int i = 0; xml.size() < 11 * 1000 * 1000; ++i) {
    xml += "  <inspection id=\"" + std::to_string(i) + "\" part=\"P-" + std::to_string(next() % 10000) +
           "\" date=\"2026-12-" + std::to_string(1 + i % 28) + "T08:" + std::to_string(10 + i % 50) +
           ":00\" operator=\"" + operators[i % 4] + "\">\n";
    if (i % 10 == 0) xml += "    <!-- re-inspection after repair -->\n";
    xml += "    <route name=\"Line &lt;" + std::to_string(i % 12) + "&gt;\"/>\n";
    for (int s = 0; s < 6; ++s) {
      xml += "    <spot name=\"W" + std::to_string(s + 1) + "\" x=\"" + std::to_string(next() % 2000) + "\" y=\"" +
             std::to_string(next() % 2000) + "\" result=\"" + results[next() % 3] + "\">\n";
      for (int m = 0; m < 3; ++m) {
        xml += "      <measurement type=\"thickness\" unit=\"&#181;m\">" + std::to_string(next() % 5000) + "." +
               std::to_string(next() % 100) + "</measurement>\n";
      }
      if (s == 2)
        xml += "      <note>Porosity near edge &#x2013; checked twice, caf\xC3\xA9 break &amp; recalibration</note>\n";
      xml += "    </spot>\n";
    }
    if (i % 7 == 0) xml += "    <signal><![CDATA[0,1,3,7,15,31,63,127 <raw> & unescaped]]></signal>\n";
    xml += "  </inspection>\n";
  }
  xml += "</inspections>\n";
  return xml;
}

struct Input {
  std::string Utf8;
  String Utf16;
  std::string Path;
  String PathW;

  Input() : Utf8(GenerateDocument()), Utf16(platform::rtl::Utf8ToString(Utf8)) {
    Path = (std::filesystem::temp_directory_path() / ("velmora-bench-xml-" + std::to_string(::getpid()) + ".xml"))
               .string();
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Utf8;
    PathW = platform::rtl::Utf8ToString(Path);
  }
  ~Input() {
    std::error_code ec;
    std::filesystem::remove(Path, ec);
  }
};

const Input& Doc() {
  static const Input input;
  return input;
}

// A value of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long StatusKilobytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0 && line.size() > std::strlen(key) && line[std::strlen(key)] == ':')
      return std::atol(line.c_str() + std::strlen(key) + 1);
  return 0;
}

// The resident memory that work adds at its peak, in kilobytes: run in a
// child process whose heap and kept XML blocks are first given back to the
// system and whose high-water mark is reset.
long PeakKilobytes(const std::function<void()>& work) {
  int result[2];
  if (pipe(result) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    malloc_trim(0);
    TXmlArena::ReleaseCache();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKilobytes("VmRSS");
    work();
    const long added = StatusKilobytes("VmHWM") - before;
    (void)!write(result[1], &added, sizeof added);
    _exit(0);
  }
  close(result[1]);
  long added = 0;
  if (pid < 0 || read(result[0], &added, sizeof added) != sizeof added) added = 0;
  close(result[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return added;
}

void Finish(benchmark::State& state, const std::function<void()>& parseOnce) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Doc().Utf8.size()));
  state.counters["MB"] = static_cast<double>(Doc().Utf8.size()) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(PeakKilobytes(parseOnce)) / 1024.0;
}

void BM_TXmlReader_Memory(benchmark::State& state) {
  const String& xml = Doc().Utf16;
  for (auto _ : state) benchmark::DoNotOptimize(TXmlReader::LoadXmlFromBuffer(xml));
  Finish(state, [&] { benchmark::DoNotOptimize(TXmlReader::LoadXmlFromBuffer(xml)); });
}

void BM_TXmlReader_File(benchmark::State& state) {
  const String& path = Doc().PathW;
  for (auto _ : state) benchmark::DoNotOptimize(TXmlReader::LoadXml(path));
  Finish(state, [&] { benchmark::DoNotOptimize(TXmlReader::LoadXml(path)); });
}

void BM_TXmlReaderV2_File(benchmark::State& state) {
  const String& path = Doc().PathW;
  for (auto _ : state) benchmark::DoNotOptimize(TXmlReaderV2::LoadXml(path));
  Finish(state, [&] { benchmark::DoNotOptimize(TXmlReaderV2::LoadXml(path)); });
}

void BM_libxml2_Memory(benchmark::State& state) {
  const std::string& xml = Doc().Utf8;
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "bench.xml", nullptr, XML_PARSE_NONET);
    if (doc == nullptr) state.SkipWithError("libxml2 failed");
    xmlFreeDoc(doc);
  }
  Finish(state, [&] { xmlFreeDoc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "bench.xml", nullptr, XML_PARSE_NONET)); });
}

void BM_libxml2_File(benchmark::State& state) {
  const std::string& path = Doc().Path;
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (doc == nullptr) state.SkipWithError("libxml2 failed");
    xmlFreeDoc(doc);
  }
  Finish(state, [&] { xmlFreeDoc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET)); });
}

void BM_pugixml_Memory(benchmark::State& state) {
  const std::string& xml = Doc().Utf8;
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) state.SkipWithError("pugixml failed");
  }
  Finish(state, [&] {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(xml.data(), xml.size()));
  });
}

void BM_pugixml_File(benchmark::State& state) {
  const std::string& path = Doc().Path;
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) state.SkipWithError("pugixml failed");
  }
  Finish(state, [&] {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_file(path.c_str()));
  });
}

}  // namespace

BENCHMARK(BM_TXmlReader_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TXmlReader_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TXmlReaderV2_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libxml2_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libxml2_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pugixml_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pugixml_File)->Unit(benchmark::kMillisecond);

namespace {

// The time reporter, also keeping each run's peak memory.
class TXmlReporter : public bench::TTimeReporter {
 public:
  std::map<std::string, double> PeakMB;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto peak = r.counters.find("peak_MB");
      if (peak != r.counters.end()) PeakMB[r.benchmark_name()] = peak->second;
    }
    TTimeReporter::ReportRuns(runs);
  }
  // The median of a repeated run, else its one time; 0 when not run.
  template <typename Map>
  static double Find(const Map& map, const std::string& name) {
    for (const std::string& key : {name + "_median", name}) {
      auto it = map.find(key);
      if (it != map.end()) return it->second;
    }
    return 0;
  }
};

void PrintRatios(const TXmlReporter& reporter) {
  struct Line {
    const char* Ours;
    const char* Pugi;
    const char* Libxml;
  };
  const Line lines[] = {{"BM_TXmlReader_Memory", "BM_pugixml_Memory", "BM_libxml2_Memory"},
                        {"BM_TXmlReader_File", "BM_pugixml_File", "BM_libxml2_File"},
                        {"BM_TXmlReaderV2_File", "BM_pugixml_File", "BM_libxml2_File"}};
  std::printf("\n%-22s %9s %9s %9s %12s %12s %9s %9s %9s\n", "reader", "ours ms", "pugi ms", "libxml ms",
              "pugi/ours", "libxml/ours", "ours MB", "pugi MB", "libxml MB");
  for (const Line& line : lines) {
    const double ours = TXmlReporter::Find(reporter.Times, line.Ours);
    const double pugi = TXmlReporter::Find(reporter.Times, line.Pugi);
    const double libxml = TXmlReporter::Find(reporter.Times, line.Libxml);
    if (ours <= 0) continue;
    std::printf("%-22s %9.2f %9.2f %9.2f %12.2f %12.2f %9.1f %9.1f %9.1f\n", line.Ours + 3, ours, pugi, libxml,
                pugi / ours, libxml / ours, TXmlReporter::Find(reporter.PeakMB, line.Ours),
                TXmlReporter::Find(reporter.PeakMB, line.Pugi), TXmlReporter::Find(reporter.PeakMB, line.Libxml));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TXmlReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
