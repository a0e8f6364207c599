// The images page in the real main view, headless, against the test data
// server: opening a part, keys, rights, the image commands and what the
// page keeps between visits.
#include "velmora/pages/page_images.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <utility>

#include "libs/uni/src/uni_barviewers.h"
#include "libs/uni/src/uni_barviews.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/rtl/rtl_base64.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/vcl/vcl_dialogs.h"
#include "velmora/pages/dlg_prepare_image.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "libs/typs/eventlog.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

using namespace velmora;
using velmora::testing::TSettingsPagesTest;
using namespace vcltest;

class ImagesPageTest : public TSettingsPagesTest {
 protected:
  // The file and prepare-image dialogs are modal: a test that wants a step
  // installs its own, the others upload pictures as they come.
  void SetUp() override {
    FAddImageStep = std::exchange(TImagesPage::AddImageStep, nullptr);
    FPrepareImageStep = std::exchange(TImagesPage::PrepareImageStep, nullptr);
    TSettingsPagesTest::SetUp();
  }
  void TearDown() override {
    TImagesPage::AddImageStep = std::move(FAddImageStep);
    TImagesPage::PrepareImageStep = std::move(FPrepareImageStep);
    TSettingsPagesTest::TearDown();
  }
  TAddImageStep FAddImageStep;
  TPrepareImageStep FPrepareImageStep;
  TImagesPage* OpenImages(int32_t partId) {
    Main->FViewMain->NavTree()->SelectNode(TImagesPage::Class(), partId, 0);
    for (int i = 0; i < 3; ++i) Pump();
    auto* page = dynamic_cast<TImagesPage*>(velmora::testing::CurrentMainViewPage(Main.get()));
    EXPECT_NE(page, nullptr);
    return page;
  }
  // Signs in as an inspector, who may edit, and opens the part's images.
  TImagesPage* OpenImagesAsInspector(int32_t partId) {
    StartMain(u"inspector", u"Weld4ever");
    return OpenImages(partId);
  }
  // Leaves the images page for part 1's welds page, as a visit ends.
  void LeaveForTheWeldsPage() {
    Main->FViewMain->NavTree()->SelectNode(TWeldsPage::Class(), 1, 0);
    Pump();
  }
  // The Edit menu's commands with the keys it names for them.
  static std::map<std::string, std::string> EditMenuKeys(TImagesPage* page) {
    auto edit = std::make_unique<uni::TUBRootItem>();
    page->PopulateEditMenu(edit.get());
    std::map<std::string, std::string> keys;
    for (int i = 0; i < edit->Count(); ++i)
      keys[platform::rtl::StringToUtf8(edit->Items(i)->Caption())] =
          platform::rtl::StringToUtf8(edit->Items(i)->GetAcceleratorText());
    return keys;
  }
  TNavNode* Node(int32_t partId) { return Main->FViewMain->NavTree()->FindNode(TImagesPage::Class(), partId); }
  // A key as the user gives it, to the picture.
  void PressOn(TImagesPage* page, int vk, TShiftState mods) {
    page->ImageDisplay()->SetFocus();
    Pump();
    HoldModifiers(mods, true);
    if (mods & ssAlt) InjectKey(VK_MENU, true);
    Key(vk);
    if (mods & ssAlt) InjectKey(VK_MENU, false);
    HoldModifiers(mods, false);
    Application->ProcessMessages();
    Pump();
  }
  // The real file and prepare-image steps, as the program runs them.
  void UseTheRealSteps() {
    TImagesPage::AddImageStep = FAddImageStep;
    TImagesPage::PrepareImageStep = FPrepareImageStep;
  }
  // Runs a shell command; its output.
  static std::string Run(const std::string& cmd) {
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      char buf[256];
      while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
      ::pclose(f);
    }
    return out;
  }
  // The picture an image upload carried, written to a file for ImageMagick;
  // its path, empty when the body has none.
  std::string UploadedPicture(const std::string& body, const std::string& name) {
    const size_t a = body.find("<data>"), b = body.find("</data>");
    if (a == std::string::npos || b == std::string::npos) return {};
    std::string text = body.substr(a + 6, b - a - 6);
    for (const char* entity : {"&#13;", "&#xD;", "&#xd;"})
      for (size_t at; (at = text.find(entity)) != std::string::npos;) text.erase(at, std::strlen(entity));
    const std::string path = (Dir / name).string();
    std::ofstream(path, std::ios::binary) << platform::rtl::DecodeBase64(text);
    return path;
  }
  // Clicks a button of the toolbar above the picture.
  void ClickToolbar(TImagesPage* page, int index) {
    uni::TUBToolbar* bar = page->ImageTabButtons();
    const TRect r = bar->View()->Viewers(index)->BoundsRect();
    ClickAt(bar, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    Pump();
  }
  // Steps run by a thread timer, one per tick, also inside the nested
  // loops of drags (which dispatch timers).
  static inline std::deque<std::function<void()>> TickSteps;
  static void Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (TickSteps.empty()) return;
    auto step = std::move(TickSteps.front());
    TickSteps.pop_front();
    step();
  }
  // A drag of the list's only location onto (x, y) of the image: where it
  // is grabbed, and where it is dropped on the picture (Over, in the
  // picture's client).
  struct TListDrag {
    POINT Grab{}, Drop{};
    TPoint Over;
  };
  void PlanListDrag(TImagesPage* page, int x, int y, TListDrag& drag) {
    TImageEditLocationListView* list = page->LocationList();
    TImageEditDisplay* d = page->ImageDisplay();
    ASSERT_EQ(list->ItemCount(), 1);
    TRect item;
    ASSERT_TRUE(list->GetItemRect(list->Item(0), item));
    drag.Grab = ScreenPoint(list, item.Left + 20, (item.Top + item.Bottom) / 2);
    const TRect r = d->ImageRect();
    const float z = d->EffectiveZoom();
    drag.Over = TPoint{r.Left + RoundHalfEven(x * z), r.Top + RoundHalfEven(y * z)};
    drag.Drop = ScreenPoint(d, drag.Over.X, drag.Over.Y);
  }
  // The location grabbed and carried halfway to the drop, queued at once:
  // the drag manager's loop takes the moves.
  static void GrabAndCarryHalfway(const TListDrag& drag) {
    InjectMouseMove(drag.Grab);
    InjectMouseButton(0, true, drag.Grab);
    InjectMouseMove(POINT{drag.Grab.x, drag.Grab.y + 8});
    InjectMouseMove(POINT{(drag.Grab.x + drag.Drop.x) / 2, (drag.Grab.y + drag.Drop.y) / 2});
  }
  // The first location of the list dragged onto the picture at (x, y) of
  // the image through the drag manager, as the user drops it.
  void DropFirstOfTheListAt(TImagesPage* page, int x, int y) {
    TListDrag drag;
    ASSERT_NO_FATAL_FAILURE(PlanListDrag(page, x, y, drag));
    GrabAndCarryHalfway(drag);
    InjectMouseMove(drag.Drop);
    InjectMouseButton(0, false, drag.Drop);
    Pump();
    Pump();
  }
  int CountOf(const std::string& request) {
    const auto all = Requests();
    return static_cast<int>(std::count(all.begin(), all.end(), request));
  }
};

