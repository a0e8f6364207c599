#include "velmora/devices/import_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_classname.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_classes.h"
#include "platform/win/win_user.h"
#include "velmora/devices/import_manager_v3.h"
#include "velmora/devices/ws_inspections.h"

namespace velmora {
using namespace platform::rtl;

namespace {

String ExceptionMessage(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Message();
  return Utf8ToString(e.what());
}

}  // namespace

class TInspectionImportManager::TWorker : public platform::vcl::TThread {
 public:
  TWorker(String name, std::function<void()> body) : FName(std::move(name)), FBody(std::move(body)) {}
  ~TWorker() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    NameThreadForDebugging(FName);
    FBody();
  }

 private:
  String FName;
  std::function<void()> FBody;
};

TInspectionImportManager::TInspectionImportManager() {
  FHandle = platform::vcl::AllocateHWnd([this](platform::vcl::TMessage& m) {
    TEvent* event = nullptr;
    switch (m.Msg) {
      case MsgImportError: event = &OnError; break;
      case MsgImportDonePopulating: event = &OnDonePopulating; break;
      case MsgImportDoneImporting: event = &OnDoneImporting; break;
      case MsgImportInspectionImported: event = &OnInspectionImported; break;
      case MsgImportWaiting: event = &OnWaiting; break;
      default: m.Result = platform::win::DefWindowProcW(FHandle, m.Msg, m.WParam, m.LParam); return;
    }
    if (*event) (*event)(this);
  });
}

TInspectionImportManager::~TInspectionImportManager() {
  StopThreads();
  platform::vcl::DeallocateHWnd(FHandle);
}

void TInspectionImportManager::StopThreads() {
  // Freeing a worker terminates it and waits for it.
  FStopping = true;
  FPopulateThread.reset();
  FImportThread.reset();
  FImportLock.reset();
}

