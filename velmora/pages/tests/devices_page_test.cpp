// The synchronization page against the test data server, with memory
// sticks simulated as folders of a fake system tree that the page's own
// monitor thread scans: sticks coming and going, the details, the revision
// chooser, writing revisions (both forms) and reading them back, removing
// revision files, and the version 3 sync id.
#include "velmora/pages/page_devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>

#include "libs/typs/eventlog.h"
#include "libs/typs/settings_manager.h"
#include "libs/uni/src/uni_baritems.h"
#include "platform/sys/tests/fake_storage_tree.h"
#include "velmora/devices/comm_storage.h"
#include "velmora/shell/device_import_dialog.h"
#include "velmora/devices/dm_devices.h"
#include "velmora/devices/revision_v3.h"
#include "velmora/pages/page_devices_items.h"
#include "velmora/pages/tests/presets_sync_pages_fixture.h"
#include "velmora/services/ws_revisions.h"
#include "velmora/shell/progress_dlg.h"

namespace velmora {
namespace {

using namespace vcltest;
namespace fs = std::filesystem;
using platform::sys::MakeDriveKey;
using platform::sys::testing::FakeDisk;
using platform::sys::testing::FakeStorageTree;

TEST(ShortByteSizeTest, ThreeDigitsInStepsOf1024) {
  struct Case {
    int64_t bytes;
    const char16_t* text;
  } cases[] = {
      {0, u"0 bytes"},
      {999, u"999 bytes"},
      {1000, u"0.97 KB"},
      {1024, u"1.00 KB"},
      {1535, u"1.49 KB"},  // cut, not rounded
      {10239, u"9.99 KB"},
      {10240, u"10.0 KB"},
      {102400, u"100 KB"},
      {1023999, u"999 KB"},
      {1024000, u"0.97 MB"},
      {15247133901, u"14.2 GB"},
      {int64_t(1) << 40, u"1.00 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatShortByteSize(c.bytes), c.text) << c.bytes;
}

class DevicesPageTest : public test::ServerPageTest {
 protected:
  void SetUp() override {
    test::ServerPageTest::SetUp();
    TDevicesPage::Install();
    typs::OpenEventLog((FHome / "log.db3").string());
  }
  void TearDown() override {
    test::ServerPageTest::TearDown();
    typs::CloseEventLog();
  }

  TDevicesPage* Open() { return OpenPage<TDevicesPage>(); }
  // Pumps messages until `cond` holds (the monitor thread scans about
  // three times a second; a loaded machine may hold it back for long).
  template <class F>
  bool WaitFor(F cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      Pump();
      if (cond()) return true;
      ::usleep(10000);
    }
    Pump();
    return cond();
  }
  static std::vector<String> ListLines(TDevicesPage* page) {
    std::vector<String> out;
    for (int i = 0; i < page->FDeviceListView->ItemCount(); ++i) {
      auto* item = dynamic_cast<TStorageListItem*>(page->FDeviceListView->GetItem(i));
      String line;
      for (const auto& [k, v] : item->FContent) line += k + (v.empty() ? u"" : u" " + v) + u"; ";
      out.push_back((item->Selected() ? u"*" : u"") + line);
    }
    return out;
  }
  // The details once the selected stick's revisions are listed (they are
  // read on a worker).
  // The stick's revisions are listed on a worker and shown when they arrive,
  // which lays the details out again: what a test reads or clicks there is
  // only where it stays once the listing is in.
  void WaitForListing(TDevicesPage* page) {
    EXPECT_TRUE(WaitFor([&] { return !page->FRevisionListing || page->FStickRevisionsListed; }));
  }
  std::vector<String> Details(TDevicesPage* page) {
    WaitForListing(page);
    return FlowLines(page->FDeviceDetails->Flow());
  }
  static String EmptyText(TDevicesPage* page) {
    return page->FDeviceDetails->Flow()->ItemCount() == 0 ? page->FDeviceDetails->EmptyText() : u"(content)";
  }
  void AddStick(const std::string& name, int minor, const std::string& label, TDevicesPage* page, size_t count) {
    FTree.Add(FakeStorageTree::Stick(name, minor, label));
    ASSERT_TRUE(WaitFor([&] { return static_cast<size_t>(page->FDeviceListView->ItemCount()) == count; }));
  }
  void RemoveStick(const std::string& name, TDevicesPage* page, size_t count) {
    FTree.Remove(name);
    ASSERT_TRUE(WaitFor([&] { return static_cast<size_t>(page->FDeviceListView->ItemCount()) == count; }));
  }
  // A step of the script that waits for a built dialog (the outcome of a
  // worker shows while the progress dialog is still up).
  void OnDialog(std::function<void(uni::TDialogBuilder*)> f) {
    auto holder = std::make_shared<std::function<void()>>();
    std::function<void()>* self = holder.get();
    *holder = [this, f, self] {
      auto* d = Modal<uni::TDialogBuilder>();
      if (!d) {
        ::usleep(5000);
        Script.push_front(*self);
        return;
      }
      f(d);
    };
    Holders.push_back(holder);
    Script.push_back(*holder);
  }
  void ClickButton(TDevicesPage* page, const String& caption) {
    WaitForListing(page);
    ClickElement(page->FDeviceDetails, FindElement<layout::TInlineButton>(page->FDeviceDetails->Flow(), caption));
  }
  // Fixed free space and size of every stick the page reads.
  void SetSpace(TDevicesPage* page, int64_t freeBytes, int64_t total) {
    page->FDiskSpace = [freeBytes, total](StringView, uint64_t& f, uint64_t& t) {
      if (freeBytes < 0) return false;
      f = static_cast<uint64_t>(freeBytes), t = static_cast<uint64_t>(total);
      return true;
    };
  }
  static TRevision Revision(int id) {
    TRevisions all;
    GetRevisions(all);
    for (const TRevision& r : all)
      if (r.Id == id) return r;
    ADD_FAILURE() << "no revision " << id;
    return {};
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static std::string Gunzip(const String& path) {
    std::string out;
    if (FILE* f = popen(("gzip -dc '" + platform::rtl::StringToUtf8(path) + "'").c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      pclose(f);
    }
    return out;
  }
  std::string ServerUid() { return platform::rtl::StringToUtf8(platform::rtl::GUIDToString(FClient->Id())); }

  FakeStorageTree FTree;
  std::vector<std::shared_ptr<std::function<void()>>> Holders;
};

TEST_F(DevicesPageTest, SticksComeAndGoInDriveOrder) {
  SignInAs(u"inspector");
  TDevicesPage* page = Open();
  ASSERT_NE(page->FDeviceRegistry, nullptr);
  EXPECT_EQ(EmptyText(page), u"Please insert a USB storage device for additional options.");
  // The first stick selects itself; a second, earlier in drive order, does not.
  AddStick("sdc", 32, "SECOND", page, 1);
  AddStick("sdb", 16, "FIRST", page, 2);
  EXPECT_EQ(ListLines(page), (std::vector<String>{u"Drive 8:17; ACME Stick 2000; ", u"*Drive 8:33; ACME Stick 2000; "}));
  EXPECT_EQ(Details(page).at(1), u"Drive: | 8:33");
  // The selected one leaves: another remains.
  RemoveStick("sdc", page, 1);
  EXPECT_EQ(page->FDeviceListView->SelCount(), 0);
  EXPECT_EQ(EmptyText(page), u"Please select a device from the list to see it's properties.");
  RemoveStick("sdb", page, 0);
  EXPECT_EQ(EmptyText(page), u"Please insert a USB storage device for additional options.");
  // Empty again: the next stick selects itself. Without a friendly name the
  // list shows its label and the description its path.
  FakeDisk bare = FakeStorageTree::Stick("sdd", 48, "NONAME");
  bare.vendor.clear();
  bare.model.clear();
  FTree.Add(bare);
  ASSERT_TRUE(WaitFor([&] { return page->FDeviceListView->ItemCount() == 1; }));
  EXPECT_EQ(ListLines(page), std::vector<String>{u"*Drive 8:49; NONAME; "});
  const String path = platform::rtl::Utf8ToString(FTree.MountPoint("sdd", "sdd1").string()) + u"/";
  EXPECT_EQ(Details(page).at(2), u"Description: | " + path);
}

TEST_F(DevicesPageTest, NonMembersSeeTheCoverUntilAMemberSignsIn) {
  SignInAs(u"viewer");
  TDevicesPage* page = Open();
  ASSERT_NE(page->AccessDeniedPanel(), nullptr);
  EXPECT_EQ(FlowLines(page->AccessDeniedPanel()->Flow()).at(1),
            u"This feature is only available to users with access permissions “Synchronization”.");
  EXPECT_EQ(page->FDeviceRegistry, nullptr);
  bool askedRevisions = false;
  for (const auto& r : Requests()) askedRevisions |= r.path == "/revisions";
  EXPECT_FALSE(askedRevisions);
  SignInAs(u"inspector");
  page->LoggedInUserChanged();
  EXPECT_EQ(page->AccessDeniedPanel(), nullptr);
  EXPECT_NE(page->FDeviceRegistry, nullptr);  // the monitor runs
  EXPECT_EQ(page->FRevisions.size(), 2u);
  // Signing out covers the page again; the monitor keeps running.
  SignInAs(u"");
  page->LoggedInUserChanged();
  EXPECT_NE(page->AccessDeniedPanel(), nullptr);
  EXPECT_NE(page->FDeviceRegistry, nullptr);
}

TEST_F(DevicesPageTest, DetailsOfAStick) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  SetSpace(page, 999, 15247133901);
  AddStick("sdb", 16, "STICK", page, 1);
  EXPECT_EQ(Details(page), (std::vector<String>{
                               u"General",
                               u"Drive: | 8:17",
                               u"Description: | ACME Stick 2000",
                               u"Capacity: | 999 bytes free of 14.2 GB",
                               u"Template Revision Data",
                               u"No template revisions on this device",
                               u"Choose template revision: [Week 44 changes]",
                               u"[Write Revision][Write Revision (V3)][Change “V3 Sync ID” (V3)]",
                               u"Inspection Data",
                               u"[Import Inspections][Import Inspections (V3)]",
                               u"Actions",
                               u"[Eject]",
                           }));
  // Free space that cannot be read: no capacity row.
  SetSpace(page, -1, 0);
  page->RefreshPage();
  EXPECT_EQ(Details(page).at(3), u"Template Revision Data");
}

TEST_F(DevicesPageTest, RevisionFilesOfOtherServersAndTheRemoveLink) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  const fs::path stick = FTree.MountPoint("sdb", "sdb1");
  const TRevision rev = Revision(2);
  ASSERT_TRUE(DownloadRevision(rev));
  TMemoryStick::WriteTemplateRevision(MakeDriveKey(8, 17), GetRevisionCacheFileName(rev));
  const fs::path foreign = stick / "korvanthe-sync/templates/{0B5E36F1-0000-4000-8000-00000000AA01}/revision-9.xml";
  fs::create_directories(foreign.parent_path());
  std::ofstream(foreign) << R"(<templates server_uid="{0B5E36F1-0000-4000-8000-00000000AA01}" revision_id="9" )"
                            R"(revision_name="Elsewhere"/>)";
  page->RefreshPage();
  std::vector<String> lines = Details(page);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[5], u"Template revisions on this device:");
  EXPECT_EQ(lines[6], u"ID | Name");
  std::vector<String> rows(lines.begin() + 7, lines.begin() + 9);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<String>{u"2 | Week 44 changes | Remove",
                                       u"9 | Elsewhere | Remove | Not from this server. Should be removed."}));
  // The link's handler refreshes the page, clearing the flow under the
  // link that is still being clicked.
  auto linkOf = [&](const fs::path& p) -> TRemoveFileLink* {
    for (layout::TLink* l : page->FDeviceDetails->Flow()->Links)
      if (auto* r = dynamic_cast<TRemoveFileLink*>(l); r && r->FPath == platform::rtl::Utf8ToString(p.string()))
        return r;
    return nullptr;
  };
  TRemoveFileLink* link = linkOf(foreign);
  ASSERT_NE(link, nullptr);
  ClickElement(page->FDeviceDetails, link->InlineElements.at(0));
  Pump();
  EXPECT_FALSE(fs::exists(foreign));
  lines = Details(page);
  EXPECT_EQ(lines.at(7), u"2 | Week 44 changes | Remove");
  EXPECT_EQ(lines.at(8), u"Choose template revision: [Week 44 changes]");

