#include "libs/typs/eventlog_trim.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

#include "libs/typs/eventlog.h"
#include "libs/typs/eventlog_disk.h"
#include "libs/typs/file_trouble.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"

namespace typs {

using namespace platform::rtl;

namespace {

// The rows that the age purge removes: debug and information rows after two
// months, warnings after six, everything after a year; here within one
// stretch of ids (1, 2). A row goes only when every row before it is as old
// (3: the first row younger than a year, 4: than two months, 6: than six
// months): a row dated back by a clock that was wrong for a while is as old
// as the rows written before it, not as its date says.
constexpr const char* kPurgeStepSql =
    " DELETE FROM entries WHERE id >= ? AND id < ? AND ((id < ?)"
    "    OR ((id < ?) and (level <= ? ))"
    "    OR ((id < ?) and (level <= ? )))";
constexpr const char* kDeleteOldestSql = "DELETE FROM entries WHERE id < ?;";

constexpr int kTrimBusyMilliseconds = 2000;

struct TTrimStatementDeleter {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using TTrimStatement = std::unique_ptr<sqlite3_stmt, TTrimStatementDeleter>;

int64_t TrimFileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

String TrimFolderOf(const RawByteString& path) {
  const size_t slash = path.rfind('/');
  return Utf8ToString(slash == RawByteString::npos ? RawByteString(".") : path.substr(0, std::max<size_t>(slash, 1)));
}

String TrimMiB(int64_t bytes) { return IntToStr(static_cast<int32_t>((bytes + (1 << 20) - 1) >> 20)) + u" MiB"; }

}  // namespace

TEventLogTrim::TEventLogTrim(RawByteString utf8Path, String shownPath, int64_t maxBytes,
                             std::function<void(bool)> hold, int64_t lastEarlierRow)
    : FPath(std::move(utf8Path)),
      FShownPath(std::move(shownPath)),
      FMaxBytes(maxBytes),
      FStepBytes(StepBytes(maxBytes)),
      FHold(std::move(hold)),
      FLastEarlierRow(lastEarlierRow) {}

TEventLogTrim::~TEventLogTrim() { sqlite3_close(FDb); }

int64_t TEventLogTrim::StepBytes(int64_t maxBytes) { return std::max<int64_t>(maxBytes / 16, 64 * 1024); }

void TEventLogTrim::Stop() {
  std::lock_guard<std::mutex> lock(FLock);
  FStop = true;
  if (FDb) sqlite3_interrupt(FDb);
}

bool TEventLogTrim::Open() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(FPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                      EventLogFileLayer()) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    FDb = db;
  }
  if (Stopped()) return false;
  sqlite3_busy_handler(FDb, &TEventLogTrim::WaitForOthers, this);
  // A remade log is copied in memory, not in a second file on the disk; the
  // journal, once emptied, gives its room back.
  const std::string limit = "PRAGMA journal_size_limit = " + std::to_string(FStepBytes) + ";";
  // Each step's commit need not reach the disk on its own: the checkpoint
  // after it does (as the log's own writers, synchronous NORMAL).
  return Exec("PRAGMA temp_store = MEMORY;") && Exec("PRAGMA synchronous = NORMAL;") && Exec(limit.c_str());
}

int TEventLogTrim::WaitForOthers(void* self, int tries) {
  constexpr int kPauseMs = 20;
  if (static_cast<TEventLogTrim*>(self)->Stopped() || tries >= kTrimBusyMilliseconds / kPauseMs) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  return 1;
}

int64_t TEventLogTrim::Value(const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(FDb, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return 0;
  }
  TTrimStatement stmt(raw);
  return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : 0;
}

int64_t TEventLogTrim::UsedBytes() {
  return (Value("PRAGMA page_count;") - Value("PRAGMA freelist_count;")) * Value("PRAGMA page_size;");
}

bool TEventLogTrim::Step(sqlite3_stmt* stmt) {
  const int result = sqlite3_step(stmt);
  if (result == SQLITE_DONE && sqlite3_changes(FDb) > 0) FRemovedRows = true;
  sqlite3_reset(stmt);
  return Succeeded(result);
}

bool TEventLogTrim::Succeeded(int result) {
  if (result == SQLITE_DONE || result == SQLITE_ROW) return true;
  const int code = sqlite3_extended_errcode(FDb);
  // Stopped, or another program holds the log: the next start goes on.
  if (Stopped() || result == SQLITE_INTERRUPT || result == SQLITE_BUSY || result == SQLITE_LOCKED) return false;
  Checkpoint(true);
  SayCannotTrim(result == SQLITE_FULL ? SysErrorMessage(ENOSPC) : Utf8ToString(sqlite3_errstr(code)));
  return false;
}

