// The template revisions, decision reasons, categories, columns and
// settings pages and the category dialog, on Qt and a real X server (Xvfb
// when there is no display), against a test-server process: photographed
// into build/screens/.
#include <gtest/gtest.h>

#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/pages/location_category_dlg.h"
#include "velmora/pages/page_location_categories.h"
#include "velmora/pages/page_location_columns.h"
#include "velmora/pages/page_reasons.h"
#include "velmora/pages/page_revisions.h"
#include "velmora/pages/page_settings.h"
#include "velmora/pages/reasons_editor.h"
#include "velmora/services/ws_revisions.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

using SettingsPagesOnQt = PagesOnQtTest;

// The download has to come before the page is opened, so that the page finds one revision already
// fetched when it builds its rows. The assertion on the list guards the access to its first
// element.
TEST_F(SettingsPagesOnQt, TemplateRevisionsPage) {
  velmora::TRevisions revisions;
  velmora::GetRevisions(revisions);
  ASSERT_FALSE(revisions.empty());
  ASSERT_TRUE(velmora::DownloadRevision(revisions[0]));  // one row offers Verify
  auto* page = Open<velmora::TRevisionsPage>();
  page->CheckAll()->FCheckBoxes.at(1)->SetState(layout::cbChecked);
  // The page's click handler is called directly, in place of a mouse click on the box.
  page->HandleCheckBoxClicked(page->CheckAll()->FCheckBoxes.at(1));
  PhotographLayout(Form->Handle(), "template-revisions-page.png");
  delete page;
}

TEST_F(SettingsPagesOnQt, DecisionReasonsPage) {
  auto* page = Open<velmora::TReasonsPage>();
  // Picks the second reason, so the list needs at least two. With exactly one selected,
  // UpdateButtons enables both Delete and Edit for the photograph.
  page->FWeldPassPanel->FListBox->GetItem(1)->SetSelected(true);
  page->FWeldPassPanel->UpdateButtons();
  PhotographLayout(Form->Handle(), "decision-reasons-page.png");
  delete page;
}

TEST_F(SettingsPagesOnQt, CategoriesPageAndDialog) {
  auto* page = Open<velmora::TLocationCategoriesPage>();
  PhotographLayout(Form->Handle(), "categories-page.png");
  // 0x00123456 is none of the preset colours, so the colour list gets an extra entry for it, at
  // the top.
  velmora::TLocationCategoryDialog dialog(nullptr, velmora::ltWeld, u"Safety", 0x00123456);
  bool shot = false;
  // Runs inside the modal loop of Execute, once the dialog is the active form. The flag is set
  // before the photograph, so that a nested idle call returns at once.
  Application->OnIdle = [&](TObject*, bool&) {
    if (shot || Screen->ActiveForm() != &dialog) return;
    shot = true;
    dialog.FColor->ComboBox()->SetDroppedDown(true);
    PhotographLayout(dialog.Handle(), "category-dialog.png");
    dialog.FColor->ComboBox()->SetDroppedDown(false);
    // Ends the modal loop; without it Execute would go on waiting for input.
    dialog.SetModalResult(mrCancel);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);  // keeps the idle handler called
  dialog.Execute();
  KillTimer(nullptr, timer);
  // The handler refers to local variables of this test, so it must be gone before they are.
  Application->OnIdle = nullptr;
  EXPECT_TRUE(shot);
  delete page;
}

TEST_F(SettingsPagesOnQt, ColumnsAndSettingsPages) {
  auto* columns = Open<velmora::TLocationColumnsPage>();
  PhotographLayout(Form->Handle(), "columns-page.png");
  // Both photographs are of the same form, so the first page goes before the second opens.
  delete columns;
  auto* settings = Open<velmora::TSettingsPage>();
  PhotographLayout(Form->Handle(), "settings-page.png");
  delete settings;
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "settings_pages_qt"); }
