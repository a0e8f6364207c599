// Where the keys of a page act, on the headless backend against the test
// data server: a key typed into a text field edits the text, and the page's
// own keys act on its grid only when the grid has the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "velmora/controls/ctl_location_grid.h"
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_barviewers.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/vcl/vcl_hints.h"
#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_devices.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_route.h"
#include "velmora/controls/ctl_image_edit_display.h"
#include "velmora/controls/ctl_route_edit.h"
#include "velmora/pages/page_products.h"
#include "velmora/pages/page_reasons.h"
#include "velmora/pages/reasons_editor.h"
#include "velmora/pages/page_revisions.h"
#include "velmora/pages/page_settings.h"
#include "velmora/pages/page_users.h"
#include "velmora/shell/ctl_search_pane.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora {
namespace {

using namespace velmora::testing;

class PageKeysTest : public TSettingsPagesTest {
 protected:
  TLocationPage* OpenLocations(bool Bonds) {
    Page = OpenMainViewEntityPage(Main.get(), Bonds ? TBondsPage::Class() : TWeldsPage::Class(), Bonds ? 3 : 1);
    Pump();
    return dynamic_cast<TLocationPage*>(Page);
  }
  TLocationGrid* Grid() const { return dynamic_cast<TLocationPage*>(Page)->Grid(); }
  TLocationRow* RowNamed(const String& Name) {
    for (int i = 0; i < Grid()->ItemCount(); ++i)
      if (Grid()->Row(i)->GetRowName() == Name) return Grid()->Row(i);
    return nullptr;
  }
  // A question that should not come: noted and answered No. The step runs
  // only inside a modal loop; QuestionCame takes it back when none ran.
  void NoteAQuestion() {
    Question.clear();
    Then([this] {
      Question = DialogTexts();
      Key(VK_ESCAPE);
    });
  }
  bool QuestionCame() {
    const bool came = Script.empty();
    Script.clear();
    return came;
  }
  // Keys typed a moment from now, once the modal loop they are for waits.
  static void TypeSoon(std::function<void()> Keys) {
    static std::function<void()> pending;
    pending = std::move(Keys);
    platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
      platform::win::KillTimer(nullptr, id);
      pending();
    });
  }
  static void CtrlKey(int Vk) {
    HoldModifiers(ssCtrl, true);
    Key(Vk);
    HoldModifiers(ssCtrl, false);
  }

  // The weld page with W-101 selected: its property panel's first section.
  TWeldPropertiesSection* W101sProperties() {
    if (!OpenLocations(false)) return nullptr;
    Grid()->SelectLocations({RowNamed(u"W-101")->GetRowId()});
    Pump();
    return dynamic_cast<TWeldPropertiesSection*>(
        dynamic_cast<TLocationPage*>(Page)->PropertyPanel()->Sections()[0].get());
  }

  // The widget Tab leaves for another one, and Shift+Tab reaches from it:
  // the editable one before it on the sheet.
  static TPropWidget* EditableBefore(TPropCtl* sheet, TPropWidget* target) {
    TPropWidget* last = nullptr;
    for (int i = 0; i < sheet->SectionCount(); ++i)
      for (int b = 0; b < sheet->GetSection(i)->BlockCount(); ++b)
        for (int w = 0; w < sheet->GetSection(i)->Block(b)->WidgetCount(); ++w) {
          TPropWidget* x = sheet->GetSection(i)->Block(b)->Widget(w);
          if (x == target) return last;
          if (x->TabStop() && !x->Disabled() && (x->CanEdit() || x->TakesKeys())) last = x;
        }
    return last;
  }

  TNavTree* Tree() const { return Main->FViewMain->NavTree(); }
  TPageClass Current() const {
    TBasePage* p = Main->FViewMain->CurrentPage();
    return p ? p->PageClass() : nullptr;
  }
  bool FocusInPage() const {
    TBasePage* p = Main->FViewMain->CurrentPage();
    HWND f = GetFocus();
    return p && f && (f == p->Handle() || IsChild(p->Handle(), f));
  }
  // Escape a moment from now, for a menu that the next key opens.
  static void EscapeSoon() {
    platform::win::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
      platform::win::KillTimer(nullptr, id);
      Key(VK_ESCAPE);
    });
  }

  std::string Question;
};

