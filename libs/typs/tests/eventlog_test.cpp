#include "libs/typs/eventlog.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/typs/end_writes.h"
#include "libs/typs/file_trouble.h"
#include "libs/typs/settings_writer.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "libs/typs/tests/troubled_disk.h"
#include "platform/rtl/tests/small_volume.h"

using namespace platform::rtl;
using namespace typs;

namespace {

// A fresh database per test, read and changed with the sqlite3 tool. The
// process runs in UTC so that local times do not depend on the machine.
class EventLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() / ("typs-eventlog-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    FDb = (FDir / "system-log.db3").string();
  }
  void TearDown() override {
    CloseEventLog();
    std::filesystem::remove_all(FDir);
  }

  // The sqlite3 tool's output for one statement (rows as a|b|c lines).
  std::string Sql(const std::string& statement) const { return SqlAt(FDb, statement); }
  static std::string SqlAt(const std::string& db, const std::string& statement) {
    const std::string command = "sqlite3 '" + db + "' \"" + statement + "\" 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
    return out;
  }

  std::filesystem::path FDir;
  std::string FDb;
};

using platform::rtl::testing::InSmallVolumeRun;
using platform::rtl::testing::RunWithSmallVolume;
using platform::rtl::testing::SmallVolume;

// The statements that make a log as a previous release left it (without the
// means to give room back) or as this one makes it, with `rows` rows of
// about 2 KB, the oldest first.
std::string LogOfRows(int rows, bool givesRoomBack) {
  return std::string(givesRoomBack ? "PRAGMA auto_vacuum = INCREMENTAL;" : "") +
         "CREATE TABLE entries (  id integer primary key autoincrement,  timestamp default (datetime('now', "
         "'localtime')),  source text COLLATE NOCASE,  level, message, details);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(rows) +
         ") INSERT INTO entries (level, source, message, details) SELECT 3, 'DATA', 'row ' || i, "
         "hex(randomblob(600)) FROM n; PRAGMA journal_mode = WAL;";
}

// Free bytes of the disk that holds `folder`.
uint64_t FreeBytes(const std::filesystem::path& folder) { return std::filesystem::space(folder).available; }

std::vector<int64_t> Ids(const TLogEntries& entries) {
  std::vector<int64_t> ids;
  for (const auto& e : entries) ids.push_back(e.Id);
  return ids;
}

}  // namespace

TEST_F(EventLog, CreatesTheTableInWalMode) {
  OpenEventLog(FDb);
  EXPECT_EQ(Sql(".schema entries"),
            "CREATE TABLE entries (  id integer primary key autoincrement,  timestamp default (datetime('now', "
            "'localtime')),  source text COLLATE NOCASE,  level, message, details);\n");
  EXPECT_EQ(Sql("PRAGMA journal_mode;"), "wal\n");
  WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
  OpenEventLog(FDir.string() + "/other.db3");  // already open: nothing changes
  WriteLogEntry(llWarn, u"GENERAL", u"second", u"");
  EXPECT_FALSE(std::filesystem::exists(FDir / "other.db3"));
  ASSERT_EQ(CountLogEntries(llDebug, u""), 2);  // the writer's thread wrote them
  EXPECT_EQ(Sql("SELECT id, level, source, message FROM entries;"), "1|1|GENERAL|App Started\n2|2|GENERAL|second\n");
  // The database sets the local time of insertion.
  EXPECT_EQ(Sql("SELECT abs(strftime('%s', timestamp) - strftime('%s', 'now')) < 60 FROM entries WHERE id = 1;"),
            "1\n");
}

