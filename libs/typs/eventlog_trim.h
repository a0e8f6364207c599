// Trimming the event log's database at the start, on a connection of its
// own, in steps whose extra room on the disk is small and bounded.
//
// Deleting rows in SQLite's write-ahead journal costs the journal as much as
// the pages the rows take, and giving the room back (a vacuum) as much as
// the rows kept: done in one go on a large log, the journal doubled the
// folder and could fill the disk. Here every step touches at most a
// sixteenth of the limit, and the journal is emptied after each, so that a
// trim needs about that much room beside the log. The one exception is a log
// that was made without the means to give room back: it is made anew once,
// which needs room for the rows it keeps. A step is never started without
// the room it needs; when there is none, or the disk fills all the same, the
// trim stops there, the log stays as it is, and that is said once.
//
// Internal to the event log (eventlog.cpp); not for other callers.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/rtl/rtl_string.h"

namespace typs {

class TEventLogTrim {
 public:
  // `utf8Path` is the database as it is opened (its folder with no link in
  // it), `shownPath` the path the person knows it by; `maxBytes` the most
  // the rows take afterwards (see PurgeEventLog). `hold`, when given, is
  // called with true before a step that holds the database for long (the
  // one-time remake) and with false after it, so that writers can keep
  // their rows meanwhile instead of waiting for it. `lastEarlierRow` is the
  // last row that earlier runs of the program wrote: the rows after it carry
  // the present clock, so they cannot tell whether it is right.
  TEventLogTrim(platform::rtl::RawByteString utf8Path, platform::rtl::String shownPath, int64_t maxBytes,
                std::function<void(bool)> hold = {}, int64_t lastEarlierRow = INT64_MAX);
  ~TEventLogTrim();
  TEventLogTrim(const TEventLogTrim&) = delete;
  TEventLogTrim& operator=(const TEventLogTrim&) = delete;

  // The whole trim: rows past their age, then the oldest rows past the size
  // limit, then the room given back. Returns when done, stopped or out of
  // room.
  void Run();
  // From any thread, until the trim is destroyed: Run ends within the step
  // it runs, which is cut short, and starts no other work (a checkpoint, a
  // wait for another connection).
  void Stop();

  // The room a step of a trim with this limit may add to the disk.
  static int64_t StepBytes(int64_t maxBytes);
  // Whether Run removed rows (counts taken before it are out of date).
  bool RemovedRows() const { return FRemovedRows; }

 private:
  bool Open();
  bool Stopped() const { return FStop.load(); }
  // The trim's wait for another connection that holds the log: a moment,
  // never past a stop.
  static int WaitForOthers(void* self, int tries);
  int64_t Value(const char* sql);
  int64_t UsedBytes();
  // Runs one statement of a step; false (and the trim ends) when it failed.
  bool Step(sqlite3_stmt* stmt);
  // Whether a statement's result lets the trim go on; says why not, unless
  // it was stopped or another program holds the log.
  bool Succeeded(int result);
  bool Exec(const char* sql);
  // Empties the journal once it holds more than a little; false once
  // stopped.
  bool Checkpoint(bool always = false);
  // Whether the disk has `bytes` to spare; says once when it has not.
  bool HasRoom(int64_t bytes);
  void SayCannotTrim(const platform::rtl::String& why);
  // Whether the present lies more than a year beyond every row that earlier
  // runs wrote; said once in the log when it does.
  bool ClockBeyondTheLog();
  // The first row dated on or after `since` (an SQLite date modifier of
  // "now"), or the one after the last: every row before it is older.
  int64_t FirstRowSince(const char* since, int64_t last);
  bool PurgeByAge();
  bool PurgeBySize();
  bool GiveRoomBack();

  platform::rtl::RawByteString FPath;
  platform::rtl::String FShownPath;
  int64_t FMaxBytes;
  int64_t FStepBytes;
  std::function<void(bool)> FHold;
  int64_t FLastEarlierRow;
  std::mutex FLock;  // FDb against Stop's interrupt
  sqlite3* FDb = nullptr;
  std::atomic<bool> FStop{false};
  bool FRemovedRows = false;
};

}  // namespace typs
