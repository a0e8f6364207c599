// Event-log inserts per second from one writer and from four writers on one
// serialised connection, as the program writes (WAL journal, normal
// synchronisation). For comparison, the same rows through one prepared
// statement reused by a single writer: the cheapest use of SQLite on the
// same database settings. The one-writer runs of both sides alternate
// their batches with the other side's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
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

// The reference: the same rows through one prepared statement.
class TReferenceLog {
 public:
  static constexpr int kRows = 500;
  explicit TReferenceLog(const std::filesystem::path& path) : FPath(path) {
    sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_exec(FDb,
                 "CREATE TABLE entries (id integer primary key autoincrement, timestamp default (datetime('now', "
                 "'localtime')), source text COLLATE NOCASE, level, message, details);"
                 "PRAGMA synchronous = NORMAL; PRAGMA journal_mode = WAL;",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(FDb, "INSERT INTO entries (level, source, message, details) VALUES (?, ?, ?, ?);", -1, &FStmt,
                       nullptr);
  }
  ~TReferenceLog() {
    sqlite3_finalize(FStmt);
    sqlite3_close(FDb);
    RemoveDatabase(FPath);
  }
  void WriteRows() {
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int(FStmt, 1, 1);
      sqlite3_bind_text(FStmt, 2, "COMM", -1, SQLITE_STATIC);
      sqlite3_bind_text(FStmt, 3, "Request sent to the data server", -1, SQLITE_STATIC);
      sqlite3_bind_text(FStmt, 4, "GET /api/parts?group=12", -1, SQLITE_STATIC);
      sqlite3_step(FStmt);
      sqlite3_reset(FStmt);
    }
  }

 private:
  std::filesystem::path FPath;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FStmt = nullptr;
};

// Our log, open for the lifetime of the object.
class TOurLog {
 public:
  static constexpr int kRowsPerWriter = 500;
  explicit TOurLog(const std::filesystem::path& path) : FPath(path) { OpenEventLog(path.string()); }
  ~TOurLog() {
    CloseEventLog();
    RemoveDatabase(FPath);
  }
  static void WriteRows() {
    for (int i = 0; i < kRowsPerWriter; ++i)
      WriteLogEntry(llInfo, u"COMM", u"Request sent to the data server", u"GET /api/parts?group=12");
  }

 private:
  std::filesystem::path FPath;
};

// With one writer, each timed batch of rows follows an untimed batch of the
// other side's, so that both write under the same load of the file system
// (the journals grow and are checkpointed alike). Run one after the other,
// the state of the file system each side met varied by more than the two
// sides differ.
void BM_EventLogInsert(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  TOurLog log(FreshDatabase("eventlog.db3"));
  std::optional<TReferenceLog> reference;
  if (writers == 1) reference.emplace(FreshDatabase("reference.db3"));
  for (auto _ : state) {
    if (writers == 1) {
      state.PauseTiming();
      reference->WriteRows();
      state.ResumeTiming();
      TOurLog::WriteRows();  // on the measuring thread, as the reference writes
      continue;
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) threads.emplace_back(TOurLog::WriteRows);
    for (auto& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * writers * TOurLog::kRowsPerWriter);
}
BENCHMARK(BM_EventLogInsert)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SqlitePreparedOnce(benchmark::State& state) {
  TReferenceLog reference(FreshDatabase("reference.db3"));
  TOurLog log(FreshDatabase("eventlog.db3"));
  for (auto _ : state) {
    state.PauseTiming();
    TOurLog::WriteRows();
    state.ResumeTiming();
    reference.WriteRows();
  }
  state.SetItemsProcessed(state.iterations() * TReferenceLog::kRows);
}
BENCHMARK(BM_SqlitePreparedOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
