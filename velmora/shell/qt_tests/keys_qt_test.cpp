// The program's keys on Qt and a real X server (Xvfb when there is no
// display), given as a user gives them: by the X server's keyboard, its
// layout set with setxkbmap (German, Polish), typed by xdotool through
// AltGr where the layout has the character there. The main window runs
// against a test-server process, signed in as the administrator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "libs/uni/src/uni_barviews.h"
#include "libs/uni/src/uni_startup.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/vcl/vcl_hints.h"
#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/controls/ctl_image_edit_display.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_locations.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/page_welds.h"
#include "velmora/services/ws_parts.h"
#include "velmora/controls/ctl_route_edit.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/ctl_search_pane.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/qt_tests/qt_test_support.h"
#include "velmora/shell/view_main.h"

namespace {

using namespace shellqt;
using platform::rtl::String;

class KeysOnQt : public ::testing::Test {
 protected:
  void SetUp() override {
    Layout("us");
    velmora::SetCommandLine({u"-url=" + platform::rtl::Utf8ToString(FServer.Base())});
    uni::InitializeToolkit();
    Main = new velmora::TfrmMain(nullptr);
    Main->Show();
    ASSERT_TRUE(RunUntil([&] { return Main->FViewMain && Main->FViewMain->Visible(); }));
    std::unique_ptr<velmora::TUser> user;
    ASSERT_TRUE(velmora::GetWebService()->LoginToWebService(u"admin", u"admin", user));
    Main->SignIn(std::move(user));
    // The window has the X server's keyboard: what xdotool types comes here.
    ASSERT_TRUE(WaitUntilOnScreen(Main->Handle()));
    Xdo("windowfocus --sync $(xdotool search --name '^Velmora' | head -n1)");
    RunFor(300);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    delete Main;
    Main = nullptr;
    uni::FinalizeToolkit();
    velmora::FinalizeGlobals();
    velmora::SetCommandLine({});
    Layout("us");
  }

  // The X server's keyboard layout, as the desktop's settings set it.
  static void Layout(const char* Name) {
    ASSERT_EQ(std::system((std::string("setxkbmap ") + Name).c_str()), 0);
  }
  // Keys from the X server's keyboard, then the loop until they are taken.
  static void Xdo(const std::string& Args) {
    ASSERT_EQ(std::system(("xdotool " + Args).c_str()), 0) << Args;
  }
  // (An editor or menu the keys leave open would hold the loop: after a
  // while Escape is given to it, and what the test sees then is wrong.)
  // True when that Escape was needed.
  bool Keys(const std::string& Args) {
    Xdo(Args);
    static bool running, escaped;
    running = true;
    escaped = false;
    UINT_PTR guard = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) {
      if (!running) return;
      escaped = true;
      std::system("xdotool key Escape");
    });
    RunUntilInputTaken(400);
    running = false;
    KillTimer(nullptr, guard);
    return escaped;
  }
  // The step, run once the condition holds while a modal loop waits.
  void WhenReady(std::function<bool()> Ready, std::function<void()> Step) {
    FStepDone = false;
    Application->OnIdle = [this, Ready = std::move(Ready), Step = std::move(Step)](TObject*, bool&) {
      if (FStepDone || !Ready()) return;
      FStepDone = true;
      Step();
    };
  }
  static velmora::TLocationRow* RowNamed(velmora::TLocationGrid* Grid, const String& Name) {
    for (int i = 0; i < Grid->ItemCount(); ++i)
      if (Grid->Row(i)->GetRowName() == Name) return Grid->Row(i);
    return nullptr;
  }
  // A click into a field of the property sheet (which opens its editor),
  // then the xdotool command given.
  bool ClickIntoField(velmora::TPropCtl* Sheet, velmora::TPropWidget* Field, const std::string& Then) {
    const platform::rtl::TRect r = Field->ContentRect();
    POINT p{(r.Left + r.Right) / 2 - Sheet->ScrollPos().X, (r.Top + r.Bottom) / 2 - Sheet->ScrollPos().Y};
    ClientToScreen(Sheet->Handle(), &p);
    return Keys("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1 && sleep 0.3 && xdotool " +
                Then);
  }
  velmora::TViewMain* View() const { return Main->FViewMain; }
  velmora::TBasePage* Page() const { return View()->CurrentPage(); }
  // The page of a node chosen in the tree, the keys left in the tree.
  template <class T>
  T* Choose(int32_t Id) {
    View()->NavTree()->SelectNode(T::Class(), Id, 0);
    RunFor(600);
    View()->NavTree()->SetFocus();
    RunFor(200);
    return dynamic_cast<T*>(Page());
  }
  // The requests that change data since the last call.
  std::vector<std::string> Changes() {
    std::vector<std::string> out;
    const auto log = nlohmann::json::parse(qov::ControlGet(FServer.Port(), "/_control/log"));
    for (size_t i = FLogStart; i < log.size(); ++i)
      if (log[i]["method"] != "GET") out.push_back(std::string(log[i]["method"]) + " " + std::string(log[i]["path"]));
    FLogStart = log.size();
    return out;
  }

  void AltF4DuringAWait(bool WindowManager);

  qov::TTestServerProcess FServer;
  velmora::TfrmMain* Main = nullptr;
  size_t FLogStart = 0;
  bool FStepDone = false;
};

