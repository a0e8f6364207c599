/*
 * Lists the attached USB sticks, shows what the selected one holds, writes template revisions to
 * it and starts the import of inspections from sticks, files or folders. A monitor thread works on
 * the device registry, and changes reach the page as window messages, so the list is altered only
 * in Dispatch's handlers on the main thread. A change of stick or selection rebuilds the details
 * from nothing, while a worker reads the stick's revisions and reports by message with its serial.
 * Writing runs behind a cancellable progress dialog and tells its outcome once that has closed.
 * Registry and monitor are first made when a user with the needed rights is present.
 */
#include "velmora/pages/page_devices.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/settings_manager.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/sys/sys_storage.h"
#include "platform/vcl/vcl_dialogs.h"
#include "velmora/devices/comm_storage.h"
#include "velmora/shell/device_import_dialog.h"
#include "velmora/devices/dm_devices.h"
#include "velmora/devices/revision_v3.h"
#include "velmora/devices/thread_storage_monitor.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/pages/page_devices_items.h"
#include "velmora/shell/progress_dlg.h"
#include "velmora/services/ws_revisions.h"
#include "velmora/services/ws_service_call.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using namespace platform::vcl;
using platform::rtl::Format;
using platform::win::RGB;
using typs::TranslateKey;
using typs::TranslateKeyFmt;
using uni::TMsgDlgType;

// The descriptor lives in the core, so this class returns that one instead of defining its own
// with the page macros; page comparisons by descriptor then agree on both sides.
TPageClass TDevicesPage::Class() { return DevicesPageClass(); }

// Until this has run the core can name the page but has no way to make it. CreatePage is protected
// in the base, which is why the lambda is written inside a member of this class.
void TDevicesPage::Install() {
  SetDevicesPageFactory([](TNavNode* Node) -> TBasePage* { return CreatePage<TDevicesPage>(Node); });
}

namespace {

// The user group whose rights this page needs, both to show its contents and to run its file
// imports.
constexpr int SyncGroup = 6;
const char16_t kSyncSection[] = u"Sync";
const char16_t kSyncIdKey[] = u"v3-sync-id";

// The hourglass while the page reads a stick or ejects it.
struct TDevicesBusyCursor {
  TDevicesBusyCursor() { Screen->SetCursor(crHourGlass); }
  ~TDevicesBusyCursor() { Screen->SetCursor(crDefault); }
};

// A result of the write work, shown on the main thread while the work waits.

// The revision as the server lists it now: the page's list may be from
// before the server was made anew, when the same id names another file.
// False when the server no longer lists it; the page's own when the server
// cannot be asked (the cached copy is still checked against that).
bool CurrentRevision(TRevision& Revision) {
  TRevisions listed;
  // A failed request is not proof that the revision has gone, so the caller's copy is kept and the
  // work goes on with it.
  if (!GetRevisions(listed)) return true;
  for (const TRevision& r : listed)
    if (r.Id == Revision.Id) {
      // The whole record is replaced, so the download, the cache check and the messages that
      // follow all use the server's present data.
      Revision = r;
      return true;
    }
  return false;
}

// A verified local copy of the revision, downloaded when needed; why not
// in `Why`.
bool HaveLocalCopy(const TRevision& Revision, String& Why) {
  if (IsRevisionCached(Revision, true)) return true;
  // A fresh download must pass the same check as a cached file. If the download succeeds but the
  // check fails, Why may still be empty, and the caller then shows the message without a reason.
  return DownloadRevision(Revision, &Why) && IsRevisionCached(Revision, true);
}

// Cancel of the write dialog: ends the download while one runs. A cancel
// that reaches the client after its last exchange is forgotten again, so
// that it cannot end the next, unrelated request.
class TDownloadCancel {
 public:
  // On the worker thread, around the download.
  bool Begin() {
    // False means that Cancel came before the download began; the caller then skips it. End is
    // called in either case.
    std::lock_guard lock(FLock);
    FDownloading = !FCancelled;
    return FDownloading;
  }
  void End() {
    std::lock_guard lock(FLock);
    FDownloading = false;
    // Done under the same lock as Cancel, so no cancel can slip in between the end of the download
    // and the clearing.
    if (FSent) Client().ClearCancel();
    FSent = false;
  }
  // On the main thread.
  void Cancel() {
    std::lock_guard lock(FLock);
    FCancelled = true;
    // The client is cancelled at most once, and only between Begin and End. After End a cancel
    // just sets the flag, which the worker reads once, directly after the download; a cancel
    // during the write to the stick therefore does not stop the write.
    if (FDownloading && !FSent) {
      FSent = true;
      Client().Cancel();
    }
  }
  bool Cancelled() {
    std::lock_guard lock(FLock);
    return FCancelled;
  }

