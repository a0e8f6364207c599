// What the server confirmed of the files that had to stay on a memory stick,
// so that a later import does not send it a second time: the older units'
// export archives (an inspection in them was refused, or a file in them could
// not be read), which are unpacked again at the next import, and the
// inspection files whose feedback could not be written (a full stick, a
// linked device folder), which are found again at the next import.
//
// The record is a text file in the program's own data folder, one line per
// confirmed inspection: the file's key, a space and the inspection's uid in
// braces. The key is the MD5 digest and the byte size of the file, so a file
// that the unit writes anew under the same name is another file. A line
// ending in " older" says that the file holds an older copy of an inspection
// whose later copy the server confirmed: that copy is never sent. Lines are
// appended as the server confirms; a line that a crash cut short is skipped
// when the file is read again. A file's lines go once it has left the stick.
#pragma once

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/rtl/rtl_convert.h"

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;

class TConfirmedArchives {
 public:
  // Reads the record; a missing file is an empty record.
  explicit TConfirmedArchives(StringView APath);

  // The key of an archive file on this computer (a copy of the stick's);
  // raises when it cannot be read.
  static String KeyOf(StringView AArchiveFile);
  // The key of a file's bytes as read off the stick.
  static String KeyOfBytes(std::string_view ABytes);

  bool Empty() const { return FEntries.empty(); }
  bool Has(StringView AKey, const TGUID& AUid) const;
  // Whether the file under AKey holds an older copy of a confirmed inspection.
  bool HasOlder(StringView AKey, const TGUID& AUid) const;
  // The keys under which the inspection is recorded.
  std::vector<String> KeysOf(const TGUID& AUid) const;
  // Records a confirmed inspection at once; raises when the file cannot be
  // written (the inspection is then sent again at the next import).
  void Add(StringView AKey, const TGUID& AUid);
  // Records that the file under AKey holds an older copy of the inspection,
  // whose later copy the server confirmed; raises as Add.
  void AddOlder(StringView AKey, const TGUID& AUid);
  // Drops the lines of the files that left the stick; raises when the file
  // cannot be rewritten (it then keeps them).
  void Forget(const std::vector<String>& AKeys);

  const String& Path() const { return FPath; }

 private:
  void Append(StringView AKey, const String& AEntry);

  String FPath;
  std::map<String, std::set<String>> FEntries;  // key -> uids, as written
  bool FEndsMidLine = false;                   // the file's last line has no line break
};

}  // namespace velmora