TEST_F(ImagesPageTest, ShowsThePartsFirstImageWithTabsListAndFilter) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->ImageMediator(), nullptr);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 1);
  EXPECT_TRUE(page->ImageMediator()->AllowEditing());
  EXPECT_EQ(page->ImageTabs()->Count(), 2);
  EXPECT_TRUE(page->ImageDisplay()->FullImageShown());
  EXPECT_EQ(page->LocationListFilters()->SelectedFilter(), 1);
  EXPECT_EQ(page->LocationList()->ItemCount(), 1) << "W-103 is not on image 1";
  EXPECT_EQ(page->LocationListFilters()->StatsText(), u"Showing 1 of 3");
  EXPECT_EQ(CountOf("GET /images/1"), 1);
}

TEST_F(ImagesPageTest, KeysStepMoveSelectAndClear) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  PressOn(page, VK_RIGHT, ssAlt);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 2);
  PressOn(page, VK_LEFT, ssCtrl | ssAlt);
  EXPECT_EQ(page->ImageMediator()->ImageIndexes()[0].Id, 2);
  EXPECT_EQ(CountOf("POST /images/reorder/2"), 1);
  PressOn(page, VK_RIGHT, ssAlt);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 1) << "steps follow the new order";
  Pump();
  PressOn(page, 'A', ssCtrl);
  EXPECT_EQ(page->ImageMediator()->SelectedWeldIds(), (TIntegerDynArray{11, 12}));
  PressOn(page, VK_ESCAPE, 0);
  EXPECT_TRUE(page->ImageMediator()->SelectedWeldIds().empty());
  page->ImageMediator()->SetSelectedWelds({12});
  PressOn(page, 'I', ssCtrl);
  EXPECT_EQ(page->ImageMediator()->SelectedWeldIds(), (TIntegerDynArray{11}));
  PressOn(page, VK_DELETE, 0);
  EXPECT_EQ(CountOf("POST /hot_spots/delete"), 1);
  EXPECT_EQ(page->ImageMediator()->ActiveImage()->HotSpots().size(), 1u);
  PressOn(page, 'R', ssCtrl);
  EXPECT_TRUE(UpdateErrors.empty());
  EXPECT_TRUE(Unrouted.empty());
}

// The Edit menu names the page's keys as Keyboard Shortcuts lists them,
// and a key the menu takes runs its command once (Ctrl+I inverts once).
TEST_F(ImagesPageTest, TheEditMenuNamesThePagesKeys) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  std::map<std::string, std::string> keys = EditMenuKeys(page);
  EXPECT_EQ(keys["Delete Image"], "Ctrl+Del");
  EXPECT_EQ(keys["Select All"], "Ctrl+A");
  EXPECT_EQ(keys["Invert Selection"], "Ctrl+I");
  EXPECT_EQ(keys["Delete Selected"], "Del");
  EXPECT_EQ(keys["Add Image"], "");
  // Through the menu bar's Edit menu, as the running program has it.
  Main->FViewMain->HandleEditMenuItemClicked(Main->FViewMain->EditItem());
  page->ImageMediator()->SetSelectedWelds({12});
  Pump();
  PressOn(page, 'I', ssCtrl);
  EXPECT_EQ(page->ImageMediator()->SelectedWeldIds(), (TIntegerDynArray{11}));
}

// Every context menu of the page names the same keys as the Edit menu for
// the commands the two share.
TEST_F(ImagesPageTest, TheContextMenusNameTheKeysTheEditMenuNames) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  const std::map<std::string, std::string> keys = EditMenuKeys(page);
  int shared = 0;
  for (uni::TUBPopupMenu* menu : {page->PictureMenu(), page->TabsMenu(), page->ListMenu()}) {
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < menu->Items()->Count(); ++i) {
      uni::TUBCustomItem* item = menu->Items()->Items(i);
      const auto it = keys.find(platform::rtl::StringToUtf8(item->Caption()));
      if (it == keys.end()) continue;
      ++shared;
      EXPECT_EQ(platform::rtl::StringToUtf8(item->GetAcceleratorText()), it->second)
          << platform::rtl::StringToUtf8(item->Caption());
    }
  }
  EXPECT_GE(shared, 5);
}

// The page's keys for an editor, a viewer and nobody signed in: the
// selection, view and image-stepping keys work for all; the editing keys
// ask the server for an editor and show the access message to the others;
// a shift state that is not the listed one does nothing.
struct TRole {
  const char16_t* Login;
  const char16_t* Password;
  bool Edits;
};
class ImagesPageKeysTest : public ImagesPageTest, public ::testing::WithParamInterface<TRole> {};

