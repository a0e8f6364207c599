// The weld, bond, all-welds and quick-welds pages and the add-many and
// nugget dialogs on Qt and a real X server (Xvfb when there is no display),
// against a test-server process: photographed into build/screens/.
#include <gtest/gtest.h>

#include "libs/uni/src/uni_stddialogs.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/vcl/vcl_edit_text.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_textfield.h"
#include "velmora/pages/dlg_add_locations.h"
#include "velmora/pages/dlg_calculate_nugget.h"
#include "velmora/pages/page_all_welds.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_quick_collection_welds.h"
#include "velmora/pages/page_welds.h"
#include "velmora/services/dm_quick_collection.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

// A part's page, made as the navigation makes it for the part.
template <class TPage>
class TPartPage : public TPage {
 public:
  explicit TPartPage(int32_t PartId) {
    this->FEntityId = PartId;
    this->Build();
  }
};

class LocationPagesOnQt : public PagesOnQtTest {
 protected:
  template <class TPage>
  TPage* OpenPart(int32_t partId) {
    auto* page = new TPartPage<TPage>(partId);
    page->SetParent(Form);
    page->Show();
    page->Update();
    page->Populate();
    return page;
  }
};

TEST_F(LocationPagesOnQt, WeldAndBondPages) {
  auto* welds = OpenPart<velmora::TWeldsPage>(1);
  welds->Grid()->SelectLocations({11, 12});
  RunFor(800);
  PhotographLayout(Form->Handle(), "welds-page.png");
  delete welds;
  auto* bonds = OpenPart<velmora::TBondsPage>(3);
  bonds->Grid()->SelectLocations({21});
  RunFor(800);
  PhotographLayout(Form->Handle(), "bonds-page.png");
  delete bonds;
}

// A megabyte pasted into a weld's name cell: the cell's editor keeps the
// name and its balloon says what the field takes and how long the paste is.
TEST_F(LocationPagesOnQt, ACellRefusesALargePasteInItsBalloon) {
  platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
  auto* welds = OpenPart<velmora::TWeldsPage>(1);
  RunFor(600);
  platform::vcl::Clipboard().SetAsText(String(1 << 20, u'x'));
  static velmora::TLocationGrid* grid;
  static String kept, said;
  grid = welds->Grid();
  SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const HWND edit = grid->EditWnd();
    if (!edit) return;
    SendMessageW(edit, platform::vcl::WM_PASTE, 0, 0);
    RunFor(600);
    if (platform::vcl::TBalloonHint* b = uni::CurrentBalloonHint()) {
      said = b->Description;
      if (b->Window()) Photograph(b->Window()->Handle(), "cell-paste-refused-balloon.png", 10);
    }
    kept.resize(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1);
    kept.resize(static_cast<size_t>(GetWindowTextW(edit, kept.data(), static_cast<int>(kept.size()))));
    PostMessageW(edit, WM_CHAR, 27, 0);
  });
  grid->PerformEdit(grid->Row(0), grid->MainColumn());
  EXPECT_EQ(kept, u"W-101");
  EXPECT_EQ(said, u"This field takes at most 255 characters; the pasted text has 1,048,576.");
  uni::HideBalloonHint();
  platform::vcl::SetTextTooLongHandler(nullptr);
  delete welds;
}

TEST_F(LocationPagesOnQt, AllWeldsAndQuickWeldsPages) {
  auto* all = Open<velmora::TAllWeldsPage>();
  RunFor(800);
  PhotographLayout(Form->Handle(), "all-welds-page.png");
  delete all;
  velmora::AddWeldsToQuickCollection({11, 14});
  auto* quick = Open<velmora::TQuickCollectionWeldsPage>();
  RunFor(800);
  PhotographLayout(Form->Handle(), "quick-welds-page.png");
  delete quick;
  velmora::RemoveWeldsFromQuickCollection({11, 14});
}

TEST_F(LocationPagesOnQt, AddManyAndNuggetDialogs) {
  // A first name whose names exist: the preview names them and Create is off.
  velmora::TAddLocationsDialog addMany(velmora::ltWeld, {u"Weld 003"});
  addMany.FName->Edit()->SetText(u"Weld 001");
  addMany.UpdateFormSize();
  addMany.Show();
  RunFor(600);
  PhotographLayout(addMany.Handle(), "add-many-dialog.png");
  addMany.Hide();
  velmora::TCalculateNuggetDialog nugget;
  nugget.Show();
  RunFor(600);
  PhotographLayout(nugget.Handle(), "nugget-dialog.png");
  nugget.Hide();
}

}  // namespace
int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "location_pages_qt"); }
