// Importing a stick of 300 inspections into the test data server on
// loopback while the record of confirmed inspections is empty, and while it
// holds 49,990 lines of other sticks' files (what it held at most before it
// lost its line cap). Every confirmation of the import touches the record;
// the two imports run in turn in one loop, so that both see the same
// moments of a shared machine. Reports both medians in ms ("empty ms",
// "full ms"), their ratio ("full/empty", 1 when the record's length costs
// nothing), and how many of the other sticks' lines the import kept
// ("other lines kept", each one lost is an inspection sent a second time).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "libs/typs/environment.h"
#include "platform/net/tests/net_test_support.h"
#include "platform/sys/tests/fake_storage_tree.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"
#include "velmora/devices/import_manager.h"
#include "velmora/services/service_globals.h"

using namespace platform::rtl;
namespace fs = std::filesystem;

namespace {

constexpr int kInspections = 300;
constexpr int kOtherLines = 49990;
const std::string kDevice = "{AAAAAAAA-0000-0000-0000-000000000001}";

qov::TTestServerProcess& Server() {
  static qov::TTestServerProcess server;
  return server;
}

velmora::TWSInstance& Client() {
  static std::unique_ptr<velmora::TWSInstance> client = [] {
    auto c = std::make_unique<velmora::TWSInstance>(Str(Server().Base()), true, 0);
    c->LoginToWebService(u"admin", u"admin");
    velmora::SetWebService(c.get());
    return c;
  }();
  return *client;
}

std::string Uid(int n) {
  char uid[40];
  std::snprintf(uid, sizeof uid, "{%08X-0000-4000-8000-%012X}", 0x20000 + n, n);
  return uid;
}

// A unit's document of a few spots.
std::string Document(int n) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Inspection>\n\t<uid>" + Uid(n).substr(1, 36) +
                    "</uid>\n\t<caption>Inspection " + std::to_string(n) +
                    "</caption>\n\t<notes></notes>\n\t<created_time>2023-05-15 01:02:03</created_time>\n"
                    "\t<modified_time>2023-05-16 08:00:00</modified_time>\n\t<modified_count>2</modified_count>\n"
                    "\t<SpotList>\n";
  for (int s = 0; s < 8; ++s)
    doc += "\t\t<Spot><caption>S" + std::to_string(s + 1) + "</caption><decision>1</decision></Spot>\n";
  return doc + "\t</SpotList>\n</Inspection>\n";
}

// The other sticks' lines: files still on them, met by an import today.
const std::string& OtherLines() {
  static const std::string text = [] {
    std::string t;
    const std::string day = " day=" + std::to_string(velmora::TConfirmedArchives::Today()) + "\n";
    for (int i = 0; i < kOtherLines; ++i) {
      char key[48];
      std::snprintf(key, sizeof key, "%032X-%d ", i, 1000 + i);
      t += key + Uid(100000 + i) + day;
    }
    return t;
  }();
  return text;
}

void Pump(velmora::TInspectionImportManager& m, velmora::TImportManagerStatus until) {
  while (m.Status() != until && m.Status() != velmora::imsErrorImporting && m.Status() != velmora::imsErrorPopulating) {
    platform::win::MSG msg;
    while (platform::win::PeekMessageW(&msg, nullptr, 0, 0, platform::win::PM_REMOVE))
      platform::win::DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_ImportWithRecord(benchmark::State& state) {
  platform::win::Headless();
  Client();
  platform::sys::testing::FakeStorageTree tree;
  tree.Add(platform::sys::testing::FakeStorageTree::Stick("sdb", 16, "STICK"));
  const fs::path month = tree.MountPoint("sdb", "sdb1") / "korvanthe-sync/inspections" / kDevice / "202305";
  velmora::TStorageEntry entry;
  entry.DriveLetter = platform::sys::MakeDriveKey(8, 17);
  const String savedAppFolder = typs::UserAppFolder;
  typs::UserAppFolder = Utf8ToString((tree.Root() / "app").string() + "/");
  fs::create_directories(tree.Root() / "app");
  const fs::path record = StringToUtf8(velmora::TStorageInspectionImportManager::ConfirmedInspectionsPath());
  std::vector<std::string> documents;
  for (int n = 0; n < kInspections; ++n) documents.push_back(Document(n));

  // One import; the record empty or full beforehand. Answers its time in ms.
  const auto import = [&](bool full) {
    fs::remove_all(month.parent_path());
    fs::create_directories(month);
    for (int n = 0; n < kInspections; ++n) std::ofstream(month / (Uid(n) + ".xml"), std::ios::binary) << documents[n];
    fs::remove(record);
    if (full) std::ofstream(record, std::ios::binary) << OtherLines();
    nettest::Control(Server(), "/_control/inspections?clear=1");
    const auto t0 = std::chrono::steady_clock::now();
    {
      velmora::TStorageInspectionImportManager m(entry);
      m.Populate();
      Pump(m, velmora::imsDonePopulating);
      m.ImportInspections();
      Pump(m, velmora::imsDoneImporting);
      if (m.ImportStats().ImportedCount != kInspections) state.SkipWithError("not every inspection was imported");
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> empty, full;
  for (auto _ : state) {
    empty.push_back(import(false));
    full.push_back(import(true));
  }
  // What the last import left of the other sticks' lines (their keys are
  // numbers, zeros in front, unlike a digest).
  std::ifstream in(record, std::ios::binary);
  int otherLines = 0;
  for (std::string line; std::getline(in, line);) otherLines += line.rfind(std::string(24, '0'), 0) == 0;
  typs::UserAppFolder = savedAppFolder;
  const double e = Median(empty), f = Median(full);
  state.counters["empty ms"] = e;
  state.counters["full ms"] = f;
  state.counters["full/empty"] = e > 0 ? f / e : 0.0;
  state.counters["other lines kept"] = otherLines;
}

}  // namespace

BENCHMARK(BM_ImportWithRecord)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Server();  // started before the first timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  velmora::SetWebService(nullptr);
  return 0;
}
