#include "libs/typs/environment.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "libs/typs/file_trouble.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_files.h"
#include "platform/sys/sys_version.h"

namespace typs {

using namespace platform::rtl;

String ExeFolder;
String UserRootFolder;
String UserAppFolder;
String LogsFolder;
String CacheFolder;
String SystemRootFolder;
String SystemAppFolder;
String UiSettingsFileName;
String ConfigCacheFileName;
String WebServiceFileName;
String SystemWebServiceFileName;
String EventLogFileName;

namespace {

constexpr char16_t kMakerFolder[] = u"korvanthe/";
constexpr char16_t kProgramFolder[] = u"velmora/4/";

bool IsLink(const String& path) {
  struct stat st {};
  return ::lstat(SysPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<String> AbsoluteEnvPath(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;  // unset, empty or relative: not usable
  return Utf8ToString(value);
}

// The per-user local application-data folder.
std::optional<String> LocalAppDataFolder() {
  if (auto dataHome = AbsoluteEnvPath("XDG_DATA_HOME")) return dataHome;
  if (auto home = AbsoluteEnvPath("HOME")) return IncludeTrailingPathDelimiter(*home) + u".local/share";
  return std::nullopt;
}

// The machine-wide program-data folder; it always has a value (the default
// when the variable names no absolute folder).
String ProgramDataFolder() {
  if (const char* dirs = std::getenv("XDG_CONFIG_DIRS")) {
    for (const String& dir : SplitString(Utf8ToString(dirs), u':'))
      if (!dir.empty() && dir[0] == u'/') return dir;
  }
  return u"/etc/xdg";
}

void CreateFolder(const String& folder) {
  if (!ForceDirectories(folder))
    throw EEnvironmentException(
        TranslateKeyFmt(u"[err]Could not create folder (%s).", {ExcludeTrailingPathDelimiter(folder)}));
}

// A folder the program can do without: when it cannot be made, the program
// runs without what it holds, and says so once.
void CreateOptionalFolder(const String& folder, StringView without) {
  if (ForceDirectories(folder)) return;
  const int error = errno;
  const String path = ExcludeTrailingPathDelimiter(folder);
  if (FileExists(path) || IsLink(path))
    ReportFileTrouble(TranslateKeyFmt(
        u"[err]A file stands where the folder “%s” should be: the program runs without %s.", {path, String(without)}));
  else
    ReportFileTrouble(TranslateKeyFmt(u"[err]The folder “%s” could not be made (%s): the program runs without %s.",
                                      {path, SysErrorMessage(error), String(without)}));
}

}  // namespace

void InitAppPaths() {
  ExeFolder = ExcludeTrailingPathDelimiter(ExtractFilePath(platform::sys::GetModuleFileName()));

  const auto localAppData = LocalAppDataFolder();
  if (!localAppData) throw EEnvironmentException(TranslateKey(u"[err]Cannot obtain application data folder (user)."));
  UserRootFolder = IncludeTrailingPathDelimiter(*localAppData) + kMakerFolder;
  UserAppFolder = UserRootFolder + kProgramFolder;
  LogsFolder = UserAppFolder + u"logs/";
  CacheFolder = UserAppFolder + u"cache/";
  for (const String* folder : {&UserRootFolder, &UserAppFolder}) CreateFolder(*folder);
  CreateOptionalFolder(LogsFolder, TranslateKey(u"its event log"));
  CreateOptionalFolder(CacheFolder, TranslateKey(u"its cache of images and revisions"));

  SystemRootFolder = IncludeTrailingPathDelimiter(ProgramDataFolder()) + kMakerFolder;
  SystemAppFolder = SystemRootFolder + kProgramFolder;

  UiSettingsFileName = UserAppFolder + u"ui-settings.ini";
  ConfigCacheFileName = UserAppFolder + u"config-cache.ini";
  WebServiceFileName = UserRootFolder + u"webservice.ini";
  SystemWebServiceFileName = SystemAppFolder + u"webservice.ini";
  EventLogFileName = LogsFolder + u"system-log.db3";
}

}  // namespace typs
