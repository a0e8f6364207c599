// The thumbnail strip, the image tabs, the location lists and the filter
// box, headless and against the test data server.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "libs/uni/src/uni_baritems.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/controls/ctl_image_tabs.h"
#include "velmora/controls/ctl_location_filter.h"
#include "velmora/controls/ctl_thumb_scroller.h"
#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/ws_parts.h"

using namespace velmora;
using namespace vcltest;

namespace {

class TTestTabs : public TImageEditTabs {
 public:
  using TImageEditTabs::DoItemReorder;
  using TImageEditTabs::TImageEditTabs;
};

// The editor's filter box, noting each popup menu it showed: the items'
// captions, their check marks and the rectangle the menu was aligned to.
class TWatchedFilters : public TImageEditLocationListFilters {
 public:
  using TImageEditLocationListFilters::TImageEditLocationListFilters;
  struct TShown {
    std::vector<String> Captions;
    int32_t Checked = -1;
    TRect Anchor;
    int MinWidth = 0;
  };
  std::vector<TShown> Shown;

 protected:
  void DoPopup(uni::TUBPopupMenu* APopupMenu, const TRect& R) override {
    TImageEditLocationListFilters::DoPopup(APopupMenu, R);
    TShown s{{}, -1, R, APopupMenu->MinPopupWidth};
    for (int i = 0; i < APopupMenu->Items()->Count(); ++i) {
      s.Captions.push_back(APopupMenu->Items()->Items(i)->Caption());
      if (APopupMenu->Items()->Items(i)->Checked()) s.Checked = i;
    }
    Shown.push_back(std::move(s));
  }
};

}  // namespace

TEST(ImageTabs, ThumbnailBoxes) {
  EXPECT_EQ(ThumbBoxSize(64, 32), (TPoint{38, 19}));
  EXPECT_EQ(ThumbBoxSize(32, 64), (TPoint{19, 38}));
  EXPECT_EQ(ThumbBoxSize(64, 48), (TPoint{38, 28}));  // 28.5, half to even
  EXPECT_EQ(ThumbBoxSize(0, 10), (TPoint{38, 38}));
}

class StripTest : public FormFixture {
 protected:
  // Steps run by a thread timer, one per tick, also inside the strip's own
  // loops (which dispatch other timers).
  static inline std::deque<std::function<void()>> Steps;
  static void Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (Steps.empty()) return;
    auto step = std::move(Steps.front());
    Steps.pop_front();
    step();
  }
  void RunSteps() {
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, &Tick);
    for (int guard = 0; guard < 200 && !Steps.empty(); ++guard) {
      MSG m;
      if (GetMessageW(&m, nullptr, 0, 0) <= 0) break;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    KillTimer(nullptr, timer);
    Pump();
  }
};

TEST_F(StripTest, ButtonsOnlyWhenItemsOverflowAndClicksSelectOnRelease) {
  auto* strip = Add<TThumbScroller>(0, 0, 200, 40);
  std::vector<TThumbItem*> selections;
  strip->OnSelChange = [&](platform::vcl::TObject*, TThumbItem* i) { selections.push_back(i); };
  for (int i = 0; i < 3; ++i) new TThumbItem(strip);
  Form->Show();
  Pump();
  strip->DoLayout();
  EXPECT_FALSE(strip->CanScrollFwd);
  EXPECT_FALSE(strip->CanScrollBack);
  EXPECT_EQ(strip->HitTest(45, 10), 1);
  EXPECT_EQ(strip->HitTest(40, 10), 0) << "an item's right edge belongs to it";
  // A press and release on the same item selects it; on another, nothing.
  const TPoint a = strip->ClientToScreen({50, 20}), b = strip->ClientToScreen({90, 20});
  InjectMouseButton(0, true, POINT{a.X, a.Y});
  InjectMouseButton(0, false, POINT{b.X, b.Y});
  Pump();
  EXPECT_EQ(strip->SelItem(), nullptr);
  Click(POINT{a.X, a.Y});
  Pump();
  EXPECT_EQ(strip->SelItem(), strip->GetItem(1));
  EXPECT_EQ(selections.size(), 1u);
  // Ten items in 200 pixels: a forward button that scrolls by the height.
  for (int i = 0; i < 7; ++i) new TThumbItem(strip);
  strip->SetSelItem(nullptr);
  strip->AllowSelOffScreen = true;
  strip->DoLayout();
  EXPECT_TRUE(strip->CanScrollFwd);
  EXPECT_EQ(strip->HitTest(190, 10), -100);
  const TPoint fwd = strip->ClientToScreen({190, 20});
  Click(POINT{fwd.X, fwd.Y});
  Pump();
  EXPECT_EQ(strip->ScrollPosition(), 40);
  EXPECT_TRUE(strip->CanScrollBack);
  EXPECT_EQ(strip->HitTest(10, 10), -101);
  strip->DeleteItems();
  EXPECT_EQ(strip->Count(), 0);
}

