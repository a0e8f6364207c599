// Event-log inserts per second from one writer and from four writers on one
// serialised connection, as the program writes (WAL journal, normal
// synchronisation). For comparison, the same rows through one prepared
// statement reused by a single writer: the cheapest use of SQLite on the
// same database settings. The one-writer runs of both sides alternate
// their batches with the other side's.
//
// And the trim of a large log at the start (VELMORA_BENCH_TRIM_MB, 160 MB
// by default; 600 for the size users met), made by a previous release
// without the means to give room back: its time, and the most room the log's
// folder took beside the log meanwhile. For comparison, the trim SQLite's
// documentation suggests, in one go: delete the oldest rows in one
// statement, then VACUUM (or, for a log that gives room back, an
// incremental vacuum of every free page). The same for a log as this
// release makes it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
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

// A large log, WAL journal, rows of about 1.3 KB: as a previous release
// left it (no incremental vacuum) or as this one makes it. Made once,
// copied for each run.
std::filesystem::path MakeLargeLog(bool givesRoomBack) {
  const char* mb = std::getenv("VELMORA_BENCH_TRIM_MB");
  const int64_t bytes = int64_t{mb ? std::atoi(mb) : 160} << 20;
  const std::filesystem::path made = FreshDatabase(givesRoomBack ? "large-incremental.db3" : "large-previous.db3");
  sqlite3* db = nullptr;
  sqlite3_open(made.c_str(), &db);
  const std::string sql =
      std::string(givesRoomBack ? "PRAGMA auto_vacuum = INCREMENTAL;" : "") +
      "CREATE TABLE entries (  id integer primary key autoincrement,  timestamp default (datetime('now', "
        "'localtime')),  source text COLLATE NOCASE,  level, message, details);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(bytes / 1400) +
        ") INSERT INTO entries (level, source, message, details) SELECT 2, 'DATA', 'row ' || i, "
        "hex(randomblob(600)) FROM n; PRAGMA journal_mode = WAL;";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return made;
}

// The large logs go when the benchmark ends: they are hundreds of MB.
struct TLargeLogs {
  std::filesystem::path Previous = MakeLargeLog(false), Incremental = MakeLargeLog(true);
  ~TLargeLogs() {
    RemoveDatabase(Previous);
    RemoveDatabase(Incremental);
  }
};

const std::filesystem::path& LargeLog(bool givesRoomBack) {
  static const TLargeLogs logs;
  return givesRoomBack ? logs.Incremental : logs.Previous;
}

// The most the folder's files took above `base` while it runs.
class TPeakWatch {
 public:
  TPeakWatch(std::filesystem::path folder, uintmax_t base)
      : FFolder(std::move(folder)), FBase(base), FThread([this] { Run(); }) {}
  ~TPeakWatch() {
    FStop = true;
    FThread.join();
  }
  double PeakExtraMiB() const { return static_cast<double>(FPeak.load() - std::min(FPeak.load(), FBase)) / (1 << 20); }

 private:
  void Run() {
    while (!FStop) {
      uintmax_t sum = 0;
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(FFolder, ec))
        if (entry.is_regular_file(ec)) sum += entry.file_size(ec);
      FPeak = std::max(FPeak.load(), sum);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::filesystem::path FFolder;
  uintmax_t FBase;
  std::atomic<bool> FStop{false};
  std::atomic<uintmax_t> FPeak{0};
  std::thread FThread;
};

// Argument 0: a log of the previous release; 1: one that gives room back.
template <typename Trim>
void RunTrim(benchmark::State& state, Trim trim) {
  const std::filesystem::path source = LargeLog(state.range(0) != 0);
  // A folder of its own, so that the watch sees only the trimmed log's files.
  const std::filesystem::path log = source.parent_path() / "trim" / "system-log.db3";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveDatabase(log);
    std::filesystem::create_directories(log.parent_path());
    std::filesystem::copy_file(source, log);
    state.ResumeTiming();
    {
      TPeakWatch watch(log.parent_path(), std::filesystem::file_size(source));
      trim(log);
      peak = std::max(peak, watch.PeakExtraMiB());
    }
  }
  state.counters["log_MiB"] = static_cast<double>(std::filesystem::file_size(source)) / (1 << 20);
  state.counters["peak_extra_MiB"] = peak;
  state.counters["after_MiB"] = static_cast<double>(std::filesystem::file_size(log)) / (1 << 20);
  RemoveDatabase(log);
}

void BM_EventLogTrim(benchmark::State& state) {
  RunTrim(state, [](const std::filesystem::path& log) {
    OpenEventLog(log.string());
    PurgeEventLog();
    CloseEventLog();
  });
}
BENCHMARK(BM_EventLogTrim)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SqliteTrimInOneGo(benchmark::State& state) {
  const bool givesRoomBack = state.range(0) != 0;
  RunTrim(state, [givesRoomBack](const std::filesystem::path& log) {
    sqlite3* db = nullptr;
    sqlite3_open(log.c_str(), &db);
    const std::string sql = "DELETE FROM entries WHERE id <= (SELECT max(id) FROM entries) - " +
                            std::to_string((MaxEventLogBytes / 4 * 3) / 1400) + ";" +
                            (givesRoomBack ? "PRAGMA incremental_vacuum;" : "PRAGMA auto_vacuum = INCREMENTAL; VACUUM;") +
                            "PRAGMA wal_checkpoint(TRUNCATE);";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });
}
BENCHMARK(BM_SqliteTrimInOneGo)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