TEST_F(EventLog, WritesTextsAndCountsBySourceAndLevel) {
  OpenEventLog(FDb);
  WriteLogEntry(llDebug, u"DATA", u"Grüße ✓ 𝄞", u"line 1\nline 2");
  WriteLogEntry(llError, u"data", u"failed", u"");
  WriteLogEntry(llWarn, u"COMM", u"slow", u"it's \"quoted\"");
  EXPECT_EQ(Sql("SELECT level, source, message, details FROM entries WHERE id = 1;"),
            "0|DATA|Grüße ✓ 𝄞|line 1\nline 2\n");
  EXPECT_EQ(Sql("SELECT details FROM entries WHERE id = 3;"), "it's \"quoted\"\n");
  EXPECT_EQ(Sql("SELECT typeof(level) FROM entries WHERE id = 1;"), "integer\n");

  const struct {
    TLogLevel level;
    const char16_t* source;
    int32_t expected;
  } cases[] = {{llDebug, u"", 3}, {llDebug, u"  \t", 3}, {llDebug, u" data ", 2}, {llDebug, u"Data", 2},
               {llWarn, u"", 2},  {llError, u"", 1},     {llWarn, u"DATA", 1},    {llDebug, u"usb", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(CountLogEntries(c.level, c.source), c.expected) << StringToUtf8(c.source) << " " << c.level;
}

TEST_F(EventLog, QueryReadsNewestFirstAndPagesWithoutGaps) {
  OpenEventLog(FDb);
  for (int i = 1; i <= 25; ++i)
    WriteLogEntry(i % 5 == 0 ? llError : llInfo, i % 2 ? u"A" : u"B", u"m" + IntToStr(i), u"d" + IntToStr(i));
  // All rows in one second, as bursts of a busy import are.
  Sql("UPDATE entries SET timestamp = '2026-06-15 12:00:00';");

  TLogEntries page;
  QueryLogEntries(10, llDebug, u"", 0, 0, page);
  ASSERT_EQ(page.size(), 10u);
  EXPECT_EQ(page[0].Id, 25);
  EXPECT_EQ(page[0].UnixTime, 1781524800);
  EXPECT_EQ(page[0].Level, llError);
  EXPECT_EQ(page[0].Source, u"A");
  EXPECT_EQ(page[0].Message, u"m25");
  EXPECT_EQ(page[0].Details, u"d25");

  std::vector<int64_t> seen;
  int64_t before = 0;
  for (;;) {
    QueryLogEntries(10, llDebug, u"", before, 0, page);
    if (page.empty()) break;
    for (auto id : Ids(page)) seen.push_back(id);
    before = page.back().Id;
  }
  std::vector<int64_t> all;
  for (int64_t id = 25; id >= 1; --id) all.push_back(id);
  EXPECT_EQ(seen, all);

  QueryLogEntries(100, llError, u" a ", 0, 0, page);
  EXPECT_EQ(Ids(page), (std::vector<int64_t>{25, 15, 5}));
  QueryLogEntries(2, llDebug, u"b", 20, 0, page);
  EXPECT_EQ(Ids(page), (std::vector<int64_t>{18, 16}));
  QueryLogEntries(0, llDebug, u"", 0, 0, page);
  EXPECT_TRUE(page.empty());
  QueryLogEntries(-1, llDebug, u"", 0, 0, page);
  EXPECT_TRUE(page.empty());

  // Only rows strictly later than the given time.
  Sql("UPDATE entries SET timestamp = '2026-06-15 12:00:01' WHERE id > 20;");
  QueryLogEntries(100, llDebug, u"", 0, 1781524800, page);
  EXPECT_EQ(Ids(page), (std::vector<int64_t>{25, 24, 23, 22, 21}));
  EXPECT_EQ(page[0].UnixTime, 1781524801);
}

TEST_F(EventLog, PurgeKeepsRowsByLevelAndAge) {
  OpenEventLog(FDb);
  // Ages in days, well away from the month boundaries the purge uses.
  const struct {
    TLogLevel level;
    int days;
    bool kept;
  } rows[] = {{llError, 400, false}, {llError, 350, true}, {llWarn, 200, false}, {llError, 200, true},
              {llWarn, 170, true},    {llDebug, 65, false}, {llInfo, 65, false},  {llWarn, 65, true},
              {llDebug, 40, true},    {llInfo, 40, true}};
  std::string expected;
  for (size_t i = 0; i < std::size(rows); ++i) {
    WriteLogEntry(rows[i].level, u"GENERAL", u"row", u"");
    CountLogEntries(llDebug, u"");  // the writer's thread wrote it
    Sql("UPDATE entries SET timestamp = datetime('now', 'localtime', '-" + std::to_string(rows[i].days) +
        " days') WHERE id = " + std::to_string(i + 1) + ";");
    if (rows[i].kept) expected += std::to_string(i + 1) + "\n";
  }
  WriteLogEntry(llDebug, u"GENERAL", u"today", u"");
  expected += std::to_string(std::size(rows) + 1) + "\n";
  PurgeEventLog();
  EXPECT_EQ(Sql("SELECT id FROM entries ORDER BY id;"), expected);
}

// A clock that is wrong for a while costs the log no rows: rows that a clock
// set back dated years back are as old as the rows written before them, and
// a present more than a year beyond every row of earlier runs (a clock
// ahead) removes no row for its age, and says why once.
TEST_F(EventLog, AWrongClockRemovesNoRowForItsAge) {
  const struct {
    const char* clock;
    std::vector<std::pair<int, bool>> rows;  // days back, in the order written; kept
  } cases[] = {
      {"right", {{500, false}, {100, false}, {10, true}}},
      {"set back for a while", {{100, false}, {10, true}, {2500, true}, {2400, true}, {5, true}}},
      {"ahead", {{500, true}, {420, true}, {400, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    std::filesystem::remove(FDb);
    std::string make =
        "CREATE TABLE entries (  id integer primary key autoincrement,  timestamp default (datetime('now', "
        "'localtime')),  source text COLLATE NOCASE,  level, message, details);";
    std::string kept;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      make += "INSERT INTO entries (timestamp, level, source, message, details) VALUES (datetime('now', 'localtime', '-" +
              std::to_string(c.rows[i].first) + " days'), 1, 'GENERAL', 'row', '');";
      if (c.rows[i].second) kept += std::to_string(i + 1) + "\n";
    }
    Sql(make);
    OpenEventLog(FDb);
    WriteLogEntry(llInfo, u"GENERAL", u"this run", u"");
    PurgeEventLog();
    CountLogEntries(llDebug, u"");  // the writer's thread wrote what the purge said
    EXPECT_EQ(Sql("SELECT id FROM entries WHERE message = 'row' ORDER BY id;"), kept);
    EXPECT_EQ(Sql("SELECT count(*) FROM entries WHERE message = 'this run';"), "1\n");
    EXPECT_EQ(Sql("SELECT count(*) FROM entries WHERE message = 'The computer''s clock may be wrong.' AND details LIKE "
                  "'%more than a year after the latest entry%';"),
              std::string(c.clock) == "ahead" ? "1\n" : "0\n");
    CloseEventLog();
  }
}

TEST_F(EventLog, SwallowedExceptionIsADebugRow) {
  OpenEventLog(FDb);
  LogSwallowedException(u"DATA", u"Saving", EConvertError(u"'x' is not a valid integer value"));
  LogSwallowedException(u"DATA", u"Reading", std::runtime_error("disk gone"));
  ASSERT_EQ(CountLogEntries(llDebug, u""), 2);  // the writer's thread wrote them
  EXPECT_EQ(Sql("SELECT level, source, message, details FROM entries;"),
            "0|DATA|Saving swallowed EConvertError|'x' is not a valid integer value\n"
            "0|DATA|Reading swallowed runtime_error|disk gone\n");
}

TEST_F(EventLog, WithoutADatabaseEverythingDoesNothing) {
  WriteAllBytesAtomic(Utf8ToString(FDb), "not a folder");
  OpenEventLog(FDb + "/system-log.db3");  // below a plain file: cannot be created
  WriteLogEntry(llError, u"GENERAL", u"lost", u"");
  PurgeEventLog();
  EXPECT_EQ(CountLogEntries(llDebug, u""), 0);
  TLogEntries entries(3);
  QueryLogEntries(10, llDebug, u"", 0, 0, entries);
  EXPECT_TRUE(entries.empty());

  // A file that is not a database: the open fails at the first statement.
  const std::string junk = (FDir / "junk.db3").string();
  WriteAllBytesAtomic(Utf8ToString(junk), std::string(4096, 'x'));
  OpenEventLog(junk);
  WriteLogEntry(llError, u"GENERAL", u"lost", u"");
  EXPECT_EQ(CountLogEntries(llDebug, u""), 0);

  // Closed twice is harmless; a later open works.
  CloseEventLog();
  CloseEventLog();
  OpenEventLog(FDb + ".ok");
  WriteLogEntry(llInfo, u"GENERAL", u"back", u"");
  EXPECT_EQ(CountLogEntries(llDebug, u""), 1);
}

// The log is never opened through a link in its place, nor written through
// links where its journal files go: without its database the program runs
// without the log, and says so once.
TEST_F(EventLog, NothingOfTheLogIsWrittenThroughALink) {
  const std::filesystem::path elsewhere = FDir / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::create_symlink(elsewhere / "missing.db3", FDb);
  std::vector<String> said;
  SetFileTroubleNotice([&](const String& Text) { said.push_back(Text); });
  OpenEventLog(FDb);
  WriteLogEntry(llError, u"GENERAL", u"lost", u"");
  EXPECT_EQ(CountLogEntries(llDebug, u""), 0);
  CloseEventLog();
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], u"The event log “" + Utf8ToString(FDb) +
                         u"” cannot be opened: it is a link, which is not followed. The program runs without it.");

  std::filesystem::remove(FDb);
  for (const char* suffix : {"-wal", "-shm"})
    std::filesystem::create_symlink(elsewhere / (std::string("log") + suffix), FDb + suffix);
  OpenEventLog(FDb);
  WriteLogEntry(llInfo, u"GENERAL", u"kept", u"");
  CloseEventLog();
  SetFileTroubleNotice(nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(Sql("SELECT message FROM entries;"), "kept\n");
  EXPECT_EQ(said.size(), 1u);
}

// Beyond their age, rows go by the log's size: a log over the limit loses
// its oldest rows until the rest take three quarters of it, and the file
// gives the room back, also one that a previous release left without the
// means to (its rows are written anew once).
TEST_F(EventLog, PurgeBoundsTheLogsSize) {
  Sql("CREATE TABLE entries (  id integer primary key autoincrement,  timestamp default (datetime('now', "
      "'localtime')),  source text COLLATE NOCASE,  level, message, details);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO entries (level, source, message, details) SELECT 3, 'DATA', 'row ' || i, hex(randomblob(1000)) "
      "FROM n;");
  EXPECT_GT(std::filesystem::file_size(FDb), 4u << 20);
  constexpr int64_t kLimit = 1 << 20;
  OpenEventLog(FDb);
  PurgeEventLog(kLimit);
  CloseEventLog();
  EXPECT_LE(std::filesystem::file_size(FDb), static_cast<uintmax_t>(kLimit));
  EXPECT_GT(std::filesystem::file_size(FDb), static_cast<uintmax_t>(kLimit / 2));
  // The newest rows stay, without a gap.
  EXPECT_EQ(Sql("SELECT max(id) = 2000, count(*) = 2001 - min(id) FROM entries;"), "1|1\n");
  EXPECT_EQ(Sql("PRAGMA auto_vacuum;"), "2\n");

  // Within the limit nothing goes.
  const std::string count = Sql("SELECT count(*) FROM entries;");
  OpenEventLog(FDb);
  PurgeEventLog(kLimit);
  CloseEventLog();
  EXPECT_EQ(Sql("SELECT count(*) FROM entries;"), count);
}

TEST_F(EventLog, WritersOnSeveralThreads) {
  OpenEventLog(FDb);
  constexpr int kThreads = 4;
  constexpr int kRows = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      const String source = u"T" + IntToStr(t);
      for (int i = 0; i < kRows; ++i) WriteLogEntry(llInfo, source, IntToStr(i), u"");
    });
  // The user-interface thread reads meanwhile.
  TLogEntries page;
  for (int i = 0; i < 20; ++i) QueryLogEntries(50, llDebug, u"", 0, 0, page);
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(Sql("SELECT count(*), count(DISTINCT id), max(id) FROM entries;"), "1000|1000|1000\n");
  EXPECT_EQ(Sql("SELECT source, count(*) FROM entries GROUP BY source ORDER BY source;"),
            "T0|250\nT1|250\nT2|250\nT3|250\n");
  // Each writer's rows in the order it wrote them.
  EXPECT_EQ(Sql("SELECT count(*) FROM entries a JOIN entries b ON a.source = b.source AND a.id < b.id "
                "AND CAST(a.message AS integer) > CAST(b.message AS integer);"),
            "0\n");
}

// The journal is copied into the database while the log stays open and no
// row is written (nobody has to close it or write on), and it is gone once
// the log closes.
TEST_F(EventLog, TheJournalIsCheckpointedWhileOpenAndRemovedAtClose) {
  OpenEventLog(FDb);
  constexpr int kRows = 1500;  // a journal page each at least: well past the checkpoint limit
  const String details = u"GET /api/parts?group=12 " + String(4000, u'x');
  for (int i = 0; i < kRows; ++i) WriteLogEntry(llInfo, u"DATA", u"row " + IntToStr(i), details);
  const std::filesystem::path db(FDb);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::filesystem::file_size(db) < 64 * 1024 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(std::filesystem::file_size(db), 64u * 1024);
  EXPECT_EQ(CountLogEntries(llDebug, u""), kRows);
  CloseEventLog();
  EXPECT_FALSE(std::filesystem::exists(FDb + "-wal"));
  EXPECT_EQ(Sql("SELECT count(*), max(id) FROM entries;"), "1500|1500\n");
}

// Another connection that holds the database for a moment (the log viewer of
// a second instance, the sqlite3 tool, the log's own checkpoints) delays a
// row; it must not lose it.
TEST_F(EventLog, ARowWaitsForAnotherConnectionsWriteInsteadOfBeingLost) {
  OpenEventLog(FDb);
  WriteLogEntry(llInfo, u"DATA", u"before", u"");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(FDb.c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 10000);  // the row before may be on its way
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread holder([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  });
  WriteLogEntry(llInfo, u"DATA", u"during", u"");
  holder.join();
  sqlite3_close(other);
  EXPECT_EQ(CountLogEntries(llDebug, u""), 2);
  CloseEventLog();
  EXPECT_EQ(Sql("SELECT message FROM entries ORDER BY id;"), "before\nduring\n");
}

// On a slow disk a row's commit takes seconds: writers (the window thread
// among them) never wait for it, and the rows land in their order once the
// disk takes them.
TEST_F(EventLog, AWriterNeverWaitsForTheDisk) {
  typs::testing::TTroubledDisk disk;
  OpenEventLog(FDb);
  WriteLogEntry(llInfo, u"GENERAL", u"before", u"");
  ASSERT_EQ(CountLogEntries(llDebug, u""), 1);
  disk.Hold();
  auto written = std::async(std::launch::async, [] {
    for (int i = 0; i < 3; ++i) WriteLogEntry(llInfo, u"GENERAL", u"held " + IntToStr(i), u"");
  });
  const bool returned = written.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  disk.Release();
  written.wait();
  EXPECT_TRUE(returned) << "a writer waited for the disk";
  EXPECT_EQ(CountLogEntries(llDebug, u""), 4);
  CloseEventLog();
  EXPECT_EQ(Sql("SELECT message FROM entries ORDER BY id;"), "before\nheld 0\nheld 1\nheld 2\n");
}

// A disk that refuses the log's writes (EIO) is said once, with why; the
// program goes on, and rows land again once the disk takes them.
TEST_F(EventLog, RowsTheDiskRefusesAreSaidOnce) {
  typs::testing::TTroubledDisk disk;
  std::vector<String> said;
  std::mutex saidLock;
  SetFileTroubleNotice([&](const String& Text) {
    std::lock_guard<std::mutex> lock(saidLock);
    said.push_back(Text);
  });
  OpenEventLog(FDb);
  WriteLogEntry(llInfo, u"GENERAL", u"before", u"");
  ASSERT_EQ(CountLogEntries(llDebug, u""), 1);
  disk.Fail(true);
  for (int i = 0; i < 3; ++i) {
    WriteLogEntry(llWarn, u"DATA", u"refused " + IntToStr(i), u"");
    CountLogEntries(llDebug, u"");  // after each write's turn
  }
  disk.Fail(false);
  WriteLogEntry(llWarn, u"DATA", u"after", u"");
  TLogEntries entries;
  QueryLogEntries(1, llDebug, u"DATA", 0, 0, entries);
  CloseEventLog();
  SetFileTroubleNotice(nullptr);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, u"after");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], u"Entries cannot be written to the event log “" + Utf8ToString(FDb) +
                         u"”: disk I/O error. The program goes on; the entries are lost.");
}