 private:
  std::mutex FLock;
  bool FDownloading = false, FSent = false, FCancelled = false;
};

}  // namespace

TDevicesPage::TDevicesPage() : FDiskSpace(platform::sys::GetDiskFreeSpace) {}

TDevicesPage::~TDevicesPage() {
  // A listing still reading the stick stops before its next file.
  FRevisionListing.reset();
  // The monitor works on the registry through a plain pointer, so it is told to stop and waited
  // for before the registry is freed. Freeing the registry first would leave the running thread
  // with a dangling pointer.
  if (FStorageMonitor) {
    FStorageMonitor->Terminate();
    FStorageMonitor->WaitFor();
    FStorageMonitor.reset();
  }
  FDeviceRegistry.reset();
}

// The controls get the page as their owner, so the plain pointers kept here need no delete. The
// handlers capture the page and count on it outliving its controls.
void TDevicesPage::Build() {
  uni::TUniImageList* toolbarImages = SharedImageLists().ToolbarImagesSmall.get();

  FDeviceListPanel = new uni::TSidePanel(this);
  FDeviceListPanel->SetParent(this);
  FDeviceListPanel->SetAlign(TAlign::alLeft);
  FDeviceListPanel->SetEdgeColor(static_cast<TColor>(RGB(96, 96, 96)));
  FDeviceListPanel->SetSplitterSize(1);
  FDeviceListPanel->SetWidth(240);
  FDeviceListPanel->SetMaxPercentage(60);
  FDeviceListPanel->SetUserSize(240, 240);

  FToolbar = new uni::TUBToolbar(this);
  FToolbar->SetParent(FDeviceListPanel);
  FToolbar->SetAlign(TAlign::alTop);
  FToolbar->SetEdgeBottomColor(static_cast<TColor>(RGB(96, 96, 96)));
  FToolbar->SetImages(toolbarImages);
  FToolbar->SetDisplayMode(uni::utdmTextBelow);
  auto* inspections = new uni::TUBSubmenuItem(FToolbar->Items(), -1, TranslateKey(u"[noun]Inspections"));
  if (toolbarImages) inspections->SetImageIndex(toolbarImages->FindIndex("double down chevron"));
  (new uni::TUBItem(inspections, -1, TranslateKey(u"Import from file")))->OnClick = [this](TObject*) {
    HandleImportFileClicked();
  };
  (new uni::TUBItem(inspections, -1, TranslateKey(u"Import from file") + u" (V3)"))->OnClick = [this](TObject*) {
    HandleImportV3FileClicked();
  };
  (new uni::TUBItem(inspections, -1, TranslateKey(u"Import from folder") + u" (V3)"))->OnClick = [this](TObject*) {
    HandleImportV3FolderClicked();
  };

  FDeviceListView = new TDeviceListView(this);
  FDeviceListView->SetParent(FDeviceListPanel);
  FDeviceListView->SetAlign(TAlign::alClient);
  FDeviceListView->SetShowBorder(false);
  FDeviceListView->SetImages(SharedImageLists().DeviceImagesMedium.get());
  FDeviceListView->OnSelectionChange = [this](TObject*) { HandleDeviceSelectionChange(); };
  FDeviceListPanel->UpdateSize();

  FDeviceDetails = new layout::TRichContentControl(this);
  FDeviceDetails->SetParent(this);
  FDeviceDetails->SetAlign(TAlign::alClient);
  FDeviceDetails->SetColor(clWindow);
  FDeviceDetails->Flow()->Padding = {12, 8, 12, 8};
  FDeviceDetails->SetEmptyText(TranslateKey(u"[page-devices]Please insert a USB storage device for additional options."));

  // Minus one means that nothing has been chosen yet; the chooser and ChosenRevision turn it into
  // the last revision of the list.
  FCurrentSelectedRevision = -1;
  typs::TSettingsManager config(typs::ConfigCacheFileName, false, false);
  // Falls back to "sync" when no id has been stored.
  FV3SyncID = config.GetSetting(kSyncSection, kSyncIdKey, u"sync");
}

void TDevicesPage::Resize() {
  TBasePage::Resize();
  // A resize can come before Build has made the panel.
  if (FDeviceListPanel) FDeviceListPanel->UpdateSize();
}

