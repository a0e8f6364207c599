// A disk under SQLite whose writes the test holds or fails: the system's
// file layer of SQLite wrapped and made the default, so that a database
// opened meanwhile (the event log) uses it as it would the disk itself. A
// held write waits as on a disk that takes seconds per write or flush; a
// failing one answers as a disk that returns EIO.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace typs::testing {

class TTroubledDisk {
 public:
  TTroubledDisk() {
    State().Real = sqlite3_vfs_find(nullptr);
    FVfs = *State().Real;
    FVfs.zName = "troubled-disk";
    FVfs.szOsFile = static_cast<int>(sizeof(TFile)) + State().Real->szOsFile;
    FVfs.xOpen = &Open;
    sqlite3_vfs_register(&FVfs, 1);
  }
  ~TTroubledDisk() {
    Release();
    sqlite3_vfs_unregister(&FVfs);
    sqlite3_vfs_register(State().Real, 1);
  }
  TTroubledDisk(const TTroubledDisk&) = delete;
  TTroubledDisk& operator=(const TTroubledDisk&) = delete;

  // Writes and flushes wait from now until Release.
  void Hold() {
    std::lock_guard<std::mutex> lock(State().Lock);
    State().Holding = true;
  }
  // Only flushes wait, as on a disk whose fsync takes seconds: writes land
  // in the system's cache at once.
  void HoldFlushes() {
    std::lock_guard<std::mutex> lock(State().Lock);
    State().HoldingFlushes = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(State().Lock);
      State().Holding = State().HoldingFlushes = false;
    }
    State().Changed.notify_all();
  }
  // Returns once a write or flush waits for Release.
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(State().Lock);
    State().Changed.wait(lock, [] { return State().Waiting > 0; });
  }
  // Writes and flushes fail with an I/O error while `fail`.
  void Fail(bool fail) {
    std::lock_guard<std::mutex> lock(State().Lock);
    State().Failing = fail;
  }

 private:
  struct TState {
    sqlite3_vfs* Real = nullptr;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Holding = false, HoldingFlushes = false, Failing = false;
    int Waiting = 0;  // calls waiting for Release
  };
  static TState& State() {
    static TState state;
    return state;
  }
  struct TFile {
    sqlite3_file Base;
    sqlite3_file* Real;
  };
  static sqlite3_file* RealOf(sqlite3_file* f) { return reinterpret_cast<TFile*>(f)->Real; }
  // Waits while held; false when the write must fail.
  static bool Pass(bool flush = false) {
    std::unique_lock<std::mutex> lock(State().Lock);
    auto held = [flush] { return State().Holding || (flush && State().HoldingFlushes); };
    if (held()) {
      ++State().Waiting;
      State().Changed.notify_all();
      State().Changed.wait(lock, [&] { return !held(); });
      --State().Waiting;
    }
    return !State().Failing;
  }

  static int Close(sqlite3_file* f) { return RealOf(f)->pMethods->xClose(RealOf(f)); }
  static int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
    return RealOf(f)->pMethods->xRead(RealOf(f), p, n, o);
  }
  static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    return Pass() ? RealOf(f)->pMethods->xWrite(RealOf(f), p, n, o) : SQLITE_IOERR_WRITE;
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 n) {
    return Pass() ? RealOf(f)->pMethods->xTruncate(RealOf(f), n) : SQLITE_IOERR_TRUNCATE;
  }
  static int Sync(sqlite3_file* f, int flags) {
    return Pass(true) ? RealOf(f)->pMethods->xSync(RealOf(f), flags) : SQLITE_IOERR_FSYNC;
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* n) { return RealOf(f)->pMethods->xFileSize(RealOf(f), n); }
  static int Lock(sqlite3_file* f, int l) { return RealOf(f)->pMethods->xLock(RealOf(f), l); }
  static int Unlock(sqlite3_file* f, int l) { return RealOf(f)->pMethods->xUnlock(RealOf(f), l); }
  static int CheckReservedLock(sqlite3_file* f, int* r) {
    return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), r);
  }
  static int FileControl(sqlite3_file* f, int op, void* a) {
    return RealOf(f)->pMethods->xFileControl(RealOf(f), op, a);
  }
  static int SectorSize(sqlite3_file* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); }
  static int DeviceCharacteristics(sqlite3_file* f) { return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f)); }
  static int ShmMap(sqlite3_file* f, int i, int n, int e, void volatile** p) {
    return RealOf(f)->pMethods->xShmMap(RealOf(f), i, n, e, p);
  }
  static int ShmLock(sqlite3_file* f, int o, int n, int flags) {
    return RealOf(f)->pMethods->xShmLock(RealOf(f), o, n, flags);
  }
  static void ShmBarrier(sqlite3_file* f) { RealOf(f)->pMethods->xShmBarrier(RealOf(f)); }
  static int ShmUnmap(sqlite3_file* f, int d) { return RealOf(f)->pMethods->xShmUnmap(RealOf(f), d); }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    static const sqlite3_io_methods methods = {2,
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
    auto* file = reinterpret_cast<TFile*>(f);
    std::memset(file, 0, sizeof(TFile));
    file->Real = reinterpret_cast<sqlite3_file*>(file + 1);
    const int result = State().Real->xOpen(State().Real, name, file->Real, flags, outFlags);
    file->Base.pMethods = file->Real->pMethods ? &methods : nullptr;
    return result;
  }

  sqlite3_vfs FVfs{};
};

}  // namespace typs::testing