// AltGr on a German and a Polish keyboard types its characters into a grid
// cell's editor and the editing goes on; "y" types "y". Releasing AltGr
// opens no menu, and "@" is no Ctrl+Q adding the weld to the quick
// collection.
TEST_F(KeysOnQt, AltGrTypesTheLayoutsCharactersIntoACell) {
  auto* page = Choose<velmora::TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  velmora::TLocationGrid* grid = page->Grid();
  velmora::TLocationColumn* robot = grid->ColumnByField(u"robot");
  auto row = [&]() -> velmora::TLocationRow* {
    for (int i = 0; i < grid->ItemCount(); ++i)
      if (grid->Row(i)->GetRowName() == u"W-103") return grid->Row(i);
    return nullptr;
  };
  ASSERT_NE(row(), nullptr);
  grid->SetFocus();
  grid->SetFocusedItem(row(), robot);
  RunFor(200);
  Changes();
  Layout("de");
  Keys("type --delay 40 'B3x@\xE2\x82\xACy' && xdotool key Return");
  EXPECT_EQ(row()->GetText(robot), u"B3x@\u20ACy");
  Layout("pl");
  Keys("type --delay 40 '\xC5\x82' && xdotool key Return");
  EXPECT_EQ(row()->GetText(robot), u"\u0142");
  EXPECT_EQ(Changes().size(), 2u);
  EXPECT_TRUE(grid->Focused());
}

// Ctrl with the plus and minus keys zooms the picture on every layout: on a
// German keyboard both lie elsewhere than on a US one and "+" is unshifted;
// the numeric pad's plus and minus zoom too.
TEST_F(KeysOnQt, PlusAndMinusZoomThePictureOnEveryLayout) {
  auto* page = Choose<velmora::TImagesPage>(1);
  ASSERT_NE(page, nullptr);
  velmora::TImageEditDisplay* display = page->ImageDisplay();
  ASSERT_TRUE(RunUntil([&] { return display->FullImageShown(); }));
  display->SetFocus();
  RunFor(200);
  for (const char* layout : {"de", "us", "pl"}) {
    SCOPED_TRACE(layout);
    Layout(layout);
    for (auto [plus, minus] : {std::pair{"ctrl+plus", "ctrl+minus"}, std::pair{"ctrl+KP_Add", "ctrl+KP_Subtract"}}) {
      SCOPED_TRACE(plus);
      const float zoom = display->EffectiveZoom();
      Keys(std::string("key ") + plus);
      EXPECT_GT(display->EffectiveZoom(), zoom);
      Keys(std::string("key ") + minus);
      EXPECT_FLOAT_EQ(display->EffectiveZoom(), zoom);
    }
  }
}

// Ctrl+A and Del pressed in the tree on a route's node: the stops stay; Del
// asks about the route itself (answered with Escape).
TEST_F(KeysOnQt, DelInTheTreeAsksAboutTheRouteAndKeepsItsStops) {
  Layout("de");
  auto* page = Choose<velmora::TRoutePage>(1);
  ASSERT_NE(page, nullptr);
  const int stops = page->RouteList()->ItemCount();
  ASSERT_GT(stops, 0);
  Changes();
  String asked;
  WhenReady([] { return Screen->ActiveForm() && Screen->ActiveForm() != Application->MainForm(); },
            [&] {
              asked = Screen->ActiveForm()->Caption();
              Xdo("key Escape");
            });
  Keys("key ctrl+a Delete");
  RunFor(600);
  EXPECT_TRUE(FStepDone);
  EXPECT_FALSE(asked.empty());
  EXPECT_TRUE(Changes().empty());
  page = dynamic_cast<velmora::TRoutePage*>(Page());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->RouteList()->ItemCount(), stops);
}