TEST_F(StripTest, ADraggedItemDropsIntoTheNearestGap) {
  auto* strip = Add<TThumbScroller>(0, 0, 200, 40);
  strip->SetAllowReordering(true);
  for (int i = 0; i < 3; ++i) new TThumbItem(strip);
  TThumbItem* first = strip->GetItem(0);
  std::vector<int32_t> reported;
  strip->OnItemReorder = [&](platform::vcl::TObject*, TThumbItem*, int32_t index, bool& doIt) {
    reported.push_back(index);
    doIt = true;
  };
  Form->Show();
  Pump();
  const auto at = [&](int x) {
    const TPoint p = strip->ClientToScreen({x, 20});
    return POINT{p.X, p.Y};
  };
  Steps = {[&] { InjectMouseMove(at(20)); }, [&] { InjectMouseButton(0, true, at(20)); },
           [&] { InjectMouseMove(at(30)); },  // nine pixels or more: reordering
           [&] { InjectMouseMove(at(110)); }, [&] { InjectMouseButton(0, false, at(110)); }};
  RunSteps();
  EXPECT_EQ(reported, (std::vector<int32_t>{2}));
  EXPECT_EQ(strip->GetItem(2), first);
  EXPECT_EQ(strip->SelItem(), first);
  EXPECT_EQ(strip->Mode, TThumbScroller::mNormal);
  // Back into its own gap: the index it started from.
  Steps = {[&] { InjectMouseMove(at(100)); }, [&] { InjectMouseButton(0, true, at(100)); },
           [&] { InjectMouseMove(at(112)); }, [&] { InjectMouseMove(at(102)); },
           [&] { InjectMouseButton(0, false, at(102)); }};
  RunSteps();
  EXPECT_EQ(reported, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(first->DisplayLeft, 80) << "snapped back to its place";
}

TEST_F(StripTest, AHeldForwardButtonRepeatsAfterAPauseAndSpeedsUp) {
  auto* strip = Add<TThumbScroller>(0, 0, 200, 40);
  for (int i = 0; i < 40; ++i) new TThumbItem(strip);
  strip->AllowSelOffScreen = true;
  Form->Show();
  Pump();
  strip->DoLayout();
  const TPoint p = strip->ClientToScreen({190, 20});
  InjectMouseButton(0, true, POINT{p.X, p.Y});
  Pump();
  EXPECT_EQ(strip->ScrollPosition(), 40) << "one strip height at the press";
  std::vector<int32_t> positions;
  Steps.clear();
  for (int i = 0; i < 40; ++i) Steps.push_back([&] { positions.push_back(strip->ScrollPosition()); });
  Headless()->Advance(390);
  Pump();
  EXPECT_EQ(strip->ScrollPosition(), 40) << "nothing before 400 ms";
  RunSteps();
  InjectMouseButton(0, false, POINT{p.X, p.Y});
  Pump();
  // Steps of 40 / 8 = 5 pixels, larger from the seventh tick on.
  std::vector<int32_t> steps;
  for (size_t i = 1; i < positions.size(); ++i)
    if (positions[i] != positions[i - 1]) steps.push_back(positions[i] - positions[i - 1]);
  ASSERT_GE(steps.size(), 10u);
  EXPECT_EQ(steps[0], 5);
  EXPECT_EQ(steps[5], 5);
  EXPECT_GT(steps.back(), 5);
  EXPECT_LE(steps.back(), 20) << "at most four times";
  EXPECT_EQ(strip->ScrollDirection, 0) << "released";
}

// A tab dragged to the strip's right edge and held there: the strip
// scrolls by 8 pixels, then by one more at every 100-ms step.
TEST_F(StripTest, ATabHeldAtTheEdgeScrollsFasterEveryStep) {
  auto* strip = Add<TThumbScroller>(0, 0, 200, 40);
  strip->SetAllowReordering(true);
  for (int i = 0; i < 40; ++i) new TThumbItem(strip);
  Form->Show();
  Pump();
  const auto at = [&](int x) {
    const TPoint p = strip->ClientToScreen({x, 20});
    return POINT{p.X, p.Y};
  };
  // The position and time at each edge-scroll step, before the step runs.
  static std::vector<std::pair<int32_t, DWORD>> seen;
  static TThumbScroller* watched;
  seen.clear();
  watched = strip;
  const auto hook = [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
    const MSG* m = reinterpret_cast<const MSG*>(lp);
    if (code >= 0 && m->message == WM_TIMER && m->wParam == kThumbFlingTimer && m->hwnd == watched->Handle())
      seen.push_back({watched->ScrollPosition(), m->time});
    return CallNextHookEx(nullptr, code, wp, lp);
  };
  HHOOK h = SetWindowsHookExW(WH_GETMESSAGE, hook, nullptr, GetCurrentThreadId());
  Steps = {[&] { InjectMouseMove(at(20)); }, [&] { InjectMouseButton(0, true, at(20)); },
           [&] { InjectMouseMove(at(30)); },  // reordering
           [&] { InjectMouseMove(at(190)); }};
  for (int i = 0; i < 75; ++i) Steps.push_back([] {});
  Steps.push_back([&] { InjectMouseButton(0, false, at(190)); });
  RunSteps();
  UnhookWindowsHookEx(h);
  Steps.clear();
  ASSERT_GE(seen.size(), 7u);
  std::vector<int32_t> speeds;
  for (size_t i = 1; i < 7; ++i) {
    speeds.push_back(seen[i].first - seen[i - 1].first);
    if (i > 1) {
      EXPECT_EQ(seen[i].second - seen[i - 1].second, 100u) << "step " << i;
    }
  }
  EXPECT_EQ(speeds, (std::vector<int32_t>{8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(strip->Mode, TThumbScroller::mNormal);
}

// Drag-scrolling: forty items of 40 pixels in a 200-pixel strip (1400
// pixels of overflow). The strip's loop drops every timer but its own, so
// the steps run on its own 15-ms ticks: a move of 30 pixels per step is
// 2 pixels a millisecond.
class DragScrollTest : public FormFixture {
 protected:
  static inline std::deque<std::function<void()>> Steps;
  static LRESULT Hook(int code, WPARAM wp, LPARAM lp) {
    const MSG* m = reinterpret_cast<const MSG*>(lp);
    if (code >= 0 && m->message == WM_TIMER && m->wParam == kThumbFlingTimer && !Steps.empty()) {
      auto step = std::move(Steps.front());
      Steps.pop_front();
      step();
    }
    return CallNextHookEx(nullptr, code, wp, lp);
  }
  void SetUp() override {
    FormFixture::SetUp();
    Strip = Add<TThumbScroller>(0, 0, 200, 40);
    for (int i = 0; i < 40; ++i) new TThumbItem(Strip);
    // Every painted position, in order: the animation's steps paint at once.
    Strip->OnDrawItem = [this](platform::vcl::TObject*, TThumbItem*, g32::TG32Pixmap*, const TRect&) {
      if (Painted.empty() || Painted.back() != Strip->ScrollPosition()) Painted.push_back(Strip->ScrollPosition());
    };
    Form->Show();
    Pump();
  }
  POINT At(int x) {
    const TPoint p = Strip->ClientToScreen({x, 20});
    return POINT{p.X, p.Y};
  }
  // Presses at `from` and moves to xs[0], which starts the drag; then one
  // tick each: the other moves, a look at the position, `hold` ticks of
  // nothing and the release at the last point.
  void Drag(int from, std::vector<int> xs, int hold) {
    Painted.clear();
    Steps.clear();
    for (size_t i = 1; i < xs.size(); ++i) Steps.push_back([this, x = xs[i]] { InjectMouseMove(At(x)); });
    Steps.push_back([this] { AtRelease = Strip->ScrollPosition(); });
    for (int i = 0; i < hold; ++i) Steps.push_back([] {});
    Steps.push_back([this, x = xs.back()] { InjectMouseButton(0, false, At(x)); });
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &Hook, nullptr, GetCurrentThreadId());
    InjectMouseMove(At(from));
    InjectMouseButton(0, true, At(from));
    Pump();
    InjectMouseMove(At(xs[0]));
    Pump();
    UnhookWindowsHookEx(hook);
    EXPECT_TRUE(Steps.empty()) << "the drag ended early";
    Steps.clear();
    Pump();
  }
  // The steps between the positions painted after the release.
  std::vector<int32_t> FlingSteps() {
    std::vector<int32_t> steps;
    const auto from = std::find(Painted.begin(), Painted.end(), AtRelease);
    if (from != Painted.end())
      for (auto i = from + 1; i != Painted.end(); ++i) steps.push_back(*i - *(i - 1));
    return steps;
  }
  TThumbScroller* Strip = nullptr;
  std::vector<int32_t> Painted;
  int32_t AtRelease = 0;
};

TEST_F(DragScrollTest, AQuickReleaseFlingsOnSlowingDownAndASlowOneStops) {
  // Leftwards at 2 px/ms: the content follows the cursor, then flings on.
  Drag(150, {140, 110, 80, 50, 20, -10}, 0);
  EXPECT_EQ(AtRelease, 160) << "start position + (press X - cursor X)";
  EXPECT_GT(Strip->ScrollPosition(), AtRelease + 150) << "the fling went on after the mouse";
  EXPECT_EQ(Strip->Mode, TThumbScroller::mNormal);
  // The fling's steps, every 15 ms, shrink to 0.88 of the one before until
  // a step rounds to nothing.
  std::vector<int32_t> steps = FlingSteps();
  ASSERT_GE(steps.size(), 8u);
  EXPECT_EQ(steps[0], 30) << "2 px/ms over 15 ms";
  EXPECT_EQ(steps[1], 26) << "1.76 px/ms";
  EXPECT_EQ(steps[2], 23) << "1.5488 px/ms";
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i], steps[i - 1]) << i;
  EXPECT_EQ(steps.back(), 1);

  // Faster than 10 px/ms (rightwards, from the end): held to 10.
  Strip->ScrollTo(1400, false);
  Drag(40, {50, 230, 410, 590, 770}, 0);
  EXPECT_EQ(AtRelease, 670);
  steps = FlingSteps();
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[0], -150);
  EXPECT_EQ(steps[1], -132);

  // Held still for more than 100 ms before the release: no fling.
  Strip->ScrollTo(0, false);
  Drag(150, {140, 110, 80, 50, 20, -10}, 7);
  EXPECT_EQ(AtRelease, 160);
  EXPECT_EQ(Strip->ScrollPosition(), 160);
}