  // A file that cannot be deleted (a folder with content took its place):
  // logged, told, and the page refreshed all the same.
  const fs::path own = stick / ("korvanthe-sync/templates/" + ServerUid() + "/revision-2.xml");
  link = linkOf(own);
  ASSERT_NE(link, nullptr);
  fs::remove(own);
  fs::create_directories(own / "inside");
  Script.push_back([] {
    ASSERT_NE(Screen->ActiveForm(), nullptr);
    Key(VK_RETURN);
  });
  Run([&] { ClickElement(page->FDeviceDetails, link->InlineElements.at(0)); });
  typs::TLogEntries log;
  typs::QueryLogEntries(10, typs::llDebug, u"page_devices", 0, 0, log);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Level, typs::llWarn);
  EXPECT_EQ(log[0].Message, u"Failed to delete file.");
  EXPECT_EQ(log[0].Details.rfind(u"file: " + platform::rtl::Utf8ToString(own.string()) + u"  reason: ", 0), 0u);
  EXPECT_EQ(Details(page).at(5), u"No template revisions on this device");
}

// A stick that answers slowly holds only the worker that lists its
// revisions: the window thread shows the rest of the details at once and
// goes on with its messages; a refresh, the stick leaving or the page
// closing cancels the read.
TEST_F(DevicesPageTest, TheRevisionsOfASlowStickAreReadOffTheWindowThread) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  std::atomic<bool> entered{false}, release{false};
  std::atomic<int> cancels{0};
  page->FListRevisions = [&](TDriveLetter d, TRevisionEntries& e, const std::function<bool()>& cancelled) {
    entered = true;
    while (!release && !cancelled()) ::usleep(2000);
    if (cancelled()) ++cancels;
    TMemoryStick::ListTemplateRevisions(d, e, cancelled);
  };
  int handled = 0;
  platform::win::HWND other = platform::vcl::AllocateHWnd(
      [&](platform::vcl::TMessage& m) { handled += m.Msg == platform::win::WM_USER + 7; });
  AddStick("sdb", 16, "STICK", page, 1);
  const TRevision rev = Revision(2);
  ASSERT_TRUE(DownloadRevision(rev));
  TMemoryStick::WriteTemplateRevision(MakeDriveKey(8, 17), GetRevisionCacheFileName(rev));
  ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
  for (int i = 0; i < 3; ++i) platform::win::PostMessageW(other, platform::win::WM_USER + 7, 0, 0);
  Pump();
  EXPECT_EQ(handled, 3);
  std::vector<String> lines = FlowLines(page->FDeviceDetails->Flow());
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[4], u"Template Revision Data");
  EXPECT_EQ(lines[5], u"Gathering information...");
  EXPECT_EQ(lines[6], u"Choose template revision: [Week 44 changes]");
  // A refresh while the read is held cancels it and reads again.
  entered = false;
  int before = cancels;
  page->RefreshPage();
  EXPECT_EQ(cancels, before + 1);
  ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
  release = true;
  lines = Details(page);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[5], u"Template revisions on this device:");
  EXPECT_EQ(lines[7], u"2 | Week 44 changes | Remove");

  // Held again: the stick leaving cancels the read, and so does the page closing.
  release = false;
  entered = false;
  page->RefreshPage();
  ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
  before = cancels;
  RemoveStick("sdb", page, 0);
  EXPECT_EQ(cancels, before + 1);
  EXPECT_EQ(page->FRevisionListing, nullptr);
  entered = false;
  AddStick("sdb", 16, "STICK", page, 1);
  ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
  before = cancels;
  delete Page;
  Page = nullptr;
  EXPECT_EQ(cancels, before + 1);
  platform::vcl::DeallocateHWnd(other);
}

