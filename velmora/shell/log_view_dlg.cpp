#include "velmora/shell/log_view_dlg.h"

#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_exception.h"
#include "velmora/shell/globals.h"

namespace velmora {

using namespace platform::vcl;
using namespace platform::win;

namespace {

// The window the log tells of its trims (made and ended on the window
// thread).
TLogViewDlg* GPurgedNoticeOwner = nullptr;

}  // namespace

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
  // The trim at the start runs behind the window and may end while the rows
  // show: their count then changes under them.
  typs::SetEventLogPurgedNotice([window = Handle()] { PostMessageW(window, UM_LOG_PURGED, 0, 0); });
  GPurgedNoticeOwner = this;
}

TLogViewDlg::~TLogViewDlg() {
  // A window made later told the log to tell it instead.
  if (GPurgedNoticeOwner != this) return;
  typs::SetEventLogPurgedNotice(nullptr);
  GPurgedNoticeOwner = nullptr;
}

void TLogViewDlg::Dispatch(TMessage& Message) {
  if (Message.Msg == UM_LOG_PURGED) {
    // Rows shown, and the count, may be gone: the newest are shown anew.
    // Nothing shown yet: showing reads them anyway.
    if (FLogView->ListView()->ItemCount() > 0) FLogView->Refresh();
    return;
  }
  TBaseDlg::Dispatch(Message);
}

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
