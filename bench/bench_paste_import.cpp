// 10,000 rows of 16 columns (the 14 weld fields and two metadata columns)
// as a spreadsheet copies them: a header row, decimal commas, some quoted
// cells with doubled quotes. Timed phases: the parse alone, the grid's
// import (parse, padding, header rows, sizes), the assignment with the
// validation of every column, and the import proper (records built and
// uploaded to the test data server in one bulk request). The peer is
// Python's csv module (excel-tab) reading the same text in its own
// process, timed there; "parse_ratio" is its time over ours. Besides, the
// grid's import of texts at and beyond the bounds of a paste.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_headless.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/pages/dlg_import_locations.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_presets.h"

using namespace velmora;

namespace {

constexpr int kRows = 10000;

std::u16string Table() {
  std::u16string t =
      u"name\tstack_front\tstack_middle\tstack_back\tdiameter_min\tdiameter_target\tindentation_min\t"
      u"indentation_max\tthickness_min\tthickness_max\tcategory_id\trobot\tschedule\tpreset_id\tLine\tStation\r\n";
  for (int i = 0; i < kRows; ++i) {
    const std::u16string n = platform::rtl::IntToStr(i);
    t += u"W-" + n + u"\t0,8\t" + (i % 3 ? u"?" : u"0,7") + u"\t1,2\t4,5\t5,5\t0,05\t0,3\t1,8\t2,4\t" +
         (i % 2 ? u"Standard" : u"1") + u"\t" + (i % 10 ? u"R12" : u"\"R \"\"12\"\" left\"") + u"\tS" + n +
         u"\tDefault steel\t" + (i % 7 ? u"Line 3" : u"\"Line\t3\"") + u"\tStation " + n + u"\r\n";
  }
  return t;
}

struct TSetUp {
  std::unique_ptr<qov::TTestServerProcess> Server;
  std::unique_ptr<TWSInstance> Client;
  std::u16string Text = Table();
  std::filesystem::path File;
  double PythonSeconds = 0;

  TSetUp() {
    platform::win::Headless()->SetAutoAdvance(true);
    auto fs = platform::rtl::DefaultFormatSettings();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    platform::rtl::SetDefaultFormatSettings(fs);
    Server = std::make_unique<qov::TTestServerProcess>();
    Client = std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(Server->Base()), true, 0);
    if (!Client->LoginToWebService(u"admin", u"admin")) throw std::runtime_error("sign-in failed");
    SetWebService(Client.get());
    FetchPresets();
    TLocationCategory c;
    CreateWeldCategory(u"safety", 0xFF, c);
    File = std::filesystem::temp_directory_path() / ("paste_import_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(File, std::ios::binary) << platform::rtl::StringToUtf8(Text);
  }
  ~TSetUp() {
    SetWebService(nullptr);
    std::filesystem::remove(File);
  }
  // Python reads the file with csv (excel-tab) and prints its own time.
  double Python() {
    const std::string cmd =
        "python3 -c \"import csv,sys,time\n"
        "data=open(sys.argv[1],encoding='utf-8',newline='').read()\n"
        "t=time.perf_counter()\n"
        "rows=list(csv.reader(data.splitlines(True),dialect='excel-tab'))\n"
        "print(time.perf_counter()-t, len(rows))\" " +
        File.string();
    double seconds = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
      pclose(p);
    }
    return seconds;
  }
};

TSetUp& Env() {
  static TSetUp env;
  return env;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ParseOurs(benchmark::State& state) {
  TSetUp& env = Env();
  double ours = 0;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TPastedRows rows = ParsePastedTable(env.Text);
    ours += Seconds(std::chrono::steady_clock::now() - t0);
    ++n;
    benchmark::DoNotOptimize(rows);
  }
  const double python = env.Python();
  state.counters["python_csv_s"] = python;
  state.counters["parse_ratio"] = n && ours > 0 ? python / (ours / n) : 0;
}
BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);

void BM_PythonCsvPeer(benchmark::State& state) {
  TSetUp& env = Env();
  for (auto _ : state) state.SetIterationTime(env.Python());
}
BENCHMARK(BM_PythonCsvPeer)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GridImportData(benchmark::State& state) {
  TSetUp& env = Env();
  TImportWeldsDlg dlg(nullptr, 1, TWelds{});
  dlg.LoadGrid(String());
  for (auto _ : state) dlg.ImportControl()->ImportData(env.Text);
  state.counters["rows"] = static_cast<double>(dlg.ImportControl()->Rows().size());
}
BENCHMARK(BM_GridImportData)->Unit(benchmark::kMillisecond);

// Texts at and beyond what a paste may build: one line of 200,000 TABs
// above 200,000 short lines (refused), and the largest table a paste may
// have, 20,000 rows of 100 columns (shown). Both must show or be refused
// at once, on the window thread.
std::u16string TabsOverLines() {
  std::u16string t = u"name" + std::u16string(200000, u'\t') + u"x\r\n";
  for (int i = 0; i < 200000; ++i) t += u"W\r\n";
  return t;
}

std::u16string LargestTable() {
  std::u16string t;
  for (size_t r = 0; r < kPastedTableMaxRows; ++r) {
    for (size_t c = 0; c < kPastedTableMaxColumns; ++c) {
      if (c) t += u'\t';
      t += platform::rtl::IntToStr(static_cast<int64_t>((r * kPastedTableMaxColumns + c) % 1000));
    }
    t += u"\r\n";
  }
  return t;
}

void BM_GridImportBeyondTheBounds(benchmark::State& state) {
  Env();
  const std::u16string text = state.range(0) ? LargestTable() : TabsOverLines();
  TImportWeldsDlg dlg(nullptr, 1, TWelds{});
  dlg.LoadGrid(String());
  int refused = 0;
  for (auto _ : state) {
    try {
      dlg.ImportControl()->ImportData(text);
    } catch (const EPastedTableTooLarge&) {
      ++refused;
    }
  }
  state.counters["rows"] = static_cast<double>(dlg.ImportControl()->Rows().size());
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_GridImportBeyondTheBounds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole import on a new part each time, phase by phase: the grid's
// import of the text, the assignment with the validation of every column,
// and the records built and uploaded.
void BM_WholeImport(benchmark::State& state) {
  TSetUp& env = Env();
  double parse = 0, assign = 0, upload = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t part = CreatePart(u"Pasted " + platform::rtl::IntToStr(n), 0, u"qelt-steel", u"");
    TImportWeldsDlg dlg(nullptr, part, TWelds{});
    dlg.LoadGrid(String());  // the fields, no rows yet
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    dlg.ImportControl()->ImportData(env.Text);
    const auto t1 = std::chrono::steady_clock::now();
    dlg.ImportControl()->AutoAssignDescriptor();
    const auto t2 = std::chrono::steady_clock::now();
    const bool ok = dlg.DoImport();
    const auto t3 = std::chrono::steady_clock::now();
    if (!ok) state.SkipWithError("import failed");
    parse += Seconds(t1 - t0);
    assign += Seconds(t2 - t1);
    upload += Seconds(t3 - t2);
    ++n;
  }
  state.counters["grid_import_s"] = parse / std::max(n, 1);
  state.counters["assign_validate_s"] = assign / std::max(n, 1);
  state.counters["build_upload_s"] = upload / std::max(n, 1);
}
BENCHMARK(BM_WholeImport)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
