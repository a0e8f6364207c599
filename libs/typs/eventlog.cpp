#include "libs/typs/eventlog.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "libs/typs/eventlog_trim.h"
#include "libs/typs/file_trouble.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_classname.h"
#include "platform/rtl/rtl_exception.h"

namespace typs {

using namespace platform::rtl;

namespace {

constexpr const char* kCreateSql =
    " CREATE TABLE IF NOT EXISTS entries (  id integer primary key autoincrement,  timestamp default "
    "(datetime('now', 'localtime')),  source text COLLATE NOCASE,  level, message, details);";
// A new log gives back the room of the rows it loses (PurgeEventLog); this
// must be set before its first table exists.
constexpr const char* kAutoVacuumSql = "PRAGMA auto_vacuum = INCREMENTAL;";
constexpr const char* kSynchronousSql = "PRAGMA synchronous = NORMAL;";
constexpr const char* kJournalSql = "PRAGMA journal_mode = WAL;";
// The journal's file is cut back to this once it has been copied.
constexpr const char* kJournalLimitSql = "PRAGMA journal_size_limit = 4194304;";
constexpr const char* kInsertSql = "INSERT INTO entries (level, source, message, details) VALUES (?, ?, ?, ?);";
constexpr const char* kCountSql = " SELECT count(*) FROM entries WHERE ((source = ?) or (\"\" = ?))   AND level >= ?";
// Without a source the row test is the level alone: a viewer counts the whole
// log for every page it shows, and the source test costs a third of that.
constexpr const char* kCountAllSql = " SELECT count(*) FROM entries WHERE level >= ?";
// Ordered by id: the timestamp has whole seconds only, so rows of one second
// would be cut apart between pages that are delimited by id.
constexpr const char* kQuerySql =
    " SELECT id, strftime(\"%s\", timestamp), level, source, message, details FROM entries"
    " WHERE ((source = ?) or (\"\" = ?))   AND ((id < ?) or (0 = ?))   AND level >= ?"
    "   AND CAST(strftime(\"%s\", timestamp) as integer) > ? ORDER BY id desc LIMIT ?";

// How long a connection of the log waits for another one that holds the
// database before it gives up.
constexpr int kBusyMilliseconds = 2000;

// Set at start-up before worker threads exist and cleared after they ended;
// atomic so that a late writer sees either the connection or none.
std::atomic<sqlite3*> GDatabase{nullptr};

// The database as opened (its folder resolved) and as the person knows it.
RawByteString GLogPath;
String GShownPath;
// The log can only be read: nothing is written or trimmed.
std::atomic<bool> GReadOnly{false};

// Rows are written far more often than anything else is done with the log, so
// the insert is prepared once per connection and reused. Binding, stepping
// and resetting it is one unit of work that threads must not interleave.
std::mutex GInsertLock;
sqlite3_stmt* GInsert = nullptr;

// Rows written while the log's opening is put off (DeferEventLogOpen), in
// the order they came, for the open to write first. The open publishes the
// connection only after it wrote them, under this lock, so that a row
// written meanwhile on another thread waits and lands after them.
struct TPendingLogRow {
  TLogLevel Level;
  RawByteString Source, Message, Details;
};
std::mutex GPendingLock;
bool GPendingActive = false;
RawByteString GPendingPath;
std::deque<TPendingLogRow> GPendingRows;
// Rows are kept while the trim holds the database (HoldRows).
std::atomic<bool> GHolding{false};
// Rows kept at most while the open waits: a start that never shows its
// window keeps the newest this many.
constexpr size_t kMaxPendingRows = 10000;

// Checkpoints copy the write-ahead journal into the database and flush both
// to the disk. Run by whichever writer commits past the journal's limit (as
// SQLite does by default), they would stall that writer, often the window
// thread, for two disk flushes. A thread of the log's own runs them instead,
// on a connection of its own, so that a row costs every writer the same.
class TCheckpointer {
 public:
  // Pages in the journal after a commit from which a checkpoint is due
  // (SQLite's own default limit).
  static constexpr int kPages = 1000;
  // The journal starts again from its beginning only when a writer finds it
  // wholly copied; writers that never pause would find it so never, and it
  // would grow without end. From this size on the writer checkpoints itself
  // as SQLite does by default.
  static constexpr int kWriterPages = 4 * kPages;

