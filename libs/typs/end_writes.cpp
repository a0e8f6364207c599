#include "libs/typs/end_writes.h"

#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "libs/typs/eventlog.h"
#include "libs/typs/settings_writer.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_string.h"

namespace typs {

using namespace platform::rtl;

namespace {

// Said with write(2): another thread may hold a stream's lock for ever (it
// was stopped inside a write), and the standard streams would wait for it.
void SayOnStandardError(StringView text) {
  const RawByteString line = StringToUtf8(text) + "\n";
  // Nothing to do about a message that cannot be written.
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) return;
}

}  // namespace

bool FinishWritesBy(std::chrono::steady_clock::time_point deadline) {
  struct TDone {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Settings = false, Log = false;
  };
  auto done = std::make_shared<TDone>();
  auto finish = [done] {
    TSettingsWriter::Instance().Flush();
    {
      std::lock_guard<std::mutex> lock(done->Lock);
      done->Settings = true;
    }
    done->Changed.notify_all();
    CloseEventLog();
    {
      std::lock_guard<std::mutex> lock(done->Lock);
      done->Log = true;
    }
    done->Changed.notify_all();
  };
  try {
    std::thread(finish).detach();
  } catch (const std::system_error&) {
    finish();  // no thread to leave it to: the disk is waited for
  }
  std::unique_lock<std::mutex> lock(done->Lock);
  if (done->Changed.wait_until(lock, deadline, [&] { return done->Settings && done->Log; })) return true;
  const bool settingsWritten = done->Settings;
  lock.unlock();
  if (!settingsWritten)
    for (const String& file : TSettingsWriter::Instance().Unwritten())
      SayOnStandardError(TranslateKeyFmt(
          u"[err]The settings file “%s” was not saved: its disk did not take it before the program ended.", {file}));
  const TEventLogRowsLeft left = EventLogRowsNotWritten();
  if (left.Rows > 0)
    SayOnStandardError(TranslateKeyFmt(
        u"[err]The last entries of the event log “%s” were not written (%s): its disk did not take them before the "
        u"program ended.",
        {left.Log, IntToStr(static_cast<int32_t>(left.Rows))}));
  return false;
}

}  // namespace typs
