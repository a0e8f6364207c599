// The main view on the headless backend against a test-server process: the
// fixed nodes and the product subtree, refreshes that keep the expanded
// nodes and the current page, page switches, the Edit menu, the global
// shortcuts through real key messages, pages freed inside their own
// handlers, rights, pane widths and the product commands of the tree.
#include "velmora/shell/view_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/environment.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_extctrls.h"
#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_all_bonds.h"
#include "velmora/pages/page_all_welds.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_devices.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_location_categories.h"
#include "velmora/pages/page_location_columns.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_products.h"
#include "velmora/pages/page_quick_collection_welds.h"
#include "velmora/pages/page_reasons.h"
#include "velmora/pages/page_revisions.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/page_settings.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/page_welds.h"
#include "velmora/services/part_exchange.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_route.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"

namespace velmora {

// A page of the tests: counts the pages alive, adds an item to the Edit
// menu and, after the inherited key handling, touches its own fields.
class TProbePage : public TBasePage {
  VELMORA_PAGE_CLASS(TProbePage)

 public:
  TProbePage() { ++Alive; }
  // What a page keeps for the next page of its node, as pages do when freed.
  ~TProbePage() override {
    --Alive;
    SetPageSettingInt(u"visits", GetPageSettingInt(u"visits", 0) + 1, false);
  }
  void Build() override { VisitsAtBuild = GetPageSettingInt(u"visits", 0); }
  int VisitsAtBuild = 0;
  void PopulateEditMenu(uni::TUBCustomItem* EditItem) override {
    new uni::TUBItem(EditItem, -1, u"Probe Item");
  }
  void ExecuteKeyDownHandler(platform::vcl::TMessage& Message) override {
    TBasePage::ExecuteKeyDownHandler(Message);
    // After the inherited handler: the page may have been replaced.
    SeenAfterHandler = FDefferedKey;
    RetiredAfterHandler = Retired();
    HiddenAfterHandler = !Visible();
  }
  using TBasePage::FDefferedKey;
  using TBasePage::FDefferedShift;
  static inline int Alive = 0;
  uint16_t SeenAfterHandler = 0;
  bool RetiredAfterHandler = false;
  bool HiddenAfterHandler = false;
};
VELMORA_DEFINE_PAGE_CLASS(TProbePage, TBasePage)

namespace {

using namespace vcltest;
namespace fs = std::filesystem;

// The main form's part: counts the messages the view posts to it.
class THostForm : public TForm {
 public:
  using TForm::TForm;
  std::vector<unsigned> Posted;

 protected:
  void Dispatch(TMessage& m) override {
    if (m.Msg >= UM_INITIALIZE && m.Msg <= UM_SHOW_ABOUT) {
      Posted.push_back(m.Msg);
      return;
    }
    TForm::Dispatch(m);
  }
};

std::vector<String> Captions(const uni::TUniTreeNode* n) {
  std::vector<String> r;
  for (int i = 0; i < n->ItemCount(); ++i) r.push_back(n->GetItem(i)->Caption());
  return r;
}

std::vector<String> ItemCaptions(const uni::TUBCustomItem* item) {
  std::vector<String> r;
  for (int i = 0; i < item->Count(); ++i) r.push_back(item->Items(i)->Caption());
  return r;
}

// The names in a folder, sorted: the tests must leave the folder they run
// from as they found it.
std::vector<std::string> ViewMainFolderListing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ViewMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    TDevicesPage::Install();  // as the program does at start-up
    Dir = fs::temp_directory_path() / ("viewmain_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    // The image cache is relative until the program sets its paths at
    // start-up; the pages under test download images into it.
    OldCacheFolder = typs::CacheFolder;
    typs::CacheFolder = platform::rtl::Utf8ToString((Dir / "cache").string() + "/");
    WorkingFolderBefore = ViewMainFolderListing(fs::current_path());
    SetUISettings(std::make_unique<typs::TSettingsManager>(
        platform::rtl::Utf8ToString((Dir / "ui-settings.ini").string()), true, false));
    TBasePage::AttachSettingsManager(GetUISettings());
    if (!SharedImageLists().ProjectImagesSmall) BuildSharedImageLists(16);
    ReplaceWebService(std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(Server.Base()), false, 0));
    Host = std::make_unique<THostForm>(nullptr);
    Host->SetBounds(0, 0, 1000, 700);
    View = new TViewMain(Host.get(), Host.get());
    View->SetVisible(true);
    Host->Show();
    View->RefreshProductIndex();
    Pump();
  }
  void TearDown() override {
    Host.reset();
    Pump();
    ShellHooks() = TShellHooks();
    TViewMain::GroupSelector = nullptr;
    TBasePage::AttachSettingsManager(nullptr);
    SetSignedInUser(nullptr);
    ReplaceWebService(nullptr);
    SetUISettings(nullptr);
    typs::CacheFolder = OldCacheFolder;
    fs::remove_all(Dir);
    EXPECT_EQ(ViewMainFolderListing(fs::current_path()), WorkingFolderBefore) << "wrote into the current folder";
  }
  void SignInAs(const char16_t* login, const char16_t* password) {
    std::unique_ptr<TUser> user;
    ASSERT_TRUE(GetWebService()->LoginToWebService(login, password, user));
    SetSignedInUser(std::move(user));
  }
  TNavNode* Find(TPageClass c, int32_t id = 0) { return View->NavTree()->FindNode(c, id); }
  TPageClass Current() { return View->CurrentPage() ? View->CurrentPage()->PageClass() : nullptr; }
  // A node of the probe page under the root, selected.
  TNavNode* OpenProbe() {
    auto* node = new TNavNode(View->NavTree()->Root(), u"Probe", TProbePage::Class(), 0, -1, -1);
    node->SetSelected(true);
    Pump();
    return node;
  }