// A value a panel field refuses: the balloon says why. The first Escape
// closes the balloon only (the selection and the panel stay), the next
// leaves the field, and the one after is the page's and clears the
// selection.
TEST_F(KeysOnQt, EscapeAfterARefusedFieldClosesItsBalloonOnly) {
  Layout("de");
  auto* page = Choose<velmora::TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  page->Grid()->SelectLocations({11});
  RunFor(300);
  auto* section = dynamic_cast<velmora::TWeldPropertiesSection*>(page->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(section, nullptr);
  velmora::TLocationPropertyTextWidget* back = section->FPlateBack;
  const String before = back->Text();
  // A click into the field opens its editor; "abc" and Enter there.
  velmora::TPropCtl* sheet = page->PropertyPanel()->PropCtl();
  ClickIntoField(sheet, back, "type --delay 40 abc && xdotool key Return");
  EXPECT_EQ(back->Text(), before);
  ASSERT_NE(back->EditErrorHint(), nullptr);
  ASSERT_TRUE(back->EditErrorHint()->ShowingHint());
  Keys("key Escape");
  EXPECT_FALSE(back->EditErrorHint()->ShowingHint());
  EXPECT_EQ(page->Grid()->SelCount(), 1);
  EXPECT_EQ(back->Text(), before);
  EXPECT_EQ(sheet->KeyWidget(), back);
  Keys("key Escape");
  EXPECT_EQ(sheet->KeyWidget(), nullptr);
  EXPECT_EQ(page->Grid()->SelCount(), 1);
  Keys("key Escape");
  EXPECT_EQ(page->Grid()->SelCount(), 0);
}

// Escape after a refused field's balloon, also once the balloon has gone
// by itself: the keys stay in the field, and Shift+Tab goes on to the field
// before it, not to the grid.
TEST_F(KeysOnQt, EscapeAfterAFieldsBalloonLeavesTheKeysInTheField) {
  Layout("de");
  auto* page = Choose<velmora::TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  page->Grid()->SelectLocations({11});
  RunFor(300);
  auto* section = dynamic_cast<velmora::TWeldPropertiesSection*>(page->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(section, nullptr);
  velmora::TLocationPropertyTextWidget* back = section->FPlateBack;
  velmora::TPropCtl* sheet = page->PropertyPanel()->PropCtl();
  for (const char* wait : {"0", "3"}) {
    SCOPED_TRACE(std::string("Escape after ") + wait + " s");
    ClickIntoField(sheet, back, "type --delay 40 abc && xdotool key Return");
    ASSERT_NE(back->EditErrorHint(), nullptr);
    RunFor(std::atoi(wait) * 1000);
    Keys("key Escape");
    EXPECT_EQ(sheet->KeyWidget(), back);
    EXPECT_EQ(GetFocus(), sheet->Handle());
    Keys("key shift+Tab && sleep 0.3 && xdotool key Escape");
    EXPECT_NE(sheet->KeyWidget(), nullptr);
    EXPECT_NE(sheet->KeyWidget(), back);
    EXPECT_EQ(GetFocus(), sheet->Handle());
    EXPECT_FALSE(page->Grid()->Focused());
    EXPECT_EQ(page->Grid()->SelCount(), 1);
  }
}

// The Robot field by the keys, with two welds chosen: Shift+Tab leaves it
// for the category before it, whose chips then have the keys (Up moves
// among them, not Robot's caret); Enter in it ends the editing, the sheet
// keeps the keys and the next Shift+Tab, Down and Space open no editor
// in the grid: Shift+Tab goes on to the category.
TEST_F(KeysOnQt, ShiftTabAndEnterLeaveTheRobotField) {
  Layout("de");
  auto* page = Choose<velmora::TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  page->Grid()->SelectLocations({11, 12});
  RunFor(300);
  ASSERT_EQ(page->Grid()->SelCount(), 2);
  auto* section = dynamic_cast<velmora::TWeldPropertiesSection*>(page->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(section, nullptr);
  velmora::TPropCtl* sheet = page->PropertyPanel()->PropCtl();
  // A click into the field opens its editor; the keys after it in one go.
  auto clickThen = [&](velmora::TPropWidget* w, const std::string& Then) {
    const platform::rtl::TRect r = w->ContentRect();
    POINT p{(r.Left + r.Right) / 2 - sheet->ScrollPos().X, (r.Top + r.Bottom) / 2 - sheet->ScrollPos().Y};
    ClientToScreen(sheet->Handle(), &p);
    Keys("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1 && sleep 0.3 && xdotool " +
         Then);
  };
  clickThen(section->FRobotName, "key shift+Tab");
  EXPECT_EQ(sheet->EditWnd(), nullptr);
  EXPECT_EQ(sheet->KeyWidget(), section->FCategory);
  EXPECT_EQ(GetFocus(), sheet->Handle());
  Keys("key Escape");
  Changes();
  clickThen(section->FRobotName, "type --delay 40 R7 && xdotool key Return");
  EXPECT_EQ(sheet->EditWnd(), nullptr);
  EXPECT_FALSE(Changes().empty());
  EXPECT_EQ(section->FRobotName->Text(), u"R7");
  EXPECT_EQ(GetFocus(), sheet->Handle());
  EXPECT_TRUE(sheet->ShowsKeys(section->FRobotName));
  Keys("key shift+Tab");
  EXPECT_EQ(sheet->KeyWidget(), section->FCategory);
  EXPECT_EQ(GetFocus(), sheet->Handle());
  EXPECT_EQ(page->Grid()->EditWnd(), nullptr);
  EXPECT_EQ(page->Grid()->SelCount(), 2);
}

// A part made from the group page's content (Ctrl+N, a name with AltGr's
// "@", Return; the server slow to answer): the new part's page has the
// keys, the first Tab goes on among its links, the first F6 moves the keys
// to the tree and the next one back to the page.
TEST_F(KeysOnQt, KeysGoOnAfterCreatingAPartFromTheGroupPage) {
  Layout("de");
  auto* group = Choose<velmora::TGroupPage>(1);
  ASSERT_NE(group, nullptr);
  Keys("key F6");
  ASSERT_TRUE(group->Content()->Focused());
  String asked;
  WhenReady([] { return Screen->ActiveForm() && Screen->ActiveForm() != Application->MainForm(); },
            [&] {
              asked = Screen->ActiveForm()->Caption();
              Xdo("sleep 0.5 && xdotool key ctrl+a && xdotool type --delay 40 'Tür@1' && xdotool key Return");
            });
  ASSERT_EQ(qov::ControlGet(FServer.Port(), "/_control/rule?method=POST&path=/parts&delay=1500"), "ok");
  Keys("key ctrl+n");
  RunFor(800);
  EXPECT_TRUE(FStepDone);
  auto* part = dynamic_cast<velmora::TPartPage*>(Page());
  ASSERT_NE(part, nullptr);
  EXPECT_FALSE(asked.empty());
  EXPECT_TRUE(part->Content()->Focused());
  const auto* first = part->Content()->Flow()->FocusedLink();
  Keys("key Tab");
  EXPECT_NE(part->Content()->Flow()->FocusedLink(), first) << "the first Tab did not move on";
  Keys("key F6");
  EXPECT_TRUE(View()->NavTree()->Focused());
  Keys("key F6");
  EXPECT_TRUE(part->Content()->Focused());
}

// On a German keyboard: F6 from the tree into a weld grid with nothing
// selected lands on its first row, and digits typed there edit the framed
// cell; F5 keeps the keys on the row and cell they were on.
TEST_F(KeysOnQt, TheGridsKeysLandOnItsFirstRowAndStayThroughF5) {
  Layout("de");
  auto* page = Choose<velmora::TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  velmora::TLocationGrid* grid = page->Grid();
  ASSERT_EQ(grid->SelCount(), 0);
  auto named = [&](const String& Name) -> velmora::TLocationRow* {
    for (int i = 0; i < grid->ItemCount(); ++i)
      if (grid->Row(i)->GetRowName() == Name) return grid->Row(i);
    return nullptr;
  };
  Keys("key F6");
  ASSERT_TRUE(grid->Focused());
  EXPECT_EQ(grid->FocusedItem(), grid->GetItem(0));
  ASSERT_TRUE(grid->CanEdit(grid->FocusedItem(), grid->FocusedColumn()));

  grid->SetFocusedItem(named(u"W-102"), grid->ColumnByField(u"robot"));
  RunFor(200);
  Keys("key F5");
  page = dynamic_cast<velmora::TWeldsPage*>(Page());
  ASSERT_NE(page, nullptr);
  grid = page->Grid();
  ASSERT_TRUE(grid->Focused());
  Keys("type --delay 40 '42' && xdotool key Return");
  ASSERT_NE(named(u"W-102"), nullptr);
  EXPECT_EQ(named(u"W-102")->GetText(grid->ColumnByField(u"robot")), u"42");
}

// Save As on a part from the tree (Ctrl+E), given up in the file dialog with
// Escape: the keys are back in the tree, and the first Down moves on.
TEST_F(KeysOnQt, TheFirstArrowAfterAGivenUpSaveAsMovesInTheTree) {
  Layout("de");
  ASSERT_NE(Choose<velmora::TPartPage>(1), nullptr);
  velmora::TNavTree* tree = View()->NavTree();
  ASSERT_TRUE(tree->Focused());
  velmora::TNavNode* before = tree->FirstSelectedNavNode();
  ASSERT_NE(before, nullptr);
  // The dialog holds the loop until the Escape given after a while.
  EXPECT_TRUE(Keys("key ctrl+e")) << "no file dialog opened";
  RunFor(300);
  EXPECT_TRUE(tree->Focused());
  Keys("key Down");
  EXPECT_NE(tree->FirstSelectedNavNode(), before) << "the first Down did not move in the tree";
}

// Alt+F4 while the window waits on a call, its keys given at different
// moments around the wait (with a window manager, it takes Alt+F4 itself
// and asks to close): the window stays, and afterwards a click on a cell
// and typing edit the cell - Alt is not left down, no menu bar waits for
// the keys. The wait is the test's own call, or with a window manager also
// F5's reading the page again, whose keys given meanwhile are kept for the
// page (without one, F4 is such a key too, and closes the window after the
// wait as asked).
void KeysOnQt::AltF4DuringAWait(bool WindowManager) {
  Layout("de");
  auto* page = Choose<velmora::TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  velmora::TLocationGrid* grid = page->Grid();
  auto row = [&]() -> velmora::TLocationRow* {
    for (int i = 0; i < grid->ItemCount(); ++i)
      if (grid->Row(i)->GetRowName() == u"W-103") return grid->Row(i);
    return nullptr;
  };
  ASSERT_NE(row(), nullptr);
  // A point on the screen of the row's first cell holding a number.
  uni::TUniListColumn* column = nullptr;
  auto cell = [&]() -> POINT {
    RECT client;
    GetClientRect(grid->Handle(), &client);
    for (int y = client.top + 2; y < client.bottom; y += 3)
      for (int x = client.left + 2; x < client.right; x += 3) {
        uni::TUniListColumn* c = nullptr;
        uni::TCustomUniListItem* i = nullptr;
        if (grid->HitTest(x, y, c, i) && c && i == row() && !row()->GetText(c).empty() &&
            row()->GetText(c)[0] >= u'0' && row()->GetText(c)[0] <= u'9') {
          column = c;
          POINT p{x + 6, y};
          ClientToScreen(grid->Handle(), &p);
          return p;
        }
      }
    ADD_FAILURE() << "the row is not shown";
    return POINT{0, 0};
  };
  struct TCase {
    const char* what;
    bool altBefore;    // Alt goes down before the wait, else during it
    bool altUpDuring;  // and comes up during the wait, else after it
    bool refresh;      // the wait is F5's, else the test's own call
  };
  const TCase cases[] = {
      {"Alt before the wait, up during it", true, true, false},
      {"Alt before the wait, up after it", true, false, false},
      {"Alt during the wait, up during it", false, true, false},
      {"Alt during the wait, up after it", false, false, false},
      {"F5, Alt during the wait, up during it", false, true, true},
      {"F5, Alt during the wait, up after it", false, false, true},
  };
  // The row chosen first (its welds' details are read then).
  const POINT first = cell();
  Keys("mousemove " + std::to_string(first.x) + " " + std::to_string(first.y) + " click 1");
  RunFor(600);
  int n = 0;
  for (const TCase& c : cases) {
    if (c.refresh && !WindowManager) continue;
    SCOPED_TRACE(c.what);
    const std::string hold = "altf4-" + std::to_string(++n);
    // The part's read: the test's call, or the page's own after F5.
    ASSERT_EQ(qov::ControlGet(FServer.Port(), "/_control/rule?method=GET&path=/parts/1&hold=" + hold), "ok");
    Changes();
    if (c.altBefore) {
      Xdo("keydown alt");
      RunFor(300);
    }
    // The keys come from the X server while the call waits, then its answer.
    std::atomic<bool> answered{false};
    std::thread keys([&] {
      for (int i = 0; i < 200; ++i) {
        const auto log = nlohmann::json::parse(qov::ControlGet(FServer.Port(), "/_control/log"));
        if (log.size() > FLogStart && log.back()["path"] == "/parts/1") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      std::system(c.altBefore ? "xdotool key F4" : "xdotool keydown alt key F4");
      if (c.altUpDuring) std::system("xdotool keyup alt");
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      qov::ControlGet(FServer.Port(), "/_control/release?name=" + hold);
      answered = true;
    });
    // The window manager's close request gives F5's wait up, as Escape
    // would: the page it was making goes, said so, and F5 makes it again.
    std::vector<String> said;
    if (c.refresh) {
      Main->OnShowUpdateError = [&](const String& m) { said.push_back(m); };
      Xdo("key F5");
      RunUntil([&] { return answered.load(); });
      RunFor(600);
    } else {
      EXPECT_NE(velmora::GetPart(1), nullptr);
    }
    keys.join();
    // (The menu bar's keyboard loop, opened as by Alt alone, would hold
    // the keys here.)
    EXPECT_FALSE(Keys(c.altUpDuring ? "sleep 0" : "keyup alt")) << "a menu took the keys";
    ASSERT_TRUE(IsWindowVisible(Main->Handle()));
    EXPECT_GE(GetKeyState(VK_MENU), 0);
    if (c.refresh) {
      Main->OnShowUpdateError = nullptr;
      ASSERT_EQ(Page(), nullptr) << "the wait was given up";
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said[0].find(u"was given up. Press F5 to make it again."), String::npos);
      // The keys went from the page that went to the tree, where F5 acts.
      EXPECT_EQ(GetFocus(), View()->NavTree()->Handle());
      Keys("key F5");
      ASSERT_TRUE(RunUntil([&] { return Page() != nullptr; }));
      RunFor(300);
      page = dynamic_cast<velmora::TWeldsPage*>(Page());
      ASSERT_NE(page, nullptr);
      grid = page->Grid();
    }
    const POINT p = cell();
    const std::string text = std::to_string(n + 1);
    Keys("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1 && sleep 0.3 && xdotool type " +
         text + " && xdotool key Return");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(row()->GetText(column).substr(0, 1), platform::rtl::Utf8ToString(text));
  }
}

TEST_F(KeysOnQt, AltF4DuringAWaitLeavesNoAltBehind) { AltF4DuringAWait(false); }

// The same under a real window manager, which takes Alt+F4 for itself: the
// window sees Alt go down and up, never F4, and is asked to close instead.
TEST_F(KeysOnQt, AltF4TakenByTheWindowManagerDuringAWaitLeavesNoAltBehind) {
  qttest::TWindowManager wm;
  if (!wm.Running()) GTEST_SKIP() << "no window manager";
  // Framed by it, the window has the keyboard again.
  ASSERT_TRUE(RunUntil([&] {
    return qttest::Output("xprop -root _NET_CLIENT_LIST").find("window id") != std::string::npos;
  }));
  RunFor(300);
  Xdo("windowactivate --sync $(xdotool search --name '^Velmora' | head -n1)");
  RunFor(300);
  AltF4DuringAWait(true);
}

// On the bond panel, with a German keyboard: however a field's editing ends
// (Enter, Escape, a refused value with Tab), the field keeps the keys with
// its mark shown. The letters typed next reach no grid (no bond renamed,
// nothing sent), and Shift+Tab goes on to the field before it.
TEST_F(KeysOnQt, AFieldKeepsTheKeysHoweverItsEditingEnds) {
  Layout("de");
  auto* page = Choose<velmora::TBondsPage>(3);
  ASSERT_NE(page, nullptr);
  page->Grid()->SelectLocations({22});  // B-302
  RunFor(300);
  ASSERT_EQ(page->Grid()->SelCount(), 1);
  auto* section = dynamic_cast<velmora::TBondPropertiesSection*>(page->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(section, nullptr);
  ASSERT_NE(section->FRobotName, nullptr);
  velmora::TPropCtl* sheet = page->PropertyPanel()->PropCtl();
  const String name = page->Grid()->Row(0)->GetRowName();
  struct TCase {
    const char* Name;
    velmora::TLocationPropertyTextWidget* Field;
    velmora::TLocationPropertyTextWidget* Before;
    std::string Typing;
    String Shown;  // the field's text afterwards; empty: the old one
    bool FromGrid;  // reached by Tab from the grid rather than a click
  };
  const TCase cases[] = {
      {"Tab from the grid, Enter", section->FRobotName, section->FPlateBack,
       "type --delay 40 rb && xdotool key Return", u"rb", true},
      {"Enter", section->FRobotName, section->FPlateBack, "type --delay 40 km && xdotool key Return", u"km", false},
      {"Escape", section->FRobotName, section->FPlateBack, "type --delay 40 xy && xdotool key Escape", u"", false},
      {"refused, Tab", section->FPlateBack, section->FPlateFront, "type --delay 40 abc && xdotool key Tab", u"", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const String old = c.Field->Text();
    const platform::rtl::TRect r = c.Field->ContentRect();
    POINT p{(r.Left + r.Right) / 2 - sheet->ScrollPos().X, (r.Top + r.Bottom) / 2 - sheet->ScrollPos().Y};
    ClientToScreen(sheet->Handle(), &p);
    Changes();
    if (c.FromGrid) {
      // Into the sheet's first field, then on by its fields and chips.
      page->Grid()->SetFocus();
      RunFor(200);
      Keys("key --delay 300 Tab Tab Tab Tab Tab Tab && sleep 0.3 && xdotool " + c.Typing);
    } else {
      Keys("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1 && sleep 0.3 && xdotool " +
           c.Typing);
    }
    EXPECT_EQ(sheet->EditWnd(), nullptr);
    EXPECT_EQ(c.Field->Text(), c.Shown.empty() ? old : c.Shown);
    EXPECT_EQ(GetFocus(), sheet->Handle());
    EXPECT_EQ(sheet->KeyWidget(), c.Field);
    EXPECT_TRUE(sheet->ShowsKeys(c.Field));
    Changes();
    Keys("type --delay 40 km");
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(page->Grid()->EditWnd(), nullptr);
    EXPECT_EQ(page->Grid()->Row(0)->GetRowName(), name);
    // Shift+Tab opens the field before; Escape there leaves the keys on it.
    Keys("key shift+Tab && sleep 0.3 && xdotool key Escape");
    EXPECT_EQ(sheet->KeyWidget(), c.Before);
    EXPECT_EQ(GetFocus(), sheet->Handle());
    EXPECT_EQ(page->Grid()->SelCount(), 1);
    EXPECT_TRUE(Changes().empty());
    if (c.Field->EditErrorHint()) c.Field->EditErrorHint()->HideHint();
  }
}

// On a German keyboard, Alt+E or Ctrl+F pressed in a grid cell's editor
// with a changed value while the server holds the save: the value is saved,
// then the Edit menu or the search opens, as with no editor open.
TEST_F(KeysOnQt, AMenuKeyOrShortcutEndingACellEditActsAfterTheSave) {
  Layout("de");
  auto* page = Choose<velmora::TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  velmora::TLocationGrid* grid = page->Grid();
  velmora::TLocationColumn* robot = grid->ColumnByField(u"robot");
  auto row = [grid] { return RowNamed(grid, u"W-103"); };
  ASSERT_NE(row(), nullptr);
  const auto saves = [&] {
    size_t n = 0;
    for (const auto& r : nlohmann::json::parse(qov::ControlGet(FServer.Port(), "/_control/log")))
      if (r["path"] == "/welds/update") ++n;
    return n;
  };
  struct TCase {
    const char* Key;
    const char* Menu;  // the menu that opens, or none for the search
  } cases[] = {{"alt+e", "Edit"}, {"ctrl+f", nullptr}};
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    View()->HideSearchPane();
    grid->SetFocus();
    grid->SetFocusedItem(row(), robot);
    RunFor(200);
    const std::string hold = "menukey-" + std::to_string(++n);
    ASSERT_EQ(qov::ControlGet(FServer.Port(), "/_control/rule?path=/welds/update&count=1&hold=" + hold), "ok");
    const size_t before = saves();
    // The menu bar, noted while it has the keys (the menu open, or only
    // the bar's first menu selected); Escape then takes a level away.
    static std::string opened;
    static velmora::TViewMain* view;
    opened.clear();
    view = View();
    const UINT_PTR watch = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
      uni::TUBView* v = view->Menu()->View();
      if (!(v->State() & uni::uvstModal)) return;
      if (opened.empty() && v->OpenViewer())
        opened = platform::rtl::StringToUtf8(v->OpenViewer()->Item()->Caption());
      else if (opened.empty() && v->Selected())
        opened = platform::rtl::StringToUtf8(v->Selected()->Item()->Caption()) + " selected";
      std::system("xdotool key Escape");
    });
    std::thread release([&] {
      for (int i = 0; i < 200 && saves() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      qov::ControlGet(FServer.Port(), "/_control/release?name=" + hold);
    });
    const std::string typed = "R" + std::to_string(n);
    const bool escaped = Keys("key F2 && xdotool type --delay 40 " + typed + " && xdotool key " + c.Key);
    release.join();
    RunFor(400);
    KillTimer(nullptr, watch);
    EXPECT_FALSE(escaped);
    EXPECT_EQ(row()->GetText(robot), platform::rtl::Utf8ToString(typed));
    if (c.Menu) {
      EXPECT_EQ(opened, c.Menu);
    } else {
      EXPECT_EQ(opened, "");
      EXPECT_TRUE(View()->SearchPane()->Visible());
    }
  }
}

// On a German keyboard, "99" typed into a Front Plate cell (which takes
// 0,10 to 30,00) and the editing ended by a key of the program's: the
// refusal shows with the editor open again on "99", and the key is dropped
// - the window answers, the search and the menus stay shut, nothing is
// sent.
TEST_F(KeysOnQt, AKeyEndingARefusedCellEditIsDroppedWithTheRefusalShown) {
  Layout("de");
  auto* page = Choose<velmora::TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  velmora::TLocationGrid* grid = page->Grid();
  velmora::TLocationColumn* front = grid->ColumnByField(u"stack_front");
  ASSERT_NE(front, nullptr);
  auto row = [grid] { return RowNamed(grid, u"W-103"); };
  ASSERT_NE(row(), nullptr);
  // What holds the loop a moment after the keys, noted; Escape then.
  static std::string editor, reason, other;
  static velmora::TLocationGrid* watched;
  static velmora::TViewMain* view;
  static platform::vcl::TCustomForm* main;
  watched = grid;
  view = View();
  main = Main;
  for (const char* key : {"ctrl+f", "F5", "F10", "alt+e", "ctrl+l"}) {
    SCOPED_TRACE(key);
    View()->HideSearchPane();
    grid->SetFocus();
    grid->SetFocusedItem(row(), front);
    RunFor(200);
    const String before = row()->GetText(front);
    Changes();
    editor.clear();
    reason.clear();
    other.clear();
    const UINT_PTR watch = SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR, DWORD) {
      if (HWND e = watched->EditWnd()) {
        if (!editor.empty()) return;
        std::u16string text(static_cast<size_t>(GetWindowTextLengthW(e)) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(e, text.data(), static_cast<int>(text.size()))));
        editor = platform::rtl::StringToUtf8(text);
        if (watched->EditingErrorHint() && watched->EditingErrorHint()->ShowingHint())
          reason = platform::rtl::StringToUtf8(watched->EditingErrorHint()->Description);
      } else if (view->Menu()->View()->State() & uni::uvstModal) {
        other = "the menu bar";
      } else if (Screen->ActiveForm() && Screen->ActiveForm() != main) {
        other = platform::rtl::StringToUtf8(Screen->ActiveForm()->Caption());
      } else {
        return;
      }
      std::system("xdotool key Escape");
    });
    Keys(std::string("key F2 && xdotool type --delay 40 99 && xdotool key ") + key);
    RunFor(800);
    KillTimer(nullptr, watch);
    EXPECT_EQ(editor, "99");
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(other, "");
    EXPECT_FALSE(View()->SearchPane()->Visible());
    EXPECT_EQ(grid->EditWnd(), nullptr);
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(row()->GetText(front), before);
    EXPECT_TRUE(grid->Focused());
  }
}

