#include "velmora/shell/log_view_dlg.h"

#include "libs/typs/translation.h"
#include "platform/rtl/rtl_exception.h"
#include "velmora/shell/globals.h"

namespace velmora {

using namespace platform::vcl;
using namespace platform::win;

TLogViewDlg* TLogViewDlg::CreateNew(TComponent* AOwner, TLogDataSource* DataSource) {
  VELMORA_ASSERT(DataSource, "TLogViewDlg: CreateNew ADataSource is unassigned");
  return new TLogViewDlg(AOwner, DataSource);
}

TLogViewDlg::TLogViewDlg(TComponent* AOwner, TLogDataSource* DataSource) : TBaseDlg(AOwner, u"TLogViewDlg") {
  VELMORA_ASSERT(DataSource, "TLogViewDlg: CreateNew ADataSource is unassigned");
  SetCaption(typs::TranslateKey(u"[log-view-title]Log Messages"));
  SetBorderIcons(biSystemMenu | biMaximize);
  Position = TPosition::poMainFormCenter;
  KeyPreview = true;
  // The toolbar's buttons are named in the toolbar catalog: the project
  // list has no "refresh" or "filter" image.
  FLogView = new TLogView(this, DataSource, SharedImageLists().ToolbarImagesSmall.get());
  FLogView->SetParent(this);
  FLogView->SetAlign(TAlign::alClient);
  // At least the toolbar whole, the column headers and a few rows.
  RestoreSize(800, 500, 400, 250);
}

TLogViewDlg::~TLogViewDlg() = default;

bool TLogViewDlg::Execute() {
  Populate();
  Show();
  return true;
}

void TLogViewDlg::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE && Shift == 0) {
    Key = 0;
    Close();
    return;
  }
  if (Key == VK_F5 && Shift == 0) {
    Key = 0;
    FLogView->Refresh();
    return;
  }
  TBaseDlg::KeyDown(Key, Shift);
}

}  // namespace velmora
