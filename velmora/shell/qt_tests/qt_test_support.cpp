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

namespace {

// The screen's density as our windows use it: 2 on a screen of twice the
// density (QT_SCALE_FACTOR=2 without the pinned display), else 1.
int ScreenScale() {
  const char* pin = std::getenv("VELMORA_PIN_DISPLAY");
  if (pin && *pin && std::string(pin) != "0") return 1;
  return QGuiApplication::primaryScreen()->devicePixelRatio() >= 1.5 ? 2 : 1;
}

}  // namespace

QImage SavePhotograph(const QImage& Screen, HWND Window, const char* Name) {
  RECT r;
  GetWindowRect(Window, &r);
  QImage picture = Screen.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::filesystem::create_directories(VELMORA_SCREENS_DIR);
  // At twice the density the picture is name-2x.png beside name.png.
  std::string name = Name;
  const bool twice = ScreenScale() == 2;
  if (twice && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
    name = name.substr(0, name.size() - 4) + "-2x.png";
  const std::string path = std::string(VELMORA_SCREENS_DIR) + "/" + name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
  // The same window at twice the density is twice the size, within a pixel
  // or two (when the 1x run has left its picture).
  if (twice) {
    QImage one(QString::fromStdString(std::string(VELMORA_SCREENS_DIR) + "/" + Name));
    if (!one.isNull()) {
      EXPECT_LE(std::abs(picture.width() - 2 * one.width()), 2) << name << ": " << one.width() << " at 1x";
      EXPECT_LE(std::abs(picture.height() - 2 * one.height()), 2) << name << ": " << one.height() << " at 1x";
    }
  }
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
  // As the main form: the window first, so that the font has the screen's density.
  form->HandleNeeded();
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