TEST_F(DragScrollTest, PastEitherEndItOverscrollsByOneItemAndSpringsBack) {
  // Rightwards from position 0: at most one item height (40) before the start.
  Drag(20, {30, 60, 100, 140, 180}, 7);
  EXPECT_EQ(AtRelease, -40);
  EXPECT_EQ(Strip->ScrollPosition(), 0);
  // Back in four painted steps of a fifth each, then the end.
  const auto from = std::find(Painted.begin(), Painted.end(), -40);
  ASSERT_NE(from, Painted.end());
  EXPECT_EQ(std::vector<int32_t>(from, Painted.end()), (std::vector<int32_t>{-40, -32, -24, -16, -8, 0}));
  EXPECT_FALSE(Strip->CanScrollBack);
  EXPECT_TRUE(Strip->CanScrollFwd);
  // Past the end: back to the last position, 1400.
  Strip->ScrollTo(1400, false);
  Drag(180, {170, 150, 120, 90, 60}, 7);
  EXPECT_EQ(AtRelease, 1440);
  EXPECT_EQ(Strip->ScrollPosition(), 1400);
  const auto end = std::find(Painted.begin(), Painted.end(), 1440);
  ASSERT_NE(end, Painted.end());
  EXPECT_EQ(std::vector<int32_t>(end, Painted.end()), (std::vector<int32_t>{1440, 1432, 1424, 1416, 1408, 1400}));
  EXPECT_TRUE(Strip->CanScrollBack);
  EXPECT_FALSE(Strip->CanScrollFwd);
}

