// An inspection import in two steps that the user starts one after the
// other, each on a worker thread: populate (find the inspections and read
// their headers) and import (upload each one and record its result). The
// threads report only by messages posted to the manager's hidden window,
// which raises the events on the user-interface thread:
//   0x810 a step ended with an error or was cancelled   OnError
//   0x811 populate done                                 OnDonePopulating
//   0x812 import done                                   OnDoneImporting
//   0x813 one inspection's result was recorded          OnInspectionImported
//   0x814 populate began or ended waiting for another   OnWaiting
//         import of the data folder
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/vcl/vcl_classes.h"
#include "platform/win/win_defs.h"
#include "shared/transfer/inspection_serializer.h"
#include "velmora/devices/comm_storage.h"
#include "velmora/devices/dm_devices.h"
#include "velmora/devices/import_manager_lock.h"
#include "velmora/devices/import_manager_record.h"

namespace velmora {

using transfer::TImportInspectionInfo;

// A text as a feedback file can carry it: characters that XML 1.0 has no
// form for (control characters but tab and line breaks, lone surrogates,
// U+FFFE and U+FFFF) become U+FFFD; any other text is kept as it is.
String FeedbackText(StringView AText);

// A key added twice to a table ("Duplicates not allowed").
VELMORA_DECLARE_EXCEPTION(EListError, Exception)

enum TImportManagerStatus {
  imsNew,
  imsPopulating,
  imsDonePopulating,
  imsErrorPopulating,
  imsImporting,
  imsDoneImporting,
  imsErrorImporting
};
enum TInspectionImportStatus { iisQueued, iisImported, iisFailed };

// How many of the things an import leaves on the stick its summary names;
// the rest it counts.
inline constexpr size_t MaxNamedLeftOnStick = 10;

struct TImportStats {
  int32_t InspectionCount = 0;
  int32_t FailedCount = 0;
  int32_t ImportedCount = 0;
  int32_t WaitingCount = 0;
};

constexpr uint32_t MsgImportError = 0x810;
constexpr uint32_t MsgImportDonePopulating = 0x811;
constexpr uint32_t MsgImportDoneImporting = 0x812;
constexpr uint32_t MsgImportInspectionImported = 0x813;
constexpr uint32_t MsgImportWaiting = 0x814;

class TInspectionImportManager {
 public:
  using TEvent = std::function<void(TInspectionImportManager* Sender)>;

  TInspectionImportManager();
  // Waits for a running step to end.
  virtual ~TInspectionImportManager();
  TInspectionImportManager(const TInspectionImportManager&) = delete;
  TInspectionImportManager& operator=(const TInspectionImportManager&) = delete;

  void Populate();           // from imsNew
  void ImportInspections();  // from imsDonePopulating
  // Cancels the running step; without one (it has just ended) nothing.
  void Cancel();

  int32_t InspectionCount() const;
  TImportStats ImportStats() const;
  bool IsCancelled() const { return FIsCancelled; }
  TImportManagerStatus Status() const;
  String StatusMessage() const;
  // What the import's end adds to its summary: what stayed on the stick and
  // why (the first MaxNamedLeftOnStick named, the rest counted); empty when
  // nothing did.
  String ImportNote() const;
  // Inspections found that the server confirmed at an earlier import: they
  // were not queued and are not sent again.
  int32_t AlreadyImportedCount() const;
  // Of the inspections queued, those whose upload an earlier import had
  // begun when it ended unfinished (the program was killed, the machine
  // went down): the server may hold them already, and cannot tell.
  int32_t MayBeOnServerCount() const;
  // Populate waits for another import of the same data folder to end (in
  // this program or another); Cancel stops the wait.
  bool WaitingForOtherImport() const { return FWaiting; }
  platform::win::HWND Handle() const { return FHandle; }

  TEvent OnDoneImporting, OnDonePopulating, OnError, OnInspectionImported, OnWaiting;

 protected:
  virtual void ImportInspectionsFromSource() = 0;
  virtual void PopulateFromSource() = 0;

  // For the work of the steps (worker threads).
  void AddInspection(const TImportInspectionInfo& AInfo);  // EListError for a known uid
  void SetInspectionResult(const TGUID& AUid, bool ASuccess, StringView AReason, StringView ADetails = {});
  void SetStatus(TImportManagerStatus AStatus, StringView AMessage);
  // The queued inspections in the order they were found (no lock: populate has ended).
  std::vector<TImportInspectionInfo> QueuedInspections() const;
  bool ImportTerminated() const;
  // For the steps' loops: Cancel was pressed, or the manager is being freed
  // (the dialog closed), which must not wait for a long search.
  bool StepCancelled() const { return FIsCancelled || FStopping; }
  TInspectionImportStatus InspectionStatus(const TGUID& AUid) const;
  // Records for the summary what the import leaves on the stick; the
  // caller has written its event-log line.
  void NoteLeftOnStick(StringView AName, StringView AReason);
  void NoteAlreadyImported(const TGUID& AUid);
  void NoteMayBeOnServer(const TGUID& AUid);
  // For imports that keep records or a working folder in the data folder:
  // takes its import lock, waiting while another import holds it (told by
  // OnWaiting); false when the step was cancelled meanwhile. The lock is
  // held until the import step ends, or populate ends with nothing to
  // import or with an error, or the manager is freed.
  bool TakeImportLock();
  // The record of confirmed inspections cannot be read or written, for
  // `AWhy` (naming the file): the caller has logged it; the summary says the
  // first reason and what it means, as the event log may be unable to keep
  // it too (a read-only data folder holds both).
  void NoteRecordNotKept(StringView AWhy);
  // A sentence for the summary about the data folder or the computer (a
  // wrong clock, a lock that cannot be taken), said once however often the
  // steps note it; the caller has logged the details.
  void NoteOnce(StringView ASentence);
  // Says that the computer's clock is wrong against the record at APath (AWhy).
  void NoteClockWrong(StringView AWhy);
  // Terminates and waits for the running steps; derived destructors call it
  // first, since the steps run their overrides.
  void StopThreads();

