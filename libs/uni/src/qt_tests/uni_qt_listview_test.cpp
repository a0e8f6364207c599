// A report view, an editable grid with an open editor and a tree, shown by
// the Qt backend on a real X server and photographed from the screen: the
// picture is written as screens/uni_listview.png in the build folder for a
// person to look at, and a few of its pixels are checked.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/uni/src/uni_listview.h"
#include "libs/uni/src/uni_treeview.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/win/win_qt.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;
using platform::rtl::IntToStr;

// Row texts pick from these names with N % 8, so the divisor in GetText must stay equal to the
// number of entries here.
const char16_t* const kParts[] = {u"Left sill", u"Right sill", u"A-pillar", u"B-pillar", u"Roof rail",
                                  u"Floor pan", u"Door ring", u"Tailgate"};

// The first column's text is fixed at construction: row 3 becomes W-1021, from 1000 + 3 * 7. Texts
// of columns 1 to 3 are computed from N whenever they are asked for.
class TWeldRow : public uni::TUniListItem {
 public:
  TWeldRow(uni::TCustomUniListView* v, int i) : TUniListItem(v, u"W-" + IntToStr(1000 + i * 7)), N(i) {}
  int N;
  void GetText(uni::TUniListColumn* c, bool e, String& t) override {
    // A null column counts as column 0 and so ends in the default branch, which gives the base
    // class's text.
    switch (c ? c->Index() : 0) {
      case 1: t = kParts[N % 8]; break;
      // The remainder keeps the time between 40 and 89: row 3 gives 40 + 39 = 79 ms, row 4 gives
      // 40 + 52 % 50 = 42 ms.
      case 2: t = IntToStr(40 + (N * 13) % 50) + u" ms"; break;
      case 3: t = N % 3 ? u"Good" : u"Check"; break;
      default: TUniListItem::GetText(c, e, t);
    }
  }
};

class TGrid : public uni::TUniListView {
 public:
  using TUniListView::TUniListView;
  // The third column gets kind 3; the others, and a null column, get 0. The test opens its editor
  // in column 1, so with kind 0.
  int GetCellEditKind(uni::TCustomUniListItem*, uni::TUniListColumn* c) override {
    return c && c->Index() == 2 ? 3 : 0;
  }
};

// The grid and the tree ignore the returned pointer; the report keeps it, because its columns are
// grouped, sorted and used to find the header position later.
uni::TUniListColumn* Column(uni::TCustomUniListView* v, const String& caption, int width, bool spring = false) {
  auto* c = new uni::TUniListColumn(v);
  c->SetCaption(caption);
  c->SetWidth(width);
  c->SetSpring(spring);
  return c;
}

