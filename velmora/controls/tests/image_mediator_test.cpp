// The image mediators and the selection store: the model's own rules
// offline, the editing operations against the test data server.
#include "velmora/controls/ctl_image_mediator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_parts.h"
#include "velmora/shell/tests/idle_script.h"

using namespace velmora;

namespace {

// Records what a view is told, and can act while being told.
class TRecorder : public IImageEditMediatorNotifyee {
 public:
  // The event is recorded before OnEvent runs, so it is counted even when the callback raises or
  // calls back into the mediator.
  void HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) override {
    Events.push_back(static_cast<int>(AEvent));
    if (OnEvent) OnEvent(ASender, AEvent);
  }
  void HandleImageEditMediatorEvent(TImageMediator*, TImageEditMediatorEvent AEvent) override {
    EditEvents.push_back(static_cast<int>(AEvent));
  }
  int Count(TImageMediatorEvent e) const { return static_cast<int>(std::count(Events.begin(), Events.end(), e)); }
  // Both kinds of event are stored as plain ints, which no longer tell which enum they came from,
  // so each kind has its own list. Count looks at Events alone.
  std::vector<int> Events, EditEvents;
  std::function<void(TImageMediator*, TImageMediatorEvent)> OnEvent;
};

TImageIndexes Images(std::initializer_list<int32_t> ids) {
  TImageIndexes out;
  for (int32_t id : ids) out.push_back(TImageIndex{id, 100, 80, {}, {}});
  return out;
}

// Keeps the order given, so any sorting a test sees was done by the mediator.
TLocationIndexes Locations(std::initializer_list<std::pair<int32_t, const char16_t*>> list) {
  TLocationIndexes out;
  for (auto [id, name] : list) out.push_back(TLocationIndex{id, name, 0, 0});
  return out;
}

}  // namespace

TEST(SelectionStore, KeepsIdsAndImageSettings) {
  // The store is reached through static calls and no test here resets it. Id 8 below has to stay
  // unwritten by other tests in the same process.
  TRouteListSelectionStore::SetImageSettings(7, {2.0f, 0.25f, -0.5f});
  EXPECT_EQ(TRouteListSelectionStore::GetImageSettings(7).ZoomLevel, 2.0f);
  // An id that was never saved reads as zoom 1 with no shift, so a caller needs no separate check
  // for missing settings.
  const TImageStore never = TRouteListSelectionStore::GetImageSettings(8);
  EXPECT_EQ(never.ZoomLevel, 1.0f);
  EXPECT_EQ(never.RelShiftX, 0.0f);
  EXPECT_EQ(never.RelShiftY, 0.0f);
  TRouteListSelectionStore::SetSelectedIds({4, 5}, {});
  EXPECT_EQ(TRouteListSelectionStore::GetSelectedBondIds(), (TIntegerDynArray{4, 5}));
  EXPECT_TRUE(TRouteListSelectionStore::GetSelectedWeldIds().empty());
}

TEST(ImageMediator, SortsLocationsNaturallyAndFindsThem) {
  TImageMediator m(1, Images({1}), Locations({{3, u"B-10"}, {4, u"B-9"}}),
                   Locations({{1, u"W-10"}, {2, u"W-9"}, {5, u"W-100"}}));
  ASSERT_EQ(m.WeldIndexes().size(), 3u);
  // Natural order compares the numbers as numbers: W-9, W-10, W-100. Compared character by
  // character, W-9 would come last.
  EXPECT_EQ(m.WeldIndexes()[0].Name, u"W-9");
  EXPECT_EQ(m.WeldIndexes()[2].Name, u"W-100");
  EXPECT_EQ(m.BondIndexes()[0].Id, 4);
  TLocationIndex found;
  EXPECT_TRUE(m.FindLocationIndex({3, ltBond}, found));
  EXPECT_EQ(found.Name, u"B-10");
  // A location is identified by id and type together: 3 is a bond here and no weld. A failed
  // search also overwrites the result, whose Id was 3 from the search before and is now -1.
  EXPECT_FALSE(m.FindLocationIndex({3, ltWeld}, found));
  EXPECT_EQ(found.Id, -1);
  EXPECT_TRUE(m.HasLocations());
  EXPECT_THROW(m.IsLocationSelected({1, static_cast<TLocationType>(7)}), platform::rtl::EAssertionFailed);
}