  // Opens the thread's connection to the database just opened; false when
  // it cannot, and then the writers checkpoint as SQLite does by default.
  bool Start(const char* utf8Path) {
    // A first read makes the connection find the journal: until then it
    // would not know the database is in WAL mode and checkpoint nothing.
    if (sqlite3_open_v2(utf8Path, &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr) !=
            SQLITE_OK ||
        sqlite3_busy_timeout(FDb, kBusyMilliseconds) != SQLITE_OK ||
        sqlite3_exec(FDb, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(FDb);
      FDb = nullptr;
      return false;
    }
    FStop = false;
    FDue = false;
    FThread = std::thread([this] { Run(); });
    return true;
  }
  // Called after each commit on the writing connection (under its mutex):
  // cheap when a checkpoint is already asked for.
  static int OnCommit(void* self, sqlite3* db, const char* name, int pages) {
    if (pages >= kWriterPages)
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    else if (pages >= kPages)
      static_cast<TCheckpointer*>(self)->Request();
    return SQLITE_OK;
  }
  // A program that ends without closing the log must not end in
  // std::terminate from a thread still joinable.
  ~TCheckpointer() { Stop(); }
  // Ends the thread after the checkpoint it runs; the writers' connection
  // checkpoints what is left when it closes.
  void Stop() {
    if (!FThread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStop = true;
    }
    FWake.notify_one();
    FThread.join();
    sqlite3_close(FDb);
    FDb = nullptr;
  }

 private:
  void Request() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FDue) return;
      FDue = true;
    }
    FWake.notify_one();
  }
  void Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      FWake.wait(lock, [this] { return FDue || FStop; });
      if (FStop) return;
      FDue = false;
      lock.unlock();
      // Passive: copies what it can without waiting for writers or readers.
      sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  }

  sqlite3* FDb = nullptr;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FDue = false, FStop = false;
};
TCheckpointer GCheckpointer;

struct TStatementDeleter {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementDeleter>;

// A statement on the open log, or none when the log is closed or the
// statement does not prepare.
TStatement Prepare(const char* sql) {
  sqlite3* db = GDatabase.load();
  if (!db) return nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return TStatement(stmt);
}

void BindText(sqlite3_stmt* stmt, int index, StringView text) {
  sqlite3_bind_text16(stmt, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

String ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, column));
  if (!text) return String();
  return String(text, static_cast<size_t>(sqlite3_column_bytes16(stmt, column)) / sizeof(char16_t));
}

