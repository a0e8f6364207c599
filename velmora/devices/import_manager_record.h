// What the server confirmed of the inspections that the imports of memory
// sticks found, so that no import sends the same content a second time,
// whichever stick it comes from: the older units' ".rid" files (an archive
// that stays on the stick is unpacked again at the next import, and one
// copied onto another stick is the same content) and the newer units'
// inspection files (one whose feedback could not be written stays on the
// stick; a unit that got no feedback exports it again, to any stick).
//
// The record is a text file in the program's own data folder, one line per
// confirmed inspection: the content's key, a space, the inspection's uid in
// braces, then words: " older" for content that holds an older copy of an
// inspection whose later copy the server confirmed (that copy is never
// sent), " sending" for content whose upload began and has not ended (the
// program was killed meanwhile: the server may hold it, and cannot tell),
// and " day=N", the day (since 1970) an import last met the content. A line
// "KEY {uid} not-sent" ends a " sending" one whose upload the server
// refused. For an older unit's inspection, a line "latest-UID {uid} at=T.C"
// keeps the latest copy the server confirmed: the time of its last entry
// (packed) and its number of entries; a copy found later that is older is
// never sent after it. The key is the MD5 digest and the byte size of the
// content, so a file that a unit writes anew under the same name is other
// content. A line stays after its file has left the stick (a copy of it may
// be on another stick, or come back): what the server confirmed never
// expires, whatever the present time; only the record's bound (below) lets
// the lines met longest ago go. Earlier versions wrote "KEY gone", which
// takes away the lines of KEY above it.
//
// The days of the lines are the computer's clock's at the imports that met
// them. A clock before the latest of them, or more than MaxClockLeapDays
// beyond it, is wrong (a flat clock battery, a mistyped year): ClockWrong
// says so, and the record is not written anew nor its lines dated again
// while it is; what the import confirms is added under the latest day the
// record holds (under the clock's day when it is far ahead: it may be right).
//
// Every change is appended, so that it costs the same however long the
// record is. The lines read later count. A line that a crash cut short is
// skipped. Flush writes the record anew, with only the lines that count,
// once what no longer counts outweighs them, or the file nears what a
// reading takes in: once in many imports. It reads the file again first,
// so that it writes what is on disk; the imports that may write a record
// hold the lock of the data folder (TImportLock), so no other import
// appends meanwhile. Written anew near its bound, the record keeps the lines
// met most recently, half of what a reading takes in, so that it is not
// written anew at every import.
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

// The key under which the record of the older units' copies keeps that the
// server confirmed an inspection from a newer unit's file: a copy of it in an
// archive is never sent after it.
String NewerUnitKey(const TGUID& AUid);

inline constexpr uint64_t MaxRecordBytes = uint64_t{8} << 20;
inline constexpr int32_t MaxClockLeapDays = 365;

class TConfirmedArchives {
 public:
  // What an older unit's copy of an inspection holds, as the comparison of
  // copies tells the later one: the time of its last entry, then the number
  // of its entries.
  struct TCopyTime {
    int64_t Time = 0;  // packed date-time
    int32_t Count = 0;
    friend auto operator<=>(const TCopyTime&, const TCopyTime&) = default;
  };

  // Reads the record; a missing file is an empty record. Raises when it
  // cannot be read: a link, anything but a regular file, a read error.
  explicit TConfirmedArchives(StringView APath);

  // The key of a file on this computer, in ContentKey's form; raises when
  // it cannot be read.
  static String KeyOf(StringView AFile);
  // Today as the record counts days, by the computer's clock.
  static int32_t Today();
  // Why the computer's clock cannot be believed against the record's days;
  // empty when it can.
  const String& ClockWrong() const { return FClockWrong; }