TEST(ImageMediator, ActivatesOnlyItsOwnImagesAndWrapsWhenStepping) {
  TImageMediator m(9, Images({10, 20, 30}), {}, {});
  TRecorder r;
  m.AddNotifyee(&r);
  // Before anything is activated the index entry is a blank one with Id 0, not an error.
  EXPECT_EQ(m.ActiveImageIndex().Id, 0);
  try {
    m.SetActiveImage(99);
    FAIL() << "no error";
  } catch (const EImageMediatorError& e) {
    EXPECT_EQ(e.Message(), u"Image (id: 99) does not belong to this part (id: 9).");
  }
  // The id is checked before any view is told, so a refused activation leaves no event behind.
  EXPECT_TRUE(r.Events.empty());
  // With no image active, forwards goes to the second image.
  m.GoToImage(true);
  EXPECT_EQ(m.ActiveImageId(), 20);
  m.SetActiveImage(20);
  // The one event is from the step to image 20.
  EXPECT_EQ(r.Count(imeActiveImageChanged), 1) << "activating the active image again says nothing";
  m.SetActiveImage(30);
  m.GoToImage(true);
  // 30 is the last of the three, so forwards wraps to 10, and backwards from 10 wraps to 30 again.
  EXPECT_EQ(m.ActiveImageId(), 10);
  m.GoToImage(false);
  EXPECT_EQ(m.ActiveImageId(), 30);
  EXPECT_EQ(m.ActiveImageIndex().Width, 100);
  TImageMediator none(9, {}, {}, {});
  none.GoToImage(true);
  EXPECT_EQ(none.ActiveImageId(), 0);
}

TEST(ImageMediator, SelectionEchoIsIgnoredAndKindsReplaceEachOther) {
  TImageMediator m(1, {}, {}, {});
  TRecorder echo, second;
  echo.OnEvent = [](TImageMediator* s, TImageMediatorEvent e) {
    // This view answers each selection change with a selection of its own, as a control does when
    // setting its contents fires its change event. The mediator has to drop that nested call, or
    // 42 would replace the selection being announced.
    if (e == imeSelectedLocationsChanged) s->SetSelectedLocations({}, {42});
  };
  m.AddNotifyee(&echo);
  m.AddNotifyee(&second);
  m.SetSelectedBonds({3});
  m.SetSelectedWelds({5});
  EXPECT_EQ(m.SelectedWeldIds(), (TIntegerDynArray{5}));
  EXPECT_TRUE(m.SelectedBondIds().empty());
  // One event for each of the two outer calls; the nested calls of the first view add none.
  EXPECT_EQ(second.Count(imeSelectedLocationsChanged), 2);
  // The mediator also writes the selection through to the shared store.
  EXPECT_EQ(TRouteListSelectionStore::GetSelectedWeldIds(), (TIntegerDynArray{5}));
  EXPECT_TRUE(m.IsLocationSelected({5, ltWeld}));
  EXPECT_FALSE(m.IsLocationSelected({5, ltBond}));
  // A raising view does not leave the guard set.
  TRecorder raising;
  raising.OnEvent = [](TImageMediator*, TImageMediatorEvent) { throw platform::rtl::Exception(u"view"); };
  m.AddNotifyee(&raising);
  EXPECT_THROW(m.SetSelectedWelds({6}), platform::rtl::Exception);
  m.RemoveNotifyee(&raising);
  // Had the exception left the guard set, this call would be taken for an echo and dropped, and
  // the selection would not become 7. The raising view is removed first because it would raise
  // here too.
  m.SetSelectedWelds({7});
  EXPECT_EQ(m.SelectedWeldIds(), (TIntegerDynArray{7}));
}

// --- against the test data server ---

