// The log viewer and the users page on Qt and a real X server (Xvfb when
// there is no display): photographed into build/screens/.
#include <gtest/gtest.h>

#include <filesystem>

#include "libs/typs/eventlog.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/log_view_dlg.h"
#include "velmora/shell/main_form.h"
#include "velmora/pages/page_users.h"
#include "velmora/shell/qt_tests/qt_test_support.h"
#include "velmora/services/ws_users.h"

namespace {

using namespace shellqt;

TEST(AdminViewsOnQt, LogViewer) {
  const std::string db = std::filesystem::temp_directory_path() / ("admin_views_log_" + std::to_string(getpid()));
  typs::OpenEventLog(db);
  typs::WriteLogEntry(typs::llInfo, u"main", u"Starting Application", u"version: 4.2");
  for (int i = 1; i <= 30; ++i)
    typs::WriteLogEntry(i % 4 ? typs::llWarn : typs::llError, i % 2 ? u"DATA" : u"net",
                        u"Request " + platform::rtl::IntToStr(i) + u" took longer than expected",
                        u"GET /parts/" + platform::rtl::IntToStr(i * 7) + u"\\r\\nstatus: 200");
  // The shared image lists at the size of the screen's text, as the main
  // form builds them.
  delete NewMainForm();
  velmora::TAppLogDataSource source;
  auto* dlg = velmora::TLogViewDlg::CreateNew(nullptr, &source);
  dlg->Execute();
  RunFor(1500);
  Photograph(dlg->Handle(), "log-viewer.png");
  delete dlg;
  typs::CloseEventLog();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
}

TEST(AdminViewsOnQt, UsersPage) {
  qov::TTestServerProcess server;
  velmora::TWSInstance client(platform::rtl::Utf8ToString(server.Base()), true, 0);
  velmora::SetWebService(&client);
  ASSERT_TRUE(SignInAsAdministrator());
  // A main form: the shared image lists at the size of its text.
  TForm* host = NewMainForm(900, 600);
  host->SetCaption(u"Users");
  host->Show();
  std::unique_ptr<velmora::TBasePage> page(
      velmora::TBasePage::CreateNew(velmora::TUsersPage::Class(), nullptr));
  page->SetParent(host);
  page->Show();
  page->Update();
  page->Populate();
  static_cast<velmora::TUsersPage*>(page.get())->SelectUser(2);
  RunFor(1500);
  Photograph(host->Handle(), "users-page.png");
  page.reset();
  delete host;
  velmora::SetSignedInUser(nullptr);
  velmora::SetWebService(nullptr);
  velmora::ClearUserGroups();
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "admin_views_qt"); }
