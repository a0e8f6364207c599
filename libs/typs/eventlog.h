// The program's diagnostic log: rows of level, source tag, message and
// details in the table `entries` of a local SQLite database.
//
// Writing never fails visibly: while the log is closed (or could not be
// opened) every operation does nothing, counts 0 and queries nothing. Any
// thread may write, and no writer waits for the disk: rows are queued, with
// the time they were written, and a thread of the log's own writes them on
// a connection of its own. A disk that refuses them is said once
// (ReportFileTrouble); another program that holds the log is waited for,
// with the rows in memory. Readers see every row written before they read.
// Open and close the log while no other thread uses it (start-up and
// shutdown); an opening put off may run while other threads write.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::RawByteString;
using platform::rtl::String;
using platform::rtl::StringView;

enum TLogLevel : int32_t { llDebug = 0, llInfo = 1, llWarn = 2, llError = 3 };

struct TLogEntry {
  int64_t Id = 0;
  // The row's local wall-clock time as seconds since 1970-01-01 00:00:00,
  // counted as if it were UTC.
  int32_t UnixTime = 0;
  TLogLevel Level = llDebug;
  String Source;
  String Message;
  String Details;
};
using TLogEntries = std::vector<TLogEntry>;

// Opens (and creates) the database unless the log is open already; never
// through a link in its place (links in the folders above it are the
// person's own and are followed). One that cannot be opened is said once
// (ReportFileTrouble) and the log stays closed; one that can only be read (a
// read-only disk, no right to write) is opened for reading, which is said
// once too: its rows show, new ones are dropped. Rows
// kept since DeferEventLogOpen are written first, in their order; a log that
// does not open drops them.
void OpenEventLog(const RawByteString& utf8Path);
// Puts the opening off (a start shows its window before it reads the
// database): until OpenDeferredEventLog, OpenEventLog, CloseEventLog or a
// count or query (which open it first), rows written on any thread are kept
// in memory (the newest 10,000 at most, as while the disk does not take
// them).
// Nothing changes when the log is open or already put off.
void DeferEventLogOpen(const RawByteString& utf8Path);
// Opens the log put off by DeferEventLogOpen; nothing when none is.
void OpenDeferredEventLog();
// The most the log's rows take on the disk after PurgeEventLog.
constexpr int64_t MaxEventLogBytes = 64 * 1024 * 1024;
// Removes debug and info rows older than two months, warnings older than six
// months and everything older than a year; then, when the rest take more
// than `maxBytes`, the oldest rows until they take three quarters of it,
// and gives the room back to the disk. It works in steps on a connection of
// its own, each needing at most a sixteenth of `maxBytes` beside the log
// (once, a log made by an earlier release is made anew, which needs room for
// the rows it keeps); a step never starts without twice its room free, and
// when the room is missing the log stays as it is, which is said once.
// Nothing on a log that can only be read.
void PurgeEventLog(int64_t maxBytes = MaxEventLogBytes);
// PurgeEventLog on a thread of its own, so that a start never waits for it;
// nothing when one runs already. Writers meanwhile are not held up: the one
// long step keeps their rows in memory and writes them after it.
// CloseEventLog stops it within its step, and waits for it a moment at most:
// a trim that the disk holds (a flush that takes seconds) ends by itself
// once the disk answers, with nothing more done.
void PurgeEventLogBehind(int64_t maxBytes = MaxEventLogBytes);
// OpenDeferredEventLog, then PurgeEventLog, on a thread of their own (as
// PurgeEventLogBehind), so that the window never waits for the disk nor for
// another program that holds the log (the open waits for it up to a
// minute). A reader meanwhile waits for the open; CloseEventLog stops both.
void OpenDeferredEventLogBehind(int64_t maxBytes = MaxEventLogBytes);
// Called on the thread of a purge that removed rows, once it ended (a
// viewer's count taken before is then out of date); none: nobody is told.
void SetEventLogPurgedNotice(std::function<void()> Notice);
// Returns once a purge behind has ended (also one that CloseEventLog left
// to end by itself).
void WaitForEventLogPurge();
void WriteLogEntry(TLogLevel level, StringView source, StringView message, StringView details);
// A caught failure that the user is not shown: a debug row "<context>
// swallowed <class name>" with the exception's message as details.
void LogSwallowedException(StringView source, StringView context, const std::exception& e);
// Rows of at least `minLevel` from `source` (blanks around it ignored; empty:
// every source; letter case ignored).
int32_t CountLogEntries(TLogLevel minLevel, StringView source);
// The newest matching rows, newest first: at most `maxCount`, with an id
// below `beforeId` (0: any) and a time strictly later than `afterTime` (same
// scale as UnixTime). A viewer pages backwards by passing the smallest id of
// the previous page as `beforeId`.
void QueryLogEntries(int32_t maxCount, TLogLevel minLevel, StringView source, int64_t beforeId, int64_t afterTime,
                     TLogEntries& entries);
// Stops a purge behind, opens a log still put off first and writes the rows
// queued (waiting a last time for another program that holds the log), so
// that no kept row is lost. A close called while another runs (one left to
// the disk at a hurried end, FinishWritesBy) waits for it.
void CloseEventLog();
// The rows taken and not yet in the database (queued, or being written),
// with the log as the person knows it.
struct TEventLogRowsLeft {
  String Log;
  uint64_t Rows = 0;
};
TEventLogRowsLeft EventLogRowsNotWritten();

}  // namespace typs
