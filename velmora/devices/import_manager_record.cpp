#include "velmora/devices/import_manager_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "libs/typs/date_time.h"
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

// The key of the line that keeps an inspection's latest confirmed copy.
constexpr std::string_view kLatestPrefix = "latest-";

}  // namespace

String NewerUnitKey(const TGUID& AUid) { return u"newer-unit-" + GUIDToString(AUid).substr(1, 36); }

int32_t TConfirmedArchives::Today() { return static_cast<int32_t>(typs::PresentUnixTime() / 86400); }

TConfirmedArchives::TConfirmedArchives(StringView APath) : FPath(APath) {
  Read();
  JudgeClock();
  // A line from before lines were dated counts as met today, and is
  // written with its day.
  for (auto& [key, entry] : FEntries)
    if (entry.Day < 0) entry.Day = FToday;
}

void TConfirmedArchives::JudgeClock() {
  // The record's days are those of imports that met its lines: a clock
  // before the latest of them, or far beyond it, is wrong (a flat clock
  // battery, a mistyped year). It is said, and no line of the record is
  // dated again nor the record written anew. New lines get the latest day
  // the record holds from a clock behind it; from one far ahead, its day:
  // that may be true (no import for a long time), and the next import, whose
  // clock is right, then finds nothing to say.
  const int32_t clock = Today();
  FToday = clock;
  if (FNewestDay < 0) return;
  const auto dayText = [](int32_t ADay) {
    const std::time_t t = static_cast<std::time_t>(ADay) * 86400;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    return Utf8ToString(text);
  };
  // A day of slack: the record counts days by UTC, and a clock set a few
  // minutes back near midnight is no wrong clock.
  if (clock < FNewestDay - 1)
    FClockWrong = Format(u"The computer's clock says %s, before the latest import that the record \"%s\" holds (%s).",
                         {dayText(clock), FPath, dayText(FNewestDay)});
  else if (clock > FNewestDay + MaxClockLeapDays)
    FClockWrong =
        Format(u"The computer's clock says %s, more than %d days after the latest import that the record \"%s\" "
               u"holds (%s).",
               {dayText(clock), MaxClockLeapDays, FPath, dayText(FNewestDay)});
  if (clock < FNewestDay) FToday = FNewestDay;
}

void TConfirmedArchives::Read() {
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

namespace {

std::string LineOf(const std::string& AKey, const TGUID& AUid, uint8_t AKind, int64_t ATime, int32_t ACount,
                   int32_t ADay) {
  std::string line = AKey + ' ' + StringToUtf8(GUIDToString(AUid));
  switch (AKind) {
    case 1: line += " older"; break;
    case 2: line += " sending"; break;
    case 3: line += " at=" + std::to_string(ATime) + '.' + std::to_string(ACount); break;
    default: break;
  }
  return line + " day=" + std::to_string(ADay) + '\n';
}

// "at=T.C": the time and entry count of a copy.
bool ParseCopy(std::string_view AText, int64_t& ATime, int32_t& ACount) {
  const size_t dot = AText.find('.');
  if (dot == std::string_view::npos) return false;
  int64_t time = 0, count = 0;
  if (!TryStrToInt64(Utf8ToString(AText.substr(0, dot)), time) ||
      !TryStrToInt64(Utf8ToString(AText.substr(dot + 1)), count) || time < 0 || count < 0 || count > INT32_MAX)
    return false;
  ATime = time;
  ACount = static_cast<int32_t>(count);
  return true;
}

}  // namespace

void TConfirmedArchives::ParseLine(std::string_view ALine) {
  // The key (digest and size, "-" between), then the uid in braces and the
  // words of the line in any order, or "gone". Anything else is a line cut
  // short or not ours.
  if (!ALine.empty() && ALine.back() == '\r') ALine.remove_suffix(1);
  std::vector<std::string_view> words;
  for (size_t start = 0; start <= ALine.size();) {
    const size_t space = std::min(ALine.find(' ', start), ALine.size());
    words.push_back(ALine.substr(start, space - start));
    start = space + 1;
  }
  if (words.size() < 2 || words[0].empty() || words[0].find('-') == std::string_view::npos) return;
  const std::string key(words[0]);
  if (words.size() == 2 && words[1] == "gone") {
    const auto it = FEntries.find(key);
    if (it == FEntries.end()) return;
    FLines -= it->second.Uids.size();
    FEntries.erase(it);
    return;
  }
  const auto uid = TryStringToGUID(Utf8ToString(words[1]));
  if (!uid) return;
  TUidEntry entry{*uid, TKind::Confirmed, {}};
  bool notSent = false;
  int32_t day = -1;
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "older") {
      entry.Kind = TKind::Older;
    } else if (words[i] == "sending") {
      entry.Kind = TKind::Sending;
    } else if (words[i] == "not-sent") {
      notSent = true;
    } else if (words[i].substr(0, 3) == "at=") {
      if (!ParseCopy(words[i].substr(3), entry.Copy.Time, entry.Copy.Count)) return;
      entry.Kind = TKind::Latest;
    } else if (words[i].substr(0, 4) == "day=") {
      day = StrToIntDef(Utf8ToString(words[i].substr(4)), -1);
      if (day < 0) return;
    } else {
      return;
    }
  }
  if (entry.Kind == TKind::Latest && key.rfind(kLatestPrefix, 0) != 0) return;
  if (notSent) {
    Drop(key, *uid, TKind::Sending);
    return;
  }
  // What the server confirmed is kept whatever the present time: only the
  // bound of the record's size lets lines go, those met longest ago first.
  // An undated line (-1) gets its day once the record is read.
  if (day < 0)
    FDirty = true;
  else
    FNewestDay = std::max(FNewestDay, day);
  if (entry.Kind == TKind::Confirmed) Drop(key, *uid, TKind::Sending);
  Keep(key, entry, day);
}

