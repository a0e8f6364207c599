// Event-log inserts per second from one writer and from four writers on one
// serialised connection, as the program writes (WAL journal, normal
// synchronisation). For comparison, the same rows
// through one prepared statement reused by a single writer: the cheapest
// use of SQLite on the same database settings.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "libs/typs/eventlog.h"

using namespace typs;

namespace {

void RemoveDatabase(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  std::error_code ignored;
  std::filesystem::remove(path.parent_path(), ignored);  // once empty
}

std::filesystem::path FreshDatabase(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / ("bench-log-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  RemoveDatabase(path);
  std::filesystem::create_directories(dir);
  return path;
}

void BM_EventLogInsert(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  constexpr int kRowsPerWriter = 500;
  const auto path = FreshDatabase("eventlog.db3");
  OpenEventLog(path.string());
  const auto write = [] {
    for (int i = 0; i < kRowsPerWriter; ++i)
      WriteLogEntry(llInfo, u"COMM", u"Request sent to the data server", u"GET /api/parts?group=12");
  };
  for (auto _ : state) {
    if (writers == 1) {
      write();  // on the measuring thread, as the reference writes
      continue;
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) threads.emplace_back(write);
    for (auto& thread : threads) thread.join();
  }
  CloseEventLog();
  RemoveDatabase(path);
  state.SetItemsProcessed(state.iterations() * writers * kRowsPerWriter);
}
BENCHMARK(BM_EventLogInsert)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SqlitePreparedOnce(benchmark::State& state) {
  constexpr int kRows = 500;
  const auto path = FreshDatabase("reference.db3");
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE entries (id integer primary key autoincrement, timestamp default (datetime('now', "
               "'localtime')), source text COLLATE NOCASE, level, message, details);"
               "PRAGMA synchronous = NORMAL; PRAGMA journal_mode = WAL;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO entries (level, source, message, details) VALUES (?, ?, ?, ?);", -1, &stmt,
                     nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int(stmt, 1, 1);
      sqlite3_bind_text(stmt, 2, "COMM", -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, "Request sent to the data server", -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 4, "GET /api/parts?group=12", -1, SQLITE_STATIC);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  RemoveDatabase(path);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqlitePreparedOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