void TDevicesPage::Populate() {
  TBasePage::Populate();
  // The revisions come first, because the details built by RefreshPage offer them in the chooser.
  // Without access this step does nothing and RefreshPage covers the page.
  LoadRevisionsAndStartMonitor();
  RefreshPage();
}

void TDevicesPage::LoggedInUserChanged() {
  TBasePage::LoggedInUserChanged();
  // A sign-out only covers the page: registry and monitor keep running, and the list is still up
  // to date when a user with access returns.
  RefreshPage();
}

void TDevicesPage::PopulateEditMenu(uni::TUBCustomItem* EditItem) {
  TBasePage::PopulateEditMenu(EditItem);
  (new uni::TUBItem(EditItem, -1, TranslateKey(u"Import from file")))->OnClick = [this](TObject*) {
    HandleImportFileClicked();
  };
  (new uni::TUBItem(EditItem, -1, TranslateKey(u"Import from file") + u" (V3)"))->OnClick = [this](TObject*) {
    HandleImportV3FileClicked();
  };
  (new uni::TUBItem(EditItem, -1, TranslateKey(u"Import from folder") + u" (V3)"))->OnClick = [this](TObject*) {
    HandleImportV3FolderClicked();
  };
}

// Only tests the rights, without a prompt; the import commands call CheckAccess with asking turned
// on instead.
bool TDevicesPage::HasAccess() { return CheckAccess(SyncGroup, false); }

// Each call asks the server for the revisions again, but registry and monitor are made only once,
// however often the page is populated.
void TDevicesPage::LoadRevisionsAndStartMonitor() {
  if (!HasAccess()) return;
  GetRevisions(FRevisions);
  if (FDeviceRegistry) return;
  FDeviceRegistry = std::make_unique<TDeviceRegistry>();
  // The page is registered before the monitor is made, so that sticks found right at the start are
  // reported to it as well.
  FDeviceRegistry->AddNotifyee(Handle());
  FStorageMonitor = std::make_unique<TStorageMonitorThread>(FDeviceRegistry.get());
}

void TDevicesPage::RefreshPage() {
  if (HasAccess()) {
    HideAccessDenied();
    UpdateDeviceDetails();
    // Reached without a registry when the page was covered at first and a user with access has
    // signed in since.
    if (!FDeviceRegistry) LoadRevisionsAndStartMonitor();
  } else {
    ShowAccessDenied(TranslateKeyFmt(u"[access]This feature is only available to users with access permissions “%s”.",
                                     {GetUserGroupDescription(SyncGroup)}),
                     true);
  }
}

void TDevicesPage::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case UM_STORAGE_CHANGED: {
      // On Linux the whole parameter is the stick's key.
      const uint64_t key = static_cast<uint64_t>(Message.LParam);
      // Zero reports a stick that has arrived, one a stick that has gone; other values are
      // ignored.
      if (Message.WParam == 0) {
        AddStorage(key);
      } else if (Message.WParam == 1) {
        RemoveStorage(key);
      }
      return;
    }
    case UM_DEVICES_REFRESH:
      RefreshPage();
      return;
    case UM_REVISIONS_LISTED:
      RevisionsListed(static_cast<uintptr_t>(Message.WParam));
      return;
    default:
      TBasePage::Dispatch(Message);
  }
}

void TDevicesPage::AddStorage(uint64_t DriveKey) {
  FDeviceListView->BeginUpdate();
  TStorageEntry entry;
  // The stick is looked up when the message is handled, not when it was sent. If it was pulled out
  // in between, it is not found and no item is added.
  if (FDeviceRegistry && FDeviceRegistry->FindStorageEntry(DriveKey, entry)) {
    new TStorageListItem(FDeviceListView, entry);
    FDeviceListView->Sort();
  }
  UpdateDeviceDetails();
  FDeviceListView->EndUpdate();
  // Only the first stick is selected by itself; those that follow leave the user's selection
  // alone.
  if (!FDeviceListView->FLoadedInitial) {
    FDeviceListView->SelectFirstStorageEntry();
    FDeviceListView->FLoadedInitial = true;
  }
}