TEST_F(DevicesPageTest, TheChooserHoldsBackRebuildsWhileItsPopupIsOpen) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  auto* popup = FindElement<layout::TInlinePopupMenu>(page->FDeviceDetails->Flow(), u"Week 44 changes");
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(popup->Items.size(), 2u);
  EXPECT_EQ(popup->Items[0].Caption, u"Week 44 changes");  // the last revision first
  EXPECT_EQ(popup->Items[1].Caption, u"Initial release");
  // A second stick arrives while the popup is open.
  const auto dropDown = popup->FOnDropDown;
  popup->FOnDropDown = [&, dropDown](TObject* s) {
    dropDown(s);
    FTree.Add(FakeStorageTree::Stick("sdc", 32, "LATE"));
    TStorageEntry e;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!page->FDeviceRegistry->FindStorageEntry(MakeDriveKey(8, 33), e) &&
           std::chrono::steady_clock::now() < deadline)
      ::usleep(10000);
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RETURN);
  };
  bool heldBack = false, stillShown = false;
  int listed = 0;
  const auto itemClick = popup->FOnItemClick;
  popup->FOnItemClick = [&, itemClick](layout::TInlinePopupMenu* s, int index) {
    heldBack = page->FIsRefreshRequired;
    stillShown = s->Attached();
    listed = page->FDeviceListView->ItemCount();
    itemClick(s, index);
  };
  ClickElement(page->FDeviceDetails, popup);
  EXPECT_TRUE(heldBack);
  EXPECT_TRUE(stillShown);  // the details were not rebuilt under the open popup
  EXPECT_EQ(listed, 2);
  Pump();
  // Closed: the held-back rebuild ran, and the choice survives it and the
  // next rebuilds.
  EXPECT_FALSE(page->FIsRefreshRequired);
  EXPECT_EQ(page->FCurrentSelectedRevision, 0);
  RemoveStick("sdc", page, 1);
  EXPECT_NE(FindElement<layout::TInlinePopupMenu>(page->FDeviceDetails->Flow(), u"Initial release"), nullptr);
}