// Typed into the search box or a property field, Ctrl+A, letters, Home and
// Del edit the text. Neither the page's own keys nor the shortcuts of the
// Edit menu (opened once, so that it holds the page's items) select, clear
// or delete the grid's rows from there. Welds and bonds alike.
TEST_F(PageKeysTest, KeysInATextFieldEditItsTextNotTheGrid) {
  StartMain();
  for (const bool bonds : {false, true}) {
    SCOPED_TRACE(bonds ? "bonds" : "welds");
    ASSERT_NE(OpenLocations(bonds), nullptr);
    TViewMain* view = Main->FViewMain;
    view->HandleEditMenuItemClicked(view->EditItem());
    const String name = bonds ? u"B-301" : u"W-101";
    Grid()->SelectLocations({RowNamed(name)->GetRowId()});
    Pump();
    ASSERT_EQ(Grid()->SelCount(), 1);

    // The search box.
    Grid()->SetFocus();
    Press('F', ssCtrl);
    TEdit* box = view->SearchPane()->SearchBox();
    ASSERT_TRUE(box->Focused());
    box->SetText(String());
    Type(u"P-2");
    Press('A', ssCtrl);
    Type(u"zzz");
    EXPECT_EQ(box->Text(), u"zzz");
    EXPECT_EQ(Grid()->SelCount(), 1);
    Press('A', ssCtrl);
    Press('X', ssCtrl);
    EXPECT_EQ(box->Text(), u"");
    Press('V', ssCtrl);
    Press('V', ssCtrl);
    EXPECT_EQ(box->Text(), u"zzzzzz");
    Press(VK_HOME);
    NoteAQuestion();
    Press(VK_DELETE);
    Pump();
    EXPECT_FALSE(QuestionCame()) << Question;
    EXPECT_EQ(box->Text(), u"zzzzz");
    EXPECT_EQ(Grid()->SelCount(), 1);
    EXPECT_EQ(Grid()->ItemCount(), bonds ? 2 : 3);

    // A property field: its editor takes the same keys; Enter writes what
    // they made of the text to the selected row.
    auto* panel = dynamic_cast<TLocationPage*>(Page)->PropertyPanel();
    ASSERT_NE(panel, nullptr);
    TLocationPropertyTextWidget* robot = nullptr;
    if (bonds)
      robot = dynamic_cast<TBondPropertiesSection*>(panel->Sections()[0].get())->FRobotName;
    else
      robot = dynamic_cast<TWeldPropertiesSection*>(panel->Sections()[0].get())->FRobotName;
    ASSERT_NE(robot, nullptr);
    ClearLog();
    NoteAQuestion();
    TypeSoon([] {
      CtrlKey('A');
      InjectText(u"R55");
      Key(VK_HOME);
      Key(VK_DELETE);
      Key(VK_RETURN);
    });
    robot->Edit();
    Pump();
    EXPECT_FALSE(QuestionCame()) << Question;
    EXPECT_EQ(Grid()->SelCount(), 1);
    ASSERT_NE(RowNamed(name), nullptr);
    EXPECT_EQ(RowNamed(name)->GetText(Grid()->ColumnByField(u"robot")), u"55");

    // A text field placed on the page itself: the page's keys preview it.
    auto* field = new TEdit(Page);
    field->SetParent(Page);
    field->SetBounds(0, 0, 120, 24);
    field->SetFocus();
    Pump();
    Type(u"abc");
    Press('A', ssCtrl);
    Type(u"d");
    NoteAQuestion();
    Press(VK_DELETE);
    Press(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(QuestionCame()) << Question;
    EXPECT_EQ(field->Text(), u"d");
    EXPECT_EQ(Grid()->SelCount(), 1);
    delete field;

    // On the grid the same keys are the page's.
    Grid()->SetFocus();
    Pump();
    Press('A', ssCtrl);
    Pump();
    EXPECT_EQ(Grid()->SelCount(), Grid()->ItemCount());
  }
}

// The tree has the keyboard once signed in: the arrows open the pages and
// the focus stays in the tree; Right, + and Enter expand a node, Left and -
// collapse it (and Left, Right move to the parent and the first child);
// Shift+F10 and the menu key open the node's context menu.
TEST_F(PageKeysTest, TheTreeFromTheKeyboard) {
  StartMain();
  Pump();
  ASSERT_EQ(Current(), THomePage::Class());
  EXPECT_TRUE(Tree()->Focused());
  Press(VK_DOWN);
  Pump();
  EXPECT_NE(Current(), THomePage::Class());
  EXPECT_TRUE(Tree()->Focused());
  Press(VK_DOWN);
  Pump();
  EXPECT_EQ(Current(), TRevisionsPage::Class());
  EXPECT_TRUE(Tree()->Focused());
  // Down to Settings, a node with children.
  TNavNode* settings = Tree()->FindNode(TSettingsPage::Class(), 0);
  ASSERT_NE(settings, nullptr);
  for (int i = 0; i < 5 && Current() != TSettingsPage::Class(); ++i) {
    Press(VK_DOWN);
    Pump();
  }
  ASSERT_EQ(Current(), TSettingsPage::Class());
  settings->SetExpanded(false);
  struct Step {
    int Key;
    TShiftState Shift;
    bool Expanded;
  } steps[] = {{VK_RIGHT, 0, true},        {VK_LEFT, 0, false},     {VK_ADD, 0, true},
               {VK_SUBTRACT, 0, false},   {VK_OEM_PLUS, ssShift, true}, {VK_OEM_MINUS, 0, false},
               {VK_RETURN, 0, true}};
  for (const Step& st : steps) {
    Press(st.Key, st.Shift);
    Pump();
    EXPECT_EQ(settings->Expanded(), st.Expanded) << st.Key;
    EXPECT_EQ(Current(), TSettingsPage::Class()) << st.Key;
  }
  Press(VK_RIGHT);  // expanded: to the first child
  Pump();
  EXPECT_EQ(Tree()->FirstSelectedNavNode()->Parent(), settings);
  EXPECT_TRUE(Tree()->Focused());
  Press(VK_LEFT);  // a leaf: to its parent
  Pump();
  EXPECT_EQ(Current(), TSettingsPage::Class());

  // The context menu of the Products node from the keyboard.
  Tree()->SelectNode(TProductsPage::Class(), 0, 0);
  Pump();
  Tree()->SetFocus();
  for (const bool menuKey : {false, true}) {
    SCOPED_TRACE(menuKey ? "menu key" : "Shift+F10");
    Main->FViewMain->TreePopupMenu()->Items()->Clear();
    EscapeSoon();
    if (menuKey)
      Press(VK_APPS);
    else
      Press(VK_F10, ssShift);
    Pump();
    EXPECT_GT(Main->FViewMain->TreePopupMenu()->Items()->Count(), 0);
    EXPECT_TRUE(Tree()->Focused());
  }
}

// F6 moves between the tree and the page; the program's shortcuts work from
// the tree; Shift+Tab round the page comes back to the tree.
TEST_F(PageKeysTest, F6AndTabReachTheTreeAndThePage) {
  StartMain();
  Tree()->SelectNode(TRevisionsPage::Class(), 0, 0);
  Pump();
  Tree()->SetFocus();
  Press(VK_F6);
  Pump();
  EXPECT_TRUE(FocusInPage());
  Press(VK_F6);
  Pump();
  EXPECT_TRUE(Tree()->Focused());
  Press('4', ssCtrl | ssShift);
  Pump();
  EXPECT_EQ(Current(), TUsersPage::Class());
  // From the page, Shift+Tab goes round it to the tree.
  Main->FViewMain->CurrentPage()->SetFocus();
  Pump();
  ASSERT_TRUE(FocusInPage());
  for (int i = 0; i < 20 && !Tree()->Focused(); ++i) {
    Press(VK_TAB, ssShift);
    Pump();
  }
  EXPECT_TRUE(Tree()->Focused());

  // A page of links shows the focus on its first link, and Enter opens it.
  Tree()->SelectNode(THomePage::Class(), 0, 0);
  Pump();
  Tree()->SetFocus();
  Press(VK_F6);
  Pump();
  auto* links = dynamic_cast<layout::TRichContentControl*>(TWinControl::FindControl(GetFocus()));
  ASSERT_NE(links, nullptr);
  ASSERT_NE(links->Flow()->FocusedLink(), nullptr);
  EXPECT_EQ(links->Flow()->FocusedLink(), links->Flow()->Links[0]);
  Press(VK_TAB);
  Pump();
  EXPECT_EQ(links->Flow()->FocusedLink(), links->Flow()->Links[1]);
  Press(VK_RETURN);
  Pump();
  EXPECT_NE(Current(), THomePage::Class());
}

// Downs typed on in the tree faster than the pages they open load are not
// lost: six given at once from Home end where six given one by one do, and
// the tree keeps the keys.
TEST_F(PageKeysTest, DownsTypedAheadInTheTreeAreNotLost) {
  StartMain();
  Pump();
  ASSERT_EQ(Current(), THomePage::Class());
  ASSERT_TRUE(Tree()->Focused());
  for (int i = 0; i < 6; ++i) Press(VK_DOWN);
  Pump();
  const TPageClass sixDown = Current();
  Press(VK_HOME);
  Pump();
  ASSERT_EQ(Current(), THomePage::Class());
  for (int i = 0; i < 6; ++i) Key(VK_DOWN);
  Pump();
  EXPECT_EQ(Current(), sixDown);
  EXPECT_TRUE(Tree()->Focused());
}

// The picture of the images and route pages has keys of its own (the
// arrows, Del, the zoom keys): Tab, Shift+Tab and F6 reach it without a
// click. The keys go through the page as the eye does, the picture first,
// then the filter and the list below it, and round to the tree.
TEST_F(PageKeysTest, TabAndF6ReachThePictureOfTheImagesAndRoutePages) {
  StartMain();
  for (const bool route : {false, true}) {
    SCOPED_TRACE(route ? "route page" : "images page");
    Tree()->SelectNode(route ? TRoutePage::Class() : TImagesPage::Class(), 1, 0);
    Pump();
    std::vector<TWinControl*> expected;
    if (auto* r = dynamic_cast<TRoutePage*>(Main->FViewMain->CurrentPage()))
      expected = {r->ImageDisplay(), r->LocationListFilters(), r->LocationList(), r->RouteList()};
    else if (auto* i = dynamic_cast<TImagesPage*>(Main->FViewMain->CurrentPage()))
      expected = {i->ImageDisplay(), i->LocationListFilters(), i->LocationList()};
    ASSERT_FALSE(expected.empty());
    Tree()->SetFocus();
    Press(VK_F6);
    Pump();
    EXPECT_EQ(TWinControl::FindControl(GetFocus()), expected[0]);
    for (const bool back : {false, true}) {
      Tree()->SetFocus();
      Pump();
      std::vector<TWinControl*> stops;
      for (int i = 0; i < 10; ++i) {
        Press(VK_TAB, back ? ssShift : 0);
        Pump();
        if (Tree()->Focused()) break;
        stops.push_back(TWinControl::FindControl(GetFocus()));
      }
      std::vector<TWinControl*> want = expected;
      if (back) std::reverse(want.begin(), want.end());
      EXPECT_EQ(stops, want) << (back ? "Shift+Tab" : "Tab");
    }
  }
}

// A context menu the keyboard opens (Shift+F10, the menu key) on a control
// is met by a timer inside the menu's loop: where it opened, then Escape.
struct TKeyboardMenu {
  bool Opened = false;
  RECT Rect{};
};
TKeyboardMenu OpenKeyboardMenu(bool MenuKey) {
  static TKeyboardMenu seen;
  seen = TKeyboardMenu{};
  const UINT_PTR timer = platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
      char16_t cls[32] = {};
      GetClassNameW(w, cls, 32);
      if (String(cls) != u"TUBPopupWindow" || !IsWindowVisible(w)) continue;
      seen.Opened = true;
      GetWindowRect(w, &seen.Rect);
      platform::win::KillTimer(nullptr, id);
      Key(VK_ESCAPE);
      return;
    }
  });
  if (MenuKey)
    Press(VK_APPS);
  else
    Press(VK_F10, ssShift);
  Pump();
  platform::win::KillTimer(nullptr, timer);
  return seen;
}

