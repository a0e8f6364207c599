#include "libs/typs/environment.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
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

// The per-user local application-data folder, and the variable that names
// it (with its value), for a message that has to say why it cannot be had.
struct TDataFolder {
  String Folder;
  String Variable;
};

std::optional<TDataFolder> LocalAppDataFolder() {
  if (auto dataHome = AbsoluteEnvPath("XDG_DATA_HOME")) return TDataFolder{*dataHome, u"XDG_DATA_HOME"};
  if (auto home = AbsoluteEnvPath("HOME"))
    return TDataFolder{IncludeTrailingPathDelimiter(*home) + u".local/share", u"HOME"};
  return std::nullopt;
}

// What the variable that names the folder holds, in words.
String VariableState(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return TranslateKeyFmt(u"[err]%s is not set", {Utf8ToString(name)});
  return TranslateKeyFmt(u"[err]%s is “%s”, which is no full path (one that begins with “/”)",
                         {Utf8ToString(name), Utf8ToString(value)});
}

// Why the user's data folder cannot be had: neither variable names one.
String NoDataFolderText() {
  return TranslateKey(u"[err]Cannot obtain application data folder (user).") + u" " +
         TranslateKeyFmt(u"[err]It is named by the variable XDG_DATA_HOME or, without it, HOME: %s, and %s.",
                         {VariableState("XDG_DATA_HOME"), VariableState("HOME")});
}

// The data folder as found, for the messages about the folders below it.
TDataFolder GDataFolder;

// Makes the folder with its parents; the system's reason when it cannot.
int MakeFolder(const String& folder) {
  std::error_code ec;
  std::filesystem::create_directories(SysPath(ExcludeTrailingPathDelimiter(folder)), ec);
  if (DirectoryExists(folder)) return 0;
  return ec ? ec.value() : ENOTDIR;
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

// A folder the program cannot do without: the message names it, the
// system's reason and the variable the folder comes from.
void CreateFolder(const String& folder) {
  const int error = MakeFolder(folder);
  if (!error) return;
  const std::string variable = StringToUtf8(GDataFolder.Variable);
  const char* value = std::getenv(variable.c_str());
  throw EEnvironmentException(
      TranslateKeyFmt(u"[err]Could not create folder (%s).", {ExcludeTrailingPathDelimiter(folder)}) + u" " +
      TranslateKeyFmt(u"[err]%s. The folder lies below “%s”, which the variable %s names.",
                      {SysErrorMessage(error), Utf8ToString(value ? value : ""), GDataFolder.Variable}));
}

// A folder the program can do without: when it cannot be made, the program
// runs without what it holds, and says so once.
void CreateOptionalFolder(const String& folder, StringView without) {
  const int error = MakeFolder(folder);
  if (!error) return;
  const String path = ExcludeTrailingPathDelimiter(folder);
  if (FileExists(path) || IsLink(path))
    ReportFileTrouble(TranslateKeyFmt(
        u"[err]A file stands where the folder “%s” should be: the program runs without %s.", {path, String(without)}));
  else
    ReportFileTrouble(TranslateKeyFmt(u"[err]The folder “%s” could not be made (%s): the program runs without %s.",
                                      {path, SysErrorMessage(error), String(without)}));
}

}  // namespace

void FindAppPaths() {
  ExeFolder = ExcludeTrailingPathDelimiter(ExtractFilePath(platform::sys::GetModuleFileName()));

  const auto localAppData = LocalAppDataFolder();
  if (!localAppData) throw EEnvironmentException(NoDataFolderText());
  GDataFolder = *localAppData;
  UserRootFolder = IncludeTrailingPathDelimiter(localAppData->Folder) + kMakerFolder;
  UserAppFolder = UserRootFolder + kProgramFolder;
  LogsFolder = UserAppFolder + u"logs/";
  CacheFolder = UserAppFolder + u"cache/";

  SystemRootFolder = IncludeTrailingPathDelimiter(ProgramDataFolder()) + kMakerFolder;
  SystemAppFolder = SystemRootFolder + kProgramFolder;

  UiSettingsFileName = UserAppFolder + u"ui-settings.ini";
  ConfigCacheFileName = UserAppFolder + u"config-cache.ini";
  WebServiceFileName = UserRootFolder + u"webservice.ini";
  SystemWebServiceFileName = SystemAppFolder + u"webservice.ini";
  EventLogFileName = LogsFolder + u"system-log.db3";
}

void InitAppPaths() {
  FindAppPaths();
  for (const String* folder : {&UserRootFolder, &UserAppFolder}) CreateFolder(*folder);
  CreateOptionalFolder(LogsFolder, TranslateKey(u"its event log"));
  CreateOptionalFolder(CacheFolder, TranslateKey(u"its cache of images and revisions"));
}

}  // namespace typs
