#include "velmora/shell/qt_tests/qt_test_support.h"

#include <unistd.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/typs/environment.h"
#include "platform/win/win_qt.h"
#include "velmora/pages/page_devices.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"

namespace shellqt {

int RunTestsOnQt(int argc, char** argv, const char* Name) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display: nothing to test\n");
    return 0;
  }
  const std::string dir =
      std::filesystem::temp_directory_path() / (std::string(Name) + "_" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir + "/config").c_str(), 1);
  typs::InitAppPaths();
  if (!platform::win::InstallQtBackend(argc, argv)) return 1;
  velmora::TDevicesPage::Install();
  const int rc = RUN_ALL_TESTS();
  // What the tests left in the globals goes while its folders still stand.
  velmora::FinalizeGlobals();
  std::filesystem::remove_all(dir);
  return rc;
}

void RunFor(DWORD ms) {
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  const DWORD end = GetTickCount() + ms;
  while (GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);
}

QImage SavePhotograph(const QImage& Screen, HWND Window, const char* Name) {
  RECT r;
  GetWindowRect(Window, &r);
  QImage picture = Screen.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::filesystem::create_directories(VELMORA_SCREENS_DIR);
  const std::string path = std::string(VELMORA_SCREENS_DIR) + "/" + Name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
  return picture;
}

QImage Photograph(HWND Window, const char* Name) {
  return SavePhotograph(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), Window, Name);
}

void UseTestServer(const qov::TTestServerProcess& Server) {
  velmora::ReplaceWebService(
      std::make_unique<velmora::TWSInstance>(platform::rtl::Utf8ToString(Server.Base()), false, 0));
}

bool SignInAsAdministrator() {
  std::unique_ptr<velmora::TUser> user;
  if (!velmora::GetWebService()->LoginToWebService(u"admin", u"admin", user)) return false;
  velmora::SetSignedInUser(std::move(user));
  return true;
}

TForm* NewMainForm(int Width, int Height) {
  auto* form = new TForm(nullptr);
  form->SetCaption(u"Velmora");
  form->SetBounds(40, 40, Width, Height);
  form->Canvas().Font().Assign(form->Font());
  velmora::BuildSharedImageLists(form->Canvas().TextHeight(u"Wg"));
  return form;
}

void PagesOnQtTest::SetUp() {
  UseTestServer(FServer);
  ASSERT_TRUE(SignInAsAdministrator());
  Form = NewMainForm();
  Form->Show();
}

velmora::TBasePage* PagesOnQtTest::OpenPage(velmora::TPageClass PageClass) {
  velmora::TBasePage* page = velmora::TBasePage::CreateNew(PageClass, nullptr);
  page->SetParent(Form);
  page->Show();
  page->Update();
  page->Populate();
  return page;
}

void PagesOnQtTest::TearDown() {
  delete Form;
  velmora::FinalizeGlobals();
}

}  // namespace shellqt