// Every control of every page that has a context menu opens it from the
// keyboard inside itself, never at the screen's corner; a list, the users
// list, the route's stops and the picture at the row or hot spot chosen.
TEST_F(PageKeysTest, AKeyboardContextMenuOpensAtWhatTheControlHasChosen) {
  StartMain();
  struct TCase {
    const char* Name;
    TPageClass Class;
    int32_t Entity;  // 0: a page of its own
  };
  const TCase cases[] = {
      {"welds", TWeldsPage::Class(), 1},          {"bonds", TBondsPage::Class(), 3},
      {"images", TImagesPage::Class(), 1},        {"route", TRoutePage::Class(), 1},
      {"users", TUsersPage::Class(), 0},          {"reasons", TReasonsPage::Class(), 0},
      {"presets", TAlgorithmPresetsPage::Class(), 0}, {"products", TProductsPage::Class(), 0},
  };
  // Checks a control with the keys: false when it has no context menu.
  auto check = [](TWinControl* Control, bool MenuKey) {
    const std::string name = platform::rtl::StringToUtf8(Control->ClassName());
    const TKeyboardMenu menu = OpenKeyboardMenu(MenuKey);
    if (!menu.Opened) return false;
    RECT c;
    GetWindowRect(Control->Handle(), &c);
    // Its left edge at a point inside the control, below it or (no room
    // below) above it.
    auto inside = [&](int x, int y) { return x >= c.left && x <= c.right && y >= c.top && y <= c.bottom; };
    EXPECT_TRUE(inside(menu.Rect.left, menu.Rect.top) || inside(menu.Rect.left, menu.Rect.bottom))
        << "menu at " << menu.Rect.left << "," << menu.Rect.top << " for " << name << " at "
        << c.left << "," << c.top << "-" << c.right << "," << c.bottom;
    EXPECT_EQ(GetFocus(), Control->Handle()) << name;
    return true;
  };
  int menus = 0;
  std::set<std::string> kinds;
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    Page = t.Entity ? OpenMainViewEntityPage(Main.get(), t.Class, t.Entity) : OpenMainViewPage(Main.get(), t.Class);
    Pump();
    ASSERT_NE(Page, nullptr);
    std::vector<TWinControl*> controls{Tree()};
    Page->GetTabOrderList(controls);
    for (TWinControl* c : controls) {
      if (!c->TabStop() || !c->CanFocus()) continue;
      c->SetFocus();
      Pump();
      if (GetFocus() != c->Handle()) continue;
      for (const bool menuKey : {false, true})
        if (check(c, menuKey)) ++menus, kinds.insert(platform::rtl::StringToUtf8(c->ClassName()));
    }
  }
  // The tree, the grids, the picture, the lists of hot spots, stops, users,
  // reasons and presets at least.
  EXPECT_GE(kinds.size(), 7u);
  EXPECT_GE(menus, 20);

  // With something chosen, what is right above the menu's corner is it.
  auto* users = OpenPage<TUsersPage>();
  ASSERT_NE(users, nullptr);
  users->SelectUser(3);
  users->FUserList->SetFocus();
  Pump();
  ASSERT_NE(users->FUserList->FirstSelectedItem(), nullptr);
  for (const bool menuKey : {false, true}) {
    const TKeyboardMenu menu = OpenKeyboardMenu(menuKey);
    ASSERT_TRUE(menu.Opened);
    POINT p{menu.Rect.left + 2, menu.Rect.top - 2};
    ScreenToClient(users->FUserList->Handle(), &p);
    EXPECT_EQ(users->FUserList->ItemAtClient(p.x, p.y), users->FUserList->FirstSelectedItem()) << "users";
  }

  Page = OpenMainViewEntityPage(Main.get(), TRoutePage::Class(), 1);
  Pump();
  auto* route = dynamic_cast<TRoutePage*>(Page);
  ASSERT_NE(route, nullptr);
  TRouteListView* stops = route->RouteList();
  ASSERT_GE(stops->ItemCount(), 2);
  stops->SetFocus();
  stops->SelectItemByClick(stops->GetItem(1), 0);
  Pump();
  {
    const TKeyboardMenu menu = OpenKeyboardMenu(false);
    ASSERT_TRUE(menu.Opened);
    POINT p{menu.Rect.left + 2, menu.Rect.top - 2};
    ScreenToClient(stops->Handle(), &p);
    EXPECT_EQ(stops->ItemAtClient(p.x, p.y), stops->GetItem(1)) << "route stops";
  }

  Page = OpenMainViewEntityPage(Main.get(), TImagesPage::Class(), 1);
  Pump();
  auto* images = dynamic_cast<TImagesPage*>(Page);
  ASSERT_NE(images, nullptr);
  TImageEditMediator* m = images->ImageMediator();
  ASSERT_TRUE(m && m->ActiveImageLoaded());
  ASSERT_FALSE(m->ActiveImage()->HotSpots().empty());
  const THotSpot chosen = m->ActiveImage()->HotSpots().back();
  if (chosen.Location.Kind == ltBond)
    m->SetSelectedLocations({chosen.Location.Id}, {});
  else
    m->SetSelectedLocations({}, {chosen.Location.Id});
  images->ImageDisplay()->SetFocus();
  Pump();
  images->ImageDisplay()->Update();
  {
    const TKeyboardMenu menu = OpenKeyboardMenu(false);
    ASSERT_TRUE(menu.Opened);
    POINT p{menu.Rect.left + 2, menu.Rect.top - 2};
    ScreenToClient(images->ImageDisplay()->Handle(), &p);
    THitTestResult hit;
    EXPECT_TRUE(images->ImageDisplay()->HitTest(p.x, p.y, hit)) << "picture";
    EXPECT_EQ(hit.HotSpot.Location.Id, chosen.Location.Id) << "picture";
  }
}

