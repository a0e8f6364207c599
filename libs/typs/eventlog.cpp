#include "libs/typs/eventlog.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "libs/typs/eventlog_disk.h"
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
// The time is the event's, taken as the row was written: rows wait in memory
// before they reach the database (a log opened late, a slow disk).
constexpr const char* kInsertSql =
    "INSERT INTO entries (timestamp, level, source, message, details) VALUES (?, ?, ?, ?, ?);";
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
// The open waits longer: another program opening the same log on a slow
// disk holds it for as long as its disk takes, and a log given up here
// stays closed for the whole run. Nobody waits for it (it runs behind the
// window at the start).
constexpr int kOpenBusyMilliseconds = 60000;

// Set at start-up before worker threads exist and cleared after they ended;
// atomic so that a late writer sees either the connection or none.
std::atomic<sqlite3*> GDatabase{nullptr};

// The database as opened (its folder resolved) and as the person knows it.
RawByteString GLogPath;
String GShownPath;
// The log as the person knows it, from the moment rows are taken for it,
// for telling what was lost at the end; guarded by its own lock, which
// nothing holds for long.
std::mutex GToldPathLock;
String GToldPath;
void SetToldPath(const RawByteString& utf8Path) {
  std::lock_guard<std::mutex> lock(GToldPathLock);
  GToldPath = Utf8ToString(utf8Path);
}
// The log can only be read: nothing is written or trimmed.
std::atomic<bool> GReadOnly{false};
// The last row that earlier runs wrote, as the log opened: the rows after it
// are this run's, dated by this run's clock, which the trim cannot judge by.
std::atomic<int64_t> GLastEarlierRow{INT64_MAX};
// The end of the program asked the open and trim behind the window to stop.
std::atomic<bool> GStopBehind{false};

// One row on its way to the database, with its time as local wall-clock
// text (YYYY-MM-DD HH:MM:SS, as the table's default makes it).
struct TQueuedRow {
  TLogLevel Level;
  RawByteString Time, Source, Message, Details;
};

RawByteString LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The path of the log being opened; guarded by GPendingLock, which the open
// holds throughout so that a reader waits for it.
std::mutex GPendingLock;
bool GPendingActive = false;
RawByteString GPendingPath;
// Rows kept at most while nothing writes them (an open put off, a disk that
// does not take them): a start that never shows its window keeps the newest
// this many.
constexpr size_t kMaxPendingRows = 10000;

void SayCannotWrite(int code);

