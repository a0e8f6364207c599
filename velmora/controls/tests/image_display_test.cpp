// The image display and the editing display on the headless window layer,
// against the test data server: loading, painting, selection by mouse,
// zoom and pan, and the editing gestures.
#include "velmora/controls/ctl_image_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <functional>

#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/controls/ctl_image_edit_display.h"
#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/ws_parts.h"
#include "velmora/shell/tests/idle_script.h"

using namespace velmora;
using namespace vcltest;

namespace {

// A list's single selected location, as the location list offers it.
class TFakeDragSource : public platform::vcl::TObject, public ILocationDragSource {
 public:
  bool GetSingleDragLocation(TLocation& ALocation, String& AName) const override {
    ALocation = Location;
    AName = Name;
    return true;
  }
  TLocation Location;
  String Name;
};

uint32_t RgbOf(uint32_t argb) { return argb & 0xFFFFFF; }

}  // namespace

class ImageDisplayTest : public velmora::testing::TPartsServerTest {
 protected:
  void SetUp() override {
    TPartsServerTest::SetUp();
    Headless()->SetAutoAdvance(true);
    velmora::testing::RunScriptWhenIdle(Script);
    platform::vcl::HandleMessageException = [this](platform::vcl::TObject*) {
      try {
        throw;
      } catch (const platform::rtl::Exception& e) {
        Errors.push_back(e.Message());
      }
    };
    MakeForm();
  }
  // The form and display, laid out at 96 DPI (scaled when their window is
  // made on a screen of another density).
  void MakeForm() {
    Form = new TForm(nullptr);
    Form->SetBorderStyle(TFormBorderStyle::bsNone);
    Form->SetBounds(0, 0, 640, 480);
    Display = new TImageEditDisplay(Form);
    Display->SetParent(Form);
    Display->SetBounds(0, 0, 640, 480);
    Display->OnDataError = [this](platform::vcl::TObject*) { ++DataErrors; };
  }
  // A fresh form on a screen of the given density.
  void RemakeFormAt(int Dpi) {
    delete Form;
    Mediator.reset();
    Pump();
    Headless()->SetDpi(Dpi);
    MakeForm();
  }
  // The run of pixels of exactly this colour through `from`, stepping by
  // (dx, dy) both ways.
  int ImageDisplayColourRun(POINT from, int dx, int dy, uint32_t rgb) {
    if (RgbOf(PixelAt(from)) != rgb) return 0;
    int n = 1;
    for (POINT p{from.x + dx, from.y + dy}; RgbOf(PixelAt(p)) == rgb; p = {p.x + dx, p.y + dy}) ++n;
    for (POINT p{from.x - dx, from.y - dy}; RgbOf(PixelAt(p)) == rgb; p = {p.x - dx, p.y - dy}) ++n;
    return n;
  }
  void TearDown() override {
    delete Form;
    Mediator.reset();
    Pump();
    platform::vcl::HandleMessageException = nullptr;
    platform::vcl::Application->OnIdle = nullptr;
    EXPECT_TRUE(Script.empty()) << "steps left over";
    TPartsServerTest::TearDown();
  }
  // Part and image shown, full picture loaded.
  void Open(int32_t partId, int32_t imageId, bool load = true) {
    auto part = GetPart(partId);
    // A second opening replaces the mediator: the display lets go of the
    // old one before it is deleted, as a page does.
    Display->SetMediator(nullptr);
    Mediator = std::make_unique<TImageEditMediator>(part->Id(), part->Images(), part->BondIndexes(),
                                                    part->WeldIndexes());
    Mediator->SetAllowEditing(true);
    Display->SetMediator(Mediator.get());
    Form->Show();
    Mediator->SetActiveImage(imageId);
    if (load) Pump();
  }
  // Image 4 of part 3 without bond 22's hot spot, and the list's drag of it.
  void OpenWithB302ToDrop(TFakeDragSource& ABond) {
    Open(3, 4);
    THotSpot existing;
    ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(22, ltBond, existing));
    Mediator->DeleteHotSpot(existing);
    Pump();
    ABond.Location = {22, ltBond};
    ABond.Name = u"B-302";
  }
  int Asked(const std::string& request) {
    const auto all = Requests();
    return static_cast<int>(std::count(all.begin(), all.end(), request));
  }
  // Client position of a point of the picture in image pixels.
  POINT At(double x, double y) {
    const TRect r = Display->ImageRect();
    const float z = Display->EffectiveZoom();
    return POINT{r.Left + RoundHalfEven(x * z), r.Top + RoundHalfEven(y * z)};
  }
  POINT ToScreen(POINT client) {
    const TPoint s = Display->ClientToScreen({client.x, client.y});
    return POINT{s.X, s.Y};
  }
  uint32_t PixelAt(POINT client) { return ReadWindowPixel(Display->Handle(), client.x, client.y); }
  const THotSpotDisplay& Spot(int32_t locationId) {
    for (const THotSpotDisplay& d : Display->HotSpotDisplays())
      if (d.HotSpot.Location.Id == locationId) return d;
    static THotSpotDisplay none;
    ADD_FAILURE() << "no hot spot of " << locationId;
    return none;
  }
  POINT LabelCentre(int32_t locationId) {
    const TRect b = Spot(locationId).Bounds.LabelBounds;
    const TRect r = Display->ImageRect();
    return POINT{r.Left + (b.Left + b.Right) / 2, r.Top + (b.Top + b.Bottom) / 2};
  }
  void ClickAt(POINT client, TShiftState mods = 0) {
    HoldModifiers(mods, true);
    Click(ToScreen(client));
    HoldModifiers(mods, false);
    Pump();
  }
  void Drag(POINT from, POINT to, TShiftState mods = 0, int steps = 4) {
    HoldModifiers(mods, true);
    InjectMouseMove(ToScreen(from));
    InjectMouseButton(0, true, ToScreen(from));
    for (int i = 1; i <= steps; ++i) {
      Headless()->Advance(10);
      InjectMouseMove(ToScreen(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}));
    }
    Headless()->Advance(200);  // no fling
    InjectMouseButton(0, false, ToScreen(to));
    HoldModifiers(mods, false);
    Pump();
  }
  // Steps of a pan gesture, one per tick of the pan's timer while its own
  // loop runs (moves queued at once would be merged into one).
  static std::deque<std::function<void()>> PanSteps;
  static LRESULT PanHook(int code, WPARAM wp, LPARAM lp) {
    const MSG* m = reinterpret_cast<const MSG*>(lp);
    if (code >= 0 && m->message == WM_TIMER && m->wParam == kPanTimerId && !PanSteps.empty()) {
      auto step = std::move(PanSteps.front());
      PanSteps.pop_front();
      step();
    }
    return CallNextHookEx(nullptr, code, wp, lp);
  }
  std::function<void()> Move(POINT from, int dx, int dy) {
    return [this, from, dx, dy] { InjectMouseMove(ToScreen(POINT{from.x + dx, from.y + dy})); };
  }
  std::function<void()> Release(POINT from, int dx, int dy) {
    return [this, from, dx, dy] { InjectMouseButton(0, false, ToScreen(POINT{from.x + dx, from.y + dy})); };
  }
  std::function<void()> PressAt(POINT at) {
    return [this, at] {
      InjectMouseButton(0, true, ToScreen(at));
      InjectMouseButton(0, false, ToScreen(at));
    };
  }
  static std::function<void()> Nothing() {
    return [] {};
  }
  // Presses at `from` and makes the first small move; the rest comes from PanSteps.
  void StartPan(POINT from) {
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &PanHook, nullptr, GetCurrentThreadId());
    InjectMouseMove(ToScreen(from));
    InjectMouseButton(0, true, ToScreen(from));
    Pump();
    InjectMouseMove(ToScreen(POINT{from.x + 1, from.y}));
    Pump();
    UnhookWindowsHookEx(hook);
  }
  TForm* Form = nullptr;
  TImageEditDisplay* Display = nullptr;
  std::unique_ptr<TImageEditMediator> Mediator;
  velmora::testing::TIdleScript Script;
  std::vector<String> Errors;
  int DataErrors = 0;
};