// The keys of the page shown act from the tree too, as the Keyboard
// Shortcuts window lists them: with the node chosen in the tree (by the
// arrows or from code) and the focus left there. A user without the right
// to edit products is asked to sign in once per key, and the tree keeps
// the keys afterwards.
// F5 makes the users page again on the account the user had chosen, in
// view, not on the first one; an account gone meanwhile leaves the first.
TEST_F(PageKeysTest, F5OnTheUsersPageKeepsTheChosenAccount) {
  StartMain();
  auto* users = dynamic_cast<TUsersPage*>(OpenMainViewPage(Main.get(), TUsersPage::Class()));
  ASSERT_NE(users, nullptr);
  users->SelectUser(3);
  Pump();
  ASSERT_NE(users->SelectedUserOrNull(), nullptr);
  ASSERT_EQ(users->SelectedUserOrNull()->GetId(), 3);
  users->FUserList->SetFocus();
  Press(VK_F5);
  Pump();
  auto* again = dynamic_cast<TUsersPage*>(CurrentMainViewPage(Main.get()));
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again->SelectedUserOrNull(), nullptr);
  EXPECT_EQ(again->SelectedUserOrNull()->GetId(), 3);
}

TEST_F(PageKeysTest, PageShortcutsActFromTheTree) {
  StartMain(u"viewer", u"look");
  struct Case {
    TPageClass Class;
    int32_t Id;
    int Key;
    TShiftState Shift;
  } cases[] = {{TProductsPage::Class(), 0, 'N', ssCtrl},        {TProductsPage::Class(), 0, 'N', ssCtrl | ssShift},
               {TGroupPage::Class(), 3, VK_F2, 0},              {TPartPage::Class(), 1, VK_F2, 0},
               {TPartPage::Class(), 1, 'E', ssCtrl},            {TWeldsPage::Class(), 1, 'N', ssCtrl},
               {TWeldsPage::Class(), 1, 'N', ssCtrl | ssShift}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(String(c.Class->ClassName)) + " key " + std::to_string(c.Key) + " shift " +
                 std::to_string(int(c.Shift)));
    Tree()->SelectNode(c.Class, c.Id, 0);
    Pump();
    ASSERT_EQ(Current(), c.Class);
    Tree()->SetFocus();
    Pump();
    SignInPrompts.clear();
    Press(c.Key, c.Shift);
    Pump();
    ASSERT_EQ(SignInPrompts.size(), 1u);
    EXPECT_TRUE(SignInPrompts[0].find("Operation Prohibited") != std::string::npos) << SignInPrompts[0];
    EXPECT_TRUE(Tree()->Focused());
  }
  // Chosen by the arrows: Down from the group to its first child, a part
  // or a subgroup; F2 asks there as well.
  Tree()->SelectNode(TGroupPage::Class(), 3, 0);
  Pump();
  Tree()->FirstSelectedNavNode()->SetExpanded(true);
  Tree()->SetFocus();
  Press(VK_DOWN);
  Pump();
  ASSERT_TRUE(Current() == TPartPage::Class() || Current() == TGroupPage::Class());
  SignInPrompts.clear();
  Press(VK_F2);
  Pump();
  EXPECT_EQ(SignInPrompts.size(), 1u);
  EXPECT_TRUE(Tree()->Focused());
}

// A key pressed in the navigation tree acts on the tree or on nothing: the
// page's commands on what is chosen in its controls (select, invert, clear,
// delete the selected, delete the shown image) never act from there,
// whatever the page holds selected: hot spots, a bond taken up from the
// bonds page, a route's stops, welds. Del on a route's node is the node's
// own command and asks first.
TEST_F(PageKeysTest, KeysInTheTreeLeaveThePagesSelectionAlone) {
  StartMain();
  // From the tree: Del, Ctrl+A then Del, Ctrl+Del, Ctrl+I, Escape. No
  // question comes and nothing is sent.
  auto pressInTree = [&] {
    Tree()->SetFocus();
    Pump();
    ClearLog();
    NoteAQuestion();
    Press(VK_DELETE);
    Press('A', ssCtrl);
    Press(VK_DELETE);
    Press(VK_DELETE, ssCtrl);
    Press('I', ssCtrl);
    Press(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(QuestionCame()) << Question;
    EXPECT_TRUE(Changes().empty());
    EXPECT_TRUE(Tree()->Focused());
  };
  auto selected = [](TImageMediator* m) { return m->SelectedWeldIds().size() + m->SelectedBondIds().size(); };

  // The images page with two hot spots selected on its picture.
  Tree()->SelectNode(TImagesPage::Class(), 1, 0);
  Pump();
  auto* images = dynamic_cast<TImagesPage*>(Main->FViewMain->CurrentPage());
  ASSERT_NE(images, nullptr);
  ASSERT_NE(images->ImageMediator(), nullptr);
  images->ImageMediator()->SetSelectedLocations({}, {11, 12});
  Pump();
  pressInTree();
  EXPECT_EQ(selected(images->ImageMediator()), 2u);

  // A bond chosen on the bonds page, then the images of its part chosen in
  // the tree: the bond's hot spot is selected there.
  ASSERT_NE(OpenLocations(true), nullptr);
  Grid()->SelectLocations({RowNamed(u"B-301")->GetRowId()});
  Pump();
  Tree()->SelectNode(TImagesPage::Class(), 3, 0);
  Pump();
  images = dynamic_cast<TImagesPage*>(Main->FViewMain->CurrentPage());
  ASSERT_NE(images, nullptr);
  ASSERT_EQ(selected(images->ImageMediator()), 1u);
  pressInTree();
  EXPECT_EQ(selected(images->ImageMediator()), 1u);

  // Welds selected on their page.
  ASSERT_NE(OpenLocations(false), nullptr);
  Grid()->SelectLocations({RowNamed(u"W-101")->GetRowId()});
  Pump();
  pressInTree();
  EXPECT_EQ(Grid()->SelCount(), 1);
  EXPECT_EQ(Grid()->ItemCount(), 3);

  // A route: its stops stay; Del on its node asks about the route itself.
  Tree()->SelectNode(TRoutePage::Class(), 1, 0);
  Pump();
  auto* route = dynamic_cast<TRoutePage*>(Main->FViewMain->CurrentPage());
  ASSERT_NE(route, nullptr);
  const int stops = route->RouteList()->ItemCount();
  const int chosen = route->RouteList()->SelCount();
  ASSERT_GT(stops, chosen);
  Tree()->SetFocus();
  Pump();
  ClearLog();
  std::string asked;
  Then([&] {
    asked = DialogTexts();
    Key(VK_ESCAPE);
  });
  Press('A', ssCtrl);
  Press(VK_DELETE);
  Pump();
  EXPECT_TRUE(asked.find("Delete Inspection Route") != std::string::npos) << asked;
  EXPECT_TRUE(Changes().empty());
  route = dynamic_cast<TRoutePage*>(Main->FViewMain->CurrentPage());
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->RouteList()->ItemCount(), stops);
  EXPECT_EQ(route->RouteList()->SelCount(), chosen);
}