void TDevicesPage::RemoveStorage(uint64_t DriveKey) {
  // Runs backwards because deleting an item shortens the list, which would make a forward loop
  // skip the next one.
  for (int i = FDeviceListView->ItemCount() - 1; i >= 0; --i) {
    auto* item = dynamic_cast<TStorageListItem*>(FDeviceListView->GetItem(i));
    if (item && item->FStorageEntry.DriveLetter == DriveKey) delete item;
  }
  // With the list empty the next stick counts as the first again: after swapping the only stick
  // for another, the new one is selected at once.
  if (FDeviceListView->ItemCount() == 0) FDeviceListView->FLoadedInitial = false;
  UpdateDeviceDetails();
}

void TDevicesPage::HandleDeviceSelectionChange() { UpdateDeviceDetails(); }

void TDevicesPage::UpdateDeviceDetails() {
  // What the stick holds may have changed (or another stick is selected):
  // a listing under way is cancelled and its revisions are listed anew.
  FRevisionListing.reset();
  FStickRevisionsListed = false;
  ShowDeviceDetails();
}

void TDevicesPage::RevisionsListed(uintptr_t Serial) {
  // A message of a listing that was cancelled since is void.
  if (!FRevisionListing || FRevisionListing->Serial() != Serial || !FRevisionListing->Done()) return;
  FStickRevisionsListed = true;
  // Calls ShowDeviceDetails and not UpdateDeviceDetails: the latter would drop the finished
  // listing and start a new one, whose message would lead here again without end.
  ShowDeviceDetails();
}

void TDevicesPage::ShowDeviceDetails() {
  // While the revision menu is open the flow it belongs to must not be cleared. The request is
  // only noted, and HandleRevisionChanged makes up for it when the menu closes.
  if (FIsInModal) {
    FIsRefreshRequired = true;
    return;
  }
  FDeviceDetails->Flow()->Clear();
  if (FDeviceListView->FirstSelectedItem()) {
    FDeviceDetails->SetEmptyText(TranslateKey(u"[page-devices]Gathering information..."));
    FDeviceDetails->InvalidateLayout();
    // Painted at once, because the build below keeps the main thread busy and the text would
    // otherwise not be seen.
    FDeviceDetails->Repaint();
    TDevicesBusyCursor busy;
    if (dynamic_cast<TStorageListItem*>(FDeviceListView->FirstSelectedItem())) BuildStorageDetails();
  } else if (FDeviceListView->ItemCount() == 0) {
    FDeviceDetails->SetEmptyText(
        TranslateKey(u"[page-devices]Please insert a USB storage device for additional options."));
  } else {
    FDeviceDetails->SetEmptyText(
        TranslateKey(u"[page-devices]Please select a device from the list to see it's properties."));
  }
  FDeviceDetails->InvalidateLayout();
}

// Minus one stands for unknown, which callers must keep apart from zero, a full stick.
int64_t TDevicesPage::AvailableSpace(StringView Path) {
  uint64_t freeBytes = 0, total = 0;
  if (!FDiskSpace || !FDiskSpace(Path, freeBytes, total)) return -1;
  return static_cast<int64_t>(freeBytes);
}