bool TConfirmedArchives::Keep(const std::string& AKey, const TUidEntry& AEntry, int32_t ADay) {
  const auto [it, added] = FEntries.try_emplace(AKey);
  TKeyEntry& entry = it->second;
  entry.Day = std::max(entry.Day, ADay);
  if (added) entry.Order = ++FOrder;
  for (TUidEntry& e : entry.Uids)
    if (e.Uid == AEntry.Uid && e.Kind == AEntry.Kind) {
      e.Copy = std::max(e.Copy, AEntry.Copy);
      return false;
    }
  entry.Uids.push_back(AEntry);
  ++FLines;
  return true;
}

void TConfirmedArchives::Drop(const std::string& AKey, const TGUID& AUid, TKind AKind) {
  const auto it = FEntries.find(AKey);
  if (it == FEntries.end()) return;
  auto& uids = it->second.Uids;
  const size_t before = uids.size();
  std::erase_if(uids, [&](const TUidEntry& e) { return e.Uid == AUid && e.Kind == AKind; });
  FLines -= before - uids.size();
  if (uids.empty()) FEntries.erase(it);
}

String TConfirmedArchives::KeyOf(StringView AFile) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(SysPath(AFile), ec);
  if (ec) throw EFOpenError(Format(u"Cannot open file \"%s\". %s", {String(AFile), Utf8ToString(ec.message())}));
  return ContentKey(platform::net::MD5FileHashAsHex(AFile), size);
}

const TConfirmedArchives::TUidEntry* TConfirmedArchives::Find(StringView AKey, const TGUID& AUid, TKind AKind) const {
  const auto it = FEntries.find(StringToUtf8(AKey));
  if (it == FEntries.end()) return nullptr;
  for (const TUidEntry& e : it->second.Uids)
    if (e.Uid == AUid && e.Kind == AKind) return &e;
  return nullptr;
}

bool TConfirmedArchives::Has(StringView AKey, const TGUID& AUid) const {
  return Find(AKey, AUid, TKind::Confirmed) != nullptr;
}

bool TConfirmedArchives::HasOlder(StringView AKey, const TGUID& AUid) const {
  return Find(AKey, AUid, TKind::Older) != nullptr;
}

bool TConfirmedArchives::IsSending(StringView AKey, const TGUID& AUid) const {
  return Find(AKey, AUid, TKind::Sending) != nullptr;
}

bool TConfirmedArchives::Latest(const TGUID& AUid, TCopyTime& ACopy) const {
  const String key = Utf8ToString(std::string(kLatestPrefix)) + GUIDToString(AUid).substr(1, 36);
  const TUidEntry* e = Find(key, AUid, TKind::Latest);
  if (e) ACopy = e->Copy;
  return e != nullptr;
}

void TConfirmedArchives::Seen(StringView AKey) {
  // Under a wrong clock a day tells nothing: the lines keep theirs.
  if (!FClockWrong.empty()) return;
  const auto it = FEntries.find(StringToUtf8(AKey));
  if (it == FEntries.end()) return;
  // Written only once a month of days has passed: content met at every
  // import costs nothing each time.
  if (it->second.Day >= FToday - 30) return;
  const int32_t former = it->second.Day;
  it->second.Day = FToday;
  std::string lines;
  for (const TUidEntry& e : it->second.Uids)
    lines += LineOf(it->first, e.Uid, static_cast<uint8_t>(e.Kind), e.Copy.Time, e.Copy.Count, FToday);
  try {
    Append(lines);
  } catch (...) {
    it->second.Day = former;
    throw;
  }
}

void TConfirmedArchives::AddLine(const std::string& AKey, const TUidEntry& AEntry) {
  // The change is made in memory and undone when the file does not take it.
  const auto it = FEntries.find(AKey);
  const bool existed = it != FEntries.end();
  TKeyEntry former;
  if (existed) former = it->second;
  const size_t lines = FLines;
  const uint64_t order = FOrder;
  if (AEntry.Kind == TKind::Confirmed) Drop(AKey, AEntry.Uid, TKind::Sending);
  Keep(AKey, AEntry, FToday);
  try {
    Append(LineOf(AKey, AEntry.Uid, static_cast<uint8_t>(AEntry.Kind), AEntry.Copy.Time, AEntry.Copy.Count, FToday));
  } catch (...) {
    if (existed)
      FEntries[AKey] = former;
    else
      FEntries.erase(AKey);
    FLines = lines;
    FOrder = order;
    throw;
  }
}