// Writes the rows on a thread of its own, on a connection of its own, so
// that no writer waits for the disk: on a slow disk a commit takes seconds,
// and the window thread writes rows at every step of the person's work.
// Rows queue in memory in the order they came, also while the log's open is
// put off and while the trim holds the database; they are written in one
// transaction per turn. Another program that holds the database is waited
// for as long as it takes; a disk that refuses the rows is said once (the
// rows are dropped, the program goes on).
class TLogWriter {
 public:
  // From DeferEventLogOpen (or an open) until the log closes or fails to
  // open, rows are taken.
  void Accept() {
    std::lock_guard<std::mutex> lock(FLock);
    FAccepting = true;
  }
  void Add(TQueuedRow row) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (!FAccepting) return;
      if (FRows.size() >= kMaxPendingRows) FRows.pop_front();
      FRows.push_back(std::move(row));
      ++FAdded;
    }
    FWake.notify_one();
  }
  // Rows kept so far are dropped, and later ones are not taken.
  void Refuse() {
    std::lock_guard<std::mutex> lock(FLock);
    FAccepting = false;
    FRows.clear();
    FWritten = FAdded;
  }
  // Starts the thread on `db` (taken over: the writer closes it), with the
  // insert prepared on it.
  void Start(sqlite3* db, sqlite3_stmt* insert) {
    FDb = db;
    FInsert = insert;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStop = false;
      FRunning = true;
    }
    FThread = std::thread([this] { Run(); });
  }
  sqlite3* Connection() const { return FDb; }
  // Rows taken and not yet written (or given up).
  uint64_t NotWritten() {
    std::lock_guard<std::mutex> lock(FLock);
    return FAdded - FWritten;
  }
  // While true, rows wait in memory (the trim holds the database for long).
  void Hold(bool hold) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FHold = hold;
    }
    FWake.notify_one();
  }
  // Returns once the rows added before the call are in the database, or
  // cannot be for now (no thread, held, waiting for another program), so
  // that a reader sees them without ever waiting for another program.
  void WaitWritten() {
    std::unique_lock<std::mutex> lock(FLock);
    const uint64_t target = FAdded;
    FIdle.wait(lock, [&] { return FWritten >= target || !FRunning || FHold || FStalled; });
  }
  // Writes what is queued (waiting for another program a last time only),
  // ends the thread and closes its connection; later rows are not taken.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FAccepting = false;
      FStop = true;
      FHold = false;
    }
    FWake.notify_one();
    if (FThread.joinable()) FThread.join();
    {
      std::lock_guard<std::mutex> lock(FLock);
      FRunning = false;
    }
    sqlite3_finalize(FInsert);
    FInsert = nullptr;
    if (FDb) sqlite3_wal_hook(FDb, nullptr, nullptr);
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    std::lock_guard<std::mutex> lock(FLock);
    FRows.clear();
    FWritten = FAdded;
  }
  // A program that ends without closing the log must not end in
  // std::terminate from a thread still joinable.
  ~TLogWriter() { Stop(); }

 private:
  // One transaction of rows; SQLite's result.
  int WriteRows(const std::vector<TQueuedRow>& rows) {
    int result = sqlite3_exec(FDb, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    for (size_t i = 0; result == SQLITE_OK && i < rows.size(); ++i) {
      const TQueuedRow& row = rows[i];
      sqlite3_bind_text(FInsert, 1, row.Time.data(), static_cast<int>(row.Time.size()), SQLITE_STATIC);
      sqlite3_bind_int(FInsert, 2, row.Level);
      sqlite3_bind_text(FInsert, 3, row.Source.data(), static_cast<int>(row.Source.size()), SQLITE_STATIC);
      sqlite3_bind_text(FInsert, 4, row.Message.data(), static_cast<int>(row.Message.size()), SQLITE_STATIC);
      sqlite3_bind_text(FInsert, 5, row.Details.data(), static_cast<int>(row.Details.size()), SQLITE_STATIC);
      const int step = sqlite3_step(FInsert);
      sqlite3_reset(FInsert);
      sqlite3_clear_bindings(FInsert);
      if (step != SQLITE_DONE) result = step;
    }
    if (result == SQLITE_OK) result = sqlite3_exec(FDb, "COMMIT;", nullptr, nullptr, nullptr);
    if (result != SQLITE_OK && !sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK;", nullptr, nullptr, nullptr);
    return result;
  }
  static bool Busy(int result) {
    return (result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED;
  }
  void Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      FWake.wait(lock, [&] { return FStop || (!FRows.empty() && !FHold); });
      if (FRows.empty()) break;  // stopping, and everything is written
      std::vector<TQueuedRow> rows(std::make_move_iterator(FRows.begin()), std::make_move_iterator(FRows.end()));
      FRows.clear();
      const uint64_t upTo = FAdded;
      lock.unlock();
      int result = WriteRows(rows);
      // Another program holds the log (each try waits the busy time): the
      // rows wait with it, readers do not. At the end, one more try.
      for (int lastTries = 1; Busy(result);) {
        lock.lock();
        FStalled = true;
        FIdle.notify_all();
        const bool stopping = FStop;
        lock.unlock();
        if (stopping && lastTries-- == 0) break;
        result = WriteRows(rows);
      }
      if (result != SQLITE_OK) SayCannotWrite(sqlite3_extended_errcode(FDb));
      lock.lock();
      FStalled = false;
      FWritten = upTo;
      FIdle.notify_all();
    }
    FWritten = FAdded;
    FIdle.notify_all();
  }

  std::mutex FLock;
  std::condition_variable FWake;  // rows came, the hold ended, or stopping
  std::condition_variable FIdle;  // rows were written (or could not be)
  std::deque<TQueuedRow> FRows;
  uint64_t FAdded = 0, FWritten = 0;  // rows taken, rows done with
  bool FAccepting = false, FHold = false, FStop = false, FStalled = false, FRunning = false;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  std::thread FThread;
};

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
    if (sqlite3_open_v2(utf8Path, &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        EventLogFileLayer()) != SQLITE_OK ||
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
TLogWriter GWriter;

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
    if (sqlite3_open_v2(name.c_str(), &db, flags, EventLogFileLayer()) == SQLITE_OK &&
        sqlite3_exec(db, "SELECT count(*) FROM entries;", nullptr, nullptr, nullptr) == SQLITE_OK)
      return db;
    sqlite3_close(db);
  }
  return nullptr;
}

