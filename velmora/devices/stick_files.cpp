#include "velmora/devices/stick_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"

namespace velmora {

using namespace platform::rtl;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

String Errno(int AError) { return Utf8ToString(std::strerror(AError)); }

[[noreturn]] void Refuse(const String& APath, StringView AReason) {
  throw EMemoryStickError(Format(u"Refused \"%s\" on the memory stick: %s", {APath, String(AReason)}));
}

std::vector<std::string> SplitRelative(StringView ARel, const String& AFull) {
  std::vector<std::string> names;
  const std::string rel = StringToUtf8(ARel);
  size_t start = 0;
  while (start <= rel.size() && !rel.empty()) {
    const size_t slash = rel.find('/', start);
    const std::string name = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
      Refuse(AFull, u"the name is not a plain name.");
    names.push_back(name);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return names;
}

TStickEntryKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return TStickEntryKind::File;
  if (S_ISDIR(st.st_mode)) return TStickEntryKind::Folder;
  return TStickEntryKind::Other;
}

String Why(int AError) {
  // A link met with O_NOFOLLOW fails with ELOOP (ENOTDIR for a folder).
  return AError == ELOOP ? String(u"it is a link, which is not followed.") : Errno(AError);
}

void WriteAll(int AFd, const char* AData, size_t ASize, const String& APath) {
  while (ASize > 0) {
    const ssize_t n = ::write(AFd, AData, ASize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EMemoryStickError(Format(u"Cannot write to file \"%s\": %s", {APath, Errno(errno)}));
    AData += n, ASize -= static_cast<size_t>(n);
  }
}

// Writes a file of the folder AParent through a temporary file beside it,
// renamed over the target only once it is whole and on the medium: a stick
// that runs full or is pulled out keeps the former file (or none), never a
// cut one. The target itself is never opened, so a link there is refused
// and never followed; the temporary file is created afresh (O_EXCL) and
// removed again on any failure.
void ReplaceFile(int AParent, const std::string& AName, const String& AFull, const std::function<void(int)>& AFill) {
  struct stat st {};
  if (::fstatat(AParent, AName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) Refuse(AFull, Why(ELOOP));
    if (S_ISDIR(st.st_mode)) Refuse(AFull, u"it is a folder, not a file.");
    if (!S_ISREG(st.st_mode)) Refuse(AFull, u"it is not a regular file.");
  }
  const std::string temp = "." + AName + ".partial";
  // One left by a program that stopped half-way (or put there): removed
  // as an entry, never followed.
  if (::unlinkat(AParent, temp.c_str(), 0) != 0 && errno != ENOENT)
    throw EMemoryStickError(Format(u"Cannot write to file \"%s\": %s", {AFull, Errno(errno)}));
  TStickFd file(::openat(AParent, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.Valid()) throw EMemoryStickError(Format(u"Cannot write to file \"%s\": %s", {AFull, Errno(errno)}));
  try {
    AFill(file.Get());
    if (::fsync(file.Get()) != 0 && errno != EINVAL)
      throw EMemoryStickError(Format(u"Cannot write to file \"%s\": %s", {AFull, Errno(errno)}));
    if (::close(file.Release()) != 0)
      throw EMemoryStickError(Format(u"Cannot write to file \"%s\": %s", {AFull, Errno(errno)}));
    if (::renameat(AParent, temp.c_str(), AParent, AName.c_str()) != 0)
      throw EMemoryStickError(Format(u"Cannot write to file \"%s\": %s", {AFull, Errno(errno)}));
  } catch (...) {
    ::unlinkat(AParent, temp.c_str(), 0);
    throw;
  }
}

}  // namespace

String ShownName(StringView AName) {
  String out(AName);
  for (char16_t& c : out)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
        (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
      c = u'\uFFFD';
  return out;
}

String ContentKey(StringView ADigestHex, uint64_t ASize) {
  return String(ADigestHex) + u"-" + IntToStr(static_cast<int64_t>(ASize));
}

String ContentKeyOfBytes(std::string_view ABytes) {
  return ContentKey(platform::net::MD5HashAsHex(ABytes), ABytes.size());
}

TStickFd::~TStickFd() {
  if (FFd >= 0) ::close(FFd);
}

TStickFd& TStickFd::operator=(TStickFd&& o) noexcept {
  if (this != &o) {
    if (FFd >= 0) ::close(FFd);
    FFd = o.FFd;
    o.FFd = -1;
  }
  return *this;
}

TStickFiles::TStickFiles(StringView ARoot) : FRoot(IncludeTrailingPathDelimiter(ARoot)) {
  if (ARoot.empty()) throw EMemoryStickError(u"The memory stick is no longer attached.");
  // The root is the mount point that the mount table named: opened as it is.
  FRootFd = TStickFd(::open(SysPath(FRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!FRootFd.Valid())
    throw EMemoryStickError(Format(u"Cannot open the memory stick \"%s\": %s", {FRoot, Errno(errno)}));
}

String TStickFiles::Path(StringView ARel) const { return FRoot + String(ARel); }

TStickFd TStickFiles::OpenFolder(StringView ARel, bool ACreate) const {
  const String full = Path(ARel);
  TStickFd current(::dup(FRootFd.Get()));
  // The path up to the name being opened: a refusal names the part of the
  // path that is refused, not the path asked for.
  String reached = FRoot;
  for (const std::string& name : SplitRelative(ARel, full)) {
    if (reached.size() > FRoot.size()) reached += u'/';
    reached += Utf8ToString(name);
    int fd = ::openat(current.Get(), name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && ACreate) {
      if (::mkdirat(current.Get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        throw EMemoryStickError(Format(u"Cannot create directory \"%s\": %s", {reached, Errno(errno)}));
      fd = ::openat(current.Get(), name.c_str(), kFolderFlags);
    }
    if (fd < 0) {
      const int error = errno;
      struct stat st {};
      const bool exists = ::fstatat(current.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      // A link met with O_NOFOLLOW fails with ELOOP, or with ENOTDIR as it is no folder.
      if (error == ELOOP || (exists && S_ISLNK(st.st_mode))) Refuse(reached, Why(ELOOP));
      if (!ACreate) return TStickFd();  // a lookup: nothing there to open
      if (exists && !S_ISDIR(st.st_mode))
        Refuse(reached, S_ISREG(st.st_mode) ? u"it is a file, not a folder." : u"it is not a folder.");
      throw EMemoryStickError(Format(u"Cannot create directory \"%s\": %s", {reached, Errno(error)}));
    }
    current = TStickFd(fd);
  }
  return current;
}

TStickFd TStickFiles::OpenParent(StringView ARel, bool ACreate, std::string& AName) const {
  const String rel(ARel);
  const size_t slash = rel.rfind(u'/');
  const String folder = slash == String::npos ? String() : rel.substr(0, slash);
  const String name = slash == String::npos ? rel : rel.substr(slash + 1);
  const auto names = SplitRelative(name, Path(ARel));
  if (names.size() != 1) Refuse(Path(ARel), u"the name is not a plain name.");
  AName = names[0];
  return OpenFolder(folder, ACreate);
}

bool TStickFiles::Stat(StringView ARel, TStickEntry& AEntry) const {
  std::string name;
  const TStickFd parent = OpenParent(ARel, false, name);
  struct stat st {};
  if (!parent.Valid() || ::fstatat(parent.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  AEntry.Name = Utf8ToString(name);
  AEntry.Kind = KindOf(st);
  AEntry.Size = static_cast<uint64_t>(st.st_size);
  AEntry.Link = S_ISLNK(st.st_mode);
  return true;
}

bool TStickFiles::IsFolder(StringView ARel) const {
  if (ARel.empty()) return true;
  TStickEntry e;
  return Stat(ARel, e) && e.Kind == TStickEntryKind::Folder;
}

bool TStickFiles::IsFile(StringView ARel) const {
  TStickEntry e;
  return Stat(ARel, e) && e.Kind == TStickEntryKind::File;
}

std::vector<TStickEntry> TStickFiles::List(StringView ARel) const {
  std::vector<TStickEntry> entries;
  TStickFd folder = OpenFolder(ARel, false);
  if (!folder.Valid()) return entries;
  const int fd = ::dup(folder.Get());
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return entries;
  }
  while (const dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(folder.Get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const String name = Utf8ToString(d->d_name);
    entries.push_back({name, KindOf(st), static_cast<uint64_t>(st.st_size), S_ISLNK(st.st_mode),
                       StringToUtf8(name) == d->d_name});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const TStickEntry& l, const TStickEntry& r) { return l.Name < r.Name; });
  return entries;
}

TStickFd TStickFiles::OpenRegular(StringView ARel, uint64_t AMax, bool AWhole) const {
  const String full = Path(ARel);
  std::string name;
  const TStickFd parent = OpenParent(ARel, false, name);
  if (!parent.Valid()) throw EMemoryStickError(Format(u"Cannot open file \"%s\": %s", {full, Errno(ENOENT)}));
  // O_NONBLOCK: a pipe or device put there must not hang the open.
  TStickFd file(::openat(parent.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.Valid()) Refuse(full, Why(errno));
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) Refuse(full, Errno(errno));
  if (S_ISDIR(st.st_mode)) Refuse(full, u"it is a folder, not a file.");
  if (!S_ISREG(st.st_mode)) Refuse(full, u"it is not a regular file.");
  if (AWhole && static_cast<uint64_t>(st.st_size) > AMax)
    Refuse(full, Format(u"it is larger than %d bytes.", {static_cast<int64_t>(AMax)}));
  ::fcntl(file.Get(), F_SETFL, 0);
  return file;
}

std::string TStickFiles::ReadFile(StringView ARel, uint64_t AMax) const {
  const TStickFd file = OpenRegular(ARel, AMax, true);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EMemoryStickError(Format(u"Cannot read file \"%s\": %s", {Path(ARel), Errno(errno)}));
    if (n == 0) break;
    // A file that grows while it is read is held to the same cap.
    if (bytes.size() + static_cast<size_t>(n) > AMax)
      Refuse(Path(ARel), Format(u"it is larger than %d bytes.", {static_cast<int64_t>(AMax)}));
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::string TStickFiles::ReadHead(StringView ARel, uint64_t AMax) const {
  const TStickFd file = OpenRegular(ARel, AMax, false);
  std::string bytes(AMax, '\0');
  size_t held = 0;
  while (held < AMax) {
    const ssize_t n = ::read(file.Get(), bytes.data() + held, AMax - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EMemoryStickError(Format(u"Cannot read file \"%s\": %s", {Path(ARel), Errno(errno)}));
    if (n == 0) break;
    held += static_cast<size_t>(n);
  }
  bytes.resize(held);
  return bytes;
}

void TStickFiles::WriteFile(StringView ARel, std::string_view ABytes, bool ACreateFolders) const {
  const String full = Path(ARel);
  std::string name;
  const TStickFd parent = OpenParent(ARel, ACreateFolders, name);
  if (!parent.Valid()) throw EMemoryStickError(Format(u"Cannot write to file \"%s\": %s", {full, Errno(ENOENT)}));
  ReplaceFile(parent.Get(), name, full, [&](int AFd) { WriteAll(AFd, ABytes.data(), ABytes.size(), full); });
}

void TStickFiles::CopyIn(StringView ALocalSource, StringView ARel, bool ACreateFolders) const {
  const String full = Path(ARel);
  TStickFd source(::open(SysPath(ALocalSource).c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.Valid())
    throw EMemoryStickError(Format(u"Cannot open file \"%s\": %s", {String(ALocalSource), Errno(errno)}));
  std::string name;
  const TStickFd parent = OpenParent(ARel, ACreateFolders, name);
  if (!parent.Valid()) throw EMemoryStickError(Format(u"Cannot write to file \"%s\": %s", {full, Errno(ENOENT)}));
  ReplaceFile(parent.Get(), name, full, [&](int AFd) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::read(source.Get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        throw EMemoryStickError(Format(u"Cannot read file \"%s\": %s", {String(ALocalSource), Errno(errno)}));
      if (n == 0) break;
      WriteAll(AFd, buffer.data(), static_cast<size_t>(n), full);
    }
  });
}

void TStickFiles::CopyOut(StringView ARel, StringView ALocalTarget, uint64_t AMax) const {
  const TStickFd file = OpenRegular(ARel, AMax, true);
  TStickFd target(::open(SysPath(ALocalTarget).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!target.Valid())
    throw EMemoryStickError(Format(u"Cannot write to file \"%s\": %s", {String(ALocalTarget), Errno(errno)}));
  std::vector<char> buffer(1 << 20);
  uint64_t copied = 0;
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EMemoryStickError(Format(u"Cannot read file \"%s\": %s", {Path(ARel), Errno(errno)}));
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    if (copied > AMax) Refuse(Path(ARel), Format(u"it is larger than %d bytes.", {static_cast<int64_t>(AMax)}));
    WriteAll(target.Get(), buffer.data(), static_cast<size_t>(n), String(ALocalTarget));
  }
}

void TStickFiles::ForceFolders(StringView ARel) const {
  if (!OpenFolder(ARel, true).Valid())
    throw EMemoryStickError(Format(u"Cannot create directory \"%s\": %s", {Path(ARel), Errno(ENOTDIR)}));
}

bool TStickFiles::Delete(StringView ARel) const {
  std::string name;
  const TStickFd parent = OpenParent(ARel, false, name);
  if (!parent.Valid()) return false;
  if (::unlinkat(parent.Get(), name.c_str(), 0) == 0) return true;
  if (errno == ENOENT) return false;
  // A folder where a file is asked for is left alone, and said to be one.
  if (errno == EISDIR) Refuse(Path(ARel), u"it is a folder, not a file.");
  throw EMemoryStickError(Format(u"Cannot delete file \"%s\": %s", {Path(ARel), Errno(errno)}));
}

TDeleteIfContent TStickFiles::DeleteIfContent(StringView ARel, StringView AKey, uint64_t AMax) const {
  std::string name;
  const TStickFd parent = OpenParent(ARel, false, name);
  if (!parent.Valid()) return TDeleteIfContent::Gone;
  TStickFd file(::openat(parent.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.Valid()) {
    if (errno == ENOENT) return TDeleteIfContent::Gone;
    if (errno == ELOOP) return TDeleteIfContent::Changed;  // a link in its place
    throw EMemoryStickError(Format(u"Cannot read file \"%s\": %s", {Path(ARel), Errno(errno)}));
  }
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0)
    throw EMemoryStickError(Format(u"Cannot read file \"%s\": %s", {Path(ARel), Errno(errno)}));
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > AMax) return TDeleteIfContent::Changed;
  ::fcntl(file.Get(), F_SETFL, 0);
  platform::net::TMD5Stream digest;
  uint64_t size = 0;
  // On the stack: a megabyte taken from the heap and given back for every
  // file deleted made the process shrink its heap each time, which costs
  // every thread of it a flush of its address translations.
  char buffer[64 << 10];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EMemoryStickError(Format(u"Cannot read file \"%s\": %s", {Path(ARel), Errno(errno)}));
    if (n == 0) break;
    size += static_cast<uint64_t>(n);
    if (size > AMax) return TDeleteIfContent::Changed;
    digest.Update(std::string_view(buffer, static_cast<size_t>(n)));
  }
  if (ContentKey(digest.HexDigest(), size) != AKey) return TDeleteIfContent::Changed;
  // The name may have been given to another file while this one was read.
  struct stat now {};
  if (::fstatat(parent.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? TDeleteIfContent::Gone : TDeleteIfContent::Changed;
  if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return TDeleteIfContent::Changed;
  if (::unlinkat(parent.Get(), name.c_str(), 0) == 0) return TDeleteIfContent::Deleted;
  if (errno == ENOENT) return TDeleteIfContent::Gone;
  throw EMemoryStickError(Format(u"Cannot delete file \"%s\": %s", {Path(ARel), Errno(errno)}));
}

void TStickFiles::RemoveTree(StringView ARel) const {
  TStickEntry self;
  if (!Stat(ARel, self)) return;
  if (self.Kind == TStickEntryKind::Folder) {
    // Depth is bounded by the path length the system allows.
    for (const TStickEntry& e : List(ARel)) RemoveTree(String(ARel) + u"/" + e.Name);
    std::string name;
    const TStickFd parent = OpenParent(ARel, false, name);
    if (parent.Valid() && ::unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      throw EMemoryStickError(Format(u"Cannot delete directory \"%s\": %s", {Path(ARel), Errno(errno)}));
  } else {
    Delete(ARel);
  }
}

}  // namespace velmora