TEST_F(DevicesPageTest, WriteChecksTheSpaceAndTheStickReadsBack) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  const TRevision rev = Revision(2);
  ASSERT_TRUE(DownloadRevision(rev));
  const int64_t required = GetRevisionCacheFileSize(rev);
  ASSERT_GT(required, 0);
  const fs::path written = FTree.MountPoint("sdb", "sdb1") /
                           ("korvanthe-sync/templates/" + ServerUid() + "/revision-2.xml");
  char tooLarge[200];
  std::snprintf(tooLarge, sizeof tooLarge, "Revision too large for USB-stick - required: %.2fMB - available: %.2fMB",
                required / 1048576.0, (required - 1) / 1048576.0);
  struct Case {
    int64_t available;
    const char16_t* title;
    String description;
  } cases[] = {
      {required - 1, u"Write Revision Failed", platform::rtl::Utf8ToString(tooLarge)},
      {required, u"Write Revision Succeeded", u""},
  };
  for (const Case& c : cases) {
    SetSpace(page, c.available, 1 << 30);
    OnDialog([&](uni::TDialogBuilder* d) {
      std::vector<String> expected{c.title};
      if (!c.description.empty()) expected.push_back(c.description);
      EXPECT_EQ(DialogTexts(d), expected);
      // "Writing Revision..." has gone before the result is told.
      EXPECT_EQ(TProgressDialog::Current(), nullptr);
      Key(VK_RETURN);
    });
    Run([&] { ClickButton(page, u"Write Revision"); });
    EXPECT_EQ(fs::exists(written), c.available >= required);
  }
  EXPECT_EQ(Slurp(written), Gunzip(GetRevisionCacheFileName(rev)));
  const std::vector<String> lines = Details(page);
  EXPECT_EQ(lines.at(7), u"2 | Week 44 changes | Remove");
}