class ImageEditMediator : public velmora::testing::TPartsServerTest {
 protected:
  void SetUp() override {
    TPartsServerTest::SetUp();
    vcltest::Headless()->SetAutoAdvance(true);
    // Script is still empty here. Tests push their steps later, just before the call that opens a
    // message box.
    velmora::testing::RunScriptWhenIdle(Script);
  }
  void TearDown() override {
    // Application outlives the fixture, so the idle handler is cleared before Script is destroyed.
    platform::vcl::Application->OnIdle = nullptr;
    // A step still waiting means that an expected message box never came up.
    EXPECT_TRUE(Script.empty()) << "steps left over";
    TPartsServerTest::TearDown();
  }
  std::unique_ptr<TImageEditMediator> Open(int32_t partId) {
    auto part = GetPart(partId);
    auto m = std::make_unique<TImageEditMediator>(part->Id(), part->Images(), part->BondIndexes(),
                                                  part->WeldIndexes());
    m->SetAllowEditing(true);
    // Views belongs to the fixture and so outlives the mediator, which a test holds in a local
    // variable.
    m->AddNotifyee(&Views);
    return m;
  }
  // Remembers how long the request log is now, so that Since can return just what was asked
  // afterwards.
  size_t Mark() { return Requests().size(); }
  std::vector<std::string> Since(size_t mark) {
    auto all = Requests();
    return std::vector<std::string>(all.begin() + static_cast<long>(mark), all.end());
  }
  // Expects the placement message box and closes it.
  void ThenPlacementMessage() {
    // Queue this before the call that shows the box, because that call does not return until the
    // box is closed. The step runs from the idle handler while the box is up, keeps its caption
    // for the test and posts the close message, so the step itself ends before the box goes.
    Script.push_back([this] {
      auto* form = platform::vcl::Screen->ActiveForm();
      ASSERT_NE(form, nullptr);
      MessageSeen = form->Caption();
      platform::win::PostMessageW(platform::win::GetActiveWindow(), platform::win::WM_CLOSE, 0, 0);
    });
  }
  int32_t HotSpotCount(const TImageMediator& m, int32_t weldId) {
    for (const auto& w : m.WeldIndexes())
      if (w.Id == weldId) return w.HotSpotCount;
    // -1 means the weld is not in the list, as distinct from 0 for a weld without hot spots.
    return -1;
  }
  TRecorder Views;
  velmora::testing::TIdleScript Script;
  String MessageSeen;
};

TEST_F(ImageEditMediator, FetchesAPictureOnceAndFindsImagesByLocation) {
  auto m = Open(1);
  const size_t mark = Mark();
  m->SetActiveImage(1);
  // Activating an image only selects it. The first ActiveImage call fetches the picture, and the
  // second uses what is already there, hence one request and one loaded event.
  EXPECT_FALSE(m->ActiveImageLoaded());
  ASSERT_NE(m->ActiveImage(), nullptr);
  ASSERT_NE(m->ActiveImage(), nullptr);
  EXPECT_TRUE(m->ActiveImageLoaded());
  EXPECT_EQ(Views.Count(imeActiveImageLoaded), 1);
  const auto asked = Since(mark);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "GET /images/1"), 1);
  EXPECT_EQ(m->LoadImageIdWithLocation(13)->Id(), 2);
  EXPECT_EQ(m->LoadImageIdWithLocation(12)->Id(), 1);
  EXPECT_EQ(m->LoadImageIdWithLocation(999), nullptr);
}