TEST_P(ImagesPageKeysTest, ByShiftStateAndRight) {
  const TRole& role = GetParam();
  StartMain(role.Login, role.Password);
  TImagesPage* page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  TImageEditMediator* m = page->ImageMediator();
  const auto welds = [&] { return m->SelectedWeldIds(); };
  // Keys anyone may use, each with what it leaves behind.
  struct TFree {
    int Vk;
    TShiftState Mods;
    std::function<void()> Before;
    std::function<bool()> After;
  };
  const TFree free[] = {
      {'A', ssCtrl, nullptr,
       [&] {
         return welds() == TIntegerDynArray{11, 12};
       }},
      {'A', ssCtrl | ssShift, [&] { m->SetSelectedWelds({}); }, [&] { return welds().empty(); }},
      {'I', ssCtrl, [&] { m->SetSelectedWelds({12}); }, [&] { return welds() == TIntegerDynArray{11}; }},
      {VK_ESCAPE, 0, nullptr, [&] { return welds().empty(); }},
      {'R', ssCtrl, [&] { page->ImageDisplay()->ZoomIn(1); },
       [&] { return page->ImageDisplay()->ActiveState()->Zoom == 1.0f; }},
      {VK_RIGHT, ssAlt, nullptr, [&] { return m->ActiveImageId() == 2; }},
      {VK_RIGHT, ssAlt | ssShift, nullptr, [&] { return m->ActiveImageId() == 2; }},
      {VK_LEFT, ssAlt, nullptr, [&] { return m->ActiveImageId() == 1; }},
  };
  for (const TFree& k : free) {
    if (k.Before) k.Before();
    Pump();
    PressOn(page, k.Vk, k.Mods);
    EXPECT_TRUE(k.After()) << "key " << k.Vk << " shift " << int(k.Mods);
  }
  EXPECT_TRUE(SignInPrompts.empty());
  EXPECT_TRUE(Changes().empty());
  // The editing keys, with the request an editor's key sends.
  TBitmap small;
  small.SetSize(8, 8);
  Clipboard().Open();
  Clipboard().Assign(small);
  Clipboard().Close();
  struct TEdit {
    int Vk;
    TShiftState Mods;
    const char* Request;  // null: nothing, for anyone
  };
  const TEdit edits[] = {
      {VK_DELETE, 0, "POST /hot_spots/delete"},
      {VK_RIGHT, ssCtrl | ssAlt, "POST /images/reorder/1"},
      {'V', ssCtrl, "POST /images"},
      {VK_DELETE, ssCtrl | ssShift, nullptr},
      {'V', ssCtrl | ssAlt, nullptr},
  };
  for (const TEdit& k : edits) {
    m->SetSelectedWelds({11});
    SignInPrompts.clear();
    ClearLog();
    PressOn(page, k.Vk, k.Mods);
    const std::vector<std::string> sent = Changes();
    if (!k.Request) {
      EXPECT_TRUE(sent.empty() && SignInPrompts.empty()) << "key " << k.Vk;
    } else if (role.Edits) {
      EXPECT_EQ(sent, std::vector<std::string>{k.Request});
      EXPECT_TRUE(SignInPrompts.empty());
    } else {
      EXPECT_TRUE(sent.empty()) << k.Request;
      ASSERT_EQ(SignInPrompts.size(), 1u) << k.Request;
      EXPECT_EQ(SignInPrompts[0].find("sign-in offered") != std::string::npos, role.Login[0] == 0);
    }
  }
  // Ctrl+Del: an editor is asked first (and cancels), the others are told.
  SignInPrompts.clear();
  ClearLog();
  std::string asked;
  if (role.Edits)
    Then([&] {
      asked = DialogTexts();
      Key(VK_ESCAPE);
    });
  PressOn(page, VK_DELETE, ssCtrl);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(asked.find("Delete Image") != std::string::npos, role.Edits) << asked;
  EXPECT_EQ(SignInPrompts.size(), role.Edits ? 0u : 1u);
  EXPECT_TRUE(Unrouted.empty());
}

INSTANTIATE_TEST_SUITE_P(Roles, ImagesPageKeysTest,
                         ::testing::Values(TRole{u"inspector", u"Weld4ever", true}, TRole{u"viewer", u"look", false},
                                           TRole{u"", u"", false}),
                         [](const ::testing::TestParamInfo<TRole>& i) {
                           return i.param.Login[0] ? platform::rtl::StringToUtf8(i.param.Login) : std::string("nobody");
                         });

// Ctrl+Del on the picture asks about the image and nothing else: a hot
// spot selected with a click stays, on the server too, when the question
// is cancelled, and only the image goes when it is confirmed.
TEST_F(ImagesPageTest, CtrlDelDeletesOnlyTheImageItAsksAbout) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  TImageEditDisplay* d = page->ImageDisplay();
  d->Update();
  ASSERT_FALSE(d->HotSpotDisplays().empty());
  const TRect image = d->ImageRect();
  const TRect label = d->HotSpotDisplays()[0].Bounds.LabelBounds;
  ClickAt(d, image.Left + (label.Left + label.Right) / 2, image.Top + (label.Top + label.Bottom) / 2);
  Pump();
  ASSERT_EQ(d->SelectionCount(), 1);
  const size_t spots = page->ImageMediator()->ActiveImage()->HotSpots().size();
  ClearLog();
  std::string asked;
  Then([&] {
    asked = DialogTexts();
    Key(VK_ESCAPE);
  });
  PressOn(page, VK_DELETE, ssCtrl);
  EXPECT_NE(asked.find("Delete Image"), std::string::npos) << asked;
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(page->ImageMediator()->ActiveImage()->HotSpots().size(), spots);
  Then([&] { Key(VK_RETURN); });
  PressOn(page, VK_DELETE, ssCtrl);
  EXPECT_EQ(Changes(), std::vector<std::string>{"DELETE /images/1"});
  EXPECT_TRUE(Unrouted.empty());
}

// "Delete Selected" in the menus of the list and the picture is offered
// only while a selected weld has a hot spot on the picture: for a weld
// without one it would do nothing.
TEST_F(ImagesPageTest, DeleteSelectedIsOfferedOnlyForHotSpotsOnThePicture) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  page->ImageDisplay()->Update();
  TImageEditMediator* m = page->ImageMediator();
  ASSERT_TRUE(m->ActiveImageLoaded());
  int32_t placed = -1, unplaced = -1;
  for (const TLocationIndex& w : m->WeldIndexes()) {
    THotSpot h;
    const bool here = m->ActiveImage()->FindHotSpot(w.Id, ltWeld, h);
    (here ? placed : unplaced) = w.Id;
  }
  ASSERT_GT(placed, 0);
  ASSERT_GT(unplaced, 0) << "the part needs a weld without a hot spot on its first picture";
  uni::TUBCustomItem* item = nullptr;
  for (int i = 0; i < page->ListMenu()->Items()->Count(); ++i)
    if (page->ListMenu()->Items()->Items(i)->Caption() == u"Delete Selected")
      item = page->ListMenu()->Items()->Items(i);
  ASSERT_NE(item, nullptr);
  for (const auto& [weld, offered] : {std::pair{placed, true}, std::pair{unplaced, false}}) {
    m->SetSelectedLocations({}, {weld});
    item->SetEnabled(!offered);
    // Escape, queued before the menu opens, closes it again.
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    SendMessageW(page->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(page->LocationList()->Handle()),
                 MAKELPARAM(40, 40));
    Pump();
    EXPECT_EQ(item->Enabled(), offered) << weld;
  }
  EXPECT_TRUE(Unrouted.empty());
}

