#include "libs/typs/settings_manager.h"

#include <algorithm>

#include "libs/typs/eventlog.h"
#include "libs/typs/settings_writer.h"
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

}  // namespace

TSettingsManager::TSettingsManager(String AFileName, bool ASaveOnModify, bool ASaveOnDestroy,
                                   String ASystemFallbackFileName)
    : FUserFileName(std::move(AFileName)),
      FSaveOnDestroy(ASaveOnDestroy && !ASaveOnModify),
      FSaveOnModify(ASaveOnModify) {
  // Another store of the same file may still be writing it behind.
  TSettingsWriter::Instance().Flush(FUserFileName);
  if (!FileExists(FUserFileName) && !ASystemFallbackFileName.empty() && FileExists(ASystemFallbackFileName))
    FFileName = std::move(ASystemFallbackFileName);
  else
    FFileName = FUserFileName;
  LoadFromDisk();
}

TSettingsManager::~TSettingsManager() {
  // The last write of the run must be on disk before the program ends.
  if (FBatchModified) SaveBehind();
  TSettingsWriter::Instance().Flush(FUserFileName);
  if (!FSaveOnDestroy) return;
  try {
    SaveToDisk();
  } catch (const std::exception& e) {
    LogSwallowedException(u"GENERAL", u"Saving " + FUserFileName, e);
  }
}

void TSettingsManager::LoadFromDisk() {
  TSettingsWriter::Instance().Flush(FUserFileName);
  FSections.clear();
  FRemovedKeys.clear();
  if (!FileExists(FFileName)) return;
  const TMemIniFile ini(FFileName);
  std::vector<String> names;
  ini.ReadSections(names);
  for (const String& name : names) {
    TLines lines;
    ini.ReadSectionValues(name, lines);
    FSections.emplace_back(name, std::move(lines));
  }
}

void TSettingsManager::WriteStore(const String& fileName, const TSections& sections, const TKeys& removedKeys) {
  TMemIniFile ini(fileName);
  for (const auto& [section, lines] : sections)
    for (const String& line : lines) ini.WriteString(section, NameOf(line), ValueOf(line));
  for (const auto& [section, key] : removedKeys) ini.DeleteKey(section, key);
  ini.UpdateFile();
}

void TSettingsManager::SaveToDisk() {
  // A write behind still running would otherwise land after this one.
  TSettingsWriter::Instance().Flush(FUserFileName);
  WriteStore(FUserFileName, FSections, FRemovedKeys);
  FRemovedKeys.clear();
  FFileName = FUserFileName;
  FBatchModified = false;
}

void TSettingsManager::SaveBehind() {
  FBatchModified = false;
  FFileName = FUserFileName;
  TSettingsWriter::Instance().WriteBehind(
      FUserFileName, [file = FUserFileName, sections = FSections, removed = FRemovedKeys] {
        try {
          WriteStore(file, sections, removed);
        } catch (const std::exception& e) {
          LogSwallowedException(u"GENERAL", u"Saving " + file, e);
        }
      });
}

void TSettingsManager::EndBatch() {
  if (--FBatchDepth == 0 && FBatchModified) SaveBehind();
}

TSettingsManager::TLines* TSettingsManager::FindSection(StringView section) {
  auto it = std::find_if(FSections.begin(), FSections.end(), [&](const auto& s) { return s.first == section; });
  return it == FSections.end() ? nullptr : &it->second;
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
    *line = String(key) + u"=" + String(value);
  } else {
    lines->push_back(String(key) + u"=" + String(value));
  }
  if (!FSaveOnModify) return;
  if (FBatchDepth > 0)
    FBatchModified = true;
  else
    SaveToDisk();
}

void TSettingsManager::SetSetting(StringView section, StringView key, int32_t value) {
  SetSetting(section, key, StringView(IntToStr(value)));
}

void TSettingsManager::SetSetting(StringView section, StringView key, bool value) {
  SetSetting(section, key, value ? StringView(u"-1") : StringView(u"0"));
}

}  // namespace typs