  qov::TTestServerProcess Server;
  fs::path Dir;
  String OldCacheFolder;
  std::vector<std::string> WorkingFolderBefore;
  std::unique_ptr<THostForm> Host;
  TViewMain* View = nullptr;
};

TEST_F(ViewMainTest, FixedNodesAndTheProductSubtreeInTheirOrder) {
  auto* root = View->NavTree()->Root();
  EXPECT_EQ(Captions(root), (std::vector<String>{u"Home", u"Synchronization", u"Template Revisions", u"Users",
                                                 u"Settings", u"Quick Welds", u"All Welds", u"Quick Bonds",
                                                 u"All Bonds", u"Products"}));
  EXPECT_EQ(Captions(Find(TSettingsPage::Class())),
            (std::vector<String>{u"Columns", u"Categories of Joints", u"Decision Reasons", u"Algorithm Presets"}));
  EXPECT_EQ(Current(), THomePage::Class());
  EXPECT_TRUE(Find(THomePage::Class())->Selected());
  // Groups before parts, welds or bonds before Images before routes.
  EXPECT_EQ(Captions(View->ProductsNode()), (std::vector<String>{u"Body in white", u"Closures", u"Roof bow bonded"}));
  EXPECT_TRUE(View->ProductsNode()->Expanded());
  TNavNode* door = Find(TPartPage::Class(), 1);
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->Parent()->Caption(), u"Doors");
  EXPECT_EQ(door->GetItem(0)->Caption(), u"Spot Welds");
  EXPECT_EQ(door->GetItem(1)->Caption(), u"Images");
  EXPECT_EQ(Find(TBondsPage::Class(), 3)->Parent(), Find(TPartPage::Class(), 3));
  EXPECT_EQ(Find(TWeldsPage::Class(), 3), nullptr);
  EXPECT_NE(Find(THomePage::Class())->ImageIndex(), -1);
}

TEST_F(ViewMainTest, APartOfAnotherMeasurementTypeHasOnlyImagesAndRoutes) {
  SignInAs(u"admin", u"admin");
  int32_t id = CreatePart(u"Odd part", 0, u"laser-brazed", u"");
  int32_t route = CreateRoute(u"Loop", u"laser-brazed", id);
  View->RefreshProductIndex();
  TNavNode* part = Find(TPartPage::Class(), id);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(Captions(part), (std::vector<String>{u"Images", u"Loop"}));
  EXPECT_EQ(Find(TRoutePage::Class(), route)->Parent(), part);
}

TEST_F(ViewMainTest, RefreshKeepsExpandedNodesAndReopensTheCurrentPage) {
  SignInAs(u"admin", u"admin");
  TNavNode* body = Find(TGroupPage::Class(), 1);
  body->SetExpanded(true);
  Find(TGroupPage::Class(), 2)->SetExpanded(false);
  View->NavTree()->SelectNode(TPartPage::Class(), 2, 0);
  Pump();
  TBasePage* before = View->CurrentPage();
  ASSERT_EQ(Current(), TPartPage::Class());
  SetPartName(2, u"A-pillar reinforcement");
  // The page opens again (and waits for the server) with the tree already
  // in its order.
  std::vector<String> whileOpening;
  auto select = View->NavTree()->OnSelectionChange;
  View->NavTree()->OnSelectionChange = [&](TObject* Sender) {
    if (TNavNode* p = Find(TPartPage::Class(), 2)) whileOpening = Captions(p->Parent());
    select(Sender);
  };
  View->RefreshProductIndex();
  View->NavTree()->OnSelectionChange = select;
  TNavNode* part = Find(TPartPage::Class(), 2);
  EXPECT_EQ(whileOpening, Captions(part->Parent()));
  EXPECT_EQ(part->Caption(), u"A-pillar reinforcement");
  EXPECT_TRUE(part->Selected());
  EXPECT_NE(View->CurrentPage(), before);  // made again for the new node
  EXPECT_EQ(View->CurrentPage()->NavNode(), part);
  EXPECT_TRUE(Find(TGroupPage::Class(), 1)->Expanded());
  EXPECT_FALSE(Find(TGroupPage::Class(), 2)->Expanded());
  EXPECT_TRUE(View->ProductsNode()->Expanded());

  // The current part deleted on the server: the Products node is selected.
  DeletePart(2);
  View->RefreshProductIndex();
  EXPECT_EQ(Find(TPartPage::Class(), 2), nullptr);
  EXPECT_EQ(Current(), TProductsPage::Class());
  EXPECT_TRUE(View->ProductsNode()->Selected());
}

TEST_F(ViewMainTest, AFailingRefreshLeavesTheSubtree) {
  std::vector<String> before = Captions(View->ProductsNode());
  Server.Stop();
  EXPECT_ANY_THROW(View->RefreshProductIndex());
  EXPECT_EQ(Captions(View->ProductsNode()), before);
  EXPECT_EQ(Current(), THomePage::Class());
}