void TDevicesPage::BuildStorageDetails() {
  using namespace layout;
  TStorageEntry entry;
  // The entry is a copy, so the details can be built from it even if the list changes later.
  if (!FDeviceListView->GetSelectedStorageEntry(entry)) return;
  TFlow* flow = FDeviceDetails->Flow();
  uni::TUniImageList* images = SharedImageLists().ToolbarImagesSmall.get();

  // General.
  CreateSectionHeader(flow, TranslateKey(u"{section-title}General"));
  TTable* general = flow->CreateTable();
  CreateKeyValueRow(general->Body(), TranslateKey(u"[page-devices]Drive") + u":", DriveKeyText(entry.DriveLetter),
                    false);
  CreateKeyValueRow(general->Body(), TranslateKey(u"[noun]Description") + u":",
                    entry.FriendlyName.empty() ? entry.DrivePath : entry.FriendlyName, false);
  uint64_t freeBytes = 0, totalBytes = 0;
  // The capacity row is left out when the space cannot be read, for instance because the stick was
  // just pulled out.
  if (FDiskSpace && FDiskSpace(entry.DrivePath, freeBytes, totalBytes)) {
    CreateKeyValueRow(general->Body(), TranslateKey(u"{drive}Capacity") + u":",
                      TranslateKeyFmt(u"{drive-space}%s free of %s",
                                      {FormatShortByteSize(static_cast<int64_t>(freeBytes)),
                                       FormatShortByteSize(static_cast<int64_t>(totalBytes))}),
                      false);
  }

  // The revisions on the stick.
  CreateSectionHeader(flow, TranslateKey(u"[page-devices]Template Revision Data"));
  if (!FStickRevisionsListed || !FRevisionListing || FRevisionListing->Drive() != entry.DriveLetter) {
    // Read on a worker: the rest of the details shows at once, and the
    // revisions follow when they are listed.
    FStickRevisionsListed = false;
    // A listing already running for this stick is kept, so a rebuild in the meantime does not
    // start the reading over. For a newly selected stick the first pass starts the worker and
    // shows the waiting text; the pass after UM_REVISIONS_LISTED finds the entries and shows the
    // table.
    if (!FRevisionListing || FRevisionListing->Drive() != entry.DriveLetter)
      FRevisionListing =
          std::make_unique<TRevisionListing>(entry.DriveLetter, Handle(), UM_REVISIONS_LISTED, FListRevisions);
    flow->CreateParagraph()->Add(TranslateKey(u"[page-devices]Gathering information..."));
  } else if (FRevisionListing->Entries().empty()) {
    CreateInfoBox(flow, TranslateKey(u"No template revisions on this device"), RGB(173, 216, 230));
  } else {
    flow->CreateParagraph()->Add(TranslateKey(u"Template revisions on this device:"));
    TTable* table = flow->CreateTable();
    table->SpaceBefore = 5;
    table->Padding.left = 20;
    const platform::win::RECT cellPadding{0, 0, 15, 2};
    TTableRow* header = table->Header()->CreateRow();
    for (const char16_t* key : {u"[noun]{identifier-abbrev}ID", u"[noun]{inanimate}Name"}) {
      TTableCell* cell = header->CreateCell();
      cell->Padding = cellPadding;
      TParagraph* p = cell->CreateParagraph();
      p->Font.Bold = 1;
      p->Add(TranslateKey(key));
    }
    const TWSInstance* ws = GetWebService();
    for (const TRevisionEntry& r : FRevisionListing->Entries()) {
      TTableRow* row = table->Body()->CreateRow();
      auto cell = [&]() {
        TTableCell* c = row->CreateCell();
        c->Padding = cellPadding;
        return c->CreateParagraph();
      };
      cell()->Add(platform::rtl::IntToStr(r.RevInfo.RevisionId));
      cell()->Add(r.RevInfo.RevisionName);
      TParagraph* remove = cell();
      // The link carries the file's path, so the click handler needs nothing but its sender and
      // does not depend on the row's position.
      auto* link = new TRemoveFileLink(flow, r.RevPath);
      link->FOnClick = [this](TObject* Sender) { HandleRemoveFileClicked(Sender); };
      remove->Add(TranslateKey(u"[action]Remove"))->SetLink(link);
      // Without a web service there is no server to compare with, so each revision gets the
      // warning.
      if (!ws || r.RevInfo.ServerId != ws->Id()) {
        TParagraph* warning = cell();
        warning->Font.Color = RGB(255, 5, 5);
        warning->Add(TranslateKey(u"[page-devices]Not from this server. Should be removed."));
      }
    }
  }

  // Writing.
  TParagraph* choose = flow->CreateParagraph();
  choose->SpaceBefore = 20;
  choose->Add(TranslateKey(u"[page-devices]Choose template revision:") + u" ");
  AddRevisionChooser(choose);
  TParagraph* write = flow->CreateParagraph();
  write->SpaceBefore = 5;
  CreateInlineImageButton(write, TranslateKey(u"[page-devices]Write Revision"), images, 0, "package export",
                          [this](TObject*) { HandleWriteRevisionClicked(); });
  CreateInlineImageButton(write, TranslateKey(u"[page-devices]Write Revision") + u" (V3)", images, 0,
                          "revisions export", [this](TObject*) { HandleWriteV3RevisionClicked(); });
  CreateInlineButton(write, TranslateKey(u"[page-devices]Change “V3 Sync ID”") + u" (V3)", 0,
                     [this](TObject*) { HandleChangeV3SyncIdClicked(); });

  // Inspections.
  CreateSectionHeader(flow, TranslateKey(u"[noun]Inspection Data"));
  TParagraph* import = flow->CreateParagraph();
  import->SpaceBefore = 10;
  CreateInlineImageButton(import, TranslateKey(u"{title}Import Inspections"), images, 0, "inspection import",
                          [this](TObject*) { HandleImportStorageClicked(); });
  CreateInlineButton(import, TranslateKey(u"{title}Import Inspections") + u" (V3)", 0,
                     [this](TObject*) { HandleImportV3Clicked(); });

  // Actions.
  CreateSectionHeader(flow, TranslateKey(u"[noun]Actions"));
  TParagraph* actions = flow->CreateParagraph();
  actions->SpaceBefore = 10;
  CreateInlineImageButton(actions, TranslateKey(u"[action]Eject"), images, 0, "eject",
                          [this](TObject*) { HandleEjectClicked(); });
}

