#include "velmora/shell/device_import_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "libs/uni/src/uni_observable.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"
#include "velmora/devices/import_manager_v3.h"
#include "velmora/devices/tests/import_test_support.h"
#include "velmora/devices/tests/small_volume.h"

namespace velmora {
namespace {

using namespace platform::vcl;
using namespace platform::win;
using testing::Uid;
namespace fs = std::filesystem;

// A manager whose steps the test drives: populate finds `count`
// inspections and import waits until released, then fails or ends.
class TScriptedManager : public TInspectionImportManager {
 public:
  explicit TScriptedManager(int count) : FCount(count) {}
  ~TScriptedManager() override {
    Release();
    StopThreads();
  }
  using TInspectionImportManager::NoteLeftOnStick;
  using TInspectionImportManager::SetInspectionResult;
  void Release(const char* error = nullptr) {
    FError = error;
    FReleased = true;
  }
  bool HoldPopulate = false;
  std::atomic<bool> PopulateGo{false};  // ends a held populate, not an import

 protected:
  void PopulateFromSource() override {
    for (int i = 1; i <= FCount; ++i) {
      TImportInspectionInfo info;
      info.Uid = platform::rtl::StringToGUID(platform::rtl::Utf8ToString(Uid(i)));
      AddInspection(info);
    }
    if (HoldPopulate)
      while (!FReleased && !PopulateGo) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void ImportInspectionsFromSource() override {
    Hold();
    if (FError) throw platform::rtl::Exception(platform::rtl::Utf8ToString(FError));
  }

 private:
  void Hold() {
    while (!FReleased) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  int FCount;
  std::atomic<bool> FReleased{false};
  const char* FError = nullptr;
};

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Pumps until `done` holds, at most a minute (a loaded machine may hold the
// worker back long).
template <class F>
bool PumpUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < end) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Pump();
  return done();
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { Headless()->SetAutoAdvance(true); }

  void Open(TInspectionImportManager* m) {
    FDialog = std::make_unique<TDeviceImportDialog>(m);
    FDialog->Show();
    Pump();
  }
  void ClickButton() {
    RECT r;
    GetWindowRect(FDialog->FCtlButton->Handle(), &r);
    const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    InjectMouseButton(0, true, p);
    InjectMouseButton(0, false, p);
    Pump();
  }
  // A pixel of a control, in its own coordinates, as the dialog shows it.
  uint32_t Pixel(TControl* c, int x, int y) {
    POINT origin{0, 0};
    ClientToScreen(FDialog->Handle(), &origin);
    RECT w;
    GetWindowRect(FDialog->Handle(), &w);
    return ReadWindowPixel(FDialog->Handle(), origin.x - w.left + c->Left() + x, origin.y - w.top + c->Top() + y) &
           0xFFFFFF;
  }
  void Shot(const std::string& name) {
    std::filesystem::create_directories(VELMORA_SCREENS_DIR);
    FDialog->Repaint();
    Pump();
    EXPECT_TRUE(WriteWindowPng(FDialog->Handle(), std::string(VELMORA_SCREENS_DIR) + "/" + name + "_headless.png"));
  }
  String Title() { return FDialog->FCtlTitle->Caption(); }
  String SubTitle() { return FDialog->FCtlSubTitle->Caption(); }

  // The manager outlives the dialog, as in the program: the dialog lets go of
  // its events when it is freed.
  TScriptedManager& Manager(int inspections) {
    FManager = std::make_unique<TScriptedManager>(inspections);
    return *FManager;
  }

  std::unique_ptr<TScriptedManager> FManager;
  std::unique_ptr<TDeviceImportDialog> FDialog;
};

// On a screen of twice the density the dialog and every control in it are
// twice their 96-DPI size, at twice their places.
TEST_F(DialogTest, TheLayoutFollowsTheScreensDensity) {
  const TBackTo96 back;
  Headless()->SetDpi(192);
  TScriptedManager& m = Manager(0);
  m.HoldPopulate = true;
  Open(&m);
  EXPECT_EQ(FDialog->ClientWidth(), 900);
  EXPECT_EQ(FDialog->ClientHeight(), 400);
  EXPECT_EQ(FDialog->FCtlTitle->Top(), 32);
  EXPECT_EQ(FDialog->FCtlProgressBar->Left(), 32);
  EXPECT_EQ(FDialog->FCtlProgressBar->Height(), 48);
  EXPECT_EQ(FDialog->FCtlButton->Left(), 300);
  EXPECT_EQ(FDialog->FCtlButton->Top() + 64 + 32, 400);
  m.Release();
  FDialog.reset();
}

TEST_F(DialogTest, LayoutAndTheGatheringState) {
  TScriptedManager& m = Manager(0);
  m.HoldPopulate = true;
  Open(&m);
  EXPECT_EQ(FDialog->ClientWidth(), 450);
  EXPECT_EQ(FDialog->ClientHeight(), 200);
  EXPECT_EQ(FDialog->Caption(), u"Import Inspections");
  EXPECT_EQ(Title(), u"Import Inspections");
  EXPECT_EQ(SubTitle(), u"Gathering inspections information from the device.");
  EXPECT_EQ(FDialog->FCtlProgressBar->Style(), TProgressBarStyle::pbstMarquee);
  EXPECT_EQ(FDialog->FCtlButton->Caption(), u"Cancel");
  EXPECT_TRUE(FDialog->FCtlButton->Enabled());
  // Top to bottom: title, subtitle, bar, progress text; the button at the bottom.
  EXPECT_EQ(FDialog->FCtlTitle->Top(), 16);
  EXPECT_LT(FDialog->FCtlSubTitle->Top(), FDialog->FCtlProgressBar->Top());
  EXPECT_LT(FDialog->FCtlProgressBar->Top(), FDialog->FCtlProgressText->Top());
  EXPECT_EQ(FDialog->FCtlProgressBar->Height(), 24);
  EXPECT_EQ(FDialog->FCtlButton->Left(), 150);
  EXPECT_EQ(FDialog->FCtlButton->Top() + 32 + 16, 200);
  Shot("device_import_gathering");
  m.Release();
}

// A name that a stick gave is shown as text: a line break cannot start a
// line of its own, and an "&" is drawn as itself.
TEST_F(DialogTest, ANameFromTheStickIsShownAsText) {
  auto& m = Manager(0);
  m.NoteLeftOnStick(u"R&D\nImport complete: every inspection was imported.", u"cannot be read");
  Open(&m);
  ASSERT_TRUE(PumpUntil([&] { return Title() == u"Import Complete"; }));
  EXPECT_EQ(SubTitle(), u"No new inspections to import have been found. Left on the memory stick: "
                        u"R&D\uFFFDImport complete: every inspection was imported. (cannot be read).");
  EXPECT_FALSE(FDialog->FCtlSubTitle->ShowAccelChar);
}

TEST_F(DialogTest, AStickWithoutInspectionsCompletesAtOnce) {
  TScriptedManager& m = Manager(0);
  Open(&m);
  ASSERT_TRUE(PumpUntil([&] { return Title() == u"Import Complete"; }));
  EXPECT_EQ(SubTitle(), u"No new inspections to import have been found.");
  EXPECT_EQ(FDialog->FCtlButton->Caption(), u"OK");
  EXPECT_EQ(FDialog->FCtlButton->ModalResult, mrClose);
  // OK has the keys, and their frame, as the state opens.
  EXPECT_EQ(GetFocus(), FDialog->FCtlButton->Handle());
  ClickButton();
  EXPECT_EQ(FDialog->ModalResult(), mrClose);
}

TEST_F(DialogTest, ImportProgressThenAFailureInRed) {
  TScriptedManager& m = Manager(4);
  Open(&m);
  ASSERT_TRUE(PumpUntil([&] { return Title() == u"Ready To Import"; }));
  EXPECT_EQ(SubTitle(), u"Inspections found: 4.");
  EXPECT_EQ(FDialog->FCtlButton->Caption(), u"Import");
  Shot("device_import_ready");
  ClickButton();
  EXPECT_EQ(m.Status(), imsImporting);
  EXPECT_EQ(SubTitle(), u"Importing 4 inspections.");
  EXPECT_EQ(FDialog->FCtlProgressText->Caption(), u"Importing...");
  EXPECT_EQ(FDialog->FCtlButton->Caption(), u"Cancel");
  const auto uid = [](int i) { return platform::rtl::StringToGUID(platform::rtl::Utf8ToString(Uid(i))); };
  m.SetInspectionResult(uid(1), true, u"");
  m.SetInspectionResult(uid(2), false, u"refused");
  m.SetInspectionResult(uid(3), true, u"");
  ASSERT_TRUE(PumpUntil([&] { return FDialog->FCtlProgressBar->Position() == 75; }));
  EXPECT_EQ(FDialog->FCtlProgressText->Caption(), u"2 imported, 1 failed, 1 waiting");
  EXPECT_EQ(FDialog->FCtlProgressBar->Style(), TProgressBarStyle::pbstNormal);
  Shot("device_import_progress");

  m.Release("Connection refused");
  ASSERT_TRUE(PumpUntil([&] { return m.Status() == imsErrorImporting && FDialog->FCtlProgressBar->Position() == 74; }));
  EXPECT_EQ(SubTitle(), u"Unable to communicate with device. (Connection refused)");
  EXPECT_EQ(FDialog->FCtlProgressBar->State(), TProgressBarState::pbsError);
  EXPECT_EQ(FDialog->FCtlButton->Caption(), u"OK");
  Shot("device_import_error");
  // White text on an opaque red background, and a red bar.
  TLabel* sub = FDialog->FCtlSubTitle;
  int red = 0, white = 0;
  for (int y = 0; y < sub->Height(); ++y)
    for (int x = 0; x < sub->Width(); ++x) {
      const uint32_t p = Pixel(sub, x, y);
      red += p == 0xFF0000;
      white += p == 0xFFFFFF;
    }
  EXPECT_GT(red, sub->Width() * sub->Height() / 2);
  EXPECT_GT(white, 10);
  EXPECT_EQ(Pixel(FDialog->FCtlProgressBar, 20, 12), 0xFF0000u);
}

TEST_F(DialogTest, CancellingWhilePopulatingShowsAFullPausedBarThenTheReason) {
  TScriptedManager& m = Manager(2);
  m.HoldPopulate = true;
  Open(&m);
  ClickButton();
  EXPECT_EQ(Title(), u"Import Cancelled");
  EXPECT_EQ(SubTitle(), u"This may take a few seconds...");
  EXPECT_EQ(FDialog->FCtlProgressBar->Style(), TProgressBarStyle::pbstNormal);
  EXPECT_EQ(FDialog->FCtlProgressBar->Position(), 100);
  EXPECT_EQ(FDialog->FCtlProgressBar->State(), TProgressBarState::pbsPaused);
  EXPECT_EQ(uni::GetScreenCursor(), uni::crHourGlass);
  Shot("device_import_cancelling");
  m.Release();
  ASSERT_TRUE(PumpUntil([&] { return SubTitle() == u"Cancelled by user."; }));
  EXPECT_EQ(uni::GetScreenCursor(), uni::crDefault);
  EXPECT_EQ(FDialog->FCtlProgressBar->Position(), 99);
  EXPECT_EQ(FDialog->FCtlProgressBar->State(), TProgressBarState::pbsError);
  EXPECT_EQ(FDialog->FCtlButton->Caption(), u"OK");
}

TEST_F(DialogTest, ACancelAsPopulatingEndsLeavesAPlainReadyDialogAndAWholeImport) {
  TScriptedManager& m = Manager(2);
  m.HoldPopulate = true;
  Open(&m);
  // Populating has ended but its message waits: the click comes first.
  m.PopulateGo = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (m.Status() != imsDonePopulating && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(m.Status(), imsDonePopulating);
  FDialog->FCtlButton->Click();
  EXPECT_EQ(Title(), u"Import Cancelled");
  EXPECT_EQ(uni::GetScreenCursor(), uni::crHourGlass);
  ASSERT_TRUE(PumpUntil([&] { return Title() == u"Ready To Import"; }));
  EXPECT_EQ(uni::GetScreenCursor(), uni::crDefault);
  EXPECT_FALSE(m.IsCancelled());
  m.NoteLeftOnStick(u"QELT_sync/export/a.zip", u"too large to unpack");
  m.Release();
  ClickButton();
  ASSERT_TRUE(PumpUntil([&] { return Title() == u"Import Complete"; }));
  EXPECT_EQ(SubTitle(),
            u"Done importing inspections from device. Left on the memory stick: QELT_sync/export/a.zip (too large to "
            u"unpack).");
  EXPECT_EQ(m.Status(), imsDoneImporting);
  EXPECT_EQ(GetFocus(), FDialog->FCtlButton->Handle());
}

TEST_F(DialogTest, ClosingTheModalDialogFreesItAndThenTheManager) {
  // Once the dialog shows what it found, its frame's close ends the modal loop.
  bool closed = false;
  HWND helper = AllocateHWnd([&](TMessage& msg) {
    if (msg.Msg != WM_TIMER) return;
    HWND active = GetActiveWindow();
    if (!closed && active != nullptr) {
      closed = true;
      PostMessageW(active, WM_CLOSE, 0, 0);
    }
  });
  SetTimer(helper, 1, 200, nullptr);
  auto manager = std::make_unique<TScriptedManager>(2);
  ExecuteImportDialog(std::move(manager));  // returns only after the loop ended and both are freed
  EXPECT_TRUE(closed);
  KillTimer(helper, 1);
  DeallocateHWnd(helper);
}

// The whole road: a stick on the test server, through the dialog.
class DialogImportTest : public testing::ImportTest {};

TEST_F(DialogImportTest, AStickIsImportedThroughTheDialog) {
  for (int i = 1; i <= 3; ++i) AddStickFile(testing::kDeviceA, "202305", Uid(i), testing::StickDocument(Uid(i), "x"));
  TStorageInspectionImportManager m(FEntry);
  TDeviceImportDialog dialog(&m);
  dialog.Show();
  ASSERT_TRUE(PumpUntil([&] { return dialog.FCtlTitle->Caption() == u"Ready To Import"; }));
  dialog.FCtlButton->Click();
  ASSERT_TRUE(PumpUntil([&] { return dialog.FCtlTitle->Caption() == u"Import Complete"; }));
  EXPECT_EQ(dialog.FCtlSubTitle->Caption(), u"Done importing inspections from device.");
  EXPECT_EQ(dialog.FCtlProgressText->Caption(), u"3 imported, 0 failed, 0 waiting");
  EXPECT_EQ(dialog.FCtlProgressBar->Position(), 100);
  EXPECT_EQ(UploadCount(), 3);
}

// A second import of the same data folder (another window of the program,
// or this one) waits for the first from its start, and says so; Cancel
// stops the wait. Once the first has ended, it gathers as always.
TEST_F(DialogImportTest, ASecondImportSaysThatItWaitsForTheFirst) {
  AddStickFile(testing::kDeviceA, "202305", Uid(1), testing::StickDocument(Uid(1), "x"));
  TStorageInspectionImportManager first(FEntry);
  first.Populate();
  ASSERT_TRUE(PumpUntil([&] { return first.Status() == imsDonePopulating; }));
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "waited");
    TStorageInspectionImportManager m(FEntry);
    TDeviceImportDialog dialog(&m);
    dialog.Show();
    ASSERT_TRUE(PumpUntil([&] { return m.WaitingForOtherImport(); }));
    Pump();
    EXPECT_EQ(dialog.FCtlSubTitle->Caption(),
              u"Another import of inspections is running on this computer, in this or another window of the program. "
              u"This one waits until it has ended; Cancel stops waiting.");
    EXPECT_EQ(dialog.FCtlButton->Caption(), u"Cancel");
    EXPECT_TRUE(dialog.FCtlButton->Enabled());
    // However long the text, the bar and the progress text stay above the button.
    EXPECT_LE(dialog.FCtlProgressText->Top() + dialog.FCtlProgressText->Height(), dialog.FCtlButton->Top());
    if (cancel) {
      dialog.FCtlButton->Click();
      ASSERT_TRUE(PumpUntil([&] { return dialog.FCtlSubTitle->Caption() == u"Cancelled by user."; }));
      EXPECT_EQ(m.Status(), imsErrorPopulating);
      continue;
    }
    first.ImportInspections();
    ASSERT_TRUE(PumpUntil([&] { return dialog.FCtlTitle->Caption() == u"Import Complete"; }));
    EXPECT_EQ(dialog.FCtlSubTitle->Caption(), u"No new inspections to import have been found.");
  }
  EXPECT_EQ(UploadCount(), 1);
}

// An inspection whose upload an earlier import began and never ended (the
// program was killed): before anything is sent, the dialog says that the
// server may have it already.
TEST_F(DialogImportTest, AnInspectionThatMayBeOnTheServerIsSaidBeforeItIsSent) {
  const auto cut = AddStickFile(testing::kDeviceA, "202305", Uid(1), testing::StickDocument(Uid(1), "x"));
  AddStickFile(testing::kDeviceA, "202305", Uid(2), testing::StickDocument(Uid(2), "y"));
  TConfirmedArchives(TStorageInspectionImportManager::ConfirmedInspectionsPath())
      .BeginSending(TConfirmedArchives::KeyOf(platform::rtl::Utf8ToString(cut.string())),
                    platform::rtl::StringToGUID(platform::rtl::Utf8ToString(Uid(1))));
  TStorageInspectionImportManager m(FEntry);
  TDeviceImportDialog dialog(&m);
  dialog.Show();
  ASSERT_TRUE(PumpUntil([&] { return dialog.FCtlTitle->Caption() == u"Ready To Import"; }));
  EXPECT_EQ(dialog.FCtlSubTitle->Caption(),
            u"Inspections found: 2. 1 of them may already be on the server: an earlier import was sending them when "
            u"it ended unfinished. Import sends them again.");
  EXPECT_LE(dialog.FCtlProgressText->Top() + dialog.FCtlProgressText->Height(), dialog.FCtlButton->Top());
}

// What an import of an older unit's stick leaves there is named at its end,
// whether or not anything else was imported, and logged: a linked export
// folder, an archive too large to unpack, one whose inspections the server
// refused, one it refused in part.
class DialogImportV3Test : public testing::ImportV3Test {
 protected:
  // Runs the dialog to its end as a user would: Import when it is offered.
  String ImportThroughTheDialog() {
    TInspectionV3ImportManager m(FKey);
    TDeviceImportDialog dialog(&m);
    dialog.Show();
    const auto ended = [&] {
      const String t = dialog.FCtlTitle->Caption();
      return t == u"Ready To Import" || t == u"Import Complete";
    };
    EXPECT_TRUE(PumpUntil(ended));
    if (dialog.FCtlTitle->Caption() == u"Ready To Import") {
      dialog.FCtlButton->Click();
      EXPECT_TRUE(PumpUntil([&] { return dialog.FCtlTitle->Caption() == u"Import Complete"; }));
    }
    // However long the summary, the bar and the progress text stay above the button.
    EXPECT_LE(dialog.FCtlProgressText->Top() + dialog.FCtlProgressText->Height(), dialog.FCtlButton->Top());
    return dialog.FCtlSubTitle->Caption();
  }
  int LogRows(const String& message) {
    int n = 0;
    for (const auto& e : Log(u"INSPECTION-V3")) n += e.Message == message;
    return n;
  }
  void LyingZip(const fs::path& zip) {
    // An entry of a few bytes whose size in the directory claims 2 GiB.
    const std::string py = "import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as f: f.writestr('a.rid', b'x' * 100)\n"
                           "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                           "c = b.find(b'PK\\x01\\x02'); b[c + 24:c + 28] = b'\\xff\\xff\\xff\\x7f'\n"
                           "open(sys.argv[1], 'wb').write(b)\n";
    std::ofstream(FWork / "lying.py") << py;
    fs::create_directories(zip.parent_path());
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + (FWork / "lying.py").string() + "' '" + zip.string() + "'").c_str()),
              0);
  }
};

