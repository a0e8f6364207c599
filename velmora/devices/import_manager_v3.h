// Imports from the older (version 3) units: the export folder that such a
// unit leaves on a memory stick (zips of ".rid" files) and ".rid" files or
// folders chosen by the user. No feedback files are written for them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "velmora/devices/import_manager.h"
#include "velmora/devices/import_manager_record.h"

namespace velmora {

// Windows' file search on a mask such as "*.rid": letter case ignored, and
// a three-letter extension after "*." also matches longer extensions that
// start with it (the short 8.3 name of "a.ridx" ends in ".RID").
bool MatchesWindowsMask(StringView AName, StringView AMask);

// The files (never folders) directly in `AFolder` that match `AMask`, sorted by name.
std::vector<String> FindFilesWindows(StringView AFolder, StringView AMask);

// Where an older unit leaves its export archives, below a stick's root.
inline constexpr StringView StickExportFolder = u"QELT_sync/export";

// Whether the stick below ARoot holds an older unit's export archive; false
// when it cannot tell.
bool HasExportArchives(StringView ARoot);

// Times more than this far beyond the present (a unit whose clock was set
// wrong) never make a copy of an inspection the latest.
inline constexpr int64_t TrustedTimeMarginSeconds = 24 * 60 * 60;
// The latest time an older unit's copy may carry and still count, packed.
int64_t TrustedTimeLimit();

// What both importers of ".rid" files do alike once they are queued.
class TRidImportManager : public TInspectionImportManager {
 protected:
  // Converts each queued inspection from the file PathOf names and pushes it
  // to the server, until the import is terminated; with DeleteConverted a
  // file whose inspection went up is deleted.
  void ImportRidFiles(const std::function<String(const TImportInspectionInfo& Info)>& PathOf, bool DeleteConverted);
  // On the import thread: an inspection's upload begins; it was refused by
  // the server; the server has confirmed it (with what the copy sent holds).
  virtual void InspectionSending(const TImportInspectionInfo& AInfo) { (void)AInfo; }
  virtual void InspectionRefused(const TImportInspectionInfo& AInfo) { (void)AInfo; }
  virtual void InspectionConfirmed(const TImportInspectionInfo& AInfo, const TConfirmedArchives::TCopyTime& ASent) {
    (void)AInfo, (void)ASent;
  }
};

// The most that one export archive may unpack to: a unit's exports hold
// ".rid" files of at most 64 MiB each.
inline constexpr uint64_t MaxUnpackedArchive = uint64_t{1} << 30;
// What the working folder must have free beyond an archive's content before
// it is unpacked.
inline constexpr uint64_t UnpackRoomMargin = uint64_t{64} << 20;

// An archive of the stick leaves it only once the server has confirmed every
// inspection in it. One that stays is unpacked again at the next import; its
// inspections that the server confirmed are then counted as already
// imported, never sent again, and so is the same content found on another
// stick (the record is TConfirmedArchives, in the program's own data
// folder, keyed by each ".rid" file's digest and size). An archive with
// nothing left to send is settled as soon as populating finds it (deleted,
// or named as left): an import that finds nothing new has no import step.
// Everything the import leaves on the stick is named in its summary and in
// the event log. Archives are unpacked into a folder of this import's own,
// below the working folder, and only once their directory shows that they
// fit the bounds of the search.
class TInspectionV3ImportManager : public TRidImportManager {
 public:
  // The stick's export folder and the local folder for unpacked files
  // (created with its parents).
  explicit TInspectionV3ImportManager(TDriveLetter ADrive);
  ~TInspectionV3ImportManager() override;

  const String& PathExports() const { return FPathExports; }
  const String& PathTmp() const { return FPathTmp; }
  // The record of confirmed inspections of archives that stayed on a stick.
  static String ConfirmedArchivesPath();

 protected:
  void ImportInspectionsFromSource() override;
  void PopulateFromSource() override;
  void InspectionSending(const TImportInspectionInfo& AInfo) override;
  void InspectionRefused(const TImportInspectionInfo& AInfo) override;
  void InspectionConfirmed(const TImportInspectionInfo& AInfo, const TConfirmedArchives::TCopyTime& ASent) override;