// Told to end (SIGTERM at a logout) while the disk holds every write, the
// end gives the settings written behind and the log's last rows a moment
// and goes, instead of waiting for the disk for ever; what was not written
// is said on the standard error. The writes left behind land once the disk
// takes them.
TEST_F(EventLog, AnEndDoesNotWaitForHeldWritesAndSaysWhatIsLost) {
  typs::testing::TTroubledDisk disk;
  OpenEventLog(FDb);
  WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
  ASSERT_EQ(CountLogEntries(llDebug, u""), 1);
  disk.Hold();
  // A settings write that the disk holds as well.
  const String settings = Utf8ToString((FDir / "ui-settings.ini").string());
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  TSettingsWriter::Instance().WriteBehind(settings, [&] {
    std::unique_lock<std::mutex> l(lock);
    changed.wait(l, [&] { return released; });
    WriteAllBytesAtomic(settings, "[TViewMain]\nsidebar-width=240\n");
  });
  WriteLogEntry(llWarn, u"GENERAL", u"Ended By Signal", u"");
  ::testing::internal::CaptureStderr();
  auto ended = std::async(std::launch::async,
                          [] { return FinishWritesBy(std::chrono::steady_clock::now() + std::chrono::seconds(1)); });
  const bool returned = ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> l(lock);
    released = true;
  }
  changed.notify_all();
  disk.Release();
  const bool finished = ended.get();
  const std::string said = ::testing::internal::GetCapturedStderr();
  CloseEventLog();  // waits for the close left to the disk
  TSettingsWriter::Instance().Flush();
  EXPECT_TRUE(returned) << "the end waited for the disk";
  EXPECT_FALSE(finished);
  EXPECT_EQ(said, "The settings file “" + (FDir / "ui-settings.ini").string() +
                      "” was not saved: its disk did not take it before the program ended.\n"
                      "The last entries of the event log “" + FDb +
                      "” were not written (1): its disk did not take them before the program ended.\n");
  EXPECT_EQ(Sql("SELECT message FROM entries ORDER BY id;"), "App Started\nEnded By Signal\n");
  EXPECT_EQ(ReadAllBytes(settings), "[TViewMain]\nsidebar-width=240\n");

  // A disk that takes the writes: all is written, nothing said.
  OpenEventLog(FDb);
  WriteLogEntry(llWarn, u"GENERAL", u"Ended By Signal", u"");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(FinishWritesBy(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Sql("SELECT count(*) FROM entries WHERE message = 'Ended By Signal';"), "2\n");
}