class TabsAndListsTest : public velmora::testing::TPartsServerTest {
 protected:
  void SetUp() override {
    TPartsServerTest::SetUp();
    Headless()->SetAutoAdvance(true);
    Form = new TForm(nullptr);
    Form->SetBounds(0, 0, 500, 400);
  }
  void TearDown() override {
    delete Form;
    Mediator.reset();
    Pump();
    TPartsServerTest::TearDown();
  }
  void Open(int32_t partId) {
    auto part = GetPart(partId);
    Mediator = std::make_unique<TImageEditMediator>(part->Id(), part->Images(), part->BondIndexes(),
                                                    part->WeldIndexes());
    Mediator->SetAllowEditing(true);
  }
  std::vector<int32_t> ListedIds(TLocationListView* list) {
    std::vector<int32_t> ids;
    for (int i = 0; i < list->ItemCount(); ++i) ids.push_back(list->Item(i)->Location().Id);
    return ids;
  }
  // The first part's location list, with its filter box above it.
  std::pair<TImageEditLocationListView*, TWatchedFilters*> ListWithFilterBox() {
    Open(1);
    auto* list = new TImageEditLocationListView(Form);
    list->SetParent(Form);
    list->SetBounds(0, 80, 300, 300);
    list->SetMediator(Mediator.get());
    auto* box = new TWatchedFilters(Form, list);
    box->SetParent(Form);
    box->SetBounds(0, 0, 300, 40);
    return {list, box};
  }
  TForm* Form = nullptr;
  std::unique_ptr<TImageEditMediator> Mediator;
};

