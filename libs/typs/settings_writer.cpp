#include "libs/typs/settings_writer.h"

#include <unistd.h>

#include <algorithm>

namespace typs {

using platform::rtl::String;

TSettingsWriter& TSettingsWriter::Instance() {
  // Ended through a static object rather than being one: in a child made by
  // fork() the mutex, the condition variables (with the parent's thread
  // waiting on them) and the thread are the parent's; destroying them there
  // is undefined and may hang, so the child only writes what it queued.
  static struct TEnd {
    TSettingsWriter* Writer = new TSettingsWriter;
    ~TEnd() {
      if (!Writer->InForkedChild()) {
        delete Writer;
        return;
      }
      std::unique_lock lock(Writer->FLock);
      Writer->RunQueuedHere(lock);
    }
  } end;
  return *end.Writer;
}

TSettingsWriter::TSettingsWriter() : FOwner(::getpid()), FThread([this] { Run(); }) {}

bool TSettingsWriter::InForkedChild() const { return ::getpid() != FOwner; }

void TSettingsWriter::RunQueuedHere(std::unique_lock<std::mutex>& lock) {
  // A write the parent's thread was running at the fork is the parent's.
  FWriting = false;
  while (!FQueued.empty()) {
    auto [file, write] = std::move(FQueued.front());
    FQueued.erase(FQueued.begin());
    lock.unlock();
    write();
    lock.lock();
  }
}

TSettingsWriter::~TSettingsWriter() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FWork.notify_all();
  FThread.join();
}

void TSettingsWriter::WriteBehind(const String& file, std::function<void()> write) {
  {
    std::lock_guard lock(FLock);
    auto queued = std::find_if(FQueued.begin(), FQueued.end(), [&](const auto& w) { return w.first == file; });
    if (queued != FQueued.end())
      queued->second = std::move(write);
    else
      FQueued.emplace_back(file, std::move(write));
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
  if (InForkedChild()) return RunQueuedHere(lock);
  FDone.wait(lock, [&] { return !Busy(file); });
}

void TSettingsWriter::Flush() {
  std::unique_lock lock(FLock);
  if (InForkedChild()) return RunQueuedHere(lock);
  FDone.wait(lock, [&] { return !FWriting && FQueued.empty(); });
}

void TSettingsWriter::Run() {
  std::unique_lock lock(FLock);
  for (;;) {
    FWork.wait(lock, [&] { return FStop || !FQueued.empty(); });
    if (FQueued.empty()) return;  // stopping, and everything is written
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
