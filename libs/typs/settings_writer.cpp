#include "libs/typs/settings_writer.h"

#include <unistd.h>

#include <algorithm>

namespace typs {

using platform::rtl::String;

TSettingsWriter& TSettingsWriter::Instance() {
  // Never freed: a settings store that a static destructor ends after this
  // function's end object (the program's globals, when Qt ends the process
  // from inside its event loop after losing the display) still flushes
  // through it. At the end the thread finishes the queue and stops; later
  // writes run on their caller. In a child made by fork() the mutex, the
  // condition variables (with the parent's thread waiting on them) and the
  // thread are the parent's; ending them there is undefined and may hang, so
  // the child only writes what it queued.
  static TSettingsWriter* const writer = new TSettingsWriter;
  static struct TEnd {
    ~TEnd() {
      if (!writer->InForkedChild()) {
        writer->EndThread();
        return;
      }
      std::unique_lock lock(writer->FLock);
      writer->RunQueuedHere(lock);
    }
  } end;
  return *writer;
}

TSettingsWriter::TSettingsWriter() : FOwner(::getpid()), FThread([this] { Run(); }) {
  // Ready once the thread waits in its loop: a thread still starting is
  // inside the C runtime, and a fork() then could leave the child its locks
  // held.
  std::unique_lock lock(FLock);
  FDone.wait(lock, [&] { return FThreadWaiting; });
}

bool TSettingsWriter::InForkedChild() const { return ::getpid() != FOwner; }

bool TSettingsWriter::WritesHere() const { return FThreadEnded || InForkedChild(); }

void TSettingsWriter::RunQueuedHere(std::unique_lock<std::mutex>& lock) {
  // A write the parent's thread was running at the fork is the parent's (an
  // ended thread left none running).
  FWriting = false;
  while (!FQueued.empty()) {
    auto [file, write] = std::move(FQueued.front());
    FQueued.erase(FQueued.begin());
    lock.unlock();
    write();
    lock.lock();
  }
}

TSettingsWriter::~TSettingsWriter() { EndThread(); }

void TSettingsWriter::EndThread() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FWork.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TSettingsWriter::WriteBehind(const String& file, std::function<void()> write) {
  {
    std::unique_lock lock(FLock);
    auto queued = std::find_if(FQueued.begin(), FQueued.end(), [&](const auto& w) { return w.first == file; });
    if (queued != FQueued.end())
      queued->second = std::move(write);
    else
      FQueued.emplace_back(file, std::move(write));
    // No thread any more at the end of the program: nothing later would
    // write it, so it is written now.
    if (FThreadEnded && !InForkedChild()) return RunQueuedHere(lock);
  }
  // A child made by fork() has no writer thread, only the parent's record of
  // it waiting: signalling that condition variable there may wait for a
  // waiter that never wakes, and the child would hang. Its writes are made by
  // Flush or at its exit.
  if (!InForkedChild()) FWork.notify_one();
}

bool TSettingsWriter::Busy(const String& file) const {
  return (FWriting && FRunning == file) ||
         std::any_of(FQueued.begin(), FQueued.end(), [&](const auto& w) { return w.first == file; });
}

void TSettingsWriter::Flush(const String& file) {
  std::unique_lock lock(FLock);
  if (WritesHere()) return RunQueuedHere(lock);
  FDone.wait(lock, [&] { return !Busy(file); });
}

void TSettingsWriter::Flush() {
  std::unique_lock lock(FLock);
  if (WritesHere()) return RunQueuedHere(lock);
  FDone.wait(lock, [&] { return !FWriting && FQueued.empty(); });
}

std::vector<String> TSettingsWriter::Unwritten() {
  std::lock_guard lock(FLock);
  std::vector<String> files;
  if (FWriting) files.push_back(FRunning);
  for (const auto& queued : FQueued) files.push_back(queued.first);
  return files;
}

void TSettingsWriter::Run() {
  std::unique_lock lock(FLock);
  FThreadWaiting = true;
  FDone.notify_all();
  for (;;) {
    FWork.wait(lock, [&] { return FStop || !FQueued.empty(); });
    if (FQueued.empty()) {  // stopping, and everything is written
      FThreadEnded = true;
      return;
    }
    auto [file, write] = std::move(FQueued.front());
    FQueued.erase(FQueued.begin());
    FRunning = std::move(file);
    FWriting = true;
    lock.unlock();
    write();
    lock.lock();
    FWriting = false;
    FDone.notify_all();
  }
}

}  // namespace typs