 private:
  // One ".rid" file found for an inspection: in an archive, or left in the
  // working folder by an earlier import. A stick may hold several copies
  // of one inspection (a unit exports it again as it goes on); only the
  // latest is sent, told by what the copies hold (their modification time,
  // then their number of entries), and a copy counts as imported only when
  // the server confirmed its very content.
  enum class TCopyState {
    Send,       // the latest copy
    Same,       // alike byte for byte with the latest
    Older,      // an older copy than the latest (or than one the server has)
    Differ,     // as late as another copy that differs: which one is meant cannot be told, none is sent
    Elsewhere,  // a newer unit's file holds the inspection: that one is sent, never this
    Unreadable,  // its entries cannot be read: never compared with the others, never sent
    Held         // the computer's clock is wrong: which copy is the latest is told once it is right
  };
  struct TCopy {
    TImportInspectionInfo Info;  // FilePath: the unpacked file
    String Digest;               // the key of the file's bytes in the record; empty when none could be made
    size_t Archive = SIZE_MAX;   // index into FArchives; SIZE_MAX for a loose file
    TCopyState State = TCopyState::Send;
    bool Confirmed = false;      // the server holds this content (from an earlier import)
    bool Timed = false;          // Time has been read
    TConfirmedArchives::TCopyTime Time;  // its latest trusted time and its entries
  };
  struct TArchive {
    String Name;    // in the stick's export folder
    String Folder;  // where it was unpacked
    String Key;     // in the record of confirmed inspections; empty when none could be made
    std::vector<size_t> Copies;  // indexes into FCopies
    int32_t Unreadable = 0;      // its ".rid" files that could not be read
    int32_t RidEntries = 0;      // its entries named as ".rid" files
    int32_t Overwritten = 0;     // of those, the ones that unpack under the name of another
    String Unsearched;           // why the search of it stopped short; empty when it did not
    bool Settled = false;        // deleted from the stick or named as left
    bool Gone = false;           // deleted from the stick
  };
  bool ExportFolderReadable(const TStickFiles& AStick);
  // This import's own folder for the archives it unpacks, made anew; the
  // folders that ended imports left are removed first.
  void MakeWorkFolder();
  void RemoveWorkFolder();
  void UnpackArchive(const TStickFiles& AStick, const TStickEntry& AEntry);
  // The inspections held by a newer unit's file on the stick that can be
  // read: those files are imported by their own import.
  void FindNewerUnitsInspections();
  // What the record says of a copy: by its own content, or (lines of
  // earlier versions) by its archive's.
  bool RecordHas(const TCopy& ACopy) const;
  bool RecordHasOlder(const TCopy& ACopy) const;
  // Reads what a copy holds (its trusted time and entries) once; false when
  // its entries cannot be read.
  bool ReadTime(TCopy& ACopy);
  // Reads one ".rid" file's information as a copy; false when it cannot be read.
  bool AddCopy(StringView APath, size_t AArchive);
  // Picks, for each inspection, the copy to send (the latest) and queues it
  // unless the server has it.
  void QueueLatestCopies();
  // Of copies that differ, the one to send: the one with the latest
  // modification, then the most entries; SIZE_MAX when two that differ are
  // alike in both. Reads what each holds to tell.
  size_t LatestOf(const std::vector<size_t>& ACandidates);
  // Whether the import step has anything of the archive to send.
  bool SendsFrom(const TArchive& AArchive) const;
  // Whether the server holds the content of the copy.
  bool CopyImported(const TCopy& ACopy) const;
  // Deletes those of the archives not yet settled that AWhich picks when the
  // server has confirmed all their inspections, and names the others as left
  // on the stick.
  void SettleArchives(const std::function<bool(const TArchive&)>& AWhich);
  // Logs and notes for the summary something left on the stick.
  void Leave(StringView ARel, StringView AReason, StringView ADetails);
  // Runs a change of the record, when there is one; a failure is logged.
  void UpdateRecord(const std::function<void()>& AChange);
  void FlushRecord();

  TDriveLetter FDrive;
  String FRoot;
  String FPathExports;
  String FPathTmp;
  String FWorkFolder;  // this import's own, below FPathTmp; empty when none was made
  int64_t FTrustedUntil = 0;
  std::vector<TArchive> FArchives;
  std::vector<TCopy> FCopies;
  std::map<TGUID, std::vector<size_t>, TGuidLess> FCopiesOf;  // uid -> indexes into FCopies, as found
  std::map<TGUID, size_t, TGuidLess> FQueued;                  // uid -> the copy queued to be sent
  std::set<TGUID, TGuidLess> FInNewerFiles;                    // inspections of readable newer unit's files on the stick
  std::unique_ptr<TConfirmedArchives> FConfirmed;                // none when it could not be read
};

class TFileInspectionV3ImportManager : public TRidImportManager {
 public:
  explicit TFileInspectionV3ImportManager(StringView APath);
  ~TFileInspectionV3ImportManager() override;

 protected:
  void ImportInspectionsFromSource() override;
  void PopulateFromSource() override;

 private:
  String FPath;
};

}  // namespace velmora
