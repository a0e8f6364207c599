#include "velmora/devices/import_manager_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "libs/typs/translation.h"
#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"

namespace velmora {

using namespace platform::rtl;

namespace {

std::atomic<int> LockFailure{0};

// Takes the name of this computer's for AFolder: -1 when another holds it
// (AError 0) or when no socket can be had (AError its errno).
int TakeLocalName(const String& AFolder, int& AError) {
  AError = 0;
  // The folder's device and inode name it however it is reached (a link, a
  // second mount); its path where it cannot be read.
  struct stat st {};
  std::string name = "korvanthe-velmora-import-";
  const std::string path = SysPath(AFolder);
  if (::stat(path.c_str(), &st) == 0) {
    char id[64];
    std::snprintf(id, sizeof id, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    name += id;
  } else {
    name += StringToUtf8(platform::net::MD5HashAsHex(StringToUtf8(AFolder)));
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    AError = errno;
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name (a leading NUL): no file, and it goes with the socket.
  std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof address.sun_path - 2));
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                             std::min(name.size(), sizeof address.sun_path - 2));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
  AError = errno == EADDRINUSE ? 0 : errno;
  ::close(fd);
  return -1;
}

}  // namespace

void TImportLock::SetLockFailureForTesting(int AError) { LockFailure = AError; }

TImportLock::TImportLock(StringView AFolder)
    : FFolder(ExcludeTrailingPathDelimiter(AFolder)), FPath(IncludeTrailingPathDelimiter(AFolder) + u"import.lock") {}

TImportLock::~TImportLock() { Release(); }

bool TImportLock::TryTake() {
  if (FHeld) return true;
  FWeakness.clear();
  // Made first: the folder is named by its inode once it is there.
  try {
    ForceDirectories(FFolder);
  } catch (const std::exception&) {
    // Opening the file says why.
  }
  int localError = 0;
  FSocket = TakeLocalName(FFolder, localError);
  if (FSocket < 0 && localError == 0) return false;
  // The file's lock, for other computers that share the folder.
  String missing;
  int fd = -1;
  // Never through a link, and only a regular file: a pipe there must not
  // hold the import up. A read-only folder's file is locked as it is.
  fd = ::open(SysPath(FPath).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  int openError = fd < 0 ? errno : 0;
  if (fd < 0 && (openError == EROFS || openError == EACCES || openError == EPERM)) {
    fd = ::open(SysPath(FPath).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A file that is not there tells no more than why it could not be made.
    if (fd < 0 && errno != ENOENT) openError = errno;
  }
  struct stat st {};
  if (fd < 0) {
    missing = Format(u"the file \"%s\" cannot be opened (%s)",
                     {FPath, openError == ELOOP ? String(u"it is a link, which is not followed")
                                                : SysErrorMessage(openError)});
  } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    missing = Format(u"the file \"%s\" is not a regular file", {FPath});
    ::close(fd);
    fd = -1;
  } else {
    int error = 0;
    for (;;) {
      if (LockFailure != 0) {
        error = LockFailure;
        break;
      }
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    if (error == EWOULDBLOCK) {
      // Another computer's import, or one of this computer's that took the
      // file's lock alone (an earlier version).
      ::close(fd);
      Release();
      return false;
    }
    if (error != 0) {
      missing = Format(u"its file system cannot lock \"%s\" (%s)", {FPath, SysErrorMessage(error)});
      ::close(fd);
      fd = -1;
    }
  }
  FFd = fd;
  FHeld = true;
  if (missing.empty() && FSocket < 0)
    FWeakness = Format(typs::TranslateKey(u"Imports of other programs on this computer that share the data folder "
                                          u"\"%s\" may not be kept apart from this one: %s."),
                       {FFolder, SysErrorMessage(localError)});
  else if (!missing.empty() && FSocket >= 0)
    FWeakness = Format(typs::TranslateKey(u"Imports on other computers that share the data folder \"%s\" are not kept "
                                          u"apart from this one: %s."),
                       {FFolder, missing});
  else if (!missing.empty())
    FWeakness = Format(typs::TranslateKey(u"Imports that share the data folder \"%s\" are not kept apart from this "
                                          u"one: %s, and %s. It goes on as if it were the only one."),
                       {FFolder, missing, SysErrorMessage(localError)});
  return true;
}

void TImportLock::Release() {
  // Closing them ends the lock.
  if (FFd >= 0) ::close(FFd);
  if (FSocket >= 0) ::close(FSocket);
  FFd = FSocket = -1;
  FHeld = false;
}

}  // namespace velmora
