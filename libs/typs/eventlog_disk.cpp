/*
 * Puts a thin SQLite file layer over the default one, so that a disk that cannot give a page of
 * the shared-memory file shows up as an SQLite error code. EventLogFileLayer registers the layer
 * once and returns the name that a connection opens with. Open then places two records in the one
 * block SQLite provides, the layer's own and, right after it, that of the layer below. Calls on
 * the file go through a method table whose entries forward to that second record; the log's table
 * differs only in how shared memory is mapped. Calls that concern no open file look up the default
 * layer afresh each time.
 */
#include "libs/typs/eventlog_disk.h"

#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace typs {

namespace {

// The layer below, as it is at each open: a test may put a layer of its own
// in place of the system's for a while.
sqlite3_vfs* Below() { return static_cast<sqlite3_vfs*>(sqlite3_vfs_find(nullptr)); }

// Room for the layer below's own record of a file, which the system's layer
// keeps well under this.
constexpr int kBelowFileBytes = 2048;

// The cast holds because Base is the first member of TLayerFile, so the pointer SQLite passes
// around is also the address of the whole record.
sqlite3_file* BelowOf(sqlite3_file* f) { return reinterpret_cast<TLayerFile*>(f)->Below; }

int Close(sqlite3_file* f) { return BelowOf(f)->pMethods->xClose(BelowOf(f)); }
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return BelowOf(f)->pMethods->xRead(BelowOf(f), p, n, o); }
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  return BelowOf(f)->pMethods->xWrite(BelowOf(f), p, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 n) { return BelowOf(f)->pMethods->xTruncate(BelowOf(f), n); }
int Sync(sqlite3_file* f, int flags) { return BelowOf(f)->pMethods->xSync(BelowOf(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* n) { return BelowOf(f)->pMethods->xFileSize(BelowOf(f), n); }
int Lock(sqlite3_file* f, int l) { return BelowOf(f)->pMethods->xLock(BelowOf(f), l); }
int Unlock(sqlite3_file* f, int l) { return BelowOf(f)->pMethods->xUnlock(BelowOf(f), l); }
int CheckReservedLock(sqlite3_file* f, int* r) { return BelowOf(f)->pMethods->xCheckReservedLock(BelowOf(f), r); }
int FileControl(sqlite3_file* f, int op, void* a) { return BelowOf(f)->pMethods->xFileControl(BelowOf(f), op, a); }
int SectorSize(sqlite3_file* f) { return BelowOf(f)->pMethods->xSectorSize(BelowOf(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return BelowOf(f)->pMethods->xDeviceCharacteristics(BelowOf(f)); }
int ShmMap(sqlite3_file* f, int region, int bytes, int extend, void volatile** p) {
  return BelowOf(f)->pMethods->xShmMap(BelowOf(f), region, bytes, extend, p);
}
int ShmLock(sqlite3_file* f, int o, int n, int flags) {
  return BelowOf(f)->pMethods->xShmLock(BelowOf(f), o, n, flags);
}
void ShmBarrier(sqlite3_file* f) { BelowOf(f)->pMethods->xShmBarrier(BelowOf(f)); }
int ShmUnmap(sqlite3_file* f, int d) { return BelowOf(f)->pMethods->xShmUnmap(BelowOf(f), d); }

// The entries go by position, in the order sqlite3_io_methods declares them. Version 2 is the
// first with the shared-memory calls; SQLite looks at the last two entries, xFetch and xUnfetch,
// only from version 3 on, so they may be null.
constexpr sqlite3_io_methods kPassingCalls = {2,
                                              &Close,
                                              &Read,
                                              &Write,
                                              &Truncate,
                                              &Sync,
                                              &FileSize,
                                              &Lock,
                                              &Unlock,
                                              &CheckReservedLock,
                                              &FileControl,
                                              &SectorSize,
                                              &DeviceCharacteristics,
                                              &ShmMap,
                                              &ShmLock,
                                              &ShmBarrier,
                                              &ShmUnmap,
                                              nullptr,
                                              nullptr};

// Reads the pages of [start, start + bytes) into memory now and keeps them
// there; false when the disk cannot give them.
bool ReadIntoMemory(volatile void* start, size_t bytes) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // madvise wants an address at the start of a page, so the start is rounded down and the length
  // up to whole pages. With 64 KiB pages, a 32 KiB region at 0x18000 gives first = 0x10000 and
  // length = 0x10000, the one page that holds it.
  const auto first = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
  const size_t length = (reinterpret_cast<uintptr_t>(start) + bytes - first + page - 1) & ~(page - 1);
  void* const at = reinterpret_cast<void*>(first);
  // A page that cannot be read fails the call instead of raising a bus
  // error. Memory mapped for reading only (a log that can only be read) is
  // read so; a system without the call (before Linux 5.14) is trusted.
  if (::madvise(at, length, MADV_POPULATE_WRITE) != 0 &&
      (errno != EINVAL || (::madvise(at, length, MADV_POPULATE_READ) != 0 && errno != EINVAL)))
    return false;
  // Kept in memory, a page is never read again from the disk. Past the
  // limit of memory kept so (a few regions: ample for the log's journal)
  // the pages stay as the system keeps them.
  ::mlock(at, length);
  return true;
}

int MapShmIntoMemory(sqlite3_file* f, int region, int bytes, int extend, void volatile** p) {
  const int result = ShmMap(f, region, bytes, extend, p);
  // When `extend` is 0 and the region does not exist yet, the layer below may answer SQLITE_OK
  // with a null pointer; there is then nothing to read.
  if (result != SQLITE_OK || !*p) return result;
  return ReadIntoMemory(*p, static_cast<size_t>(bytes)) ? SQLITE_OK : SQLITE_IOERR_SHMMAP;
}

// Built from a copy, so a call added to kPassingCalls reaches the log's files too.
constexpr sqlite3_io_methods kLogCalls = [] {
  sqlite3_io_methods calls = kPassingCalls;
  calls.xShmMap = &MapShmIntoMemory;
  return calls;
}();

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  sqlite3_vfs* below = Below();
  // SQLite sized the block from szOsFile, which was fixed at registration, while the layer below
  // may be another by now. A larger record would be written past the end of the block. Clearing
  // the record leaves pMethods null, which tells SQLite that there is nothing to close.
  if (below->szOsFile > kBelowFileBytes) {
    std::memset(f, 0, sizeof(TLayerFile));
    return SQLITE_CANTOPEN;
  }
  return OpenOver(below, sizeof(TLayerFile), &kLogCalls, name, f, flags, outFlags);
}
// Here and in the calls that follow, the layer below gets itself as first argument, not this
// layer, since it may keep data of its own in that structure.
int Delete(sqlite3_vfs*, const char* name, int syncDir) { return Below()->xDelete(Below(), name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return Below()->xAccess(Below(), name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return Below()->xFullPathname(Below(), name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return Below()->xDlOpen(Below(), name); }
void DlError(sqlite3_vfs*, int n, char* out) { Below()->xDlError(Below(), n, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return Below()->xDlSym(Below(), handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { Below()->xDlClose(Below(), handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return Below()->xRandomness(Below(), n, out); }
int Sleep(sqlite3_vfs*, int us) { return Below()->xSleep(Below(), us); }
int CurrentTime(sqlite3_vfs*, double* now) { return Below()->xCurrentTime(Below(), now); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return Below()->xGetLastError(Below(), n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  sqlite3_vfs* below = Below();
  // xCurrentTimeInt64 exists only from version 2 of the structure, so the version is tested before
  // the field is read. Otherwise the time comes as a Julian day number and is turned into
  // milliseconds: day 2440587.5, the start of 1970, becomes 210866760000000.
  if (below->iVersion >= 2 && below->xCurrentTimeInt64) return below->xCurrentTimeInt64(below, now);
  double day = 0;
  const int result = below->xCurrentTime(below, &day);
  *now = static_cast<sqlite3_int64>(day * 86400000.0);
  return result;
}

}  // namespace

const sqlite3_io_methods& PassingFileCalls() { return kPassingCalls; }

// `f` must have room for `ownBytes` plus the szOsFile of `below`, and `ownBytes` must keep the
// second record aligned for its pointers.
int OpenOver(sqlite3_vfs* below, std::size_t ownBytes, const sqlite3_io_methods* calls, sqlite3_filename name,
             sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<TLayerFile*>(f);
  std::memset(f, 0, ownBytes);
  file->Below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + ownBytes);
  const int result = below->xOpen(below, name, file->Below, flags, outFlags);
  // Goes by the methods of the file below, not by `result`: SQLite calls xClose whenever pMethods
  // is set, even after a failed open, and that call must then reach the layer below.
  file->Base.pMethods = file->Below->pMethods ? calls : nullptr;
  return result;
}

const char* EventLogFileLayer() {
  static const char* const name = [] {
    // Static because SQLite keeps the pointer it is given at registration and does not copy the
    // structure.
    static sqlite3_vfs layer{};
    layer.iVersion = 2;
    // The size SQLite allocates for each file: the layer's own record and the room for the one
    // below, 16 + 2048 = 2064 bytes where pointers take 8.
    layer.szOsFile = static_cast<int>(sizeof(TLayerFile)) + kBelowFileBytes;
    layer.mxPathname = Below()->mxPathname;
    layer.zName = "korvanthe-event-log";
    layer.xOpen = &Open;
    layer.xDelete = &Delete;
    layer.xAccess = &Access;
    layer.xFullPathname = &FullPathname;
    layer.xDlOpen = &DlOpen;
    layer.xDlError = &DlError;
    layer.xDlSym = &DlSym;
    layer.xDlClose = &DlClose;
    layer.xRandomness = &Randomness;
    layer.xSleep = &Sleep;
    layer.xCurrentTime = &CurrentTime;
    layer.xGetLastError = &GetLastError;
    layer.xCurrentTimeInt64 = &CurrentTimeInt64;
    // The 0 keeps this layer from becoming the default. Below() asks for the default, so it would
    // otherwise find this layer and each call would call itself without end.
    sqlite3_vfs_register(&layer, 0);
    return layer.zName;
  }();
  return name;
}

}  // namespace typs