TEST_F(DialogImportV3Test, WhatStaysOnTheStickIsNamedAtTheEnd) {
  const std::string refuse = "/_control/inspections?refuse_uid=" + Uid(2).substr(1, 36) + "&text=Unknown%20device.";
  struct TCase {
    std::function<void()> make;
    const char16_t* item;  // as the summary and the event log name it, below the stick's root
    const char16_t* reason;
    bool found;  // the case has an inspection of its own to import
  } cases[] = {
      {[&] {
         Zip(FWork / "elsewhere" / "x.zip", {Rid(FWork / "x" / "seven.rid", Uid(7), "seven")});
         fs::create_directories(FStick / "QELT_sync");
         fs::create_directory_symlink(FWork / "elsewhere", Exports());
       },
       u"QELT_sync/export", u"a link, which is not followed", false},
      {[&] { LyingZip(Exports() / "big.zip"); }, u"QELT_sync/export/big.zip", u"too large to unpack", false},
      {[&] {
         Control(refuse);
         Zip(Exports() / "refused.zip", {Rid(FWork / "r" / "two.rid", Uid(2), "two")});
       },
       u"QELT_sync/export/refused.zip", u"1 of 1 inspections not imported", true},
      {[&] {
         Control(refuse);
         Zip(Exports() / "partly.zip",
             {Rid(FWork / "p" / "two.rid", Uid(2), "two"), Rid(FWork / "p" / "three.rid", Uid(3), "three")});
       },
       u"QELT_sync/export/partly.zip", u"1 of 2 inspections not imported", true},
      {[&] {
         std::ofstream(FWork / "junk.rid") << "junk";
         Zip(Exports() / "junk.zip", {FWork / "junk.rid"});
       },
       u"QELT_sync/export/junk.zip", u"1 of 1 files in it cannot be read", false},
  };
  for (const TCase& c : cases)
    for (const bool others : {false, true}) {
      SCOPED_TRACE(platform::rtl::StringToUtf8(c.item) + (others ? ", another inspection imported" : ", nothing else"));
      Control("/_control/inspections?clear=1");
      fs::remove_all(FStick / "QELT_sync");
      fs::remove_all(Unpacked().parent_path());
      fs::remove_all(FWork);
      fs::create_directories(FWork);
      fs::create_directories(Exports().parent_path());
      c.make();
      // Another inspection: one that an earlier import left unpacked.
      if (others) Rid(Unpacked() / (Uid(5) + ".rid"), Uid(5), "five");
      const String logged = u"Left \"" + String(c.item) + u"\" on the memory stick: " + c.reason + u".";
      const int rowsBefore = LogRows(logged);
      EXPECT_EQ(ImportThroughTheDialog(), String(c.found || others ? u"Done importing inspections from device."
                                                                    : u"No new inspections to import have been found.") +
                                              u" Left on the memory stick: " + c.item + u" (" + c.reason + u").");
      EXPECT_EQ(LogRows(logged), rowsBefore + 1) << platform::rtl::StringToUtf8(logged);
      EXPECT_EQ(UploadsOf(Uid(5)), others ? 1 : 0);
    }
}