bool TInspectionImportManager::TakeImportLock() {
  if (!FImportLock) FImportLock = std::make_unique<TImportLock>(typs::UserAppFolder);
  while (!FImportLock->TryTake()) {
    if (!FWaiting) {
      typs::WriteLogEntry(typs::llInfo, u"INSPECTION", u"Waiting for another import of inspections to end.",
                          FImportLock->Path());
      SetWaiting(true);
    }
    // Short steps: Cancel, or closing the dialog, ends the wait at once.
    for (int i = 0; i < 10; ++i) {
      if (StepCancelled()) {
        SetWaiting(false);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (FWaiting) SetWaiting(false);
  // A data folder that cannot be locked (read-only, a file system without
  // locks) costs no import: it goes on, and says what is not kept apart.
  if (!FImportLock->Weakness().empty()) {
    typs::WriteLogEntry(typs::llWarn, u"INSPECTION", u"The data folder cannot be locked for the import.",
                        FImportLock->Weakness());
    NoteOnce(FImportLock->Weakness());
  }
  return true;
}

void TInspectionImportManager::SetWaiting(bool AWaiting) {
  FWaiting = AWaiting;
  Post(MsgImportWaiting);
}

void TInspectionImportManager::Post(uint32_t AMsg) { platform::win::PostMessageW(FHandle, AMsg, 0, 0); }

TImportManagerStatus TInspectionImportManager::Status() const {
  std::lock_guard lock(FInspectionsLock);
  return FStatus;
}

String TInspectionImportManager::StatusMessage() const {
  std::lock_guard lock(FInspectionsLock);
  return FStatusMessage;
}

void TInspectionImportManager::Populate() {
  VELMORA_ASSERT(Status() == imsNew, "TInspectionImportManager.Populate: not new");
  SetStatus(imsPopulating, typs::TranslateKey(u"Reading inspections from device."));
  FPopulateThread = std::make_unique<TWorker>(u"TInspectionImportManager", [this] { PopulateWork(); });
  FPopulateThread->Start();
}

void TInspectionImportManager::ImportInspections() {
  VELMORA_ASSERT(Status() == imsDonePopulating, "TInspectionImportManager.ImportInspections: not populated");
  SetStatus(imsImporting, typs::TranslateKey(u"Importing inspections from device."));
  FImportThread = std::make_unique<TWorker>(u"ImportInspections", [this] { ImportWork(); });
  FImportThread->Start();
}

void TInspectionImportManager::Cancel() {
  {
    // A Cancel that comes after its step has ended (the click raced the
    // step's last message) is void: it must not cancel the next step.
    std::lock_guard lock(FInspectionsLock);
    if (FStatus != imsPopulating && FStatus != imsImporting) return;
    FIsCancelled = true;
  }
  if (FPopulateThread) FPopulateThread->Terminate();
  if (FImportThread) FImportThread->Terminate();
}

bool TInspectionImportManager::FinishStep(TImportManagerStatus ARunning, TImportManagerStatus ADone,
                                          TImportManagerStatus AError, StringView ADoneMessage) {
  String cancelled;
  {
    // Decided under the lock that Cancel takes: a step either sees the
    // cancel or ends before it, never half of each.
    std::lock_guard lock(FInspectionsLock);
    if (FIsCancelled) {
      FStatus = AError;
      FStatusMessage = cancelled = typs::TranslateKey(u"Cancelled by user.");
    } else if (FStatus == ARunning) {
      FStatus = ADone;
      FStatusMessage = ADoneMessage;
      return true;
    }
  }
  if (!cancelled.empty()) typs::WriteLogEntry(typs::llWarn, u"INSPECTION", cancelled, u"");
  return false;
}

String TInspectionImportManager::ImportNote() const {
  std::lock_guard lock(FInspectionsLock);
  String note;
  if (!FLeftOnStick.empty()) {
    String items;
    for (const TLeftOnStick& left : FLeftOnStick)
      items += (items.empty() ? u"" : u", ") + left.Name + u" (" + left.Reason + u")";
    if (FMoreLeftOnStick > 0)
      items += u", " + Format(typs::TranslateKey(u"and %d more (see the event log)"), {FMoreLeftOnStick});
    note = Format(typs::TranslateKey(u"Left on the memory stick: %s."), {items});
  }
  if (FRecordNotKept)
    note += (note.empty() ? u"" : u" ") +
            Format(typs::TranslateKey(u"The record of imported inspections cannot be kept (%s): what stays on the "
                                      u"memory stick may be sent again."),
                   {FRecordNotKeptWhy});
  for (const String& sentence : FNotes) note += (note.empty() ? u"" : u" ") + sentence;
  return note;
}

void TInspectionImportManager::NoteOnce(StringView ASentence) {
  std::lock_guard lock(FInspectionsLock);
  if (std::find(FNotes.begin(), FNotes.end(), ASentence) == FNotes.end()) FNotes.emplace_back(ASentence);
}

void TInspectionImportManager::NoteClockWrong(StringView AWhy) {
  typs::WriteLogEntry(typs::llWarn, u"INSPECTION", u"The computer's clock is wrong.", AWhy);
  NoteOnce(typs::TranslateKey(u"The computer's clock is wrong (see the event log): the record of imported "
                              u"inspections is kept as it is until the clock is right."));
}

void TInspectionImportManager::NoteRecordNotKept(StringView AWhy) {
  std::lock_guard lock(FInspectionsLock);
  if (!FRecordNotKept) {
    // Said inside the sentence: without its own full stop.
    FRecordNotKeptWhy = ShownName(AWhy);
    while (!FRecordNotKeptWhy.empty() && FRecordNotKeptWhy.back() == u'.') FRecordNotKeptWhy.pop_back();
  }
  FRecordNotKept = true;
}

void TInspectionImportManager::NoteLeftOnStick(StringView AName, StringView AReason) {
  std::lock_guard lock(FInspectionsLock);
  // A stick may hold any number of such things: the summary stays short.
  if (FLeftOnStick.size() < MaxNamedLeftOnStick)
    FLeftOnStick.push_back({ShownName(AName), String(AReason)});
  else
    ++FMoreLeftOnStick;
}

int32_t TInspectionImportManager::AlreadyImportedCount() const {
  std::lock_guard lock(FInspectionsLock);
  return static_cast<int32_t>(FAlreadyImported.size());
}

void TInspectionImportManager::NoteAlreadyImported(const TGUID& AUid) {
  std::lock_guard lock(FInspectionsLock);
  FAlreadyImported.insert(AUid);
}

int32_t TInspectionImportManager::MayBeOnServerCount() const {
  std::lock_guard lock(FInspectionsLock);
  return static_cast<int32_t>(FMayBeOnServer.size());
}

void TInspectionImportManager::NoteMayBeOnServer(const TGUID& AUid) {
  std::lock_guard lock(FInspectionsLock);
  FMayBeOnServer.insert(AUid);
}

TInspectionImportStatus TInspectionImportManager::InspectionStatus(const TGUID& AUid) const {
  std::lock_guard lock(FInspectionsLock);
  const auto it = FInspectionsImportStatus.find(AUid);
  return it == FInspectionsImportStatus.end() ? iisFailed : it->second;
}

bool TInspectionImportManager::ImportTerminated() const { return FImportThread && FImportThread->Terminated(); }

void TInspectionImportManager::PopulateWork() {
  try {
    PopulateFromSource();
  } catch (const std::exception& e) {
    SetStatus(imsErrorPopulating, ExceptionMessage(e));
  }
  const bool done = FinishStep(imsPopulating, imsDonePopulating, imsErrorPopulating,
                                typs::TranslateKey(u"Done reading inspections from device."));
  // With nothing to import no import step follows: the next import may start.
  if (!done || InspectionCount() == 0) FImportLock.reset();
  Post(done ? MsgImportDonePopulating : MsgImportError);
}

void TInspectionImportManager::ImportWork() {
  try {
    ImportInspectionsFromSource();
  } catch (const std::exception& e) {
    const String message = ExceptionMessage(e);
    SetStatus(imsErrorImporting, message);
    typs::WriteLogEntry(typs::llWarn, u"INSPECTION", u"Error during inspection import",
                        Format(u"Type: %s, Message: %s", {ExceptionClassName(e), ShownName(message)}));
  }
  const bool done = FinishStep(imsImporting, imsDoneImporting, imsErrorImporting,
                                typs::TranslateKey(u"Done importing inspections from device."));
  FImportLock.reset();
  Post(done ? MsgImportDoneImporting : MsgImportError);
}

int32_t TInspectionImportManager::InspectionCount() const {
  std::lock_guard lock(FInspectionsLock);
  return static_cast<int32_t>(FInspections.size());
}

TImportStats TInspectionImportManager::ImportStats() const {
  std::lock_guard lock(FInspectionsLock);
  TImportStats stats;
  for (const auto& [uid, status] : FInspectionsImportStatus) {
    ++stats.InspectionCount;
    if (status == iisQueued) ++stats.WaitingCount;
    if (status == iisImported) ++stats.ImportedCount;
    if (status == iisFailed) ++stats.FailedCount;
  }
  return stats;
}

void TInspectionImportManager::AddInspection(const TImportInspectionInfo& AInfo) {
  std::lock_guard lock(FInspectionsLock);
  if (FInspections.count(AInfo.Uid) > 0) throw EListError(u"Duplicates not allowed");
  FInspections.emplace(AInfo.Uid, AInfo);
  FOrder.push_back(AInfo.Uid);
  FInspectionsImportStatus[AInfo.Uid] = iisQueued;
}

std::vector<TImportInspectionInfo> TInspectionImportManager::QueuedInspections() const {
  std::vector<TImportInspectionInfo> out;
  for (const TGUID& uid : FOrder)
    if (FInspectionsImportStatus.at(uid) == iisQueued) out.push_back(FInspections.at(uid));
  return out;
}

void TInspectionImportManager::SetInspectionResult(const TGUID& AUid, bool ASuccess, StringView AReason,
                                                   StringView ADetails) {
  {
    std::lock_guard lock(FInspectionsLock);
    FInspectionsImportStatus[AUid] = ASuccess ? iisImported : iisFailed;
    // The reason may name files of the stick: shown as text. What lies
    // behind it (the server's whole answer) follows on lines of its own.
    if (!ASuccess)
      typs::WriteLogEntry(typs::llWarn, u"INSPECTION", Format(u"Could not import inspection %s", {GUIDToString(AUid)}),
                          ShownName(AReason) + (ADetails.empty() ? String() : u"\r\n" + String(ADetails)));
  }
  Post(MsgImportInspectionImported);
}

void TInspectionImportManager::SetStatus(TImportManagerStatus AStatus, StringView AMessage) {
  // An error may name what a stick holds; the dialog shows it as text.
  const bool error = AStatus == imsErrorPopulating || AStatus == imsErrorImporting;
  const String message = error ? ShownName(AMessage) : String(AMessage);
  {
    std::lock_guard lock(FInspectionsLock);
    FStatus = AStatus;
    FStatusMessage = message;
  }
  if (error) typs::WriteLogEntry(typs::llWarn, u"INSPECTION", message, u"");
}

// ---------------------------------------------------------------- memory stick

String FeedbackText(StringView AText) {
  String out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF) {
      out += c;
      out += AText[++i];
    } else if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || high || low || c == 0xFFFE || c == 0xFFFF) {
      out += u'\uFFFD';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Whether a file is still on the stick; when the stick cannot tell, it is.
bool StillOnStick(const TInspectionFile& AFile) {
  try {
    TStickEntry entry;
    return TStickFiles(AFile.Root).Stat(AFile.Relative, entry);
  } catch (const std::exception&) {
    return true;
  }
}

String StickRemovedReason() { return typs::TranslateKey(u"the memory stick was removed during the import"); }

// Runs AWork for each index below ACount, each once, on a few threads (the
// calling one among them): for the files of a stick, whose reading and
// digests keep a thread waiting as much as working. The first exception
// is raised once all have ended.
void ForEachParallel(size_t ACount, const std::function<void(size_t)>& AWork) {
  const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  const size_t threads = std::min(ACount, cores);
  std::atomic<size_t> next{0};
  std::mutex failed;
  std::exception_ptr first;
  const auto run = [&] {
    for (size_t i; (i = next.fetch_add(1)) < ACount;) {
      try {
        AWork(i);
      } catch (...) {
        std::lock_guard lock(failed);
        if (!first) first = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
  for (std::thread& helper : helpers) helper.join();
  if (first) std::rethrow_exception(first);
}

// The feedback documents of an import, one per device, with a storage
// element per year and month in the order first met.
class TFeedbackBuilder {
 public:
  // Told of each uploaded file that stays on the stick: why, and the error.
  using TLeave = std::function<void(const TInspectionFile& AFile, StringView AReason, StringView ADetails)>;
  TFeedbackBuilder(TDriveLetter ADrive, TLeave ALeave) : FDrive(ADrive), FLeave(std::move(ALeave)) {}

  // The feedback's time texts; EConvertError "invalid timestamp" for a time
  // that has none (a year of 3000 or later).
  static void CheckTimes(const TImportInspectionInfo& info) {
    transfer::TimeStampTextMs(info.CreatedTime);
    transfer::TimeStampTextMs(info.ModifiedTime);
  }

  void Add(const TInspectionFile& file, const TImportInspectionInfo& info, const String& status) {
    auto& device = Device(file.Device);
    const std::pair<int32_t, int32_t> ym{file.Year, file.Month};
    common::TXmlNode*& storage = device.storages[ym];
    if (storage == nullptr) {
      storage = new common::TXmlNode(device.doc->GetRootNode(), u"storage");
      storage->AddAttribute(u"month", IntToStr(file.Month));
      storage->AddAttribute(u"year", IntToStr(file.Year));
    }
    // The times first: a time that has no text form fails before anything is added.
    const String created = transfer::TimeStampTextMs(info.CreatedTime);
    const String modified = transfer::TimeStampTextMs(info.ModifiedTime);
    auto* insp = new common::TXmlNode(storage, u"inspection");
    common::AddChildText(insp, u"uid", GUIDToString(info.Uid).substr(1, 36));
    common::AddChildText(insp, u"caption", FeedbackText(info.Caption));
    common::AddChildText(insp, u"created_time", created);
    common::AddChildText(insp, u"modified_time", modified);
    common::AddChildInteger(insp, u"modified_count", info.ModifiedCount);
    common::AddChildText(insp, u"status", status);
  }

  // An inspection that the server confirmed, sent from content under AKey:
  // its file leaves the stick once its device's feedback is written, while
  // it still holds that content.
  void Uploaded(const TInspectionFile& file, const String& key) { Device(file.Device).uploaded.push_back({file, key}); }

  // Writes every device's feedback and then deletes the uploaded files of
  // the devices whose feedback was written: without it the unit would never
  // learn of them. Every uploaded file that stays is told to the leave
  // procedure. Answers the first failure, after all were tried.
  std::exception_ptr WriteAll() {
    std::exception_ptr first;
    std::vector<const TSentFile*> leaving;
    for (auto& d : FDevices) {
      try {
        TMemoryStick::WriteFeedbackFile(FDrive, d.doc.get());
      } catch (const std::exception& e) {
        if (!first) first = std::current_exception();
        for (const TSentFile& sent : d.uploaded)
          FLeave(sent.File, Removed(sent.File) ? StickRemovedReason() : typs::TranslateKey(u"its feedback cannot be written"),
                 ExceptionMessage(e));
        continue;
      }
      for (const TSentFile& sent : d.uploaded) leaving.push_back(&sent);
    }
    // Each file is read again for its digest as it is deleted: on a few
    // threads, and told in order.
    std::vector<TDeleted> deleted(leaving.size());
    ForEachParallel(leaving.size(), [&](size_t i) { deleted[i] = Delete(*leaving[i]); });
    for (size_t i = 0; i < leaving.size(); ++i) Tell(*leaving[i], deleted[i]);
    FDevices.clear();
    return first;
  }

  // The files that have left the stick.
  const std::vector<TSentFile>& Gone() const { return FGone; }

 private:
  struct TDeviceDoc {
    TGUID uid;
    std::unique_ptr<common::TXmlDocument> doc;
    std::map<std::pair<int32_t, int32_t>, common::TXmlNode*> storages;
    std::vector<TSentFile> uploaded;
  };
  // What became of a file that was to leave the stick.
  struct TDeleted {
    enum { Gone, Changed, Removed, Kept } Outcome = Gone;
    String Error;  // why it could not be deleted
  };
  // Only the content that was sent leaves: a file that the unit wrote anew
  // meanwhile stays.
  TDeleted Delete(const TSentFile& sent) const {
    const TInspectionFile& f = sent.File;
    try {
      return {TStickFiles(f.Root).DeleteIfContent(f.Relative, sent.Key, MaxStickInspectionFile) ==
                      TDeleteIfContent::Changed
                  ? TDeleted::Changed
                  : TDeleted::Gone,
              {}};
    } catch (const std::exception& e) {
      return {Removed(f) ? TDeleted::Removed : StillOnStick(f) ? TDeleted::Kept : TDeleted::Gone, ExceptionMessage(e)};
    }
  }
  void Tell(const TSentFile& sent, const TDeleted& deleted) {
    if (!deleted.Error.empty())
      typs::WriteLogEntry(typs::llWarn, u"usb", u"Could not delete an inspection file.", ShownName(deleted.Error));
    switch (deleted.Outcome) {
      case TDeleted::Gone: FGone.push_back(sent); break;
      case TDeleted::Changed:
        FLeave(sent.File, typs::TranslateKey(u"it changed during the import"),
               u"It no longer holds what the server received; the next import reads it again.");
        break;
      case TDeleted::Removed: FLeave(sent.File, StickRemovedReason(), deleted.Error); break;
      case TDeleted::Kept: FLeave(sent.File, typs::TranslateKey(u"cannot be deleted"), u""); break;
    }
  }
  bool Removed(const TInspectionFile& f) const { return TMemoryStick::StickRemoved(FDrive, f.Root); }
  TDeviceDoc& Device(const TGUID& uid) {
    for (auto& d : FDevices)
      if (d.uid == uid) return d;
    TDeviceDoc d{uid, std::make_unique<common::TXmlDocument>(u"device"), {}, {}};
    d.doc->GetRootNode()->AddAttribute(u"uid", GUIDToString(uid));
    FDevices.push_back(std::move(d));
    return FDevices.back();
  }
  TDriveLetter FDrive;
  TLeave FLeave;
  std::vector<TDeviceDoc> FDevices;
  std::vector<TSentFile> FGone;
};

}  // namespace

TStorageInspectionImportManager::TStorageInspectionImportManager(const TStorageEntry& AStorageEntry)
    : FStorageEntry(AStorageEntry) {}

TStorageInspectionImportManager::~TStorageInspectionImportManager() { StopThreads(); }

String TStorageInspectionImportManager::ConfirmedInspectionsPath() {
  return IncludeTrailingPathDelimiter(typs::UserAppFolder) + u"confirmed-inspections.txt";
}

void TStorageInspectionImportManager::Leave(StringView ARel, StringView AReason, StringView ADetails) {
  typs::WriteLogEntry(typs::llWarn, u"INSPECTION",
                      Format(u"Left \"%s\" on the memory stick: %s.", {ShownName(ARel), String(AReason)}),
                      ShownName(ADetails));
  NoteLeftOnStick(ARel, AReason);
}

void TStorageInspectionImportManager::Remember(StringView AKey, const TGUID& AUid) {
  if (!FConfirmed || AKey.empty()) return;
  try {
    FConfirmed->Add(AKey, AUid);
  } catch (const std::exception& e) {
    typs::WriteLogEntry(typs::llWarn, u"INSPECTION",
                        Format(u"Could not record that \"%s\" was imported.", {GUIDToString(AUid)}),
                        ExceptionMessage(e));
    NoteRecordNotKept(ExceptionMessage(e));
  }
}

void TStorageInspectionImportManager::LeftTheStick(const std::vector<TSentFile>& AGone) {
  // The record keeps their lines: the same content may be on another stick
  // (one that got no feedback, or a copy), and is never sent again.
  // An older unit's archive on the same stick may hold the same inspection:
  // the import of those archives is told not to send it a second time.
  if (AGone.empty() || !HasExportArchives(AGone.front().File.Root)) return;
  try {
    TConfirmedArchives archives(TInspectionV3ImportManager::ConfirmedArchivesPath());
    for (const TSentFile& sent : AGone) archives.Add(NewerUnitKey(sent.File.UID), sent.File.UID);
  } catch (const std::exception& e) {
    typs::WriteLogEntry(typs::llWarn, u"INSPECTION", u"Could not update the record of imported archives.",
                        ExceptionMessage(e));
    NoteRecordNotKept(ExceptionMessage(e));
  }
}

void TStorageInspectionImportManager::FlushRecord() {
  UpdateRecord([&] { FConfirmed->Flush(); });
}

void TStorageInspectionImportManager::UpdateRecord(const std::function<void()>& AChange) {
  if (!FConfirmed) return;
  try {
    AChange();
  } catch (const std::exception& e) {
    typs::WriteLogEntry(typs::llWarn, u"INSPECTION", u"Could not update the record of imported inspections.",
                        ExceptionMessage(e));
    NoteRecordNotKept(ExceptionMessage(e));
  }
}

void TStorageInspectionImportManager::PopulateFromSource() {
  // Another import of this data folder (in this program or another) keeps
  // the records: this one waits for it.
  if (!TakeImportLock()) return;
  try {
    FConfirmed = std::make_unique<TConfirmedArchives>(ConfirmedInspectionsPath());
    if (!FConfirmed->ClockWrong().empty()) NoteClockWrong(FConfirmed->ClockWrong());
  } catch (const std::exception& e) {
    // Without it, what stayed on a stick is sent again: said, not fatal.
    typs::WriteLogEntry(typs::llWarn, u"INSPECTION", u"Could not read the record of imported inspections.",
                        ExceptionMessage(e));
    NoteRecordNotKept(ExceptionMessage(e));
  }
  // Everything skipped stays on the stick: the summary names it (the
  // listing and the header reader have logged it).
  std::vector<TLeftOnStick> skipped;
  auto files = TMemoryStick::ListInspectionFiles(FStorageEntry.DriveLetter, &skipped);
  for (const TLeftOnStick& left : skipped) NoteLeftOnStick(left.Name, typs::TranslateKey(left.Reason));
  // Each file's header and digest, read on a few threads.
  struct TRead {
    bool Read = false;  // its header was read
    TImportInspectionInfo Info;
    String Digest, Error;
  };
  std::vector<TRead> reads(files->size());
  ForEachParallel(files->size(), [&](size_t i) {
    if (StepCancelled()) return;
    const TInspectionFile& file = (*files)[i];
    TRead& read = reads[i];
    std::string bytes;
    try {
      const auto doc = TMemoryStick::LoadInspectionFile(file, &bytes);
      read.Read = transfer::ReadInspectionHeader(*doc, file.Path, read.Info);
      if (read.Read) read.Digest = ContentKeyOfBytes(bytes);
    } catch (const std::exception& e) {
      read.Error = ExceptionMessage(e);
    }
  });
  if (StepCancelled()) return;
  // The files of each inspection, in the order first found.
  std::vector<std::vector<TFoundFile>> found;
  std::map<TGUID, size_t, TGuidLess> foundAt;
  for (size_t i = 0; i < files->size(); ++i) {
    const TInspectionFile& file = (*files)[i];
    TImportInspectionInfo& info = reads[i].Info;
    // A file that cannot be read costs only itself: it stays, named, and
    // never stands in for a copy of its inspection that can be read.
    if (!reads[i].Error.empty())
      typs::WriteLogEntry(typs::llWarn, u"INSPECTION", Format(u"Skipping inspection (%s).", {ShownName(file.Path)}),
                          ShownName(reads[i].Error));
    if (!reads[i].Read) {
      NoteLeftOnStick(file.Relative, typs::TranslateKey(u"cannot be read"));
      continue;
    }
    // The unit finds its inspections again by their file names: one under
    // another inspection's name would answer for the wrong one.
    if (info.Uid != file.UID) {
      Leave(file.Relative, typs::TranslateKey(u"its name does not match the inspection it holds"),
            Format(u"It holds inspection %s.", {GUIDToString(info.Uid)}));
      continue;
    }
    info.Month = file.Month;
    info.Year = file.Year;
    info.FilePath = file.Path;
    const auto [at, added] = foundAt.emplace(info.Uid, found.size());
    if (added) found.emplace_back();
    found[at->second].push_back({file, info, reads[i].Digest});
  }
  for (const auto& copies : found) QueueFound(copies);
  SettleConfirmed();
  FlushRecord();
}

void TStorageInspectionImportManager::QueueFound(const std::vector<TFoundFile>& ACopies) {
  const TFoundFile& first = ACopies.front();
  const bool alike = std::all_of(ACopies.begin(), ACopies.end(),
                                 [&](const TFoundFile& AFile) { return AFile.Digest == first.Digest; });
  if (!alike) {
    // Which of them holds what the unit means cannot be told: none is sent.
    for (const TFoundFile& copy : ACopies)
      Leave(copy.File.Relative, typs::TranslateKey(u"another file holds a different copy of its inspection"),
            Format(u"Duplicates not allowed: inspection %s is in %d files that differ.",
                   {GUIDToString(copy.Info.Uid), static_cast<int32_t>(ACopies.size())}));
    return;
  }
  // Confirmed by the server at an earlier import that could not write its
  // feedback: not sent again.
  if (FConfirmed && !FConfirmed->Empty() && FConfirmed->Has(first.Digest, first.Info.Uid)) {
    UpdateRecord([&] { FConfirmed->Seen(first.Digest); });
    NoteAlreadyImported(first.Info.Uid);
    for (const TFoundFile& copy : ACopies) FConfirmedBefore.push_back(copy);
    return;
  }
  TQueuedFiles& queued = FStorageImportFiles[first.Info.Uid];
  queued.Digest = first.Digest;
  for (const TFoundFile& copy : ACopies) queued.Files.push_back(copy.File);
  AddInspection(first.Info);
  // An earlier import began to send it and ended before the server
  // answered: the server may hold it and cannot tell. Said before sending.
  if (FConfirmed && FConfirmed->IsSending(first.Digest, first.Info.Uid)) {
    typs::WriteLogEntry(typs::llWarn, u"INSPECTION",
                        Format(u"Inspection %s may already be on the server.", {GUIDToString(first.Info.Uid)}),
                        Format(u"An earlier import began to send \"%s\" and ended before the server answered.",
                               {ShownName(first.File.Path)}));
    NoteMayBeOnServer(first.Info.Uid);
  }
}

void TStorageInspectionImportManager::SettleConfirmed() {
  // Done here, not in the import step: with nothing new found there is none.
  if (FConfirmedBefore.empty() || StepCancelled()) return;
  TFeedbackBuilder feedback(FStorageEntry.DriveLetter,
                            [this](const TInspectionFile& AFile, StringView AReason, StringView ADetails) {
                              Leave(AFile.Relative, AReason, ADetails);
                            });
  for (const TFoundFile& confirmed : FConfirmedBefore) {
    try {
      TFeedbackBuilder::CheckTimes(confirmed.Info);
    } catch (const std::exception& e) {
      Leave(confirmed.File.Relative, typs::TranslateKey(u"its feedback cannot be written"), ExceptionMessage(e));
      continue;
    }
    feedback.Add(confirmed.File, confirmed.Info, u"SUCCESS");
    feedback.Uploaded(confirmed.File, confirmed.Digest);
  }
  FConfirmedBefore.clear();
  // What stays is named in the summary; it keeps nothing new from being imported.
  feedback.WriteAll();
  LeftTheStick(feedback.Gone());
}

void TStorageInspectionImportManager::ImportInspectionsFromSource() {
  try {
    ImportQueued();
  } catch (const std::exception& e) {
    // The step ends here: what it had not imported stays on the stick, and
    // the summary says so (refused and cancelled ones are named already).
    for (const TImportInspectionInfo& info : QueuedInspections()) {
      const auto it = FStorageImportFiles.find(info.Uid);
      if (it != FStorageImportFiles.end() && InspectionStatus(info.Uid) == iisQueued)
        for (const TInspectionFile& file : it->second.Files)
          Leave(file.Relative, typs::TranslateKey(u"not imported"), ExceptionMessage(e));
    }
    FlushRecord();
    throw;
  }
  FlushRecord();
}

TStorageInspectionImportManager::TReadAgain TStorageInspectionImportManager::ReadAgain(const TQueuedFiles& AQueued) {
  TReadAgain read;
  try {
    std::string bytes;
    auto doc = TMemoryStick::LoadInspectionFile(AQueued.Files.front(), &bytes);
    if (ContentKeyOfBytes(bytes) == AQueued.Digest) read.Doc = std::move(doc);
  } catch (const std::exception& e) {
    read.Details = u" " + ExceptionMessage(e);
  }
  return read;
}

std::unique_ptr<common::TXmlDocument> TStorageInspectionImportManager::ReadUnchanged(const TQueuedFiles& AQueued,
                                                                                     TReadAgain ARead,
                                                                                     String& AReason) {
  if (ARead.Doc) return std::move(ARead.Doc);
  const TInspectionFile& file = AQueued.Files.front();
  const String& details = ARead.Details;
  // The unit (or someone) wrote it anew or took it away after it was read:
  // what it holds now was never shown, and is read again by the next import.
  if (TMemoryStick::StickRemoved(FStorageEntry.DriveLetter, file.Root)) {
    AReason = Format(u"\"%s\" cannot be read: the memory stick was removed during the import.", {file.Path}) + details;
    Leave(file.Relative, StickRemovedReason(), AReason);
  } else if (!StillOnStick(file)) {
    AReason = Format(u"\"%s\" was removed from the memory stick during the import.", {file.Path});
  } else {
    AReason = Format(u"\"%s\" changed during the import.", {file.Path}) + details;
    Leave(file.Relative, typs::TranslateKey(u"it changed during the import"), AReason);
  }
  for (size_t i = 1; i < AQueued.Files.size(); ++i)
    Leave(AQueued.Files[i].Relative, typs::TranslateKey(u"not imported"), AReason);
  return nullptr;
}

void TStorageInspectionImportManager::ImportQueued() {
  TFeedbackBuilder feedback(FStorageEntry.DriveLetter,
                            [this](const TInspectionFile& AFile, StringView AReason, StringView ADetails) {
                              Leave(AFile.Relative, AReason, ADetails);
                            });
  const auto writeFeedback = [&] {
    const std::exception_ptr first = feedback.WriteAll();
    LeftTheStick(feedback.Gone());
    return first;
  };
  bool terminated = false;
  try {
    for (const TImportInspectionInfo& info : QueuedInspections()) {
      auto it = FStorageImportFiles.find(info.Uid);
      if (it == FStorageImportFiles.end()) throw EListError(u"Item not found");
      const TQueuedFiles& queued = it->second;
      // An inspection whose feedback could not be written is not uploaded:
      // it would leave the stick without the unit ever learning of it.
      TFeedbackBuilder::CheckTimes(info);
      bool success = false;
      // `reason` goes to the unit's feedback; `said` and `details` to the
      // event log, when they say more.
      String reason, left, said, details;
      if (terminated) {
        reason = u"Operation terminated";
        left = typs::TranslateKey(u"import cancelled");
      } else {
        auto doc = ReadUnchanged(queued, ReadAgain(queued), reason);
        if (!doc) {
          // It costs only itself; the unit is told of it once it is read again.
          SetInspectionResult(info.Uid, false, reason);
          terminated = ImportTerminated();
          continue;
        }
        // Kept before it goes: should the program end before the server
        // answers, the next import says that the server may hold it.
        UpdateRecord([&] { FConfirmed->BeginSending(queued.Digest, info.Uid); });
        try {
          PushInspectionXml(std::move(doc));
          success = true;
          reason = u"SUCCESS";
          // Kept at once: should its feedback not be written (or the
          // program end first), the next import must not send it again.
          Remember(queued.Digest, info.Uid);
        } catch (const EInspectionUpdateFailed& e) {
          UpdateRecord([&] { FConfirmed->EndSending(queued.Digest, info.Uid); });
          // The unit is told in the server's own words; the event log names
          // the inspection with the server's whole answer.
          reason = e.ServerText();
          said = e.Message();
          details = e.Details();
          left = typs::TranslateKey(u"refused by the server");
        }
      }
      for (const TInspectionFile& copy : queued.Files) {
        // Confirmed by the server: each copy leaves the stick once the
        // feedback telling the unit so is written.
        if (success)
          feedback.Uploaded(copy, queued.Digest);
        else
          NoteLeftOnStick(copy.Relative, left);
        feedback.Add(copy, info, success ? String(u"SUCCESS") : u"FAILURE: " + reason);
      }
      SetInspectionResult(info.Uid, success, success ? String() : said.empty() ? reason : said, details);
      if (!terminated) terminated = ImportTerminated();
    }
  } catch (...) {
    // The units must learn of the inspections that were uploaded (and
    // deleted) before the failure: their feedback is written all the same.
    try {
      if (const std::exception_ptr first = writeFeedback()) std::rethrow_exception(first);
    } catch (const std::exception& e) {
      typs::LogSwallowedException(u"INSPECTION", u"Writing feedback after a failed import", e);
    }
    throw;
  }
  if (const std::exception_ptr first = writeFeedback()) std::rethrow_exception(first);
}

// ---------------------------------------------------------------- single file

TFileInspectionImportManager::TFileInspectionImportManager(StringView APath) : FPath(Trim(APath)) {}

TFileInspectionImportManager::~TFileInspectionImportManager() { StopThreads(); }

void TFileInspectionImportManager::PopulateFromSource() {
  TImportInspectionInfo info;
  if (transfer::ReadInspectionHeader(FPath, info)) {
    info.FilePath = FPath;
    AddInspection(info);
  } else {
    SetStatus(imsErrorPopulating, typs::TranslateKey(u"Could not read inspection file."));
  }
}

void TFileInspectionImportManager::ImportInspectionsFromSource() {
  const auto queued = QueuedInspections();
  VELMORA_ASSERT(queued.size() == 1, "TFileInspectionImportManager.ImportInspectionsFromSource: not one inspection");
  const TGUID uid = queued[0].Uid;
  try {
    PushInspectionXml(common::TXmlReader::LoadXml(FPath));
    SetInspectionResult(uid, true, u"");
  } catch (const EInspectionUpdateFailed& e) {
    SetInspectionResult(uid, false, e.Message(), e.Details());
  } catch (const std::exception& e) {
    SetInspectionResult(uid, false, ExceptionMessage(e));
  }
}

}  // namespace velmora