TEST_F(ImageDisplayTest, ShowsTheThumbnailThenFetchesTheFullPictureOnce) {
  Open(1, 1, false);
  Display->Update();  // the first paint: the thumbnail, and the load is posted
  EXPECT_FALSE(Display->FullImageShown());
  EXPECT_EQ(Asked("GET /images/1"), 0);
  Pump();
  EXPECT_TRUE(Display->FullImageShown());
  Display->Invalidate();
  Pump();
  EXPECT_EQ(Asked("GET /images/1"), 1);
  ASSERT_EQ(Display->HotSpotDisplays().size(), 2u);
  EXPECT_EQ(Spot(11).Caption, u"W-101");
  // Layout of a 320 x 240 picture in 640 x 480 with its margin of 48 on
  // every side: 478 / 336 (a pixel each side spare).
  EXPECT_FLOAT_EQ(Display->EffectiveZoom(), float(478.0 / 336));
  EXPECT_EQ(Display->ImageRect(), (TRect{92, 69, 547, 410}));
}

TEST_F(ImageDisplayTest, APictureThatCannotBeFetchedIsAskedForOncePerActivation) {
  Control("/_control/rule?path=/images/1&status=404");
  Open(1, 1);
  EXPECT_EQ(DataErrors, 1);
  EXPECT_EQ(Errors.size(), 1u) << "the error reaches the application once";
  for (int i = 0; i < 3; ++i) {
    Display->Invalidate();
    Pump();
  }
  EXPECT_EQ(Asked("GET /images/1"), 1);
  EXPECT_FALSE(Display->FullImageShown());
  EXPECT_EQ(DataErrors, 1);
  // Shown again: one more try.
  Mediator->SetActiveImage(2);
  Pump();
  Mediator->SetActiveImage(1);
  Pump();
  EXPECT_EQ(Asked("GET /images/1"), 2);
}

TEST_F(ImageDisplayTest, PaintsBothLooksAndTheTopShadow) {
  Open(1, 1);
  // The keys elsewhere: no focus frame over the shadow's first rows.
  platform::win::SetFocus(nullptr);
  Pump();
  const POINT target = At(80, 120);
  const POINT label = LabelCentre(11);
  const TRect lb = Spot(11).Bounds.LabelBounds;
  const POINT fill{Display->ImageRect().Left + lb.Left + 3, label.y};
  EXPECT_EQ(RgbOf(PixelAt(target)), 0x0000FFu) << "a blue target";
  EXPECT_EQ(RgbOf(PixelAt(fill)), 0xFFFFFFu) << "a white label";
  Mediator->SetSelectedWelds({11});
  Pump();
  EXPECT_TRUE(Spot(11).Selected);
  EXPECT_EQ(RgbOf(PixelAt(target)), 0xFFFFFFu) << "a white target";
  EXPECT_EQ(RgbOf(PixelAt(fill)), 0x0000FFu) << "a blue label";
  // The shadow: darker towards the top edge, over the background.
  const uint32_t row0 = PixelAt({5, 0}) & 0xFF, row4 = PixelAt({5, 4}) & 0xFF, row10 = PixelAt({5, 10}) & 0xFF;
  EXPECT_LT(row0, row4);
  EXPECT_LE(row4, row10);
  EXPECT_EQ(row0, row10 * (255 - 0x37) / 255);
}

