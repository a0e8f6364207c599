// The template revisions, decision reasons, categories, columns and
// settings pages and the category dialog, on Qt and a real X server (Xvfb
// when there is no display), against a test-server process: photographed
// into build/screens/.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "libs/typs/environment.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/globals.h"
#include "velmora/main_form.h"
#include "velmora/pages/location_category_dlg.h"
#include "velmora/pages/page_location_categories.h"
#include "velmora/pages/page_location_columns.h"
#include "velmora/pages/page_reasons.h"
#include "velmora/pages/page_revisions.h"
#include "velmora/pages/page_settings.h"
#include "velmora/pages/reasons_editor.h"
#include "velmora/ws_revisions.h"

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

class SettingsPagesOnQt : public ::testing::Test {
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

TEST_F(SettingsPagesOnQt, TemplateRevisionsPage) {
  velmora::TRevisions revisions;
  velmora::GetRevisions(revisions);
  ASSERT_FALSE(revisions.empty());
  ASSERT_TRUE(velmora::DownloadRevision(revisions[0]));  // one row offers Verify
  auto* page = Open<velmora::TRevisionsPage>();
  page->CheckAll()->FCheckBoxes.at(1)->SetState(layout::cbChecked);
  page->HandleCheckBoxClicked(page->CheckAll()->FCheckBoxes.at(1));
  RunFor(800);
  Photograph(Form->Handle(), "template-revisions-page.png");
  delete page;
}

TEST_F(SettingsPagesOnQt, DecisionReasonsPage) {
  auto* page = Open<velmora::TReasonsPage>();
  page->FWeldPassPanel->FListBox->GetItem(1)->SetSelected(true);
  page->FWeldPassPanel->UpdateButtons();
  RunFor(800);
  Photograph(Form->Handle(), "decision-reasons-page.png");
  delete page;
}

TEST_F(SettingsPagesOnQt, CategoriesPageAndDialog) {
  auto* page = Open<velmora::TLocationCategoriesPage>();
  RunFor(800);
  Photograph(Form->Handle(), "categories-page.png");
  velmora::TLocationCategoryDialog dialog(nullptr, velmora::ltWeld, u"Safety", 0x00123456);
  bool shot = false;
  Application->OnIdle = [&](TObject*, bool&) {
    if (shot || Screen->ActiveForm() != &dialog) return;
    shot = true;
    dialog.FColor->ComboBox()->SetDroppedDown(true);
    RunFor(600);
    Photograph(dialog.Handle(), "category-dialog.png");
    dialog.FColor->ComboBox()->SetDroppedDown(false);
    dialog.SetModalResult(mrCancel);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);  // keeps the idle handler called
  dialog.Execute();
  KillTimer(nullptr, timer);
  Application->OnIdle = nullptr;
  EXPECT_TRUE(shot);
  delete page;
}

TEST_F(SettingsPagesOnQt, ColumnsAndSettingsPages) {
  auto* columns = Open<velmora::TLocationColumnsPage>();
  RunFor(800);
  Photograph(Form->Handle(), "columns-page.png");
  delete columns;
  auto* settings = Open<velmora::TSettingsPage>();
  RunFor(800);
  Photograph(Form->Handle(), "settings-page.png");
  delete settings;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display: nothing to test\n");
    return 0;
  }
  // Fresh folders: the run must not read or write the user's settings.
  std::string dir = std::filesystem::temp_directory_path() / ("settings_pages_qt_" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir + "/config").c_str(), 1);
  typs::InitAppPaths();
  if (!platform::win::InstallQtBackend(argc, argv)) return 1;
  int rc = RUN_ALL_TESTS();
  std::filesystem::remove_all(dir);
  return rc;
}