// A download that a server trickles out: Cancel in the progress dialog
// ends it, the write stops without a result to tell, and the client works
// on afterwards.
TEST_F(DevicesPageTest, CancelEndsTheDownloadOfAWrite) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  GetWebService()->SetMinDownloadRate(0);  // only Cancel can end it
  Rule("path=/revisions/2&trickle=200&count=-1");
  ClearLog();
  bool cancelled = false, resultShown = false;
  auto waitForDownload = std::make_shared<std::function<void()>>();
  auto waitForEnd = std::make_shared<std::function<void()>>();
  *waitForDownload = [&, self = waitForDownload.get()] {
    TProgressDialog* d = TProgressDialog::Current();
    const auto requests = Requests();
    const bool asked = std::any_of(requests.begin(), requests.end(),
                                   [](const auto& r) { return r.method == "GET" && r.path == "/revisions/2"; });
    if (!d || !asked) {
      ::usleep(5000);
      Script.push_front(*self);
      return;
    }
    ASSERT_NE(d->FCancelButton, nullptr);
    d->FCancelButton->Click();
    cancelled = true;
    Script.push_back(*waitForEnd);
  };
  *waitForEnd = [&, self = waitForEnd.get()] {
    if (Modal<uni::TDialogBuilder>()) {
      resultShown = true;
      Key(VK_RETURN);
      return;
    }
    if (TProgressDialog::Current()) {
      ::usleep(5000);
      Script.push_front(*self);
    }
  };
  Script.push_back(*waitForDownload);
  const auto start = std::chrono::steady_clock::now();
  ClickButton(page, u"Write Revision");
  vcltest::Pump();
  // The step that would answer a result dialog is left over when none showed.
  Script.clear();
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(resultShown);
  // Left alone the trickled answer would take minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(IsRevisionCached(Revision(2), false));
  EXPECT_FALSE(fs::exists(FTree.MountPoint("sdb", "sdb1") / ("korvanthe-sync/templates/" + ServerUid())));
  TRevisions revisions;
  GetRevisions(revisions);
  EXPECT_EQ(revisions.size(), 2u) << "the cancel is not left over for the next request";
}

// A write whose download fails says why, naming the revision, and the event
// log keeps it at warning level, where its viewer shows it: a server that
// holds its answer past the minimum rate's window, a gateway's page in
// place of the file.
TEST_F(DevicesPageTest, AWriteWhoseDownloadFailsSaysWhy) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  GetWebService()->SetMinDownloadRateWindow(1000);
  const String where =
      platform::rtl::Str("127.0.0.1 port " + FServer->Base().substr(FServer->Base().rfind(':') + 1));
  struct TCase {
    std::string rule;
    String why;
  } cases[] = {
      {"path=/revisions/2&hold=late",
       u"The transfer from the server at " + where + u" was too slow: fewer than 1024 bytes per second for 1000 ms"},
      {"path=/revisions/2&type=text/html&body=<html><head><title>502 Bad Gateway</title></head><body>nginx</body>"
       "</html>",
       u"the server did not send the file: it was a web page (text/html): \u201C502 Bad Gateway\u201D"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rule);
    Rule(c.rule);
    OnDialog([&](uni::TDialogBuilder* d) {
      EXPECT_EQ(DialogTexts(d), (std::vector<String>{u"Write Revision Failed",
                                                     u"The revision \u201CWeek 44 changes\u201D could not be "
                                                     u"downloaded: " + c.why + u"."}));
      Key(VK_RETURN);
    });
    Run([&] { ClickButton(page, u"Write Revision"); });
    Control("/_control/release?name=late");
    typs::TLogEntries rows;
    typs::QueryLogEntries(1, typs::llWarn, u"", 0, 0, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].Message.find(c.why), String::npos) << platform::rtl::StringToUtf8(rows[0].Message);
    EXPECT_FALSE(IsRevisionCached(Revision(2), false));
  }
}