TEST_F(ImagesPageTest, AViewerMayLookButNotChange) {
  StartMain(u"viewer", u"look");
  TImagesPage* page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->ImageMediator()->AllowEditing());
  EXPECT_FALSE(page->ImageTabs()->AllowReordering());
  page->TogglePlotting();
  page->MoveImage(true);
  page->DeleteSelectedHotSpots();
  EXPECT_EQ(SignInPrompts.size(), 3u) << "the access message each time";
  EXPECT_FALSE(page->ImageDisplay()->IsPlotting());
  page->SelectAllHotSpots();
  EXPECT_EQ(page->ImageMediator()->SelectedWeldIds().size(), 2u);
  page->ImageDisplay()->ZoomIn(1);
  EXPECT_TRUE(Changes().empty());
}

TEST_F(ImagesPageTest, PlottingFromTheToolbarChecksEveryMirror) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  auto edit = std::make_unique<uni::TUBRootItem>();
  page->PopulateEditMenu(edit.get());
  page->TogglePlotting();
  EXPECT_TRUE(page->ImageDisplay()->IsPlotting());
  EXPECT_TRUE(page->PlotItem()->Checked());
  EXPECT_TRUE(page->PlotBarItems()[0]->Checked());
  ASSERT_NE(page->PlotBarItems()[1], nullptr);
  EXPECT_TRUE(page->PlotBarItems()[1]->Checked());
  page->TogglePlotting();
  EXPECT_FALSE(page->PlotItem()->Checked());
  EXPECT_FALSE(page->PlotBarItems()[1]->Checked());
}

TEST_F(ImagesPageTest, DeletingTheOnlyImageLeavesNothingToCompress) {
  TImagesPage* page = OpenImagesAsInspector(2);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 3);
  std::string confirm;
  Then([&] {
    confirm = DialogTexts();
    Key(VK_RETURN);
  });
  page->DeleteImage();
  EXPECT_NE(confirm.find("Delete Image"), std::string::npos) << confirm;
  EXPECT_NE(confirm.find("WARNING: This operation cannot be undone."), std::string::npos);
  EXPECT_EQ(CountOf("DELETE /images/3"), 1);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), -1);
  EXPECT_EQ(page->ImageTabs()->Count(), 0);
  // "Not in this image", with no image left: W-201, off the deleted one now.
  ASSERT_EQ(page->LocationListFilters()->SelectedFilter(), 1);
  EXPECT_EQ(page->LocationList()->ItemCount(), 1);
  EXPECT_EQ(page->LocationListFilters()->StatsText(), u"Showing 1 of 1");
  ClearLog();
  page->CompressImage();
  EXPECT_TRUE(Requests().empty()) << "no image, no request";
  EXPECT_TRUE(UpdateErrors.empty());
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr) << "the connection stays";
}

// "Roof bow bonded" as its users meet it, at 1x and at 2x: B-302's label
// stands left of the picture, in its margin, and is shown whole, as is
// every other label.
TEST_F(ImagesPageTest, EveryLabelOfRoofBowBondedIsShownWhole) {
  const TBackTo96 back;
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    platform::win::Headless()->SetDpi(dpi);
    TImagesPage* page = OpenImagesAsInspector(3);
    ASSERT_NE(page, nullptr);
    TImageEditDisplay* display = page->ImageDisplay();
    ASSERT_TRUE(display->FullImageShown());
    display->Update();
    ASSERT_EQ(display->HotSpotDisplays().size(), 2u);
    const TRect image = display->ImageRect();
    for (const THotSpotDisplay& d : display->HotSpotDisplays()) {
      const TRect b = d.Bounds.LabelBounds;
      EXPECT_TRUE(b.Left + image.Left >= 0 && b.Top + image.Top >= 0 && b.Right + image.Left <= display->ClientWidth() &&
                  b.Bottom + image.Top <= display->ClientHeight())
          << platform::rtl::StringToUtf8(d.Caption) << " at " << b.Left + image.Left << "," << b.Top + image.Top;
    }
    Main.reset();
    Pump();
  }
}

// A weld named with 255 characters has a label that fits the display at
// 1x and 2x: cut short with an ellipsis, its whole name in the hint; the
// labels of short names are whole and have none.
TEST_F(ImagesPageTest, ALongNameHasALabelThatFitsTheDisplayAndShowsWholeInTheHint) {
  const TBackTo96 back;
  const String name = String(250, u'W') + u"-long";
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    platform::win::Headless()->SetDpi(dpi);
    StartMain(u"inspector", u"Weld4ever");
    UpdateLocationsField(ltWeld, {11}, u"name", name);
    TImagesPage* page = OpenImages(1);
    ASSERT_NE(page, nullptr);
    TImageEditDisplay* display = page->ImageDisplay();
    ASSERT_TRUE(display->FullImageShown());
    display->Update();
    const TRect image = display->ImageRect();
    int hints = 0;
    for (const THotSpotDisplay& d : display->HotSpotDisplays()) {
      const TRect b = d.Bounds.LabelBounds;
      EXPECT_LE(b.Right - b.Left, display->ClientWidth()) << platform::rtl::StringToUtf8(d.Caption);
      platform::vcl::THintInfo info;
      info.CursorPos = TPoint{image.Left + (b.Left + b.Right) / 2, image.Top + (b.Top + b.Bottom) / 2};
      display->Perform(platform::vcl::CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
      if (d.Caption == name) {
        ++hints;
        EXPECT_EQ(info.HintStr, name);
      } else {
        EXPECT_EQ(info.HintStr, u"") << platform::rtl::StringToUtf8(d.Caption);
      }
    }
    EXPECT_EQ(hints, 1);
    Main.reset();
    Pump();
  }
}