// A command of a page's content cancelled in its dialog: the page is made
// again (the product tree is read again whatever the answer), and the
// focus is where it was, on the command's button, so that the keys go on
// from there.
TEST_F(PageKeysTest, ACancelledCommandLeavesTheFocusOnItsButton) {
  StartMain();
  Tree()->SelectNode(TGroupPage::Class(), 3, 0);
  Pump();
  Tree()->SetFocus();
  Press(VK_F6);
  Pump();
  auto content = [this] { return dynamic_cast<TGroupPage*>(Main->FViewMain->CurrentPage())->Content(); };
  ASSERT_TRUE(content()->Focused());
  Press(VK_TAB);
  Pump();
  layout::TLink* link = content()->Flow()->FocusedLink();
  ASSERT_NE(link, nullptr);
  const int index = content()->Flow()->IndexOfLink(link);
  ASSERT_EQ(index, 1);  // Create Subgroup
  std::string asked;
  Then([&] {
    asked = DialogTexts();
    Key(VK_ESCAPE);
  });
  Press(VK_RETURN);
  Pump();
  EXPECT_TRUE(asked.find("Create Group") != std::string::npos) << asked;
  ASSERT_EQ(Current(), TGroupPage::Class());
  EXPECT_TRUE(content()->Focused());
  ASSERT_NE(content()->Flow()->FocusedLink(), nullptr);
  EXPECT_EQ(content()->Flow()->IndexOfLink(content()->Flow()->FocusedLink()), index);
  // The page's keys act from there.
  Then([&] {
    asked = DialogTexts();
    Key(VK_ESCAPE);
  });
  Press(VK_F2);
  Pump();
  EXPECT_TRUE(asked.find("Rename Group") != std::string::npos) << asked;
  EXPECT_TRUE(content()->Focused());
}

// Pages opened by their shortcuts from a page's control, after a drop-down
// of the toolbar was opened and closed: the keys are in the new page, and
// its content shows them on a button at once.
TEST_F(PageKeysTest, ThePageOpenedByAShortcutShowsWhereTheKeysAre) {
  StartMain();
  ASSERT_NE(OpenLocations(false), nullptr);
  Grid()->SetFocus();
  Pump();
  uni::TUBToolbar* toolbar = dynamic_cast<TLocationPage*>(Page)->Toolbar();
  const TRect add = toolbar->View()->Viewers(0)->BoundsRect();
  POINT p{(add.Left + add.Right) / 2, (add.Top + add.Bottom) / 2};
  ClientToScreen(toolbar->Handle(), &p);
  EscapeSoon();
  Click(p);
  Pump();
  EXPECT_TRUE(Grid()->Focused());
  for (const int key : {'9', '3'}) {
    SCOPED_TRACE(key);
    Press(key, ssCtrl | ssShift);
    Pump();
    ASSERT_TRUE(FocusInPage());
    auto* content = dynamic_cast<layout::TRichContentControl*>(TWinControl::FindControl(GetFocus()));
    ASSERT_NE(content, nullptr);
    EXPECT_NE(content->Flow()->FocusedLink(), nullptr);
  }
  EXPECT_EQ(Current(), TRevisionsPage::Class());
}

// A value a field refuses: the balloon says why and the field shows its
// value again, and keeps the keys. The first Escape closes the balloon
// only; the selection and the panel stay. The next leaves the field for
// the sheet, and the one after is the page's again.
TEST_F(PageKeysTest, EscapeAfterARefusedFieldClosesItsBalloonOnly) {
  StartMain();
  auto* section = W101sProperties();
  ASSERT_NE(section, nullptr);
  TLocationPropertyTextWidget* back = section->FPlateBack;
  ASSERT_NE(back, nullptr);
  const String before = back->Text();
  TypeSoon([] {
    InjectText(u"abc");
    Key(VK_RETURN);
  });
  back->Edit();
  Pump();
  EXPECT_EQ(back->Text(), before);
  ASSERT_NE(back->EditErrorHint(), nullptr);
  ASSERT_TRUE(back->EditErrorHint()->ShowingHint());
  ASSERT_EQ(GetFocus(), dynamic_cast<TLocationPage*>(Page)->PropertyPanel()->PropCtl()->Handle());
  Press(VK_ESCAPE);
  Pump();
  EXPECT_FALSE(back->EditErrorHint()->ShowingHint());
  EXPECT_EQ(Grid()->SelCount(), 1);
  EXPECT_EQ(back->Text(), before);
  TPropCtl* sheet = dynamic_cast<TLocationPage*>(Page)->PropertyPanel()->PropCtl();
  EXPECT_EQ(sheet->KeyWidget(), back);
  Press(VK_ESCAPE);
  Pump();
  EXPECT_EQ(sheet->KeyWidget(), nullptr);
  EXPECT_EQ(Grid()->SelCount(), 1);
  Press(VK_ESCAPE);
  Pump();
  EXPECT_EQ(Grid()->SelCount(), 0);
}

