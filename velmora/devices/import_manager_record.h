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
// the same name is another file. A line goes only once its own file has left
// the stick, or once no import has met that file for MaxRecordAgeDays (it
// left the stick some other way): a line of a file still on some stick, left
// out, would have that file sent again.
//
// Every change is appended, so that it costs the same however long the
// record is: a confirmation as its line, a file that left as its key and
// " gone" (its lines above go), a file met again as its lines with the new
// day. The lines read later count. A line that a crash cut short is
// skipped. Flush writes the record anew, with only the lines that count,
// once what no longer counts outweighs them, or the file nears what a
// reading takes in: once in many imports.
//
// The record is opened as a stick's files are: never through a link, only
// as a regular file, and read from its newest end, in pieces, up to
// MaxRecordBytes (some 90,000 lines): that bounds what it holds in memory,
// the keys and their uids, not the text.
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

// The key under which the record of the older units' archives keeps that the
// server confirmed an inspection from a newer unit's file: a copy of it in an
// archive is never sent after it.
String NewerUnitKey(const TGUID& AUid);

inline constexpr uint64_t MaxRecordBytes = uint64_t{8} << 20;
inline constexpr int32_t MaxRecordAgeDays = 365;

class TConfirmedArchives {
 public:
  // Reads the record; a missing file is an empty record. Raises when it
  // cannot be read: a link, anything but a regular file, a read error.
  explicit TConfirmedArchives(StringView APath);

  // The key of an archive file on this computer (a copy of the stick's), in
  // ContentKey's form; raises when it cannot be read.
  static String KeyOf(StringView AArchiveFile);
  // Today as the record counts days.
  static int32_t Today();

  bool Empty() const { return FEntries.empty(); }
  bool Has(StringView AKey, const TGUID& AUid) const;
  // Whether the file under AKey holds an older copy of a confirmed inspection.
  bool HasOlder(StringView AKey, const TGUID& AUid) const;
  // An import met the file under AKey again: its lines are kept for another
  // MaxRecordAgeDays. Raises as Add (they are then kept for as long as
  // before).
  void Seen(StringView AKey);
  // Records a confirmed inspection at once; raises when the file cannot be
  // written (the inspection is then sent again at the next import).
  void Add(StringView AKey, const TGUID& AUid);
  // Records that the file under AKey holds an older copy of the inspection,
  // whose later copy the server confirmed; raises as Add.
  void AddOlder(StringView AKey, const TGUID& AUid);
  // Drops the lines of the files that left the stick. Raises as Add (the
  // next Flush then writes the record without them).
  void Forget(const std::vector<String>& AKeys);
  // Writes the record anew when its file holds more that no longer counts
  // than what does, nears MaxRecordBytes, or was read in part; raises when
  // it cannot be written, and the file then keeps its former lines.
  void Flush();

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
    uint64_t Order = 0;  // when the key was first read or added: the file keeps that order
  };
  bool Holds(StringView AKey, const TGUID& AUid, bool AOlder) const;
  void Add(StringView AKey, const TGUID& AUid, bool AOlder);
  // Appends whole lines to the file.
  void Append(std::string_view ALines);
  void ParseLine(std::string_view ALine);
  void Rewrite();

  String FPath;
  std::map<std::string, TKeyEntry> FEntries;  // key (ASCII) -> its uids
  size_t FLines = 0;                          // that count
  size_t FFileLines = 0;                      // in the file, as far as it was read or appended to
  uint64_t FFileBytes = 0;
  uint64_t FOrder = 0;
  int32_t FToday = 0;
  bool FEndsMidLine = false;  // the file's last line has no line break
  bool FDirty = false;        // the file is to be written anew: read in part, or missing appended lines
};

}  // namespace velmora