// A disk whose reads fail (EIO) fails the journal's shared memory too,
// which SQLite maps from its file beside the log: touched, it would end the
// program with a bus error. The log is said not to open, with why, and the
// program goes on without it; rows are dropped, reads find nothing.
TEST_F(EventLog, ADiskWhoseReadsFailIsSaidAndNeverEndsTheProgram) {
  // Another program has the log open, rows in its journal.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(FDb.c_str(), &other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix"), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "PRAGMA journal_mode = WAL; CREATE TABLE entries (  id integer primary key autoincrement,  "
                         "timestamp default (datetime('now', 'localtime')),  source text COLLATE NOCASE,  level, "
                         "message, details); INSERT INTO entries (level, source, message) VALUES (1, 'OTHER', 'kept');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(std::filesystem::exists(FDb + "-wal"));
  EXPECT_EXIT(
      {
        typs::testing::TTroubledDisk disk;
        disk.FailReads(true);
        OpenEventLog(FDb);
        WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
        TLogEntries entries;
        QueryLogEntries(10, llDebug, u"", 0, 0, entries);
        std::fprintf(stderr, "counted %d, read %zu\n", CountLogEntries(llDebug, u""), entries.size());
        CloseEventLog();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "The event log “[^”]*system-log.db3” cannot be opened: disk I/O error. The program runs without it.\n"
      "counted 0, read 0\n");
  sqlite3_close(other);
  EXPECT_EQ(Sql("SELECT message FROM entries;"), "kept\n");
}

// A disk that stops giving the log's pages while the log is open (reads
// fail with EIO): the viewer finds nothing, which is said once with why,
// and the program goes on.
TEST_F(EventLog, ALogWhoseReadsFailIsSaidOnce) {
  typs::testing::TTroubledDisk disk;
  std::vector<String> said;
  std::mutex saidLock;
  SetFileTroubleNotice([&](const String& Text) {
    std::lock_guard<std::mutex> lock(saidLock);
    if (Text.find(u"cannot be read") != String::npos) said.push_back(Text);
  });
  OpenEventLog(FDb);
  WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
  ASSERT_EQ(CountLogEntries(llDebug, u""), 1);
  disk.FailReads(true);
  for (int i = 0; i < 3; ++i) {
    // Another program adds a row: the log's pages are read anew.
    Sql("INSERT INTO entries (level, source, message) VALUES (1, 'OTHER', 'row " + std::to_string(i) + "');");
    TLogEntries entries(1);
    QueryLogEntries(10, llDebug, u"", 0, 0, entries);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(CountLogEntries(llDebug, u""), 0);
  }
  disk.FailReads(false);
  Sql("INSERT INTO entries (level, source, message) VALUES (1, 'OTHER', 'readable');");
  EXPECT_EQ(CountLogEntries(llDebug, u"other"), 4);
  CloseEventLog();
  SetFileTroubleNotice(nullptr);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], u"The event log “" + Utf8ToString(FDb) + u"” cannot be read: disk I/O error. Its entries are not shown.");
}

