// The algorithm presets page with its dialog and the synchronization page
// with a simulated memory stick, on Qt and a real X server (Xvfb when there
// is no display), against a test-server process: photographed into
// build/screens/.
#include <gtest/gtest.h>

#include "libs/uni/src/uni_listbox.h"
#include "platform/sys/tests/fake_storage_tree.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_algorithm_presets_items.h"
#include "velmora/pages/page_devices.h"
#include "velmora/pages/page_devices_items.h"
#include "velmora/pages/preset_dlg.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

using PagesOnQt = PagesOnQtTest;

TEST_F(PagesOnQt, AlgorithmPresetsPageAndDialog) {
  auto* page = Open<velmora::TAlgorithmPresetsPage>();
  RunFor(800);
  uni::TUniListBox* list = page->FPresetListBox;
  ASSERT_EQ(list->ItemCount(), 2);
  list->SelectItemByClick(list->GetItem(0), 0);
  RunFor(800);
  PhotographLayout(Form->Handle(), "algorithm-presets-page.png");

  // The dialog, photographed from inside its modal loop.
  bool shot = false;
  Application->OnIdle = [&](TObject*, bool&) {
    if (shot) return;
    auto* d = dynamic_cast<velmora::TPresetDialog*>(Screen->ActiveForm());
    if (!d) return;
    shot = true;
    RunFor(600);
    PhotographLayout(d->Handle(), "preset-dialog.png");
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
  PhotographLayout(Form->Handle(), "synchronization-page.png");
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "presets_sync_qt"); }