// The same once the balloon has gone by itself: the first Escape still
// answers the refusal and leaves the keys in the field, and Shift+Tab goes
// on to the field before it, never to the grid.
TEST_F(PageKeysTest, EscapeAfterABalloonGoneByItselfLeavesTheKeysInTheField) {
  StartMain();
  auto* section = W101sProperties();
  ASSERT_NE(section, nullptr);
  TLocationPropertyTextWidget* back = section->FPlateBack;
  TPropCtl* sheet = dynamic_cast<TLocationPage*>(Page)->PropertyPanel()->PropCtl();
  TypeSoon([] {
    InjectText(u"abc");
    Key(VK_RETURN);
  });
  back->Edit();
  Pump();
  ASSERT_NE(back->EditErrorHint(), nullptr);
  // Past the time the balloon gives its words to be read.
  Headless()->Advance(back->EditErrorHint()->ShownFor() + 1000);
  Pump();
  ASSERT_FALSE(back->EditErrorHint()->ShowingHint());
  ASSERT_EQ(sheet->KeyWidget(), back);
  Press(VK_ESCAPE);
  Pump();
  EXPECT_EQ(sheet->KeyWidget(), back);
  EXPECT_EQ(Grid()->SelCount(), 1);
  // (The field before opens its editor: Escape there leaves the keys on it.)
  TypeSoon([] { Key(VK_ESCAPE); });
  Press(VK_TAB, ssShift);
  Pump();
  EXPECT_NE(sheet->KeyWidget(), nullptr);
  EXPECT_NE(sheet->KeyWidget(), back);
  EXPECT_EQ(GetFocus(), sheet->Handle());
  EXPECT_FALSE(Grid()->Focused());
  EXPECT_EQ(Grid()->SelCount(), 1);
}

// Enter ends a field's editing and leaves the keys on the field, its mark
// shown: Space edits it again (typing no blank) and Shift+Tab goes back
// to the category; the keys never go to the grid behind.
TEST_F(PageKeysTest, EnterInAFieldLeavesItWithTheKeys) {
  StartMain();
  auto* section = W101sProperties();
  ASSERT_NE(section, nullptr);
  ASSERT_NE(section->FRobotName, nullptr);
  TPropCtl* sheet = dynamic_cast<TLocationPage*>(Page)->PropertyPanel()->PropCtl();
  TypeSoon([] {
    InjectText(u"R7");
    Key(VK_RETURN);
  });
  section->FRobotName->Edit();
  Pump();
  EXPECT_EQ(section->FRobotName->Text(), u"R7");
  EXPECT_TRUE(sheet->ShowsKeys(section->FRobotName));
  ClearLog();
  TypeSoon([] {
    InjectText(u"R8");
    Key(VK_RETURN);
  });
  Press(VK_SPACE);
  Pump();
  EXPECT_EQ(Changes().size(), 1u);
  EXPECT_EQ(section->FRobotName->Text(), u"R8");
  EXPECT_TRUE(sheet->ShowsKeys(section->FRobotName));
  Press(VK_TAB, ssShift);
  Pump();
  EXPECT_EQ(sheet->KeyWidget(), section->FCategory);
  EXPECT_EQ(GetFocus(), sheet->Handle());
  EXPECT_EQ(Grid()->EditWnd(), nullptr);
  EXPECT_EQ(Grid()->SelCount(), 1);
}

// However a field's editing ends - Enter with a new value, Escape, a value
// refused with Enter or with Tab - on the weld and the bond panel and for
// every kind of field (text, number, drop-down): the keys stay on that
// field, its mark shown. Letters typed then go nowhere else (the grid
// behind renames nothing, nothing is sent) and Shift+Tab goes on to the
// field before it, never to the grid.
TEST_F(PageKeysTest, AFieldKeepsTheKeysHoweverItsEditingEnds) {
  struct TCase {
    const char* Name;
    bool Bonds;
    std::function<TLocationPropertyTextWidget*(TPropSection*)> Field;
    const char16_t* Typed;  // then the ending key; none for the drop-down
    int EndKey;
    bool Refused;
  };
  auto weld = [](TLocationPropertyTextWidget* TWeldPropertiesSection::*F) {
    return [F](TPropSection* s) { return dynamic_cast<TWeldPropertiesSection*>(s)->*F; };
  };
  auto bond = [](TLocationPropertyTextWidget* TBondPropertiesSection::*F) {
    return [F](TPropSection* s) { return dynamic_cast<TBondPropertiesSection*>(s)->*F; };
  };
  const TCase cases[] = {
      {"bond robot, Enter", true, bond(&TBondPropertiesSection::FRobotName), u"km", VK_RETURN, false},
      {"bond robot, Escape", true, bond(&TBondPropertiesSection::FRobotName), u"km", VK_ESCAPE, false},
      {"bond back refused, Enter", true, bond(&TBondPropertiesSection::FPlateBack), u"abc", VK_RETURN, true},
      {"bond back refused, Tab", true, bond(&TBondPropertiesSection::FPlateBack), u"abc", VK_TAB, true},
      {"bond bead width refused, Enter", true, bond(&TBondPropertiesSection::FBeadWidth), u"x", VK_RETURN, true},
      {"bond preset, menu closed", true, bond(&TBondPropertiesSection::FPreset), nullptr, 0, false},
      {"weld robot, Escape", false, weld(&TWeldPropertiesSection::FRobotName), u"km", VK_ESCAPE, false},
      {"weld back refused, Tab", false, weld(&TWeldPropertiesSection::FPlateBack), u"abc", VK_TAB, true},
  };
  StartMain();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NE(OpenLocations(c.Bonds), nullptr);
    const String rowName = c.Bonds ? u"B-302" : u"W-101";
    ASSERT_NE(RowNamed(rowName), nullptr);
    Grid()->SelectLocations({RowNamed(rowName)->GetRowId()});
    Pump();
    TLocationPropertyPanel* panel = dynamic_cast<TLocationPage*>(Page)->PropertyPanel();
    TPropCtl* sheet = panel->PropCtl();
    TLocationPropertyTextWidget* field = c.Field(panel->Sections()[0].get());
    ASSERT_NE(field, nullptr);
    auto before = [sheet](TPropWidget* target) { return EditableBefore(sheet, target); };
    const String old = field->Text();
    ClearLog();
    if (c.Typed) {
      const String typed = c.Typed;
      const int end = c.EndKey;
      TypeSoon([typed, end] {
        InjectText(typed);
        Key(end);
      });
      field->Edit();
    } else {
      // The drop-down is reached by Tab from the field before it; Enter
      // opens its menu, Escape closes it.
      TPropWidget* prev = before(field);
      ASSERT_NE(prev, nullptr);
      ASSERT_TRUE(prev->CanEdit());
      TypeSoon([] { Key(VK_TAB); });
      prev->Edit();
      Pump();
      ASSERT_EQ(sheet->KeyWidget(), field);
      TypeSoon([] { Key(VK_ESCAPE); });
      Press(VK_RETURN);
    }
    Pump();
    if (c.Refused) {
      EXPECT_EQ(field->Text(), old);
      ASSERT_NE(field->EditErrorHint(), nullptr);
      EXPECT_TRUE(field->EditErrorHint()->ShowingHint());
    } else if (c.EndKey == VK_ESCAPE || !c.Typed) {
      EXPECT_EQ(field->Text(), old);
    } else {
      EXPECT_EQ(field->Text(), String(c.Typed));
    }
    EXPECT_EQ(GetFocus(), sheet->Handle());
    EXPECT_EQ(sheet->KeyWidget(), field);
    EXPECT_TRUE(sheet->ShowsKeys(field));
    // Letters after it: they reach no grid editor and change nothing.
    ClearLog();
    Press('K');
    Press('M');
    Pump();
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(Grid()->EditWnd(), nullptr);
    EXPECT_NE(RowNamed(rowName), nullptr);
    EXPECT_EQ(Grid()->SelCount(), 1);
    // Shift+Tab: the field before it, which edits (Escape leaves it) or
    // takes the keys.
    TPropWidget* prev = before(field);
    ASSERT_NE(prev, nullptr);
    TPropWidget* reached = nullptr;
    if (prev->CanEdit()) {
      TypeSoon([&reached, sheet] {
        reached = sheet->EditingWidget();
        Key(VK_ESCAPE);
      });
      Press(VK_TAB, ssShift);
      Pump();
    } else {
      Press(VK_TAB, ssShift);
      Pump();
      reached = sheet->KeyWidget();
    }
    EXPECT_EQ(reached, prev);
    EXPECT_EQ(GetFocus(), sheet->Handle());
    EXPECT_EQ(Grid()->SelCount(), 1);
    EXPECT_TRUE(Changes().empty());
    // What a refusal showed goes before the next case.
    if (field->EditErrorHint()) field->EditErrorHint()->HideHint();
  }
}