// The open's wait for another connection: until the end of the program asks
// the open behind to stop, at most kOpenBusyMilliseconds.
int WaitAtOpen(void*, int tries) {
  constexpr int kPauseMs = 20;
  if (GStopBehind || tries >= kOpenBusyMilliseconds / kPauseMs) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  return 1;
}

// Opens the readers' connection; null when it cannot, with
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
      EventLogFileLayer());
  if (opened != SQLITE_OK) {
    const int code = db ? sqlite3_extended_errcode(db) : opened;
    sqlite3_close(db);
    why = code == SQLITE_CANTOPEN_SYMLINK ? TranslateKey(u"it is a link, which is not followed")
                                          : Utf8ToString(sqlite3_errstr(code));
    return nullptr;
  }
  // Another connection can hold the database for a while: another program
  // opening it on a slow disk, the log viewer of a second instance, the
  // sqlite3 tool. Without a wait SQLite answers busy at once and the log
  // would stay closed.
  sqlite3_busy_handler(db, &WaitAtOpen, nullptr);
  for (const char* sql : {kAutoVacuumSql, kCreateSql, kSynchronousSql, kJournalSql}) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      why = Utf8ToString(sqlite3_errmsg(db));
      sqlite3_close(db);
      return nullptr;
    }
  }
  // The journal's file, once emptied, gives its room back to the disk.
  sqlite3_exec(db, kJournalLimitSql, nullptr, nullptr, nullptr);
  // Readers (the viewer, on the window thread) wait for a writer that holds
  // the database for a moment, never for long.
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  return db;
}

// The writer's connection to the log just opened, with its insert; false
// when it cannot be had.
bool StartWriter(const RawByteString& utf8Path, String& why) {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_open_v2(utf8Path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                      EventLogFileLayer()) != SQLITE_OK ||
      sqlite3_busy_timeout(db, kBusyMilliseconds) != SQLITE_OK ||
      sqlite3_exec(db, kSynchronousSql, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db, kInsertSql, -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr) != SQLITE_OK) {
    why = Utf8ToString(db ? sqlite3_errmsg(db) : sqlite3_errstr(SQLITE_NOMEM));
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return false;
  }
  sqlite3_exec(db, kJournalLimitSql, nullptr, nullptr, nullptr);
  if (GCheckpointer.Start(utf8Path.c_str())) sqlite3_wal_hook(db, &TCheckpointer::OnCommit, &GCheckpointer);
  GWriter.Start(db, insert);
  return true;
}