TEST_F(ImageDisplayTest, APartlyUncoveredDisplayStretchesOnlyTheVisibleRectangles) {
  Open(1, 1);
  Pump();
  RECT a{40, 40, 80, 70}, b{300, 200, 340, 260};
  InvalidateRect(Display->Handle(), &a, FALSE);
  InvalidateRect(Display->Handle(), &b, FALSE);
  Display->Update();
  const auto& rects = Display->LastClipRects();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (TRect{40, 40, 80, 70}));
  EXPECT_EQ(rects[1], (TRect{300, 200, 340, 260}));
}

TEST_F(ImageDisplayTest, SelectsByClickCtrlClickAndBand) {
  Open(1, 1);
  Mediator->SetAllowEditing(false);  // the viewer's clicks
  ClickAt(LabelCentre(11));
  EXPECT_EQ(Mediator->SelectedWeldIds(), (TIntegerDynArray{11}));
  ClickAt(LabelCentre(12), ssCtrl);
  EXPECT_EQ(Mediator->SelectedWeldIds(), (TIntegerDynArray{11, 12}));
  EXPECT_EQ(Display->SelectionCount(), 2);
  ClickAt(LabelCentre(11), ssCtrl);
  EXPECT_EQ(Mediator->SelectedWeldIds(), (TIntegerDynArray{12}));
  // A plain click on one of a selection leaves only that one.
  ClickAt(LabelCentre(11), ssCtrl);
  ClickAt(LabelCentre(12));
  EXPECT_EQ(Mediator->SelectedWeldIds(), (TIntegerDynArray{12}));
  // Right-click neither selects nor pans.
  InjectMouseButton(1, true, ToScreen(LabelCentre(11)));
  InjectMouseButton(1, false, ToScreen(LabelCentre(11)));
  Pump();
  EXPECT_EQ(Mediator->SelectedWeldIds(), (TIntegerDynArray{12}));
  // A band from empty space with Shift around weld 11's target only.
  Drag(At(60, 100), At(100, 140), ssShift);
  EXPECT_EQ(Mediator->SelectedWeldIds(), (TIntegerDynArray{11}));
  EXPECT_EQ(Display->MouseMode(), mmNone);
}

TEST_F(ImageDisplayTest, WheelZoomsAndADragPans) {
  Open(1, 1);
  Display->SetFocus();
  InjectMouseWheel(120, ToScreen(At(160, 20)));
  Pump();
  ASSERT_NE(Display->ActiveState(), nullptr);
  EXPECT_FLOAT_EQ(Display->ActiveState()->Zoom, 1.25f);
  InjectMouseWheel(-120, ToScreen(At(160, 20)));
  InjectMouseWheel(-120, ToScreen(At(160, 20)));
  Pump();
  EXPECT_FLOAT_EQ(Display->ActiveState()->Zoom, 0.75f);
  Display->ZoomReset();
  Pump();
  // A pan: 40 right and 10 down, released long after the last move.
  const POINT from = At(300, 20);
  const TRect before = Display->ImageRect();
  PanSteps = {Move(from, 20, 5), Move(from, 40, 10), Nothing(), Nothing(), Nothing(), Nothing(), Nothing(),
              Nothing(), Nothing(), Release(from, 40, 10)};
  StartPan(from);
  TRect after = Display->ImageRect();
  // The pan counts from the first move (one pixel right of the press).
  EXPECT_EQ(after.Left - before.Left, 39);
  EXPECT_EQ(after.Top - before.Top, 10);
  EXPECT_TRUE(PanSteps.empty());
  EXPECT_EQ(Display->MouseMode(), mmNone);
  // Far past the edge: the centre stops half the picture away.
  PanSteps = {Move(from, 2000, 0), Nothing(), Nothing(), Nothing(), Nothing(), Nothing(), Nothing(), Nothing(),
              Release(from, 2000, 0)};
  StartPan(from);
  EXPECT_FLOAT_EQ(Display->ActiveState()->RelShiftX, 0.5f);
}

TEST_F(ImageDisplayTest, AReleasedFlingGoesOnAfterTheMouse) {
  Open(1, 1);
  const POINT from = At(300, 20);
  const TRect before = Display->ImageRect();
  PanSteps = {Move(from, 10, 0), Move(from, 20, 0), Move(from, 30, 0), Move(from, 40, 0), Release(from, 40, 0)};
  StartPan(from);
  const int32_t flung = Display->ImageRect().Left - before.Left;
  EXPECT_GT(flung, 60) << "the fling carried it further";
  // A press during a fling stops it; the press is handled as usual.
  Display->SetImageStates({});
  Mediator->SetActiveImage(2);
  Mediator->SetActiveImage(1);
  Pump();
  PanSteps = {Move(from, 10, 0), Move(from, 20, 0), Move(from, 30, 0), Move(from, 40, 0), Release(from, 40, 0),
              Nothing(), PressAt(POINT{2, 470})};
  StartPan(from);
  Pump();
  EXPECT_LT(Display->ImageRect().Left - before.Left, flung);
  EXPECT_EQ(Display->MouseMode(), mmNone);
}

// --- editing ---