TEST_F(TabsAndListsTest, TabsFollowTheMediatorAndReorderOnTheServer) {
  Open(1);
  g32::TG32Pixmap third(40, 30);
  Mediator->AddImage(&third, 0);
  Mediator->SetActiveImage(1);
  auto* tabs = new TTestTabs(Form, true);
  tabs->SetParent(Form);
  tabs->SetBounds(0, 0, 400, 40);
  tabs->SetMediator(Mediator.get());
  tabs->Populate();
  ASSERT_EQ(tabs->Count(), 3);
  EXPECT_EQ(static_cast<TImageTabItem*>(tabs->SelItem())->ImageId, 1);
  EXPECT_TRUE(static_cast<TImageTabItem*>(tabs->GetItem(0))->Pixmap);
  // Choosing a tab activates its image.
  tabs->SetSelItem(tabs->GetItem(1));
  EXPECT_EQ(Mediator->ActiveImageId(), 2);
  // A weld selected alone: the first image showing it becomes active, its tabs highlighted.
  Mediator->SetSelectedWelds({11});
  EXPECT_EQ(Mediator->ActiveImageId(), 1);
  ASSERT_EQ(tabs->HighlightedItems().size(), 1u);
  EXPECT_EQ(tabs->HighlightedItems()[0], tabs->GetItem(0));
  Mediator->SetSelectedBonds({11});
  EXPECT_TRUE(tabs->HighlightedItems().empty()) << "bonds highlight nothing";
  // The first of three dragged to the end: placed before nothing.
  const size_t mark = Requests().size();
  tabs->DoItemReorder(tabs->GetItem(0), 2);
  const auto asked = Requests();
  ASSERT_EQ(asked.size(), mark + 1);
  EXPECT_EQ(asked.back(), "POST /images/reorder/1");
  EXPECT_NE(BodiesOf("/images/reorder/1").back().find("<before_id>0</before_id>"), std::string::npos);
  EXPECT_EQ(static_cast<TImageTabItem*>(tabs->GetItem(2))->ImageId, 1);
  EXPECT_EQ(Mediator->ImageIndexes()[2].Id, 1) << "the mediator's order follows";
  // A list change rebuilds the tabs.
  Mediator->SetActiveImage(1);
  Mediator->DeleteActiveImage();
  EXPECT_EQ(tabs->Count(), 2);
}

