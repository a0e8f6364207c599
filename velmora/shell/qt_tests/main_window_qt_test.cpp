// The main window on Qt and a real X server (Xvfb when there is no display),
// started against a test-server process: it connects, the administrator
// signs in, and it is photographed into build/screens/main-window.png.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <functional>

#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_startup.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_route.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/qt_tests/qt_test_support.h"
#include "velmora/shell/view_main.h"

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


// Maximised and restored by a real window manager, as from its title bar,
// the main window's side panels keep the widths the user gave them: the
// navigation pane, the images page's list and the route page's lists, and
// the navigation pane's is the next run's even when the window closes small.
TEST(MainWindowOnQt, MaximiseAndRestoreKeepTheWidthsTheUserGaveThePanels) {
  qttest::TWindowManager wm;
  if (!wm.Running()) GTEST_SKIP() << "no window manager";
  qov::TTestServerProcess server;
  velmora::SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(server.Base())});
  uni::InitializeToolkit();
  auto* form = new velmora::TfrmMain(nullptr);
  form->Show();
  ASSERT_TRUE(RunUntil([&] { return form->FViewMain && form->FViewMain->Visible(); }));
  std::unique_ptr<velmora::TUser> user;
  ASSERT_TRUE(velmora::GetWebService()->LoginToWebService(u"admin", u"admin", user));
  form->SignIn(std::move(user));
  ASSERT_TRUE(WaitUntilOnScreen(form->Handle()));
  velmora::TViewMain* view = form->FViewMain;
  const int scale = GetDpiForWindow(form->Handle()) >= 144 ? 2 : 1;
  const std::string id = qttest::Output("xdotool search --name '^Velmora' | head -n1");
  ASSERT_FALSE(id.empty());
  std::string xid = id.substr(0, id.find('\n'));
  auto resize = [&](int Width, int Height) {
    ASSERT_EQ(std::system(("xdotool windowsize " + xid + " " + std::to_string(Width * scale) + " " +
                           std::to_string(Height * scale))
                              .c_str()),
              0);
    EXPECT_TRUE(RunUntil([&] {
      RECT r;
      GetClientRect(form->Handle(), &r);
      return r.right == Width * scale;
    }));
  };
  // A window wide enough for the user's widths.
  resize(1100, 800);
  auto state = [&](const char* Change) {
    ASSERT_EQ(std::system(("wmctrl -i -r " + xid + " -b " + Change +
                           ",maximized_vert,maximized_horz")
                              .c_str()),
              0);
  };
  // The user's widths, as a drag of each panel's edge leaves them.
  struct TPanel {
    const char* what;
    std::function<uni::TSidePanel*()> panel;
    int width;
  };
  const std::vector<TPanel> panels = {
      {"navigation pane", [&] { return view->NavPane(); }, 255 * scale},
      {"images page's list",
       [&] {
         auto* p = dynamic_cast<velmora::TImagesPage*>(view->CurrentPage());
         return p ? p->LocationsPanel() : nullptr;
       },
       220 * scale},
      {"route page's lists",
       [&] {
         auto* p = dynamic_cast<velmora::TRoutePage*>(view->CurrentPage());
         return p ? p->RightPanel() : nullptr;
       },
       330 * scale},
      {"route page's stop list",
       [&] {
         auto* p = dynamic_cast<velmora::TRoutePage*>(view->CurrentPage());
         return p ? p->RoutePanel() : nullptr;
       },
       150 * scale},
  };
  for (velmora::TPageClass page : {velmora::TImagesPage::Class(), velmora::TRoutePage::Class()}) {
    view->NavTree()->SelectNode(page, 1, 0);
    ASSERT_TRUE(RunUntil([&] { return view->CurrentPage() && view->CurrentPage()->PageClass() == page; }));
    RunFor(600);
    for (const TPanel& p : panels)
      if (uni::TSidePanel* panel = p.panel()) panel->SetUserSize(p.width, panel->UserSize().Y);
    RunFor(300);
    auto expectWidths = [&](const char* when) {
      for (const TPanel& p : panels)
        if (uni::TSidePanel* panel = p.panel()) {
          EXPECT_EQ(panel->Width(), p.width) << p.what << " " << when;
          EXPECT_EQ(panel->UserSize().X, p.width) << p.what << " " << when;
        }
    };
    expectWidths("before");
    RECT normal;
    GetWindowRect(form->Handle(), &normal);
    state("add");
    ASSERT_TRUE(RunUntil([&] { return IsZoomed(form->Handle()) != FALSE; }));
    RunFor(1000);
    expectWidths("maximised");
    state("remove");
    ASSERT_TRUE(RunUntil([&] {
      RECT r;
      GetWindowRect(form->Handle(), &r);
      return !IsZoomed(form->Handle()) && r.right - r.left == normal.right - normal.left;
    }));
    RunFor(1000);
    expectWidths("restored");
  }
  // Closed while small, narrower than the user's width lets the
  // navigation pane be: the next run starts with the user's width.
  resize(560, 420);
  EXPECT_TRUE(RunUntil([&] { return view->NavPane()->Width() < panels[0].width; })) << "a small window narrows it";
  delete form;
  uni::FinalizeToolkit();
  velmora::FinalizeGlobals();
  uni::InitializeToolkit();
  form = new velmora::TfrmMain(nullptr);
  form->Show();
  ASSERT_TRUE(RunUntil([&] { return form->FViewMain && form->FViewMain->Visible(); }));
  ASSERT_TRUE(WaitUntilOnScreen(form->Handle()));
  view = form->FViewMain;
  EXPECT_EQ(view->NavPane()->UserSize().X, panels[0].width);
  // (It opens as small as it closed.)
  xid = qttest::Output("xdotool search --name '^Velmora' | head -n1");
  xid = xid.substr(0, xid.find('\n'));
  resize(1100, 800);
  EXPECT_TRUE(RunUntil([&] { return view->NavPane()->Width() == panels[0].width; }))
      << view->NavPane()->Width() << " in a large window";
  delete form;
  uni::FinalizeToolkit();
  velmora::FinalizeGlobals();
  velmora::SetCommandLine({});
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "main_window_qt"); }
