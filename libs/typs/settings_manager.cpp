#include "libs/typs/settings_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>
#include <unordered_set>

#include "libs/typs/file_trouble.h"
#include "libs/typs/settings_writer.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_inifiles.h"

namespace typs {

using namespace platform::rtl;

namespace {

StringView NameOf(StringView line) { return line.substr(0, line.find(u'=')); }

StringView ValueOf(StringView line) {
  const size_t eq = line.find(u'=');
  return eq == StringView::npos ? StringView() : line.substr(eq + 1);
}

// The first line of the name, letter case ignored.
template <typename Lines>
auto FindLine(Lines& lines, StringView name) {
  return std::find_if(lines.begin(), lines.end(), [&](const String& line) { return SameText(NameOf(line), name); });
}

bool PathTaken(const String& path) {
  struct stat st {};
  return ::lstat(SysPath(path).c_str(), &st) == 0;
}

// A free name beside the file, for keeping one the program cannot use.
String AsideName(const String& file) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const String base = file + u".unusable-" + Utf8ToString(stamp);
  String name = base;
  for (int n = 2; PathTaken(name); ++n) name = base + u"-" + IntToStr(n);
  return name;
}

// The one wording of a settings file that cannot be saved, whoever meets it
// (the start, a write behind, Connect): the file, and why in a few words.
String CannotSaveText(const String& file, const String& why) {
  return TranslateKeyFmt(u"[err]The settings file “%s” cannot be saved: %s.", {file, why});
}

String FolderInPlaceText() { return TranslateKey(u"[err]a folder stands in its place"); }

// Why the run-time library could not use a file, without the file's name
// (its messages name it first: `Cannot read file "NAME". Why.`), to go into
// a sentence that names it once.
String ReasonOf(const Exception& e) {
  String why = e.Message();
  const size_t quote = why.find(u'"');
  const size_t end = quote == String::npos ? String::npos : why.find(u"\". ", quote + 1);
  if (end != String::npos) why = why.substr(end + 3);
  while (!why.empty() && (why.back() == u'.' || why.back() == u' ')) why.pop_back();
  if (why.size() > 1 && why[0] >= u'A' && why[0] <= u'Z' && (why[1] == u' ' || (why[1] >= u'a' && why[1] <= u'z')))
    why[0] = static_cast<char16_t>(why[0] - u'A' + u'a');
  return why;
}

String SaveTroubleText(const std::exception& e) {
  const auto* own = dynamic_cast<const Exception*>(&e);
  return own ? own->Message() : Utf8ToString(e.what());
}

}  // namespace

TSettingsManager::TSettingsManager(String AFileName, bool ASaveOnModify, bool ASaveOnDestroy,
                                   String ASystemFallbackFileName)
    : FUserFileName(std::move(AFileName)),
      FSaveOnDestroy(ASaveOnDestroy && !ASaveOnModify),
      FSaveOnModify(ASaveOnModify) {
  // Another store of the same file may still be writing it behind.
  TSettingsWriter::Instance().Flush(FUserFileName);
  FFileName = ChooseFile(FUserFileName, ASystemFallbackFileName);
  LoadFromDisk();
}

String TSettingsManager::ChooseFile(const String& UserFileName, const String& SystemFallbackFileName) {
  if (!FileExists(UserFileName) && !SystemFallbackFileName.empty() && FileExists(SystemFallbackFileName))
    return SystemFallbackFileName;
  return UserFileName;
}

void TSettingsManager::ReadFile(const String& FileName, TSections& Sections) {
  Sections.clear();
  if (DirectoryExists(FileName) || !FileExists(FileName)) return;
  const TMemIniFile ini(FileName);
  std::vector<String> names;
  ini.ReadSections(names);
  for (const String& name : names) {
    TLines lines;
    ini.ReadSectionValues(name, lines);
    Sections.emplace_back(name, std::move(lines));
  }
}