TEST_F(TabsAndListsTest, ListsFilterAndFollowTheSelection) {
  Open(1);
  auto* list = new TImageEditLocationListView(Form);
  list->SetParent(Form);
  list->SetBounds(0, 50, 200, 300);
  list->SetMediator(Mediator.get());
  auto* filters = new TImageEditLocationListFilters(Form, list);
  filters->SetParent(Form);
  filters->SetBounds(0, 0, 200, 40);
  int changes = 0;
  filters->OnChange = [&](platform::vcl::TObject*) { ++changes; };
  EXPECT_EQ(filters->SelectedFilter(), 1) << "the editor starts with what is not on the image";
  list->Populate();
  EXPECT_EQ(ListedIds(list), (std::vector<int32_t>{11, 12, 13})) << "no image fetched yet: every location";
  Mediator->SetActiveImage(1);
  Mediator->ActiveImage();
  EXPECT_EQ(ListedIds(list), (std::vector<int32_t>{13}));
  EXPECT_EQ(filters->StatsText(), u"Showing 1 of 3");
  filters->SetSelectedFilter(3);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ListedIds(list), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(filters->StatsText(), u"Showing 2 of 3");
  filters->SetSelectedFilter(3);
  EXPECT_EQ(changes, 1) << "the current filter again changes nothing";
  // Placing a hot spot: with "not in this image" its location leaves the list.
  filters->SetSelectedFilter(1);
  Mediator->AddHotSpot(13, ltWeld, {10, 10}, {{20, 20}});
  EXPECT_TRUE(ListedIds(list).empty());
  filters->SetSelectedFilter(0);
  // Selecting in the list goes to the mediator; the mediator's selection comes back.
  list->Item(0)->SetSelected(true);
  EXPECT_EQ(Mediator->SelectedWeldIds(), (TIntegerDynArray{11}));
  Mediator->SetSelectedWelds({12, 13});
  EXPECT_FALSE(list->Item(0)->Selected());
  EXPECT_TRUE(list->Item(2)->Selected());
  list->InvertSelection();
  EXPECT_EQ(Mediator->SelectedWeldIds(), (TIntegerDynArray{11}));
  list->SelectAll();
  EXPECT_EQ(Mediator->SelectedWeldIds().size(), 3u);
  // A bond selection with a weld's id does not select the weld.
  TRouteListSelectionStore::SetSelectedIds({11}, {});
  list->KeepPopulatedSelection();
  EXPECT_TRUE(Mediator->SelectedWeldIds().empty());
  EXPECT_EQ(Mediator->SelectedBondIds(), TIntegerDynArray{}) << "part 1 has no bond 11";
  // A single selected item is what a drag offers.
  list->Item(1)->SetSelected(true);
  TLocation l;
  String name;
  ASSERT_TRUE(list->GetSingleDragLocation(l, name));
  EXPECT_EQ(l, (TLocation{12, ltWeld}));
  EXPECT_EQ(name, u"W-102");
}

