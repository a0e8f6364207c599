// The images page in the real main view, headless, against the test data
// server: opening a part, keys, rights, the image commands and what the
// page keeps between visits.
#include "velmora/pages/page_images.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/vcl/vcl_clipbrd.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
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
  int CountOf(const std::string& request) {
    const auto all = Requests();
    return static_cast<int>(std::count(all.begin(), all.end(), request));
  }
};

TEST_F(ImagesPageTest, ShowsThePartsFirstImageWithTabsListAndFilter) {
  StartMain(u"inspector", u"Weld4ever");
  TImagesPage* page = OpenImages(1);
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
  StartMain(u"inspector", u"Weld4ever");
  TImagesPage* page = OpenImages(1);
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
  StartMain(u"inspector", u"Weld4ever");
  TImagesPage* page = OpenImages(1);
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
  StartMain(u"inspector", u"Weld4ever");
  TImagesPage* page = OpenImages(2);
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
  ClearLog();
  page->CompressImage();
  EXPECT_TRUE(Requests().empty()) << "no image, no request";
  EXPECT_TRUE(UpdateErrors.empty());
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr) << "the connection stays";
}

TEST_F(ImagesPageTest, AnImageIdOfADeletedImageShowsTheFirstAndStatesSurviveASwitch) {
  StartMain(u"inspector", u"Weld4ever");
  TImagesPage* page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  page->ImageMediator()->SetActiveImage(2);
  Pump();
  page->ImageDisplay()->ZoomIn(1);
  page->ImageDisplay()->ZoomIn(1);
  Main->FViewMain->NavTree()->SelectNode(TWeldsPage::Class(), 1, 0);
  Pump();
  page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 2) << "the image shown last";
  ASSERT_NE(page->ImageDisplay()->ActiveState(), nullptr);
  EXPECT_FLOAT_EQ(page->ImageDisplay()->ActiveState()->Zoom, 1.5f);
  // An image deleted since: the first image, and no crash report.
  Main->FViewMain->NavTree()->SelectNode(TWeldsPage::Class(), 1, 0);
  Pump();
  Node(1)->TempSettings().Set(u"image-id", u"999");
  Node(1)->TempSettings().Set(u"selected-hotspots", u"12, x,13");
  page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), 1);
  EXPECT_EQ(page->ImageMediator()->SelectedWeldIds(), (TIntegerDynArray{12})) << "13 has no hot spot here";
  EXPECT_TRUE(Unrouted.empty());
}

TEST_F(ImagesPageTest, APastedWidePictureIsScaledAndUploadedAsPng) {
  StartMain(u"inspector", u"Weld4ever");
  TImagesPage* page = OpenImages(1);
  ASSERT_NE(page, nullptr);
  TBitmap bitmap;
  bitmap.SetSize(3000, 1000);
  for (int y = 0; y < 1000; ++y) {
    uint32_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < 3000; ++x) row[x] = 0xFF000000u | static_cast<uint32_t>((x / 12) << 8) | (y / 4);
  }
  Clipboard().Open();
  Clipboard().Assign(bitmap);
  Clipboard().Close();
  bool prepared = false;
  TImagesPage::PrepareImageStep = [&](TBasePage*, std::unique_ptr<g32::TG32Pixmap>& p) {
    prepared = p && p->Width() == 3000;
    return true;
  };
  PressOn(page, 'V', ssCtrl);
  EXPECT_TRUE(prepared);
  const auto bodies = BodiesOf("POST", "/images");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<width>1400</width>"), std::string::npos);
  EXPECT_NE(bodies[0].find("<height>467</height>"), std::string::npos);
  EXPECT_EQ(page->ImageMediator()->ImageIndexes().size(), 3u);
  EXPECT_EQ(page->ImageMediator()->ActiveImageId(), page->ImageMediator()->ImageIndexes()[2].Id);
  EXPECT_EQ(page->ImageTabs()->Count(), 3);
  // Cancelled in the prepare step: nothing is sent.
  ClearLog();
  TImagesPage::PrepareImageStep = [](TBasePage*, std::unique_ptr<g32::TG32Pixmap>&) { return false; };
  PressOn(page, 'V', ssCtrl);
  EXPECT_TRUE(Changes().empty());
}

TEST_F(ImagesPageTest, ARefusedMoveIsReportedAndTheHotSpotStaysWhereItWas) {
  StartMain(u"inspector", u"Weld4ever");
  TImagesPage* page = OpenImages(1);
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