TEST_F(ImageEditMediator, RefusesTargetsOffThePictureWithoutAsking) {
  auto m = Open(1);
  m->SetActiveImage(1);
  // Loads the picture before the mark is taken; otherwise its GET would count as a request made by
  // the refused edits.
  m->ActiveImage();
  const size_t mark = Mark();
  // Right of, below, left of the 320 x 240 picture; and an update over the edge.
  const TVectorsW outside[] = {{{321, 10}}, {{10, 241}}, {{-1, 10}}};
  for (const TVectorsW& targets : outside) {
    ThenPlacementMessage();
    m->AddHotSpot(13, ltWeld, {0, 0}, targets);
    EXPECT_EQ(MessageSeen, u"Invalid Hotspot Placement");
    // Cleared so that a caption from one round cannot pass for the next one.
    MessageSeen.clear();
  }
  // A copy: changing its targets does not touch the mediator's own hot spot, which is still at 80,
  // 120 after the refusal.
  THotSpot moved = m->ActiveImage()->HotSpots()[0];
  moved.TargetsPos = {{320, 241}};
  ThenPlacementMessage();
  m->UpdateHotSpots({moved});
  EXPECT_EQ(MessageSeen, u"Invalid Hotspot Placement");
  EXPECT_TRUE(Since(mark).empty()) << "nothing is sent";
  EXPECT_EQ(m->ActiveImage()->HotSpots()[0].TargetsPos, (TVectorsW{{80, 120}}));
  EXPECT_TRUE(Views.EditEvents.empty());
  // The edges themselves are on the picture.
  m->AddHotSpot(13, ltWeld, {-250, -250}, {{320, 240}});
  // Two hot spots were there before. The limits are inclusive, so 320, 240 passes where 321 and
  // 241 did not, and the position of -250, -250 shows that only the targets must lie on the
  // picture.
  EXPECT_EQ(m->ActiveImage()->HotSpots().size(), 3u);
}

TEST_F(ImageEditMediator, AddsMovesAndDeletesHotSpotsKeepingCountsAndListsInStep) {
  auto m = Open(1);
  m->SetActiveImage(1);
  EXPECT_EQ(HotSpotCount(*m, 13), 1);
  m->AddHotSpot(13, ltWeld, {30, 40}, {{50, 60}});
  // The count spans all images of the part: weld 13 already had one hot spot on image 2.
  EXPECT_EQ(HotSpotCount(*m, 13), 2);
  EXPECT_EQ(m->ActiveImageIndex().HotSpotWBList, (TIntegerDynArray{11, 12, 13}));
  EXPECT_EQ(Views.EditEvents, (std::vector<int>{imeHotSpotsChanged}));
  THotSpot h;
  ASSERT_TRUE(m->ActiveImage()->FindHotSpot(13, ltWeld, h));
  EXPECT_EQ(h.TargetsPos, (TVectorsW{{50, 60}}));

  h.TargetsPos = {{55, 66}};
  m->UpdateHotSpots({h});
  ASSERT_TRUE(m->ActiveImage()->FindHotSpot(13, ltWeld, h));
  EXPECT_EQ(h.TargetsPos, (TVectorsW{{55, 66}}));
  EXPECT_EQ(Views.EditEvents.size(), 1u) << "an update tells nothing";

  // A refusal of the server changes nothing here: the server keeps its
  // targets on the picture too.
  THotSpot refused = h;
  refused.TargetsPos = {{321, 1}};
  try {
    // Calls the service directly, because the mediator's own placement check would stop this
    // target before it reached the server.
    velmora::UpdateHotSpots({refused});
    FAIL() << "accepted";
  } catch (const EImageUpdateFailed& e) {
    EXPECT_EQ(e.Message(),
              u"The server refused saving changes to hot spots for weld \u201CW-103\u201D on one of the images of part "
              u"\u201CDoor inner panel left\u201D (403 Forbidden: \u201CHot spot target lies outside the image.\u201D). "
              u"The change was not made.");
  }
  // Weld 14 has no hot spot on image 1. The target 1, 1 is on the picture, so the placement check
  // lets it through and the update fails with an exception instead of a message box.
  THotSpot unknown{1, {14, ltWeld}, {1, 1}, {{1, 1}}};
  EXPECT_THROW(m->UpdateHotSpots({unknown}), EImageUpdateFailed);
  ASSERT_TRUE(m->ActiveImage()->FindHotSpot(13, ltWeld, h));
  EXPECT_EQ(h.TargetsPos, (TVectorsW{{55, 66}}));

  // Copied, since deleting changes the very list it was read from.
  const THotSpots all = m->ActiveImage()->HotSpots();
  m->DeleteHotSpots(all);
  EXPECT_EQ(HotSpotCount(*m, 11), 0);
  EXPECT_EQ(HotSpotCount(*m, 12), 0);
  // Down from 2 to 1: the hot spot on image 2 is untouched.
  EXPECT_EQ(HotSpotCount(*m, 13), 1);
  EXPECT_TRUE(m->ActiveImage()->HotSpots().empty());
  EXPECT_TRUE(m->ActiveImageIndex().HotSpotWBList.empty());
}

