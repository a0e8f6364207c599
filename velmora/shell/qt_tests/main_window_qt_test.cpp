// The main window on Qt and a real X server (Xvfb when there is no display),
// started against a test-server process: it connects, the administrator
// signs in, and it is photographed into build/screens/main-window.png.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <functional>

#include "libs/uni/src/uni_startup.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

TEST(MainWindowOnQt, ConnectsToTheTestServerSignsInAndIsPhotographed) {
  qov::TTestServerProcess server;
  velmora::SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  uni::InitializeToolkit();
  auto* form = new velmora::TfrmMain(nullptr);
  form->Show();
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  QImage shot;
  // Runs the loop until the screen shows what `shown` looks for.
  auto waitFor = [&](const std::function<bool(const QImage&, const RECT&)>& shown) {
    DWORD end = GetTickCount() + 60000;
    while (GetTickCount() < end) {
      Application->HandleMessage();
      shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      RECT r;
      GetWindowRect(form->Handle(), &r);
      if (shown(shot, r)) return true;
    }
    return false;
  };
  // The navigation pane's dark bottom left corner: the main view is up.
  EXPECT_TRUE(waitFor([&](const QImage& s, const RECT& r) {
    return form->FViewMain && qGray(s.pixel(r.left + 4, r.bottom - 4)) < 128;
  }));
  ASSERT_NE(form->FViewMain, nullptr);
  std::unique_ptr<velmora::TUser> user;
  ASSERT_TRUE(velmora::GetWebService()->LoginToWebService(u"admin", u"admin", user));
  form->SignIn(std::move(user));
  // The menu bar shows the user instead of Sign In: wait for its repaint
  // (the bar's right end, in pixels of the window's density).
  const int scale = GetDpiForWindow(form->Handle()) >= 144 ? 2 : 1;
  QImage before = shot;
  EXPECT_TRUE(waitFor([&](const QImage& s, const RECT& r) {
    QRect bar(r.right - 150 * scale - r.left, 0, 150 * scale, 18 * scale);
    return s.copy(bar.translated(r.left, r.top)) != before.copy(bar.translated(r.left, r.top));
  }));
  KillTimer(nullptr, timer);
  // At twice the density every control of the window (menu bar, navigation
  // tree, home page) is checked to be twice its 1x place and size, and each
  // one's text twice as high.
  PhotographLayout(form->Handle(), "main-window.png");
  // File > Data Source > Configure Data Source: the address box, its
  // check boxes and buttons, each twice the 1x size at twice the density.
  PostMessageW(form->Handle(), velmora::UM_SHOW_WS_CONFIG, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return form->FViewWebServiceConfig != nullptr; }));
  PhotographLayout(form->Handle(), "connection-view.png");

  // The shared image lists: every catalog image under its name, at the
  // sizes of the form's font.
  auto& lists = velmora::SharedImageLists();
  EXPECT_GE(lists.ProjectImagesSmall->FindIndex("home"), 0);
  EXPECT_GE(lists.ProjectImagesSmall->FindIndex("home-white"), 0);
  EXPECT_GE(lists.LockImages->FindIndex("lock"), 0);
  EXPECT_EQ(lists.LockImages->ItemWidth(), 128);
  EXPECT_EQ(lists.ProjectImagesSmall->ImageCount(), lists.ProjectImagesMedium->ImageCount());
  EXPECT_GT(lists.DeviceImagesLarge->ImageCount(), 0);
  EXPECT_GT(lists.UserImagesSmall->ImageCount(), 0);
  EXPECT_GT(lists.ToolbarImagesSmall->ImageCount(), 0);
  delete form;
  uni::FinalizeToolkit();
  velmora::FinalizeGlobals();
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "main_window_qt"); }