TEST_F(ImageDisplayTest, ADraggedTargetStopsOnTheEdgeAndIsStoredThere) {
  Open(1, 1);
  const POINT target = At(80, 120);
  Drag(target, POINT{Display->Width() - 10, target.y});  // past the picture, inside the control
  THotSpot stored;
  ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(11, ltWeld, stored));
  EXPECT_EQ(stored.TargetsPos, (TVectorsW{{320, 120}}));
  EXPECT_EQ(stored.LabelPos, (TVectorW{40, 30})) << "the label stays";
  // A drag released outside the control puts it back, sending nothing.
  const size_t before = Requests().size();
  Drag(At(320, 120), POINT{700, 500});
  EXPECT_EQ(Requests().size(), before);
  // A click without a move sends nothing either.
  ClickAt(At(320, 120));
  EXPECT_EQ(Requests().size(), before);
  ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(11, ltWeld, stored));
  EXPECT_EQ(stored.TargetsPos, (TVectorsW{{320, 120}}));
}

TEST_F(ImageDisplayTest, DraggingOneOfASelectionMovesThemAll) {
  Open(1, 1);
  Mediator->SetSelectedWelds({11, 12});
  Pump();
  // 10 and 20 image pixels on the screen.
  const float z = Display->EffectiveZoom();
  Drag(LabelCentre(11), POINT{LabelCentre(11).x + RoundHalfEven(10 * z), LabelCentre(11).y + RoundHalfEven(20 * z)});
  THotSpot a, b;
  ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(11, ltWeld, a));
  ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(12, ltWeld, b));
  EXPECT_EQ(a.LabelPos, (TVectorW{50, 50}));
  EXPECT_EQ(b.LabelPos, (TVectorW{130, 50}));
  EXPECT_EQ(a.TargetsPos, (TVectorsW{{90, 140}})) << "a selection moves with its targets";
}

TEST_F(ImageDisplayTest, PlotModePlacesTheRemainingWeldsAndSkipsNothingRefused) {
  Open(1, 1);
  std::vector<bool> changes;
  Display->OnPlottingChanged = [&](bool on) { changes.push_back(on); };
  Display->SetIsPlotting(true);
  ASSERT_TRUE(Display->IsPlotting());
  // A click in the margin, right of the picture: refused with the message,
  // and W-103 stays next.
  String seen;
  Script.push_back([&] {
    seen = platform::vcl::Screen->ActiveForm()->Caption();
    PostMessageW(GetActiveWindow(), WM_CLOSE, 0, 0);
  });
  ClickAt(POINT{Display->ImageRect().Right + 10, At(0, 100).y});
  EXPECT_EQ(seen, u"Invalid Hotspot Placement");
  EXPECT_TRUE(Display->IsPlotting());
  EXPECT_EQ(Mediator->ActiveImage()->HotSpots().size(), 2u);
  ClickAt(At(200, 200));
  THotSpot placed;
  ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(13, ltWeld, placed));
  EXPECT_EQ(placed.TargetsPos, (TVectorsW{{200, 200}}));
  EXPECT_EQ(placed.LabelPos, (TVectorW{234, 234}));  // 48 screen pixels at zoom 1.42
  EXPECT_FALSE(Display->IsPlotting()) << "nothing left";
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  // Nothing left: the message, and no callback.
  Script.push_back([&] {
    seen = platform::vcl::Screen->ActiveForm()->Caption();
    PostMessageW(GetActiveWindow(), WM_CLOSE, 0, 0);
  });
  Display->SetIsPlotting(true);
  EXPECT_EQ(seen, u"Nothing left to plot");
  EXPECT_FALSE(Display->IsPlotting());
  EXPECT_EQ(changes.size(), 2u);
}

// A weld plotted near the picture's right and bottom edges gets its label
// on the other side of its target, inside the picture, not past its edge.
TEST_F(ImageDisplayTest, APlottedLabelNearTheEdgeStaysOnThePicture) {
  Open(1, 1);
  const g32::TG32Pixmap* picture = Mediator->ActiveImage()->Pixmap();
  ASSERT_NE(picture, nullptr);
  const int16_t w = static_cast<int16_t>(picture->Width()), h = static_cast<int16_t>(picture->Height());
  Display->SetIsPlotting(true);
  ClickAt(At(w - 6, h - 6));
  THotSpot placed;
  ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(13, ltWeld, placed));
  ASSERT_EQ(placed.TargetsPos.size(), 1u);
  const TVectorW t = placed.TargetsPos[0];
  EXPECT_EQ(placed.LabelPos, (TVectorW{int16_t(t.X - 34), int16_t(t.Y - 34)}))  // 48 screen pixels at zoom 1.42
      << placed.LabelPos.X << "," << placed.LabelPos.Y << " on " << w << "x" << h;
  EXPECT_LT(placed.LabelPos.X, w);
  EXPECT_LT(placed.LabelPos.Y, h);
}

TEST_F(ImageDisplayTest, KeysZoomAndDelete) {
  Open(1, 1);
  Display->SetFocus();
  Pump();
  Press(107);
  EXPECT_FLOAT_EQ(Display->ActiveState()->Zoom, 1.25f);
  Press(189);
  EXPECT_FLOAT_EQ(Display->ActiveState()->Zoom, 1.0f);
  Mediator->SetSelectedWelds({12});
  Pump();
  Press(VK_DELETE);
  EXPECT_EQ(Mediator->ActiveImage()->HotSpots().size(), 1u);
  EXPECT_EQ(Display->HotSpotDisplays().size(), 1u);
}

