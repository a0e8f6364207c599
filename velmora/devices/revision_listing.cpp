/*
 * Runs a lister on a worker thread and hands its entries to the owner through an atomic flag and a
 * posted message. The worker collects into a local list and publishes it once, by filling FEntries
 * before setting FDone. Cancelling sets a flag that the lister is given to poll.
 */
#include "velmora/devices/revision_listing.h"

#include "libs/typs/eventlog.h"
#include "platform/win/win_user.h"

namespace velmora {

using namespace platform::rtl;

namespace {

std::atomic<uintptr_t> NextListingSerial{1};

}  // namespace

class TRevisionListing::TWorker : public platform::vcl::TThread {
 public:
  explicit TWorker(TRevisionListing* AOwner) : FOwner(AOwner) {}
  ~TWorker() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    NameThreadForDebugging(u"TRevisionListing");
    FOwner->Work();
  }

 private:
  TRevisionListing* FOwner;
};

TRevisionListing::TRevisionListing(TDriveLetter ADrive, platform::win::HWND ANotify, uint32_t AMsg, TLister ALister)
    : FDrive(ADrive),
      FNotify(ANotify),
      FMsg(AMsg),
      FLister(ALister ? std::move(ALister) : TLister([](TDriveLetter d, TRevisionEntries& e,
                                                          const std::function<bool()>& c) {
        TMemoryStick::ListTemplateRevisions(d, e, c);
      })),
      FSerial(NextListingSerial++) {
  // Started last, when all the members the worker uses are initialised.
  FWorker = std::make_unique<TWorker>(this);
  FWorker->Start();
}

TRevisionListing::~TRevisionListing() {
  // Must come before the reset, which waits for the thread: the lister polls this flag, not the
  // thread's own Terminate state.
  FCancelled = true;
  FWorker.reset();
}

const TRevisionEntries& TRevisionListing::Entries() const {
  static const TRevisionEntries none;
  return FDone ? FEntries : none;
}

void TRevisionListing::Work() {
  const auto cancelled = [this] { return FCancelled.load(); };
  TRevisionEntries entries;
  try {
    FLister(FDrive, entries, cancelled);
  } catch (const std::exception& e) {
    // A stick pulled out half-way: what was found is shown.
    const auto* ours = dynamic_cast<const Exception*>(&e);
    typs::WriteLogEntry(typs::llWarn, u"usb", u"Could not list the template revisions.",
                        ours ? ours->Message() : Utf8ToString(e.what()));
  }
  // A cancel arriving after this test no longer holds back the message, so the receiver should
  // compare the serial number.
  if (cancelled()) return;
  FEntries = std::move(entries);
  FDone = true;
  platform::win::PostMessageW(FNotify, FMsg, static_cast<platform::win::WPARAM>(FSerial), 0);
}

}  // namespace velmora
