// A stick of 1,000 inspections, each of 8 spots with processed M-scans
// (4 x 4 A-scans of 64 samples) and a C-scan, imported into the test data
// server on loopback: the whole import as the dialog runs it (header read,
// parse, upload, delete, feedback), against libxml2 parsing the same files
// and one curl process posting them over one connection, in the same run.
// Items are inspections: the rates compare per-inspection cost. Beside them,
// an older unit's archive of 100,001 files: what its populate and import
// steps cost.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "libs/typs/environment.h"
#include "libs/typs/xml_stream_writer.h"
#include "platform/net/tests/net_test_support.h"
#include "platform/sys/tests/fake_storage_tree.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"
#include "shared/transfer/inspection_serializer.h"
#include "velmora/devices/import_manager.h"
#include "velmora/devices/import_manager_v3.h"
#include "velmora/services/service_globals.h"

using namespace platform::rtl;
namespace fs = std::filesystem;

namespace {

// Number of files made for the stick, and also the count each import must reach and the basis of
// the item rates, so all three change together.
constexpr int kInspections = 1000;
// Serves twice: as the unit's id inside each document and as the name of the folder on the stick
// that holds them.
const std::string kDevice = "{AAAAAAAA-0000-0000-0000-000000000001}";

// A function-local static: the server starts at the first call, which main makes before any
// timing, and runs until the process exits.
qov::TTestServerProcess& Server() {
  static qov::TTestServerProcess server;
  return server;
}

// Logs in once and installs the client as the program's global web service. The initializer calls
// Server(), so the server is finished first and destroyed after the client. The global is a raw
// pointer to this object, so main resets it before statics are destroyed.
velmora::TWSInstance& Client() {
  static std::unique_ptr<velmora::TWSInstance> client = [] {
    auto c = std::make_unique<velmora::TWSInstance>(Str(Server().Base()), true, 0);
    c->LoginToWebService(u"admin", u"admin");
    velmora::SetWebService(c.get());
    return c;
  }();
  return *client;
}

// Fills a 4 x 4 scan with a repeatable pattern of values from 0 to 96/97. With seed 5, row 1,
// column 2, sample 0 is (5 + 7 + 6) % 97 = 18, stored as 18/97. The modulus exceeds the 64
// samples, so no value repeats within one A-scan.
types::TMScan MScan(int seed) {
  types::TMScan s;
  s.Geometry.Rows = 4;
  s.Geometry.Cols = 4;
  s.Geometry.PitchX = typs::distance_type(0.0008f);
  s.Geometry.PitchY = typs::distance_type(0.0008f);
  s.RxDelay = typs::time_type(1e-6f);
  s.SamplingInterval = typs::time_type(1e-8f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      signal_processing::TMScanEntry e;
      e.Row = r, e.Col = c;
      for (int k = 0; k < 64; ++k) e.Samples.push_back(static_cast<float>((seed + r * 7 + c * 3 + k) % 97) / 97.0f);
      s.Scans.push_back(e);
    }
  return s;
}

// Builds one inspection in memory and serializes it to XML text. The result depends on n alone, so
// each run of the program imports the same documents. For n = 10 the uid is
// {0001000A-0000-4000-8000-00000000000A}: 38 characters and the terminator, which fit the 40-byte
// buffer.
std::string InspectionDocument(int n) {
  char uid[40];
  std::snprintf(uid, sizeof uid, "{%08X-0000-4000-8000-%012X}", 0x10000 + n, n);
  types::TInspection insp(StringToGUID(Str(uid)), Str("Inspection " + std::to_string(n)), u"",
                          signal_processing::MeasurementTypeFromString(u"qelt-steel"), 0x07E7050F00000000LL + n,
                          0x07E7050F00000000LL + n, 1, -60, u"CET", StringToGUID(Str(kDevice)), u"SN-1");
  auto list = std::make_unique<types::TSpotList>();
  for (int s = 0; s < 8; ++s) {
    auto* spot = new types::TSpot(list.get(), Str("S" + std::to_string(s + 1)), insp.MeasurementType(), 0,
                                  types::sdWeldPass, u"ok");
    auto* slot = new types::TSpotSlot(spot, 0);
    types::TCScan cs;
    cs.Rows = cs.Columns = 16;
    cs.PitchX = cs.PitchY = 0.0005f;
    // One entry for each cell of the 16 x 16 grid; keep 256 equal to Rows times Columns.
    cs.Values.resize(256, {3, 100});
    types::TCircleData circle;
    circle.Mode = signal_processing::gmAuto;
    circle.CPAuto.X.nullable_microns = 100;
    circle.CPAuto.Y.nullable_microns = 200;
    circle.CPAuto.Diameter.nullable_microns = 5200;
    // The two M-scans take different seeds, n + s and n * 3 + s: for n = 10 and s = 2 these are 12
    // and 32. They coincide only for n = 0.
    auto* m = new types::TMeasurement(slot, u"P-1", insp.CreatedTime(), MScan(n + s), "a=1", {}, {}, circle,
                                      MScan(n * 3 + s), cs, {}, {}, {}, u"2.1", 0);
    slot->SetActiveMeasurement(m);
  }
  insp.AttachSpotList(std::move(list));
  // The declaration stands on a line of its own; Files() relies on that newline to cut it off
  // again.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  typs::xml_writer w;
  w.all_tags_block_level = true;
  // An empty view may carry a null pointer, so append gets an empty literal in its place.
  w.create([&out](typs::string_view s) { out.append(s.data() ? s.data() : "", static_cast<size_t>(s.size())); });
  transfer::SerializeInspection(w, true, insp);
  return out;
}

// The stick's files, made once; each run copies them onto the stick.
struct TStickFiles {
  // Holds the plain documents, the "wrapped" folder and curl's config; main removes it whole at
  // the end.
  fs::path master;
  // Bare file names, joined to the master folder for reading and to the stick's month folder for
  // copying.
  std::vector<std::string> names;
  std::vector<fs::path> wrapped;  // "request" documents for curl
  // Size of the plain documents without the request wrapper; both byte rates use it, so they stay
  // comparable.
  size_t bytes = 0;
};

const TStickFiles& Files() {
  static const TStickFiles files = [] {
    TStickFiles f;
    // The process id keeps two runs at the same time out of each other's folder.
    f.master = fs::temp_directory_path() / ("velmora-bench-import-" + std::to_string(getpid()));
    fs::create_directories(f.master / "wrapped");
    for (int n = 0; n < kInspections; ++n) {
      const std::string doc = InspectionDocument(n);
      char uid[40];
      // Must stay the same formula as in InspectionDocument, so that a file is named after the uid
      // inside it.
      std::snprintf(uid, sizeof uid, "{%08X-0000-4000-8000-%012X}", 0x10000 + n, n);
      f.names.push_back(std::string(uid) + ".xml");
      std::ofstream(f.master / f.names.back(), std::ios::binary) << doc;
      f.wrapped.push_back(f.master / "wrapped" / f.names.back());
      // An XML declaration may stand only at the very start of a document, so the first line is
      // dropped before the rest goes inside the request element. The temporary stream closes the
      // file at the end of the statement.
      std::ofstream(f.wrapped.back(), std::ios::binary)
          << "<request>" << doc.substr(doc.find('\n') + 1) << "</request>";
      f.bytes += doc.size();
    }
    return f;
  }();
  return files;
}

// Runs the message loop on this thread until the manager reports the wanted status. An error
// status ends the wait too, so returning does not prove success. There is no time limit.
void Pump(velmora::TInspectionImportManager& m, velmora::TImportManagerStatus until) {
  while (m.Status() != until && m.Status() != velmora::imsErrorImporting && m.Status() != velmora::imsErrorPopulating) {
    platform::win::MSG msg;
    while (platform::win::PeekMessageW(&msg, nullptr, 0, 0, platform::win::PM_REMOVE))
      platform::win::DispatchMessageW(&msg);
    // Keeps the wait from spinning, at the cost of noticing a status change a fraction of a
    // millisecond late, which counts in the measured time.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void BM_Import_Velmora(benchmark::State& state) {
  platform::win::Headless();
  const TStickFiles& files = Files();
  Client();
  platform::sys::testing::FakeStorageTree tree;
  tree.Add(platform::sys::testing::FakeStorageTree::Stick("sdb", 16, "STICK"));
  // The month folder sits inside the device's folder, so removing its parent below clears
  // everything the unit has on the stick.
  const fs::path month = tree.MountPoint("sdb", "sdb1") / "korvanthe-sync/inspections" / kDevice / "202305";
  velmora::TStorageEntry entry;
  // Linux numbers sd disks with major 8 and 16 minors each: sdb is minor 16, as given to Stick
  // above, and its first partition sdb1 is 17.
  entry.DriveLetter = platform::sys::MakeDriveKey(8, 17);
  // The program's data folder, where the import keeps its records: one of
  // the run's own, empty at each import, as at the first import of a stick.
  const String savedAppFolder = typs::UserAppFolder;
  typs::UserAppFolder = Utf8ToString((tree.Root() / "app").string() + "/");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(tree.Root() / "app");
    fs::create_directories(tree.Root() / "app");
    // The import deletes files from the stick, so each iteration lays out the full set again, with
    // timing paused.
    fs::remove_all(month.parent_path());
    fs::create_directories(month);
    for (const auto& name : files.names) fs::copy_file(files.master / name, month / name);
    nettest::Control(Server(), "/_control/inspections?clear=1");
    state.ResumeTiming();
    // Created after timing resumes and destroyed at the end of the loop body, so the manager's
    // construction and teardown count too.
    velmora::TStorageInspectionImportManager m(entry);
    m.Populate();
    Pump(m, velmora::imsDonePopulating);
    m.ImportInspections();
    Pump(m, velmora::imsDoneImporting);
    // Catches a partial import, and also a wait in Pump that ended on an error status.
    if (m.ImportStats().ImportedCount != kInspections) state.SkipWithError("not every inspection was imported");
  }
  typs::UserAppFolder = savedAppFolder;
  state.SetItemsProcessed(state.iterations() * kInspections);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.bytes));
}

