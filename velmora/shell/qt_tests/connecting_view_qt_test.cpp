// The main window on Qt and a real X server while its first connect waits:
// the server holds the meta document back until the screen, photographed
// from outside the process meanwhile, shows "Connecting to server...".
// Written to build/screens/connecting.png.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "libs/uni/src/uni_startup.h"
#include "platform/net/tests/net_test_support.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/qt_tests/qt_test_support.h"
#include "velmora/shell/view_ws_config.h"

namespace {

using namespace shellqt;
using Clock = std::chrono::steady_clock;

bool MetaRequested(const qov::TTestServerProcess& server) {
  for (const auto& e : nettest::Log(server))
    if (e["path"] == "/meta") return true;
  return false;
}

TEST(ConnectingViewOnQt, IsOnTheScreenWhileTheFirstConnectWaits) {
  qov::TTestServerProcess server({"--rule", "path=/meta&hold=photographed"});
  velmora::SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  uni::InitializeToolkit();
  auto* form = new velmora::TfrmMain(nullptr);
  form->Show();

  // Once the server has the meta request the form is inside its connect,
  // its loop blocked: only a picture taken by another process shows what
  // reached the screen. The server answers only after the picture, however
  // long a busy machine takes for it.
  const std::string shotPath =
      (std::filesystem::temp_directory_path() / ("connecting_" + std::to_string(getpid()) + ".png")).string();
  std::atomic<bool> asked{false}, taken{false}, done{false};
  std::thread photographer([&] {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!(asked = MetaRequested(server)) && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (asked) taken = std::system(("import -silent -window root '" + shotPath + "'").c_str()) == 0;
    nettest::Control(server, "/_control/release?name=photographed");
    done = true;
  });
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  const DWORD end = GetTickCount() + 90000;
  while ((!done || !form->FViewMain) && GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);
  photographer.join();
  ASSERT_TRUE(asked) << "the connect asked for the meta document";
  ASSERT_TRUE(taken) << "import photographed the screen";
  EXPECT_NE(form->FViewMain, nullptr) << "the connect went on to the main view";

  // The placement restored before the connect still holds.
  QImage screen(QString::fromStdString(shotPath));
  std::filesystem::remove(shotPath);
  ASSERT_FALSE(screen.isNull());
  const QImage picture = SavePhotograph(screen, form->Handle(), "connecting.png").convertToFormat(QImage::Format_RGB32);

  // The connecting view: a white window (not the main view's dark
  // navigation pane, nor the bare screen) with its text in dark pixels near
  // the top.
  // (The band in pixels of the window's density.)
  const int scale = GetDpiForWindow(form->Handle()) >= 144 ? 2 : 1;
  int white = 0, darkInTextBand = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const int g = qGray(picture.pixel(x, y));
      white += g > 240;
      darkInTextBand += g < 128 && y < 48 * scale;
    }
  EXPECT_GT(white, picture.width() * picture.height() * 9 / 10);
  EXPECT_GT(darkInTextBand, 30) << "the view's text";
  EXPECT_GT(qGray(picture.pixel(4, picture.height() - 4)), 240);

  // At twice the density the text stands twice as high and twice as far
  // from the top as in the 1x picture (hinted 1x letters a little taller).
  auto inkRows = [](const QImage& p, int& first, int& last) {
    first = last = -1;
    for (int y = 0; y < p.height() / 4; ++y)
      for (int x = 0; x < p.width(); ++x)
        if (qGray(p.pixel(x, y)) < 128) {
          if (first < 0) first = y;
          last = y;
          break;
        }
  };
  const QImage one(QString(VELMORA_SCREENS_DIR) + "/connecting.png");
  if (scale == 2 && !one.isNull()) {
    int f1, l1, f2, l2;
    inkRows(one.convertToFormat(QImage::Format_RGB32), f1, l1);
    inkRows(picture, f2, l2);
    ASSERT_GE(f1, 0);
    ASSERT_GE(f2, 0);
    const int h1 = l1 - f1 + 1, h2 = l2 - f2 + 1;
    EXPECT_LE(std::abs(h2 - 2 * h1), 2 + 2 * h1 * 12 / 100) << h1 << " px high at 1x, " << h2 << " at 2x";
    EXPECT_LE(std::abs(f2 - 2 * f1), 4) << "top " << f1 << " at 1x, " << f2 << " at 2x";
  }

