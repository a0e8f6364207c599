#include "velmora/devices/import_manager_v3.h"

#include <algorithm>
#include <filesystem>

#include "libs/typs/date_time.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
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
template <class TAdd>
void QueueRidFile(StringView APath, bool AKeepPath, TAdd&& AAdd) {
  devices::TRidToInspection converter;
  std::unique_ptr<types::TInspection> inspection;
  try {
    inspection = converter.ConvertFile(APath, true);
  } catch (const std::exception& e) {
    LogUnreadable(APath, ErrorText(e));
    return;
  }
  if (!inspection) {
    LogUnreadable(APath, converter.LastError());
    return;
  }
  typs::TDateTimeFields created;
  if (!typs::UnpackDateTime(inspection->CreatedTime(), created)) {
    LogUnreadable(APath, u"Invalid timestamp: " + IntToStr(inspection->CreatedTime()));
    return;
  }
  TImportInspectionInfo info;
  info.Uid = inspection->Id();
  info.Month = created.Month;
  info.Year = created.Year;
  info.CreatedTime = inspection->CreatedTime();
  info.ModifiedTime = inspection->ModifiedTime();
  info.ModifiedCount = inspection->ModifiedCount();
  if (AKeepPath) info.FilePath = String(APath);
  try {
    AAdd(info);
  } catch (const EListError& e) {
    // Two files of one inspection: the first one found is imported.
    LogUnreadable(APath, e.Message());
  }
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
  const String root = TMemoryStick::DriveRoot(ADrive);
  FPathExports = root.empty() ? String() : IncludeTrailingPathDelimiter(root) + u"QELT_sync/export";
  FPathTmp = IncludeTrailingPathDelimiter(typs::UserAppFolder) + u"unprocessed/";
  ForceDirectories(FPathTmp);
}

TInspectionV3ImportManager::~TInspectionV3ImportManager() { StopThreads(); }

void TInspectionV3ImportManager::PopulateFromSource() {
  if (FPathExports.empty() || !DirectoryExists(FPathExports)) return;
  for (const String& zip : FindFilesWindows(FPathExports, u"*.zip")) {
    try {
      // Only an archive whose every entry was written whole leaves the stick.
      ExtractZip(zip, FPathTmp);
      DeleteFile(zip);
    } catch (const EZipError& e) {
      typs::WriteLogEntry(typs::llWarn, kSource, Format(u"Could not unpack \"%s\".", {zip}), e.Message());
    }
  }
  for (const String& rid : FindFilesWindows(FPathTmp, u"*.rid"))
    QueueRidFile(rid, false, [this](const TImportInspectionInfo& AInfo) { AddInspection(AInfo); });
}

void TRidImportManager::ImportRidFiles(const std::function<String(const TImportInspectionInfo& Info)>& PathOf,
                                       bool DeleteConverted) {
  const auto converter = ConverterWithReasons();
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
  ImportRidFiles([this](const TImportInspectionInfo& info) { return FPathTmp + GUIDToString(info.Uid) + u".rid"; },
                 true);
}

TFileInspectionV3ImportManager::TFileInspectionV3ImportManager(StringView APath) : FPath(Trim(APath)) {}

TFileInspectionV3ImportManager::~TFileInspectionV3ImportManager() { StopThreads(); }

void TFileInspectionV3ImportManager::PopulateFromSource() {
  std::vector<String> files;
  if (DirectoryExists(FPath)) {
    // Entries named "*.rid" are the files; such an entry that is a folder is
    // searched the same way.
    std::vector<String> folders{FPath};
    while (!folders.empty()) {
      const String folder = folders.back();
      folders.pop_back();
      std::vector<String> entries;
      std::error_code ec;
      for (fs::directory_iterator it(SysPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const String name = Utf8ToString(it->path().filename().string());
        if (!MatchesWindowsMask(name, u"*.rid")) continue;
        if (it->is_directory(ec))
          folders.push_back(CombinePath(folder, name));
        else
          entries.push_back(CombinePath(folder, name));
      }
      std::sort(entries.begin(), entries.end());
      files.insert(files.end(), entries.begin(), entries.end());
    }
  } else {
    files.push_back(FPath);
  }
  for (const String& rid : files)
    QueueRidFile(rid, true, [this](const TImportInspectionInfo& AInfo) { AddInspection(AInfo); });
}

void TFileInspectionV3ImportManager::ImportInspectionsFromSource() {
  // The user's files stay where they are.
  ImportRidFiles([](const TImportInspectionInfo& info) { return info.FilePath; }, false);
}

}  // namespace velmora
