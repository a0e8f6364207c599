// The program's folders and the paths of its settings files and event log.
//
// Per-user folders lie below the local application-data folder
// ($XDG_DATA_HOME, by default ~/.local/share) and are created; machine-wide
// ones below the program-data folder (the first entry of $XDG_CONFIG_DIRS,
// by default /etc/xdg) and are only read. Folder values end with "/" except
// ExeFolder.
#pragma once

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::Exception;
using platform::rtl::String;

// A folder of the program that cannot be found or created.
VELMORA_DECLARE_EXCEPTION(EEnvironmentException, Exception)

// Set by InitAppPaths.
extern String ExeFolder;                 // folder of the running program
extern String UserRootFolder;            // <local application data>/korvanthe/
extern String UserAppFolder;             // UserRootFolder + velmora/4/
extern String LogsFolder;                // UserAppFolder + logs/
extern String CacheFolder;               // UserAppFolder + cache/
extern String SystemRootFolder;          // <program data>/korvanthe/
extern String SystemAppFolder;           // SystemRootFolder + velmora/4/
extern String UiSettingsFileName;        // UserAppFolder + ui-settings.ini
extern String ConfigCacheFileName;       // UserAppFolder + config-cache.ini
extern String WebServiceFileName;        // UserRootFolder + webservice.ini
extern String SystemWebServiceFileName;  // SystemAppFolder + webservice.ini (machine-wide fallback)
extern String EventLogFileName;          // LogsFolder + system-log.db3

// Fills the globals without making anything; raises EEnvironmentException
// when the user's data folder cannot be found (no variable names it).
void FindAppPaths();
// Fills the globals and creates the per-user folders; raises
// EEnvironmentException when a folder cannot be found, or the maker's or
// the program's folder cannot be created. The program runs without a logs
// or cache folder that cannot be made (a file in its place, a full disk):
// that is said once (ReportFileTrouble), and the folder is then missing.
void InitAppPaths();

}  // namespace typs
