/*
 * Works out how many bytes may be unpacked onto a volume, and inflates a compressed file without
 * writing more than a given limit. The two functions share no state; the caller passes the limit
 * from one to the other. Inflating goes through two 1 MiB buffers, so memory use does not grow
 * with the document.
 */
#include "velmora/devices/revision_unpack.h"

#include <sys/statvfs.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_exception.h"

namespace velmora {

using namespace platform::rtl;

std::atomic<int64_t> MaxRevisionDocumentSize{int64_t{1} << 30};

int64_t RevisionUnpackLimit(StringView path, bool* roomBound) {
  const int64_t maximum = MaxRevisionDocumentSize;
  if (roomBound) *roomBound = false;
  struct statvfs vfs {};
  if (::statvfs(SysPath(path).c_str(), &vfs) != 0) return maximum;
  const uint64_t room = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  // With 1000 free blocks of 4096 bytes the room is 4096000, below 1 GiB, so it becomes the limit.
  // Room equal to the maximum does not count as the smaller.
  if (room >= static_cast<uint64_t>(maximum)) return maximum;
  if (roomBound) *roomBound = true;
  return static_cast<int64_t>(room);
}

bool InflateRevision(StringView source, StringView target, int64_t limit, String& error, bool* overLimit) {
  if (overLimit) *overLimit = false;
  const THandle in = FileOpen(source, fmOpenRead);
  if (in == INVALID_HANDLE_VALUE) {
    error = u"cannot open the files";
    return false;
  }
  // Created only once the source is open, so a missing source leaves an existing target untouched.
  const THandle out = FileCreate(target);
  if (out == INVALID_HANDLE_VALUE) {
    FileClose(in);
    error = u"cannot open the files";
    return false;
  }
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) {  // 32: gzip or zlib header, detected
    FileClose(in);
    FileClose(out);
    error = u"zlib start failed";
    return false;
  }
  std::vector<char> inBuf(1 << 20), outBuf(1 << 20);
  int64_t written = 0;
  int rc = Z_OK;
  bool ok = true;
  while (ok && rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      const int32_t n = FileRead(in, inBuf.data(), static_cast<int32_t>(inBuf.size()));
      // Zero means the file ended before the compressed stream did.
      if (n <= 0) {
        error = n < 0 ? String(u"cannot read the file") : String(u"unexpected end of data");
        ok = false;
        break;
      }
      z.avail_in = static_cast<uInt>(n);
      z.next_in = reinterpret_cast<Bytef*>(inBuf.data());
    }
    z.avail_out = static_cast<uInt>(outBuf.size());
    z.next_out = reinterpret_cast<Bytef*>(outBuf.data());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      error = z.msg ? Utf8ToString(z.msg) : String(u"unexpected end of data");
      ok = false;
      break;
    }
    const int64_t produced = static_cast<int64_t>(outBuf.size() - z.avail_out);
    // Tested before writing, so the target never exceeds the limit. With a limit of 1500000, a
    // first full buffer of 1048576 fits; a second exceeds the remaining 451424 and is refused.
    if (produced > limit - written) {
      error = u"the revision unpacks to more than " + IntToStr(limit) + u" bytes";
      if (overLimit) *overLimit = true;
      ok = false;
      break;
    }
    if (produced > 0 && FileWrite(out, outBuf.data(), static_cast<int32_t>(produced)) != produced) {
      error = SysErrorMessage(GetLastError());
      ok = false;
      break;
    }
    written += produced;
  }
  // Success and every failure inside the loop end here. A failed run leaves the partly written
  // target in place.
  inflateEnd(&z);
  FileClose(in);
  FileClose(out);
  return ok;
}

}  // namespace velmora