TEST_F(ImageDisplayTest, ADroppedBondIsARisingDiagonalAndAPlacedWeldCannotBeDroppedAgain) {
  Open(3, 4);
  TFakeDragSource bond;
  bond.Location = {22, ltBond};
  bond.Name = u"B-302";
  // Bond 22 already has a hot spot here; delete it first so it can be dropped.
  THotSpot existing;
  ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(22, ltBond, existing));
  bool accept = false;
  Display->DragOver(&bond, 200, 200, platform::vcl::TDragState::dsDragMove, accept);
  EXPECT_FALSE(accept) << "it is already on the image";
  Mediator->DeleteHotSpot(existing);
  const POINT p = At(100, 100);
  Display->DragOver(&bond, p.x, p.y, platform::vcl::TDragState::dsDragMove, accept);
  EXPECT_TRUE(accept);
  Pump();
  Display->DragDrop(&bond, p.x, p.y);
  Pump();
  THotSpot dropped;
  ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(22, ltBond, dropped));
  ASSERT_EQ(dropped.TargetsPos.size(), 2u);
  const TVectorW t0 = dropped.TargetsPos[0], t1 = dropped.TargetsPos[1];
  EXPECT_EQ(t1.X - t0.X, 16);
  EXPECT_EQ(t1.Y - t0.Y, -16);
  EXPECT_NEAR(t0.X, 92, 1);
  EXPECT_NEAR(t0.Y, 108, 1);
  EXPECT_EQ(dropped.LabelPos.X - t0.X, 34);  // 48 screen pixels at zoom 1.42
  EXPECT_FALSE(Display->DragInfo().Draw);
}

TEST_F(ImageDisplayTest, DoubleClicksTurnABondAnEighthAtATime) {
  Open(3, 4);
  // Bond 21: (40,120)-(120,120), horizontal; the second turn makes it
  // vertical, and four more bring it back to vertical, as long as before.
  const TVectorsW expected[] = {{{40, 80}, {120, 160}},  {{80, 80}, {80, 160}},  {{120, 80}, {40, 160}},
                                {{120, 120}, {40, 120}}, {{120, 160}, {40, 80}}, {{80, 160}, {80, 80}}};
  for (const TVectorsW& e : expected) {
    THotSpot h;
    ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(21, ltBond, h));
    const POINT t = At(h.TargetsPos[0].X, h.TargetsPos[0].Y);
    InjectMouseButton(0, true, ToScreen(t));
    InjectMouseButton(0, false, ToScreen(t));
    InjectMouseButton(0, true, ToScreen(t));
    InjectMouseButton(0, false, ToScreen(t));
    Pump();
    ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(21, ltBond, h));
    EXPECT_EQ(h.TargetsPos, e);
  }
}

// While a location is dragged over the picture, the preview's old area and
// the whole of its new one (label, targets and the joint between them)
// are repainted: nothing of it is left behind, nothing of it is missing.
TEST_F(ImageDisplayTest, ADragOverThePictureRepaintsThePreviewsOldAndNewArea) {
  TFakeDragSource bond;
  OpenWithB302ToDrop(bond);
  // The span of a laid-out preview in client pixels, with its target
  // markers (4 pixels about each target).
  const auto drawn = [&](const THotSpotBounds& b) {
    TRect r = b.LabelBounds;
    for (const TPoint& t : b.TargetPts) {
      r.Left = std::min(r.Left, t.X - 4);
      r.Top = std::min(r.Top, t.Y - 4);
      r.Right = std::max(r.Right, t.X + 4);
      r.Bottom = std::max(r.Bottom, t.Y + 4);
    }
    const TRect image = Display->ImageRect();
    return RECT{r.Left + image.Left, r.Top + image.Top, r.Right + image.Left, r.Bottom + image.Top};
  };
  const POINT p = At(100, 100);
  bool accept = false;
  Display->DragOver(&bond, p.x, p.y, platform::vcl::TDragState::dsDragMove, accept);
  ASSERT_TRUE(accept);
  Display->Update();
  const RECT before = drawn(Display->DragInfo().Bounds);
  for (const POINT step : {POINT{40, 30}, POINT{-25, 60}, POINT{-70, -90}}) {
    SCOPED_TRACE(::testing::Message() << step.x << "," << step.y);
    ValidateRect(Display->Handle(), nullptr);
    const RECT old = drawn(Display->DragInfo().Bounds);
    const POINT q{p.x + step.x, p.y + step.y};
    Display->DragOver(&bond, q.x, q.y, platform::vcl::TDragState::dsDragMove, accept);
    HRGN invalid = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(Display->Handle(), invalid, FALSE);
    Display->Update();
    const RECT now = drawn(Display->DragInfo().Bounds);
    ASSERT_NE(now.left, old.left) << "the preview moved";
    for (const RECT& r : {old, now}) {
      HRGN area = CreateRectRgnIndirect(&r);
      EXPECT_EQ(CombineRgn(area, area, invalid, RGN_DIFF), NULLREGION)
          << "not repainted in " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
      DeleteObject(area);
    }
    DeleteObject(invalid);
  }
  EXPECT_NE(before.left, drawn(Display->DragInfo().Bounds).left);
}