// Under GPendingLock: opens the log and starts its writer, which writes the
// rows kept first; false when it does not open, which drops what was kept,
// as it drops later rows.
// The largest row id the log holds (0 when empty), before this run writes.
int64_t LastRowId(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int64_t id = INT64_MAX;
  if (sqlite3_prepare_v2(db, "SELECT coalesce(max(id), 0) FROM entries;", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    id = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return id;
}

bool OpenLogWithKeptRows(const RawByteString& utf8Path, String& why) {
  GWriter.Accept();  // rows written during the open follow the kept ones
  GPendingActive = false;
  GPendingPath.clear();
  const RawByteString path = ResolvedLogPath(utf8Path);
  bool readOnly = false;
  sqlite3* db = OpenLogConnection(path, why, readOnly);
  GLastEarlierRow = db ? LastRowId(db) : INT64_MAX;
  if (db && !readOnly && !StartWriter(path, why)) {
    sqlite3_close(db);
    db = nullptr;
  }
  if (!db || readOnly) GWriter.Refuse();
  if (!db) return false;
  GLogPath = path;
  GShownPath = Utf8ToString(utf8Path);
  SetToldPath(utf8Path);
  GReadOnly = readOnly;
  GDatabase.store(db);
  return true;
}

// While the trim holds the database for long, rows are kept in memory
// instead of waiting for it; they are written, in their order, when it lets
// go.
void HoldRows(bool Hold) { GWriter.Hold(Hold); }

void SayCannotWrite(int code) {
  // Once in the run for each log, however many rows the disk refuses.
  static std::mutex lock;
  static std::set<RawByteString> said;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!said.insert(GLogPath).second) return;
  }
  const String why = (code & 0xff) == SQLITE_FULL      ? SysErrorMessage(ENOSPC)
                     : (code & 0xff) == SQLITE_READONLY ? SysErrorMessage(EROFS)
                                                        : Utf8ToString(sqlite3_errstr(code));
  ReportFileTrouble(TranslateKeyFmt(
      u"[err]Entries cannot be written to the event log “%s”: %s. The program goes on; the entries are lost.",
      {GShownPath, why}));
}

// A reader's statement that ended otherwise than with its rows or a wait
// (a disk whose reads fail): said once for each log in the run; the reader
// shows what it got, and the program goes on.
void SayCannotRead(int result) {
  const int code = result & 0xff;
  if (result == SQLITE_DONE || result == SQLITE_ROW || code == SQLITE_BUSY || code == SQLITE_LOCKED ||
      code == SQLITE_INTERRUPT)
    return;
  static std::mutex lock;
  static std::set<RawByteString> said;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!said.insert(GLogPath).second) return;
  }
  ReportFileTrouble(TranslateKeyFmt(u"[err]The event log “%s” cannot be read: %s. Its entries are not shown.",
                                    {GShownPath, Utf8ToString(sqlite3_errstr(result))}));
}

// Held by a close throughout.
std::mutex GCloseLock;

// The trim running behind the window thread, if any. Its thread is never
// joined: an end of the program that stops it waits a moment at most, and a
// trim that the disk holds longer (a flush that takes seconds) is left to
// end by itself, with its own connection, once the disk answers.
std::mutex GTrimLock;
std::condition_variable GTrimEnded;
bool GTrimRunning = false;
std::shared_ptr<TEventLogTrim> GTrim;
std::mutex GPurgedNoticeLock;
std::function<void()> GPurgedNotice;
// How long an end of the program waits for a stopped trim to let go of the
// log: a step cut short ends at once, a disk's flush does not.
constexpr auto kStoppedTrimWait = std::chrono::milliseconds(500);

// Tells who asked that the trim removed rows.
void TellPurged(const TEventLogTrim& trim) {
  if (!trim.RemovedRows()) return;
  std::function<void()> notice;
  {
    std::lock_guard<std::mutex> lock(GPurgedNoticeLock);
    notice = GPurgedNotice;
  }
  if (notice) notice();
}

