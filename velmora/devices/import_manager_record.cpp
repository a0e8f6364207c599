#include "velmora/devices/import_manager_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "velmora/devices/stick_files.h"

namespace velmora {

using namespace platform::rtl;

namespace {

constexpr size_t kMaxLine = 256;  // a line of ours is under 100 bytes

String Errno(int AError) { return Utf8ToString(std::strerror(AError)); }

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Opens the record itself, never what a link in its place points at, and
// only as a regular file: a pipe there must not hang the import, nor a
// device feed it for ever.
int OpenRecord(const String& APath, int AFlags, bool AMissingIsEmpty) {
  const int fd = ::open(SysPath(APath).c_str(), AFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ENOENT && AMissingIsEmpty) return -1;
    throw EFOpenError(Format(u"Cannot open file \"%s\": %s", {APath, errno == ELOOP ? String(u"it is a link, which is not followed.") : Errno(errno)}));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EFOpenError(Format(u"Cannot open file \"%s\": it is not a regular file.", {APath}));
  }
  ::fcntl(fd, F_SETFL, AFlags & O_APPEND);
  return fd;
}

void WriteAll(int AFd, std::string_view ABytes, const String& APath) {
  while (!ABytes.empty()) {
    const ssize_t n = ::write(AFd, ABytes.data(), ABytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError(Format(u"Cannot write to file \"%s\": %s", {APath, Errno(errno)}));
    ABytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string LineOf(const std::string& AKey, const TGUID& AUid, bool AOlder, int32_t ADay) {
  return AKey + ' ' + StringToUtf8(GUIDToString(AUid)) + (AOlder ? " older" : "") + " day=" + std::to_string(ADay) +
         '\n';
}

}  // namespace

String NewerUnitKey(const TGUID& AUid) { return u"newer-unit-" + GUIDToString(AUid).substr(1, 36); }

int32_t TConfirmedArchives::Today() {
  using namespace std::chrono;
  return static_cast<int32_t>(duration_cast<hours>(system_clock::now().time_since_epoch()).count() / 24);
}

TConfirmedArchives::TConfirmedArchives(StringView APath) : FPath(APath), FToday(Today()) {
  TFd file{OpenRecord(FPath, O_RDONLY, true)};
  if (file.Fd < 0) return;
  struct stat st {};
  ::fstat(file.Fd, &st);
  // A record of ours never grows beyond the cap: of a larger one the newest
  // lines, at its end, are read, and the record is written anew.
  bool skipFirst = false;
  if (static_cast<uint64_t>(st.st_size) > MaxRecordBytes) {
    ::lseek(file.Fd, static_cast<off_t>(static_cast<uint64_t>(st.st_size) - MaxRecordBytes), SEEK_SET);
    skipFirst = FDirty = true;
  }
  std::string line;
  bool overlong = skipFirst;
  char buffer[65536];
  while (FFileBytes < MaxRecordBytes) {
    const ssize_t n =
        ::read(file.Fd, buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, MaxRecordBytes - FFileBytes)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(Format(u"Cannot read file \"%s\": %s", {FPath, Errno(errno)}));
    if (n == 0) break;
    FFileBytes += static_cast<uint64_t>(n);
    for (std::string_view rest(buffer, static_cast<size_t>(n)); !rest.empty();) {
      const size_t end = rest.find('\n');
      const std::string_view piece = rest.substr(0, end);
      if (!overlong && line.size() + piece.size() <= kMaxLine)
        line.append(piece);
      else
        overlong = true;
      if (end == std::string_view::npos) break;
      if (!overlong) ParseLine(line);
      ++FFileLines;
      line.clear();
      overlong = false;
      rest.remove_prefix(end + 1);
    }
  }
  // A line cut short (what remains of it may still be read whole: its uid
  // is checked) is ended by the next line appended.
  FEndsMidLine = !line.empty() || overlong;
  if (FEndsMidLine) {
    if (!overlong) ParseLine(line);
    ++FFileLines;
  }
}

void TConfirmedArchives::ParseLine(std::string_view ALine) {
  // The key (digest and size, "-" between), then the uid in braces, "older"
  // and "day=N" in any order, or "gone". Anything else is a line cut short
  // or not ours.
  if (!ALine.empty() && ALine.back() == '\r') ALine.remove_suffix(1);
  std::vector<std::string_view> words;
  for (size_t start = 0; start <= ALine.size();) {
    const size_t space = std::min(ALine.find(' ', start), ALine.size());
    words.push_back(ALine.substr(start, space - start));
    start = space + 1;
  }
  if (words.size() < 2 || words[0].empty() || words[0].find('-') == std::string_view::npos) return;
  if (words.size() == 2 && words[1] == "gone") {
    const auto it = FEntries.find(std::string(words[0]));
    if (it == FEntries.end()) return;
    FLines -= it->second.Uids.size();
    FEntries.erase(it);
    return;
  }
  const auto uid = TryStringToGUID(Utf8ToString(words[1]));
  if (!uid) return;
  bool older = false;
  int32_t day = -1;
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "older") {
      older = true;
    } else if (words[i].substr(0, 4) == "day=") {
      day = StrToIntDef(Utf8ToString(words[i].substr(4)), -1);
      if (day < 0) return;
    } else {
      return;
    }
  }
  // A line from before lines were dated counts from today, and is written
  // with its day.
  if (day < 0 || day > FToday) {
    day = FToday;
    FDirty = true;
  }
  if (day < FToday - MaxRecordAgeDays) return;
  const auto [it, added] = FEntries.try_emplace(std::string(words[0]));
  TKeyEntry& entry = it->second;
  entry.Day = std::max(entry.Day, day);
  if (added) entry.Order = ++FOrder;
  for (const TUidEntry& e : entry.Uids)
    if (e.Uid == *uid && e.Older == older) return;
  entry.Uids.push_back({*uid, older});
  ++FLines;
}

String TConfirmedArchives::KeyOf(StringView AArchiveFile) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(SysPath(AArchiveFile), ec);
  if (ec) throw EFOpenError(Format(u"Cannot open file \"%s\". %s", {String(AArchiveFile), Utf8ToString(ec.message())}));
  return ContentKey(platform::net::MD5FileHashAsHex(AArchiveFile), size);
}