bool TEventLogTrim::Exec(const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(FDb, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  TTrimStatement stmt(raw);
  // A statement of several rows (a pragma that answers) runs to its end.
  for (;;) {
    const int result = sqlite3_step(raw);
    if (result == SQLITE_ROW) continue;
    sqlite3_reset(raw);
    return Succeeded(result);
  }
}

bool TEventLogTrim::Checkpoint(bool always) {
  // Stopped (the end of the program): what is in the journal stays there,
  // whole, for the next start; the end waits for no copy.
  if (Stopped()) return false;
  if (!always && TrimFileBytes(FPath + "-wal") < FStepBytes / 4) return true;
  // The copy, with its flushes, is passive: it holds no writer off, so that
  // rows (the end's own among them) land while the disk takes its time.
  // Then the journal's file goes back to nothing, so that the room of the
  // pages it held is the disk's again; that copies what came meanwhile
  // only.
  sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (Stopped()) return false;
  sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  // A reader that holds an old state of the log keeps the journal: the trim
  // waits for the next start rather than let it grow.
  return TrimFileBytes(FPath + "-wal") <= 2 * FStepBytes;
}

bool TEventLogTrim::HasRoom(int64_t bytes) {
  struct statvfs vfs {};
  if (::statvfs(StringToUtf8(TrimFolderOf(FPath)).c_str(), &vfs) != 0) return true;  // nothing to tell by
  const auto free = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  // Twice the need: the disk is never filled to its last bytes by the trim.
  if (free >= 2 * bytes) return true;
  SayCannotTrim(TranslateKeyFmt(u"[err]there is not enough room on its disk (%s free, %s needed)",
                                {TrimMiB(free), TrimMiB(2 * bytes)}));
  return false;
}

void TEventLogTrim::SayCannotTrim(const String& why) {
  // Once in the run, however often the trim is tried.
  static std::mutex lock;
  static std::set<String> said;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!said.insert(FShownPath).second) return;
  }
  ReportFileTrouble(TranslateKeyFmt(
      u"[err]The event log “%s” could not be made smaller: %s. It is kept as it is, and new entries are still written.",
      {FShownPath, why}));
}

bool TEventLogTrim::ClockBeyondTheLog() {
  // A clock a year ahead of the newest row would take every row for old: the
  // rows wait until it is right (or a run a year later dates a row of its
  // own). Rows dated ahead by a wrong clock count as the newest: a clock
  // that is right again is not taken for one ahead.
  const std::string newest = "SELECT max(timestamp) FROM entries WHERE id <= " + std::to_string(FLastEarlierRow) + ";";
  const std::string beyond =
      "SELECT datetime('now', 'localtime') > datetime((" + newest.substr(0, newest.size() - 1) + "), '+1 year');";
  if (Value(beyond.c_str()) == 0) return false;
  // Once in the run for each log, however often the trim is tried.
  static std::mutex lock;
  static std::set<String> said;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!said.insert(FShownPath).second) return true;
  }
  {
    const std::string dates = "SELECT date('now', 'localtime'), date((" + newest.substr(0, newest.size() - 1) + "));";
    sqlite3_stmt* raw = nullptr;
    String present, latest;
    if (sqlite3_prepare_v2(FDb, dates.c_str(), -1, &raw, nullptr) == SQLITE_OK && sqlite3_step(raw) == SQLITE_ROW) {
      const auto text = [raw](int column) {
        const auto* t = sqlite3_column_text(raw, column);
        return t ? Utf8ToString(reinterpret_cast<const char*>(t)) : String();
      };
      present = text(0), latest = text(1);
    }
    sqlite3_finalize(raw);
    // A program left unused for a year looks the same: the words say what
    // is done and why, not that the clock is surely wrong.
    WriteLogEntry(llWarn, u"GENERAL", TranslateKey(u"[err]The computer's clock may be wrong."),
                  TranslateKeyFmt(u"[err]The computer's clock says %s, more than a year after the latest entry of the "
                                  u"event log “%s” (%s). In case the clock is wrong, no entry is removed for its age "
                                  u"until a later start finds the clock and the log agreeing.",
                                  {present, FShownPath, latest}));
  }
  return true;
}

int64_t TEventLogTrim::FirstRowSince(const char* since, int64_t last) {
  const std::string sql = std::string("SELECT coalesce((SELECT id FROM entries WHERE timestamp >= date('now', '") +
                          since + "') ORDER BY id LIMIT 1), " + std::to_string(last + 1) + ");";
  return Value(sql.c_str());
}

