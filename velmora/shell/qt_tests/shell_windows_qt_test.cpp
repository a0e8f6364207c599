// The home page, the search pane, the about window and the keyboard-shortcut
// reference on Qt and a real X server (Xvfb when there is no display),
// against a test-server process: photographed into build/screens/. The
// windows are in shell_dialogs_qt_test.cpp.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <filesystem>
#include <fstream>

#include "libs/typs/verinfo.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/pages/page_home.h"
#include "velmora/shell/qt_tests/qt_test_support.h"
#include "velmora/shell/view_main.h"

namespace {

using namespace shellqt;

TEST(ShellWindowsOnQt, HomePageAndSearchPaneArePhotographed) {
  // A data server on this computer whose configuration still names itself.
  const std::filesystem::path config = platform::rtl::StringToUtf8(velmora::LocalServerConfigFileName());
  std::filesystem::create_directories(config.parent_path());
  std::ofstream(config) << R"({"server":{"url":"http://localhost:8080"}})";
  qov::TTestServerProcess server;
  UseTestServer(server);

  auto* form = NewMainForm(1100, 720);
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
  typs::InitAppVersion();
  return shellqt::RunTestsOnQt(argc, argv, "shell_windows_qt");
}