// One row through the kept insert statement; the caller holds GInsertLock.
void StepLogInsert(sqlite3_stmt* stmt, TLogLevel level, const RawByteString& source8, const RawByteString& message8,
                   const RawByteString& details8) {
  sqlite3_bind_int(stmt, 1, level);
  sqlite3_bind_text(stmt, 2, source8.data(), static_cast<int>(source8.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 3, message8.data(), static_cast<int>(message8.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 4, details8.data(), static_cast<int>(details8.size()), SQLITE_STATIC);
  sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

// The files SQLite keeps beside the database: a link in the place of one
// goes (the link, never what it names), so that nothing of the log is
// written through a link.
void RemoveLinkedCompanions(const RawByteString& utf8Path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string companion = utf8Path + suffix;
    struct stat st {};
    if (::lstat(companion.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(companion.c_str());
  }
}

// The database's path with its folder as the system finds it: the folders
// above the log are the person's own choice (a home that is a link, a data
// folder linked to another disk), and SQLite's refusal of links would
// otherwise take any of them for the log being a link. Only the log itself
// (and its journal files, beside it) must not be one.
RawByteString ResolvedLogPath(const RawByteString& utf8Path) {
  const size_t slash = utf8Path.rfind('/');
  if (slash == RawByteString::npos) return utf8Path;
  const RawByteString folder = slash == 0 ? RawByteString("/") : utf8Path.substr(0, slash);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return utf8Path;  // no folder: the open says so
  RawByteString resolved(real);
  std::free(real);
  if (resolved.empty() || resolved.back() != '/') resolved += '/';
  return resolved + utf8Path.substr(slash + 1);
}

// Why new rows cannot go into the log at `utf8Path` (the system's reason),
// or 0 when they can as far as the file system tells: a read-only disk, a
// folder or file without the right to write.
int WhyNotWritable(const RawByteString& utf8Path) {
  if (::access(utf8Path.c_str(), F_OK) == 0) {
    if (::access(utf8Path.c_str(), W_OK) != 0) return errno;
  }
  const size_t slash = utf8Path.rfind('/');
  const RawByteString folder = slash == RawByteString::npos ? RawByteString(".")
                               : slash == 0                 ? RawByteString("/")
                                                            : utf8Path.substr(0, slash);
  // The journal files are made beside the log.
  if (::access(folder.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) return errno;
  return 0;
}

// A log that can only be read, opened so: its rows show, none is added.
// Without the right to make the journal's shared-memory file beside it, the
// database is read as a file that nobody changes.
sqlite3* OpenReadOnlyLog(const RawByteString& utf8Path) {
  for (bool immutable : {false, true}) {
    sqlite3* db = nullptr;
    RawByteString name = utf8Path;
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (immutable) {
      name = "file:";
      for (const char c : utf8Path) {
        if (c == '%' || c == '?' || c == '#') {
          static const char kHex[] = "0123456789ABCDEF";
          name += '%';
          name += kHex[(static_cast<unsigned char>(c) >> 4) & 15];
          name += kHex[static_cast<unsigned char>(c) & 15];
        } else {
          name += c;
        }
      }
      name += "?immutable=1";
      flags |= SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "SELECT count(*) FROM entries;", nullptr, nullptr, nullptr) == SQLITE_OK)
      return db;
    sqlite3_close(db);
  }
  return nullptr;
}

// Opens the connection and its insert statement; null when it cannot, with
// the reason in `why` (empty when the library cannot serve threads). The
// database is never opened through a link in its place. A log that can only
// be read is opened for reading, with `readOnly` set and the reason in `why`.
sqlite3* OpenLogConnection(const RawByteString& utf8Path, String& why, bool& readOnly) {
  readOnly = false;
  if (sqlite3_threadsafe() == 0) return nullptr;
  RemoveLinkedCompanions(utf8Path);
  if (const int error = WhyNotWritable(utf8Path)) {
    struct stat st {};
    sqlite3* db = ::lstat(utf8Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? OpenReadOnlyLog(utf8Path) : nullptr;
    why = SysErrorMessage(error);
    readOnly = db != nullptr;
    return db;
  }
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(
      utf8Path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
      nullptr);
  if (opened != SQLITE_OK) {
    const int code = db ? sqlite3_extended_errcode(db) : opened;
    sqlite3_close(db);
    why = code == SQLITE_CANTOPEN_SYMLINK ? TranslateKey(u"it is a link, which is not followed")
                                          : Utf8ToString(sqlite3_errstr(code));
    return nullptr;
  }
  // Another connection can hold the database for a moment: the log's own
  // checkpoints, the log viewer of a second instance, the sqlite3 tool.
  // Without a wait SQLite answers busy at once and the row would be lost;
  // longer than this, a blocked window would be worse than a lost row.
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  for (const char* sql : {kAutoVacuumSql, kCreateSql, kSynchronousSql, kJournalSql}) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      why = Utf8ToString(sqlite3_errmsg(db));
      sqlite3_close(db);
      return nullptr;
    }
  }
  // The journal's file, once emptied, gives its room back to the disk.
  sqlite3_exec(db, kJournalLimitSql, nullptr, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(GInsertLock);
  if (sqlite3_prepare_v3(db, kInsertSql, -1, SQLITE_PREPARE_PERSISTENT, &GInsert, nullptr) != SQLITE_OK) {
    sqlite3_finalize(GInsert);
    GInsert = nullptr;
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Keeps a row for the deferred open; false when rows are not being kept
// (then the row goes to the connection, if there is one by now).
bool KeepPendingLogRow(TLogLevel level, StringView source, StringView message, StringView details) {
  std::lock_guard<std::mutex> lock(GPendingLock);
  if (!GHolding && (!GPendingActive || GDatabase.load())) return false;
  if (GPendingRows.size() >= kMaxPendingRows) GPendingRows.pop_front();
  GPendingRows.push_back({level, StringToUtf8(source), StringToUtf8(message), StringToUtf8(details)});
  return true;
}

// Under GPendingLock: writes the rows kept, in one transaction (a commit
// per row would cost a journal write each).
void WriteKeptRows(sqlite3* db) {
  std::deque<TPendingLogRow> rows = std::move(GPendingRows);
  GPendingRows.clear();
  if (rows.empty()) return;
  sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
  {
    std::lock_guard<std::mutex> insert(GInsertLock);
    if (GInsert)
      for (const TPendingLogRow& row : rows) StepLogInsert(GInsert, row.Level, row.Source, row.Message, row.Details);
  }
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
}

// Under GPendingLock: opens the log and writes the rows kept for it; false
// when it does not open, which drops what was kept, as it drops later rows.
bool OpenLogWithKeptRows(const RawByteString& utf8Path, String& why) {
  GPendingActive = false;
  GPendingPath.clear();
  const RawByteString path = ResolvedLogPath(utf8Path);
  bool readOnly = false;
  sqlite3* db = OpenLogConnection(path, why, readOnly);
  if (!db) {
    GPendingRows.clear();
    return false;
  }
  WriteKeptRows(db);
  if (!readOnly && GCheckpointer.Start(path.c_str()))
    sqlite3_wal_hook(db, &TCheckpointer::OnCommit, &GCheckpointer);
  GLogPath = path;
  GShownPath = Utf8ToString(utf8Path);
  GReadOnly = readOnly;
  GDatabase.store(db);
  return true;
}

// While the trim holds the database for long, rows are kept in memory
// instead of waiting for it (and being lost after the busy wait); they are
// written, in their order, when it lets go.
void HoldRows(bool Hold) {
  std::lock_guard<std::mutex> lock(GPendingLock);
  if (Hold) {
    GHolding = true;
    return;
  }
  if (sqlite3* db = GDatabase.load()) WriteKeptRows(db);
  GPendingRows.clear();
  GHolding = false;
}

// The trim running behind the window thread, if any.
std::mutex GTrimLock;
std::unique_ptr<TEventLogTrim> GTrim;
std::thread GTrimThread;

// Ends the trim behind: stopped first when `stop`, else waited for.
void EndTrimBehind(bool stop) {
  std::lock_guard<std::mutex> lock(GTrimLock);
  if (!GTrimThread.joinable()) return;
  if (stop) GTrim->Stop();
  GTrimThread.join();
  GTrim.reset();
}

}  // namespace

void DeferEventLogOpen(const RawByteString& utf8Path) {
  std::lock_guard<std::mutex> lock(GPendingLock);
  if (GDatabase.load() || GPendingActive) return;
  GPendingActive = true;
  GPendingPath = utf8Path;
}

void OpenEventLog(const RawByteString& utf8Path) {
  String why;
  bool opened = false;
  {
    std::lock_guard<std::mutex> lock(GPendingLock);
    if (GDatabase.load()) return;
    opened = OpenLogWithKeptRows(utf8Path, why);
  }
  // Said once the lock is free: saying it writes a row (dropped now).
  if (why.empty()) return;
  if (opened)
    ReportFileTrouble(TranslateKeyFmt(
        u"[err]The event log “%s” can only be read (%s): new entries cannot be written to it.",
        {Utf8ToString(utf8Path), why}));
  else
    ReportFileTrouble(TranslateKeyFmt(u"[err]The event log “%s” cannot be opened: %s. The program runs without it.",
                                      {Utf8ToString(utf8Path), why}));
}

void OpenDeferredEventLog() {
  RawByteString path;
  {
    std::lock_guard<std::mutex> lock(GPendingLock);
    if (!GPendingActive) return;
    path = GPendingPath;
  }
  OpenEventLog(path);
}

void PurgeEventLog(int64_t maxBytes) {
  EndTrimBehind(false);
  if (!GDatabase.load() || GReadOnly) return;
  TEventLogTrim trim(GLogPath, GShownPath, maxBytes, HoldRows);
  trim.Run();
}

void PurgeEventLogBehind(int64_t maxBytes) {
  if (!GDatabase.load() || GReadOnly) return;
  std::lock_guard<std::mutex> lock(GTrimLock);
  if (GTrimThread.joinable()) return;
  GTrim = std::make_unique<TEventLogTrim>(GLogPath, GShownPath, maxBytes, HoldRows);
  GTrimThread = std::thread([trim = GTrim.get()] { trim->Run(); });
}

void WaitForEventLogPurge() { EndTrimBehind(false); }

void WriteLogEntry(TLogLevel level, StringView source, StringView message, StringView details) {
  if (!GDatabase.load() || GHolding.load()) {
    if (KeepPendingLogRow(level, source, message, details) || !GDatabase.load()) return;
  }
  // The texts are converted before the lock is taken, so concurrent writers
  // overlap in that part; the database holds UTF-8 text.
  const RawByteString source8 = StringToUtf8(source);
  const RawByteString message8 = StringToUtf8(message);
  const RawByteString details8 = StringToUtf8(details);
  std::lock_guard<std::mutex> lock(GInsertLock);
  if (sqlite3_stmt* stmt = GInsert) StepLogInsert(stmt, level, source8, message8, details8);
}

void LogSwallowedException(StringView source, StringView context, const std::exception& e) {
  const auto* own = dynamic_cast<const Exception*>(&e);
  const String details = own ? own->Message() : Utf8ToString(e.what());
  WriteLogEntry(llDebug, source, String(context) + u" swallowed " + ExceptionClassName(e), details);
}

int32_t CountLogEntries(TLogLevel minLevel, StringView source) {
  OpenDeferredEventLog();  // a reader sees every row written so far
  const String trimmed = Trim(source);
  if (trimmed.empty()) {
    TStatement stmt = Prepare(kCountAllSql);
    if (!stmt) return 0;
    sqlite3_bind_int(stmt.get(), 1, minLevel);
    return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int(stmt.get(), 0) : 0;
  }
  TStatement stmt = Prepare(kCountSql);
  if (!stmt) return 0;
  BindText(stmt.get(), 1, trimmed);
  BindText(stmt.get(), 2, trimmed);
  sqlite3_bind_int(stmt.get(), 3, minLevel);
  return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int(stmt.get(), 0) : 0;
}

void QueryLogEntries(int32_t maxCount, TLogLevel minLevel, StringView source, int64_t beforeId, int64_t afterTime,
                     TLogEntries& entries) {
  OpenDeferredEventLog();  // a reader sees every row written so far
  entries.clear();
  if (maxCount <= 0) return;
  TStatement stmt = Prepare(kQuerySql);
  if (!stmt) return;
  const String trimmed = Trim(source);
  sqlite3_stmt* s = stmt.get();
  BindText(s, 1, trimmed);
  BindText(s, 2, trimmed);
  sqlite3_bind_int64(s, 3, beforeId);
  sqlite3_bind_int64(s, 4, beforeId);
  sqlite3_bind_int(s, 5, minLevel);
  sqlite3_bind_int64(s, 6, afterTime);
  sqlite3_bind_int(s, 7, maxCount);
  entries.reserve(static_cast<size_t>(maxCount));
  while (sqlite3_step(s) == SQLITE_ROW) {
    TLogEntry& entry = entries.emplace_back();
    entry.Id = sqlite3_column_int64(s, 0);
    entry.UnixTime = static_cast<int32_t>(sqlite3_column_int64(s, 1));
    entry.Level = static_cast<TLogLevel>(sqlite3_column_int(s, 2));
    entry.Source = ColumnText(s, 3);
    entry.Message = ColumnText(s, 4);
    entry.Details = ColumnText(s, 5);
  }
}

void CloseEventLog() {
  // A trim still running stops at once: the end of the program never waits
  // for it, and what it did is kept.
  EndTrimBehind(true);
  // Rows kept for an open that never came are written now: a program that
  // ends before its window showed keeps them.
  OpenDeferredEventLog();
  sqlite3* db = GDatabase.exchange(nullptr);
  {
    std::lock_guard<std::mutex> lock(GInsertLock);
    sqlite3_finalize(GInsert);
    GInsert = nullptr;
  }
  // The checkpoint thread's connection closes first: the last connection to
  // close checkpoints the whole journal and removes it.
  if (db) sqlite3_wal_hook(db, nullptr, nullptr);
  GCheckpointer.Stop();
  if (db) sqlite3_close_v2(db);
  GReadOnly = false;
}

// The unit's finalization: the log closes at program end if nobody did.
namespace {
struct TFinalization {
  ~TFinalization() { CloseEventLog(); }
} GFinalization;
}  // namespace

}  // namespace typs