bool TEventLogTrim::PurgeByAge() {
  const int64_t first = Value("SELECT min(id) FROM entries;");
  const int64_t last = Value("SELECT max(id) FROM entries;");
  if (last < first || last == 0) return true;
  if (ClockBeyondTheLog()) return true;
  const int64_t youngerThanAYear = FirstRowSince("-1 year", last);
  const int64_t youngerThanTwoMonths = FirstRowSince("-2 month", last);
  const int64_t youngerThanSixMonths = FirstRowSince("-6 month", last);
  const int64_t end = std::max({youngerThanAYear, youngerThanTwoMonths, youngerThanSixMonths});
  const int64_t rows = std::max<int64_t>(Value("SELECT count(*) FROM entries;"), 1);
  const int64_t perStep = std::max<int64_t>(64, rows * FStepBytes / std::max<int64_t>(UsedBytes(), 1));
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(FDb, kPurgeStepSql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return true;
  }
  TTrimStatement stmt(raw);
  for (int64_t from = first; from < end; from += perStep) {
    if (Stopped() || !HasRoom(FStepBytes)) return false;
    sqlite3_bind_int64(raw, 1, from);
    sqlite3_bind_int64(raw, 2, from + perStep);
    sqlite3_bind_int64(raw, 3, youngerThanAYear);
    sqlite3_bind_int64(raw, 4, youngerThanTwoMonths);
    sqlite3_bind_int(raw, 5, 1);
    sqlite3_bind_int64(raw, 6, youngerThanSixMonths);
    sqlite3_bind_int(raw, 7, 2);
    if (!Step(raw) || !Checkpoint()) return false;
  }
  return Checkpoint(true);
}

bool TEventLogTrim::PurgeBySize() {
  // The oldest rows go until the rest take three quarters of the limit, so
  // that the next start does not trim again at once. Rows differ in size:
  // their average decides how many go, and a second or third round mends
  // the guess.
  const int64_t goal = FMaxBytes / 4 * 3;
  bool deleted = false;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(FDb, kDeleteOldestSql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return true;
  }
  TTrimStatement stmt(raw);
  for (int round = 0; round < 3; ++round) {
    const int64_t used = UsedBytes();
    if (used <= (deleted ? goal : FMaxBytes)) break;
    const int64_t rows = Value("SELECT count(*) FROM entries;");
    if (rows <= 1) break;
    const auto keep = std::min(
        rows - 1, static_cast<int64_t>(static_cast<double>(rows) * static_cast<double>(goal) / static_cast<double>(used)));
    const std::string cutSql =
        "SELECT id FROM entries ORDER BY id DESC LIMIT 1 OFFSET " + std::to_string(keep) + ";";
    const int64_t cut = Value(cutSql.c_str());  // it and all before it go
    const int64_t perStep = std::max<int64_t>(64, rows * FStepBytes / used);
    for (int64_t below = Value("SELECT min(id) FROM entries;") + perStep;; below += perStep) {
      if (Stopped() || !HasRoom(FStepBytes)) return false;
      sqlite3_bind_int64(raw, 1, std::min(below, cut + 1));
      if (!Step(raw) || !Checkpoint()) return false;
      if (below > cut) break;
    }
    deleted = true;
  }
  return Checkpoint(true);
}

bool TEventLogTrim::GiveRoomBack() {
  const int64_t pageSize = std::max<int64_t>(Value("PRAGMA page_size;"), 512);
  if (Value("PRAGMA freelist_count;") * pageSize <= FMaxBytes / 4) return true;
  if (Value("PRAGMA auto_vacuum;") == 2) {
    // A step moves pages from the end of the file into the room left by
    // rows gone, and the file is cut after it.
    const std::string step = "PRAGMA incremental_vacuum(" + std::to_string(FStepBytes / pageSize) + ");";
    while (Value("PRAGMA freelist_count;") > 0) {
      if (Stopped() || !HasRoom(FStepBytes)) return false;
      if (!Exec(step.c_str()) || !Checkpoint(true)) return false;
    }
    return true;
  }
  // A log made before it could give room back is made anew once, so that it
  // can from then on. The new rows pass through the journal: the disk needs
  // room for the rows kept, once.
  const int64_t used = UsedBytes();
  if (Stopped() || !HasRoom(used + FStepBytes)) return false;
  if (FHold) FHold(true);
  const bool made = Exec("PRAGMA auto_vacuum = INCREMENTAL;") && Exec("VACUUM;");
  if (FHold) FHold(false);
  return Checkpoint(true) && made;
}

void TEventLogTrim::Run() {
  if (!Open()) return;
  if (PurgeByAge() && PurgeBySize()) GiveRoomBack();
  Checkpoint(true);
}

}  // namespace typs