// Beside the search pane at 2x the strip above the picture is too narrow
// for the tabs and every button: a picture of the tabs stays in sight with
// its scroll buttons, and the buttons that do not fit wait behind the
// chevron. With room again, every button shows and the chevron goes.
TEST_F(ImagesPageTest, ANarrowStripKeepsAPictureInSightAndHidesButtonsBehindTheChevron) {
  const TBackTo96 back;
  platform::win::Headless()->SetDpi(192);
  StartMain(u"inspector", u"Weld4ever");
  Main->SetBounds(0, 0, 1600, 1000);
  Main->FViewMain->ShowSearchPane();
  Pump();
  TImagesPage* page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  uni::TUBToolbar* buttons = page->ImageTabButtons();
  TImageEditTabs* tabs = page->ImageTabs();
  auto hidden = [&] {
    int n = 0;
    for (int i = 0; i < buttons->Items()->Count(); ++i)
      if (buttons->View()->Find(buttons->Items()->Items(i))->OffEdge()) ++n;
    return n;
  };
  ASSERT_GT(tabs->Count(), 0);
  EXPECT_GE(tabs->Width(), tabs->Height() + 2 * tabs->ScrollBtnSize) << "a picture and its scroll buttons";
  EXPECT_EQ(tabs->Width() + buttons->Width(), buttons->Parent()->ClientWidth());
  EXPECT_GT(hidden(), 0);
  EXPECT_TRUE(buttons->ChevronItem()->Enabled()) << "what does not fit is reached by the chevron";

  Main->FViewMain->HideSearchPane();
  Pump();
  EXPECT_EQ(hidden(), 0);
  EXPECT_FALSE(buttons->ChevronItem()->Enabled());
  EXPECT_GE(tabs->Width(), tabs->Height() + 2 * tabs->ScrollBtnSize);
}

TEST_F(ImagesPageTest, AnImageIdOfADeletedImageShowsTheFirstAndStatesSurviveASwitch) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  page->ImageMediator()->SetActiveImage(2);
  Pump();
  page->ImageDisplay()->ZoomIn(1);
  page->ImageDisplay()->ZoomIn(1);
  LeaveForTheWeldsPage();
  page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 2) << "the image shown last";
  ASSERT_NE(page->ImageDisplay()->ActiveState(), nullptr);
  EXPECT_FLOAT_EQ(page->ImageDisplay()->ActiveState()->Zoom, 1.5f);
  // An image deleted since: the first image, and no crash report.
  LeaveForTheWeldsPage();
  Node(1)->TempSettings().Set(u"image-id", u"999");
  Node(1)->TempSettings().Set(u"selected-hotspots", u"12, x,13");
  page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 1);
  EXPECT_EQ(page->ImageMediator()->SelectedWeldIds(), (TIntegerDynArray{12})) << "13 has no hot spot here";
  EXPECT_TRUE(Unrouted.empty());
}

TEST_F(ImagesPageTest, APastedWidePictureIsPreparedScaledAndUploadedAsPng) {
  UseTheRealSteps();
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  TBitmap bitmap;
  bitmap.SetSize(3000, 1000);
  for (int y = 0; y < 1000; ++y) {
    uint32_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < 3000; ++x) row[x] = 0xFF000000u | (x < 1500 ? 0xFF0000u : 0x0000FFu);
  }
  Clipboard().Open();
  Clipboard().Assign(bitmap);
  Clipboard().Close();
  // The prepare-image dialog shows the whole picture; OK without a crop.
  int shownWidth = 0;
  Then([&] {
    if (auto* dlg = dynamic_cast<TPrepareImageDlg*>(Screen->ActiveForm()))
      shownWidth = dlg->ImageViewer->SourcePixmap()->Width();
    Key(VK_RETURN);
  });
  PressOn(page, 'V', ssCtrl);
  EXPECT_EQ(shownWidth, 3000);
  const auto bodies = BodiesOf("POST", "/images");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<width>1400</width>"), std::string::npos);
  EXPECT_NE(bodies[0].find("<height>467</height>"), std::string::npos);
  // What ImageMagick reads back: a PNG of that size, red left, blue right.
  const std::string file = UploadedPicture(bodies[0], "pasted.png");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(Run("identify -format '%m %w %h' '" + file + "'"), "PNG 1400 467");
  EXPECT_EQ(Run("convert '" + file + "' -format '%[hex:p{10,200}] %[hex:p{1390,200}]' info:"), "FF0000 0000FF");
  EXPECT_EQ(page->ImageMediator()->ImageIndexes().size(), 3u);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), page->ImageMediator()->ImageIndexes()[2].Id);
  EXPECT_EQ(page->ImageTabs()->Count(), 3);
  // Cancelled in the prepare-image dialog: nothing is sent.
  ClearLog();
  ThenEscape();
  PressOn(page, 'V', ssCtrl);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(page->ImageTabs()->Count(), 3);
}

TEST_F(ImagesPageTest, APngWithTransparencyIsAddedThroughTheFileAndPrepareDialogs) {
  UseTheRealSteps();
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  // A transparent picture with an opaque red square in the middle.
  const std::string file = (Dir / "alpha.png").string();
  ASSERT_EQ(
      std::system(
          ("convert -size 200x100 xc:none -fill red -draw 'rectangle 50,25 149,74' 'PNG32:" + file + "'").c_str()),
      0);
  ASSERT_EQ(Run("identify -format '%[channels]' '" + file + "'"), "srgba");
  std::vector<TFileDialogRequest> asked;
  FileDialogProvider = [&](TFileDialogRequest& r) {
    asked.push_back(r);
    r.FileName = platform::rtl::Utf8ToString(file);
    r.Files = {r.FileName};
    return true;
  };
  struct TReset {
    ~TReset() { FileDialogProvider = nullptr; }
  } reset;
  ThenEnter();            // OK in the prepare-image dialog
  ClickToolbar(page, 0);  // Add
  EXPECT_EQ(asked.size(), 1u);
  const auto bodies = BodiesOf("POST", "/images");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<width>200</width>"), std::string::npos);
  const std::string sent = UploadedPicture(bodies[0], "added.png");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(Run("identify -format '%m %w %h' '" + sent + "'"), "PNG 200 100");
  // Transparent pixels arrive on white, the square as it was.
  EXPECT_EQ(Run("convert '" + sent + "' -format '%[hex:p{5,5}] %[hex:p{100,50}] %[opaque]' info:"),
            "FFFFFF FF0000 true");
  EXPECT_EQ(page->ImageTabs()->Count(), 3);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), page->ImageMediator()->ImageIndexes()[2].Id);
  EXPECT_TRUE(Unrouted.empty());
}