void TConfirmedArchives::Add(StringView AKey, const TGUID& AUid) {
  if (Has(AKey, AUid)) return;
  AddLine(StringToUtf8(AKey), {AUid, TKind::Confirmed, {}});
}

void TConfirmedArchives::AddOlder(StringView AKey, const TGUID& AUid) {
  if (HasOlder(AKey, AUid)) return;
  AddLine(StringToUtf8(AKey), {AUid, TKind::Older, {}});
}

void TConfirmedArchives::BeginSending(StringView AKey, const TGUID& AUid) {
  if (IsSending(AKey, AUid)) return;
  AddLine(StringToUtf8(AKey), {AUid, TKind::Sending, {}});
}

void TConfirmedArchives::EndSending(StringView AKey, const TGUID& AUid) {
  if (!IsSending(AKey, AUid)) return;
  const std::string key = StringToUtf8(AKey);
  Append(key + ' ' + StringToUtf8(GUIDToString(AUid)) + " not-sent\n");
  Drop(key, AUid, TKind::Sending);
}

void TConfirmedArchives::SetLatest(const TGUID& AUid, const TCopyTime& ACopy) {
  TCopyTime kept;
  if (Latest(AUid, kept) && kept >= ACopy) return;
  AddLine(std::string(kLatestPrefix) + StringToUtf8(GUIDToString(AUid).substr(1, 36)), {AUid, TKind::Latest, ACopy});
}

TConfirmedArchives::TAppendFile::~TAppendFile() { Close(); }

TConfirmedArchives::TAppendFile& TConfirmedArchives::TAppendFile::operator=(TAppendFile&& AOther) noexcept {
  if (this != &AOther) {
    Close();
    Fd = AOther.Fd;
    AOther.Fd = -1;
  }
  return *this;
}

void TConfirmedArchives::TAppendFile::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

int TConfirmedArchives::AppendFd() {
  // Opened once for the appends of an import; opened again when something
  // has taken the record's name meanwhile (written anew, removed).
  if (FAppend.Fd >= 0) {
    struct stat held {}, named {};
    if (::fstat(FAppend.Fd, &held) == 0 && ::lstat(SysPath(FPath).c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return FAppend.Fd;
    FAppend.Close();
  }
  ForceDirectories(ExtractFileDir(FPath));
  FAppend.Fd = OpenRecord(FPath, O_WRONLY | O_APPEND | O_CREAT, false);
  return FAppend.Fd;
}

void TConfirmedArchives::Append(std::string_view ALines) {
  const int fd = AppendFd();
  // A line that a crash cut short is ended first, so that it spoils no other.
  const std::string text = (FEndsMidLine ? "\n" : "") + std::string(ALines);
  WriteAll(fd, text, FPath);
  FEndsMidLine = false;
  FFileBytes += text.size();
  FFileLines += static_cast<size_t>(std::count(ALines.begin(), ALines.end(), '\n'));
}

void TConfirmedArchives::Flush() {
  // Once in many imports: the lines that no longer count (met again, too
  // old, cut short, ended) have come to outweigh those that do, or the file
  // nears what a reading takes in.
  // Never under a wrong clock: the record stays as it is until one that can
  // be believed.
  if (!FClockWrong.empty()) return;
  if (FDirty || FFileLines > 2 * FLines + 1000 || FFileBytes > MaxRecordBytes / 4 * 3) Rewrite();
}

void TConfirmedArchives::Rewrite() {
  // From what the file holds now, not from what this one read at its start.
  TConfirmedArchives disk(FPath);
  disk.WriteAnew();
  *this = std::move(disk);
}

void TConfirmedArchives::WriteAnew() {
  // Oldest first, as appending leaves them.
  std::vector<std::map<std::string, TKeyEntry>::iterator> order;
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it) order.push_back(it);
  std::sort(order.begin(), order.end(), [](const auto& l, const auto& r) {
    return std::tie(l->second.Day, l->second.Order) < std::tie(r->second.Day, r->second.Order);
  });
  std::vector<std::string> texts(order.size());
  uint64_t all = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& [key, entry] = *order[i];
    for (const TUidEntry& e : entry.Uids)
      texts[i] += LineOf(key, e.Uid, static_cast<uint8_t>(e.Kind), e.Copy.Time, e.Copy.Count, entry.Day);
    all += texts[i].size();
  }
  // No more is written than a reading takes in; near that bound, the lines
  // met longest ago go, down to half of it, so that the next imports append
  // for a long while before the record is written anew.
  const uint64_t limit = all > MaxRecordBytes / 4 * 3 ? MaxRecordBytes / 2 : MaxRecordBytes;
  uint64_t bytes = 0;
  size_t first = order.size();
  for (; first > 0; --first) {
    if (bytes + texts[first - 1].size() > limit) break;
    bytes += texts[first - 1].size();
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
