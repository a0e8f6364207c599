// The log viewer over an event log of 100,000 rows: the first page and then
// 40 "show more" pages, each laid out and its list painted, against Qt's
// QTableView over a QSqlQueryModel on the same database file, rendered
// offscreen after each page, in the same run. Prints both times and the
// ratio of ours to Qt's (below 1: ours is faster). And the viewer opened
// over a log whose rows carry 10,000 characters of details each: its first
// page painted, which must not cost the details' length.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/bench_dib.h"
#include "bench/bench_logview_peer.h"
#include "bench/bench_time_reporter.h"
#include "libs/typs/eventlog.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"
#include "velmora/shell/log_view.h"

using namespace platform::win;

namespace {

constexpr int kRows = 100000, kPages = 1 + 40, kWidth = 800, kHeight = 500;
constexpr int kLongRows = 5000, kLongDetails = 10000;

std::string DbPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_logview_" + std::to_string(getpid()) + ".db3")).string();
  return path;
}

std::string LongDbPath() { return DbPath() + ".long"; }

// Rows whose details are long texts of words, as a server's answer logged
// whole would be.
void MakeLongDatabase() {
  std::filesystem::remove(LongDbPath());
  typs::OpenEventLog(LongDbPath());
  typs::CloseEventLog();
  sqlite3* db = nullptr;
  sqlite3_open(LongDbPath().c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO entries (level, source, message, details) VALUES (3, 'DATA', ?1, ?2)", -1, &st,
                     nullptr);
  std::string details;
  for (int i = 0; details.size() < kLongDetails; ++i) details += "<weld id=\"" + std::to_string(i) + "\"/> ";
  details.resize(kLongDetails);
  for (int i = 0; i < kLongRows; ++i) {
    const std::string message = "Answer " + std::to_string(i) + " " + details.substr(0, 2000);
    sqlite3_bind_text(st, 1, message.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, details.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The event log's own table, filled in one transaction: levels cycle
// through all four, so half the rows are warnings or errors.
void MakeDatabase() {
  std::filesystem::remove(DbPath());
  typs::OpenEventLog(DbPath());
  typs::CloseEventLog();
  sqlite3* db = nullptr;
  sqlite3_open(DbPath().c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO entries (timestamp, level, source, message, details) VALUES "
                     "(datetime('2026-01-01', ?1 || ' seconds'), ?2, ?3, ?4, ?5)",
                     -1, &st, nullptr);
  const char* sources[] = {"main", "DATA", "net", "devices"};
  for (int i = 0; i < kRows; ++i) {
    const std::string message = "Row " + std::to_string(i) + " of the benchmark log";
    const std::string details = i % 3 ? "" : "request: GET /parts/" + std::to_string(i) + "\\r\\nstatus: 200";
    sqlite3_bind_int(st, 1, i * 7);
    sqlite3_bind_int(st, 2, i % 4);
    sqlite3_bind_text(st, 3, sources[i % 4], -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, message.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, details.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BM_Ours_ShowMore40(benchmark::State& st) {
  typs::OpenEventLog(DbPath());
  auto* form = new platform::vcl::TForm(nullptr);
  form->SetBounds(0, 0, kWidth + 20, kHeight + 80);
  velmora::TAppLogDataSource source;
  auto* view = new velmora::TLogView(form, &source, nullptr);
  view->SetParent(form);
  view->SetBounds(0, 0, kWidth, kHeight + 40);
  view->HandleNeeded();
  uni::TUniListView* list = view->ListView();
  list->HandleNeeded();
  bench::TBenchDib dib(kWidth, kHeight);
  HDC dc = dib.DC();
  auto paint = [&] {
    list->MakeItemVisible(list->GetItem(list->ItemCount() - 1));
    SendMessageW(list->Handle(), WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    benchmark::DoNotOptimize(dib.Middle());
  };
  for (auto _ : st) {
    view->Refresh();
    paint();
    for (int k = 1; k < kPages; ++k) {
      view->LoadMore();
      paint();
    }
  }
  st.counters["rows"] = list->ItemCount() - 1;
  delete form;
  typs::CloseEventLog();
}
BENCHMARK(BM_Ours_ShowMore40)->Unit(benchmark::kMillisecond);

void BM_Ours_OpenOverLongDetails(benchmark::State& st) {
  typs::OpenEventLog(LongDbPath());
  auto* form = new platform::vcl::TForm(nullptr);
  form->SetBounds(0, 0, kWidth + 20, kHeight + 80);
  velmora::TAppLogDataSource source;
  auto* view = new velmora::TLogView(form, &source, nullptr);
  view->SetParent(form);
  view->SetBounds(0, 0, kWidth, kHeight + 40);
  view->HandleNeeded();
  uni::TUniListView* list = view->ListView();
  list->HandleNeeded();
  bench::TBenchDib dib(kWidth, kHeight);
  for (auto _ : st) {
    view->Refresh();
    SendMessageW(list->Handle(), WM_PAINT, reinterpret_cast<WPARAM>(dib.DC()), 0);
    benchmark::DoNotOptimize(dib.Middle());
  }
  st.counters["rows"] = list->ItemCount() - 1;
  delete form;
  typs::CloseEventLog();
}
BENCHMARK(BM_Ours_OpenOverLongDetails)->Unit(benchmark::kMillisecond);

void BM_Qt_ShowMore40(benchmark::State& st) {
  unsigned sum = 0;
  for (auto _ : st) sum += peer::ShowPages(DbPath(), typs::llWarn, velmora::TLogView::PageSize, kPages);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Qt_ShowMore40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  peer::StartQt(argc, argv);
  MakeDatabase();
  MakeLongDatabase();
  benchmark::Initialize(&argc, argv);
  bench::TTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.Times.find("BM_Ours_ShowMore40"), b = reporter.Times.find("BM_Qt_ShowMore40");
  if (a != reporter.Times.end() && b != reporter.Times.end())
    std::printf("\n%-12s %12s %12s %10s\n%-12s %12.3f %12.3f %10.2f\n", "phase", "ours ms", "Qt ms", "ours/Qt",
                "ShowMore40", a->second, b->second, a->second / b->second);
  benchmark::Shutdown();
  peer::StopQt();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(DbPath() + suffix);
    std::filesystem::remove(LongDbPath() + suffix);
  }
  return 0;
}