void BM_Import_Libxml2Curl(benchmark::State& state) {
  const TStickFiles& files = Files();
  // The posts carry the token of the logged-in client, so Client() has to come before the config
  // is written.
  const std::string token = Client().Token();
  const fs::path config = files.master / "curl.cfg";
  {
    std::ofstream out(config);
    for (size_t i = 0; i < files.wrapped.size(); ++i) {
      // "next" ends one transfer's options and begins another's. Without it curl would join the
      // data of all files into one body.
      if (i) out << "next\n";
      // data-binary with @ sends the file's bytes unchanged, line breaks included; plain data
      // would strip them.
      out << "url = \"" << Server().Base() << "/inspections/import\"\noutput = \"/dev/null\"\n"
          << "header = \"Content-Type: text/xml; charset=utf-8\"\nheader = \"Authorization: Token: " << token
          << "\"\ndata-binary = \"@" << files.wrapped[i].string() << "\"\n";
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    nettest::Control(Server(), "/_control/inspections?clear=1");
    state.ResumeTiming();
    for (const auto& name : files.names) {
      xmlDocPtr doc = xmlReadFile((files.master / name).c_str(), nullptr, XML_PARSE_NONET);
      if (!doc) state.SkipWithError("libxml2 could not parse a file");
      // Each tree is freed before the next file is parsed. The parse only costs time here: curl
      // posts the wrapped files, not this result. Freeing a null document is allowed.
      xmlFreeDoc(doc);
    }
    // std::system waits for curl to end, so its start-up and its reading of the config and the
    // files count in the time.
    if (std::system(("curl -s -S -f -K '" + config.string() + "'").c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetItemsProcessed(state.iterations() * kInspections);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.bytes));
}

// An older unit's export archive of 100,001 files of one byte beside one
// inspection (10 MB), on a stick: the populate and the import steps of one
// import, as the dialog runs them, each timed on its own.
void BM_Import_ArchiveOf100001Files(benchmark::State& state) {
  platform::win::Headless();
  Client();
  platform::sys::testing::FakeStorageTree tree;
  tree.Add(platform::sys::testing::FakeStorageTree::Stick("sdb", 16, "STICK"));
  const fs::path exports = tree.MountPoint("sdb", "sdb1") / "QELT_sync" / "export";
  // Lies outside the stick's mount point: the archive is made here once and copied onto the stick
  // for each iteration.
  const fs::path work = tree.Root() / "work";
  fs::create_directories(work);
  std::ofstream(work / "one.json")
      << R"([{"type": 241, "block": [[33, "guid", "{00010001-0000-4000-8000-000000000001}"], [34, "int", 1],)"
         R"( [36, "text", "one"]]}, {"type": 17, "double": 45000.5}, {"type": 113},)"
         R"( {"type": 242, "block": [[48, "guid", "{AAAAAAAA-0000-0000-0000-000000000001}"], [49, "text", "W1"]]},)"
         R"( {"type": 18, "double": 45000.6}, {"type": 20, "block": [[84, "int", 0], [85, "text", "ok"]]},)"
         R"( {"type": 23, "block": [[50, "int", 1], [771, "single", 4.0]]},)"
         R"( {"type": 24, "cscan": {"cols": 1, "rows": 1, "samples": [[1.0, 0.5]]}}, {"type": 114}])";
  // Writes the inspection first, then f000000.rid to f099999.rid, 100,001 entries in all, stored
  // without compression.
  std::ofstream(work / "make.py") << "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as f:\n"
                                     "  f.write(sys.argv[2], 'one.rid')\n"
                                     "  for i in range(100000): f.writestr('f%06d.rid' % i, b'x')\n";
  const std::string q = "'";
  // The && runs the archive step only if one.rid was made, and a failure of either skips the
  // benchmark. That return comes before UserAppFolder is changed, so there is nothing to restore.
  if (std::system(("/usr/bin/python3 " + q + MAKE_RID_PY + q + " " + q + (work / "one.rid").string() + q + " " + q +
                   (work / "one.json").string() + q + " && /usr/bin/python3 " + q + (work / "make.py").string() + q +
                   " " + q + (work / "export.zip").string() + q + " " + q + (work / "one.rid").string() + q)
                      .c_str()) != 0) {
    state.SkipWithError("the archive could not be made");
    return;
  }
  const String savedAppFolder = typs::UserAppFolder;
  typs::UserAppFolder = Utf8ToString((tree.Root() / "app").string() + "/");
  double populate = 0, import = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(tree.Root() / "app");
    fs::create_directories(tree.Root() / "app");
    fs::remove_all(exports);
    fs::create_directories(exports);
    fs::copy_file(work / "export.zip", exports / "export.zip");
    nettest::Control(Server(), "/_control/inspections?clear=1");
    state.ResumeTiming();
    // The framework gives one time per iteration, so the two steps are timed by hand. The
    // manager's construction counts as part of populate.
    const auto start = std::chrono::steady_clock::now();
    velmora::TInspectionV3ImportManager m(platform::sys::MakeDriveKey(8, 17));
    m.Populate();
    Pump(m, velmora::imsDonePopulating);
    // One instant ends populate and starts import, so no time falls between the two.
    const auto populated = std::chrono::steady_clock::now();
    m.ImportInspections();
    Pump(m, velmora::imsDoneImporting);
    const auto end = std::chrono::steady_clock::now();
    populate += std::chrono::duration<double>(populated - start).count();
    import += std::chrono::duration<double>(end - populated).count();
  }
  typs::UserAppFolder = savedAppFolder;
  // Mean seconds per iteration.
  state.counters["populate_s"] = benchmark::Counter(populate / static_cast<double>(state.iterations()));
  state.counters["import_s"] = benchmark::Counter(import / static_cast<double>(state.iterations()));
}

}  // namespace

// Real time, because much of the work happens in the server, in curl or while Pump sleeps, none of
// which shows in this thread's CPU time.
BENCHMARK(BM_Import_Velmora)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_Libxml2Curl)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_ArchiveOf100001Files)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Server();  // started, and the stick's files made, before the first timing
  Files();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The client is a static destroyed after main returns, so the global pointer to it is cleared
  // first.
  velmora::SetWebService(nullptr);
  fs::remove_all(Files().master);
  return 0;
}