TEST_F(ViewMainTest, TheEditMenuHoldsRefreshThenThePagesItems) {
  uni::TUBCustomItem* edit = View->EditItem();
  View->HandleEditMenuItemClicked(edit);
  EXPECT_EQ(ItemCaptions(edit), std::vector<String>{u"Refresh"});
  OpenProbe();
  View->HandleEditMenuItemClicked(edit);
  EXPECT_EQ(ItemCaptions(edit), (std::vector<String>{u"Refresh", u"Probe Item"}));
  View->HandleEditMenuItemClicked(edit);  // rebuilt, not appended
  EXPECT_EQ(edit->Count(), 2);
  // Refresh makes the page again.
  TBasePage* page = View->CurrentPage();
  edit->Items(0)->Click();
  EXPECT_NE(View->CurrentPage(), page);
  EXPECT_EQ(Current(), TProbePage::Class());
}

TEST_F(ViewMainTest, GlobalShortcutsThroughRealKeys) {
  struct Case {
    int Key;
    TShiftState Shift;
    TPageClass Expected;
  } cases[] = {
      {'4', ssCtrl | ssShift, TUsersPage::Class()},
      {'2', ssCtrl | ssShift, TDevicesPage::Class()},
      {'3', ssCtrl | ssShift, TRevisionsPage::Class()},
      {'5', ssCtrl | ssShift, TLocationColumnsPage::Class()},
      {'6', ssCtrl | ssShift, TLocationCategoriesPage::Class()},
      {'7', ssCtrl | ssShift, TReasonsPage::Class()},
      {'8', ssCtrl | ssShift, TAlgorithmPresetsPage::Class()},
      {'9', ssCtrl | ssShift, TProductsPage::Class()},
      {'B', ssCtrl | ssShift, TAllBondsPage::Class()},
      {'W', ssCtrl | ssShift, TAllWeldsPage::Class()},
      {'1', ssCtrl | ssShift, THomePage::Class()},
      {'4', ssCtrl, THomePage::Class()},  // without Shift: nothing
      {0x64, ssCtrl | ssShift, THomePage::Class()},  // the keypad 4: only the main row's digits
      {'4', ssShift, THomePage::Class()},
  };
  for (const Case& c : cases) {
    View->CurrentPage()->SetFocus();
    Press(c.Key, c.Shift);
    Pump();
    EXPECT_EQ(Current(), c.Expected) << c.Key << "/" << c.Shift;
  }
  // Ctrl+Shift+5 opens Columns under Settings and expands Settings.
  Find(TSettingsPage::Class())->SetExpanded(false);
  View->CurrentPage()->SetFocus();
  Press('5', ssCtrl | ssShift);
  Pump();
  EXPECT_TRUE(Find(TSettingsPage::Class())->Expanded());
  // Shift states count as whole sets: a held mouse button defeats the shortcut.
  View->CurrentPage()->HandleGlobalKeyDown(View->CurrentPage(), '4', ssCtrl | ssShift | ssLeft);
  EXPECT_EQ(Current(), TLocationColumnsPage::Class());
  // The sender must be a page.
  View->CurrentPage()->HandleGlobalKeyDown(View, '4', ssCtrl | ssShift);
  EXPECT_EQ(Current(), TLocationColumnsPage::Class());
}

TEST_F(ViewMainTest, ShortcutsOfTheView) {
  int signIns = 0;
  ShellHooks().SignIn = [&] { ++signIns; };
  // Ctrl+F shows the search pane and swaps the menu item; Escape's close hides it.
  View->CurrentPage()->SetFocus();
  Press('F', ssCtrl);
  Pump();
  EXPECT_TRUE(View->SearchPane()->Visible());
  EXPECT_FALSE(View->SearchButton()->Visible());
  EXPECT_TRUE(View->HideSearchButton()->Visible());
  Pump();
  EXPECT_EQ(GetFocus(), View->SearchPane()->SearchBox()->Handle());
  Press(VK_ESCAPE);
  Pump();
  EXPECT_FALSE(View->SearchPane()->Visible());
  EXPECT_TRUE(View->SearchButton()->Visible());
  EXPECT_FALSE(View->HideSearchButton()->Visible());
  // Ctrl+L signs in only when nobody is; Ctrl+Shift+L asks the form for the logs.
  View->CurrentPage()->SetFocus();
  Press('L', ssCtrl);
  Pump();
  EXPECT_EQ(signIns, 1);
  SignInAs(u"viewer", u"look");
  View->CurrentPage()->SetFocus();
  Press('L', ssCtrl);
  Press('L', ssCtrl | ssShift);
  Pump();
  EXPECT_EQ(signIns, 1);
  EXPECT_EQ(Host->Posted, std::vector<unsigned>{UM_SHOW_LOG_WINDOW});
}

