// Cursors the program installs on the screen under numbers of its own.
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_cursors.h"

namespace vcltest {
namespace {

class TBox : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
};

TEST(ScreenTest, InstalledCursorsReplaceStandardOnesAndShowOverControls) {
  Headless()->SetAutoAdvance(true);
  constexpr TCursor crHandGrab = 10;
  HCURSOR grab = LoadCursorW(nullptr, IDC_SIZEALL);
  HCURSOR hand = LoadCursorW(nullptr, IDC_CROSS);
  EXPECT_EQ(Screen->Cursors(crHandPoint), LoadCursorW(nullptr, IDC_HAND));
  Screen->SetCursors(crHandGrab, grab);
  Screen->SetCursors(crHandPoint, hand);
  EXPECT_EQ(Screen->Cursors(crHandGrab), grab);
  EXPECT_EQ(Screen->Cursors(crHandPoint), hand);

  TTestHost host(nullptr);
  host.SetBounds(0, 0, 200, 100);
  auto* box = new TBox(&host);
  box->SetParent(&host);
  box->SetBounds(0, 0, 100, 100);
  box->Cursor = crHandGrab;
  ShowWindow(host.Handle(), SW_SHOW);
  Pump();
  InjectMouseMove(POINT{50, 50});
  Pump();
  EXPECT_EQ(GetCursor(), grab);

  // A null handle gives the number back to the standard cursor.
  Screen->SetCursors(crHandPoint, nullptr);
  Screen->SetCursors(crHandGrab, nullptr);
  EXPECT_EQ(Screen->Cursors(crHandPoint), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(Screen->Cursors(crHandGrab), LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace
}  // namespace vcltest