void TDevicesPage::AddRevisionChooser(layout::TParagraph* Paragraph) {
  auto* popup = new layout::TInlinePopupMenu(Paragraph);
  popup->SetLink(new layout::TLink(Paragraph->Flow()));
  popup->FOnDropDown = [this](TObject*) { HandleRevisionPopupDropDown(); };
  popup->FOnItemClick = [this](layout::TInlinePopupMenu* Sender, int Index) { HandleRevisionChanged(Sender, Index); };
  // With no revisions the menu stays empty and without a caption; the write buttons remain, and
  // WriteChosenRevision explains what is missing.
  if (FRevisions.empty()) return;
  const int last = static_cast<int>(FRevisions.size()) - 1;
  // Listed from last to first, with the index in FRevisions as the tag. With three revisions the
  // tags run 2, 1, 0, so choosing the top item gives menu index 0 but revision 2.
  for (int i = last; i >= 0; --i) popup->AddItem(FRevisions[static_cast<size_t>(i)].Name, i);
  // Also catches a choice that lies beyond the end after the list has become shorter.
  if (FCurrentSelectedRevision < 0 || FCurrentSelectedRevision > last) FCurrentSelectedRevision = last;
  popup->SetCaption(FRevisions[static_cast<size_t>(FCurrentSelectedRevision)].Name);
}

void TDevicesPage::HandleRevisionPopupDropDown() { FIsInModal = true; }

void TDevicesPage::HandleRevisionChanged(layout::TInlinePopupMenu* Popup, int Index) {
  // Cleared before the index is checked: a menu closed without a valid choice must also release
  // the details, or they would never be rebuilt again.
  FIsInModal = false;
  if (FIsRefreshRequired) {
    FIsRefreshRequired = false;
    // Posted and not called directly, because the refresh clears the flow that holds this menu
    // while its handler is still running and using Popup below.
    platform::win::PostMessageW(Handle(), UM_DEVICES_REFRESH, 0, 0);
  }
  if (Index < 0 || Index >= static_cast<int>(Popup->Items.size())) return;
  Popup->SetCaption(Popup->Items[static_cast<size_t>(Index)].Caption);
  // The tag, not the menu index, since the menu lists the revisions in reverse.
  FCurrentSelectedRevision = Popup->Items[static_cast<size_t>(Index)].Tag;
  FDeviceDetails->InvalidateLayout();
}

// Applies the same fallback to the last revision as the chooser, so what is written matches the
// caption shown. False only when there are no revisions.
bool TDevicesPage::ChosenRevision(TRevision& Revision) {
  if (FRevisions.empty()) return false;
  const int last = static_cast<int>(FRevisions.size()) - 1;
  if (FCurrentSelectedRevision < 0 || FCurrentSelectedRevision > last) FCurrentSelectedRevision = last;
  Revision = FRevisions[static_cast<size_t>(FCurrentSelectedRevision)];
  return true;
}