// The next import of an archive that stayed counts what the server already
// has instead of sending it again.
TEST_F(DialogImportV3Test, ASecondImportCountsWhatTheServerAlreadyHas) {
  Control("/_control/inspections?refuse_uid=" + Uid(2).substr(1, 36) + "&text=Unknown%20device.");
  Zip(Exports() / "partly.zip",
      {Rid(FWork / "p" / "two.rid", Uid(2), "two"), Rid(FWork / "p" / "three.rid", Uid(3), "three")});
  const String left = u" Left on the memory stick: QELT_sync/export/partly.zip (1 of 2 inspections not imported).";
  EXPECT_EQ(ImportThroughTheDialog(), u"Done importing inspections from device." + left);
  EXPECT_EQ(ImportThroughTheDialog(), u"Done importing inspections from device. Already imported: 1." + left);
  EXPECT_EQ(UploadsOf(Uid(3)), 1);
}

// The server confirmed the archive's inspection, but the archive cannot be
// deleted (its folder is read-only): every import names it, none sends it
// again, and the first that may delete it does so.
TEST_F(DialogImportV3Test, DISABLED_AConfirmedArchiveThatCannotBeDeletedIsNamedAtEveryImport) {
  if (!testing::InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  const fs::path archive = Zip(Exports() / "kept.zip", {Rid(FWork / "one.rid", Uid(1), "one")});
  const std::string exports = Exports().string();
  ASSERT_EQ(::mount(exports.c_str(), exports.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, exports.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const String left = u" Left on the memory stick: QELT_sync/export/kept.zip (cannot be deleted).";
  const String logged = u"Left \"QELT_sync/export/kept.zip\" on the memory stick: cannot be deleted.";
  EXPECT_EQ(ImportThroughTheDialog(), u"Done importing inspections from device." + left);
  EXPECT_EQ(LogRows(logged), 1);
  EXPECT_EQ(ImportThroughTheDialog(), u"No new inspections to import have been found. Already imported: 1." + left);
  EXPECT_EQ(LogRows(logged), 2);
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_EQ(UploadsOf(Uid(1)), 1);

  ASSERT_EQ(::umount2(exports.c_str(), MNT_DETACH), 0);
  EXPECT_EQ(ImportThroughTheDialog(), u"No new inspections to import have been found. Already imported: 1.");
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(UploadCount(), 1);
  // What the server confirmed of it is kept after it left: the same archive
  // on another stick is not sent again.
  EXPECT_NE(RecordLines(FTree.Root() / "app" / "confirmed-archives.txt").find(Uid(1) + " day="), std::string::npos);
}

TEST(DialogImportV3ReadOnlyStick, AConfirmedArchiveThatCannotBeDeletedIsNamedAtEveryImport) {
  testing::RunWithSmallVolume("DialogImportV3Test.DISABLED_AConfirmedArchiveThatCannotBeDeletedIsNamedAtEveryImport");
}

// A stick full of archives that cannot be read: the summary names the first
// ten and counts the rest, and the dialog grows to show it whole.
TEST_F(DialogImportV3Test, AStickFullOfLinksGivesABoundedSummary) {
  fs::create_directories(Exports());
  String expected = u"No new inspections to import have been found. Left on the memory stick: ";
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "link%02d.zip", i);
    fs::create_symlink("/etc/passwd", Exports() / name);
    if (i < 10)
      expected += u"QELT_sync/export/" + platform::rtl::Utf8ToString(name) + u" (a link, which is not followed), ";
  }
  expected += u"and 2 more (see the event log).";
  EXPECT_EQ(ImportThroughTheDialog(), expected);
}

// "Import from folder" over a folder as deep as the search goes, each level
// holding a link to itself and many files that are no inspections: closing
// the dialog while the search runs returns to the window thread at once,
// the manager's worker stopped and freed with the dialog.
TEST_F(DialogImportTest, ClosingDuringAFolderSearchReturnsAtOnce) {
  const std::filesystem::path chosen = FTree.Root() / "chosen";
  const std::string py = "import os, sys\n"
                         "d = sys.argv[1]\n"
                         "for level in range(16):\n"
                         "  os.makedirs(d, exist_ok=True)\n"
                         "  os.symlink('.', os.path.join(d, 'loop.rid'))\n"
                         "  for i in range(100): open(os.path.join(d, 'f%03d.rid' % i), 'w').close()\n"
                         "  d = os.path.join(d, 'deeper.rid')\n";
  std::ofstream(FTree.Root() / "make.py") << py;
  ASSERT_EQ(std::system(("python3 '" + (FTree.Root() / "make.py").string() + "' '" + chosen.string() + "'").c_str()),
            0);
  const int files = 16 * 100;

  auto manager = std::make_unique<TFileInspectionV3ImportManager>(platform::rtl::Utf8ToString(chosen.string()));
  TInspectionImportManager* running = manager.get();
  const int forms = Screen->FormCount();
  bool closed = false;
  TImportManagerStatus atClose = imsNew;
  std::chrono::steady_clock::time_point closedAt;
  HWND helper = AllocateHWnd([&](TMessage& msg) {
    if (msg.Msg != WM_TIMER || closed) return;
    if (HWND active = GetActiveWindow()) {
      closed = true;
      atClose = running->Status();
      closedAt = std::chrono::steady_clock::now();
      PostMessageW(active, WM_CLOSE, 0, 0);
    }
  });
  SetTimer(helper, 1, 10, nullptr);
  ExecuteImportDialog(std::move(manager));  // returns once the dialog and the manager are freed
  const auto returned = std::chrono::steady_clock::now();
  KillTimer(helper, 1);
  DeallocateHWnd(helper);
  ASSERT_TRUE(closed);
  EXPECT_EQ(atClose, imsPopulating);
  // Only a hang fails this bound; the search itself stops at its next file.
  EXPECT_LT(returned - closedAt, std::chrono::seconds(20));
  EXPECT_EQ(Screen->FormCount(), forms);
  // Each file read is logged as unreadable: the search stopped well before
  // the last of them, whereas a search left to run reads them all.
  const auto logged = [&] {
    typs::TLogEntries entries;
    typs::QueryLogEntries(files + 100, typs::llDebug, u"INSPECTION-V3", 0, 0, entries);
    return static_cast<int>(entries.size());
  };
  const int stoppedAfter = logged();
  EXPECT_LT(stoppedAfter, files);
  TFileInspectionV3ImportManager whole(platform::rtl::Utf8ToString(chosen.string()));
  whole.Populate();
  WaitFor(whole, imsDonePopulating);
  EXPECT_EQ(logged() - stoppedAfter, files);
}

}  // namespace
}  // namespace velmora
