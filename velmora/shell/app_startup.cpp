#include "velmora/shell/app_startup.h"

#include <malloc.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "libs/typs/default_font.h"
#include "libs/typs/end_writes.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/settings_writer.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_startup.h"
#include "platform/rtl/rtl_files.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"
#include "velmora/pages/dlg_group_selector.h"
#include "velmora/pages/page_devices.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/korvanthe_exceptiondlg.h"
#include "velmora/shell/main_form.h"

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
// How long an end the program was told to make (a logout, a lost display)
// waits for a disk that holds its last writes.
constexpr auto kToldToEndDiskWait = std::chrono::seconds(1);

void OpenStartupEventLog() {
  // On a slow disk, or with another program opening the same log, the open
  // takes seconds, and a large log takes a while to trim: the window works
  // meanwhile, and an end of the program stops both where they stand.
  typs::OpenDeferredEventLogBehind();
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

void ReserveLessAddressSpace() {
  // Before any thread starts: an arena once made stays. The threads beside
  // the window's mostly wait (the event log's writer, the settings' writer,
  // the window system's reader), so they share without felt contention.
  mallopt(M_ARENA_MAX, 2);
}

int RunProgram(int argc, char** argv, const std::function<void(TfrmMain& Form)>& Started) {
  using platform::vcl::Application;
  ReserveLessAddressSpace();
  std::vector<String> args;
  for (int i = 1; i < argc; ++i) args.push_back(platform::rtl::Utf8ToString(argv[i]));
  SetCommandLine(std::move(args));
  if (!platform::win::InstallQtBackend(argc, argv)) {
    std::fputs("Velmora needs a graphical display (set DISPLAY or WAYLAND_DISPLAY).\n", stderr);
    return 1;
  }
  InstallExceptionDialog();
  // Trouble with the folders is found before the window exists: it is said
  // once the window is up.
  InstallFileTroubleNotice();
  try {
    StartProgram();
  } catch (platform::rtl::Exception& e) {
    // Nothing runs without the program's folders: say why and stop.
    platform::vcl::MessageBox(e.Message(), u"Velmora", platform::vcl::MB_OK | platform::vcl::MB_ICONERROR);
    return 1;
  }
  Application->Title = typs::TranslateKey(u"[application]Korvanthe Velmora");
  uni::InitializeToolkit();
  TDevicesPage::Install();
  TGroupSelectorDialog::Install();
  TfrmMain* form = nullptr;
  Application->CreateForm(form);
  form->ApplicationEvents->MakeFirstReceiver();
  // Without its display the program ends where it stands, deep in the loop
  // (the window system's library would otherwise end the process itself):
  // the same end as after the loop, then the process goes.
  platform::win::SetDisplayLostHandler([&form] {
    typs::WriteLogEntry(typs::llError, u"GENERAL", u"Display Lost",
                        u"The connection to the display was lost; the program ended.");
    EndProgram(form);
  });
  // A logout (SIGTERM) or a closed terminal (SIGHUP) ends it the same way.
  platform::win::InstallEndSignals([&form](int Signal) {
    typs::WriteLogEntry(typs::llWarn, u"GENERAL", u"Ended By Signal",
                        Signal == SIGHUP ? String(u"SIGHUP: the terminal went away; the program ended.")
                                         : String(u"SIGTERM: the program was told to end; it ended."));
    EndProgram(form);
  });
  OpenEventLogAfterFirstFrame(form->Handle());
  if (Started) Started(*form);
  Application->Run();
  // The end below runs to its close; a signal now leaves it to finish.
  platform::win::InstallEndSignals(nullptr);
  platform::win::SetDisplayLostHandler(nullptr);
  EndProgram(form);
  return 0;
}

void EndProgram(TfrmMain*& Form) {
  // Ended without the window's close (display lost, told to end): what is
  // typed and not entered is saved as the close would save it.
  if (Form) Form->SaveOpenEditAtEnd();
  delete Form;
  Form = nullptr;
  // Told to end, the program is gone within about a second even on a disk
  // that holds writes (a hung network share): the settings and the log's
  // last rows get that long, what the disk did not take is said on the
  // standard error, and the process ends without the rest, which would wait
  // for the same disk.
  if ((platform::win::EndSignal() != 0 || platform::win::DisplayLost()) &&
      !typs::FinishWritesBy(std::chrono::steady_clock::now() + kToldToEndDiskWait))
    return;
  // The settings are written behind the window thread: they reach the disk
  // before the process ends, however it ends, and while the event log can
  // still say that they could not.
  typs::TSettingsWriter::Instance().Flush();
  typs::CloseEventLog();
  uni::FinalizeToolkit();
  FinalizeGlobals();
  typs::TSettingsWriter::Instance().Flush();
  UninstallFileTroubleNotice();
  UninstallExceptionDialog();
}

void StartProgram() {
  typs::InitDefaultFont();
  typs::InitAppVersion();
  typs::InitAppPaths();
  // A program killed while it saved its settings left a temporary file
  // beside them; nothing else would ever remove it.
  for (const String* file : {&typs::UiSettingsFileName, &typs::ConfigCacheFileName, &typs::WebServiceFileName})
    platform::rtl::RemoveStaleTemporaryFiles(*file);
  SetCrashLogFolder(typs::LogsFolder);
  // Reading the database's schema would hold up the first frame: the rows
  // of the start are kept until OpenEventLogAfterFirstFrame opens it.
  // Without its folder (already said) the program runs without the log.
  if (platform::rtl::DirectoryExists(typs::LogsFolder))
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
