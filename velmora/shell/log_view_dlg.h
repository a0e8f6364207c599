// The window of the event-log viewer: created once at start-up, shown
// without blocking from the Help menu, refreshed each time it is shown. It
// keeps its size in the interface settings.
#pragma once

#include "velmora/shell/base_dlg.h"
#include "velmora/shell/log_view.h"

namespace velmora {

// Posted to the window when the log's trim removed rows.
constexpr unsigned UM_LOG_PURGED = 0x7FB;

class TLogViewDlg : public TBaseDlg {
 public:
  // The data source is not owned and must outlive the window.
  static TLogViewDlg* CreateNew(platform::vcl::TComponent* AOwner, TLogDataSource* DataSource);
  TLogViewDlg(platform::vcl::TComponent* AOwner, TLogDataSource* DataSource);
  ~TLogViewDlg() override;

  // Reloads the newest rows and shows the window; always true.
  bool Execute() override;
  void Populate() { FLogView->Refresh(); }
  TLogView* LogView() const { return FLogView; }

 protected:
  void KeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override;
  void Dispatch(platform::vcl::TMessage& Message) override;

 private:
  TLogView* FLogView = nullptr;
};

}  // namespace velmora