  delete form;
  uni::FinalizeToolkit();
  velmora::FinalizeGlobals();
}

// Connect in the connection view to a server that takes the connection but
// never answers: the screen, photographed from outside meanwhile, shows
// whom the view tries, in place of what went wrong before; Escape on the
// real keyboard (xdotool, through the X server) gives the attempt up at
// once and the connection in use stays. Written to
// build/screens/connection-view-connecting.png.
TEST(ConnectingViewOnQt, ConnectSaysWhomItTriesAndEscapeGivesItUp) {
  qov::TTestServerProcess server, silent({"--rule", "path=/meta&hold=never&count=-1"});
  velmora::SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  uni::InitializeToolkit();
  auto* form = new velmora::TfrmMain(nullptr);
  form->Show();
  ASSERT_TRUE(RunUntil([&] { return form->FViewMain != nullptr; }, 60000));
  velmora::TWSInstance* before = velmora::GetWebService();
  PostMessageW(form->Handle(), velmora::UM_SHOW_WS_CONFIG, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return form->FViewWebServiceConfig != nullptr; }));
  velmora::TViewWebServiceConfig* view = form->FViewWebServiceConfig;
  const platform::rtl::String silentUrl = platform::rtl::Utf8ToString(silent.Base());
  view->UrlEdit()->SetText(silentUrl);
  ASSERT_TRUE(WaitUntilOnScreen(form->Handle()));
  // The keyboard goes to the window: a click on the view's empty top.
  RECT r;
  GetWindowRect(form->Handle(), &r);
  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(r.left + 12) + " " + std::to_string(r.top + 12) +
                         " click 1")
                            .c_str()),
            0);
  RunFor(300);

  const std::string shotPath =
      (std::filesystem::temp_directory_path() / ("connect_" + std::to_string(getpid()) + ".png")).string();
  std::atomic<bool> asked{false}, taken{false}, escaped{false};
  std::thread person([&] {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!(asked = MetaRequested(silent)) && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // painted meanwhile
    if (asked) taken = std::system(("import -silent -window root '" + shotPath + "'").c_str()) == 0;
    escaped = std::system("xdotool key Escape") == 0;
  });
  const auto start = Clock::now();
  view->Connect();  // waits here until given up
  const auto waited = Clock::now() - start;
  person.join();
  nettest::Control(silent, "/_control/release?name=never");
  ASSERT_TRUE(asked);
  ASSERT_TRUE(taken);
  ASSERT_TRUE(escaped);
  EXPECT_LT(waited, std::chrono::seconds(30)) << "given up long before the stall limit";
  EXPECT_EQ(view->ErrorText(), u"Cannot connect to web service: Connecting to " + silentUrl + u" was given up.");
  EXPECT_EQ(velmora::GetWebService(), before);

  QImage screen(QString::fromStdString(shotPath));
  std::filesystem::remove(shotPath);
  ASSERT_FALSE(screen.isNull());
  const QImage picture =
      SavePhotograph(screen, form->Handle(), "connection-view-connecting.png").convertToFormat(QImage::Format_RGB32);
  // The light blue box that says whom the view tries.
  int blue = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb p = picture.pixel(x, y);
      blue += qBlue(p) > qRed(p) + 15 && qBlue(p) > 200;
    }
  EXPECT_GT(blue, 2000) << "the box saying whom the view tries";

  delete form;
  uni::FinalizeToolkit();
  velmora::FinalizeGlobals();
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "connecting_view_qt"); }