// F5 and Ctrl+Shift+digit run inside the page's own deferred-key handler,
// which then goes on reading the page's fields: the page is taken out of
// use at once but freed only after that handler has returned.
TEST_F(ViewMainTest, APageReplacedInsideItsOwnKeyHandlerIsFreedAfterIt) {
  struct Case {
    int Key;
    TShiftState Shift;
    TPageClass Next;
  } cases[] = {{VK_F5, 0, TProbePage::Class()}, {'4', ssCtrl | ssShift, TUsersPage::Class()}};
  for (const Case& c : cases) {
    TNavNode* node = OpenProbe();
    auto* probe = dynamic_cast<TProbePage*>(View->CurrentPage());
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(TProbePage::Alive, 1);
    probe->FDefferedKey = static_cast<uint16_t>(c.Key);
    probe->FDefferedShift = static_cast<uint16_t>(c.Shift);
    SendMessageW(probe->Handle(), UM_DEFERRED_KEYDOWN, 0, 0);
    // First half: replaced, hidden and cut off, yet alive while its handler ran.
    EXPECT_EQ(probe->SeenAfterHandler, c.Key);
    EXPECT_TRUE(probe->RetiredAfterHandler);
    EXPECT_TRUE(probe->HiddenAfterHandler);
    EXPECT_FALSE(probe->OnShortcutEntered);
    EXPECT_EQ(Current(), c.Next);
    EXPECT_EQ(View->RetiredPageCount(), 1);
    // A deferred key still queued for it is ignored.
    PostMessageW(probe->Handle(), UM_DEFERRED_KEYDOWN, 0, 0);
    // Second half: freed once the loop runs again.
    Pump();
    EXPECT_EQ(View->RetiredPageCount(), 0);
    EXPECT_EQ(TProbePage::Alive, c.Next == TProbePage::Class() ? 1 : 0);
    View->GoHome();
    Pump();
    delete node;
  }
  EXPECT_EQ(TProbePage::Alive, 0);
}

// A handler that replaces its page and then shows a modal dialog: the
// dialog's loop must not free the page below the running handler.
TEST_F(ViewMainTest, APageIsNotFreedInsideAModalLoopOfItsHandler) {
  OpenProbe();
  TBasePage* page = View->CurrentPage();
  page->SwitchPage(page, TUsersPage::Class());
  ASSERT_EQ(View->RetiredPageCount(), 1);
  int aliveInLoop = -1;
  {
    TForm dialog(nullptr);
    dialog.SetBounds(100, 100, 200, 100);
    auto* closer = new TTimer(&dialog);
    closer->SetInterval(50);
    closer->SetOnTimer([&](TObject*) {
      aliveInLoop = TProbePage::Alive;
      dialog.SetModalResult(mrOk);
    });
    dialog.ShowModal();
  }
  EXPECT_EQ(aliveInLoop, 1);
  EXPECT_EQ(TProbePage::Alive, 1);
  // Freed once no modal loop runs.
  DWORD end = GetTickCount() + 2000;
  while (TProbePage::Alive && GetTickCount() < end) {
    Application->ProcessMessages();
    Headless()->Advance(50);
  }
  EXPECT_EQ(TProbePage::Alive, 0);
}

// F5 typed in the search box reaches the current page's global keys from
// inside the box's handler: the page is replaced, and freed only after.
TEST_F(ViewMainTest, AKeyFromTheSearchBoxReplacesThePageSafely) {
  OpenProbe();
  TBasePage* page = View->CurrentPage();
  View->ShowSearchPane();
  Pump();
  ASSERT_EQ(GetFocus(), View->SearchPane()->SearchBox()->Handle());
  Press(VK_F5);
  EXPECT_NE(View->CurrentPage(), page);
  EXPECT_EQ(Current(), TProbePage::Class());
  Pump();
  EXPECT_EQ(TProbePage::Alive, 1);
  EXPECT_EQ(View->RetiredPageCount(), 0);
  View->GoHome();
  Pump();
}

// The user choosing another node in the tree: no code of the page runs, so
// it is freed at once, before the next page is made; what it keeps on its
// node is there for the next page of that node.
TEST_F(ViewMainTest, AUserSwitchFreesThePageBeforeTheNextIsMade) {
  TNavNode* probe = OpenProbe();
  EXPECT_EQ(dynamic_cast<TProbePage*>(View->CurrentPage())->VisitsAtBuild, 0);
  Find(TUsersPage::Class())->SetSelected(true);  // as a click in the tree does
  EXPECT_EQ(TProbePage::Alive, 0);
  EXPECT_EQ(View->RetiredPageCount(), 0);
  probe->SetSelected(true);
  EXPECT_EQ(dynamic_cast<TProbePage*>(View->CurrentPage())->VisitsAtBuild, 1);
  // Replaced from code and freed later, it still keeps its value on the node.
  View->CurrentPage()->SwitchPage(View->CurrentPage(), TUsersPage::Class());
  EXPECT_EQ(TProbePage::Alive, 1);
  Pump();
  EXPECT_EQ(TProbePage::Alive, 0);
  String visits;
  ASSERT_TRUE(probe->TempSettings().Find(u"visits", visits));
  EXPECT_EQ(visits, u"2");
}

TEST_F(ViewMainTest, APageReplacedByItsOwnLinkIsFreedAfterTheClick) {
  OpenProbe();
  TBasePage* page = View->CurrentPage();
  auto* rich = new layout::TRichContentControl(page);
  rich->SetParent(page);
  rich->SetAlign(TAlign::alClient);
  layout::TParagraph* p = rich->Flow()->CreateParagraph();
  TNavLink* link = page->CreateNavLink(rich->Flow(), TUsersPage::Class(), -1);
  p->Add(u"Users")->SetLink(link);
  rich->InvalidateLayout();
  Pump();
  link->Click();
  EXPECT_EQ(Current(), TUsersPage::Class());
  EXPECT_EQ(TProbePage::Alive, 1);
  EXPECT_FALSE(page->Visible());
  Pump();
  EXPECT_EQ(TProbePage::Alive, 0);
}