// Waits for the trim behind to end; when `stop`, stops it first and waits
// kStoppedTrimWait at most.
void EndTrimBehind(bool stop) {
  std::unique_lock<std::mutex> lock(GTrimLock);
  if (!GTrimRunning) return;
  if (!stop) {
    GTrimEnded.wait(lock, [] { return !GTrimRunning; });
    return;
  }
  GStopBehind = true;
  if (GTrim) GTrim->Stop();
  GTrimEnded.wait_for(lock, kStoppedTrimWait, [] { return !GTrimRunning; });
}

// Opens the log put off (when `open`) and trims it, on a thread of its own.
void StartBehind(bool open, int64_t maxBytes) {
  std::lock_guard<std::mutex> lock(GTrimLock);
  if (GTrimRunning) return;
  GTrimRunning = true;
  GStopBehind = false;
  std::thread([open, maxBytes] {
    if (open) OpenDeferredEventLog();
    std::shared_ptr<TEventLogTrim> trim;
    {
      std::lock_guard<std::mutex> guard(GTrimLock);
      if (GDatabase.load() && !GReadOnly && !GStopBehind)
        GTrim = trim = std::make_shared<TEventLogTrim>(GLogPath, GShownPath, maxBytes, HoldRows, GLastEarlierRow.load());
    }
    if (trim) {
      trim->Run();
      TellPurged(*trim);
    }
    {
      std::lock_guard<std::mutex> guard(GTrimLock);
      GTrim.reset();
    }
    // Its connection is closed before anyone hears that the trim ended.
    trim.reset();
    std::lock_guard<std::mutex> guard(GTrimLock);
    GTrimRunning = false;
    GStopBehind = false;
    GTrimEnded.notify_all();
  }).detach();
}

}  // namespace

void DeferEventLogOpen(const RawByteString& utf8Path) {
  std::lock_guard<std::mutex> lock(GPendingLock);
  if (GDatabase.load() || GPendingActive) return;
  GPendingActive = true;
  GPendingPath = utf8Path;
  SetToldPath(utf8Path);
  GWriter.Accept();
}

namespace {

// Opens the log at `utf8Path`, or the one put off when `deferred`; says
// why when it cannot (once the lock is free: saying it writes a row).
void OpenLog(const RawByteString* utf8Path) {
  String why;
  bool opened = false;
  RawByteString path;
  {
    std::lock_guard<std::mutex> lock(GPendingLock);
    if (GDatabase.load()) return;
    if (!utf8Path && !GPendingActive) return;
    path = utf8Path ? *utf8Path : GPendingPath;
    opened = OpenLogWithKeptRows(path, why);
  }
  if (why.empty()) return;
  if (opened)
    ReportFileTrouble(TranslateKeyFmt(
        u"[err]The event log “%s” can only be read (%s): new entries cannot be written to it.",
        {Utf8ToString(path), why}));
  else
    ReportFileTrouble(TranslateKeyFmt(u"[err]The event log “%s” cannot be opened: %s. The program runs without it.",
                                      {Utf8ToString(path), why}));
}

}  // namespace

void OpenEventLog(const RawByteString& utf8Path) { OpenLog(&utf8Path); }

void OpenDeferredEventLog() { OpenLog(nullptr); }

void PurgeEventLog(int64_t maxBytes) {
  EndTrimBehind(false);
  if (!GDatabase.load() || GReadOnly) return;
  TEventLogTrim trim(GLogPath, GShownPath, maxBytes, HoldRows, GLastEarlierRow.load());
  trim.Run();
  TellPurged(trim);
}

void SetEventLogPurgedNotice(std::function<void()> Notice) {
  std::lock_guard<std::mutex> lock(GPurgedNoticeLock);
  GPurgedNotice = std::move(Notice);
}

void PurgeEventLogBehind(int64_t maxBytes) {
  if (!GDatabase.load() || GReadOnly) return;
  StartBehind(false, maxBytes);
}

void OpenDeferredEventLogBehind(int64_t maxBytes) { StartBehind(true, maxBytes); }