// Two programs on one data folder share the log while both run: each
// writes its rows and sees the other's.
TEST_F(EventLog, TwoProgramsShareTheOpenLog) {
  OpenEventLog(FDb);
  WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
  ASSERT_EQ(CountLogEntries(llDebug, u""), 1);
  Sql("INSERT INTO entries (level, source, message) VALUES (1, 'GENERAL', 'the other program');");
  WriteLogEntry(llInfo, u"GENERAL", u"after", u"");
  EXPECT_EQ(CountLogEntries(llDebug, u""), 3);
  EXPECT_EQ(Sql("SELECT message FROM entries ORDER BY id;"), "App Started\nthe other program\nafter\n");
}

// Another program that opens the same log on a slow disk holds it for
// seconds: the open waits for it instead of leaving this run without a log.
TEST_F(EventLog, AnOpenWaitsForAnotherProgramHoldingTheLog) {
  Sql("CREATE TABLE entries (  id integer primary key autoincrement,  timestamp default (datetime('now', "
      "'localtime')),  source text COLLATE NOCASE,  level, message, details);");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(FDb.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread holder([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  });
  std::vector<String> said;
  SetFileTroubleNotice([&](const String& Text) { said.push_back(Text); });
  OpenEventLog(FDb);
  holder.join();
  sqlite3_close(other);
  WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
  EXPECT_EQ(CountLogEntries(llDebug, u""), 1);
  SetFileTroubleNotice(nullptr);
  EXPECT_TRUE(said.empty()) << StringToUtf8(said.front());
}

// Rows kept while the log opens late carry the time they were written, not
// the time they reached the database.
TEST_F(EventLog, KeptRowsCarryTheTimeOfTheirEvent) {
  DeferEventLogOpen(FDb);
  const std::time_t written = std::time(nullptr);
  WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
  while (std::time(nullptr) < written + 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  OpenDeferredEventLog();
  TLogEntries entries;
  QueryLogEntries(1, llDebug, u"", 0, 0, entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_LE(entries[0].UnixTime, written + 1);
}

// A program that ends with the log still open (a crash path, a tool that
// never closes it) ends normally: the checkpoint thread is stopped on the way
// out, and the rows written are in the database.
TEST_F(EventLog, AProgramEndingWithTheLogOpenExitsNormally) {
  EXPECT_EXIT(
      {
        OpenEventLog(FDb);
        WriteLogEntry(llInfo, u"DATA", u"last words", u"");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Sql("SELECT count(*) FROM entries WHERE message = 'last words';"), "1\n");
}

// An open put off to after the window's first frame: the rows written
// before it land first and in their order, those of writers on other
// threads during the open after them, each writer's in its own order.
TEST_F(EventLog, RowsWrittenBeforeADeferredOpenLandFirstInOrder) {
  DeferEventLogOpen(FDb);
  DeferEventLogOpen(FDir.string() + "/other.db3");  // already put off: nothing changes
  WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
  LogSwallowedException(u"DATA", u"Saving", EConvertError(u"bad"));
  WriteLogEntry(llWarn, u"DATA", u"third", u"details");
  EXPECT_FALSE(std::filesystem::exists(FDb)) << "nothing is read or written before the open";

  constexpr int kThreads = 3, kRows = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kRows; ++i) WriteLogEntry(llInfo, u"T" + IntToStr(t), IntToStr(i), u"");
    });
  OpenDeferredEventLog();
  for (auto& writer : writers) writer.join();
  WriteLogEntry(llError, u"GENERAL", u"after", u"");
  EXPECT_FALSE(std::filesystem::exists(FDir / "other.db3"));
  CloseEventLog();

  EXPECT_EQ(Sql("SELECT id, level, source, message, details FROM entries WHERE id <= 3;"),
            "1|1|GENERAL|App Started|\n2|0|DATA|Saving swallowed EConvertError|bad\n3|2|DATA|third|details\n");
  EXPECT_EQ(Sql("SELECT count(*), max(id), min(id) FROM entries WHERE source LIKE 'T%';"), "600|603|4\n");
  EXPECT_EQ(Sql("SELECT id FROM entries WHERE message = 'after';"), "604\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM entries a JOIN entries b ON a.source = b.source AND a.id < b.id "
                "AND CAST(a.message AS integer) > CAST(b.message AS integer);"),
            "0\n");
}

