// Lists the template revisions on a memory stick on a worker thread, so
// that a slow or hostile stick never holds the window thread: however many
// files the stick holds and however slowly it answers, the window only
// waits for a posted message. The listing stops before the next file once
// it is cancelled or freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/vcl/vcl_classes.h"
#include "platform/win/win_defs.h"
#include "velmora/devices/comm_storage.h"

namespace velmora {

class TRevisionListing {
 public:
  // Lists the revisions of a drive into the entries, asking ACancelled
  // between files.
  using TLister = std::function<void(TDriveLetter ADrive, TRevisionEntries& AEntries,
                                     const std::function<bool()>& ACancelled)>;

  // Starts at once. When the listing ends (not when it was cancelled) the
  // message AMsg is posted to ANotify, with the listing's serial number in
  // wParam. ALister is TMemoryStick::ListTemplateRevisions unless given.
  TRevisionListing(TDriveLetter ADrive, platform::win::HWND ANotify, uint32_t AMsg, TLister ALister = {});
  // Cancels the listing and waits for its worker, which stops before the
  // next file it would read.
  ~TRevisionListing();
  TRevisionListing(const TRevisionListing&) = delete;
  TRevisionListing& operator=(const TRevisionListing&) = delete;

  TDriveLetter Drive() const { return FDrive; }
  // Tells one listing's message from an earlier one's.
  uintptr_t Serial() const { return FSerial; }
  void Cancel() { FCancelled = true; }
  // True once the entries are complete (the message is then on its way).
  bool Done() const { return FDone; }
  // The revisions found; empty until Done. A stick whose listing failed
  // (it was pulled out) holds none.
  const TRevisionEntries& Entries() const;

 private:
  class TWorker;
  void Work();

  TDriveLetter FDrive;
  platform::win::HWND FNotify;
  uint32_t FMsg;
  TLister FLister;
  uintptr_t FSerial;
  TRevisionEntries FEntries;
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FDone{false};
  std::unique_ptr<TWorker> FWorker;
};

}  // namespace velmora
