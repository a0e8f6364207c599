// The import dialog shown by the Qt backend on a real X server and
// photographed from the screen in its main states (ready, importing with
// progress, error): build/screens/device_import_*.png, also at twice the
// density, where the ready dialog's controls are checked against their 1x
// places, sizes and text heights. The error picture is checked for its red
// subtitle and bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "libs/typs/environment.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"
#include "velmora/shell/device_import_dialog.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;
using namespace velmora;

// Populate finds four inspections; import waits for the test, then fails.
class TScriptedManager : public TInspectionImportManager {
 public:
  ~TScriptedManager() override {
    FReleased = true;
    StopThreads();
  }
  using TInspectionImportManager::SetInspectionResult;
  std::atomic<bool> FReleased{false};

 protected:
  void PopulateFromSource() override {
    for (int i = 1; i <= 4; ++i) {
      TImportInspectionInfo info;
      info.Uid.D1 = static_cast<uint32_t>(i);
      AddInspection(info);
    }
  }
  void ImportInspectionsFromSource() override {
    while (!FReleased) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    throw platform::rtl::Exception(u"Connection refused");
  }
};

void RunUntil(const std::function<bool()>& done) {
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  DWORD end = GetTickCount() + 60000;
  while (!done() && GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);
}

QImage Shot(TDeviceImportDialog& dialog, const std::string& name, const std::function<bool(const QImage&)>& ready) {
  RECT r;
  GetWindowRect(dialog.Handle(), &r);
  dialog.Repaint();
  // The screen follows the window a little later: a settled picture.
  const DWORD settled = GetTickCount() + 300;
  QImage screen;
  RunUntil([&] {
    if (GetTickCount() < settled) return false;
    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return ready(screen.copy(r.left, r.top, r.right - r.left, r.bottom - r.top));
  });
  // Saved as name.png, or name-2x.png checked to be twice the 1x picture.
  return shellqt::SavePhotograph(screen, dialog.Handle(), (name + ".png").c_str());
}

// A pixel of a control, at a point given in pixels at 96 DPI inside it, in a
// picture of the dialog's window.
QRgb At(const QImage& picture, TDeviceImportDialog& dialog, TControl* c, int x, int y) {
  RECT w;
  GetWindowRect(dialog.Handle(), &w);
  const int scale = GetDpiForWindow(dialog.Handle()) >= 144 ? 2 : 1;
  POINT p{c->Left() + x * scale, c->Top() + y * scale};
  ClientToScreen(dialog.Handle(), &p);
  return picture.pixel(p.x - w.left, p.y - w.top) & 0xFFFFFF;
}

TEST(DeviceImportDialogQt, MainStatesOnTheScreen) {
  TScriptedManager manager;
  TDeviceImportDialog dialog(&manager);
  dialog.SetBounds(40, 40, dialog.Width(), dialog.Height());
  dialog.Show();
  RunUntil([&] { return dialog.FCtlTitle->Caption() == u"Ready To Import"; });
  shellqt::RunFor(300);
  const QImage ready = shellqt::PhotographLayout(dialog.Handle(), "device_import_ready.png");
  // The title's letters (a label, drawn by the form): at twice the density
  // twice as high and twice as far down as in the 1x picture.
  const QImage one(QString(VELMORA_SCREENS_DIR) + "/device_import_ready.png");
  if (GetDpiForWindow(dialog.Handle()) >= 144 && !one.isNull()) {
    auto inkRows = [](const QImage& p, const QRect& r, int& first, int& last) {
      first = last = -1;
      for (int y = r.top(); y <= r.bottom() && y < p.height(); ++y)
        for (int x = r.left(); x <= r.right() && x < p.width(); ++x)
          if (qGray(p.pixel(x, y)) < 96) {
            if (first < 0) first = y;
            last = y;
            break;
          }
    };
    RECT w;
    GetWindowRect(dialog.Handle(), &w);
    POINT o{0, 0};
    ClientToScreen(dialog.Handle(), &o);
    const TControl* t = dialog.FCtlTitle;
    const QRect at2(o.x - w.left + t->Left(), o.y - w.top + t->Top(), t->Width(), t->Height());
    const QRect at1(at2.x() / 2, at2.y() / 2, at2.width() / 2, at2.height() / 2);
    int f1, l1, f2, l2;
    inkRows(one, at1, f1, l1);
    inkRows(ready, at2, f2, l2);
    ASSERT_GE(f1, 0);
    ASSERT_GE(f2, 0);
    const int h1 = l1 - f1 + 1, h2 = l2 - f2 + 1;
    EXPECT_LE(std::abs(h2 - 2 * h1), 2 + 2 * h1 * 12 / 100) << "title " << h1 << " px high at 1x, " << h2 << " at 2x";
    EXPECT_LE(std::abs(f2 - 2 * f1), 4) << "title's top " << f1 << " at 1x, " << f2 << " at 2x";
  }

  dialog.FCtlButton->Click();
  auto uid = [](int i) {
    TGUID g;
    g.D1 = static_cast<uint32_t>(i);
    return g;
  };
  manager.SetInspectionResult(uid(1), true, u"");
  manager.SetInspectionResult(uid(2), false, u"refused");
  manager.SetInspectionResult(uid(3), true, u"");
  RunUntil([&] { return dialog.FCtlProgressBar->Position() == 75; });
  Shot(dialog, "device_import_progress", [&](const QImage& p) {
    const uint32_t v = platform::vcl::ColorToRGB(clHighlight);
    return At(p, dialog, dialog.FCtlProgressBar, 20, 12) ==
           static_cast<QRgb>((GetRValue(v) << 16) | (GetGValue(v) << 8) | GetBValue(v));
  });

  manager.FReleased = true;
  RunUntil([&] {
    return manager.Status() == imsErrorImporting && dialog.FCtlProgressBar->State() == TProgressBarState::pbsError;
  });
  const QImage error = Shot(dialog, "device_import_error",
                            [&](const QImage& p) { return At(p, dialog, dialog.FCtlProgressBar, 20, 12) == 0xFF0000; });
  EXPECT_EQ(At(error, dialog, dialog.FCtlProgressBar, 20, 12), 0xFF0000u);
  EXPECT_EQ(At(error, dialog, dialog.FCtlSubTitle, 1, 1), 0xFF0000u);
}