// The kept rows survive every way the program can end before the open:
// closing the log, and leaving without closing it (its finalization). A log
// that cannot be opened drops them, as it drops every later row.
TEST_F(EventLog, KeptRowsAreWrittenWhenTheProgramEndsBeforeTheOpen) {
  DeferEventLogOpen(FDb);
  WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
  WriteLogEntry(llWarn, u"DATA", u"closing", u"");
  CloseEventLog();
  EXPECT_EQ(Sql("SELECT message FROM entries ORDER BY id;"), "App Started\nclosing\n");
  CloseEventLog();

  EXPECT_EXIT(
      {
        DeferEventLogOpen(FDb);
        WriteLogEntry(llInfo, u"DATA", u"last words", u"");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Sql("SELECT count(*) FROM entries WHERE message = 'last words';"), "1\n");

  WriteAllBytesAtomic(Utf8ToString(FDb + ".file"), "not a folder");
  DeferEventLogOpen(FDb + ".file/system-log.db3");
  WriteLogEntry(llError, u"GENERAL", u"lost", u"");
  OpenDeferredEventLog();
  WriteLogEntry(llError, u"GENERAL", u"lost too", u"");
  EXPECT_EQ(CountLogEntries(llDebug, u""), 0);
  CloseEventLog();
  OpenEventLog(FDb);
  EXPECT_EQ(CountLogEntries(llDebug, u"GENERAL"), 1) << "only the first run's row";
}

// A reader of the log (the viewer, a count) opens a log put off first, and
// sees the rows kept until then.
TEST_F(EventLog, AReaderOpensALogPutOff) {
  DeferEventLogOpen(FDb);
  WriteLogEntry(llWarn, u"DATA", u"kept", u"");
  EXPECT_EQ(CountLogEntries(llWarn, u"data"), 1);
  WriteLogEntry(llInfo, u"DATA", u"written", u"");
  TLogEntries entries;
  QueryLogEntries(10, llDebug, u"", 0, 0, entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Message, u"written");
  EXPECT_EQ(entries[1].Message, u"kept");
}

// A start that never opens its log keeps the newest rows only.
TEST_F(EventLog, AnOpenPutOffLongKeepsTheNewestRows) {
  DeferEventLogOpen(FDb);
  constexpr int kWritten = 10003;
  for (int i = 0; i < kWritten; ++i) WriteLogEntry(llDebug, u"DATA", IntToStr(i), u"");
  OpenDeferredEventLog();
  EXPECT_EQ(CountLogEntries(llDebug, u""), 10000);
  CloseEventLog();
  EXPECT_EQ(Sql("SELECT min(CAST(message AS integer)), max(CAST(message AS integer)) FROM entries;"), "3|10002\n");
}

// The folders above the log are the person's own: a home that is a link (as
// /home is on some systems) or a data folder linked to another disk. The
// log is kept there, and only a link in the place of the log itself, or of
// its journal files, is refused.
TEST_F(EventLog, LinksInTheFoldersAboveTheLogAreFollowed) {
  const std::filesystem::path realHome = FDir / "real-home", otherDisk = FDir / "other-disk";
  std::filesystem::create_directories(realHome / ".local/share");
  std::filesystem::create_directories(otherDisk / "korvanthe/velmora/4/logs");
  std::filesystem::create_directory_symlink(realHome, FDir / "home");
  std::filesystem::create_directory_symlink(otherDisk / "korvanthe", realHome / ".local/share/korvanthe");
  const std::string log = (FDir / "home/.local/share/korvanthe/velmora/4/logs/system-log.db3").string();
  const std::filesystem::path stored = otherDisk / "korvanthe/velmora/4/logs/system-log.db3";
  // A journal file linked elsewhere is still refused, where it really lies.
  const std::filesystem::path elsewhere = FDir / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::create_symlink(elsewhere / "wal", stored.string() + "-wal");

  std::vector<String> said;
  SetFileTroubleNotice([&](const String& Text) { said.push_back(Text); });
  for (const char* message : {"first start", "second start"}) {
    OpenEventLog(log);
    WriteLogEntry(llInfo, u"GENERAL", Utf8ToString(message), u"");
    PurgeEventLog();
    CloseEventLog();
  }
  SetFileTroubleNotice(nullptr);
  EXPECT_TRUE(said.empty()) << StringToUtf8(said.front());
  EXPECT_EQ(SqlAt(stored.string(), "SELECT message FROM entries ORDER BY id;"), "first start\nsecond start\n");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// A start never waits for the trim: it runs behind, rows written meanwhile
// land, and closing the log stops it where it stands, leaving a whole log.
TEST_F(EventLog, APurgeBehindLetsWritersOnAndStopsWhenTheLogCloses) {
  constexpr int64_t kLimit = 1 << 20;
  Sql(LogOfRows(3000, false));
  OpenEventLog(FDb);
  PurgeEventLogBehind(kLimit);
  for (int i = 0; i < 200; ++i) WriteLogEntry(llInfo, u"GENERAL", u"meanwhile " + IntToStr(i), u"");
  WaitForEventLogPurge();
  WriteLogEntry(llInfo, u"GENERAL", u"after", u"");
  CloseEventLog();
  EXPECT_LE(std::filesystem::file_size(FDb), static_cast<uintmax_t>(kLimit));
  EXPECT_EQ(Sql("SELECT count(*) FROM entries WHERE message LIKE 'meanwhile %';"), "200\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM entries a JOIN entries b ON a.id < b.id AND b.message = 'meanwhile 0' "
                "AND a.message = 'after';"),
            "0\n")
      << "rows keep their order";
  EXPECT_EQ(Sql("PRAGMA auto_vacuum;"), "2\n");

  // Closed while a trim runs: the trim stops, and what it did is whole.
  std::filesystem::remove(FDb);
  Sql(LogOfRows(3000, false));
  OpenEventLog(FDb);
  PurgeEventLogBehind(kLimit);
  WriteLogEntry(llWarn, u"GENERAL", u"Ended By Signal", u"");
  CloseEventLog();
  EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM entries WHERE message = 'Ended By Signal';"), "1\n");
  EXPECT_FALSE(std::filesystem::exists(FDb + "-wal"));
}

// On a disk whose flushes take seconds the end of the program does not wait
// for the trim: the close stops it where it stands, also while the disk
// holds it, and the rows written last (the end's own) land meanwhile. The
// trim left behind ends once the disk takes its flush, leaving a whole log.
TEST_F(EventLog, TheCloseStopsATrimTheDiskHoldsAndWritesTheLastRows) {
  constexpr int64_t kLimit = 1 << 20;
  Sql(LogOfRows(3000, true));
  typs::testing::TTroubledDisk disk;
  OpenEventLog(FDb);
  disk.HoldFlushes();
  PurgeEventLogBehind(kLimit);
  disk.WaitUntilHeld();
  WriteLogEntry(llWarn, u"GENERAL", u"Ended By Signal", u"");
  auto closed = std::async(std::launch::async, [] { CloseEventLog(); });
  const bool returned = closed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  const std::string landed = Sql("SELECT count(*) FROM entries WHERE message = 'Ended By Signal';");
  disk.Release();
  closed.wait();
  WaitForEventLogPurge();
  EXPECT_TRUE(returned) << "the close waited for the trim's flush";
  EXPECT_EQ(landed, "1\n") << "the last row waited for the trim";
  EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM entries WHERE message = 'Ended By Signal';"), "1\n");
}

// A trim needs little room beside the log: a sixteenth of the limit per
// step, never the log's size again in its journal. On a disk with less than
// twice a step free it does not start; a log of a previous release, made
// anew once, needs room for the rows it keeps. Without the room the log
// stays as it is, the disk is not filled, and that is said once.
TEST_F(EventLog, DISABLED_ATrimNeedsLittleRoomBesideTheLog) {
  if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  const std::filesystem::path folder = FDir / "volume";
  const SmallVolume volume(folder, 16 << 20);
  ASSERT_TRUE(volume.Mounted()) << volume.Error();
  const std::string log = (folder / "system-log.db3").string();
  constexpr int64_t kLimit = 1 << 20;
  std::vector<String> said;
  SetFileTroubleNotice([&](const String& Text) { said.push_back(Text); });
  // The disk left with `room` bytes free beside the log.
  auto leaveFree = [&](uint64_t room) {
    std::filesystem::remove(folder / "filler");
    const uint64_t free = FreeBytes(folder);
    ASSERT_GT(free, room);
    WriteAllBytesAtomic(Utf8ToString((folder / "filler").string()), std::string(free - room, 'f'));
  };

  // A log that gives room back, 6 MB, on a disk with 512 KB free: the old
  // trim's journal would have needed 5 MB.
  SqlAt(log, LogOfRows(4000, true));
  ASSERT_GT(std::filesystem::file_size(log), 5u << 20);
  leaveFree(512 << 10);
  OpenEventLog(log);
  PurgeEventLog(kLimit);
  CloseEventLog();
  EXPECT_TRUE(said.empty()) << StringToUtf8(said.front());
  EXPECT_LE(std::filesystem::file_size(log), static_cast<uintmax_t>(kLimit));
  EXPECT_EQ(SqlAt(log, "SELECT max(id) = 4000, count(*) = 4001 - min(id) FROM entries;"), "1|1\n");

  // A log of a previous release with too little room to be made anew: its
  // oldest rows go, the file keeps its size, and that is said once.
  std::filesystem::remove(log);
  std::filesystem::remove(folder / "filler");
  SqlAt(log, LogOfRows(4000, false));
  leaveFree(512 << 10);
  const uintmax_t before = std::filesystem::file_size(log);
  for (int start = 0; start < 2; ++start) {
    OpenEventLog(log);
    WriteLogEntry(llInfo, u"GENERAL", u"App Started", u"");
    PurgeEventLog(kLimit);
    CloseEventLog();
  }
  EXPECT_GT(FreeBytes(folder), 256u << 10) << "the disk is never filled";
  EXPECT_EQ(std::filesystem::file_size(log), before);
  EXPECT_FALSE(std::filesystem::exists(log + "-wal"));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(u"The event log “" + Utf8ToString(log) + u"” could not be made smaller: there is not "
                                                                  u"enough room on its disk"),
            String::npos)
      << StringToUtf8(said[0]);
  EXPECT_EQ(SqlAt(log, "SELECT count(*) FROM entries WHERE message = 'App Started';"), "2\n");

  // With the room, it is made anew once.
  std::filesystem::remove(folder / "filler");
  OpenEventLog(log);
  PurgeEventLog(kLimit);
  CloseEventLog();
  SetFileTroubleNotice(nullptr);
  EXPECT_LE(std::filesystem::file_size(log), static_cast<uintmax_t>(kLimit));
  EXPECT_EQ(SqlAt(log, "PRAGMA auto_vacuum;"), "2\n");
  EXPECT_EQ(said.size(), 1u);
}
TEST(EventLogOnASmallDisk, ATrimNeedsLittleRoomBesideTheLog) {
  RunWithSmallVolume("EventLog.DISABLED_ATrimNeedsLittleRoomBesideTheLog");
}