// The part common to both formats: choose, check with the server, download, write, report. Write
// runs on the worker thread, so it must not touch the page or its controls. It returns false when
// it has already told its own outcome, and throws EMemoryStickError for trouble with the stick.
void TDevicesPage::WriteChosenRevision(const TRevisionWriter& Write) {
  TRevision revision;
  if (!ChosenRevision(revision)) {
    const String title = TranslateKey(u"[page-devices]Write Revision Failed");
    uni::ShowMessageDlg(title, title, TranslateKey(u"[page-devices]You must create a revision first."),
                        TMsgDlgType::mtError);
    RefreshPage();
    return;
  }
  TStorageEntry entry;
  // Read here on the main thread; the worker gets copies of the stick and the revision, so later
  // changes on the page cannot alter what is being written.
  const bool haveEntry = FDeviceListView->GetSelectedStorageEntry(entry);
  auto cancel = std::make_shared<TDownloadCancel>();
  // The result is told once the progress dialog has gone: shown from the
  // worker, the box would stand over a "Please wait" that is no longer true.
  auto outcome = std::make_shared<TWriteOutcome>();
  // The lambda is mutable because CurrentRevision replaces its own copy of the revision with the
  // one the server lists now.
  const auto work = [revision, entry, haveEntry, Write, cancel, outcome]() mutable {
    bool local = false, listed = true;
    String why;
    if (cancel->Begin()) {
      listed = CurrentRevision(revision);
      if (listed) local = HaveLocalCopy(revision, why);
    }
    // Must follow in each case before the flag is read, so that a cancel sent to the client too
    // late is taken back even when the work stops here.
    cancel->End();
    if (cancel->Cancelled()) return;  // the user stopped it: nothing to tell
    if (!listed) {
      outcome->Tell(u"[page-devices]Write Revision Failed",
                    TranslateKeyFmt(u"[page-devices]The revision “%s” is no longer on the server.", {revision.Name}),
                    TMsgDlgType::mtError);
      return;
    }
    if (!local) {
      // Why, in words; the event log keeps the details.
      outcome->Tell(u"[page-devices]Write Revision Failed",
                    why.empty() ? TranslateKeyFmt(u"[page-devices]The revision “%s” could not be downloaded.",
                                                  {revision.Name})
                                : TranslateKeyFmt(u"[page-devices]The revision “%s” could not be downloaded: %s.",
                                                  {revision.Name, why}),
                    TMsgDlgType::mtError);
      return;
    }
    // Checked after the download, so the revision is in the local cache by then even if no stick
    // was chosen.
    if (!haveEntry) {
      outcome->Tell(u"[page-devices]Write Revision Failed",
                    TranslateKey(u"[page-devices]No memory stick is chosen to write the revision to."),
                    TMsgDlgType::mtError);
      return;
    }
    // A full stick or one pulled out is told, not left to the crash report.
    try {
      // On false the callback has told why, and the success message below must not overwrite it.
      if (!Write(revision, entry, *outcome)) return;
    } catch (const EMemoryStickError& e) {
      outcome->Tell(u"[page-devices]Write Revision Failed", e.Message(), TMsgDlgType::mtInformation);
      return;
    }
    outcome->Tell(u"[page-devices]Write Revision Succeeded", String(), TMsgDlgType::mtInformation);
  };
  TProgressWaiter::WorkCancellable(this, TranslateKey(u"Writing Revision..."), work, [cancel] { cancel->Cancel(); });
  // Nothing is set when the user cancelled, and then no box is shown.
  if (outcome->Set) {
    const String title = TranslateKey(outcome->TitleKey);
    uni::ShowMessageDlg(title, title, outcome->Description, outcome->Icon);
  }
  // Starts a new listing of the stick, so a revision just written appears in the table.
  RefreshPage();
}

void TDevicesPage::HandleWriteRevisionClicked() {
  // Copied, because the check runs on the worker and must not reach into the page.
  const auto diskSpace = FDiskSpace;
  WriteChosenRevision([diskSpace](const TRevision& revision, const TStorageEntry& entry, TWriteOutcome& outcome) {
    const int64_t required = GetRevisionCacheFileSize(revision);
    uint64_t freeBytes = 0, total = 0;
    const int64_t available =
        diskSpace && diskSpace(entry.DrivePath, freeBytes, total) ? static_cast<int64_t>(freeBytes) : -1;
    // Unknown space does not block the write; a stick that turns out to be full is then reported
    // through the exception. A file that fits exactly passes. With 5242880 bytes needed and
    // 3145728 free, the message names 5.00MB and 3.00MB.
    if (available != -1 && required > available) {
      outcome.Tell(u"[page-devices]Write Revision Failed",
                   TranslateKeyFmt(u"Revision too large for USB-stick - required: %.2fMB - available: %.2fMB",
                                   {static_cast<double>(required) / 1048576.0,
                                    static_cast<double>(available) / 1048576.0}),
                   TMsgDlgType::mtInformation);
      return false;
    }
    TMemoryStick::WriteTemplateRevision(entry.DriveLetter, GetRevisionCacheFileName(revision));
    return true;
  });
}

void TDevicesPage::HandleWriteV3RevisionClicked() {
  const String syncId = FV3SyncID;
  WriteChosenRevision([syncId](const TRevision& revision, const TStorageEntry& entry, TWriteOutcome&) {
    // The V3 form is generated from the downloaded revision only when it does not exist yet. This
    // happens on the worker, behind the progress dialog.
    if (!TRevisionV3::IsAvailable(revision)) TRevisionV3(revision).Generate();
    TMemoryStick::WriteTemplateRevisionV3(entry.DriveLetter, TRevisionV3::GetPath(revision), syncId);
    return true;
  });
}

