// The synchronization page: the memory sticks attached to the computer,
// the selected stick's details with the template revisions on it, and the
// actions that carry revisions to the units and their inspections back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/vcl/vcl_dialogs.h"
#include "velmora/devices/revision_listing.h"
#include "velmora/services/dm_revisions.h"
#include "velmora/pages/page_base.h"

namespace layout {
class TRichContentControl;
class TParagraph;
class TInlinePopupMenu;
}  // namespace layout
namespace uni {
class TSidePanel;
class TUBToolbar;
}  // namespace uni

namespace velmora {

class TDeviceRegistry;
class TStorageMonitorThread;
class TDeviceListView;
struct TStorageEntry;

// From the device registry: wParam 0 a stick was added, 1 removed; lParam its key.
constexpr unsigned UM_STORAGE_CHANGED = 0x807;
// The page's own deferred refresh.
constexpr unsigned UM_DEVICES_REFRESH = 0x80F;
// The revisions of the selected stick were listed; wParam the listing's serial.
constexpr unsigned UM_REVISIONS_LISTED = 0x80E;

class TDevicesPage : public TBasePage {
  VELMORA_PAGE_CLASS(TDevicesPage)

 public:
  // Lets the core's navigation make this page; the program calls it once
  // at start-up.
  static void Install();
  TDevicesPage();
  ~TDevicesPage() override;
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void PopulateEditMenu(uni::TUBCustomItem* EditItem) override;

  int32_t FCurrentSelectedRevision = -1;
  std::unique_ptr<TDeviceRegistry> FDeviceRegistry;
  uni::TSidePanel* FDeviceListPanel = nullptr;
  TDeviceListView* FDeviceListView = nullptr;
  layout::TRichContentControl* FDeviceDetails = nullptr;
  bool FIsInModal = false;
  bool FIsRefreshRequired = false;
  TRevisions FRevisions;
  std::unique_ptr<TStorageMonitorThread> FStorageMonitor;
  String FV3SyncID;
  uni::TUBToolbar* FToolbar = nullptr;

  // The bytes free to the user and the size of a stick's volume; false when
  // they cannot be read. The system's answer unless a test replaces it.
  std::function<bool(StringView Path, uint64_t& FreeBytes, uint64_t& TotalBytes)> FDiskSpace;
  // The revisions on the selected stick are read on a worker: its listing
  // (running or finished) and whether the details show what it found.
  std::unique_ptr<TRevisionListing> FRevisionListing;
  bool FStickRevisionsListed = false;
  // Lists a stick's revisions on the worker; the stick's own files unless a
  // test replaces it.
  TRevisionListing::TLister FListRevisions;

  void LoadRevisionsAndStartMonitor();
  void RefreshPage();
  // Lists the selected stick's revisions again and shows the details.
  void UpdateDeviceDetails();
  // Shows the details with the revisions listed so far (or a note that
  // they are being gathered).
  void ShowDeviceDetails();
  void RevisionsListed(uintptr_t Serial);
  void BuildStorageDetails();
  void AddRevisionChooser(layout::TParagraph* Paragraph);
  void AddStorage(uint64_t DriveKey);
  void RemoveStorage(uint64_t DriveKey);

  void HandleImportFileClicked();
  void HandleImportV3FileClicked();
  void HandleImportV3FolderClicked();
  void HandleWriteRevisionClicked();
  void HandleWriteV3RevisionClicked();
  void HandleChangeV3SyncIdClicked();
  void HandleImportStorageClicked();
  void HandleImportV3Clicked();
  void HandleEjectClicked();
  void HandleRevisionPopupDropDown();
  void HandleRevisionChanged(layout::TInlinePopupMenu* Popup, int Index);
  void HandleRemoveFileClicked(platform::vcl::TObject* Link);
  void HandleDeviceSelectionChange();

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  void Resize() override;

 private:
  bool HasAccess();
  // The revision chosen for writing; false when there is none.
  bool ChosenRevision(TRevision& Revision);
  // What a write tells when it is over (a refusal of its own, success).
  struct TWriteOutcome {
    String TitleKey;
    String Description;
    platform::vcl::TMsgDlgType Icon = platform::vcl::TMsgDlgType::mtInformation;
    bool Set = false;
    void Tell(const String& ATitleKey, const String& ADescription, platform::vcl::TMsgDlgType AIcon) {
      TitleKey = ATitleKey;
      Description = ADescription;
      Icon = AIcon;
      Set = true;
    }
  };
  using TRevisionWriter =
      std::function<bool(const TRevision& Revision, const TStorageEntry& Entry, TWriteOutcome& Outcome)>;
  // Writes the chosen revision to the selected stick behind the progress
  // window and tells the outcome once the window has gone. The writer may
  // throw EMemoryStickError, or tell its own refusal and give false.
  void WriteChosenRevision(const TRevisionWriter& Write);
  int64_t AvailableSpace(StringView Path);
};

}  // namespace velmora