// The page's list was read before the server was reset with the same
// identity: both forms write the revision the server has now under that id,
// never the copy (or the package built from it) cached from before; a
// revision the server no longer lists is said so.
TEST_F(DevicesPageTest, AWriteAfterTheServerWasMadeAnewTakesTheServersRevision) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  page->FV3SyncID = u"line7";
  const fs::path stick = FTree.MountPoint("sdb", "sdb1");
  const fs::path written = stick / ("korvanthe-sync/templates/" + ServerUid() + "/revision-2.xml");
  const fs::path v3 = stick / "QELT_sync/import/line7";
  for (const char16_t* button : {u"Write Revision", u"Write Revision (V3)"}) {
    OnDialog([&](uni::TDialogBuilder* d) {
      EXPECT_EQ(DialogTexts(d), std::vector<String>{u"Write Revision Succeeded"});
      Key(VK_RETURN);
    });
    Run([&] { ClickButton(page, button); });
  }
  ASSERT_NE(Slurp(written).find("Week 44 changes"), std::string::npos);
  EXPECT_EQ(Slurp(written).find("made=\"1\""), std::string::npos);
  const TRevision before = Revision(2);
  // A mark in the package built from the old file: a rebuilt one has none.
  const fs::path package(platform::rtl::StringToUtf8(TRevisionV3::GetPath(before)));
  std::ofstream(package / "images" / "{OLD}.png") << "old";
  Control("/_control/services?revisions_remade=1");
  ASSERT_NE(Revision(2).Md5, before.Md5);
  for (const char16_t* button : {u"Write Revision", u"Write Revision (V3)"}) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(button));
    OnDialog([&](uni::TDialogBuilder* d) {
      EXPECT_EQ(DialogTexts(d), std::vector<String>{u"Write Revision Succeeded"});
      Key(VK_RETURN);
    });
    Run([&] { ClickButton(page, button); });
  }
  EXPECT_NE(Slurp(written).find("made=\"1\""), std::string::npos) << "the server's file of now";
  EXPECT_TRUE(IsRevisionCached(Revision(2), true));
  EXPECT_FALSE(fs::exists(package / "images" / "{OLD}.png"));
  EXPECT_FALSE(fs::exists(v3 / "images" / "{OLD}.png"));
  // Gone from the server since the page read its list.
  ASSERT_EQ(page->FRevisions.size(), 2u);
  ASSERT_NO_THROW(DeleteRevision(2));
  OnDialog([&](uni::TDialogBuilder* d) {
    EXPECT_EQ(DialogTexts(d), (std::vector<String>{u"Write Revision Failed",
                                                   u"The revision \u201CWeek 44 changes\u201D is no longer on the "
                                                   u"server."}));
    Key(VK_RETURN);
  });
  Run([&] { ClickButton(page, u"Write Revision"); });
}

TEST_F(DevicesPageTest, AStickThatCannotTakeTheFilesIsToldInBothForms) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  // Files where the stick's folders must go: the copy fails as on a full or
  // pulled stick.
  const fs::path stick = FTree.MountPoint("sdb", "sdb1");
  fs::create_directories(stick / "korvanthe-sync");
  std::ofstream(stick / "korvanthe-sync/templates") << "in the way";
  std::ofstream(stick / "QELT_sync") << "in the way";
  std::vector<String> unexpected;  // what would reach the crash report
  TApplicationEvents events(nullptr);
  events.OnException = [&](TObject*, Exception& e) { unexpected.push_back(e.Message()); };
  for (const char16_t* button : {u"Write Revision", u"Write Revision (V3)"}) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(button));
    OnDialog([&](uni::TDialogBuilder* d) {
      const auto texts = DialogTexts(d);
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0], u"Write Revision Failed");
      EXPECT_EQ(texts[1].rfind(u"Cannot copy to location.", 0), 0u) << platform::rtl::StringToUtf8(texts[1]);
      Key(VK_RETURN);
    });
    Run([&] { ClickButton(page, button); });
  }
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(DevicesPageTest, TheVersion3PackageGoesUnderTheSyncIdAndReadsBack) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  page->FV3SyncID = u"line7";
  OnDialog([&](uni::TDialogBuilder* d) {
    EXPECT_EQ(DialogTexts(d), std::vector<String>{u"Write Revision Succeeded"});
    Key(VK_RETURN);
  });
  Run([&] { ClickButton(page, u"Write Revision (V3)"); });
  const TRevision rev = Revision(2);
  ASSERT_TRUE(TRevisionV3::IsAvailable(rev));  // built on the way
  const fs::path package(platform::rtl::StringToUtf8(TRevisionV3::GetPath(rev)));
  const fs::path target = FTree.MountPoint("sdb", "sdb1") / "QELT_sync/import/line7";
  ASSERT_TRUE(fs::exists(target / "templates.zip"));
  EXPECT_EQ(Slurp(target / "templates.zip"), Slurp(package / "templates.zip"));
  for (const auto& image : fs::directory_iterator(package / "images"))
    EXPECT_EQ(Slurp(target / "images" / image.path().filename()), Slurp(image.path()));
  std::string listing;
  if (FILE* f = popen(("zipinfo -1 '" + (target / "templates.zip").string() + "'").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) listing.append(buf, n);
    pclose(f);
  }
  EXPECT_EQ(listing.rfind("templates.mdb\n", 0), 0u) << listing;
}