  bool Empty() const { return FEntries.empty(); }
  // Whether the server confirmed the content under AKey as inspection AUid.
  bool Has(StringView AKey, const TGUID& AUid) const;
  // Whether the content under AKey holds an older copy of a confirmed inspection.
  bool HasOlder(StringView AKey, const TGUID& AUid) const;
  // Whether an upload of the content began and never ended.
  bool IsSending(StringView AKey, const TGUID& AUid) const;
  // The latest copy of an older unit's inspection that the server
  // confirmed; false when none is kept.
  bool Latest(const TGUID& AUid, TCopyTime& ACopy) const;
  // An import met the content under AKey again: its lines are dated today,
  // so that the bound lets them go last (not under a wrong clock). Raises as
  // Add (they then keep their former day).
  void Seen(StringView AKey);
  // Records a confirmed inspection at once (an upload of it under way ends);
  // raises when the file cannot be written (the inspection is then sent
  // again at the next import).
  void Add(StringView AKey, const TGUID& AUid);
  // Records that the content under AKey holds an older copy of the
  // inspection, whose later copy the server confirmed; raises as Add.
  void AddOlder(StringView AKey, const TGUID& AUid);
  // Records, before its upload, that the upload of the content begins; and
  // that it ended without the server taking it (refused). Raise as Add.
  void BeginSending(StringView AKey, const TGUID& AUid);
  void EndSending(StringView AKey, const TGUID& AUid);
  // Records the latest copy that the server confirmed of an older unit's
  // inspection, unless a later one is kept; raises as Add.
  void SetLatest(const TGUID& AUid, const TCopyTime& ACopy);
  // Writes the record anew, from what its file holds, when the file holds
  // more that no longer counts than what does, nears MaxRecordBytes, or was
  // read in part (never under a wrong clock); raises when it cannot be
  // written, and the file then keeps its former lines.
  void Flush();

  const String& Path() const { return FPath; }
  size_t LineCount() const { return FLines; }

 private:
  enum class TKind : uint8_t { Confirmed, Older, Sending, Latest };
  struct TUidEntry {
    TGUID Uid;
    TKind Kind = TKind::Confirmed;
    TCopyTime Copy;  // of a Latest line
  };
  struct TKeyEntry {
    std::vector<TUidEntry> Uids;
    int32_t Day = -1;  // -1: only undated lines, until the record is read
    uint64_t Order = 0;  // when the key was first read or added: the file keeps that order
  };
  const TUidEntry* Find(StringView AKey, const TGUID& AUid, TKind AKind) const;
  // Keeps a line in memory; false when it was kept already.
  bool Keep(const std::string& AKey, const TUidEntry& AEntry, int32_t ADay);
  void Drop(const std::string& AKey, const TGUID& AUid, TKind AKind);
  void AddLine(const std::string& AKey, const TUidEntry& AEntry);
  // Appends whole lines to the file.
  void Append(std::string_view ALines);
  void Read();
  void ParseLine(std::string_view ALine);
  // Tells the day that new lines get, and whether the clock is wrong.
  void JudgeClock();
  // Reads the file again and writes what it holds anew.
  void Rewrite();
  void WriteAnew();

  // The record's file, held open for appending.
  struct TAppendFile {
    int Fd = -1;
    TAppendFile() = default;
    TAppendFile(TAppendFile&& AOther) noexcept : Fd(AOther.Fd) { AOther.Fd = -1; }
    TAppendFile& operator=(TAppendFile&& AOther) noexcept;
    ~TAppendFile();
    void Close();
  };
  int AppendFd();

  String FPath;
  TAppendFile FAppend;
  std::map<std::string, TKeyEntry> FEntries;  // key (ASCII) -> its uids
  size_t FLines = 0;                          // that count
  size_t FFileLines = 0;                      // in the file, as far as it was read or appended to
  uint64_t FFileBytes = 0;
  uint64_t FOrder = 0;
  int32_t FToday = 0;       // the day new lines get
  int32_t FNewestDay = -1;  // the latest day of the lines read; -1 when none is dated
  String FClockWrong;
  bool FEndsMidLine = false;  // the file's last line has no line break
  bool FDirty = false;        // the file is to be written anew: read in part, or lines to be dated
};

}  // namespace velmora