bool TSettingsManager::PeekSetting(const String& UserFileName, const String& SystemFallbackFileName,
                                   StringView section, StringView key, String& value) {
  TSections sections;
  try {
    ReadFile(ChooseFile(UserFileName, SystemFallbackFileName), sections);
  } catch (const EStreamError&) {
    return false;  // a store would set it aside and start empty
  }
  const TLines* lines = FindIn(sections, section);
  if (!lines) return false;
  const auto line = FindLine(*lines, key);
  if (line == lines->end()) return false;
  value = String(ValueOf(*line));
  return true;
}

TSettingsManager::~TSettingsManager() {
  // The last write of the run must be on disk before the program ends.
  if (FBatchModified) SaveBehind();
  TSettingsWriter::Instance().Flush(FUserFileName);
  if (!FSaveOnDestroy) return;
  try {
    SaveToDisk();
  } catch (const std::exception& e) {
    SaySaveTrouble(FUserFileName, SaveTroubleText(e));
  }
}

void TSettingsManager::SaySaveTrouble(const String& File, StringView Text) {
  // Once per file and run, whichever store or thread meets it: the pages
  // make a store of a file at every visit.
  // Never freed: a write behind may fail at the very end of the program.
  static auto* lock = new std::mutex;
  static auto* said = new std::set<String>;
  {
    std::lock_guard<std::mutex> guard(*lock);
    if (!said->insert(File).second) return;
  }
  ReportFileTrouble(Text);
}

void TSettingsManager::SetAside(const Exception& Why) {
  String text = TranslateKeyFmt(u"[err]The settings file “%s” could not be read: %s.", {FFileName, ReasonOf(Why)});
  if (FFileName != FUserFileName) {
    // The machine-wide file is not the program's to move.
    text += u" " + TranslateKey(u"[err]The program goes on with default settings.");
  } else {
    const String aside = AsideName(FFileName);
    if (RenameFile(FFileName, aside))
      text += u" " + TranslateKeyFmt(u"[err]It was kept, renamed “%s”; the program goes on with default settings.",
                                     {ExtractFileName(aside)});
    else
      text += u" " + TranslateKeyFmt(
                         u"[err]It could not be set aside (%s); the program goes on with default settings.",
                         {SysErrorMessage(errno)});
  }
  ReportFileTrouble(text);
}

void TSettingsManager::LoadFromDisk() {
  TSettingsWriter::Instance().Flush(FUserFileName);
  FSections.clear();
  FRemovedKeys.clear();
  if (DirectoryExists(FFileName)) {
    // Nothing to read, and nothing can be saved in its place; the folder is
    // the person's and stays where it is.
    if (FFileName == FUserFileName) SaySaveTrouble(FUserFileName, CannotSaveText(FFileName, FolderInPlaceText()));
    return;
  }
  try {
    ReadFile(FFileName, FSections);
  } catch (const EStreamError& e) {
    // A file that is no regular file, too large or unreadable: the program
    // starts with defaults, and the file is kept for the person.
    SetAside(e);
  }
}

void TSettingsManager::WriteStore(const String& fileName, const TSections& sections, const TKeys& removedKeys) {
  // What others wrote into the file is kept; a file that became unusable
  // since it was read is not replaced.
  if (DirectoryExists(fileName)) throw EIniFileException(CannotSaveText(fileName, FolderInPlaceText()));
  std::unique_ptr<TMemIniFile> read;
  try {
    read = std::make_unique<TMemIniFile>(fileName);
  } catch (const EStreamError& e) {
    throw EIniFileException(CannotSaveText(fileName, ReasonOf(e)));
  }
  TMemIniFile& ini = *read;
  for (const auto& [section, lines] : sections) {
    // Of a name that a hand-edited file repeats, the first line is the one
    // read; a later one written over it would change what the store holds.
    std::unordered_set<String> written;
    for (const String& line : lines)
      if (written.insert(LowerCase(NameOf(line))).second) ini.WriteString(section, NameOf(line), ValueOf(line));
  }
  for (const auto& [section, key] : removedKeys) ini.DeleteKey(section, key);
  if (const int err = ini.TryUpdateFile()) throw EIniFileException(CannotSaveText(fileName, SysErrorMessage(err)));
}

