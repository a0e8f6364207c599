// Imports from the older (version 3) units: the export folder that such a
// unit leaves on a memory stick (zips of ".rid" files) and ".rid" files or
// folders chosen by the user. No feedback files are written for them.
#pragma once

#include <functional>
#include <vector>

#include "velmora/devices/import_manager.h"

namespace velmora {

// Windows' file search on a mask such as "*.rid": letter case ignored, and
// a three-letter extension after "*." also matches longer extensions that
// start with it (the short 8.3 name of "a.ridx" ends in ".RID").
bool MatchesWindowsMask(StringView AName, StringView AMask);

// The files (never folders) directly in `AFolder` that match `AMask`, sorted by name.
std::vector<String> FindFilesWindows(StringView AFolder, StringView AMask);

// What both importers of ".rid" files do alike once they are queued.
class TRidImportManager : public TInspectionImportManager {
 protected:
  // Converts each queued inspection from the file PathOf names and pushes it
  // to the server, until the import is terminated; with DeleteConverted a
  // file whose inspection went up is deleted.
  void ImportRidFiles(const std::function<String(const TImportInspectionInfo& Info)>& PathOf, bool DeleteConverted);
};

// The most that one export archive may unpack to: a unit's exports hold
// ".rid" files of at most 64 MiB each.
inline constexpr uint64_t MaxUnpackedArchive = uint64_t{1} << 30;
// What the working folder must have free beyond an archive's content before
// it is unpacked.
inline constexpr uint64_t UnpackRoomMargin = uint64_t{64} << 20;

class TInspectionV3ImportManager : public TRidImportManager {
 public:
  // The stick's export folder and the local folder for unpacked files
  // (created with its parents).
  explicit TInspectionV3ImportManager(TDriveLetter ADrive);
  ~TInspectionV3ImportManager() override;

  const String& PathExports() const { return FPathExports; }
  const String& PathTmp() const { return FPathTmp; }

 protected:
  void ImportInspectionsFromSource() override;
  void PopulateFromSource() override;

 private:
  struct TArchive {
    String Name;    // on the stick
    String Folder;  // where it was unpacked
    std::vector<TGUID> Uids;
    bool Complete = true;  // every ".rid" file in it could be read
  };
  void UnpackArchive(const TStickFiles& AStick, const TStickEntry& AEntry);

  String FRoot;
  String FPathExports;
  String FPathTmp;
  std::vector<TArchive> FArchives;
  std::vector<String> FKept;  // archives that could not be unpacked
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