TEST_F(ViewMainTest, CheckAccessAsksAndSignsIn) {
  struct TPrompt {
    String Instruction;
    bool AllowSignIn;
  };
  std::vector<TPrompt> prompts;
  const char16_t* signInAs = nullptr;
  ShellHooks().ShowSignInDialog = [&](const String&, const String& instruction, const String& description,
                                      bool allow) {
    prompts.push_back({instruction, allow});
    EXPECT_NE(description.find(u"This feature is only available"), String::npos);
    if (allow && signInAs) SignInAs(signInAs, signInAs == std::u16string_view(u"admin") ? u"admin" : u"look");
  };
  TBasePage* page = View->CurrentPage();
  EXPECT_FALSE(page->CheckAccess(4, false));
  EXPECT_TRUE(prompts.empty());
  // Nobody signed in, the prompt is cancelled.
  EXPECT_FALSE(page->CheckAccess(4, true));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].Instruction, u"Sign into your account.");
  EXPECT_TRUE(prompts[0].AllowSignIn);
  // Signed in at the prompt without the right: the second prompt has only OK.
  prompts.clear();
  signInAs = u"viewer";
  EXPECT_FALSE(page->CheckAccess(4, true));
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[1].Instruction, u"Operation Prohibited");
  EXPECT_FALSE(prompts[1].AllowSignIn);
  // The administrator passes every test.
  SetSignedInUser(nullptr);
  prompts.clear();
  signInAs = u"admin";
  EXPECT_TRUE(page->CheckAccess(6, true));
  EXPECT_EQ(prompts.size(), 1u);
  EXPECT_TRUE(page->CheckAccess(3, false));
}

// The panel's own Sign In button signs in, and the page then hides the
// panel: inside the button's click.
TEST_F(ViewMainTest, TheAccessDeniedPanelFreedByItsOwnSignInButton) {
  TBasePage* page = View->CurrentPage();
  int components = page->ComponentCount();
  ShellHooks().SignIn = [&] {
    SignInAs(u"admin", u"admin");
    page->HideAccessDenied();
  };
  page->ShowAccessDenied(u"No entry", true);
  layout::TRichContentControl* panel = page->AccessDeniedPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->BoundsRect(), TRect(0, 0, page->Width(), page->Height()));
  layout::TFlow* flow = panel->Flow();
  ASSERT_EQ(flow->ItemCount(), 3);  // picture, text, button
  ASSERT_EQ(flow->LinkCount(), 1);
  Pump();
  flow->Links[0]->Click();
  EXPECT_EQ(page->AccessDeniedPanel(), nullptr);
  EXPECT_FALSE(panel->Visible());
  EXPECT_EQ(page->ComponentCount(), components + 1);  // not freed yet
  Pump();
  EXPECT_EQ(page->ComponentCount(), components);
  // Signed in: no button; a second call refills the same panel.
  page->ShowAccessDenied(u"No entry", true);
  panel = page->AccessDeniedPanel();
  EXPECT_EQ(panel->Flow()->ItemCount(), 2);
  page->ShowAccessDenied(u"Still no entry", false);
  EXPECT_EQ(page->AccessDeniedPanel(), panel);
  EXPECT_EQ(panel->Flow()->ItemCount(), 2);
  // The panel follows the page's size.
  Host->SetBounds(0, 0, 1100, 750);
  Pump();
  EXPECT_EQ(panel->BoundsRect(), TRect(0, 0, page->Width(), page->Height()));
}