 private:
  class TWorker;
  // Ends a step: done when it was not cancelled (true), else the error state.
  bool FinishStep(TImportManagerStatus ARunning, TImportManagerStatus ADone, TImportManagerStatus AError,
                  StringView ADoneMessage);
  void PopulateWork();
  void ImportWork();
  void Post(uint32_t AMsg);
  void SetWaiting(bool AWaiting);

  platform::win::HWND FHandle = nullptr;
  std::unique_ptr<TWorker> FImportThread, FPopulateThread;
  std::map<TGUID, TImportInspectionInfo, TGuidLess> FInspections;
  std::vector<TGUID> FOrder;
  std::map<TGUID, TInspectionImportStatus, TGuidLess> FInspectionsImportStatus;
  mutable std::mutex FInspectionsLock;
  std::atomic<bool> FIsCancelled{false};
  std::atomic<bool> FStopping{false};
  TImportManagerStatus FStatus = imsNew;
  String FStatusMessage;
  std::vector<TLeftOnStick> FLeftOnStick;
  int32_t FMoreLeftOnStick = 0;
  std::set<TGUID, TGuidLess> FAlreadyImported;
  std::set<TGUID, TGuidLess> FMayBeOnServer;
  bool FRecordNotKept = false;
  String FRecordNotKeptWhy;
  std::vector<String> FNotes;  // of NoteOnce
  std::unique_ptr<TImportLock> FImportLock;
  std::atomic<bool> FWaiting{false};
};

// A file of a stick whose content, under Key (ContentKey's form), the server
// confirmed.
struct TSentFile {
  TInspectionFile File;
  String Key;
};

// The inspections of a memory stick: each device gets a feedback file with
// every result, and an uploaded inspection leaves the stick once its
// feedback is written. The server's confirmation of each is kept (a
// TConfirmedArchives record of its own, in the program's data folder, keyed
// by the file's digest and size), so that no import sends that content
// again, from this stick or another: one whose feedback could not be
// written stays, and the next import counts it as already imported, writes
// its feedback and lets it leave, or names it as left on the stick again.
// A file that cannot be read costs only itself. An import that fails names
// every file it did not import.
class TStorageInspectionImportManager : public TInspectionImportManager {
 public:
  explicit TStorageInspectionImportManager(const TStorageEntry& AStorageEntry);
  ~TStorageInspectionImportManager() override;

  // The record of the confirmed inspections that stayed on a stick.
  static String ConfirmedInspectionsPath();

 protected:
  void ImportInspectionsFromSource() override;
  void PopulateFromSource() override;

 private:
  // A file read in populate, before its inspection is queued.
  struct TFoundFile {
    TInspectionFile File;
    TImportInspectionInfo Info;
    String Digest;  // of its bytes, ContentKey's form
  };
  // The files of a queued inspection: the one sent first, then its copies
  // alike byte for byte, which leave the stick with it.
  struct TQueuedFiles {
    std::vector<TInspectionFile> Files;
    String Digest;  // of what populate read
  };
  // Queues an inspection found in one or more files (or counts it as
  // imported before); differing copies are not imported.
  void QueueFound(const std::vector<TFoundFile>& ACopies);
  // A queued inspection's file read again as it is to be sent: its document
  // while it holds what populate read, else none and what failed. On any
  // thread.
  struct TReadAgain {
    std::unique_ptr<common::TXmlDocument> Doc;
    String Details;
  };
  static TReadAgain ReadAgain(const TQueuedFiles& AQueued);
  // The document read again; none, with the reason (and the file named as
  // left when it is still there), when it changed or went since.
  std::unique_ptr<common::TXmlDocument> ReadUnchanged(const TQueuedFiles& AQueued, TReadAgain ARead, String& AReason);
  // Writes feedback for the inspections confirmed at an earlier import and
  // lets them leave the stick.
  void SettleConfirmed();
  // The import step's work; ImportInspectionsFromSource names what it left
  // on the stick when it fails.
  void ImportQueued();
  // Logs and notes for the summary something left on the stick.
  void Leave(StringView ARel, StringView AReason, StringView ADetails);
  // Keeps a line of the record; drops those of the files that left the
  // stick; FlushRecord, at the end of a step, writes the record anew when it
  // has grown. A failure is logged and said in the summary, never fatal.
  void Remember(StringView AKey, const TGUID& AUid);
  void LeftTheStick(const std::vector<TSentFile>& AGone);
  void FlushRecord();
  // Runs a change of the record, when there is one; a failure is logged.
  void UpdateRecord(const std::function<void()>& AChange);

  TStorageEntry FStorageEntry;
  std::map<TGUID, TQueuedFiles, TGuidLess> FStorageImportFiles;
  std::unique_ptr<TConfirmedArchives> FConfirmed;  // none when it could not be read
  std::vector<TFoundFile> FConfirmedBefore;
};

// One inspection file chosen by the user; it is never deleted.
class TFileInspectionImportManager : public TInspectionImportManager {
 public:
  explicit TFileInspectionImportManager(StringView APath);
  ~TFileInspectionImportManager() override;

 protected:
  void ImportInspectionsFromSource() override;
  void PopulateFromSource() override;

 private:
  String FPath;
};

}  // namespace velmora
