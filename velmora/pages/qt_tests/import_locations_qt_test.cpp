// The weld import dialog on Qt and a real X server (Xvfb when there is no
// display), against a test-server process: a pasted table with its columns
// assigned from the header row and one bad row, photographed into
// build/screens/; the summary of its import names that row and why.
#include <gtest/gtest.h>

#include "platform/vcl/vcl_clipbrd.h"
#include "velmora/pages/dlg_import_locations.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_presets.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

using ImportOnQt = PagesOnQtTest;

TEST_F(ImportOnQt, WeldImportDialog) {
  velmora::FetchPresets();
  Clipboard().SetAsText(
      u"name\tstack_front\tstack_back\tdiameter_min\tdiameter_target\trobot\tpreset_id\tLine\n"
      u"W-501\t0.8\t1.2\t4.5\t5.5\tR12\tDefault steel\t3\n"
      u"W-502\t0.8\tthick\t4.5\t5.5\tR12\t\t3\n"
      u"W-503\t1\t1\t4\t5\tR14\tCoated sheets\t4\n");
  velmora::TWelds welds;
  velmora::GetPartWelds(1, welds);
  velmora::TImportWeldsDlg dlg(nullptr, 1, welds);
  bool shot = false, summaryShot = false;
  String summary;
  Application->OnIdle = [&](TObject*, bool&) {
    TCustomForm* active = Screen->ActiveForm();
    if (!shot && active == &dlg) {
      shot = true;
      RunFor(600);
      PhotographLayout(dlg.Handle(), "weld-import-dialog.png");
      // Import: the summary names the row it refused and why.
      dlg.ImportBtn()->Click();
      dlg.SetModalResult(mrCancel);
    } else if (shot && !summaryShot && active && active != &dlg) {
      summaryShot = true;
      RunFor(600);
      for (int i = 0; i < active->ComponentCount(); ++i)
        if (auto* l = dynamic_cast<TLabel*>(active->Components(i))) summary += l->Caption();
      active->SetModalResult(mrOk);
    }
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);  // keeps the idle handler called
  EXPECT_FALSE(dlg.Execute());
  KillTimer(nullptr, timer);
  Application->OnIdle = nullptr;
  EXPECT_TRUE(shot);
  EXPECT_TRUE(summaryShot);
  EXPECT_NE(summary.find(u"Row 1, W-502: Back Plate: "), String::npos) << platform::rtl::StringToUtf8(summary);
  EXPECT_EQ(dlg.ImportControl()->DescriptorCount(), 7);
  EXPECT_EQ(dlg.ImportControl()->Rows()[1]->ValidationStatus, velmora::ivsBad);
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "import_locations_qt"); }
