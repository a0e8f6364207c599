// One import of memory sticks at a time per data folder. Two programs may
// run on one data folder (a user who opened the program twice, two users of
// one account): their imports share the records of confirmed inspections
// and the working folder of the older units' archives, so an import holds
// this lock from the start of its populate step to the end of its import
// step, and a second one waits for it (or is cancelled) before it reads
// anything.
//
// The lock is two, both of the open file or socket, so that two managers of
// one program exclude each other as two programs do, and both go with the
// program however that ends: a name of this computer's own (an abstract
// local socket named by the data folder's device and inode), which keeps the
// programs of this computer apart whatever the data folder's file system;
// and an flock on the file "import.lock" of the data folder, which keeps
// apart the programs of other computers that share the folder. Where the
// second cannot be had (a read-only data folder without the file, a file
// system without locks: ENOLCK on NFS without its lock daemon, EOPNOTSUPP,
// ENOSYS; a link in the file's place, which is never followed) the import
// goes on with the first, and Weakness says what is missing; without either
// it goes on as if it were the only one, and says so.
#pragma once

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;

class TImportLock {
 public:
  // The lock of AFolder (the program's data folder); nothing is taken yet.
  explicit TImportLock(StringView AFolder);
  ~TImportLock();
  TImportLock(const TImportLock&) = delete;
  TImportLock& operator=(const TImportLock&) = delete;

  // Takes the lock when no other import holds it (true), or answers false at
  // once. Never raises: what cannot be had is told by Weakness.
  bool TryTake();
  void Release();
  bool Held() const { return FHeld; }
  const String& Path() const { return FPath; }
  const String& Folder() const { return FFolder; }
  // Empty while the lock keeps every import of the data folder apart;
  // otherwise, of the lock held, a sentence that names the data folder and
  // says what imports are not kept apart from this one, and why.
  const String& Weakness() const { return FWeakness; }

  // Tests only: flock fails with this errno (0: as the system answers).
  static void SetLockFailureForTesting(int AError);

 private:
  String FFolder, FPath;
  int FFd = -1;      // the file under flock
  int FSocket = -1;  // the name of this computer's
  bool FHeld = false;
  String FWeakness;
};

}  // namespace velmora
