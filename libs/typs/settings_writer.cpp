#include "libs/typs/settings_writer.h"

#include <algorithm>

namespace typs {

using platform::rtl::String;

TSettingsWriter& TSettingsWriter::Instance() {
  static TSettingsWriter writer;
  return writer;
}

TSettingsWriter::TSettingsWriter() : FThread([this] { Run(); }) {}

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
  FWork.notify_one();
}

bool TSettingsWriter::Busy(const String& file) const {
  return (FWriting && FRunning == file) ||
         std::any_of(FQueued.begin(), FQueued.end(), [&](const auto& w) { return w.first == file; });
}

void TSettingsWriter::Flush(const String& file) {
  std::unique_lock lock(FLock);
  FDone.wait(lock, [&] { return !Busy(file); });
}

void TSettingsWriter::Flush() {
  std::unique_lock lock(FLock);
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
