#include "velmora/devices/import_manager_v3.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <tuple>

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
constexpr StringView kExportFolder = StickExportFolder;

String ErrorText(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Message();
  return Utf8ToString(e.what());
}

void LogUnreadable(StringView APath, StringView ADetails) {
  typs::WriteLogEntry(typs::llWarn, kSource, Format(u"Could not read legacy inspection \"%s\".", {ShownName(APath)}),
                      ShownName(ADetails));
}

// The information of one ".rid" file as an import queues it; none, logged,
// for a file that cannot be read.
std::optional<TImportInspectionInfo> ReadRidInfo(StringView APath, const std::function<bool()>& ACancelled) {
  devices::TRidToInspection converter;
  converter.Cancelled = ACancelled;
  std::unique_ptr<types::TInspection> inspection;
  try {
    inspection = converter.ConvertFile(APath, devices::TRidRead::Information);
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
  return info;
}

// Reads one chosen ".rid" file and queues it; of two files of one
// inspection the first one found is imported.
template <class TAdd>
void QueueRidFile(StringView APath, const std::function<bool()>& ACancelled, TAdd&& AAdd) {
  const auto info = ReadRidInfo(APath, ACancelled);
  if (!info) return;
  try {
    AAdd(*info);
  } catch (const EListError& e) {
    LogUnreadable(APath, e.Message());
  }
}

// The ".rid" files below a folder of ours or the user's: entries named
// "*.rid" that are files, and with ADescendAll every folder (else only
// folders named "*.rid"). Links are never followed, and the search is
// bounded in depth and in entries, so a folder that contains itself ends;
// AStopped tells why it stopped short (empty when it did not). It reads
// kMaxSearchEntries entries and folders kMaxSearchDepth deep, and stops
// short only where there is more: an archive's directory that keeps within
// both (ZipContents) is searched to its end.
constexpr int kMaxSearchDepth = 16;
constexpr size_t kMaxSearchEntries = 100000;

std::vector<String> SearchRidFiles(StringView ARoot, bool ADescendAll, const std::function<bool()>& ACancelled,
                                   String* AStopped = nullptr) {
  std::vector<String> files;
  std::vector<std::pair<String, int>> folders{{String(ARoot), 0}};
  size_t seen = 0;
  bool tooDeep = false, tooMany = false;
  while (!folders.empty() && !tooMany && !ACancelled()) {
    const auto [folder, depth] = folders.back();
    folders.pop_back();
    std::vector<String> entries;
    std::error_code ec;
    for (fs::directory_iterator it(SysPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
      if (seen == kMaxSearchEntries) {
        tooMany = true;
        break;
      }
      ++seen;
      const String name = Utf8ToString(it->path().filename().string());
      std::error_code sec;
      const auto status = it->symlink_status(sec);
      if (sec || fs::is_symlink(status)) continue;
      const bool matches = MatchesWindowsMask(name, u"*.rid");
      if (fs::is_directory(status)) {
        if ((matches || ADescendAll) && depth < kMaxSearchDepth)
          folders.push_back({CombinePath(folder, name), depth + 1});
        else if (matches || ADescendAll)
          tooDeep = true;
      } else if (matches && fs::is_regular_file(status)) {
        entries.push_back(CombinePath(folder, name));
      } else if (matches) {
        // A pipe or a device is never opened: it might hang or answer for ever.
        const String path = CombinePath(folder, name);
        LogUnreadable(path, Format(u"Could not read inspection file \"%s\". It is not a regular file.", {path}));
      }
    }
    std::sort(entries.begin(), entries.end());
    files.insert(files.end(), entries.begin(), entries.end());
  }
  if (tooMany) {
    typs::WriteLogEntry(typs::llWarn, kSource, u"The search for inspection files stopped at its limit.",
                        ShownName(ARoot));
    if (AStopped)
      *AStopped =
          Format(typs::TranslateKey(u"searching it stopped at %d files"), {static_cast<int64_t>(kMaxSearchEntries)});
  } else if (tooDeep && AStopped) {
    *AStopped = Format(typs::TranslateKey(u"searching it stopped at %d folders deep"), {kMaxSearchDepth});
  }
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

bool HasExportArchives(StringView ARoot) {
  try {
    const TStickFiles stick(ARoot);
    for (const TStickEntry& entry : stick.List(kExportFolder))
      if (MatchesWindowsMask(entry.Name, u"*.zip")) return true;
  } catch (const std::exception&) {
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

int64_t TrustedTimeLimit() {
  std::time_t limit = static_cast<std::time_t>(typs::PresentUnixTime() + TrustedTimeMarginSeconds);
  std::tm local{};
  if (!localtime_r(&limit, &local)) return 0;
  typs::TDateTimeFields fields;
  fields.Year = static_cast<uint16_t>(local.tm_year + 1900);
  fields.Month = static_cast<uint16_t>(local.tm_mon + 1);
  fields.Day = static_cast<uint16_t>(local.tm_mday);
  fields.Hour = static_cast<uint16_t>(local.tm_hour);
  fields.Minute = static_cast<uint16_t>(local.tm_min);
  fields.Second = static_cast<uint16_t>(std::min(local.tm_sec, 59));
  return typs::PackDateTime(fields);
}

TInspectionV3ImportManager::TInspectionV3ImportManager(TDriveLetter ADrive) : FDrive(ADrive) {
  FRoot = TMemoryStick::DriveRoot(ADrive);
  FPathExports = FRoot.empty() ? String() : IncludeTrailingPathDelimiter(FRoot) + String(kExportFolder);
  FPathTmp = IncludeTrailingPathDelimiter(typs::UserAppFolder) + u"unprocessed/";
  try {
    ForceDirectories(FPathTmp);
  } catch (const Exception&) {
    // A read-only data folder: populate unpacks elsewhere, and says so.
  }
}

TInspectionV3ImportManager::~TInspectionV3ImportManager() {
  StopThreads();
  RemoveWorkFolder();
}

String TInspectionV3ImportManager::ConfirmedArchivesPath() {
  return IncludeTrailingPathDelimiter(typs::UserAppFolder) + u"confirmed-archives.txt";
}

void TInspectionV3ImportManager::Leave(StringView ARel, StringView AReason, StringView ADetails) {
  typs::WriteLogEntry(typs::llWarn, kSource,
                      Format(u"Left \"%s\" on the memory stick: %s.", {ShownName(ARel), String(AReason)}),
                      ShownName(ADetails));
  NoteLeftOnStick(ARel, AReason);
}

bool TInspectionV3ImportManager::ExportFolderReadable(const TStickFiles& AStick) {
  // Each level on its own, so that a link at either is named, never followed.
  String rel;
  for (const StringView name : {StringView(u"QELT_sync"), StringView(u"export")}) {
    rel += (rel.empty() ? u"" : u"/") + String(name);
    TStickEntry entry;
    if (!AStick.Stat(rel, entry)) return false;
    if (entry.Kind != TStickEntryKind::Folder) {
      Leave(rel, typs::TranslateKey(entry.Link ? u"a link, which is not followed" : u"not a folder"), AStick.Path(rel));
      return false;
    }
  }
  return true;
}

void TInspectionV3ImportManager::FlushRecord() {
  UpdateRecord([&] { FConfirmed->Flush(); });
}

void TInspectionV3ImportManager::UpdateRecord(const std::function<void()>& AChange) {
  if (!FConfirmed) return;
  try {
    AChange();
  } catch (const Exception& e) {
    typs::WriteLogEntry(typs::llWarn, kSource, u"Could not update the record of imported archives.", e.Message());
    NoteRecordNotKept(e.Message());
  }
}

void TInspectionV3ImportManager::MakeWorkFolder() {
  // This import holds the data folder's import lock: every folder there is
  // what an import that ended (or was killed) left.
  const String archives = FPathTmp + u"archives";
  const auto makeIn = [](const String& AParent) {
    std::string folder = SysPath(AParent + u"/import-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr)
      throw EFCreateError(Format(u"Cannot create a folder in \"%s\": %s", {AParent, Utf8ToString(std::strerror(errno))}));
    return Utf8ToString(folder) + u"/";
  };
  std::error_code ec;
  fs::remove_all(SysPath(archives), ec);
  try {
    std::error_code made;
    fs::create_directories(SysPath(archives), made);
    if (made)
      throw EFCreateError(Format(u"Cannot create the folder \"%s\": %s", {archives, Utf8ToString(made.message())}));
    FWorkFolder = makeIn(archives);
    return;
  } catch (const Exception& e) {
    // A data folder that cannot be written to (read-only) costs no import:
    // this one unpacks in the system's temporary folder instead.
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) throw;
    FWorkFolder = makeIn(ExcludeTrailingPathDelimiter(Utf8ToString(temp.string())));
    typs::WriteLogEntry(typs::llWarn, kSource, u"The working folder in the data folder cannot be used.", e.Message());
    // The reason goes into the summary: the event log, in the same data
    // folder, may be unable to keep it.
    String why = e.Message();
    while (!why.empty() && why.back() == u'.') why.pop_back();
    NoteOnce(Format(typs::TranslateKey(u"The working folder \"%s\" in the data folder cannot be used (%s): the "
                                       u"archives were unpacked in \"%s\"."),
                    {archives, ShownName(why), ExcludeTrailingPathDelimiter(FWorkFolder)}));
  }
}

void TInspectionV3ImportManager::RemoveWorkFolder() {
  if (FWorkFolder.empty()) return;
  std::error_code ec;
  fs::remove_all(SysPath(FWorkFolder), ec);
  FWorkFolder.clear();
}

void TInspectionV3ImportManager::PopulateFromSource() {
  const auto cancelled = [this] { return StepCancelled(); };
  // Another import of this data folder (in this program or another) keeps
  // the record and the working folder: this one waits for it.
  if (!TakeImportLock()) return;
  FTrustedUntil = TrustedTimeLimit();
  try {
    FConfirmed = std::make_unique<TConfirmedArchives>(ConfirmedArchivesPath());
    if (!FConfirmed->ClockWrong().empty()) NoteClockWrong(FConfirmed->ClockWrong());
  } catch (const Exception& e) {
    // Without it, what stayed on a stick is sent again: said, not fatal.
    typs::WriteLogEntry(typs::llWarn, kSource, u"Could not read the record of imported archives.", e.Message());
    NoteRecordNotKept(e.Message());
  }
  MakeWorkFolder();
  if (!FRoot.empty()) {
    const TStickFiles stick(FRoot);
    if (ExportFolderReadable(stick))
      for (const TStickEntry& entry : stick.List(kExportFolder)) {
        if (StepCancelled()) return;
        const String rel = String(kExportFolder) + u"/" + entry.Name;
        // A unit puts its ".rid" files into archives: one beside them was
        // put there by hand, and is not what the unit exported.
        if (MatchesWindowsMask(entry.Name, u"*.rid")) {
          Leave(rel, typs::TranslateKey(u"not in an export archive"), stick.Path(rel));
          continue;
        }
        if (!MatchesWindowsMask(entry.Name, u"*.zip")) continue;
        if (!entry.NameValid) {
          Leave(rel, typs::TranslateKey(u"its name is not valid UTF-8"), stick.Path(rel));
          continue;
        }
        if (entry.Kind != TStickEntryKind::File) {
          Leave(rel, typs::TranslateKey(entry.Link ? u"a link, which is not followed" : u"not a regular file"),
                stick.Path(rel));
          continue;
        }
        UnpackArchive(stick, entry);
      }
  }
  // Files left by earlier imports, then those of each archive.
  for (const String& rid : FindFilesWindows(FPathTmp, u"*.rid")) {
    if (StepCancelled()) return;
    AddCopy(rid, SIZE_MAX);
  }
  for (size_t i = 0; i < FArchives.size(); ++i)
    // A file the search did not reach keeps its archive on the stick, as an unreadable one does.
    for (const String& rid : SearchRidFiles(FArchives[i].Folder, true, cancelled, &FArchives[i].Unsearched)) {
      if (StepCancelled()) return;
      if (!AddCopy(rid, i)) ++FArchives[i].Unreadable;
    }
  FindNewerUnitsInspections();
  QueueLatestCopies();
  // Those with nothing to send are settled now: should nothing else be
  // found, no import step follows to delete or name them.
  if (!StepCancelled()) SettleArchives([this](const TArchive& AArchive) { return !SendsFrom(AArchive); });
  FlushRecord();
  if (InspectionCount() == 0) RemoveWorkFolder();
}

void TInspectionV3ImportManager::FindNewerUnitsInspections() {
  // Only a file that can be read and holds the inspection it is named for
  // is imported by the newer units' import: another one keeps nothing from
  // being sent from here.
  if (FCopies.empty() || FRoot.empty()) return;
  try {
    const auto newer = TMemoryStick::ListInspectionFiles(FDrive, nullptr, false);
    for (const TInspectionFile& file : *newer) {
      if (FCopiesOf.count(file.UID) == 0 || FInNewerFiles.count(file.UID) > 0) continue;
      try {
        TImportInspectionInfo info;
        const auto doc = TMemoryStick::LoadInspectionFile(file);
        if (transfer::ReadInspectionHeader(*doc, file.Path, info) && info.Uid == file.UID)
          FInNewerFiles.insert(file.UID);
      } catch (const std::exception& e) {
        typs::WriteLogEntry(typs::llWarn, kSource, Format(u"Could not read \"%s\".", {ShownName(file.Path)}),
                            ShownName(ErrorText(e)));
      }
    }
  } catch (const std::exception& e) {
    // Their import names what it cannot read; this one goes on without them.
    typs::LogSwallowedException(kSource, u"Listing a newer unit's files", e);
  }
}

bool TInspectionV3ImportManager::AddCopy(StringView APath, size_t AArchive) {
  const auto info = ReadRidInfo(APath, [this] { return StepCancelled(); });
  if (!info) return false;
  TCopy copy;
  copy.Info = *info;
  copy.Archive = AArchive;
  try {
    copy.Digest = TConfirmedArchives::KeyOf(APath);
  } catch (const Exception& e) {
    typs::WriteLogEntry(typs::llWarn, kSource, Format(u"Could not tell whether \"%s\" was imported before.", {ShownName(APath)}),
                        e.Message());
  }
  if (AArchive != SIZE_MAX) FArchives[AArchive].Copies.push_back(FCopies.size());
  FCopiesOf[copy.Info.Uid].push_back(FCopies.size());
  FCopies.push_back(std::move(copy));
  return true;
}

bool TInspectionV3ImportManager::RecordHas(const TCopy& ACopy) const {
  if (!FConfirmed) return false;
  if (!ACopy.Digest.empty() && FConfirmed->Has(ACopy.Digest, ACopy.Info.Uid)) return true;
  return ACopy.Archive != SIZE_MAX && !FArchives[ACopy.Archive].Key.empty() &&
         FConfirmed->Has(FArchives[ACopy.Archive].Key, ACopy.Info.Uid);
}

bool TInspectionV3ImportManager::RecordHasOlder(const TCopy& ACopy) const {
  if (!FConfirmed) return false;
  if (!ACopy.Digest.empty() && FConfirmed->HasOlder(ACopy.Digest, ACopy.Info.Uid)) return true;
  return ACopy.Archive != SIZE_MAX && !FArchives[ACopy.Archive].Key.empty() &&
         FConfirmed->HasOlder(FArchives[ACopy.Archive].Key, ACopy.Info.Uid);
}

bool TInspectionV3ImportManager::ReadTime(TCopy& ACopy) {
  if (ACopy.Timed) return ACopy.State != TCopyState::Unreadable;
  ACopy.Timed = true;
  // Populate read only the header, which every copy shares; the entries
  // tell a later copy. A time beyond the present is not trusted: it never
  // makes a copy the latest.
  devices::TRidToInspection converter;
  converter.Cancelled = [this] { return StepCancelled(); };
  converter.TrustedUntil = FTrustedUntil;
  std::unique_ptr<types::TInspection> inspection;
  try {
    inspection = converter.ConvertFile(ACopy.Info.FilePath, devices::TRidRead::Modifications);
  } catch (const std::exception& e) {
    LogUnreadable(ACopy.Info.FilePath, ErrorText(e));
  }
  if (!inspection) {
    if (!converter.LastError().empty()) LogUnreadable(ACopy.Info.FilePath, converter.LastError());
    ACopy.State = TCopyState::Unreadable;
    return false;
  }
  ACopy.Time = {converter.TrustedModifiedTime(), inspection->ModifiedCount()};
  return true;
}

void TInspectionV3ImportManager::QueueLatestCopies() {
  // In the order the inspections were first found.
  std::vector<TGUID> order;
  for (const TCopy& copy : FCopies)
    if (FCopiesOf[copy.Info.Uid].front() == static_cast<size_t>(&copy - FCopies.data())) order.push_back(copy.Info.Uid);
  const auto notSending = [&](const std::vector<size_t>& AIndexes, TCopyState AState, StringView AWhy) {
    for (const size_t i : AIndexes) {
      FCopies[i].State = AState;
      typs::WriteLogEntry(typs::llWarn, kSource,
                          Format(u"Not sending legacy inspection \"%s\".", {ShownName(FCopies[i].Info.FilePath)}), AWhy);
    }
  };
  for (const TGUID& uid : order) {
    if (StepCancelled()) return;
    const std::vector<size_t>& copies = FCopiesOf[uid];
    const String newerKey = NewerUnitKey(uid);
    if (FInNewerFiles.count(uid) > 0 || (FConfirmed && FConfirmed->Has(newerKey, uid))) {
      UpdateRecord([&] { FConfirmed->Seen(newerKey); });
      notSending(copies, TCopyState::Elsewhere,
                 Format(u"Inspection %s is imported from a newer unit's file.", {GUIDToString(uid)}));
      continue;
    }
    // A copy that the record knows to be older than one the server has is
    // never a candidate; of the others the latest is sent.
    std::vector<size_t> candidates;
    for (const size_t i : copies) {
      if (RecordHasOlder(FCopies[i]))
        FCopies[i].State = TCopyState::Older;
      else
        candidates.push_back(i);
    }
    const auto alike = [&](size_t a, size_t b) {
      return !FCopies[a].Digest.empty() && FCopies[a].Digest == FCopies[b].Digest;
    };
    // What each holds is read when copies differ, or when the server has a
    // copy from another stick or an earlier import to compare with; a copy
    // that cannot be read is left out, costing only itself.
    TConfirmedArchives::TCopyTime onServer;
    const bool known = FConfirmed && FConfirmed->Latest(uid, onServer);
    const bool allAlike = std::all_of(candidates.begin(), candidates.end(),
                                      [&](size_t i) { return alike(i, candidates.front()); });
    // Times beyond a wrong present are not trusted, so which copy is the
    // latest may not be told right: unless the server confirmed one of them,
    // none is sent, nor recorded as older, until the clock is right.
    if ((!allAlike || known) && FConfirmed && !FConfirmed->ClockWrong().empty() &&
        std::none_of(candidates.begin(), candidates.end(), [&](size_t i) { return RecordHas(FCopies[i]); })) {
      notSending(candidates, TCopyState::Held,
                 Format(u"Which copy of inspection %s is the latest cannot be told while the computer's clock is wrong.",
                        {GUIDToString(uid)}));
      continue;
    }
    if (!allAlike || known) std::erase_if(candidates, [&](size_t i) { return !ReadTime(FCopies[i]); });
    if (candidates.empty()) continue;
    size_t latest = allAlike ? candidates.front() : LatestOf(candidates);
    if (latest == SIZE_MAX) {
      notSending(candidates, TCopyState::Differ,
                 Format(u"Another copy of inspection %s differs from it and is as late.", {GUIDToString(uid)}));
      continue;
    }
    bool confirmed = false;
    for (const size_t i : candidates)
      if ((i == latest || alike(i, latest)) && RecordHas(FCopies[i])) confirmed = true;
    // The server holds a copy of another content: one later than all found
    // here makes them older ones; one as late, a copy that cannot be told
    // apart from them.
    if (!confirmed && known && onServer >= FCopies[latest].Time) {
      const bool later = onServer > FCopies[latest].Time;
      notSending(candidates, later ? TCopyState::Older : TCopyState::Differ,
                 Format(later ? u"The server holds a later copy of inspection %s."
                              : u"The server holds a copy of inspection %s as late as this one that differs from it.",
                        {GUIDToString(uid)}));
      for (const size_t i : candidates)
        if (later && !FCopies[i].Digest.empty()) UpdateRecord([&] { FConfirmed->AddOlder(FCopies[i].Digest, uid); });
      continue;
    }
    for (const size_t i : candidates) {
      TCopy& copy = FCopies[i];
      // Copies whose bytes cannot be told apart from the latest's are other copies.
      copy.State = i == latest ? TCopyState::Send : alike(i, latest) ? TCopyState::Same : TCopyState::Older;
    }
    for (const size_t i : copies)
      if (FCopies[i].State == TCopyState::Send || FCopies[i].State == TCopyState::Same) FCopies[i].Confirmed = confirmed;
    // The record's lines of the content met here are kept.
    for (const size_t i : copies) {
      const TCopy& copy = FCopies[i];
      if (!FConfirmed || !(copy.Confirmed || copy.State == TCopyState::Older)) continue;
      if (!copy.Digest.empty()) UpdateRecord([&] { FConfirmed->Seen(copy.Digest); });
      if (copy.Archive != SIZE_MAX && !FArchives[copy.Archive].Key.empty())
        UpdateRecord([&] { FConfirmed->Seen(FArchives[copy.Archive].Key); });
    }
    for (const size_t i : copies)
      if (FCopies[i].State == TCopyState::Older)
        typs::WriteLogEntry(typs::llWarn, kSource,
                            Format(u"Not sending legacy inspection \"%s\".", {ShownName(FCopies[i].Info.FilePath)}),
                            Format(u"It is an older copy of inspection %s than \"%s\".",
                                   {GUIDToString(uid), ShownName(FCopies[latest].Info.FilePath)}));
    if (confirmed) {
      // Confirmed by the server at an earlier import of this very content.
      NoteAlreadyImported(uid);
      continue;
    }
    AddInspection(FCopies[latest].Info);
    FQueued[uid] = latest;
    // An earlier import began to send it and ended before the server
    // answered: the server may hold it and cannot tell. Said before sending.
    if (FConfirmed && !FCopies[latest].Digest.empty() && FConfirmed->IsSending(FCopies[latest].Digest, uid)) {
      typs::WriteLogEntry(typs::llWarn, kSource,
                          Format(u"Inspection %s may already be on the server.", {GUIDToString(uid)}),
                          Format(u"An earlier import began to send \"%s\" and ended before the server answered.",
                                 {ShownName(FCopies[latest].Info.FilePath)}));
      NoteMayBeOnServer(uid);
    }
  }
}

size_t TInspectionV3ImportManager::LatestOf(const std::vector<size_t>& ACandidates) {
  // Of copies that differ the one with the latest trusted time, then the
  // most entries, whatever its archive is called; two that differ and are
  // alike in both tell nothing.
  const auto alike = [&](size_t a, size_t b) {
    return !FCopies[a].Digest.empty() && FCopies[a].Digest == FCopies[b].Digest;
  };
  size_t latest = ACandidates.front();
  for (const size_t i : ACandidates)
    if (FCopies[i].Time > FCopies[latest].Time) latest = i;
  for (const size_t i : ACandidates)
    if (i != latest && !(FCopies[latest].Time > FCopies[i].Time) && !alike(i, latest)) return SIZE_MAX;
  return latest;
}

bool TInspectionV3ImportManager::SendsFrom(const TArchive& AArchive) const {
  return std::any_of(AArchive.Copies.begin(), AArchive.Copies.end(), [&](size_t i) {
    const TCopy& copy = FCopies[i];
    return (copy.State == TCopyState::Send || copy.State == TCopyState::Same) && !copy.Confirmed;
  });
}

bool TInspectionV3ImportManager::CopyImported(const TCopy& ACopy) const {
  if (ACopy.State != TCopyState::Send && ACopy.State != TCopyState::Same) return false;
  return ACopy.Confirmed || (FQueued.count(ACopy.Info.Uid) > 0 && InspectionStatus(ACopy.Info.Uid) == iisImported);
}

void TInspectionV3ImportManager::UnpackArchive(const TStickFiles& AStick, const TStickEntry& AEntry) {
  const String rel = String(kExportFolder) + u"/" + AEntry.Name;
  TArchive archive;
  archive.Name = AEntry.Name;
  // Each archive in a folder of its own: equal entry names in two archives
  // are two files.
  archive.Folder = FWorkFolder + AEntry.Name;
  const String copy = FWorkFolder + AEntry.Name + u".zip-copy";
  if (AEntry.Size > MaxStickExportZip)
    return Leave(rel, typs::TranslateKey(u"too large to read"),
                 Format(u"It is larger than %d bytes.", {static_cast<int64_t>(MaxStickExportZip)}));
  struct TCopyGuard {
    String Path;
    ~TCopyGuard() { DeleteFile(Path); }
  } guard{copy};
  try {
    // The archive is read off the stick through its descriptor (never a
    // link) and capped; libzip then works on our copy.
    AStick.CopyOut(rel, copy, MaxStickExportZip);
  } catch (const Exception& e) {
    return Leave(rel, typs::TranslateKey(u"cannot be read"), e.Message());
  }
  try {
    // Its directory tells what it would unpack to: an archive beyond what
    // the search reads or the room allows stays whole, and nothing of it is
    // written here.
    const TZipContents contents = ZipContents(copy);
    if (contents.Entries > kMaxSearchEntries)
      return Leave(rel, Format(typs::TranslateKey(u"more than %d files in it"), {static_cast<int64_t>(kMaxSearchEntries)}),
                   Format(u"It unpacks to %d files and folders; an import reads at most %d.",
                          {static_cast<int64_t>(std::min<uint64_t>(contents.Entries, INT64_MAX)),
                           static_cast<int64_t>(kMaxSearchEntries)}));
    if (contents.Depth > static_cast<uint64_t>(kMaxSearchDepth))
      return Leave(rel, Format(typs::TranslateKey(u"more than %d folders deep"), {kMaxSearchDepth}),
                   Format(u"A folder in it lies %d folders deep; an import reads at most %d.",
                          {static_cast<int64_t>(std::min<uint64_t>(contents.Depth, INT64_MAX)), kMaxSearchDepth}));
    const uint64_t declared = contents.DeclaredSize;
    if (declared > MaxUnpackedArchive)
      return Leave(rel, typs::TranslateKey(u"too large to unpack"),
                   Format(u"It unpacks to %d bytes, more than %d.",
                          {static_cast<int64_t>(std::min<uint64_t>(declared, INT64_MAX)),
                           static_cast<int64_t>(MaxUnpackedArchive)}));
    // The working folder keeps a margin beyond the archive's content, so
    // that the conversion and the event log still have room.
    const uint64_t needed = declared + UnpackRoomMargin;
    uint64_t freeBytes = 0, total = 0;
    if (platform::sys::GetDiskFreeSpace(FWorkFolder, freeBytes, total) && freeBytes < needed)
      return Leave(rel, typs::TranslateKey(u"not enough room to unpack it"),
                   Format(u"Not enough room to unpack it: %d bytes needed, %d free.",
                          {static_cast<int64_t>(needed), static_cast<int64_t>(freeBytes)}));
    // The archive's own sizes may lie: the bytes actually inflated are capped too.
    const std::vector<String> written = ExtractZip(copy, archive.Folder, std::min(declared, MaxUnpackedArchive));
    // Entries that unpack to one path ("x.rid" twice, "a/y.rid" and
    // "a\y.rid"): only the last of them is there to be read.
    std::map<String, int32_t> writers;
    for (const String& path : written)
      if (MatchesWindowsMask(ExtractFileName(path), u"*.rid")) ++writers[path], ++archive.RidEntries;
    for (const auto& [path, count] : writers)
      if (count > 1) archive.Overwritten += count;
  } catch (const Exception& e) {
    std::error_code ec;
    fs::remove_all(SysPath(archive.Folder), ec);
    return Leave(rel, typs::TranslateKey(u"cannot be unpacked"), e.Message());
  }
  try {
    archive.Key = TConfirmedArchives::KeyOf(copy);
  } catch (const Exception& e) {
    typs::WriteLogEntry(typs::llWarn, kSource, Format(u"Could not tell whether \"%s\" was imported before.", {ShownName(rel)}),
                        e.Message());
  }
  FArchives.push_back(std::move(archive));
}

void TRidImportManager::ImportRidFiles(const std::function<String(const TImportInspectionInfo& Info)>& PathOf,
                                       bool DeleteConverted) {
  const auto converter = ConverterWithReasons();
  converter->Cancelled = [this] { return ImportTerminated(); };
  converter->TrustedUntil = TrustedTimeLimit();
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
        InspectionSending(info);
        try {
          PushInspection(*inspection, {});
        } catch (const EInspectionUpdateFailed&) {
          InspectionRefused(info);
          throw;
        }
        InspectionConfirmed(info, {converter->TrustedModifiedTime(), inspection->ModifiedCount()});
        if (DeleteConverted) DeleteFile(path);
        SetInspectionResult(info.Uid, true, u"");
      }
    } catch (const EInspectionUpdateFailed& e) {
      // Logged with the server's whole answer.
      SetInspectionResult(info.Uid, false, e.Message(), e.Details());
    } catch (const std::exception& e) {
      SetInspectionResult(info.Uid, false, ErrorText(e));
    }
    terminated = ImportTerminated();
  }
}

void TInspectionV3ImportManager::InspectionSending(const TImportInspectionInfo& AInfo) {
  const auto it = FQueued.find(AInfo.Uid);
  if (it == FQueued.end() || FCopies[it->second].Digest.empty()) return;
  // Kept before it goes: should the program end before the server answers,
  // the next import says that the server may hold it.
  UpdateRecord([&] { FConfirmed->BeginSending(FCopies[it->second].Digest, AInfo.Uid); });
}

void TInspectionV3ImportManager::InspectionRefused(const TImportInspectionInfo& AInfo) {
  const auto it = FQueued.find(AInfo.Uid);
  if (it == FQueued.end() || FCopies[it->second].Digest.empty()) return;
  UpdateRecord([&] { FConfirmed->EndSending(FCopies[it->second].Digest, AInfo.Uid); });
}

void TInspectionV3ImportManager::InspectionConfirmed(const TImportInspectionInfo& AInfo,
                                                     const TConfirmedArchives::TCopyTime& ASent) {
  // Kept at once: an import that ends early (a failure, a crash) must not
  // send it again either, nor any copy of the same content, from this stick
  // or another. The copies of other content found here are older ones: they
  // are never sent after it, nor is any older copy found later.
  const auto it = FCopiesOf.find(AInfo.Uid);
  if (it == FCopiesOf.end()) return;
  UpdateRecord([&] { FConfirmed->SetLatest(AInfo.Uid, ASent); });
  for (const size_t i : it->second) {
    TCopy& copy = FCopies[i];
    if (copy.State == TCopyState::Same && copy.Archive == SIZE_MAX) {
      // Our own copy of what the server now has.
      DeleteFile(copy.Info.FilePath);
    }
    if (copy.Digest.empty()) continue;
    if (copy.State == TCopyState::Older)
      UpdateRecord([&] { FConfirmed->AddOlder(copy.Digest, AInfo.Uid); });
    else if (copy.State == TCopyState::Send || copy.State == TCopyState::Same)
      UpdateRecord([&] { FConfirmed->Add(copy.Digest, AInfo.Uid); });
  }
}

void TInspectionV3ImportManager::ImportInspectionsFromSource() {
  // The unpacked copies in our own folder go once their inspection is up.
  const auto all = [](const TArchive&) { return true; };
  try {
    ImportRidFiles([](const TImportInspectionInfo& info) { return info.FilePath; }, true);
  } catch (...) {
    // What stays on the stick is told after a failed import too.
    SettleArchives(all);
    FlushRecord();
    RemoveWorkFolder();
    throw;
  }
  SettleArchives(all);
  FlushRecord();
  RemoveWorkFolder();
}

void TInspectionV3ImportManager::SettleArchives(const std::function<bool(const TArchive&)>& AWhich) {
  for (TArchive& archive : FArchives) {
    if (archive.Settled || !AWhich(archive)) continue;
    archive.Settled = true;
    const String rel = String(kExportFolder) + u"/" + archive.Name;
    // Nothing more is read from its unpacked copy; the next import unpacks it anew.
    std::error_code ec;
    fs::remove_all(SysPath(archive.Folder), ec);
    int32_t notImported = 0, older = 0, differ = 0, elsewhere = 0, held = 0, unreadable = archive.Unreadable;
    int32_t count = 0;
    for (const size_t i : archive.Copies) {
      // A copy whose entries cannot be read is a file that cannot be read.
      if (FCopies[i].State == TCopyState::Unreadable) {
        ++unreadable;
        continue;
      }
      ++count;
      switch (FCopies[i].State) {
        case TCopyState::Older: ++older; break;
        case TCopyState::Held: ++held; break;
        case TCopyState::Differ: ++differ; break;
        case TCopyState::Elsewhere: ++elsewhere; break;
        case TCopyState::Unreadable: break;
        case TCopyState::Send:
        case TCopyState::Same: notImported += !CopyImported(FCopies[i]); break;
      }
    }
    String reason;
    const auto add = [&](StringView AText, int32_t ACount, int32_t AOf) {
      if (ACount > 0) reason += (reason.empty() ? u"" : u"; ") + Format(typs::TranslateKey(AText), {ACount, AOf});
    };
    add(u"%d of %d inspections not imported", notImported, count);
    add(u"%d of %d inspections in it are older copies of ones found elsewhere", older, count);
    add(u"%d of %d inspections in it differ from copies found elsewhere that are as late", differ, count);
    add(u"%d of %d inspections in it are imported from a newer unit's file", elsewhere, count);
    add(u"%d of %d inspections in it wait for the computer's clock to be right", held, count);
    add(u"%d of %d files in it cannot be read", unreadable, count + unreadable);
    add(u"%d of %d files in it unpack under the name of another", archive.Overwritten, archive.RidEntries);
    if (!archive.Unsearched.empty()) reason += (reason.empty() ? u"" : u"; ") + archive.Unsearched;
    if (!reason.empty()) {
      // Each inspection's own failure is logged where it failed.
      Leave(rel, reason, IncludeTrailingPathDelimiter(FRoot) + rel);
      continue;
    }
    // Only the content whose inspections the server confirmed leaves: an
    // archive written anew since it was read stays, and is read again next
    // time. The record keeps the lines of its content: the same archive on
    // another stick is not sent again.
    try {
      if (archive.Key.empty()) throw EMemoryStickError(u"Its content could not be told.");
      switch (TStickFiles(FRoot).DeleteIfContent(rel, archive.Key, MaxStickExportZip)) {
        case TDeleteIfContent::Deleted:
        case TDeleteIfContent::Gone: archive.Gone = true; break;
        case TDeleteIfContent::Changed:
          Leave(rel, typs::TranslateKey(u"it changed during the import"),
                u"It no longer holds what was imported; the next import reads it again.");
          break;
      }
    } catch (const std::exception& e) {
      if (TMemoryStick::StickRemoved(FDrive, FRoot))
        Leave(rel, typs::TranslateKey(u"the memory stick was removed during the import"), ErrorText(e));
      else
        Leave(rel, typs::TranslateKey(u"cannot be deleted"), ErrorText(e));
    }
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