TEST_F(DevicesPageTest, WithoutRevisionsOnTheServerBothFormsAskForOne) {
  SignInAs(u"admin");
  Rule("path=/revisions&method=GET&status=403&count=1&errors=Not today.");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  EXPECT_TRUE(page->FRevisions.empty());
  EXPECT_EQ(Details(page).at(6), u"Choose template revision: []");
  for (const char16_t* button : {u"Write Revision", u"Write Revision (V3)"}) {
    OnDialog([&](uni::TDialogBuilder* d) {
      EXPECT_EQ(DialogTexts(d), (std::vector<String>{u"Write Revision Failed", u"You must create a revision first."}));
      Key(VK_RETURN);
    });
    Run([&] { ClickButton(page, button); });
  }
}

TEST_F(DevicesPageTest, TheSyncIdIsKeptAtOnce) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  EXPECT_EQ(page->FV3SyncID, u"sync");
  Script.push_back([] {
    auto* d = Modal<uni::TTextInputDlg>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Edit->Text(), u"sync");
    EXPECT_FALSE(d->OkBtn->Enabled());  // unchanged
    d->Edit->SetText(u"  ");
    EXPECT_FALSE(d->OkBtn->Enabled());  // empty
    d->Edit->SetText(u" line7 ");
    EXPECT_TRUE(d->OkBtn->Enabled());
    Key(VK_RETURN);
  });
  Run([&] { ClickButton(page, u"Change “V3 Sync ID” (V3)"); });
  EXPECT_EQ(page->FV3SyncID, u"line7");
  typs::TSettingsManager config(typs::ConfigCacheFileName, false, false);
  EXPECT_EQ(config.GetSetting(u"Sync", u"v3-sync-id", u""), u"line7");
  // A new page (the next start) reads it.
  delete Page;
  Page = nullptr;
  EXPECT_EQ(Open()->FV3SyncID, u"line7");
}

TEST_F(DevicesPageTest, ImportItemsAskForTheRightFirst) {
  std::vector<std::string> prompts;
  ShellHooks().ShowSignInDialog = [&](const String& title, const String& main, const String& text, bool allow) {
    prompts.push_back(platform::rtl::StringToUtf8(title + u" / " + main + u" / " + text + (allow ? u" +" : u"")));
  };
  SignInAs(u"viewer");
  TDevicesPage* page = Open();
  // The Edit menu offers the three imports.
  uni::TUBItem edit(nullptr, -1, u"Edit");
  page->PopulateEditMenu(&edit);
  ASSERT_EQ(edit.Count(), 3);
  EXPECT_EQ(edit.Items(0)->Caption(), u"Import from file");
  EXPECT_EQ(edit.Items(1)->Caption(), u"Import from file (V3)");
  EXPECT_EQ(edit.Items(2)->Caption(), u"Import from folder (V3)");
  // Without the right no file dialog opens: the prompt says why.
  page->HandleImportFileClicked();
  page->HandleImportV3FolderClicked();
  SignInAs(u"");
  page->HandleImportV3FileClicked();
  const std::string text = "This feature is only available to users with access permissions “Synchronization”.";
  EXPECT_EQ(prompts, (std::vector<std::string>{"Operation Prohibited / Operation Prohibited / " + text,
                                               "Operation Prohibited / Operation Prohibited / " + text,
                                               "Operation Prohibited / Sign into your account. / " + text + " +"}));
  ShellHooks().ShowSignInDialog = nullptr;
}

