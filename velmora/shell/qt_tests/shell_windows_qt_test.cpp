// The home page, the search pane, the about window and the keyboard-shortcut
// reference on Qt and a real X server (Xvfb when there is no display),
// against a test-server process: photographed into build/screens/. The
// windows are in shell_dialogs_qt_test.cpp.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <filesystem>
#include <string>
#include <vector>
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
  {
    // The feature icons stand apart from their texts: between an icon's ink
    // and its title or description a few blank columns (the feature rows are
    // the icons of the medium project images, left in the content).
    const int scale = GetDpiForWindow(form->Handle()) >= 144 ? 2 : 1;
    const int icon = velmora::SharedImageLists().ProjectImagesMedium->ItemWidth();
    POINT origin{0, 0};
    ClientToScreen(home->Content()->Handle(), &origin);
    const int top = origin.y - r.top;
    auto ink = [&](int x, int y) {
      const QRgb p = picture.pixel(x, y);
      // Clearly blue: the smoothed edges of the gray heading above are a
      // shade bluer than red and are not the icons' or the links' ink.
      return qGray(p) < 160 && qBlue(p) > qRed(p) + 32;
    };
    // The icons' column starts at the leftmost such ink of the content.
    int column = 1 << 20;
    for (int y = top; y < picture.height(); ++y)
      for (int x = origin.x - r.left; x < origin.x - r.left + 60 * scale && x < column; ++x)
        if (ink(x, y)) column = x;
    int rows = 0, closest = 1 << 20;
    for (int y = top; y < picture.height(); ++y) {
      int iconRight = -1, textLeft = -1;
      for (int x = column; x < column + icon; ++x)
        if (ink(x, y)) iconRight = x;
      for (int x = column + icon; x < column + icon + 12 * scale && textLeft < 0; ++x)
        if (ink(x, y)) textLeft = x;
      if (iconRight < 0 || textLeft < 0) continue;
      ++rows;
      closest = std::min(closest, textLeft - iconRight - 1);
    }
    EXPECT_GT(rows, 0) << "no feature row found";
    EXPECT_GE(closest, 3 * scale) << "a feature icon touches its text (" << closest << " blank columns)";
    // The 1x run keeps its gap; at twice the density the gap is twice it,
    // within a pixel of rounding, as the icons and the text are.
    const std::string gapFile = std::string(VELMORA_SCREENS_DIR) + "/home-page.gap";
    if (scale == 1) {
      std::ofstream(gapFile) << closest;
    } else {
      int gapAt1x = -1;
      std::ifstream(gapFile) >> gapAt1x;
      ASSERT_GT(gapAt1x, 0) << "run the 1x test first: " << gapFile;
      EXPECT_NEAR(closest, 2 * gapAt1x, 1) << "the icon-to-text gap at 2x against " << gapAt1x << " at 1x";
    }
  }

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

// Pages switched in the main window leave nothing of the page before: the
// window as painted after each switch is the window painted afresh.
TEST(ShellWindowsOnQt, NoStalePaintAfterAPageSwitch) {
  qov::TTestServerProcess server;
  UseTestServer(server);
  ASSERT_TRUE(SignInAsAdministrator());
  auto* form = NewMainForm(1100, 720);
  auto* view = new velmora::TViewMain(form, form);
  form->Show();
  view->ShowConnected(true, false, false);
  RunFor(800);
  auto grab = [&] {
    RECT r;
    GetWindowRect(form->Handle(), &r);
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(r.left, r.top, r.right - r.left,
                                                                          r.bottom - r.top);
  };
  const std::pair<char16_t, const char*> switches[] = {
      {u'4', "users"}, {u'9', "products"}, {u'3', "template revisions"}, {u'1', "home"}};
  for (auto [key, name] : switches) {
    SCOPED_TRACE(name);
    velmora::TBasePage* page = view->CurrentPage();
    ASSERT_NE(page, nullptr);
    page->HandleGlobalKeyDown(page, static_cast<uint16_t>(key), ssCtrl | ssShift);
    RunFor(1000);
    const QImage switched = grab();
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RunFor(600);
    const QImage fresh = grab();
    ASSERT_EQ(switched.size(), fresh.size());
    int differ = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < fresh.height(); ++y)
      for (int x = 0; x < fresh.width(); ++x)
        if (switched.pixel(x, y) != fresh.pixel(x, y) && differ++ == 0) firstX = x, firstY = y;
    EXPECT_EQ(differ, 0) << "first at " << firstX << "," << firstY;
    if (differ) {
      switched.save(QString::fromStdString(std::string(VELMORA_SCREENS_DIR) + "/stale-" + name + ".png"));
      fresh.save(QString::fromStdString(std::string(VELMORA_SCREENS_DIR) + "/fresh-" + name + ".png"));
    }
  }
  delete form;
  velmora::FinalizeGlobals();
}

}  // namespace

int main(int argc, char** argv) {
  typs::InitAppVersion();
  return shellqt::RunTestsOnQt(argc, argv, "shell_windows_qt");
}