// While a page waits for the server the hourglass shows, and a click given
// meanwhile is dropped: not carried out on whatever is under the pointer
// once the page is there. A key typed on in the tree waits for the page and
// then moves on from it.
TEST_F(ViewMainTest, InputGivenWhileAPageLoadsIsNotCarriedOutAfterIt) {
  TNavTree* tree = View->NavTree();
  UpdateWindow(tree->Handle());
  TRect r;
  ASSERT_TRUE(tree->GetItemRect(Find(THomePage::Class())->ListItem(), r));
  POINT home{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  ClientToScreen(tree->Handle(), &home);
  Find(TReasonsPage::Class())->SetSelected(true);
  Pump();
  ASSERT_EQ(Current(), TReasonsPage::Class());
  tree->SetFocus();
  Pump();
  qov::ControlGet(Server.Port(), "/_control/rule?path=/users&method=GET&hold=users");
  std::atomic<int> cursorDuring{-1};
  std::atomic<bool> asked{false};
  std::thread user([&] {
    // The page has asked the server and waits for its answer.
    for (int i = 0; i < 6000 && !asked; ++i) {
      for (const auto& e : nlohmann::json::parse(qov::ControlGet(Server.Port(), "/_control/log")))
        if (e["path"] == "/users") asked = true;
      if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cursorDuring = Headless()->Cursor();
    InjectMouseMove(home);
    Click(home);
    Key(VK_UP);  // in the tree: the node above
    qov::ControlGet(Server.Port(), "/_control/release?name=users");
  });
  Find(TUsersPage::Class())->SetSelected(true);
  Pump();
  user.join();
  Pump();
  ASSERT_TRUE(asked);
  EXPECT_EQ(cursorDuring, IDC_WAIT);
  EXPECT_EQ(Current(), TRevisionsPage::Class());
  EXPECT_TRUE(Find(TRevisionsPage::Class())->Selected());
}

TEST_F(ViewMainTest, PaneWidthsAreKept) {
  typs::TSettingsManager* s = GetUISettings();
  struct Case {
    const char16_t* Sidebar;
    int Expected;
  } cases[] = {{u"150", 150}, {u"abc", 150}, {u"", 150}, {u"200", 200}, {u"5", 80}};
  for (const Case& c : cases) {
    s->SetSetting(u"TViewMain", u"sidebar-width", c.Sidebar);
    View->RestorePaneSizes();
    Pump();
    EXPECT_EQ(View->NavPane()->Width(), c.Expected) << platform::rtl::StringToUtf8(c.Sidebar);
  }
  View->CacheSettings();
  EXPECT_EQ(s->GetSetting(u"TViewMain", u"sidebar-width", u""), u"80");
  EXPECT_EQ(s->GetSetting(u"TViewMain", u"searchbar-width", u""), u"180");
}

// The navigation pane's width is the user's: a small window narrows it only
// while it is small, and the width kept for the next run is the user's even
// when the window is small as it closes.
TEST_F(ViewMainTest, TheNavigationPaneKeepsTheUsersWidthThroughASmallWindow) {
  typs::TSettingsManager* s = GetUISettings();
  s->SetSetting(u"TViewMain", u"sidebar-width", u"255");
  View->RestorePaneSizes();
  Pump();
  ASSERT_EQ(View->NavPane()->Width(), 255);
  const TRect large = Host->BoundsRect();
  Host->SetBounds(0, 0, 500, 400);
  Pump();
  EXPECT_LT(View->NavPane()->Width(), 255) << "a small window narrows it";
  Host->SetBounds(large.Left, large.Top, large.Width(), large.Height());
  Pump();
  EXPECT_EQ(View->NavPane()->Width(), 255);
  Host->SetBounds(0, 0, 500, 400);
  Pump();
  View->CacheSettings();
  EXPECT_EQ(s->GetSetting(u"TViewMain", u"sidebar-width", u""), u"255");
}

TEST_F(ViewMainTest, TheMenuBarsCommands) {
  std::vector<String> opened;
  ShellHooks().OpenAddress = [&](const String& a) { opened.push_back(a); };
  auto item = [&](std::initializer_list<int> path) {
    uni::TUBCustomItem* i = View->Menu()->Items();
    for (int n : path) i = i->Items(n);
    return i;
  };
  EXPECT_EQ(ItemCaptions(View->Menu()->Items()),
            (std::vector<String>{u"File", u"Edit", u"Help", u"Sign In", u"????", u"Search", u"Hide Search"}));
  item({0, 0, 0})->Click();  // File > Data Source > Open QOV in Browser
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], GetWebService()->Url());
  item({2, 3})->Click();  // Help > home page, documentation
  item({2, 4})->Click();
  EXPECT_EQ(opened.size(), 3u);
  item({0, 0, 1})->Click();  // Configure Data Source
  // Both modifiers of the log viewer's shortcut are spelt.
  EXPECT_EQ(item({2, 0})->GetAcceleratorText(), u"Ctrl+Shift+L");
  item({2, 0})->Click();     // View Logs
  item({2, 1})->Click();     // Keyboard Shortcuts
  item({2, 5})->Click();     // About
  Pump();
  EXPECT_EQ(Host->Posted,
            (std::vector<unsigned>{UM_SHOW_WS_CONFIG, UM_SHOW_LOG_WINDOW, UM_SHOW_SHORTCUTS, UM_SHOW_ABOUT}));
  EXPECT_EQ(View->EditItem()->Tag, 1);
  View->SearchButton()->Click();
  EXPECT_TRUE(View->SearchPane()->Visible());
  EXPECT_TRUE(View->HideSearchButton()->Visible());
}

TEST_F(ViewMainTest, SignInItemsFollowTheUser) {
  View->UpdateSignInButtons();
  EXPECT_TRUE(View->SignInButton()->Visible());
  EXPECT_FALSE(View->SignOutButton()->Visible());
  EXPECT_EQ(View->SignOutButton()->Caption(), u"????");
  SignInAs(u"admin", u"admin");
  View->UpdateSignInButtons();
  EXPECT_FALSE(View->SignInButton()->Visible());
  EXPECT_TRUE(View->SignOutButton()->Visible());
  EXPECT_EQ(View->SignOutButton()->Caption(), GetSignedInUser()->GetName());
  int signOuts = 0;
  ShellHooks().SignOut = [&] { ++signOuts; };
  View->SignOutButton()->Items(0)->Click();
  EXPECT_EQ(signOuts, 1);
}


