// One import of memory sticks at a time per data folder. Two programs may
// run on one data folder (a user who opened the program twice, two users of
// one account): their imports share the records of confirmed inspections
// and the working folder of the older units' archives, so an import holds
// this lock from the start of its populate step to the end of its import
// step, and a second one waits for it (or is cancelled) before it reads
// anything. The lock is an flock on a file of the data folder: it is the
// open file's, so two managers of one program exclude each other as two
// programs do, and it goes with the program however that ends.
#pragma once

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;

class TImportLock {
 public:
  // The lock file in AFolder (the program's data folder); nothing is opened yet.
  explicit TImportLock(StringView AFolder);
  ~TImportLock();
  TImportLock(const TImportLock&) = delete;
  TImportLock& operator=(const TImportLock&) = delete;

  // Takes the lock when no other import holds it (true), or answers false at
  // once. Raises EFOpenError when the lock file cannot be opened or made (a
  // link in its place is never followed).
  bool TryTake();
  void Release();
  bool Held() const { return FFd >= 0; }
  const String& Path() const { return FPath; }

 private:
  String FPath;
  int FFd = -1;
};

}  // namespace velmora