// A dead key and the letter after it on a German keyboard, and a compose
// sequence on a US one (the right Alt key composing), typed on a grid cell
// that is not being edited: its editor opens with the character they make,
// as with a plain letter, and Return saves it. Compose then Escape in an
// open editor gives up the sequence only.
TEST_F(KeysOnQt, DeadKeysAndComposeStartACellsEditing) {
  auto* page = Choose<velmora::TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  velmora::TLocationGrid* grid = page->Grid();
  velmora::TLocationColumn* robot = grid->ColumnByField(u"robot");
  auto row = [grid] { return RowNamed(grid, u"W-103"); };
  ASSERT_NE(row(), nullptr);
  struct TPlainUsAfter {
    ~TPlainUsAfter() { std::system("setxkbmap -option '' us"); }
  } plainAfter;
  struct TCase {
    const char* Layout;
    const char* Keys;
    const char16_t* Shown;
  } cases[] = {{"de", "dead_acute e 1", u"\u00E91"},
               {"de", "dead_circumflex o", u"\u00F4"},
               {"-option '' -option compose:ralt us", "Multi_key apostrophe e", u"\u00E9"},
               {"us", "x", u"x"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    Layout(c.Layout);
    grid->SetFocus();
    grid->SetFocusedItem(row(), robot);
    RunFor(200);
    Changes();
    EXPECT_FALSE(Keys(std::string("key --delay 60 ") + c.Keys + " && xdotool key Return"));
    EXPECT_EQ(row()->GetText(robot), c.Shown);
    EXPECT_EQ(Changes().size(), 1u);
  }
  // In an open editor, Compose then Escape gives up the sequence only: the
  // editing goes on with its text and Return saves it.
  Layout("-option '' -option compose:ralt us");
  grid->SetFocus();
  grid->SetFocusedItem(row(), robot);
  RunFor(200);
  Changes();
  EXPECT_FALSE(Keys("key --delay 60 a b Multi_key Escape c Return"));
  EXPECT_EQ(row()->GetText(robot), u"abc");
  EXPECT_EQ(Changes().size(), 1u);
}

// "SW-04321" typed into the search box a key every 60 ms while its first
// search waits for a slow server: the keys typed meanwhile are kept and
// follow in order, none is lost.
TEST_F(KeysOnQt, KeysTypedWhileASearchRunsAreKept) {
  Layout("de");
  View()->ShowSearchPane();
  RunFor(300);
  platform::vcl::TEdit* box = View()->SearchPane()->SearchBox();
  ASSERT_TRUE(box->Focused());
  ASSERT_EQ(qov::ControlGet(FServer.Port(), "/_control/rule?path=/search&count=1&delay=800"), "ok");
  // Typed while the window runs, as a person types.
  std::atomic<bool> typed{false};
  std::thread typing([&] {
    std::system("xdotool type --delay 60 SW-04321");
    typed = true;
  });
  RunUntil([&] { return typed.load(); });
  typing.join();
  RunFor(1500);
  EXPECT_EQ(box->Text(), u"SW-04321");
  EXPECT_TRUE(box->Focused());
  View()->HideSearchPane();
}

// F5 in the tree while the server is slow to answer its first read (the
// user's own rights), with Downs typed on as a person types: they follow
// the wait in order, and the tree ends two nodes further down.
TEST_F(KeysOnQt, DownsTypedDuringF5sWaitFollowIt) {
  Layout("de");
  velmora::TNavTree* tree = View()->NavTree();
  tree->SelectNode(velmora::THomePage::Class(), 0, 0);
  RunFor(600);
  tree->SetFocus();
  RunFor(200);
  ASSERT_TRUE(tree->Focused());
  velmora::TNavNode* home = tree->FirstSelectedNavNode();
  ASSERT_NE(home, nullptr);
  // Where two Downs end when nothing waits.
  Keys("key Down Down");
  velmora::TNavNode* twoDown = tree->FirstSelectedNavNode();
  ASSERT_NE(twoDown, home);
  Keys("key Home");
  ASSERT_EQ(tree->FirstSelectedNavNode(), home);
  ASSERT_EQ(qov::ControlGet(FServer.Port(), "/_control/rule?path=/users/self&count=1&delay=1500"), "ok");
  std::atomic<bool> typed{false};
  std::thread typing([&] {
    std::system("xdotool key F5 sleep 0.4 key Down sleep 0.3 key Down");
    typed = true;
  });
  RunUntil([&] { return typed.load(); });
  typing.join();
  RunUntilInputTaken(2500);
  velmora::TNavNode* now = tree->FirstSelectedNavNode();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now, twoDown) << "at " << platform::rtl::StringToUtf8(now->Caption());
  EXPECT_TRUE(tree->Focused());
}