// States set while an image is shown, as the route page and the images
// page set them: a list without the shown image, or with it at another
// place, leaves it a state of its own, and zoom, zoom reset and pan act on
// that state alone.
TEST_F(ImageDisplayTest, StatesSetWhileAnImageIsShownKeepItsOwnState) {
  Open(1, 1);
  Mediator->SetActiveImage(2);
  Pump();  // states of images 1 and 2; image 2's second
  Display->SetImageStates({{1, 1.5f, 0.1f, 0}});
  ASSERT_NE(Display->ActiveState(), nullptr);
  EXPECT_EQ(Display->ActiveState()->ImageId, 2);
  EXPECT_FLOAT_EQ(Display->ActiveState()->Zoom, 1.0f);
  Display->SetZoom(2.0f);
  Display->ZoomIn(1);
  EXPECT_FLOAT_EQ(Display->ActiveState()->Zoom, 2.5f);
  Display->SetFocus();
  Display->ZoomReset();
  EXPECT_FLOAT_EQ(Display->ActiveState()->Zoom, 1.0f);
  // A pan from empty space, 40 right and 10 down.
  const TRect before = Display->ImageRect();
  const POINT from = At(300, 20);
  PanSteps = {Move(from, 40, 10), Nothing(), Nothing(), Nothing(), Nothing(), Nothing(), Nothing(), Nothing(),
              Release(from, 40, 10)};
  StartPan(from);
  EXPECT_EQ(Display->ImageRect().Left - before.Left, 39);
  TImageDisplayStates states;
  Display->GetImageStates(states);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].ImageId, 1);
  EXPECT_FLOAT_EQ(states[0].Zoom, 1.5f) << "the other image's state is untouched";
  EXPECT_FLOAT_EQ(states[0].RelShiftX, 0.1f);
  EXPECT_EQ(states[1].ImageId, 2);
  // The shown image's state at another place of the list: that one.
  Display->SetImageStates({{2, 0.5f, 0, 0}, {1, 1.5f, 0, 0}});
  ASSERT_NE(Display->ActiveState(), nullptr);
  EXPECT_EQ(Display->ActiveState()->ImageId, 2);
  EXPECT_FLOAT_EQ(Display->ActiveState()->Zoom, 0.5f);
  Display->ZoomIn(-1);
  states.clear();
  Display->GetImageStates(states);
  EXPECT_FLOAT_EQ(states[0].Zoom, 0.33f);
  EXPECT_FLOAT_EQ(states[1].Zoom, 1.5f);
  // No state at all: the shown image gets a fresh one.
  Display->SetImageStates({});
  ASSERT_NE(Display->ActiveState(), nullptr);
  Display->ZoomReset();
  Display->ZoomIn(1);
  EXPECT_FLOAT_EQ(Display->ActiveState()->Zoom, 1.25f);
}

// Welds at the corners and edges of image 1 (320 x 240), each label a
// little outside the picture as a user places them: at the fit and below
// it, in wide, tall and square displays, at 1x and 2x, every label box
// lies inside the display's client area.
TEST_F(ImageDisplayTest, LabelsAtThePicturesEdgesStayInsideTheDisplay) {
  const TBackTo96 back;
  const auto escaped = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-') {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  int id = 400;
  for (const TPoint at : {TPoint{0, 0}, TPoint{160, 0}, TPoint{320, 0}, TPoint{320, 120}, TPoint{320, 240},
                          TPoint{160, 240}, TPoint{0, 240}, TPoint{0, 120}}) {
    const int lx = at.X + (at.X == 0 ? -20 : at.X == 320 ? 20 : 0), ly = at.Y + (at.Y == 0 ? -20 : at.Y == 240 ? 20 : 0);
    Control("/_control/parts?add_location=" + std::to_string(id) + "&part=1&kind=weld&name=W-EDGE-" +
            std::to_string(id));
    Control("/_control/parts?add_hot_spot=1&weld=" + std::to_string(id) + "&data=" +
            escaped("{\"lx\":" + std::to_string(lx) + ", \"ly\":" + std::to_string(ly) + ", \"ts\": [{\"x\":" +
                    std::to_string(at.X) + ", \"y\":" + std::to_string(at.Y) + "}]}"));
    ++id;
  }
  for (int dpi : {96, 192}) {
    const int s = dpi / 96;
    RemakeFormAt(dpi);
    Open(1, 1);
    ASSERT_EQ(Display->HotSpotDisplays().size(), 10u);
    for (const TPoint client : {TPoint{640, 480}, TPoint{744, 330}, TPoint{330, 600}, TPoint{500, 500}})
      for (float zoom : {1.0f, 0.75f, 0.5f}) {
        SCOPED_TRACE(::testing::Message() << dpi << " DPI, " << client.X << "x" << client.Y << ", zoom " << zoom);
        Form->SetBounds(0, 0, client.X * s, client.Y * s);
        Display->SetBounds(0, 0, client.X * s, client.Y * s);
        Display->SetZoom(zoom);
        Display->Update();
        Pump();
        const TRect image = Display->ImageRect();
        for (const THotSpotDisplay& d : Display->HotSpotDisplays()) {
          const TRect& b = d.Bounds.LabelBounds;
          EXPECT_TRUE(b.Left + image.Left >= 0 && b.Top + image.Top >= 0 &&
                      b.Right + image.Left <= Display->ClientWidth() && b.Bottom + image.Top <= Display->ClientHeight())
              << platform::rtl::StringToUtf8(d.Caption) << ": " << b.Left + image.Left << "," << b.Top + image.Top
              << "," << b.Right + image.Left << "," << b.Bottom + image.Top;
        }
      }
  }
}