void TDevicesPage::HandleChangeV3SyncIdClicked() {
  // The dialog edits a copy, so cancelling leaves the present id as it was.
  String text = FV3SyncID;
  if (!uni::InputTextDlg(text, TMsgDlgType::mtCustom, TranslateKey(u"V3 Sync ID"),
                         TranslateKey(u"[page-devices]Change “V3 Sync ID”"),
                         TranslateKey(u"[page-devices]“Sync ID” is used to syncronize templates with devices running "
                                      u"older V3 software."),
                         TranslateKey(u"[action]Update"), 0, 0, 0, nullptr, nullptr, nullptr))
    return;
  FV3SyncID = text;
  typs::TSettingsManager config(typs::ConfigCacheFileName, true, false);
  // Stored as well as kept in the member: this page uses the new id from the next write on, and
  // pages built later read it in Build.
  config.SetSetting(kSyncSection, kSyncIdKey, FV3SyncID);
}

void TDevicesPage::HandleImportFileClicked() {
  // The command is also offered in the Edit menu, outside the page's own area, so the rights are
  // checked here and not left to the cover.
  if (!CheckAccess(SyncGroup, true)) return;
  TOpenDialog dialog(this);
  dialog.Options = ofFileMustExist;
  if (dialog.Execute() && !dialog.FileName.empty()) ImportFromFile(dialog.FileName);
}

void TDevicesPage::HandleImportV3FileClicked() {
  if (!CheckAccess(SyncGroup, true)) return;
  TOpenDialog dialog(this);
  dialog.Options = ofFileMustExist;
  if (dialog.Execute() && !dialog.FileName.empty()) ImportFromV3Files(dialog.FileName);
}

void TDevicesPage::HandleImportV3FolderClicked() {
  if (!CheckAccess(SyncGroup, true)) return;
  TFileOpenDialog dialog(this);
  dialog.Options = fdoPickFolders;
  // A folder takes the same way as a single file; ImportFromV3Files is given the path in both
  // cases.
  if (dialog.Execute() && !dialog.FileName.empty()) ImportFromV3Files(dialog.FileName);
}

void TDevicesPage::HandleImportStorageClicked() {
  TStorageEntry entry;
  if (FDeviceListView->GetSelectedStorageEntry(entry)) ImportFromStorage(entry);
}

void TDevicesPage::HandleImportV3Clicked() {
  TStorageEntry entry;
  if (FDeviceListView->GetSelectedStorageEntry(entry)) ImportFromV3Storage(entry.DriveLetter);
}

void TDevicesPage::HandleEjectClicked() {
  TStorageEntry entry;
  if (!FDeviceListView->GetSelectedStorageEntry(entry)) return;
  bool ejected;
  {
    // The inner scope ends the hourglass before the message box below can open.
    TDevicesBusyCursor busy;
    ejected = TMemoryStick::EjectStorage(entry.DriveLetter);
  }
  // Success needs no action here: the item leaves the list when the removal of the stick is
  // reported and RemoveStorage runs.
  if (!ejected) {
    const String title = TranslateKey(u"[page-devices]Eject failed");
    uni::ShowMessageDlg(title, title, TranslateKey(u"[page-devices]Please try to eject the storage device manually."),
                        TMsgDlgType::mtError);
  }
}

void TDevicesPage::HandleRemoveFileClicked(TObject* Link) {
  auto* link = dynamic_cast<TRemoveFileLink*>(Link);
  if (!link) return;
  // Copied because the link belongs to the details flow, which a message handled while the box
  // below is open may clear.
  const String path = link->FPath;
  std::error_code ec;
  // The library reports a file that was not there as false without an error. It is turned into one
  // here, so the user is told that nothing was deleted.
  if (!std::filesystem::remove(platform::rtl::StringToUtf8(path), ec) && !ec)
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) {
    const String reason = platform::rtl::SysErrorMessage(ec.value());
    typs::WriteLogEntry(typs::llWarn, u"page_devices", u"Failed to delete file.",
                        Format(u"file: %s  reason: %s", {path, reason}));
    MessageBox(TranslateKeyFmt(u"[err]Failed to delete file “%s”", {path}) + u"\r\n" + reason, Application->Title,
               MB_OK);
  }
  // Done after a failure too, so that the table shows what the stick really holds.
  RefreshPage();
}

}  // namespace velmora