TEST_F(DevicesPageTest, TheListLetsTheSplitterThroughAtItsRightEdge) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  RECT r;
  GetWindowRect(page->FDeviceListView->Handle(), &r);
  const int y = (r.top + r.bottom) / 2;
  EXPECT_EQ(SendMessageW(page->FDeviceListView->Handle(), WM_NCHITTEST, 0, MAKELPARAM(r.right - 3, y)),
            HTTRANSPARENT);
  EXPECT_EQ(SendMessageW(page->FDeviceListView->Handle(), WM_NCHITTEST, 0, MAKELPARAM(r.right - 5, y)), HTCLIENT);
}

TEST_F(DevicesPageTest, AnEjectTheSystemRefusesIsTold) {
  SignInAs(u"admin");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (FHome / "no-bus").string()).c_str(), 1);
  OnDialog([&](uni::TDialogBuilder* d) {
    EXPECT_EQ(DialogTexts(d),
              (std::vector<String>{u"Eject failed", u"Please try to eject the storage device manually."}));
    Key(VK_RETURN);
  });
  Run([&] { ClickButton(page, u"Eject"); });
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  EXPECT_EQ(page->FDeviceListView->ItemCount(), 1);
}

TEST_F(DevicesPageTest, TheImportButtonsOpenTheImportDialogForTheStick) {
  SignInAs(u"inspector");
  TDevicesPage* page = Open();
  AddStick("sdb", 16, "STICK", page, 1);
  for (const char16_t* button : {u"Import Inspections", u"Import Inspections (V3)"}) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(button));
    auto holder = std::make_shared<std::function<void()>>();
    std::function<void()>* self = holder.get();
    bool seen = false;
    *holder = [&, self] {
      auto* d = Modal<TDeviceImportDialog>();
      if (!d) {
        ::usleep(5000);
        Script.push_front(*self);
        return;
      }
      seen = true;
      PostMessageW(d->Handle(), WM_CLOSE, 0, 0);
    };
    Holders.push_back(holder);
    Script.push_back(*holder);
    Run([&] { ClickButton(page, button); });
    EXPECT_TRUE(seen);
  }
  // Nothing was on the stick: nothing went to the server.
  for (const auto& r : Requests()) EXPECT_EQ(r.path.find("inspections"), std::string::npos) << r.path;
}

// A stick's list entry painted into a bitmap: each line its key and bold
// value, or the value alone when the key would take most of a short line;
// light text on a dark background.
TEST(DeviceListItemPaintTest, KeyAndValueOrTheValueAlone) {
  Headless()->SetAutoAdvance(true);
  TDeviceListView list(nullptr);
  TStorageEntry entry;
  entry.DriveLetter = MakeDriveKey(8, 17);
  entry.FriendlyName = u"ACME";
  auto* item = new TStorageListItem(&list, entry);  // owned by the list
  const int W = 400, H = 60;
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = W;
  bi.bmiHeader.biHeight = -H;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* px = static_cast<uint32_t*>(bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SIZE key{}, value{};
  GetTextExtentPoint32W(dc, u"Drive", 5, &key);
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = 700;
  HFONT bold = CreateFontIndirectW(&lf);
  SelectObject(dc, bold);
  GetTextExtentPoint32W(dc, u"8:17", 4, &value);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  DeleteObject(bold);
  const int half = tm.tmHeight / 2;
  const int k = key.cx + 4;
  // The rightmost inked column of the first line; -1 when none.
  auto lastInk = [&](uint32_t background) {
    int last = -1;
    for (int y = half; y < half + tm.tmHeight; ++y)
      for (int x = 0; x < W; ++x)
        if ((px[y * W + x] & 0xFFFFFF) != background) last = std::max(last, x);
    return last;
  };
  auto paint = [&](int width, uint32_t background) {
    std::fill_n(px, W * H, background);
    const COLORREF c = RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF);
    item->Paint(dc, platform::rtl::TRect{0, 0, width, H}, tm, c);
  };
  // Wide: key, then the value after it.
  paint(W, 0xFFFFFF);
  EXPECT_GT(lastInk(0xFFFFFF), 2 * half + k);
  EXPECT_LE(lastInk(0xFFFFFF), 2 * half + k + value.cx);
  // Short: the line holds less than key and value and the key is over half
  // of it: only the value, from the left.
  const int line = k + value.cx / 2;
  paint(3 * half + line, 0xFFFFFF);
  EXPECT_LE(lastInk(0xFFFFFF), 2 * half + value.cx);
  // A dark background: light text.
  paint(W, 0x000080);
  bool light = false;
  for (int i = 0; i < W * H; ++i) light |= (px[i] & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_TRUE(light);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

}  // namespace
}  // namespace velmora