// Reading and preparing a chosen picture takes seconds when it is large:
// the hourglass shows, the window keeps taking in the window system's
// events (and painting), and a Return pressed meanwhile does not confirm
// the prepare-image dialog that opens afterwards.
TEST_F(ImagesPageTest, AKeyPressedWhileThePictureIsReadDoesNotConfirmTheNextDialog) {
  UseTheRealSteps();
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  const std::string file = (Dir / "blue.png").string();
  ASSERT_EQ(std::system(("convert -size 300x200 xc:blue '" + file + "'").c_str()), 0);
  bool chosen = false, given = false;
  int cursorThen = -1;
  FileDialogProvider = [&](TFileDialogRequest& r) {
    r.FileName = platform::rtl::Utf8ToString(file);
    r.Files = {r.FileName};
    chosen = true;
    return true;
  };
  // The first events the window system hands over after the choice carry
  // the user's Return.
  Headless()->SetWindowSystemEvents([&] {
    if (!chosen || given) return;
    given = true;
    cursorThen = Headless()->Cursor();
    Key(VK_RETURN);
  });
  struct TReset {
    ~TReset() {
      FileDialogProvider = nullptr;
      Headless()->SetWindowSystemEvents(nullptr);
    }
  } reset;
  bool seen = false;
  Then([&] {
    seen = dynamic_cast<TPrepareImageDlg*>(Screen->ActiveForm()) != nullptr;
    Key(VK_ESCAPE);
  });
  ClickToolbar(page, 0);  // Add
  EXPECT_TRUE(given) << "the window system was not looked at while the picture was read";
  EXPECT_EQ(cursorThen, IDC_WAIT);
  EXPECT_TRUE(seen) << "the dialog was confirmed before it was seen";
  EXPECT_TRUE(BodiesOf("POST", "/images").empty());
  EXPECT_EQ(page->ImageTabs()->Count(), 2);
}

TEST_F(ImagesPageTest, ADropFromTheListToolbarZoomAndTheViewAfterASwitch) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  TImageEditDisplay* d = page->ImageDisplay();
  // W-103, the one location not yet on image 1, dragged from the list onto
  // the picture through the drag manager.
  TImageEditLocationListView* list = page->LocationList();
  ASSERT_NO_FATAL_FAILURE(DropFirstOfTheListAt(page, 200, 60));
  const TRect r = d->ImageRect();
  EXPECT_EQ(CountOf("POST /hot_spots"), 1);
  THotSpot h;
  ASSERT_TRUE(page->ImageMediator()->ActiveImage()->FindHotSpot(13, ltWeld, h));
  ASSERT_EQ(h.TargetsPos.size(), 1u);
  EXPECT_NEAR(h.TargetsPos[0].X, 200, 1);
  EXPECT_NEAR(h.TargetsPos[0].Y, 60, 1);
  EXPECT_EQ(list->ItemCount(), 0) << "not in this image: it left the list";
  EXPECT_EQ(page->LocationListFilters()->StatsText(), u"Showing 0 of 3");
  // The toolbar's zoom buttons step through the zoom levels.
  ClickToolbar(page, 3);
  ASSERT_NE(d->ActiveState(), nullptr);
  EXPECT_FLOAT_EQ(d->ActiveState()->Zoom, 1.25f);
  ClickToolbar(page, 3);
  ClickToolbar(page, 4);
  EXPECT_FLOAT_EQ(d->ActiveState()->Zoom, 1.25f);
  // The wheel zooms on; a shift of the view (a pan's result) is set as the
  // display keeps it. Both come back after another page was shown.
  d->SetFocus();
  for (int i = 0; i < 4; ++i) InjectMouseWheel(120, ScreenPoint(d, r.Left + 10, r.Top + 10));
  Pump();
  TImageDisplayStates states;
  d->GetImageStates(states);
  for (TImageDisplayState& st : states)
    if (st.ImageId == 1) st.RelShiftX = 0.25f, st.RelShiftY = -0.125f;  // written as "0.25" and "-0.13"
  d->SetImageStates(states);
  const TImageDisplayState before = *d->ActiveState();
  EXPECT_GT(before.Zoom, 2.0f);
  EXPECT_FLOAT_EQ(before.RelShiftX, 0.25f);
  LeaveForTheWeldsPage();
  page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->ImageDisplay()->ActiveState(), nullptr);
  const TImageDisplayState after = *page->ImageDisplay()->ActiveState();
  EXPECT_FLOAT_EQ(after.Zoom, before.Zoom);
  EXPECT_FLOAT_EQ(after.RelShiftX, 0.25f);
  EXPECT_FLOAT_EQ(after.RelShiftY, -0.13f) << "kept with two decimals";
  EXPECT_TRUE(UpdateErrors.empty());
  EXPECT_TRUE(Unrouted.empty());
}

// W-103 dragged from the list over the picture and Escape pressed before
// the release: nothing is added, and no preview stays on the picture.
TEST_F(ImagesPageTest, ADragGivenUpWithEscapeLeavesNothingOnThePicture) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  TImageEditDisplay* d = page->ImageDisplay();
  TListDrag drag;
  ASSERT_NO_FATAL_FAILURE(PlanListDrag(page, 200, 60, drag));
  const TPoint over = drag.Over;
  const POINT drop = drag.Drop;
  const uint32_t before = ReadWindowPixel(d->Handle(), over.X + 48, over.Y + 48);
  ClearLog();
  GrabAndCarryHalfway(drag);
  // A key between the moves keeps the last one from merging into the
  // next (the drag runs its own loop).
  InjectKey(VK_SHIFT, true);
  InjectKey(VK_SHIFT, false);
  InjectMouseMove(drop);
  Key(VK_ESCAPE);
  InjectMouseButton(0, false, drop);
  Pump();
  Pump();
  EXPECT_EQ(CountOf("POST /hot_spots"), 0);
  EXPECT_FALSE(d->DragInfo().Draw);
  d->Update();
  EXPECT_EQ(ReadWindowPixel(d->Handle(), over.X + 48, over.Y + 48), before) << "the preview's label is gone";
  THotSpot h;
  EXPECT_FALSE(page->ImageMediator()->ActiveImage()->FindHotSpot(13, ltWeld, h));
  EXPECT_EQ(page->LocationList()->ItemCount(), 1);
  EXPECT_TRUE(Unrouted.empty());
}