// Tab in the property panel reaches the category chips and the preset
// field as it reaches the text fields: on the chips the arrows move and
// Space chooses; on the preset Enter opens its menu; Tab goes on from
// both, and Escape leaves them with the selection kept.
TEST_F(PageKeysTest, TabReachesTheCategoryAndThePresetOfThePanel) {
  StartMain();
  auto* section = W101sProperties();
  ASSERT_NE(section, nullptr);
  TPropCtl* sheet = dynamic_cast<TLocationPage*>(Page)->PropertyPanel()->PropCtl();
  ASSERT_NE(section->FCategory, nullptr);
  ASSERT_NE(section->FPreset, nullptr);
  auto before = [sheet](TPropWidget* target) { return EditableBefore(sheet, target); };
  TPropWidget* field = before(section->FCategory);
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->CanEdit());
  TypeSoon([] { Key(VK_TAB); });
  field->Edit();
  Pump();
  EXPECT_EQ(sheet->KeyWidget(), section->FCategory);
  EXPECT_EQ(GetFocus(), sheet->Handle());
  EXPECT_TRUE(sheet->ShowsKeys(section->FCategory));
  // The chips: "-", then the categories. End and Space choose the last.
  const int last = section->FCategory->ItemCount() - 1;
  ASSERT_GE(last, 1);
  const String chosen = section->FCategory->GetItem(last)->Caption();
  ClearLog();
  Press(VK_END);
  Press(VK_SPACE);
  Pump();
  EXPECT_EQ(Changes().size(), 1u);
  EXPECT_EQ(RowNamed(u"W-101")->GetText(Grid()->ColumnByField(u"category_id")), chosen);
  EXPECT_EQ(Grid()->SelCount(), 1);
  // Shift+Tab goes back into the field before; Escape there ends its
  // editing, the keys staying on it.
  TypeSoon([] { Key(VK_ESCAPE); });
  Press(VK_TAB, ssShift);
  Pump();
  EXPECT_EQ(sheet->KeyWidget(), field);
  // The preset: reached from the field before it; Enter opens its menu,
  // whose last entry is taken.
  field = before(section->FPreset);
  ASSERT_NE(field, nullptr);
  TypeSoon([] { Key(VK_TAB); });
  field->Edit();
  Pump();
  ASSERT_EQ(sheet->KeyWidget(), section->FPreset);
  ClearLog();
  TypeSoon([] {
    Key(VK_END);
    Key(VK_RETURN);
  });
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(Changes().size(), 1u);
  EXPECT_EQ(sheet->KeyWidget(), section->FPreset);
  EXPECT_EQ(GetFocus(), sheet->Handle());
  // Escape leaves the preset: the selection stays; the next is the page's.
  Press(VK_ESCAPE);
  Pump();
  EXPECT_EQ(sheet->KeyWidget(), nullptr);
  EXPECT_EQ(Grid()->SelCount(), 1);
}