// Part 2 has one image, with W-201 on it. Once it is deleted the lists,
// one per filter, show a part without images: every location is off the
// shown image and on none, and none is only in this image.
TEST_F(TabsAndListsTest, AfterThePartsOnlyImageIsDeletedTheListsShowAPartWithoutImages) {
  Open(2);
  const struct {
    int32_t Filter;
    std::vector<int32_t> Before, After;
  } cases[] = {{0, {14}, {14}}, {1, {}, {14}}, {2, {}, {14}}, {3, {14}, {}}};
  std::vector<std::pair<TImageEditLocationListView*, TImageEditLocationListFilters*>> views;
  for (const auto& c : cases) {
    auto* list = new TImageEditLocationListView(Form);
    list->SetParent(Form);
    list->SetMediator(Mediator.get());
    auto* filters = new TImageEditLocationListFilters(Form, list);
    filters->SetParent(Form);
    filters->SetSelectedFilter(c.Filter);
    views.push_back({list, filters});
  }
  Mediator->SetActiveImage(3);
  Mediator->ActiveImage();
  for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(ListedIds(views[i].first), cases[i].Before) << cases[i].Filter;
  Mediator->DeleteActiveImage();
  ASSERT_TRUE(Mediator->ImageIndexes().empty());
  for (size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(cases[i].Filter);
    EXPECT_EQ(ListedIds(views[i].first), cases[i].After);
    EXPECT_EQ(views[i].second->StatsText(), cases[i].After.empty() ? u"Showing 0 of 1" : u"Showing 1 of 1");
  }
}

TEST_F(TabsAndListsTest, TheFilterBoxOpensItsMenuOnTheFieldOnly) {
  auto [list, box] = ListWithFilterBox();
  box->SetCaption(u"Filter:");
  int changes = 0;
  box->OnChange = [&](platform::vcl::TObject*) { ++changes; };
  int below = 0;
  Form->OnMouseDown = [&](platform::vcl::TObject*, platform::vcl::TMouseButton, TShiftState, int, int) { ++below; };
  Form->Show();
  Pump();
  Mediator->SetActiveImage(1);
  Mediator->ActiveImage();
  list->Populate();
  box->Repaint();
  Pump();
  ASSERT_TRUE(box->CaptionShown());
  const TRect field = box->ComboRect();
  ASSERT_GT(field.Width(), 0);
  const auto at = [&](int x, int y) {
    const TPoint p = box->ClientToScreen({x, y});
    return POINT{p.X, p.Y};
  };
  // A click on the field: the four filters, the current one ticked, the
  // menu aligned to the field; Escape closes it with nothing chosen.
  Click(at((field.Left + field.Right) / 2, (field.Top + field.Bottom) / 2));
  Key(VK_ESCAPE);
  Pump();
  ASSERT_EQ(box->Shown.size(), 1u);
  EXPECT_EQ(box->Shown[0].Captions, (std::vector<String>{u"Show all items", u"Only in this image", u"Not in this image",
                                                         u"Not in any of the images"}));
  EXPECT_EQ(box->Shown[0].Checked, 2);
  const TPoint tl = box->ClientToScreen({field.Left, field.Top});
  EXPECT_EQ(box->Shown[0].Anchor, (TRect{tl.X + 1, tl.Y + 1, tl.X + field.Width() - 1, tl.Y + field.Height() - 1}));
  EXPECT_EQ(box->Shown[0].MinWidth, field.Width());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(below, 0);
  // F4 on the focused box opens it too; "Only in this image" (the second
  // item down) filters the list and updates the count.
  box->SetFocus();
  Pump();
  Key(VK_F4);
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_RETURN);
  Pump();
  ASSERT_EQ(box->Shown.size(), 2u);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(box->SelectedFilter(), 3);
  EXPECT_EQ(ListedIds(list), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(box->StatsText(), u"Showing 2 of 3");
  // The statistics line and the caption are not the field: the click goes
  // to the window below and no menu opens.
  const TRect stats = box->StatsRect();
  Click(at((stats.Left + stats.Right) / 2, (stats.Top + stats.Bottom) / 2));
  Click(at(field.Left - 6, (field.Top + field.Bottom) / 2));
  Pump();
  EXPECT_EQ(box->Shown.size(), 2u);
  EXPECT_EQ(below, 2);
  EXPECT_FALSE(box->CaptionCut());
  EXPECT_EQ(box->Hint, u"");
  // Narrow, at 1x and 2x: the caption is shortened, never dropped, and its
  // hint gives it whole; the field keeps at least half the box.
  for (const int width : {150, 110, 60}) {
    SCOPED_TRACE(width);
    box->SetBounds(0, 0, width, 40);
    box->Repaint();
    Pump();
    EXPECT_TRUE(box->CaptionShown());
    EXPECT_TRUE(box->CaptionCut());
    EXPECT_EQ(box->Hint, u"Filter:");
    EXPECT_GT(box->ComboRect().Left, 4);
    EXPECT_GE(box->ComboRect().Width(), (width - 8) / 2 - 2);
  }
}