// A log on a read-only disk is read: its rows show in the viewer, and the
// person is told once that new ones cannot be written, and why.
TEST_F(EventLog, DISABLED_ALogOnAReadOnlyDiskIsOpenedForReading) {
  if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  const std::filesystem::path folder = FDir / "volume";
  SmallVolume volume(folder, 4 << 20);
  ASSERT_TRUE(volume.Mounted()) << volume.Error();
  const std::string log = (folder / "system-log.db3").string();
  OpenEventLog(log);
  WriteLogEntry(llWarn, u"GENERAL", u"written before", u"");
  CloseEventLog();
  ASSERT_TRUE(volume.MakeReadOnly()) << volume.Error();

  std::vector<String> said;
  SetFileTroubleNotice([&](const String& Text) { said.push_back(Text); });
  OpenEventLog(log);
  WriteLogEntry(llError, u"GENERAL", u"dropped", u"");
  PurgeEventLog();
  EXPECT_EQ(CountLogEntries(llDebug, u""), 1);
  TLogEntries entries;
  QueryLogEntries(10, llDebug, u"", 0, 0, entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, u"written before");
  CloseEventLog();
  // No log there yet: it cannot be made, and the reason is the disk's.
  OpenEventLog((folder / "other.db3").string());
  SetFileTroubleNotice(nullptr);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], u"The event log “" + Utf8ToString(log) +
                         u"” can only be read (Read-only file system): new entries cannot be written to it.");
  EXPECT_EQ(said[1], u"The event log “" + Utf8ToString((folder / "other.db3").string()) +
                         u"” cannot be opened: Read-only file system. The program runs without it.");
}
TEST(EventLogOnASmallDisk, ALogOnAReadOnlyDiskIsOpenedForReading) {
  RunWithSmallVolume("EventLog.DISABLED_ALogOnAReadOnlyDiskIsOpenedForReading");
}