TEST_F(ViewMainTest, ShowConnectedLoadsAndBringsTheViewToTheFront) {
  View->SetVisible(false);
  View->NavTree()->SelectNode(TUsersPage::Class(), 0, 0);
  Pump();
  SignInAs(u"admin", u"admin");
  View->ShowConnected(false, true, false);  // the connection view kept the server
  EXPECT_TRUE(View->Visible());
  EXPECT_EQ(Current(), TUsersPage::Class());
  EXPECT_TRUE(View->SignOutButton()->Visible());
  View->ShowConnected(false, true, true);  // another server: the home page
  EXPECT_EQ(Current(), THomePage::Class());
}

TEST_F(ViewMainTest, SelectingTheSelectedNodeFromAPageKeepsThePage) {
  OpenProbe();
  TBasePage* page = View->CurrentPage();
  page->SelectNavNode(TProbePage::Class(), 0, {{u"zoom-1", u"150"}});
  EXPECT_EQ(View->CurrentPage(), page);
  EXPECT_EQ(page->GetPageSettingInt(u"zoom-1", 100), 150);  // written all the same
  page->SwitchPage(page, TUsersPage::Class());
  EXPECT_EQ(Current(), TUsersPage::Class());
  Pump();
}

TEST_F(ViewMainTest, APageLinkRowOpensItsPage) {
  TBasePage* page = View->CurrentPage();
  auto* rich = new layout::TRichContentControl(page);
  rich->SetParent(page);
  rich->SetAlign(TAlign::alClient);
  layout::TTable* table = rich->Flow()->CreateTable();
  page->AddPageLinkRow(rich->Flow(), table->Body(), u"Users", u"Who may sign in", 0, TUsersPage::Class());
  ASSERT_EQ(rich->Flow()->LinkCount(), 1);
  auto* link = dynamic_cast<TNavLink*>(rich->Flow()->Links[0]);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->InlineElements.size(), 3u);  // picture, title and description
  EXPECT_EQ(link->FLocationId, -1);
  rich->InvalidateLayout();
  Pump();
  link->Click();
  EXPECT_EQ(Current(), TUsersPage::Class());
  Pump();
}

TEST_F(ViewMainTest, TheTreesRightEdgeBelongsToTheSplitterAndItsPaletteToTheDarkPane) {
  TNavTree* tree = View->NavTree();
  RECT r{};
  GetWindowRect(tree->Handle(), &r);
  auto hit = [&](int x) {
    return static_cast<int>(SendMessageW(tree->Handle(), WM_NCHITTEST, 0, MAKELPARAM(x, r.top + 10)));
  };
  EXPECT_EQ(hit(r.right - 1), HTTRANSPARENT);
  EXPECT_EQ(hit(r.right - 4), HTTRANSPARENT);
  EXPECT_NE(hit(r.right - 5), HTTRANSPARENT);
  // On the dark pane: white text, black selected text on white, no alternate rows.
  EXPECT_EQ(tree->GetColor(1), 0xFFFFFFu);
  EXPECT_EQ(tree->GetColor(2), 0x000000u);
  EXPECT_EQ(tree->GetColor(3), 0x505555u);
  EXPECT_EQ(tree->GetColor(4), 0x505555u);
  EXPECT_EQ(tree->GetColor(7), uni::ShadeColor(0x505555, 12));
  bool accept = true;
  tree->DragOver(nullptr, 5, 5, TDragState::dsDragMove, accept);
  EXPECT_FALSE(accept);
  // Painted: the pane's colour below the rows, its 1-pixel edge at the right.
  UpdateWindow(Host->Handle());
  Pump();
  uni::TSidePanel* pane = View->NavPane();
  EXPECT_EQ(ReadWindowPixel(tree->Handle(), 10, tree->Height() - 3) & 0xFFFFFF, 0x555550u);
  EXPECT_EQ(ReadWindowPixel(pane->Handle(), pane->Width() - 1, pane->Height() / 2) & 0xFFFFFF, 0x606060u);
  // The page covers the content pane's own purple.
  EXPECT_NE(ReadWindowPixel(View->ContentPane()->Handle(), 5, 5) & 0xFFFFFF, 0x550055u);
}

// A node shows the same picture whether its row is selected or not: the
// white twin on the dark pane, the ink one on the light selection of the
// focused tree. So the quick collections keep their star when selected.
TEST_F(ViewMainTest, ANodeKeepsItsPictureOnTheLightSelection) {
  uni::TUniImageList* images = SharedImageLists().ProjectImagesSmall.get();
  ASSERT_NE(images, nullptr);
  auto nameOf = [&](int index) {
    for (const auto& e : images->NameIndex)
      if (e.ImageIndex == index) return e.Name;
    return std::string("(none)");
  };
  TNavTree* tree = View->NavTree();
  tree->SetFocus();
  Pump();
  const COLORREF selection = tree->GetColor(6), pane = platform::win::ColorToRGB(tree->Color());
  ASSERT_EQ(uni::ContrastingTextColor(selection), 0x000000u) << "a light selection";
  int nodes = 0;
  std::function<void(uni::TUniTreeNode*)> walk = [&](uni::TUniTreeNode* n) {
    for (int i = 0; i < n->ItemCount(); ++i) {
      uni::TUniTreeNode* c = n->GetItem(i);
      ++nodes;
      const std::string light = nameOf(c->GetImageIndex(selection)), dark = nameOf(c->GetImageIndex(pane));
      EXPECT_EQ(light + "-white", dark) << platform::rtl::StringToUtf8(c->Caption());
      walk(c);
    }
  };
  walk(tree->Root());
  EXPECT_GT(nodes, 20);
  TNavNode* quick = Find(TQuickCollectionWeldsPage::Class());
  ASSERT_NE(quick, nullptr);
  EXPECT_EQ(nameOf(quick->GetImageIndex(selection)), "star");
}

