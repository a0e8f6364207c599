#include "velmora/shell/app_startup.h"

#include "libs/typs/default_font.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/verinfo.h"
#include "velmora/shell/korvanthe_exceptiondlg.h"

namespace velmora {

void StartProgram() {
  typs::InitDefaultFont();
  typs::InitAppVersion();
  typs::InitAppPaths();
  SetCrashLogFolder(typs::LogsFolder);
  typs::OpenEventLog(platform::rtl::StringToUtf8(typs::EventLogFileName));
  typs::PurgeEventLog();
  typs::WriteLogEntry(typs::llInfo, u"GENERAL", u"App Started", u"");
}

}  // namespace velmora