TEST_F(ImagesPageTest, ATabDraggedPastItsNeighbourReordersOnTheServerAndTheKeysFollow) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  TImageEditTabs* tabs = page->ImageTabs();
  ASSERT_EQ(tabs->Count(), 2);
  tabs->DoLayout();
  const TThumbItem* first = tabs->GetItem(0);
  const int y = tabs->ClientHeight() / 2, x = first->DisplayLeft + first->DisplayWidth / 2;
  const POINT from = ScreenPoint(tabs, x, y);
  const POINT to = ScreenPoint(tabs, x + first->DisplayWidth + 12, y);
  // Nine pixels or more start the reordering loop; the rest comes one
  // timer tick apart, as queued moves would merge into one.
  InjectMouseMove(from);
  InjectMouseButton(0, true, from);
  Pump();
  const POINT half{(from.x + to.x) / 2, to.y};
  TickSteps = {[&] { InjectMouseMove(half); }, [&] { InjectMouseMove(to); }, [&] { InjectMouseButton(0, false, to); }};
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &Tick);
  InjectMouseMove(POINT{from.x + 12, from.y});
  Pump();
  KillTimer(nullptr, timer);
  EXPECT_TRUE(TickSteps.empty());
  Pump();
  EXPECT_EQ(CountOf("POST /images/reorder/1"), 1);
  ASSERT_EQ(page->ImageMediator()->ImageIndexes().size(), 2u);
  EXPECT_EQ(page->ImageMediator()->ImageIndexes()[0].Id, 2);
  EXPECT_EQ(static_cast<TImageTabItem*>(tabs->GetItem(1))->ImageId, 1);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 1);
  PressOn(page, VK_LEFT, ssAlt);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 2) << "the step follows the new order";
}

TEST_F(ImagesPageTest, TheListsWidthAndFilterSurviveARestartTheViewDoesNot) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  // The splitter (the panel's left pixel column) dragged 40 pixels right.
  uni::TSidePanel* panel = page->LocationsPanel();
  const int width = panel->Width();
  RECT wr;
  GetWindowRect(panel->Handle(), &wr);
  const POINT grip{wr.left, (wr.top + wr.bottom) / 2};
  // Queued at once: the splitter's drag loop takes them.
  InjectMouseMove(grip);
  InjectMouseButton(0, true, grip);
  InjectMouseMove(POINT{grip.x + 20, grip.y});
  InjectMouseMove(POINT{grip.x + 40, grip.y});
  InjectMouseButton(0, false, POINT{grip.x + 40, grip.y});
  Pump();
  Pump();
  ASSERT_EQ(panel->Width(), width - 40);
  page->LocationListFilters()->SetSelectedFilter(0);
  page->ImageDisplay()->ZoomIn(1);
  Main.reset();
  Pump();
  // A new run: the settings read anew from the file the last one wrote.
  SetUISettings(std::make_unique<typs::TSettingsManager>(
      platform::rtl::Utf8ToString((Dir / "ui-settings.ini").string()), true, false));
  StartMain(u"inspector", u"Weld4ever");
  page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->LocationsPanel()->Width(), width - 40);
  EXPECT_EQ(page->LocationListFilters()->SelectedFilter(), 0);
  EXPECT_EQ(page->LocationList()->ItemCount(), 3);
  ASSERT_NE(page->ImageDisplay()->ActiveState(), nullptr);
  EXPECT_FLOAT_EQ(page->ImageDisplay()->ActiveState()->Zoom, 1.0f) << "the view is kept for the run only";
}

// A window made small (800 x 600, or on its way to maximised) narrows the
// list for as long as it is small: the width the user gave it comes back in
// a larger window and is what the next run starts with.
TEST_F(ImagesPageTest, TheListKeepsTheUsersWidthThroughASmallWindow) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  uni::TSidePanel* panel = page->LocationsPanel();
  const int width = panel->Width();
  const TRect large = Main->BoundsRect();
  Main->SetBounds(0, 0, 800, 600);
  Pump();
  EXPECT_LT(panel->Width(), width) << "a small window narrows it";
  Main->SetBounds(large.Left, large.Top, large.Width(), large.Height());
  Pump();
  EXPECT_EQ(panel->Width(), width);
  // Left while the window is small: the next run, in a large window again,
  // has the user's width.
  Main->SetBounds(0, 0, 800, 600);
  Pump();
  Main.reset();
  Pump();
  StartMain(u"inspector", u"Weld4ever");
  Main->SetBounds(large.Left, large.Top, large.Width(), large.Height());
  Pump();
  page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->LocationsPanel()->UserSize().X, width);
  EXPECT_EQ(page->LocationsPanel()->Width(), width);
}

TEST_F(ImagesPageTest, ARefusedMoveIsReportedAndTheHotSpotStaysWhereItWas) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  Rule("path=/hot_spots/update&status=403&errors=Hot spots are locked.");
  TImageEditDisplay* d = page->ImageDisplay();
  const TRect r = d->ImageRect();
  const float z = d->EffectiveZoom();
  const POINT from = ScreenPoint(d, r.Left + RoundHalfEven(80 * z), r.Top + RoundHalfEven(120 * z));
  InjectMouseMove(from);
  InjectMouseButton(0, true, from);
  Pump();
  InjectMouseMove(POINT{from.x + 20, from.y + 10});
  Pump();
  InjectMouseButton(0, false, POINT{from.x + 20, from.y + 10});
  Pump();
  ASSERT_EQ(UpdateErrors.size(), 1u);
  EXPECT_NE(UpdateErrors[0].find("Hot spots are locked."), std::string::npos);
  EXPECT_TRUE(Unrouted.empty());
  THotSpot h;
  ASSERT_TRUE(page->ImageMediator()->ActiveImage()->FindHotSpot(11, ltWeld, h));
  EXPECT_EQ(h.TargetsPos, (TVectorsW{{80, 120}}));
  Pump();
  const THotSpotDisplay& shown = d->HotSpotDisplays()[0];
  EXPECT_FLOAT_EQ(shown.TargetsScreenPos[0].X, 80 * z) << "painted where it was";
  EXPECT_EQ(d->EditMouseMode(), emmNone);
}

