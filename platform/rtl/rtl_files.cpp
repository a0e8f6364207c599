/*
 * Wraps POSIX file calls, path handling and byte streams for callers that hold UTF-16 paths. Each
 * path passes through SysPath on its way to the system. The handle functions report failure by
 * return value and errno, which TFileStream and the whole-file helpers turn into exceptions.
 * TStream builds whole-count reads, writes and copying on the virtual Read, Write and Seek, so
 * files and memory buffers share that code. Atomic writing and the removal of stale temporaries
 * depend on one name pattern, so a change to either needs the other.
 */
#include "platform/rtl/rtl_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/rtl/rtl_exception.h"

namespace platform::rtl {

std::string SysPath(StringView path) { return StringToUtf8(path); }

// The low two bits of mode choose the access, and the value 3 falls to read-only. O_CLOEXEC keeps
// the descriptor out of programs started by exec.
THandle FileOpen(StringView name, uint32_t mode) {
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  const int fd = ::open(SysPath(name).c_str(), flags);
  if (fd >= 0) {
    // The system lets a folder be opened for reading, and the failure would then show at the first
    // read. Refusing it here makes the open itself fail.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      // Set after close, which may change errno itself.
      errno = EISDIR;
      return INVALID_HANDLE_VALUE;
    }
  }
  return fd;
}

