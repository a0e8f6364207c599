// The log viewer and the users page on Qt and a real X server (Xvfb when
// there is no display): photographed into build/screens/.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"
#include "velmora/globals.h"
#include "velmora/log_view_dlg.h"
#include "velmora/main_form.h"
#include "velmora/pages/page_users.h"
#include "velmora/ws_users.h"
#include "tools/qov-test-server/qov_test_server_process.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;

// Runs the loop for a while, then grabs the window from the screen.
void Photograph(TCustomForm* form, const char* name) {
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  const DWORD end = GetTickCount() + 1500;
  while (GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  RECT r;
  GetWindowRect(form->Handle(), &r);
  QImage picture = shot.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::filesystem::create_directories(VELMORA_SCREENS_DIR);
  const std::string path = std::string(VELMORA_SCREENS_DIR) + "/" + name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
}

TEST(AdminViewsOnQt, LogViewer) {
  const std::string db = std::filesystem::temp_directory_path() / ("admin_views_log_" + std::to_string(getpid()));
  typs::OpenEventLog(db);
  typs::WriteLogEntry(typs::llInfo, u"main", u"Starting Application", u"version: 4.2");
  for (int i = 1; i <= 30; ++i)
    typs::WriteLogEntry(i % 4 ? typs::llWarn : typs::llError, i % 2 ? u"DATA" : u"net",
                        u"Request " + platform::rtl::IntToStr(i) + u" took longer than expected",
                        u"GET /parts/" + platform::rtl::IntToStr(i * 7) + u"\\r\\nstatus: 200");
  velmora::BuildSharedImageLists(16);
  velmora::TAppLogDataSource source;
  auto* dlg = velmora::TLogViewDlg::CreateNew(nullptr, &source);
  dlg->Execute();
  Photograph(dlg, "log-viewer.png");
  delete dlg;
  typs::CloseEventLog();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
}

TEST(AdminViewsOnQt, UsersPage) {
  qov::TTestServerProcess server;
  velmora::TWSInstance client(platform::rtl::Utf8ToString(server.Base()), true, 0);
  velmora::SetWebService(&client);
  std::unique_ptr<velmora::TUser> admin;
  ASSERT_TRUE(client.LoginToWebService(u"admin", u"admin", admin));
  velmora::SetSignedInUser(std::move(admin));
  velmora::BuildSharedImageLists(16);
  auto* host = new TForm(nullptr);
  host->SetCaption(u"Users");
  host->SetBounds(40, 40, 900, 600);
  host->Show();
  std::unique_ptr<velmora::TBasePage> page(
      velmora::TBasePage::CreateNew(velmora::TUsersPage::Class(), nullptr));
  page->SetParent(host);
  page->Show();
  page->Update();
  page->Populate();
  static_cast<velmora::TUsersPage*>(page.get())->SelectUser(2);
  Photograph(host, "users-page.png");
  page.reset();
  delete host;
  velmora::SetSignedInUser(nullptr);
  velmora::SetWebService(nullptr);
  velmora::ClearUserGroups();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display: nothing to test\n");
    return 0;
  }
  // Fresh folders: the run must not read or write the user's settings.
  std::string dir = std::filesystem::temp_directory_path() / ("admin_views_qt_" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir + "/config").c_str(), 1);
  typs::InitAppPaths();
  if (!platform::win::InstallQtBackend(argc, argv)) return 1;
  int rc = RUN_ALL_TESTS();
  velmora::FinalizeGlobals();
  std::filesystem::remove_all(dir);
  return rc;
}