// A label dragged toward any edge or top corner, in a display tall enough
// to drag it far above the picture: it is held where the display shows it
// whole, and stored there without the hot-spot placement message.
TEST_F(ImageDisplayTest, ALabelDraggedToAnyEdgeIsHeldAndStoredWithoutComplaint) {
  Form->SetBounds(0, 0, 640, 1300);
  Display->SetBounds(0, 0, 640, 1300);
  Open(1, 1);
  const int W = Display->ClientWidth(), H = Display->ClientHeight();
  struct TEdge {
    const char* Name;
    int X, Y;  // where the pointer goes; -1: the label's own
  };
  for (const TEdge edge : {TEdge{"top", -1, 3}, TEdge{"top-left", 3, 3}, TEdge{"top-right", W - 3, 3},
                           TEdge{"left", 3, -1}, TEdge{"right", W - 3, -1}, TEdge{"bottom", -1, H - 3}}) {
    SCOPED_TRACE(edge.Name);
    String seen;
    Script.push_back([&] {
      TCustomForm* box = platform::vcl::Screen->ActiveForm();
      if (!box || box == Form) return;
      seen = box->Caption();
      PostMessageW(box->Handle(), WM_CLOSE, 0, 0);
    });
    const POINT from = LabelCentre(11);
    Drag(from, POINT{edge.X < 0 ? from.x : edge.X, edge.Y < 0 ? from.y : edge.Y});
    Script.clear();
    EXPECT_EQ(seen, u"");
    THotSpot stored;
    ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(11, ltWeld, stored));
    Display->Update();
    const TRect image = Display->ImageRect();
    const TPoint m = Display->ScaledMarginSize();
    const TRect b = Spot(11).Bounds.LabelBounds;
    EXPECT_TRUE(b.Left >= -m.X && b.Top >= -m.Y && b.Right <= image.Width() + m.X && b.Bottom <= image.Height() + m.Y)
        << b.Left << "," << b.Top << "," << b.Right << "," << b.Bottom;
    // It went that way, and lies where it is shown.
    const std::string name = edge.Name;
    if (name.find("top") == 0) {
      EXPECT_LT(stored.LabelPos.Y, 0);
    }
    if (name.find("left") != std::string::npos) {
      EXPECT_LT(stored.LabelPos.X, 0);
    }
    if (name.find("right") != std::string::npos) {
      EXPECT_GT(stored.LabelPos.X, 320);
    }
    if (name == "bottom") {
      EXPECT_GT(stored.LabelPos.Y, 240);
    }
    const float z = Display->EffectiveZoom();
    EXPECT_NEAR(stored.LabelPos.X * z, (b.Left + b.Right) / 2.0, 2);
    EXPECT_NEAR(stored.LabelPos.Y * z, (b.Top + b.Bottom) / 2.0, 2);
  }
}

// After a pan or a zoom the image and its margin reach past the display:
// the label of every spot in view is still whole inside it, also one just
// dragged toward the edge.
TEST_F(ImageDisplayTest, TheLabelOfASpotInViewIsWholeAfterAPanOrAZoom) {
  int id = 450;
  for (const TPoint at : {TPoint{4, 4}, TPoint{316, 4}, TPoint{4, 236}, TPoint{316, 236}, TPoint{160, 2}}) {
    Control("/_control/parts?add_location=" + std::to_string(id) + "&part=1&kind=weld&name=W-" + std::to_string(id));
    Control("/_control/parts?add_hot_spot=1&weld=" + std::to_string(id) + "&data=" +
            "%7B%22lx%22%3A" + std::to_string(at.X) + "%2C%20%22ly%22%3A" + std::to_string(at.Y) +
            "%2C%20%22ts%22%3A%20%5B%7B%22x%22%3A" + std::to_string(at.X) + "%2C%20%22y%22%3A" +
            std::to_string(at.Y) + "%7D%5D%7D");
    ++id;
  }
  Open(1, 1);
  ASSERT_EQ(Display->HotSpotDisplays().size(), 7u);
  const auto wholeInView = [&] {
    const TRect image = Display->ImageRect();
    const int cw = Display->ClientWidth(), ch = Display->ClientHeight();
    for (const THotSpotDisplay& d : Display->HotSpotDisplays()) {
      const bool inView = std::any_of(d.Bounds.TargetPts.begin(), d.Bounds.TargetPts.end(), [&](const TPoint& t) {
        return t.X + image.Left >= 0 && t.X + image.Left < cw && t.Y + image.Top >= 0 && t.Y + image.Top < ch;
      });
      if (!inView) continue;
      const TRect& b = d.Bounds.LabelBounds;
      EXPECT_TRUE(b.Left + image.Left >= 0 && b.Top + image.Top >= 0 && b.Right + image.Left <= cw &&
                  b.Bottom + image.Top <= ch)
          << platform::rtl::StringToUtf8(d.Caption) << ": " << b.Left + image.Left << "," << b.Top + image.Top
          << "," << b.Right + image.Left << "," << b.Bottom + image.Top;
    }
  };
  for (float zoom : {1.0f, 1.25f, 2.0f, 3.0f, 5.0f})
    for (const auto& [sx, sy] : {std::pair{0.0f, 0.0f}, std::pair{0.3f, 0.0f}, std::pair{-0.3f, 0.0f},
                                 std::pair{0.0f, 0.35f}, std::pair{0.0f, -0.35f}, std::pair{0.45f, -0.45f},
                                 std::pair{-0.45f, 0.45f}}) {
      SCOPED_TRACE(::testing::Message() << "zoom " << zoom << ", shift " << sx << "," << sy);
      Display->SetImageStates({{1, zoom, sx, sy}});
      Display->Update();
      Pump();
      wholeInView();
    }
  // Panned so that the picture's left part is out of view, W-101's label
  // dragged to the left edge: held there, whole, and so after its commit.
  Display->SetImageStates({{1, 1.0f, -0.3f, 0.0f}});
  Display->Update();
  Pump();
  ASSERT_LT(Display->ImageRect().Left, 0);
  const POINT from = LabelCentre(11);
  Drag(from, POINT{2, from.y});
  wholeInView();
  const TRect b = Spot(11).Bounds.LabelBounds;
  EXPECT_LE(b.Left + Display->ImageRect().Left, 2) << "it went to the edge";
  Display->Update();
  Pump();
  wholeInView();
}