bool TConfirmedArchives::Holds(StringView AKey, const TGUID& AUid, bool AOlder) const {
  const auto it = FEntries.find(StringToUtf8(AKey));
  if (it == FEntries.end()) return false;
  return std::any_of(it->second.Uids.begin(), it->second.Uids.end(),
                     [&](const TUidEntry& e) { return e.Uid == AUid && e.Older == AOlder; });
}

bool TConfirmedArchives::Has(StringView AKey, const TGUID& AUid) const { return Holds(AKey, AUid, false); }

bool TConfirmedArchives::HasOlder(StringView AKey, const TGUID& AUid) const { return Holds(AKey, AUid, true); }

void TConfirmedArchives::Seen(StringView AKey) {
  const auto it = FEntries.find(StringToUtf8(AKey));
  if (it == FEntries.end()) return;
  // Written only once a month of days has passed: a file met at every import
  // costs nothing each time.
  if (it->second.Day >= FToday - 30) return;
  const int32_t former = it->second.Day;
  it->second.Day = FToday;
  std::string lines;
  for (const TUidEntry& e : it->second.Uids) lines += LineOf(it->first, e.Uid, e.Older, FToday);
  try {
    Append(lines);
  } catch (...) {
    it->second.Day = former;
    throw;
  }
}

void TConfirmedArchives::Add(StringView AKey, const TGUID& AUid) { Add(AKey, AUid, false); }

void TConfirmedArchives::AddOlder(StringView AKey, const TGUID& AUid) { Add(AKey, AUid, true); }

void TConfirmedArchives::Add(StringView AKey, const TGUID& AUid, bool AOlder) {
  if (Holds(AKey, AUid, AOlder)) return;
  const std::string key = StringToUtf8(AKey);
  const auto [it, added] = FEntries.try_emplace(key);
  TKeyEntry& entry = it->second;
  entry.Uids.push_back({AUid, AOlder});
  entry.Day = FToday;
  if (added) entry.Order = ++FOrder;
  ++FLines;
  try {
    Append(LineOf(key, AUid, AOlder, FToday));
  } catch (...) {
    auto& uids = it->second.Uids;
    uids.pop_back();
    --FLines;
    if (uids.empty()) FEntries.erase(it);
    throw;
  }
}