TEST_F(ImageEditMediator, DeletingAnImageReadsItFirstAndActivatesItsNeighbour) {
  auto m = Open(1);
  m->SetActiveImage(1);
  const size_t mark = Mark();
  m->DeleteActiveImage();
  // The picture was not loaded yet, so it is fetched before it is deleted. Its hot spots then come
  // off the weld counts: 11 drops to 0, while 13, which is on image 2, keeps its 1.
  EXPECT_EQ(Since(mark), (std::vector<std::string>{"GET /images/1", "DELETE /images/1"}));
  EXPECT_EQ(HotSpotCount(*m, 11), 0);
  EXPECT_EQ(HotSpotCount(*m, 13), 1);
  ASSERT_EQ(m->ImageIndexes().size(), 1u);
  EXPECT_EQ(m->ActiveImageId(), 2) << "the new first image";
  EXPECT_EQ(Views.EditEvents, (std::vector<int>{imeImageListChanged}));
  m->DeleteActiveImage();
  // Deleting the last image leaves -1 as the active id, whereas a mediator created without images
  // reports 0.
  EXPECT_EQ(m->ActiveImageId(), -1);
  EXPECT_TRUE(m->ImageIndexes().empty());
  m->DeleteActiveImage();  // nothing active: nothing happens
}

TEST_F(ImageEditMediator, MovesAndReordersImagesInStepWithTheServer) {
  // A third image for part 1.
  g32::TG32Pixmap picture(40, 30);
  auto m = Open(1);
  m->AddImage(&picture, 0);
  ASSERT_EQ(m->ImageIndexes().size(), 3u);
  // The new image's id is read from the list, where it comes last.
  const int32_t third = m->ImageIndexes()[2].Id;
  EXPECT_EQ(m->ActiveImageId(), third);
  EXPECT_EQ(Views.EditEvents, (std::vector<int>{imeImageListChanged}));
  size_t mark = Mark();
  m->MoveActiveImage(true);
  EXPECT_TRUE(Since(mark).empty()) << "the last image cannot move right";
  m->SetActiveImage(2);
  m->MoveActiveImage(true);
  ASSERT_EQ(Since(mark).size(), 1u);
  // Moving 2 right turns 1, 2, third into 1, third, 2. No image follows it any more, which the
  // request expresses as a before_id of 0.
  EXPECT_NE(BodiesOf("/images/reorder/2").back().find("<before_id>0</before_id>"), std::string::npos);
  EXPECT_EQ(m->ImageIndexes()[2].Id, 2);
  // A dragged tab: the mediator's order follows, so stepping does too.
  m->ReorderImages(2, 1);
  // Image 2 is put before image 1, giving 2, 1, third.
  EXPECT_EQ(m->ImageIndexes()[0].Id, 2);
  EXPECT_EQ(m->ImageIndexes()[1].Id, 1);
  m->GoToImage(true);
  EXPECT_EQ(m->ActiveImageId(), 1);
  // Fetches the part again to show that the server holds the same order as the mediator.
  auto fresh = GetPart(1);
  ASSERT_EQ(fresh->Images().size(), 3u);
  EXPECT_EQ(fresh->Images()[0].Id, 2);
  EXPECT_EQ(fresh->Images()[1].Id, 1);
  // Without the right nothing moves.
  m->SetAllowEditing(false);
  // Image 1 is active in second place and the target lies on the picture, so each of the three
  // calls would otherwise be possible; only the missing right stops them.
  mark = Mark();
  m->MoveActiveImage(false);
  m->DeleteActiveImage();
  m->AddHotSpot(13, ltWeld, {1, 1}, {{1, 1}});
  EXPECT_TRUE(Since(mark).empty());
}
