#include "velmora/devices/import_manager_record.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"

namespace velmora {

using namespace platform::rtl;

namespace {

constexpr StringView kOlder = u" older";

// A line as written: the key (digest and size, "-" between), a space, a uid
// in braces, and " older" for an older copy. Anything else is a line cut
// short or not ours.
bool SplitRecordLine(std::string_view ALine, String& AKey, String& AUid) {
  if (!ALine.empty() && ALine.back() == '\r') ALine.remove_suffix(1);
  const size_t space = ALine.find(' ');
  if (space == std::string_view::npos || space == 0) return false;
  AKey = Utf8ToString(ALine.substr(0, space));
  std::string_view rest = ALine.substr(space + 1);
  const bool older = rest.size() > 6 && rest.substr(rest.size() - 6) == " older";
  if (older) rest.remove_suffix(6);
  const auto uid = TryStringToGUID(Utf8ToString(rest));
  if (!uid || AKey.find(u'-') == String::npos) return false;
  AUid = GUIDToString(*uid) + (older ? String(kOlder) : String());
  return true;
}

}  // namespace

TConfirmedArchives::TConfirmedArchives(StringView APath) : FPath(APath) {
  if (!FileExists(FPath)) return;
  const std::string text = ReadAllBytes(FPath);
  FEndsMidLine = !text.empty() && text.back() != '\n';
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    String key, uid;
    if (SplitRecordLine(std::string_view(text).substr(start, end - start), key, uid)) FEntries[key].insert(uid);
    start = end + 1;
  }
}

String TConfirmedArchives::KeyOf(StringView AArchiveFile) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(SysPath(AArchiveFile), ec);
  if (ec) throw EFOpenError(Format(u"Cannot open file \"%s\". %s", {String(AArchiveFile), Utf8ToString(ec.message())}));
  return platform::net::MD5FileHashAsHex(AArchiveFile) + u"-" + IntToStr(static_cast<int64_t>(size));
}

String TConfirmedArchives::KeyOfBytes(std::string_view ABytes) {
  return platform::net::MD5HashAsHex(ABytes) + u"-" + IntToStr(static_cast<int64_t>(ABytes.size()));
}

bool TConfirmedArchives::Has(StringView AKey, const TGUID& AUid) const {
  const auto it = FEntries.find(String(AKey));
  return it != FEntries.end() && it->second.count(GUIDToString(AUid)) > 0;
}

bool TConfirmedArchives::HasOlder(StringView AKey, const TGUID& AUid) const {
  const auto it = FEntries.find(String(AKey));
  return it != FEntries.end() && it->second.count(GUIDToString(AUid) + String(kOlder)) > 0;
}

std::vector<String> TConfirmedArchives::KeysOf(const TGUID& AUid) const {
  const String uid = GUIDToString(AUid);
  std::vector<String> keys;
  for (const auto& [key, uids] : FEntries)
    if (uids.count(uid) > 0) keys.push_back(key);
  return keys;
}

void TConfirmedArchives::Add(StringView AKey, const TGUID& AUid) { Append(AKey, GUIDToString(AUid)); }

void TConfirmedArchives::AddOlder(StringView AKey, const TGUID& AUid) {
  Append(AKey, GUIDToString(AUid) + String(kOlder));
}

void TConfirmedArchives::Append(StringView AKey, const String& AEntry) {
  const String& uid = AEntry;
  if (!FEntries[String(AKey)].insert(uid).second) return;
  ForceDirectories(ExtractFileDir(FPath));
  std::ofstream out(SysPath(FPath), std::ios::binary | std::ios::app);
  // A line that a crash cut short is ended first, so that it spoils no other.
  out << (FEndsMidLine ? "\n" : "") << StringToUtf8(AKey) << ' ' << StringToUtf8(uid) << '\n';
  out.flush();
  if (!out) {
    FEntries[String(AKey)].erase(uid);
    throw EWriteError(Format(u"Cannot write to file \"%s\".", {FPath}));
  }
  FEndsMidLine = false;
}

void TConfirmedArchives::Forget(const std::vector<String>& AKeys) {
  bool changed = false;
  for (const String& key : AKeys) changed = FEntries.count(key) > 0 || changed;
  if (!changed) return;
  std::string text;
  for (const auto& [key, uids] : FEntries) {
    if (std::find(AKeys.begin(), AKeys.end(), key) != AKeys.end()) continue;
    for (const String& uid : uids) text += StringToUtf8(key) + ' ' + StringToUtf8(uid) + '\n';
  }
  WriteAllBytesAtomic(FPath, text);
  for (const String& key : AKeys) FEntries.erase(key);
  FEndsMidLine = false;
}

}  // namespace velmora