std::deque<std::function<void()>> ImageDisplayTest::PanSteps;

// Hot spots follow the density of their form: at 192 DPI the bead, the
// label's frame, its paddings and the target's marker are twice their 96-DPI
// size, the hit test answers where the marker is drawn, and a dropped hot
// spot's label lands where its preview showed it, the same distance off in
// image pixels at both densities.
TEST_F(ImageDisplayTest, HotSpotsAreDrawnAndHitAtTheDensityOfTheirForm) {
  const TBackTo96 back;
  struct TSizes {
    int Bead, Frame, Marker, LabelWidth, LabelHeight;
  } sizes[2];
  for (int k = 0; k < 2; ++k) {
    const int dpi = k ? 192 : 96, s = dpi / 96;
    SCOPED_TRACE(dpi);
    RemakeFormAt(dpi);
    // Bond 21 on image 4: a horizontal bead from (40,120) to (120,120).
    Open(3, 4);
    ASSERT_EQ(Display->HotSpotMetrics().PixelsPerInch, dpi);
    sizes[k].Bead = ImageDisplayColourRun(At(100, 120), 0, 1, 0x0000FFu);
    // Its label: a blue frame around the white fill, on the label's middle row.
    const TRect lb = Spot(21).Bounds.LabelBounds;
    sizes[k].LabelWidth = lb.Width();
    sizes[k].LabelHeight = lb.Height();
    const TRect image = Display->ImageRect();
    const int row = image.Top + (lb.Top + lb.Bottom) / 2;
    int x = image.Left + lb.Left;
    while (x < image.Left + lb.Right && RgbOf(PixelAt({x, row})) != 0x0000FFu) ++x;
    sizes[k].Frame = 0;
    while (RgbOf(PixelAt({x + sizes[k].Frame, row})) == 0x0000FFu) ++sizes[k].Frame;
    EXPECT_EQ(RgbOf(PixelAt({x + sizes[k].Frame, row})), 0xFFFFFFu) << "the fill after the frame";
    EXPECT_EQ(x - (image.Left + lb.Left), s) << "the halo ring outside the frame";

    // Weld 11 on image 1: its marker on the row through the target.
    Open(1, 1);
    const POINT t = At(80, 120);
    // Its edge is smoothed: pixels at least half blue count.
    const auto halfBlue = [&](int x) {
      const uint32_t c = PixelAt({x, t.y});
      return (c & 0xFF) >= 128 && ((c >> 8) & 0xFF) < 128 && ((c >> 16) & 0xFF) < 128;
    };
    int left = t.x, right = t.x;
    while (halfBlue(left - 1)) --left;
    while (halfBlue(right + 1)) ++right;
    sizes[k].Marker = right - left + 1;
    // The marker is hit up to its reach, and no further.
    THitTestResult hit;
    for (int dy : {4 * s, 5 * s - 1}) {
      EXPECT_TRUE(Display->HitTest(t.x, t.y + dy, hit)) << dy;
      EXPECT_EQ(hit.Zone, hzItemTarget) << dy;
      EXPECT_EQ(hit.HotSpot.Location.Id, 11) << dy;
    }
    Display->HitTest(t.x, t.y + 5 * s, hit);
    EXPECT_NE(hit.Zone, hzItemTarget);
    // A click on the marker's lower edge selects the weld.
    Mediator->SetAllowEditing(false);
    ClickAt({t.x, t.y + 4 * s});
    EXPECT_EQ(Mediator->SelectedWeldIds(), (TIntegerDynArray{11}));
    Mediator->SetAllowEditing(true);

    // Dropping bond 22 afresh: the preview's label is 48 pixels at 96 DPI
    // right of and below the point; the stored label the same in image pixels.
    TFakeDragSource bond;
    OpenWithB302ToDrop(bond);
    const POINT p = At(100, 100);
    bool accept = false;
    Display->DragOver(&bond, p.x, p.y, platform::vcl::TDragState::dsDragMove, accept);
    ASSERT_TRUE(accept);
    Display->Update();
    const TRect preview = Display->DragInfo().Bounds.LabelBounds;
    const TPoint pos = Display->DragInfo().Pos;
    EXPECT_NEAR((preview.Left + preview.Right) / 2 - pos.X, 48 * s, 1);
    EXPECT_NEAR((preview.Top + preview.Bottom) / 2 - pos.Y, 48 * s, 1);
    Display->DragDrop(&bond, p.x, p.y);
    Pump();
    THotSpot dropped;
    ASSERT_TRUE(Mediator->ActiveImage()->FindHotSpot(22, ltBond, dropped));
    EXPECT_EQ(dropped.LabelPos.X - dropped.TargetsPos[0].X, 34);
  }
  EXPECT_EQ(sizes[0].Bead, 6);
  EXPECT_EQ(sizes[1].Bead, 12);
  EXPECT_EQ(sizes[0].Frame, 1);
  EXPECT_EQ(sizes[1].Frame, 2);
  EXPECT_EQ(sizes[0].Marker, 6);
  EXPECT_EQ(sizes[1].Marker, 12);
  EXPECT_NEAR(sizes[1].LabelWidth, 2 * sizes[0].LabelWidth, 2);
  EXPECT_NEAR(sizes[1].LabelHeight, 2 * sizes[0].LabelHeight, 2);
}
