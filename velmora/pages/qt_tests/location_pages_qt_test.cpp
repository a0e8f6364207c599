// The weld, bond, all-welds and quick-welds pages and the add-many and
// nugget dialogs on Qt and a real X server (Xvfb when there is no display),
// against a test-server process: photographed into build/screens/.
#include <gtest/gtest.h>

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