// A stick whose import left several things behind: the summary names each
// with its reason, and the dialog grows so that it shows whole above the
// bar and the button (build/screens/device_import_left_on_stick.png).
class TLeavingManager : public TInspectionImportManager {
 public:
  ~TLeavingManager() override { StopThreads(); }

 protected:
  void PopulateFromSource() override {
    NoteLeftOnStick(u"QELT_sync/export/2024-05.zip", u"too large to unpack");
    NoteLeftOnStick(u"QELT_sync/export/2024-06.zip", u"1 of 12 inspections not imported");
  }
  void ImportInspectionsFromSource() override {}
};

TEST(DeviceImportDialogQt, WhatStaysOnTheStickShowsWhole) {
  TLeavingManager manager;
  TDeviceImportDialog dialog(&manager);
  dialog.SetBounds(40, 40, dialog.Width(), dialog.Height());
  const int oneLine = dialog.Height();
  dialog.Show();
  RunUntil([&] { return dialog.FCtlTitle->Caption() == u"Import Complete"; });
  shellqt::RunFor(300);
  EXPECT_GT(dialog.Height(), oneLine);
  EXPECT_LE(dialog.FCtlProgressText->Top() + dialog.FCtlProgressText->Height(), dialog.FCtlButton->Top());
  shellqt::PhotographLayout(dialog.Handle(), "device_import_left_on_stick.png");
}

// A second import of one data folder waits for the first and says so.
class TWaitingManager : public TInspectionImportManager {
 public:
  ~TWaitingManager() override { StopThreads(); }

 protected:
  void PopulateFromSource() override { TakeImportLock(); }
  void ImportInspectionsFromSource() override {}
};

TEST(DeviceImportDialogQt, WaitingForAnotherImportOnTheScreen) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("velmora-import-lock-" + std::to_string(::getpid()))).string();
  const platform::rtl::String saved = typs::UserAppFolder;
  typs::UserAppFolder = platform::rtl::Utf8ToString(folder + "/");
  {
    TImportLock other(typs::UserAppFolder);
    ASSERT_TRUE(other.TryTake());
    TWaitingManager manager;
    TDeviceImportDialog dialog(&manager);
    dialog.SetBounds(40, 40, dialog.Width(), dialog.Height());
    dialog.Show();
    RunUntil([&] { return manager.WaitingForOtherImport(); });
    RunUntil([&] { return dialog.FCtlSubTitle->Caption().rfind(u"Another import", 0) == 0; });
    // The bar runs as a marquee: the picture is taken once the screen has
    // settled, not once it matches the window's last painting.
    Shot(dialog, "device_import_waiting", [](const QImage&) { return true; });
    other.Release();
    RunUntil([&] { return dialog.FCtlTitle->Caption() == u"Import Complete"; });
    EXPECT_EQ(dialog.FCtlSubTitle->Caption(), u"No new inspections to import have been found.");
  }
  typs::UserAppFolder = saved;
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "device_import_dialog_qt"); }
