// The algorithm presets page with its dialog and the synchronization page
// with a simulated memory stick, on Qt and a real X server (Xvfb when there
// is no display), against a test-server process: photographed into
// build/screens/.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "libs/typs/environment.h"
#include "libs/uni/src/uni_listbox.h"
#include "platform/sys/tests/fake_storage_tree.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/globals.h"
#include "velmora/main_form.h"
#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_algorithm_presets_items.h"
#include "velmora/pages/page_devices.h"
#include "velmora/pages/page_devices_items.h"
#include "velmora/preset_dlg.h"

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

void Photograph(HWND window, const char* name) {
  RECT r;
  GetWindowRect(window, &r);
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  QImage picture = shot.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::filesystem::create_directories(VELMORA_SCREENS_DIR);
  const std::string path = std::string(VELMORA_SCREENS_DIR) + "/" + name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
}

class PagesOnQt : public ::testing::Test {
 protected:
  void SetUp() override {
    velmora::ReplaceWebService(
        std::make_unique<velmora::TWSInstance>(platform::rtl::Utf8ToString(FServer.Base()), false, 0));
    std::unique_ptr<velmora::TUser> user;
    ASSERT_TRUE(velmora::GetWebService()->LoginToWebService(u"admin", u"admin", user));
    velmora::SetSignedInUser(std::move(user));
    Form = new TForm(nullptr);
    Form->SetCaption(u"Velmora");
    Form->SetBounds(40, 40, 1000, 640);
    Form->Canvas().Font().Assign(Form->Font());
    velmora::BuildSharedImageLists(Form->Canvas().TextHeight(u"Wg"));
    Form->Show();
  }
  // Builds a page on the form and populates it, as the main view does.
  template <class T>
  T* Open() {
    velmora::TBasePage* page = velmora::TBasePage::CreateNew(T::Class(), nullptr);
    page->SetParent(Form);
    page->Show();
    page->Update();
    page->Populate();
    return static_cast<T*>(page);
  }
  void TearDown() override {
    delete Form;
    velmora::FinalizeGlobals();
  }
  qov::TTestServerProcess FServer;
  TForm* Form = nullptr;
};

TEST_F(PagesOnQt, AlgorithmPresetsPageAndDialog) {
  auto* page = Open<velmora::TAlgorithmPresetsPage>();
  RunFor(800);
  uni::TUniListBox* list = page->FPresetListBox;
  ASSERT_EQ(list->ItemCount(), 2);
  list->SelectItemByClick(list->GetItem(0), 0);
  RunFor(800);
  Photograph(Form->Handle(), "algorithm-presets-page.png");

  // The dialog, photographed from inside its modal loop.
  bool shot = false;
  Application->OnIdle = [&](TObject*, bool&) {
    if (shot) return;
    auto* d = dynamic_cast<velmora::TPresetDialog*>(Screen->ActiveForm());
    if (!d) return;
    shot = true;
    RunFor(600);
    Photograph(d->Handle(), "preset-dialog.png");
    d->SetModalResult(mrCancel);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);  // keeps the idle handler called
  page->HandleEdit();
  KillTimer(nullptr, timer);
  Application->OnIdle = nullptr;
  EXPECT_TRUE(shot);
}

TEST_F(PagesOnQt, SynchronizationPageWithAStick) {
  platform::sys::testing::FakeStorageTree tree;
  tree.Add(platform::sys::testing::FakeStorageTree::Stick("sdb", 16, "STICK"));
  auto* page = Open<velmora::TDevicesPage>();
  page->FDiskSpace = [](platform::rtl::StringView, uint64_t& f, uint64_t& t) {
    f = 3000000000ull, t = 8000000000ull;
    return true;
  };
  for (int i = 0; i < 50 && page->FDeviceListView->ItemCount() == 0; ++i) RunFor(100);
  ASSERT_EQ(page->FDeviceListView->ItemCount(), 1);
  RunFor(800);
  Photograph(Form->Handle(), "synchronization-page.png");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display: nothing to test\n");
    return 0;
  }
  // Fresh folders: the run must not read or write the user's settings.
  std::string dir = std::filesystem::temp_directory_path() / ("presets_sync_qt_" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir + "/config").c_str(), 1);
  typs::InitAppPaths();
  if (!platform::win::InstallQtBackend(argc, argv)) return 1;
  int rc = RUN_ALL_TESTS();
  std::filesystem::remove_all(dir);
  return rc;
}
