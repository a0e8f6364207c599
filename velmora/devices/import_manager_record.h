// What the server confirmed of the files that had to stay on a memory stick,
// so that a later import does not send it a second time: the older units'
// export archives (an inspection in them was refused, or a file in them could
// not be read), which are unpacked again at the next import, and the
// inspection files whose feedback could not be written (a full stick, a
// linked device folder), which are found again at the next import.
//
// The record is a text file in the program's own data folder, one line per
// confirmed inspection: the file's key, a space, the inspection's uid in
// braces, " older" for a file that holds an older copy of an inspection whose
// later copy the server confirmed (that copy is never sent), and " day=N",
// the day (since 1970) an import last met the file. The key is the MD5 digest
// and the byte size of the file, so a file that the unit writes anew under
// the same name is another file. Lines are appended as the server confirms;
// a line that a crash cut short is skipped when the file is read again. A
// file's lines go once it has left the stick, and once no import has met it
// for MaxRecordAgeDays (it left the stick some other way); the record keeps
// at most MaxRecordLines lines, the oldest going first.
//
// The record is opened as a stick's files are: never through a link, only
// as a regular file, and read in pieces up to MaxRecordBytes; what is held
// in memory is the keys and their uids, not the text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;

inline constexpr size_t MaxRecordLines = 50000;
inline constexpr uint64_t MaxRecordBytes = uint64_t{8} << 20;
inline constexpr int32_t MaxRecordAgeDays = 365;

class TConfirmedArchives {
 public:
  // Reads the record; a missing file is an empty record. Raises when it
  // cannot be read: a link, anything but a regular file, a read error.
  explicit TConfirmedArchives(StringView APath);

  // The key of an archive file on this computer (a copy of the stick's);
  // raises when it cannot be read.
  static String KeyOf(StringView AArchiveFile);
  // The key of a file's bytes as read off the stick.
  static String KeyOfBytes(std::string_view ABytes);
  // Today as the record counts days.
  static int32_t Today();

  bool Empty() const { return FEntries.empty(); }
  bool Has(StringView AKey, const TGUID& AUid) const;
  // Whether the file under AKey holds an older copy of a confirmed inspection.
  bool HasOlder(StringView AKey, const TGUID& AUid) const;
  // The keys under which the inspection is recorded.
  std::vector<String> KeysOf(const TGUID& AUid) const;
  // An import met the file under AKey again: its lines are kept for another
  // MaxRecordAgeDays. Raises when the file cannot be rewritten.
  void Seen(StringView AKey);
  // Records a confirmed inspection at once; raises when the file cannot be
  // written (the inspection is then sent again at the next import).
  void Add(StringView AKey, const TGUID& AUid);
  // Records that the file under AKey holds an older copy of the inspection,
  // whose later copy the server confirmed; raises as Add.
  void AddOlder(StringView AKey, const TGUID& AUid);
  // Drops the lines of the files that left the stick; raises when the file
  // cannot be rewritten (it then keeps them).
  void Forget(const std::vector<String>& AKeys);
  // Writes the record anew when reading it dropped lines (too old, too
  // many, cut short, without a day); raises when it cannot be written.
  void Compact();

  const String& Path() const { return FPath; }
  size_t LineCount() const { return FLines; }

 private:
  struct TUidEntry {
    TGUID Uid;
    bool Older = false;
  };
  struct TKeyEntry {
    std::vector<TUidEntry> Uids;
    int32_t Day = 0;
    uint64_t Order = 0;  // when the key was last added or met, for dropping the oldest first
  };
  bool Holds(StringView AKey, const TGUID& AUid, bool AOlder) const;
  void Append(StringView AKey, const TGUID& AUid, bool AOlder);
  void ParseLine(std::string_view ALine);
  // Drops the oldest keys until ARoom more lines fit.
  bool MakeRoom(size_t ARoom);
  void Rewrite();

  String FPath;
  std::map<std::string, TKeyEntry> FEntries;  // key (ASCII) -> its uids
  size_t FLines = 0;
  uint64_t FOrder = 0;
  int32_t FToday = 0;
  bool FEndsMidLine = false;  // the file's last line has no line break
  bool FDirty = false;        // reading dropped or changed lines
};

}  // namespace velmora