// Tab reaches every control of a page and leaves a list for the next one:
// the user's action buttons after the user list, the four lists of the
// decision reasons.
TEST_F(PageKeysTest, TabReachesTheButtonsAndListsOfAPage) {
  StartMain();
  auto* users = OpenPage<TUsersPage>();
  ASSERT_NE(users, nullptr);
  users->SelectUser(3);  // an active user other than the first administrator
  Pump();
  std::set<layout::TLink*> buttons, reached;
  for (layout::TInlineElement* e : Elements(users->FUserDetails->Flow()))
    if (auto* b = dynamic_cast<layout::TInlineButton*>(e)) buttons.insert(b->Link());
  ASSERT_EQ(buttons.size(), 3u);  // Edit, Change Password, Deactivate
  users->FUserList->SetFocus();
  Pump();
  for (int i = 0; i < 12; ++i) {
    Press(VK_TAB);
    Pump();
    if (users->FUserDetails->Focused()) reached.insert(users->FUserDetails->Flow()->FocusedLink());
  }
  for (layout::TLink* b : buttons) EXPECT_EQ(reached.count(b), 1u);

  auto* reasons = OpenPage<TReasonsPage>();
  ASSERT_NE(reasons, nullptr);
  std::vector<TWinControl*> lists;
  for (TEditorPanel* p : {reasons->FWeldPassPanel, reasons->FWeldFailPanel, reasons->FBondPassPanel,
                          reasons->FBondFailPanel})
    lists.push_back(p->FListBox);
  lists[0]->SetFocus();
  Pump();
  std::set<TWinControl*> focused{lists[0]};
  for (int i = 0; i < 8; ++i) {
    Press(VK_TAB);
    Pump();
    if (TWinControl* c = TWinControl::FindControl(GetFocus())) focused.insert(c);
  }
  for (size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(focused.count(lists[i]), 1u) << "list " << i;

  // A disabled button takes no focus: Delete Selected with nothing checked.
  auto* revisions = OpenPage<TRevisionsPage>();
  ASSERT_NE(revisions, nullptr);
  ASSERT_NE(revisions->DeleteSelectedButton(), nullptr);
  layout::TLink* deleteSelected = revisions->DeleteSelectedButton()->Link();
  ASSERT_FALSE(deleteSelected->Enabled());
  layout::TFlow* flow = revisions->Content()->Flow();
  revisions->Content()->SetFocus();
  Pump();
  std::set<layout::TLink*> links;
  for (int i = 0; i < flow->LinkCount() + 2; ++i) {
    Press(VK_TAB);
    Pump();
    if (revisions->Content()->Focused()) links.insert(flow->FocusedLink());
  }
  EXPECT_EQ(links.count(deleteSelected), 0u);
  EXPECT_GE(links.size(), 3u);  // the check boxes, Create, Clear Local Revision Cache
}

// The grid's keyboard goes on from the highlighted row: on a return visit
// the restored selection has the row focus, so Down moves on from it; on a
// first visit the first row has it.
TEST_F(PageKeysTest, TheGridsKeyboardGoesOnFromTheHighlightedRow) {
  StartMain();
  ASSERT_NE(OpenLocations(false), nullptr);
  ASSERT_EQ(Grid()->SelCount(), 0);
  EXPECT_EQ(Grid()->FocusedItem(), Grid()->GetItem(0));
  Grid()->Mediator()->SelectLocations({RowNamed(u"W-102")->GetRowId()});
  Pump();
  Tree()->SelectNode(THomePage::Class(), 0, 0);
  Pump();
  ASSERT_NE(OpenLocations(false), nullptr);
  ASSERT_EQ(Grid()->SelCount(), 1);
  ASSERT_TRUE(RowNamed(u"W-102")->Selected());
  EXPECT_EQ(Grid()->FocusedItem(), RowNamed(u"W-102"));
  Grid()->SetFocus();
  Pump();
  Press(VK_DOWN);
  Pump();
  EXPECT_EQ(Grid()->SelCount(), 1);
  EXPECT_TRUE(RowNamed(u"W-103")->Selected());
}

// A grid of one weld, reached by the keys with nothing selected: Space,
// Down and Up each select the row that shows the keys.
TEST_F(PageKeysTest, TheOnlyRowOfAGridIsSelectedBySpaceDownOrUp) {
  StartMain();
  for (uint16_t key : {VK_SPACE, VK_DOWN, VK_UP}) {
    SCOPED_TRACE(key);
    Page = OpenMainViewEntityPage(Main.get(), TWeldsPage::Class(), 2);
    Pump();
    ASSERT_NE(dynamic_cast<TLocationPage*>(Page), nullptr);
    ASSERT_EQ(Grid()->ItemCount(), 1);
    Grid()->ClearSelected();
    Grid()->SetFocus();
    Pump();
    ASSERT_EQ(Grid()->FocusedItem(), Grid()->GetItem(0));
    ASSERT_EQ(Grid()->SelCount(), 0);
    Press(key);
    Pump();
    EXPECT_EQ(Grid()->SelCount(), 1);
    EXPECT_EQ(Grid()->EditWnd(), nullptr);
    Grid()->ClearSelected();
    Pump();
  }
}

// Tab reaches the property panel of a weld page: from the grid it goes into
// the panel's first field and on to the next field; from the panel itself
// it goes on to the next control.
TEST_F(PageKeysTest, TabGoesFromTheGridIntoThePropertyPanel) {
  StartMain();
  ASSERT_NE(OpenLocations(false), nullptr);
  Grid()->SelectLocations({RowNamed(u"W-101")->GetRowId()});
  Pump();
  TPropCtl* sheet = dynamic_cast<TLocationPage*>(Page)->PropertyPanel()->PropCtl();
  ASSERT_NE(sheet, nullptr);
  std::vector<TPropWidget*> fields;
  for (int i = 0; i < sheet->SectionCount(); ++i)
    for (int b = 0; b < sheet->GetSection(i)->BlockCount(); ++b)
      for (int w = 0; w < sheet->GetSection(i)->Block(b)->WidgetCount(); ++w) {
        TPropWidget* x = sheet->GetSection(i)->Block(b)->Widget(w);
        if (x->TabStop() && !x->Disabled() && x->CanEdit()) fields.push_back(x);
      }
  ASSERT_GE(fields.size(), 2u);
  static std::vector<TPropWidget*> edited;
  static std::vector<TPropWidget*>* all;
  edited.clear();
  all = &fields;
  static auto editing = [] {
    for (TPropWidget* w : *all)
      if (auto* t = dynamic_cast<TPropCustomTextWidget*>(w); t && t->IsFocused) return w;
    return static_cast<TPropWidget*>(nullptr);
  };
  // Inside the first field's editor: note it, Tab on; inside the next one:
  // note it, Escape.
  TypeSoon([] {
    edited.push_back(editing());
    platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
      platform::win::KillTimer(nullptr, id);
      edited.push_back(editing());
      Key(VK_ESCAPE);
    });
    Key(VK_TAB);
  });
  Grid()->SetFocus();
  Pump();
  Press(VK_TAB);
  Pump();
  ASSERT_EQ(edited.size(), 2u);
  EXPECT_EQ(edited[0], fields[0]);
  EXPECT_EQ(edited[1], fields[1]);

  // Escape ends the editing, the keys staying on the field; a second one
  // leaves the field with the sheet focused. Tab goes on from there out of
  // the sheet, and Shift+Tab comes back into its first field.
  edited.clear();
  TypeSoon([] { Key(VK_ESCAPE); });
  fields.back()->Edit();
  Pump();
  ASSERT_EQ(GetFocus(), sheet->Handle());
  EXPECT_EQ(sheet->KeyWidget(), fields.back());
  Press(VK_ESCAPE);
  Pump();
  ASSERT_EQ(GetFocus(), sheet->Handle());
  EXPECT_EQ(sheet->KeyWidget(), nullptr);
  EXPECT_EQ(Grid()->SelCount(), 1);
  Press(VK_TAB);
  Pump();
  const HWND f = GetFocus();
  EXPECT_TRUE(f && f != sheet->Handle() && !IsChild(sheet->Handle(), f));
  TypeSoon([] {
    edited.push_back(editing());
    Key(VK_ESCAPE);
  });
  Press(VK_TAB, ssShift);
  Pump();
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0], fields[0]);
}

// F6 in a property field ends its editing and goes to the tree, as from
// anywhere in the page; F6 again comes back to the page.
TEST_F(PageKeysTest, F6FromAPropertyFieldGoesToTheTree) {
  StartMain();
  auto* section = W101sProperties();
  ASSERT_NE(section, nullptr);
  TLocationPropertyTextWidget* back = section->FPlateBack;
  ASSERT_NE(back, nullptr);
  TypeSoon([] { Key(VK_F6); });
  back->Edit();
  Pump();
  EXPECT_FALSE(back->IsFocused);
  EXPECT_TRUE(Tree()->Focused());
  Press(VK_F6);
  Pump();
  EXPECT_TRUE(FocusInPage());
}

}  // namespace
}  // namespace velmora