// Shift+F10 and the menu key from the X server's keyboard open the users
// list's context menu at the user chosen, not at the screen's corner.
TEST_F(KeysOnQt, TheKeyboardOpensTheUsersMenuAtTheChosenUser) {
  View()->NavTree()->SelectNode(velmora::TUsersPage::Class(), 0, 0);
  RunFor(600);
  auto* users = dynamic_cast<velmora::TUsersPage*>(Page());
  ASSERT_NE(users, nullptr);
  users->SelectUser(3);
  users->FUserList->SetFocus();
  RunFor(300);
  ASSERT_NE(users->FUserList->FirstSelectedItem(), nullptr);
  for (const char* key : {"shift+F10", "Menu"}) {
    SCOPED_TRACE(key);
    static bool opened;
    static RECT at;
    opened = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
      for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        char16_t cls[32] = {};
        GetClassNameW(w, cls, 32);
        if (String(cls) != u"TUBPopupWindow" || !IsWindowVisible(w)) continue;
        opened = true;
        GetWindowRect(w, &at);
        KillTimer(nullptr, id);
        std::system("xdotool key Escape");
        return;
      }
    });
    Keys(std::string("key ") + key);
    KillTimer(nullptr, timer);
    ASSERT_TRUE(opened);
    POINT p{at.left + 2, at.top - 2};
    ScreenToClient(users->FUserList->Handle(), &p);
    EXPECT_EQ(users->FUserList->ItemAtClient(p.x, p.y), users->FUserList->FirstSelectedItem())
        << "menu at " << at.left << "," << at.top;
    EXPECT_TRUE(users->FUserList->Focused());
  }
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "keys_qt"); }