TEST(PastedPicture, TransparencyArrivesOnWhiteAndOpaqueStaysAsItIs) {
  auto picture = std::make_unique<g32::TG32Pixmap>(4, 1);
  *picture->PixelPtr(0, 0) = 0x00000000u;  // transparent
  *picture->PixelPtr(1, 0) = 0xFF102030u;  // opaque
  *picture->PixelPtr(2, 0) = 0x80000000u;  // half black
  *picture->PixelPtr(3, 0) = 0xFFFFFFFFu;
  auto flat = FlattenPastedPicture(std::move(picture));
  EXPECT_EQ(*flat->PixelPtr(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(*flat->PixelPtr(1, 0), 0xFF102030u);
  const uint32_t half = *flat->PixelPtr(2, 0);
  EXPECT_EQ(half >> 24, 0xFFu);
  EXPECT_NEAR(int(half & 0xFF), 127, 2);
  auto opaque = std::make_unique<g32::TG32Pixmap>(2, 1);
  *opaque->PixelPtr(0, 0) = 0xFF000000u;
  *opaque->PixelPtr(1, 0) = 0xFF123456u;
  g32::TG32Pixmap* same = opaque.get();
  EXPECT_EQ(FlattenPastedPicture(std::move(opaque)).get(), same);
}

TEST_F(ImagesPageTest, AReadOfThePartThatIsRefusedBuildsNothingAndCommandsDoNothing) {
  StartMain(u"inspector", u"Weld4ever");
  Rule("path=/parts/1&status=403&errors=Not for you.");
  TImagesPage* page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ImageMediator(), nullptr);
  EXPECT_EQ(page->ImageTabs()->Count(), 0);
  EXPECT_EQ(page->LocationList()->ItemCount(), 0);
  ClearLog();
  page->SelectAllHotSpots();
  page->InvertSelection();
  page->ClearSelection();
  page->CompressImage();
  page->MoveImage(true);
  page->DeleteSelectedHotSpots();
  page->EditLocations();
  PressOn(page, VK_RIGHT, ssAlt);
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(Unrouted.empty());
}

// Every place the keys reach on the page by Tab shows that they are there,
// at either density: its pixels with the keys differ plainly from its pixels
// without them (not a faint tint, not nothing).
class ImagesPageDensityTest : public ImagesPageTest, public ::testing::WithParamInterface<int> {};

TEST_P(ImagesPageDensityTest, EveryTabStopShowsTheKeys) {
  const int dpi = GetParam();
  const TBackTo96 back;
  auto light = [](uint32_t c) { return (int(c & 0xFF) + 2 * int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF)) / 4; };
  auto pixels = [](HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    std::vector<uint32_t> v;
    for (int y = 0; y < r.bottom - r.top; ++y)
      for (int x = 0; x < r.right - r.left; ++x) v.push_back(ReadWindowPixel(h, x, y));
    return v;
  };
  {
    platform::win::Headless()->SetDpi(dpi);
    TImagesPage* page = OpenImagesAsInspector(1);
    ASSERT_NE(page, nullptr);
    page->ImageDisplay()->SetFocus();
    Pump();
    std::vector<HWND> stops;
    for (HWND h = GetFocus(); h && std::find(stops.begin(), stops.end(), h) == stops.end() && stops.size() < 20;
         h = GetFocus()) {
      stops.push_back(h);
      Press(VK_TAB);
      Pump();
    }
    ASSERT_GE(stops.size(), 2u) << "Tab moves among the page's places";
    for (HWND h : stops) {
      SetFocus(h);
      Pump();
      InvalidateRect(h, nullptr, TRUE);
      UpdateWindow(h);
      const std::vector<uint32_t> with = pixels(h);
      // The keys elsewhere: in the tree, or on the picture for the tree itself.
      if (h == Main->FViewMain->NavTree()->Handle())
        page->ImageDisplay()->SetFocus();
      else
        Main->FViewMain->NavTree()->SetFocus();
      Pump();
      InvalidateRect(h, nullptr, TRUE);
      UpdateWindow(h);
      const std::vector<uint32_t> without = pixels(h);
      ASSERT_EQ(with.size(), without.size());
      int plain = 0;
      for (size_t i = 0; i < with.size(); ++i) plain += std::abs(light(with[i]) - light(without[i])) >= 100;
      char16_t cls[64] = {};
      GetClassNameW(h, cls, 64);
      EXPECT_GE(plain, 20 * dpi / 96) << "no plain mark on a Tab stop of class "
                                      << platform::rtl::StringToUtf8(String(cls));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Densities, ImagesPageDensityTest, ::testing::Values(96, 192));

// W-103 dropped on the picture of an image another user has deleted
// meanwhile: the box names the change and its records and says the
// server's answer as it came; the event log keeps the change and the
// answer, its status line on a line of its own.
TEST_F(ImagesPageTest, AHotSpotRefusedOnADeletedImageIsToldNamingTheChange) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  AsOtherUser([] { DeleteImage(1); });
  ASSERT_NO_FATAL_FAILURE(DropFirstOfTheListAt(page, 200, 60));
  EXPECT_EQ(CountOf("POST /hot_spots"), 1);
  ASSERT_EQ(UpdateErrors.size(), 1u);
  EXPECT_EQ(UpdateErrors[0],
            "The server refused adding a new hot spot for weld \u201CW-103\u201D on one of the images of part "
            "\u201CDoor inner panel left\u201D (403 Forbidden: \u201CImage not found.\u201D). The change was not "
            "made.");
  typs::TLogEntries entries;
  typs::QueryLogEntries(1, typs::llWarn, u"DATA", 0, 0, entries);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(platform::rtl::StringToUtf8(entries.front().Message), UpdateErrors[0]);
  EXPECT_NE(platform::rtl::StringToUtf8(entries.front().Details)
                .find("adding a new hot spot for weld \u201CW-103\u201D on one of the images of part \u201CDoor "
                      "inner panel left\u201D\r\nHTTP/1.1 403 Forbidden\r\n<"),
            std::string::npos)
      << platform::rtl::StringToUtf8(entries.front().Details);
  EXPECT_TRUE(Unrouted.empty());
}

// Del on the picture's hot spots of an image another program deleted
// meanwhile: the refusal is told once, and the deletion sent once.
TEST_F(ImagesPageTest, ARefusedDeleteOfHotSpotsIsSentAndToldOnce) {
  TImagesPage* page = OpenImagesAsInspector(1);
  ASSERT_NE(page, nullptr);
  PressOn(page, 'A', ssCtrl);
  ASSERT_EQ(page->ImageMediator()->SelectedWeldIds(), (TIntegerDynArray{11, 12}));
  Rule("path=/hot_spots/delete&status=404&errors=Image not found.");
  PressOn(page, VK_DELETE, 0);
  EXPECT_EQ(CountOf("POST /hot_spots/delete"), 1);
  EXPECT_EQ(UpdateErrors.size(), 1u);
  EXPECT_TRUE(Unrouted.empty());
}