TEST_F(ViewMainTest, TheContextMenuStaysShutWithoutCommands) {
  View->NavTree()->SelectNode(TProductsPage::Class(), 0, 0);
  Pump();
  SignInAs(u"viewer", u"look");
  // Would run the menu's loop if anything were offered.
  SendMessageW(View->NavTree()->Handle(), WM_CONTEXTMENU, 0, MAKELPARAM(20, 20));
  EXPECT_EQ(View->TreePopupMenu()->Items()->Count(), 0);
}

// ---------------------------------------------------------------- product commands

TEST_F(ViewMainTest, ProductCommandsPerPageAndRight) {
  uni::TUBCustomItem* root = View->TreePopupMenu()->Items();
  View->NavTree()->SelectNode(TProductsPage::Class(), 0, 0);
  Pump();
  EXPECT_FALSE(View->PopulateProductCommands(root));  // nobody signed in
  SignInAs(u"viewer", u"look");
  EXPECT_FALSE(View->PopulateProductCommands(root));  // no product-editing right
  EXPECT_EQ(root->Count(), 0);
  SignInAs(u"admin", u"admin");
  struct Case {
    TPageClass Class;
    int32_t Id;
    std::vector<String> Items;
  } cases[] = {
      {TProductsPage::Class(), 0, {u"Create Group", u"Create Part"}},
      {TGroupPage::Class(), 1, {u"Create Subgroup", u"Create Part", u"Clone", u"Move", u"Delete"}},
      {TPartPage::Class(), 1,
       {u"Create Inspection Route", u"Clone", u"Move", u"Delete", u"Export Part Images", u"Export (XML)"}},
      {TRoutePage::Class(), 1, {u"Rename", u"Clone", u"Delete"}},
      {TWeldsPage::Class(), 1, {}},
      {THomePage::Class(), 0, {}},
  };
  for (const Case& c : cases) {
    View->NavTree()->SelectNode(c.Class, c.Id, 0);
    Pump();
    ASSERT_EQ(Current(), c.Class);
    EXPECT_EQ(View->PopulateProductCommands(root), !c.Items.empty());
    EXPECT_EQ(ItemCaptions(root), c.Items) << platform::rtl::StringToUtf8(c.Class->ClassName);
  }
}

TEST_F(ViewMainTest, MoveAPartAndAGroupThroughTheSelector) {
  SignInAs(u"admin", u"admin");
  uni::TUBCustomItem* root = View->TreePopupMenu()->Items();
  std::vector<int32_t> excluded;
  int32_t answer = 3;
  bool ok = true;
  TViewMain::GroupSelector = [&](const TProductIndex& index, int32_t groupIdToMove, int32_t& chosen) {
    EXPECT_FALSE(index.Groups.empty());
    excluded.push_back(groupIdToMove);
    chosen = answer;
    return ok;
  };
  View->NavTree()->SelectNode(TPartPage::Class(), 3, 0);  // the bonded roof bow, at the top level
  Pump();
  ASSERT_TRUE(View->PopulateProductCommands(root));
  root->Items(2)->Click();  // Move
  EXPECT_EQ(Find(TPartPage::Class(), 3)->Parent(), Find(TGroupPage::Class(), 3));
  EXPECT_EQ(Current(), TPartPage::Class());  // the refresh re-selected it

  View->NavTree()->SelectNode(TGroupPage::Class(), 2, 0);
  Pump();
  ASSERT_TRUE(View->PopulateProductCommands(root));
  answer = 0;
  root->Items(3)->Click();
  EXPECT_EQ(Find(TGroupPage::Class(), 2)->Parent(), View->ProductsNode());
  EXPECT_EQ(excluded, (std::vector<int32_t>{0, 2}));
  // Cancelled: nothing changes.
  ok = false;
  answer = 1;
  ASSERT_TRUE(View->PopulateProductCommands(root));
  root->Items(3)->Click();
  EXPECT_EQ(Find(TGroupPage::Class(), 2)->Parent(), View->ProductsNode());
}

TEST_F(ViewMainTest, ExportPartImagesWritesThePartAsJson) {
  SignInAs(u"admin", u"admin");
  struct TUI : IPartExchangeUI {
    String File;
    std::vector<String> Messages;
    bool AskSaveFileName(StringView, StringView, StringView, String& fileName) override {
      fileName = File;
      return true;
    }
    void ShowMessage(StringView text) override { Messages.emplace_back(text); }
  } ui;
  ui.File = platform::rtl::Utf8ToString((Dir / "part.json").string());
  View->ExchangeUI = &ui;
  View->NavTree()->SelectNode(TPartPage::Class(), 1, 0);
  Pump();
  uni::TUBCustomItem* root = View->TreePopupMenu()->Items();
  ASSERT_TRUE(View->PopulateProductCommands(root));
  root->Items(4)->Click();
  std::ifstream in(Dir / "part.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Door inner panel left"), std::string::npos);
  EXPECT_EQ(ui.Messages.size(), 1u);
}

}  // namespace
}  // namespace velmora