void TSettingsManager::SaveToDisk() {
  // A write behind still running would otherwise land after this one.
  TSettingsWriter::Instance().Flush(FUserFileName);
  // Saved here, or refused to the caller: the batch around it has nothing
  // left to write behind (nor to say a second time).
  FBatchModified = false;
  WriteStore(FUserFileName, FSections, FRemovedKeys);
  FRemovedKeys.clear();
  FFileName = FUserFileName;
}

void TSettingsManager::SaveBehind() {
  FBatchModified = false;
  FFileName = FUserFileName;
  TSettingsWriter::Instance().WriteBehind(
      FUserFileName, [file = FUserFileName, sections = FSections, removed = FRemovedKeys] {
        try {
          WriteStore(file, sections, removed);
        } catch (const std::exception& e) {
          SaySaveTrouble(file, SaveTroubleText(e));
        }
      });
}

void TSettingsManager::EndBatch() {
  if (--FBatchDepth == 0 && FBatchModified) SaveBehind();
}

const TSettingsManager::TLines* TSettingsManager::FindIn(const TSections& Sections, StringView section) {
  // The file merges sections whose names differ only in letter case, so the
  // store must too: a value set under "application" in a file that says
  // "[Application]" is written into that section and has to read back.
  auto it = std::find_if(Sections.begin(), Sections.end(), [&](const auto& s) { return SameText(s.first, section); });
  return it == Sections.end() ? nullptr : &it->second;
}

TSettingsManager::TLines* TSettingsManager::FindSection(StringView section) {
  return const_cast<TLines*>(FindIn(FSections, section));
}

const TSettingsManager::TLines* TSettingsManager::FindSection(StringView section) const {
  return const_cast<TSettingsManager*>(this)->FindSection(section);
}

bool TSettingsManager::TryGetSetting(StringView section, StringView key, String& value) const {
  const TLines* lines = FindSection(section);
  if (!lines) return false;
  const auto line = FindLine(*lines, key);
  if (line == lines->end()) return false;
  value = String(ValueOf(*line));
  return true;
}

String TSettingsManager::GetSetting(StringView section, StringView key, StringView def) const {
  String value;
  return TryGetSetting(section, key, value) ? value : String(def);
}

int32_t TSettingsManager::GetSetting(StringView section, StringView key, int32_t def) const {
  String text;
  int32_t value;
  return TryGetSetting(section, key, text) && TryStrToInt(text, value) ? value : def;
}

bool TSettingsManager::GetSetting(StringView section, StringView key, bool def) const {
  String text;
  bool value;
  return TryGetSetting(section, key, text) && TryStrToBool(text, value) ? value : def;
}

void TSettingsManager::SetSetting(StringView section, StringView key, StringView value) {
  TLines* lines = FindSection(section);
  if (!lines) lines = &FSections.emplace_back(String(section), TLines()).second;
  const auto line = FindLine(*lines, key);
  std::erase_if(FRemovedKeys, [&](const auto& k) { return SameText(k.first, section) && SameText(k.second, key); });
  if (value.empty()) {
    if (line != lines->end()) lines->erase(line);
    FRemovedKeys.emplace_back(String(section), String(key));
  } else if (line != lines->end()) {
    // The name keeps the letter case it has: the file's own, whichever case
    // the caller asks with, and whenever the write behind happens.
    *line = String(NameOf(*line)) + u"=" + String(value);
  } else {
    lines->push_back(String(key) + u"=" + String(value));
  }
  if (!FSaveOnModify) return;
  // Never on the window thread: on a slow disk the replace's flush takes
  // seconds, and the window would wait for it at every change.
  if (FBatchDepth > 0)
    FBatchModified = true;
  else
    SaveBehind();
}

void TSettingsManager::SetSetting(StringView section, StringView key, int32_t value) {
  SetSetting(section, key, StringView(IntToStr(value)));
}

void TSettingsManager::SetSetting(StringView section, StringView key, bool value) {
  SetSetting(section, key, value ? StringView(u"-1") : StringView(u"0"));
}

}  // namespace typs