void WaitForEventLogPurge() { EndTrimBehind(false); }

void WriteLogEntry(TLogLevel level, StringView source, StringView message, StringView details) {
  // Queued for the writer: no caller ever waits for the disk.
  GWriter.Add({level, LocalTimeText(), StringToUtf8(source), StringToUtf8(message), StringToUtf8(details)});
}

void LogSwallowedException(StringView source, StringView context, const std::exception& e) {
  const auto* own = dynamic_cast<const Exception*>(&e);
  const String details = own ? own->Message() : Utf8ToString(e.what());
  WriteLogEntry(llDebug, source, String(context) + u" swallowed " + ExceptionClassName(e), details);
}

namespace {

// The count a statement answers; 0 when it cannot (said).
int32_t CountOf(sqlite3_stmt* stmt) {
  const int step = sqlite3_step(stmt);
  if (step == SQLITE_ROW) return sqlite3_column_int(stmt, 0);
  SayCannotRead(step);
  return 0;
}

}  // namespace

int32_t CountLogEntries(TLogLevel minLevel, StringView source) {
  // A reader sees every row written so far.
  OpenDeferredEventLog();
  GWriter.WaitWritten();
  const String trimmed = Trim(source);
  if (trimmed.empty()) {
    TStatement stmt = Prepare(kCountAllSql);
    if (!stmt) return 0;
    sqlite3_bind_int(stmt.get(), 1, minLevel);
    return CountOf(stmt.get());
  }
  TStatement stmt = Prepare(kCountSql);
  if (!stmt) return 0;
  BindText(stmt.get(), 1, trimmed);
  BindText(stmt.get(), 2, trimmed);
  sqlite3_bind_int(stmt.get(), 3, minLevel);
  return CountOf(stmt.get());
}

void QueryLogEntries(int32_t maxCount, TLogLevel minLevel, StringView source, int64_t beforeId, int64_t afterTime,
                     TLogEntries& entries) {
  OpenDeferredEventLog();  // a reader sees every row written so far
  GWriter.WaitWritten();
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
  int step;
  while ((step = sqlite3_step(s)) == SQLITE_ROW) {
    TLogEntry& entry = entries.emplace_back();
    entry.Id = sqlite3_column_int64(s, 0);
    entry.UnixTime = static_cast<int32_t>(sqlite3_column_int64(s, 1));
    entry.Level = static_cast<TLogLevel>(sqlite3_column_int(s, 2));
    entry.Source = ColumnText(s, 3);
    entry.Message = ColumnText(s, 4);
    entry.Details = ColumnText(s, 5);
  }
  SayCannotRead(step);
}

void CloseEventLog() {
  // One close at a time: a close that the end of the program left to a slow
  // disk is finished before another begins.
  std::lock_guard<std::mutex> closeLock(GCloseLock);
  // A trim still running stops at once: the end of the program never waits
  // for it, and what it did is kept.
  EndTrimBehind(true);
  // Rows kept for an open that never came are written now: a program that
  // ends before its window showed keeps them.
  OpenDeferredEventLog();
  // The rows queued are written before the writer's connection closes; the
  // checkpoint thread's connection closes after it, the readers' last: the
  // last connection to close checkpoints the whole journal and removes it.
  GWriter.Stop();
  GCheckpointer.Stop();
  sqlite3* db = GDatabase.exchange(nullptr);
  if (db) sqlite3_close_v2(db);
  GReadOnly = false;
}

TEventLogRowsLeft EventLogRowsNotWritten() {
  TEventLogRowsLeft left;
  left.Rows = GWriter.NotWritten();
  std::lock_guard<std::mutex> lock(GToldPathLock);
  left.Log = GToldPath;
  return left;
}

// The unit's finalization: the log closes at program end if nobody did.
namespace {
struct TFinalization {
  ~TFinalization() { CloseEventLog(); }
} GFinalization;
}  // namespace

}  // namespace typs
