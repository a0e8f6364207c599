#include "velmora/shell/app_startup.h"

#include "libs/typs/default_font.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/verinfo.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_user.h"
#include "velmora/shell/korvanthe_exceptiondlg.h"

namespace velmora {

namespace {

using platform::win::DWORD;
using platform::win::HWND;
using platform::win::UINT;
using platform::win::UINT_PTR;

// The window whose first frame opens the log, and how long the log waits
// for it at most: a window that never shows must not keep the log shut.
struct TLogOpenWait {
  HWND Form = nullptr;
  uint64_t Deadline = 0;
  UINT_PTR Timer = 0;
};
TLogOpenWait GLogOpenWait;
constexpr UINT kLogOpenCheckMs = 10;
constexpr uint64_t kLogOpenLongestWaitMs = 2000;

void OpenStartupEventLog() {
  typs::OpenDeferredEventLog();
  typs::PurgeEventLog();
}

void CheckFirstFrameForLog(HWND, UINT, UINT_PTR, DWORD) {
  TLogOpenWait& wait = GLogOpenWait;
  if (platform::win::IsWindow(wait.Form) && !platform::win::WindowFramePresented(wait.Form) &&
      platform::win::GetTickCount64() < wait.Deadline)
    return;
  platform::win::KillTimer(nullptr, wait.Timer);
  wait = {};
  OpenStartupEventLog();
}

}  // namespace

void StartProgram() {
  typs::InitDefaultFont();
  typs::InitAppVersion();
  typs::InitAppPaths();
  SetCrashLogFolder(typs::LogsFolder);
  // Reading the database's schema would hold up the first frame: the rows
  // of the start are kept until OpenEventLogAfterFirstFrame opens it.
  typs::DeferEventLogOpen(platform::rtl::StringToUtf8(typs::EventLogFileName));
  typs::WriteLogEntry(typs::llInfo, u"GENERAL", u"App Started", u"");
}

void OpenEventLogAfterFirstFrame(HWND Form) {
  if (GLogOpenWait.Timer) return;
  GLogOpenWait.Form = Form;
  GLogOpenWait.Deadline = platform::win::GetTickCount64() + kLogOpenLongestWaitMs;
  GLogOpenWait.Timer = platform::win::SetTimer(nullptr, 0, kLogOpenCheckMs, &CheckFirstFrameForLog);
  // No timer to wait with: open it now.
  if (!GLogOpenWait.Timer) {
    GLogOpenWait = {};
    OpenStartupEventLog();
  }
}

}  // namespace velmora