// The filter box shows when it has the keys: its text full strength, in a
// dotted frame; the same box without the keys has neither.
TEST_F(TabsAndListsTest, TheFilterBoxShowsWhenItHasTheKeyboard) {
  auto [list, box] = ListWithFilterBox();
  Form->Show();
  Pump();
  // The field's pixels, without the drop-down button.
  auto field = [&] {
    box->Repaint();
    Pump();
    const TRect f = box->ComboRect();
    std::vector<uint32_t> pixels;
    for (int y = f.Top + 2; y < f.Bottom - 2; ++y)
      for (int x = f.Left + 2; x < (f.Left + f.Right) / 2; ++x)
        pixels.push_back(ReadWindowPixel(box->Handle(), x, y) & 0xFFFFFF);
    return pixels;
  };
  auto darkest = [](const std::vector<uint32_t>& pixels) {
    int d = 255 * 3;
    for (uint32_t p : pixels) d = std::min<int>(d, int(p >> 16) + int((p >> 8) & 0xFF) + int(p & 0xFF));
    return d;
  };
  list->SetFocus();
  Pump();
  const std::vector<uint32_t> without = field();
  box->SetFocus();
  Pump();
  ASSERT_TRUE(box->Focused());
  const std::vector<uint32_t> with = field();
  ASSERT_EQ(with.size(), without.size());
  // Marks where the field was empty: the dotted frame.
  const uint32_t empty = without[0];
  int marks = 0;
  for (size_t i = 0; i < with.size(); ++i)
    if (without[i] == empty && with[i] != empty) ++marks;
  EXPECT_GT(marks, box->ComboRect().Width() / 4) << "a dotted frame round the text";
  // The text is full strength either way: grey is for a disabled box.
  EXPECT_EQ(darkest(with), 0);
  EXPECT_EQ(darkest(without), 0);
  // Inside its frames the field holds the text's whole line.
  const TRect f = box->ComboRect();
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, box->Font().Handle());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  EXPECT_GE(f.Height() - 4 - 2 * 2, tm.tmHeight) << "the field holds a whole line, descenders too";
  list->SetFocus();
  Pump();
  EXPECT_EQ(field(), without) << "both go with the keys";
}