void TConfirmedArchives::Forget(const std::vector<String>& AKeys) {
  std::string lines;
  for (const String& key : AKeys) {
    const auto it = FEntries.find(StringToUtf8(key));
    if (it == FEntries.end()) continue;
    lines += it->first + " gone\n";
    FLines -= it->second.Uids.size();
    FEntries.erase(it);
  }
  if (lines.empty()) return;
  try {
    Append(lines);
  } catch (...) {
    // The file still holds them: the next Flush writes it without them.
    FDirty = true;
    throw;
  }
}

void TConfirmedArchives::Append(std::string_view ALines) {
  ForceDirectories(ExtractFileDir(FPath));
  TFd file{OpenRecord(FPath, O_WRONLY | O_APPEND | O_CREAT, false)};
  // A line that a crash cut short is ended first, so that it spoils no other.
  const std::string text = (FEndsMidLine ? "\n" : "") + std::string(ALines);
  WriteAll(file.Fd, text, FPath);
  FEndsMidLine = false;
  FFileBytes += text.size();
  FFileLines += static_cast<size_t>(std::count(ALines.begin(), ALines.end(), '\n'));
}

void TConfirmedArchives::Flush() {
  // Once in many imports: the lines that no longer count (gone, met again,
  // too old, cut short) have come to outweigh those that do, or the file
  // nears what a reading takes in.
  if (FDirty || FFileLines > 2 * FLines + 1000 || FFileBytes > MaxRecordBytes / 4 * 3) Rewrite();
}

void TConfirmedArchives::Rewrite() {
  // Oldest first, as appending leaves them.
  std::vector<std::map<std::string, TKeyEntry>::iterator> order;
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it) order.push_back(it);
  std::sort(order.begin(), order.end(), [](const auto& l, const auto& r) {
    return std::tie(l->second.Day, l->second.Order) < std::tie(r->second.Day, r->second.Order);
  });
  // No more is written than a reading takes in: of a longer record the
  // oldest lines would be lost at the next reading all the same.
  std::vector<std::string> texts(order.size());
  uint64_t bytes = 0;
  size_t first = order.size();
  for (; first > 0; --first) {
    const auto& [key, entry] = *order[first - 1];
    std::string& text = texts[first - 1];
    for (const TUidEntry& e : entry.Uids) text += LineOf(key, e.Uid, e.Older, entry.Day);
    if (bytes + text.size() > MaxRecordBytes) break;
    bytes += text.size();
  }
  for (size_t i = 0; i < first; ++i) {
    FLines -= order[i]->second.Uids.size();
    FEntries.erase(order[i]);
  }
  std::string text;
  text.reserve(bytes);
  for (size_t i = first; i < texts.size(); ++i) text += texts[i];
  ForceDirectories(ExtractFileDir(FPath));
  // A new file beside the record, made afresh (never through a link), then
  // renamed over it: a link in the record's place is replaced, not followed.
  const String temp = FPath + u".tmp~";
  const std::string tempPath = SysPath(temp);
  ::unlink(tempPath.c_str());
  TFd file{::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.Fd < 0) throw EWriteError(Format(u"Cannot write to file \"%s\": %s", {FPath, Errno(errno)}));
  try {
    WriteAll(file.Fd, text, FPath);
    if (::fsync(file.Fd) != 0) throw EWriteError(Format(u"Cannot write to file \"%s\": %s", {FPath, Errno(errno)}));
    if (::rename(tempPath.c_str(), SysPath(FPath).c_str()) != 0)
      throw EWriteError(Format(u"Cannot write to file \"%s\": %s", {FPath, Errno(errno)}));
  } catch (...) {
    ::unlink(tempPath.c_str());
    throw;
  }
  FDirty = false;
  FEndsMidLine = false;
  FFileLines = FLines;
  FFileBytes = text.size();
}

}  // namespace velmora