THandle FileCreate(StringView name) {
  return ::open(SysPath(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Retries a read that a signal interrupted, but otherwise returns the result of one read. A count
// below the request is therefore no error, and 0 for a positive count means the end of the file.
int32_t FileRead(THandle h, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t r = ::read(h, buffer, static_cast<size_t>(count));
    if (r < 0 && errno == EINTR) continue;
    return static_cast<int32_t>(r);
  }
}

// Unlike FileRead, this goes on until everything is written, as one write may take just a part. A
// failure after some bytes gives the partial count and one before the first byte gives -1, so
// callers must compare the result with count.
int32_t FileWrite(THandle h, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t done = 0;
  const char* p = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t w = ::write(h, p + done, static_cast<size_t>(count - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return done > 0 ? done : -1;
    done += static_cast<int32_t>(w);
  }
  return done;
}

int64_t FileSeek(THandle h, int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
  return ::lseek(h, offset, whence);
}

void FileClose(THandle h) {
  if (h >= 0) ::close(h);
}

// stat follows links, so a link to nothing counts as absent, while a device or a pipe counts as a
// file.
bool FileExists(StringView name) {
  struct stat st;
  return ::stat(SysPath(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(StringView name) {
  struct stat st;
  return ::stat(SysPath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The answer comes from looking at the folder afterwards and not from ec, so a folder that was
// already there is a success.
bool ForceDirectories(StringView dir) {
  const String d = ExcludeTrailingPathDelimiter(dir);
  if (d.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(SysPath(d), ec);
  return DirectoryExists(d);
}

bool DeleteFile(StringView name) { return ::unlink(SysPath(name).c_str()) == 0; }

bool RenameFile(StringView oldName, StringView newName) {
  return ::rename(SysPath(oldName).c_str(), SysPath(newName).c_str()) == 0;
}

bool RemoveDir(StringView dir) { return ::rmdir(SysPath(dir).c_str()) == 0; }

String IncludeTrailingPathDelimiter(StringView path) {
  String p(path);
  if (p.empty() || p.back() != PathDelim) p.push_back(PathDelim);
  return p;
}

// Strips every trailing delimiter but keeps the last character, so "a//" gives "a" and the root
// stays "/".
String ExcludeTrailingPathDelimiter(StringView path) {
  String p(path);
  while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
  return p;
}

String ExtractFilePath(StringView path) {
  const size_t i = path.rfind(PathDelim);
  return i == StringView::npos ? String() : String(path.substr(0, i + 1));
}

String ExtractFileDir(StringView path) {
  const size_t i = path.rfind(PathDelim);
  if (i == StringView::npos) return String();
  // For "/b" the last delimiter is at 0 and is kept, giving "/"; "/a/b" gives "/a".
  return String(path.substr(0, i == 0 ? 1 : i));
}

String ExtractFileName(StringView path) {
  const size_t i = path.rfind(PathDelim);
  return String(i == StringView::npos ? path : path.substr(i + 1));
}

String ExtractFileExt(StringView path) {
  const size_t dot = path.rfind(u'.');
  const size_t slash = path.rfind(PathDelim);
  // A dot before the last delimiter belongs to a folder: "/a.d/b" has no extension. A name that
  // starts with its one dot, such as ".profile", is all extension.
  if (dot == StringView::npos || (slash != StringView::npos && dot < slash)) return String();
  return String(path.substr(dot));
}

// The new extension brings its own dot: "a/b.txt" with ".md" gives "a/b.md", and an empty one
// removes the old.
String ChangeFileExt(StringView path, StringView ext) {
  const String current = ExtractFileExt(path);
  return String(path.substr(0, path.size() - current.size())) + String(ext);
}

String CombinePath(StringView dir, StringView name) {
  // Without this, an empty folder would become "/" and move a relative name to the root.
  if (dir.empty()) return String(name);
  return IncludeTrailingPathDelimiter(dir) + String(name);
}

RawByteString ReadAllBytes(StringView name) {
  TFileStream f(name, fmOpenRead);
  RawByteString data;
  // One allocation for a regular file instead of a copy per doubling.
  const int64_t size = f.Size();
  if (size > 0) data.reserve(static_cast<size_t>(size));
  char buf[65536];
  for (;;) {
    const int32_t r = f.Read(buf, sizeof buf);
    if (r < 0) throw EReadError(u"Cannot read file \"" + String(name) + u"\". " + SysErrorMessage(errno));
    if (r == 0) break;
    data.append(buf, static_cast<size_t>(r));
  }
  return data;
}

namespace {

// 8388608 gives "8 MiB", while 1500000, no whole number of MiB, gives "1500000 bytes".
String SizeText(uint64_t bytes) {
  constexpr uint64_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return Utf8ToString(std::to_string(bytes / kMiB)) + u" MiB";
  return Utf8ToString(std::to_string(bytes)) + u" bytes";
}

[[noreturn]] void RefuseFile(StringView name, StringView why) {
  throw EUnusableFile(u"Cannot read file \"" + String(name) + u"\". " + String(why));
}

void RefuseUnlessRegular(StringView name, const struct stat& st, uint64_t maxBytes) {
  if (S_ISDIR(st.st_mode)) RefuseFile(name, u"It is a folder, not a file.");
  if (!S_ISREG(st.st_mode)) RefuseFile(name, u"It is not a regular file.");
  if (static_cast<uint64_t>(st.st_size) > maxBytes) RefuseFile(name, u"It is larger than " + SizeText(maxBytes) + u".");
}

}  // namespace

RawByteString ReadRegularFile(StringView name, uint64_t maxBytes) {
  const std::string path = SysPath(name);
  // Looked at before it is opened: opening a device can do things of its
  // own, and a pipe would wait for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw EFOpenError(u"Cannot open file \"" + String(name) + u"\". " + SysErrorMessage(errno));
  RefuseUnlessRegular(name, st, maxBytes);
  // Should the path have become a pipe since the first look, O_NONBLOCK keeps the open from
  // waiting for a writer. O_NOCTTY stops a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(u"Cannot open file \"" + String(name) + u"\". " + SysErrorMessage(errno));
  // Closes the descriptor on each way out, including the exceptions thrown below.
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  // What was opened may not be what was looked at: it is checked again.
  if (::fstat(fd, &st) != 0) throw EReadError(u"Cannot read file \"" + String(name) + u"\". " + SysErrorMessage(errno));
  RefuseUnlessRegular(name, st, maxBytes);
  RawByteString data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  // One byte past the limit tells a file that grew since.
  for (;;) {
    // With a limit of 10 and 8 bytes read, room is 3: an eleventh byte can arrive and be refused,
    // while a file of exactly 10 ends with a read of 0.
    const uint64_t room = maxBytes + 1 - data.size();
    const ssize_t r = ::read(fd, buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, room)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw EReadError(u"Cannot read file \"" + String(name) + u"\". " + SysErrorMessage(errno));
    if (r == 0) break;
    data.append(buf, static_cast<size_t>(r));
    if (data.size() > maxBytes) RefuseFile(name, u"It is larger than " + SizeText(maxBytes) + u".");
  }
  return data;
}

namespace {

constexpr char16_t kTempSuffix[] = u".tmp~";

}  // namespace

int TryWriteAllBytesAtomic(StringView name, std::string_view bytes) {
  // A name of its own per write: two writers of one file (two copies of the
  // program) never share a temporary file, and none is a link made to
  // catch the write. NAME.<process>-<count>.tmp~: the process tells a
  // later start whether the file was left behind.
  static std::atomic<uint32_t> counter{0};
  const String temp = String(name) + u"." + Utf8ToString(std::to_string(::getpid())) + u"-" +
                      Utf8ToString(std::to_string(counter.fetch_add(1))) + kTempSuffix;
  // O_EXCL makes the open fail if anything already has the temporary name, a link included.
  const int fd = ::open(SysPath(temp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  // Cleared so that a write that falls short without setting errno is reported as EIO and not as
  // some older error.
  errno = 0;
  int err = 0;
  // The flush comes before the rename, so that the name does not move to data the system has yet
  // to store.
  if (FileWrite(fd, bytes.data(), static_cast<int32_t>(bytes.size())) != static_cast<int32_t>(bytes.size()) ||
      ::fsync(fd) != 0)
    err = errno ? errno : EIO;
  // An earlier error is kept, since it is the cause; close may add one of its own.
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && !RenameFile(temp, name)) err = errno;
  // err already holds the reason, so whatever the removal does to errno is harmless.
  if (err) DeleteFile(temp);
  return err;
}

void RemoveStaleTemporaryFiles(StringView name) {
  const String folder = ExtractFilePath(name);
  const String prefix = ExtractFileName(name) + u".";
  // A name without a folder part gives an empty folder, which opendir would reject, so the current
  // one is listed.
  DIR* dir = ::opendir(SysPath(folder.empty() ? String(u".") : folder).c_str());
  if (!dir) return;
  struct TCloser {
    DIR* d;
    ~TCloser() { ::closedir(d); }
  } closer{dir};
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const String entryName = Utf8ToString(entry->d_name);
    if (!entryName.starts_with(prefix) || !entryName.ends_with(kTempSuffix)) continue;
    // <process>-<count> between the name and the suffix, digits only.
    const String middle =
        entryName.substr(prefix.size(), entryName.size() - prefix.size() - std::char_traits<char16_t>::length(kTempSuffix));
    const size_t dash = middle.find(u'-');
    // For "x.json.1234-0.tmp~" the middle is "1234-0". Refused are a missing number on either
    // side, a second dash and other characters. At most 9 digits before the dash keep the number
    // within pid_t.
    if (dash == 0 || dash == String::npos || dash + 1 == middle.size() ||
        !std::all_of(middle.begin(), middle.end(), [](char16_t c) { return c == u'-' || (c >= u'0' && c <= u'9'); }) ||
        middle.find(u'-', dash + 1) != String::npos || dash > 9)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(StringToUtf8(middle.substr(0, dash))));
    if (pid == ::getpid()) continue;  // this program's own writes
    const String path = folder + entryName;
    struct stat st {};
    // lstat looks at the entry itself, so a link is aged and removed as a link, whatever it points
    // to.
    if (::lstat(SysPath(path).c_str(), &st) != 0) continue;
    const std::time_t age = now - st.st_mtime;
    // A writer in another process's view of the process numbers (a
    // container) may look gone: a write takes far less than this.
    constexpr std::time_t kLeftBehind = 60, kForgotten = 60 * 60;
    // Signal 0 sends nothing and just tests for the process. ESRCH alone means it is gone; a
    // refusal for lack of permission means it exists.
    const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    if ((gone && age >= kLeftBehind) || age >= kForgotten) ::unlink(SysPath(path).c_str());
  }
}

void WriteAllBytesAtomic(StringView name, std::string_view bytes) {
  if (const int err = TryWriteAllBytesAtomic(name, bytes))
    throw EWriteError(u"Cannot write file \"" + String(name) + u"\". " + SysErrorMessage(err));
}

// Measures by seeking to the end and back, so the position is unchanged afterwards. TMemoryStream
// overrides this with its buffer's length.
int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// Makes a single Read call, so a short read raises even if more data could follow, and the
// position may have moved by then.
void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(u"Stream write error");
}

// A count of 0 rewinds the source first; any other count copies from where it stands. A copy of
// 100000 bytes moves 65536 and then 34464, and a source that ends early raises EReadError from
// ReadBuffer.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char buf[65536];
  int64_t done = 0;
  while (done < count) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(sizeof buf, count - done));
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    done += n;
  }
  return done;
}

TFileStream::TFileStream(StringView name, uint32_t mode) : FFileName(name) {
  // Tested before FileOpen is reached: the low two bits of fmCreate are 0, which FileOpen would
  // take as read-only.
  if (mode == fmCreate) {
    FHandle = FileCreate(name);
    if (FHandle < 0)
      throw EFCreateError(u"Cannot create file \"" + FFileName + u"\". " + SysErrorMessage(errno));
  } else {
    FHandle = FileOpen(name, mode);
    if (FHandle < 0) throw EFOpenError(u"Cannot open file \"" + FFileName + u"\". " + SysErrorMessage(errno));
  }
}

TFileStream::~TFileStream() { FileClose(FHandle); }

int32_t TFileStream::Read(void* buffer, int32_t count) { return FileRead(FHandle, buffer, count); }
int32_t TFileStream::Write(const void* buffer, int32_t count) { return FileWrite(FHandle, buffer, count); }
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) { return FileSeek(FHandle, offset, origin); }

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int64_t avail = static_cast<int64_t>(FData.size()) - FPos;
  // After a seek past the end avail is negative, and the clamp turns that into a read of 0 bytes.
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(avail, 0, std::max(count, 0)));
  if (n > 0) std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
  FPos += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const size_t end = static_cast<size_t>(FPos) + static_cast<size_t>(count);
  // Writing inside the data overwrites it and grows the buffer just for the part beyond the end.
  // After a seek past the end, the resize also covers the gap.
  if (end > FData.size()) FData.resize(end);
  std::memcpy(FData.data() + FPos, buffer, static_cast<size_t>(count));
  FPos = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : (origin == soCurrent ? FPos : static_cast<int64_t>(FData.size()));
  // A target before the start is refused with the position unchanged; one past the end is allowed.
  if (base + offset < 0) return -1;
  FPos = base + offset;
  return FPos;
}

}  // namespace platform::rtl