TEST(UniQtListViewTest, ReportGridAndTreeOnTheScreen) {
  auto* form = new TForm(nullptr);
  form->SetCaption(u"Lists, grid and tree");
  form->SetBounds(20, 20, 900, 560);

  auto* report = new uni::TUniListView(form);
  report->SetParent(form);
  report->SetBounds(8, 8, 520, 300);
  report->SetMultiSelect(true);
  report->BeginUpdate();
  auto* weld = Column(report, u"Weld", 90);
  auto* part = Column(report, u"Part", 120, true);
  auto* time = Column(report, u"Time", 80);
  auto* result = Column(report, u"Result", 80);
  auto* g = new uni::TUniHeaderGroup(report, u"Measurement");
  time->SetHeaderGroup(g);
  result->SetHeaderGroup(g);
  for (int i = 0; i < 30; ++i) new TWeldRow(report, i);
  report->SetLayout(uni::ullReport);
  report->SetHeaderGroupsVisible(true);
  report->EndUpdate();
  part->SetColumnSorting(uni::ucsUp);
  weld->SetColumnSorting(uni::ucsOff);
  // Two rows can be selected together because multi-selection was switched on above.
  report->GetItem(3)->SetSelected(true);
  report->GetItem(4)->SetSelected(true);

  auto* grid = new TGrid(form);
  grid->SetParent(form);
  grid->SetBounds(536, 8, 356, 300);
  grid->BeginUpdate();
  Column(grid, u"Weld", 90);
  Column(grid, u"Part", 120, true);
  Column(grid, u"Decision", 100);
  for (int i = 0; i < 12; ++i) new TWeldRow(grid, i);
  grid->SetLayout(uni::ullGrid);
  grid->EndUpdate();

  auto* tree = new uni::TUniTreeView(form);
  tree->SetParent(form);
  tree->SetBounds(8, 316, 884, 236);
  tree->BeginUpdate();
  Column(tree, u"Product", 300, true);
  tree->SetTreeLayout(uni::utlReport);
  for (int p = 0; p < 3; ++p) {
    auto* prod = new uni::TUniTreeNode(tree->Root(), u"Body in white " + IntToStr(p + 1));
    for (int gr = 0; gr < 3; ++gr) {
      auto* group = new uni::TUniTreeNode(prod, u"Group " + IntToStr(gr + 1));
      for (int k = 0; k < 2; ++k) new uni::TUniTreeNode(group, u"Part " + IntToStr(k + 1));
    }
    // Just the first product and its first group are opened, so the picture has both open and
    // closed nodes at the two upper levels.
    if (p == 0) {
      prod->SetExpanded(true);
      prod->GetItem(0)->SetExpanded(true);
    }
  }
  tree->EndUpdate();

  form->Show();
  // The hot column of the report's header.
  POINT hp{weld->DisplayLeft() + 20, report->HeaderHeight() - 6};
  // Two copies are needed: hp stays in the header's client coordinates for the mouse message, and
  // hs becomes a screen position for the cursor.
  POINT hs = hp;
  ClientToScreen(report->HeaderWnd(), &hs);
  SetCursorPos(hs.x, hs.y);
  // The move is sent, not posted, so the header has handled it before the editor is started below.
  SendMessageW(report->HeaderWnd(), WM_MOUSEMOVE, 0, MAKELPARAM(hp.x, hp.y));

  RECT fr;
  GetWindowRect(form->Handle(), &fr);
  QImage shot;
  bool taken = false;
  // The grid's editor runs its own loop; the picture is taken from a timer
  // inside it, and then the editor is ended with Esc.
  static auto* state = new std::function<void()>();
  *state = [&] {
    // The timer keeps firing until it is killed. A tick before the editor's window exists does
    // nothing and leaves the work to the next tick; one after the shot must not take another.
    if (taken || !grid->EditWnd()) return;
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    taken = true;
    // Esc is posted so that this callback returns before the editor handles the key and closes.
    PostMessageW(grid->EditWnd(), WM_CHAR, 27, 0);
  };
  // A timer procedure is a plain function pointer, so the lambda may capture nothing. It reaches
  // the test's locals through the static state pointer.
  UINT_PTR timer = SetTimer(nullptr, 0, 400, [](HWND, UINT, UINT_PTR, DWORD) { (*state)(); });
  grid->SetFocus();
  grid->SetFocusedItem(grid->GetItem(2), grid->GetColumn(1));
  // The request is posted and starts the editor from the message loop below, when the timer is
  // already running.
  PostMessageW(grid->Handle(), uni::WM_EDITFOCUSEDCELL, 0, 0);
  DWORD end = GetTickCount() + 60000;
  while (!taken && GetTickCount() < end) Application->HandleMessage();
  // The callback holds references to this test's locals, so the timer must stop before the test
  // can return, and ASSERT_TRUE on the next line may do that.
  KillTimer(nullptr, timer);
  ASSERT_TRUE(taken);

  // The shot covers the screen, so the form's window rectangle can be used as it is to cut the
  // form out.
  QImage picture = shot.copy(fr.left, fr.top, fr.right - fr.left, fr.bottom - fr.top);
  std::string dir = std::string(VELMORA_SHOT_DIR) + "/screens";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/uni_listview.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
  // The hot header column's orange bar.
  POINT bar{weld->DisplayLeft() + 20, report->HeaderHeight() - 2};
  // This point has the same x as the mouse position but lies 2 pixels above the header's bottom
  // edge. The header window must still exist for the conversion, which is why the form is deleted
  // last.
  ClientToScreen(report->HeaderWnd(), &bar);
  EXPECT_EQ(shot.pixel(bar.x, bar.y), qRgb(224, 128, 0));
  delete form;
}

}  // namespace

int main(int argc, char** argv) { return qttest::RunTestsOnQt(argc, argv); }
