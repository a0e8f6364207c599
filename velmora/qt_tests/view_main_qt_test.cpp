// The main view on Qt and a real X server (Xvfb when there is no display),
// against a test-server process: signed in, the product tree opened on a
// part, photographed into build/screens/main-view.png.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "libs/typs/environment.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/globals.h"
#include "velmora/main_form.h"
#include "velmora/pages/page_part.h"
#include "velmora/view_main.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;

// Runs the loop for a while (timers keep it turning).
void RunFor(DWORD ms) {
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  DWORD end = GetTickCount() + ms;
  while (GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);
}

TEST(MainViewOnQt, SignedInWithAPartOpenIsPhotographed) {
  qov::TTestServerProcess server;
  velmora::ReplaceWebService(
      std::make_unique<velmora::TWSInstance>(platform::rtl::Utf8ToString(server.Base()), false, 0));
  std::unique_ptr<velmora::TUser> user;
  ASSERT_TRUE(velmora::GetWebService()->LoginToWebService(u"admin", u"admin", user));
  velmora::SetSignedInUser(std::move(user));

  auto* form = new TForm(nullptr);
  form->SetCaption(u"Velmora");
  form->SetBounds(40, 40, 1000, 640);
  form->Canvas().Font().Assign(form->Font());
  velmora::BuildSharedImageLists(form->Canvas().TextHeight(u"Wg"));
  auto* view = new velmora::TViewMain(form, form);
  form->Show();
  view->ShowConnected(true, false, false);
  view->NavTree()->SelectNode(velmora::TPartPage::Class(), 1, 0);
  view->ShowSearchPane();
  RunFor(1500);
  ASSERT_NE(view->CurrentPage(), nullptr);
  EXPECT_EQ(view->CurrentPage()->PageClass(), velmora::TPartPage::Class());

  RECT r;
  GetWindowRect(form->Handle(), &r);
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  QImage picture = shot.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  // The navigation pane's dark colour shows left of the content.
  POINT p{8, r.bottom - r.top - 40};
  EXPECT_EQ(picture.pixel(p.x, p.y) & 0xFFFFFF, 0x555550u);
  std::filesystem::create_directories(VELMORA_SCREENS_DIR);
  std::string path = std::string(VELMORA_SCREENS_DIR) + "/main-view.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
  delete form;
  velmora::FinalizeGlobals();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display: nothing to test\n");
    return 0;
  }
  // Fresh folders: the run must not read or write the user's settings.
  std::string dir = std::filesystem::temp_directory_path() / ("main_view_qt_" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir + "/config").c_str(), 1);
  typs::InitAppPaths();
  if (!platform::win::InstallQtBackend(argc, argv)) return 1;
  int rc = RUN_ALL_TESTS();
  std::filesystem::remove_all(dir);
  return rc;
}
