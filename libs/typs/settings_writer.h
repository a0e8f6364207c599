// Writes settings files on a thread of its own, so that the window thread
// never waits for the disk (an atomic replace ends in fsync, which can take
// milliseconds).
//
// One write per file is queued at a time: a newer write of the same file
// replaces the queued one (each write carries the whole store, so the newest
// holds everything older ones would have written). Writes of one file never
// overlap and run in the order they were queued. Whoever reads or writes a
// file itself calls Flush(file) first.
//
// The thread belongs to the process that started it: in a child made by
// fork() it does not exist, so there Flush and the end of the program run
// the queued writes on the calling thread instead of waiting for it. At the
// end of the program the thread finishes the queue and ends; stores that end
// later (in other static destructors) write on their own thread.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace typs {

class TSettingsWriter {
 public:
  // The program's one writer; its thread starts on first use.
  static TSettingsWriter& Instance();

  // Finishes every queued write before its thread ends.
  ~TSettingsWriter();
  TSettingsWriter(const TSettingsWriter&) = delete;
  TSettingsWriter& operator=(const TSettingsWriter&) = delete;

  // Queues `write` for `file`, replacing a write of that file that has not
  // started yet. `write` reports its own failures; it must not throw.
  void WriteBehind(const platform::rtl::String& file, std::function<void()> write);
  // Returns once no write of `file` is queued or running.
  void Flush(const platform::rtl::String& file);
  // Returns once nothing is queued or running.
  void Flush();
  // The files whose writes are queued or running, in their order.
  std::vector<platform::rtl::String> Unwritten();

 private:
  TSettingsWriter();
  void Run();
  // Lets the thread finish the queue and joins it; writes after that run on
  // their caller.
  void EndThread();
  bool Busy(const platform::rtl::String& file) const;  // under FLock
  bool InForkedChild() const;
  bool WritesHere() const;  // under FLock: no thread of ours to write
  void RunQueuedHere(std::unique_lock<std::mutex>& lock);  // with no thread

  std::mutex FLock;
  std::condition_variable FWork;  // something queued, or stopping
  std::condition_variable FDone;  // a write ended
  std::vector<std::pair<platform::rtl::String, std::function<void()>>> FQueued;  // in order
  platform::rtl::String FRunning;  // the file being written
  bool FWriting = false;
  bool FStop = false;
  bool FThreadEnded = false;  // the thread finished the queue and returned
  bool FThreadWaiting = false;  // the thread has reached its loop
  pid_t FOwner;  // the process whose thread FThread is
  std::thread FThread;
};

}  // namespace typs
