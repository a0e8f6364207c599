// A disk under SQLite whose writes the test holds or fails: the system's
// file layer of SQLite wrapped and made the default, so that a database
// opened meanwhile (the event log) uses it as it would the disk itself. A
// held write waits as on a disk that takes seconds per write or flush; a
// failing one answers as a disk that returns EIO. A disk whose reads fail
// fails reads with EIO too (but for the first block of a file, which the
// system still holds from before), and gives the journal's shared memory as
// the system maps a file whose pages cannot be read: touching it is a bus
// error. Its files pass through the program's own pass-through layer, but
// for the calls that it troubles.
#pragma once

#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "libs/typs/eventlog_disk.h"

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
  // Reads fail with an I/O error while `fail`, and shared memory mapped
  // meanwhile cannot be touched.
  void FailReads(bool fail) {
    std::lock_guard<std::mutex> lock(State().Lock);
    State().FailingReads = fail;
  }

 private:
  struct TState {
    sqlite3_vfs* Real = nullptr;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Holding = false, HoldingFlushes = false, Failing = false, FailingReads = false;
    int Waiting = 0;  // calls waiting for Release
  };
  static TState& State() {
    static TState state;
    return state;
  }
  struct TFile {
    TLayerFile Layer;
    std::vector<void*>* Unreadable;  // regions given while reads failed
  };
  static const sqlite3_io_methods& Below() { return PassingFileCalls(); }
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

  static bool ReadsFail() {
    std::lock_guard<std::mutex> lock(State().Lock);
    return State().FailingReads;
  }
  static int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
    // The first block of a file is still in the system's cache from before.
    return o > 0 && ReadsFail() ? SQLITE_IOERR_READ : Below().xRead(f, p, n, o);
  }
  static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    return Pass() ? Below().xWrite(f, p, n, o) : SQLITE_IOERR_WRITE;
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 n) {
    return Pass() ? Below().xTruncate(f, n) : SQLITE_IOERR_TRUNCATE;
  }
  static int Sync(sqlite3_file* f, int flags) { return Pass(true) ? Below().xSync(f, flags) : SQLITE_IOERR_FSYNC; }
  static int ShmMap(sqlite3_file* f, int i, int n, int e, void volatile** p) {
    const int result = Below().xShmMap(f, i, n, e, p);
    if (result != SQLITE_OK || !*p || !ReadsFail()) return result;
    // A shared mapping past the end of an empty file: its pages exist for
    // nobody, as those of a file on a disk that cannot read them.
    const int fd = ::memfd_create("unreadable-shm", MFD_CLOEXEC);
    void* region = fd < 0 ? MAP_FAILED : ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) ::close(fd);
    if (region == MAP_FAILED) return SQLITE_IOERR_SHMMAP;
    auto* file = reinterpret_cast<TFile*>(f);
    if (!file->Unreadable) file->Unreadable = new std::vector<void*>;
    file->Unreadable->push_back(region);
    *p = region;
    return SQLITE_OK;
  }
  static int ShmUnmap(sqlite3_file* f, int d) {
    auto* file = reinterpret_cast<TFile*>(f);
    if (file->Unreadable) {
      for (void* region : *file->Unreadable) ::munmap(region, 32768);
      delete file->Unreadable;
      file->Unreadable = nullptr;
    }
    return Below().xShmUnmap(f, d);
  }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    static const sqlite3_io_methods calls = [] {
      sqlite3_io_methods troubled = PassingFileCalls();
      troubled.xRead = &Read;
      troubled.xWrite = &Write;
      troubled.xTruncate = &Truncate;
      troubled.xSync = &Sync;
      troubled.xShmMap = &ShmMap;
      troubled.xShmUnmap = &ShmUnmap;
      return troubled;
    }();
    return OpenOver(State().Real, sizeof(TFile), &calls, name, f, flags, outFlags);
  }

  sqlite3_vfs FVfs{};
};

}  // namespace typs::testing
