#include "velmora/devices/import_manager_v3.h"

#include <algorithm>
#include <optional>
#include <filesystem>

#include "libs/typs/date_time.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "platform/sys/sys_storage.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_zip.h"
#include "velmora/devices/rid_converter.h"
#include "velmora/devices/ws_inspections.h"
#include "velmora/services/ws_reasons.h"

namespace velmora {

using namespace platform::rtl;
namespace fs = std::filesystem;

namespace {

constexpr StringView kSource = u"INSPECTION-V3";
constexpr StringView kExportFolder = u"QELT_sync/export";

String ErrorText(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Message();
  return Utf8ToString(e.what());
}

void LogUnreadable(StringView APath, StringView ADetails) {
  typs::WriteLogEntry(typs::llWarn, kSource, Format(u"Could not read legacy inspection \"%s\".", {String(APath)}),
                      ADetails);
}

// Reads the information of one ".rid" file and queues it; unreadable files
// are logged and left out.
// The uid of the inspection queued, or already queued from another file;
// none for a file that cannot be read.
template <class TAdd>
std::optional<TGUID> QueueRidFile(StringView APath, const std::function<bool()>& ACancelled, TAdd&& AAdd) {
  devices::TRidToInspection converter;
  converter.Cancelled = ACancelled;
  std::unique_ptr<types::TInspection> inspection;
  try {
    inspection = converter.ConvertFile(APath, true);
  } catch (const std::exception& e) {
    LogUnreadable(APath, ErrorText(e));
    return std::nullopt;
  }
  if (!inspection) {
    LogUnreadable(APath, converter.LastError());
    return std::nullopt;
  }
  typs::TDateTimeFields created;
  if (!typs::UnpackDateTime(inspection->CreatedTime(), created)) {
    LogUnreadable(APath, u"Invalid timestamp: " + IntToStr(inspection->CreatedTime()));
    return std::nullopt;
  }
  TImportInspectionInfo info;
  info.Uid = inspection->Id();
  info.Month = created.Month;
  info.Year = created.Year;
  info.CreatedTime = inspection->CreatedTime();
  info.ModifiedTime = inspection->ModifiedTime();
  info.ModifiedCount = inspection->ModifiedCount();
  // The file is opened again by the name it was found under, whatever its case.
  info.FilePath = String(APath);
  try {
    AAdd(info);
  } catch (const EListError& e) {
    // Two files of one inspection: the first one found is imported.
    LogUnreadable(APath, e.Message());
  }
  return info.Uid;
}

// The ".rid" files below a folder of ours or the user's: entries named
// "*.rid" that are files, and with ADescendAll every folder (else only
// folders named "*.rid"). Links are never followed, and the search is
// bounded in depth and in entries, so a folder that contains itself ends.
constexpr int kMaxSearchDepth = 16;
constexpr size_t kMaxSearchEntries = 100000;

std::vector<String> SearchRidFiles(StringView ARoot, bool ADescendAll, const std::function<bool()>& ACancelled) {
  std::vector<String> files;
  std::vector<std::pair<String, int>> folders{{String(ARoot), 0}};
  size_t seen = 0;
  while (!folders.empty() && seen < kMaxSearchEntries && !ACancelled()) {
    const auto [folder, depth] = folders.back();
    folders.pop_back();
    std::vector<String> entries;
    std::error_code ec;
    for (fs::directory_iterator it(SysPath(folder), ec), end; !ec && it != end && seen < kMaxSearchEntries;
         it.increment(ec)) {
      ++seen;
      const String name = Utf8ToString(it->path().filename().string());
      std::error_code sec;
      const auto status = it->symlink_status(sec);
      if (sec || fs::is_symlink(status)) continue;
      const bool matches = MatchesWindowsMask(name, u"*.rid");
      if (fs::is_directory(status)) {
        if ((matches || ADescendAll) && depth < kMaxSearchDepth) folders.push_back({CombinePath(folder, name), depth + 1});
      } else if (matches && fs::is_regular_file(status)) {
        entries.push_back(CombinePath(folder, name));
      }
    }
    std::sort(entries.begin(), entries.end());
    files.insert(files.end(), entries.begin(), entries.end());
  }
  if (seen >= kMaxSearchEntries)
    typs::WriteLogEntry(typs::llWarn, kSource, u"The search for inspection files stopped at its limit.", String(ARoot));
  return files;
}

std::unique_ptr<devices::TRidToInspection> ConverterWithReasons() {
  auto converter = std::make_unique<devices::TRidToInspection>();
  TReasons reasons;
  GetReasons(reasons);
  for (const TReason& r : reasons) converter->AddReason(r.Caption, r.Uid);
  return converter;
}

}  // namespace

bool MatchesWindowsMask(StringView AName, StringView AMask) {
  if (MatchesMask(AName, AMask)) return true;
  if (AMask.size() == 5 && AMask.substr(0, 2) == u"*." && AMask.find_first_of(u"*?", 2) == StringView::npos) {
    const size_t dot = AName.rfind(u'.');
    if (dot == StringView::npos || dot == 0) return false;
    const StringView ext = AName.substr(dot + 1);
    return ext.size() > 3 && SameText(ext.substr(0, 3), AMask.substr(2));
  }
  return false;
}

std::vector<String> FindFilesWindows(StringView AFolder, StringView AMask) {
  std::vector<String> found;
  std::error_code ec;
  for (fs::directory_iterator it(SysPath(AFolder), ec), end; !ec && it != end; it.increment(ec)) {
    const String name = Utf8ToString(it->path().filename().string());
    if (it->is_regular_file(ec) && MatchesWindowsMask(name, AMask))
      found.push_back(CombinePath(AFolder, name));
  }
  std::sort(found.begin(), found.end());
  return found;
}

TInspectionV3ImportManager::TInspectionV3ImportManager(TDriveLetter ADrive) {
  FRoot = TMemoryStick::DriveRoot(ADrive);
  FPathExports = FRoot.empty() ? String() : IncludeTrailingPathDelimiter(FRoot) + String(kExportFolder);
  FPathTmp = IncludeTrailingPathDelimiter(typs::UserAppFolder) + u"unprocessed/";
  ForceDirectories(FPathTmp);
}

TInspectionV3ImportManager::~TInspectionV3ImportManager() { StopThreads(); }

void TInspectionV3ImportManager::PopulateFromSource() {
  const auto cancelled = [this] { return StepCancelled(); };
  if (!FRoot.empty()) {
    const TStickFiles stick(FRoot);
    if (stick.IsFolder(kExportFolder))
      for (const TStickEntry& entry : stick.List(kExportFolder)) {
        if (StepCancelled()) return;
        if (!MatchesWindowsMask(entry.Name, u"*.zip")) continue;
        if (entry.Kind != TStickEntryKind::File) {
          typs::WriteLogEntry(typs::llWarn, kSource, u"Skipped an archive that is a link or no file.",
                              stick.Path(String(kExportFolder) + u"/" + entry.Name));
          FKept.push_back(entry.Name);
          continue;
        }
        UnpackArchive(stick, entry);
      }
  }
  // Files left by earlier imports, then those of each archive.
  for (const String& rid : FindFilesWindows(FPathTmp, u"*.rid")) {
    if (StepCancelled()) return;
    QueueRidFile(rid, cancelled, [this](const TImportInspectionInfo& AInfo) { AddInspection(AInfo); });
  }
  for (TArchive& archive : FArchives) {
    for (const String& rid : SearchRidFiles(archive.Folder, true, cancelled)) {
      if (StepCancelled()) return;
      const auto uid = QueueRidFile(rid, cancelled, [this](const TImportInspectionInfo& AInfo) { AddInspection(AInfo); });
      if (uid)
        archive.Uids.push_back(*uid);
      else
        archive.Complete = false;  // an unreadable file keeps its archive on the stick
    }
  }
}

void TInspectionV3ImportManager::UnpackArchive(const TStickFiles& AStick, const TStickEntry& AEntry) {
  const String rel = String(kExportFolder) + u"/" + AEntry.Name;
  TArchive archive;
  archive.Name = AEntry.Name;
  // Each archive in a folder of its own: equal entry names in two archives
  // are two files.
  archive.Folder = FPathTmp + u"archives/" + AEntry.Name;
  const String copy = FPathTmp + u"archives/" + AEntry.Name + u".zip-copy";
  const auto keep = [&](StringView AWhy) {
    typs::WriteLogEntry(typs::llWarn, kSource, Format(u"Could not unpack \"%s\".", {AStick.Path(rel)}), AWhy);
    FKept.push_back(AEntry.Name);
  };
  std::error_code ec;
  fs::remove_all(SysPath(archive.Folder), ec);
  ForceDirectories(FPathTmp + u"archives");
  struct TCopyGuard {
    String Path;
    ~TCopyGuard() { DeleteFile(Path); }
  } guard{copy};
  try {
    // The archive is read off the stick through its descriptor (never a
    // link) and capped; libzip then works on our copy.
    AStick.CopyOut(rel, copy, MaxStickExportZip);
    const uint64_t declared = ZipDeclaredSize(copy);
    if (declared > MaxUnpackedArchive)
      return keep(Format(u"It unpacks to %d bytes, more than %d.",
                         {static_cast<int64_t>(std::min<uint64_t>(declared, INT64_MAX)),
                          static_cast<int64_t>(MaxUnpackedArchive)}));
    // The working folder keeps a margin beyond the archive's content, so
    // that the conversion and the event log still have room.
    const uint64_t needed = declared + UnpackRoomMargin;
    uint64_t freeBytes = 0, total = 0;
    if (platform::sys::GetDiskFreeSpace(FPathTmp, freeBytes, total) && freeBytes < needed)
      return keep(Format(u"Not enough room to unpack it: %d bytes needed, %d free.",
                         {static_cast<int64_t>(needed), static_cast<int64_t>(freeBytes)}));
    // The archive's own sizes may lie: the bytes actually inflated are capped too.
    ExtractZip(copy, archive.Folder, std::min(declared, MaxUnpackedArchive));
  } catch (const Exception& e) {
    fs::remove_all(SysPath(archive.Folder), ec);
    return keep(e.Message());
  }
  FArchives.push_back(std::move(archive));
}

void TRidImportManager::ImportRidFiles(const std::function<String(const TImportInspectionInfo& Info)>& PathOf,
                                       bool DeleteConverted) {
  const auto converter = ConverterWithReasons();
  converter->Cancelled = [this] { return ImportTerminated(); };
  bool terminated = false;
  for (const TImportInspectionInfo& info : QueuedInspections()) {
    if (terminated) {
      SetInspectionResult(info.Uid, false, u"Operation terminated");
      continue;
    }
    const String path = PathOf(info);
    try {
      const auto inspection = converter->ConvertFile(path, false);
      if (!inspection) {
        SetInspectionResult(info.Uid, false, converter->LastError());
      } else {
        PushInspection(*inspection, {});
        if (DeleteConverted) DeleteFile(path);
        SetInspectionResult(info.Uid, true, u"");
      }
    } catch (const std::exception& e) {
      SetInspectionResult(info.Uid, false, ErrorText(e));
    }
    terminated = ImportTerminated();
  }
}

void TInspectionV3ImportManager::ImportInspectionsFromSource() {
  // The unpacked copies in our own folder go once their inspection is up.
  ImportRidFiles([](const TImportInspectionInfo& info) { return info.FilePath; }, true);
  // An archive leaves the stick only when the server confirmed every
  // inspection in it; the others stay for the next import.
  std::vector<String> kept = FKept;
  for (const TArchive& archive : FArchives) {
    bool confirmed = archive.Complete;
    for (const TGUID& uid : archive.Uids) confirmed = confirmed && InspectionStatus(uid) == iisImported;
    if (!confirmed) {
      kept.push_back(archive.Name);
      continue;
    }
    try {
      TStickFiles(FRoot).Delete(String(kExportFolder) + u"/" + archive.Name);
      std::error_code ec;
      fs::remove_all(SysPath(archive.Folder), ec);
    } catch (const EMemoryStickError& e) {
      typs::WriteLogEntry(typs::llWarn, kSource, u"Could not delete an imported archive.", e.Message());
      kept.push_back(archive.Name);
    }
  }
  if (!kept.empty()) {
    String names;
    for (const String& n : kept) names += (names.empty() ? u"" : u", ") + n;
    SetImportNote(Format(typs::TranslateKey(u"Left on the memory stick: %s."), {names}));
  }
}

TFileInspectionV3ImportManager::TFileInspectionV3ImportManager(StringView APath) : FPath(Trim(APath)) {}

TFileInspectionV3ImportManager::~TFileInspectionV3ImportManager() { StopThreads(); }

void TFileInspectionV3ImportManager::PopulateFromSource() {
  const auto cancelled = [this] { return StepCancelled(); };
  std::vector<String> files;
  if (DirectoryExists(FPath))
    // Entries named "*.rid" are the files; such an entry that is a folder is
    // searched the same way.
    files = SearchRidFiles(FPath, false, cancelled);
  else
    files.push_back(FPath);
  for (const String& rid : files) {
    if (StepCancelled()) return;
    QueueRidFile(rid, cancelled, [this](const TImportInspectionInfo& AInfo) { AddInspection(AInfo); });
  }
}

void TFileInspectionV3ImportManager::ImportInspectionsFromSource() {
  // The user's files stay where they are.
  ImportRidFiles([](const TImportInspectionInfo& info) { return info.FilePath; }, false);
}

}  // namespace velmora
