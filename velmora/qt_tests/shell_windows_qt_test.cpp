// The home page, the search pane, the about window and the keyboard-shortcut
// reference on Qt and a real X server (Xvfb when there is no display),
// against a test-server process: photographed into build/screens/. The
// windows are in shell_dialogs_qt_test.cpp.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "libs/typs/environment.h"
#include "libs/typs/verinfo.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/globals.h"
#include "velmora/main_form.h"
#include "velmora/pages/page_home.h"
#include "velmora/qt_tests/qt_photograph.h"
#include "velmora/view_main.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;
using namespace shellqt;

TEST(ShellWindowsOnQt, HomePageAndSearchPaneArePhotographed) {
  // A data server on this computer whose configuration still names itself.
  const std::filesystem::path config = platform::rtl::StringToUtf8(velmora::LocalServerConfigFileName());
  std::filesystem::create_directories(config.parent_path());
  std::ofstream(config) << R"({"server":{"url":"http://localhost:8080"}})";
  qov::TTestServerProcess server;
  velmora::ReplaceWebService(
      std::make_unique<velmora::TWSInstance>(platform::rtl::Utf8ToString(server.Base()), false, 0));

  auto* form = new TForm(nullptr);
  form->SetCaption(u"Velmora");
  form->SetBounds(40, 40, 1100, 720);
  form->Canvas().Font().Assign(form->Font());
  velmora::BuildSharedImageLists(form->Canvas().TextHeight(u"Wg"));
  auto* view = new velmora::TViewMain(form, form);
  form->Show();
  view->ShowConnected(true, false, false);
  RunFor(1000);
  auto* home = dynamic_cast<velmora::THomePage*>(view->CurrentPage());
  ASSERT_NE(home, nullptr);
  QImage picture = Photograph(form->Handle(), "home-page.png");
  // The background picture's corner at the content's top right is not white.
  POINT corner{home->Content()->ClientWidth() - 20, 20};
  ClientToScreen(home->Content()->Handle(), &corner);
  RECT r;
  GetWindowRect(form->Handle(), &r);
  EXPECT_NE(picture.pixel(corner.x - r.left, corner.y - r.top) & 0xFFFFFF, 0xFFFFFFu);

  view->ShowSearchPane();
  view->SearchPane()->SetUserSize(300, 300);
  view->SearchPane()->UpdateSize();
  view->SearchPane()->SearchBox()->SetText(u"door");
  RunFor(1000);
  EXPECT_GT(view->SearchPane()->SearchResults()->Flow()->ItemCount(), 0);
  Photograph(form->Handle(), "search-pane.png");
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
  std::string dir = std::filesystem::temp_directory_path() / ("shell_windows_qt_" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir + "/config").c_str(), 1);
  typs::InitAppPaths();
  typs::InitAppVersion();
  if (!platform::win::InstallQtBackend(argc, argv)) return 1;
  int rc = RUN_ALL_TESTS();
  std::filesystem::remove_all(dir);
  return rc;
}
