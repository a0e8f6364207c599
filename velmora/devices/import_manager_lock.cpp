#include "velmora/devices/import_manager_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"

namespace velmora {

using namespace platform::rtl;

TImportLock::TImportLock(StringView AFolder) : FPath(IncludeTrailingPathDelimiter(AFolder) + u"import.lock") {}

TImportLock::~TImportLock() { Release(); }

bool TImportLock::TryTake() {
  if (FFd >= 0) return true;
  ForceDirectories(ExtractFileDir(FPath));
  // Never through a link, and only a regular file: a pipe there must not
  // hold the import up.
  const int fd = ::open(SysPath(FPath).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    throw EFOpenError(Format(u"Cannot open file \"%s\": %s",
                             {FPath, error == ELOOP ? String(u"it is a link, which is not followed.")
                                                    : Utf8ToString(std::strerror(error))}));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EFOpenError(Format(u"Cannot open file \"%s\": it is not a regular file.", {FPath}));
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      FFd = fd;
      return true;
    }
    if (errno != EINTR) break;
  }
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return false;
  throw EFOpenError(Format(u"Cannot lock file \"%s\": %s", {FPath, Utf8ToString(std::strerror(error))}));
}

void TImportLock::Release() {
  if (FFd < 0) return;
  // Closing the file ends the lock.
  ::close(FFd);
  FFd = -1;
}

}  // namespace velmora
