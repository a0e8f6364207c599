#include "libs/uni/src/uni_scrollcontrol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/vcl/tests/vcl_test_util.h"

namespace uni {
namespace {

using namespace vcltest;

// Content of a chosen size, painted in 10-pixel bands: band k in colour Band(k).
COLORREF Band(int k) { return k % 2 ? RGB(200, 0, 0) : RGB(0, 0, 200 - (k % 20) * 5); }

class TBox : public TCustomUniScrollControl {
 public:
  using TCustomUniScrollControl::TCustomUniScrollControl;
  TPoint Content{100, 100};
  std::function<TPoint(int width)> Anchor;  // content point to keep in place, by the laid-out width
  int LayoutWidth = 0;
  std::vector<std::pair<int, int>> Scrolls;
  std::function<void()> OnScrolled;
  std::function<void()> Driver;  // feeds the next input of a drag
  int Presses = 0, Layouts = 0;
  bool Horz = false, Vert = true;

  void SetContent(int w, int h) {
    Content = TPoint{w, h};
    LayoutValid = false;
    ValidateLayout();
    UpdateScrollBars();
  }
  void SetMargins(const TRect& m) { ClientMargins = m; }
  bool Kinetic() const { return InKineticScrolling; }
  TPoint Page() {
    TRect v, h;
    GetIndicatorRects(v, h);
    return TPoint{h.Width(), v.Height()};
  }

  void CalcLayout(HDC, int w, int) override {
    ++Layouts;
    ContentSize = Content;
    LayoutWidth = w;
  }
  void GetScrollAnchor(TPoint& a) override {
    if (!Anchor) return TCustomUniScrollControl::GetScrollAnchor(a);
    a = Anchor(LayoutWidth);
  }
  void ScrollContent(int dx, int dy, bool smooth) override {
    Scrolls.push_back({dx, dy});
    TCustomUniScrollControl::ScrollContent(dx, dy, smooth);
    if (Driver) Driver();
    if (OnScrolled) OnScrolled();
  }
  void PaintContent(HDC dc) override {
    for (int k = 0; k * 10 < ContentSize.Y; ++k) {
      HBRUSH b = CreateSolidBrush(Band(k));
      RECT r{0, k * 10, ContentSize.X, k * 10 + 10};
      FillRect(dc, &r, b);
      DeleteObject(b);
    }
    if (FocusFrame.right > FocusFrame.left) DrawFocusRect(dc, &FocusFrame);
  }
  RECT FocusFrame{};  // in content coordinates

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    ++Presses;
    if (Button == TMouseButton::mbLeft && Presses == 1) KineticScroll(Horz, Vert);
    TCustomUniScrollControl::MouseDown(Button, Shift, X, Y);
  }
};

class ScrollControlTest : public FormFixture {
 protected:
  TBox* Box(TScrollStyle style, int w, int h, int cw, int ch) {
    auto* b = Add<TBox>(0, 0, w, h);
    b->SetScrollStyle(style);
    b->SetContent(cw, ch);
    Form->Show();
    Pump();
    return b;
  }
  static bool HasStyle(TWinControl* c, DWORD bit) { return (GetWindowLongW(c->Handle(), GWL_STYLE) & bit) != 0; }
  POINT Screen(TWinControl* c, int x, int y) {
    POINT p{x, y};
    ClientToScreen(c->Handle(), &p);
    return p;
  }
};

TEST_F(ScrollControlTest, ScrollBarNeedBothWays) {
  const int bar = GetSystemMetrics(SM_CYHSCROLL), vbar = GetSystemMetrics(SM_CXVSCROLL);
  struct Case {
    int cw, ch;
    bool horz, vert;
  };
  const Case cases[] = {
      {200, 100, false, false},           // exactly as large as the view
      {201, 100 - bar + 1, true, true},   // the horizontal bar makes the vertical one needed
      {201, 100 - bar, true, false},
      {200 - vbar + 1, 101, true, true},  // and the other way round
      {200 - vbar, 101, false, true},
  };
  for (const Case& c : cases) {
    TBox* b = Box(ssScrollBars, 200, 100, c.cw, c.ch);
    EXPECT_EQ(HasStyle(b, WS_HSCROLL), c.horz) << c.cw << "x" << c.ch;
    EXPECT_EQ(HasStyle(b, WS_VSCROLL), c.vert) << c.cw << "x" << c.ch;
    delete b;
  }
}

TEST_F(ScrollControlTest, OwnPositionStaysInsideTheContent) {
  TBox* b = Box(ssNone, 200, 100, 200, 1000);
  EXPECT_FALSE(HasStyle(b, WS_VSCROLL));
  b->ScrollTo(0, 5000);
  EXPECT_EQ(b->GetScrollOffset(), (TPoint{0, 900}));
  b->ScrollTo(-50, -5);
  EXPECT_EQ(b->GetScrollOffset(), (TPoint{0, 0}));
  // Line and page steps of scroll messages move the own position too.
  SendMessageW(b->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(b->GetScrollOffset().Y, 16);
  SendMessageW(b->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(b->GetScrollOffset().Y, 116);
  b->ScrollTo(0, 700);
  // A content smaller than the view clamps a large position to 0; one as large shows no indicator.
  b->SetContent(200, 60);
  EXPECT_EQ(b->GetScrollOffset(), (TPoint{0, 0}));
  b->SetScrollStyle(ssBarIndicators);
  b->SetContent(200, 100);
  EXPECT_EQ(b->Page(), (TPoint{0, 0}));
  b->SetContent(200, 101);
  EXPECT_GT(b->Page().Y, 0);
}

TEST_F(ScrollControlTest, ScrollBarMessagesAndPaintedContent) {
  TBox* b = Box(ssScrollBars, 200, 100, 150, 1000);
  ASSERT_TRUE(HasStyle(b, WS_VSCROLL));
  ASSERT_FALSE(HasStyle(b, WS_HSCROLL));
  SendMessageW(b->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(b->GetScrollOffset().Y, 100);
  SendMessageW(b->Handle(), WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(b->GetScrollOffset().Y, 84);
  ASSERT_FALSE(b->Scrolls.empty());
  EXPECT_EQ(b->Scrolls.back(), (std::pair<int, int>{0, 16}));
  Pump();
  // Client row y shows content row 84 + y.
  for (int y : {0, 5, 6, 15, 50})
    EXPECT_EQ(ReadWindowPixel(b->Handle(), 10, y) & 0xFFFFFF, Rgb(Band((84 + y) / 10))) << y;
  // An own style takes the bars away and scrolls by itself.
  b->SetScrollStyle(ssNone);
  EXPECT_FALSE(HasStyle(b, WS_VSCROLL));
  EXPECT_EQ(b->GetScrollOffset().Y, 0);
  Pump();
  EXPECT_EQ(ReadWindowPixel(b->Handle(), 10, 5) & 0xFFFFFF, Rgb(Band(0)));
}

TEST_F(ScrollControlTest, DottedFrameStaysInStepWithTheContent) {
  // The dots of a focus frame belong to the content: scrolling by an odd
  // number of pixels must not swap dots and gaps.
  TBox* b = Box(ssScrollBars, 200, 100, 150, 1000);
  b->FocusFrame = RECT{0, 60, 100, 80};
  b->Invalidate();
  Pump();
  auto dots = [&](int clientRow) {
    std::string r;
    for (int x = 10; x < 18; ++x) r += (ReadWindowPixel(b->Handle(), x, clientRow) & 0xFFFFFF) == Rgb(Band(6)) ? '.' : '#';
    return r;
  };
  const std::string before = dots(60);
  ASSERT_NE(before.find('#'), std::string::npos);
  b->ScrollTo(0, 11);
  b->Invalidate();
  Pump();
  EXPECT_EQ(dots(60 - 11), before);
}

TEST_F(ScrollControlTest, AnchorKeptOnResize) {
  // A re-layout at another width moves the anchored item from 350 to 500.
  TBox* b = Box(ssNone, 200, 100, 200, 1000);
  b->Anchor = [](int width) { return TPoint{0, width == 200 ? 350 : 500}; };
  b->ScrollTo(0, 300);
  b->SetWidth(150);
  EXPECT_EQ(b->GetScrollOffset().Y, 450);  // the item stays 50 pixels below the top
  // Without an anchor the position is only clamped.
  b->Anchor = nullptr;
  b->Content = TPoint{150, 500};
  b->SetHeight(300);
  EXPECT_EQ(b->GetScrollOffset().Y, 200);
  // Scroll bars keep the anchor too.
  TBox* s = Box(ssScrollBars, 200, 100, 150, 1000);
  s->Anchor = [](int width) { return TPoint{0, width == 200 ? 350 : 500}; };
  s->ScrollTo(0, 300);
  s->SetWidth(150);
  EXPECT_EQ(s->GetScrollOffset().Y, 450);
}

TEST_F(ScrollControlTest, IndicatorThumbs) {
  TBox* b = Box(ssBarIndicators, 100, 208, 100, 100000);
  TRect v, h;
  b->GetIndicatorRects(v, h);
  // Track 200 (208 less 4 on each side); a tiny page still gets a 16-pixel thumb.
  EXPECT_EQ(v, (TRect{90, 4, 96, 20}));
  EXPECT_EQ(h, TRect{});
  b->ScrollTo(0, 100000);
  b->GetIndicatorRects(v, h);
  EXPECT_EQ(v.Bottom, 204);
  EXPECT_EQ(v.Height(), 16);
  // A proportional thumb: page 208 of 416 is half the track, at the middle when scrolled halfway.
  b->SetContent(100, 416);
  b->ScrollTo(0, 104);
  b->GetIndicatorRects(v, h);
  EXPECT_EQ(v, (TRect{90, 54, 96, 154}));
  Pump();
  EXPECT_EQ(ReadWindowPixel(b->Handle(), 90, 100) & 0xFFFFFF, 0xFFFFFFu);  // white frame
  EXPECT_EQ(ReadWindowPixel(b->Handle(), 92, 100) & 0xFFFFFF, 0u);         // black inside
  EXPECT_EQ(ReadWindowPixel(b->Handle(), 92, 30) & 0xFFFFFF, Rgb(Band((104 + 30) / 10)));
  // A track below 32 pixels shows no indicator.
  b->SetHeight(39);
  b->GetIndicatorRects(v, h);
  EXPECT_EQ(v, TRect{});
  // Kinetic indicators only show while dragging.
  b->SetHeight(208);
  b->SetScrollStyle(ssKineticBarIndicators);
  Pump();
  EXPECT_NE(ReadWindowPixel(b->Handle(), 92, 100) & 0xFFFFFF, 0u);
}

TEST_F(ScrollControlTest, AutoHeight) {
  TBox* b = Box(ssScrollBars, 200, 50, 150, 300);
  b->SetShowBorder(true);
  b->SetMargins(TRect{0, 5, 0, 7});
  b->SetAutoHeight(true);
  const int edge = GetSystemMetrics(SM_CYEDGE);
  EXPECT_EQ(b->Height(), 300 + 12 + 2 * edge);
  EXPECT_FALSE(HasStyle(b, WS_VSCROLL));
  // With a maximum the height stops there and the content scrolls.
  b->SetAutoHeightMax(120);
  EXPECT_EQ(b->Height(), 120);
  Pump();
  EXPECT_TRUE(HasStyle(b, WS_VSCROLL));
  b->SetAutoHeightMax(-5);
  EXPECT_EQ(b->AutoHeightMax(), 0);
  EXPECT_EQ(b->Height(), 300 + 12 + 2 * edge);
}

TEST_F(ScrollControlTest, ScrollRectIntoViewMovesLeast) {
  TBox* b = Box(ssNone, 200, 100, 200, 1000);
  struct Case {
    int from;
    TRect rect;
    int to;
  };
  const Case cases[] = {
      {0, {0, 150, 10, 170}, 70},     // below, shorter: its bottom reaches the view's bottom
      {0, {0, 150, 10, 400}, 150},    // below, taller: its top reaches the view's top
      {300, {0, 250, 10, 270}, 250},  // above, shorter: its top reaches the top
      {300, {0, 100, 10, 350}, 250},  // above, taller: its bottom reaches the bottom
      {300, {0, 320, 10, 380}, 300},  // fully visible
      {300, {0, 250, 10, 450}, 300},  // out on both sides
  };
  for (const Case& c : cases) {
    b->ScrollTo(0, c.from);
    b->ScrollRectIntoView(c.rect, true, true);
    EXPECT_EQ(b->GetScrollOffset().Y, c.to) << c.rect.Top << ".." << c.rect.Bottom;
  }
  b->ScrollTo(0, 0);
  b->ScrollRectIntoView(TRect{0, 150, 10, 170}, true, false);
  EXPECT_EQ(b->GetScrollOffset().Y, 0);
  // With margins the rectangle lands inside the margin box: 90 pixels of view.
  b->SetMargins(TRect{0, 10, 0, 0});
  b->SetContent(200, 1000);
  b->ScrollRectIntoView(TRect{0, 150, 10, 170}, false, true);
  EXPECT_EQ(b->GetScrollOffset().Y, 80);
}

// Drags by injected input: a press, moves `step` pixels up and left every `dt` ms,
// then a release after `hold` ms. Queued moves would merge into one, so each
// input is injected once the control has scrolled for the one before.
class KineticTest : public ScrollControlTest {
 protected:
  void Drag(TBox* b, int moves, int step, int dt, int hold) {
    Headless()->SetAutoAdvance(true);
    POINT p = Screen(b, 50, 90);
    InjectMouseMove(p);
    InjectMouseButton(0, true, p);
    int left = moves;
    auto next = [&] {
      if (left > 0) {
        --left;
        Headless()->Advance(dt);
        p.x -= step;
        p.y -= step;
        InjectMouseMove(p);
      } else if (left == 0) {
        --left;
        Headless()->Advance(hold);
        InjectMouseButton(0, false, p);
      }
    };
    next();
    b->Driver = next;
    Pump();
    b->Driver = nullptr;
  }
};

TEST_F(KineticTest, FlickCoastsAndStopsAtTheEnd) {
  TBox* b = Box(ssKineticBarIndicators, 200, 100, 200, 600);
  bool shown = false;
  b->OnScrolled = [&] { shown |= b->Kinetic() && b->Page().Y > 0; };
  Drag(b, 6, 20, 5, 5);  // 4 pixels per ms
  EXPECT_EQ(b->Presses, 1);
  EXPECT_FALSE(b->Kinetic());
  EXPECT_TRUE(shown);  // the indicator showed while scrolling
  EXPECT_EQ(b->GetScrollOffset().Y, 500);  // coasted on to the end of the content
  // The first coasting step: 4 px/ms over one 15 ms tick, after the 120 pixels dragged.
  ASSERT_GT(b->Scrolls.size(), 7u);
  EXPECT_EQ(b->Scrolls[6].second, -60);
  EXPECT_EQ(b->Scrolls[7].second, static_cast<int>(std::nearbyint(4 * 0.88f * 15)) * -1);
  EXPECT_EQ(GetCapture(), nullptr);
  Pump();
  EXPECT_EQ(ReadWindowPixel(b->Handle(), 92, 50) & 0xFFFFFF, Rgb(Band((500 + 50) / 10)));  // indicator gone
}

TEST_F(KineticTest, FastFlickIsLimitedAndDecays) {
  TBox* b = Box(ssNone, 200, 100, 200, 100000);
  Drag(b, 5, 60, 2, 1);  // 30 px/ms: limited to 10
  ASSERT_GT(b->Scrolls.size(), 7u);
  EXPECT_EQ(b->Scrolls[5].second, -150);
  EXPECT_EQ(b->Scrolls[6].second, -132);  // 10 x 0.88 x 15
  // Coasting ends when a step rounds to 0: the total is bounded by the decay.
  const int coasted = b->GetScrollOffset().Y - 300;
  EXPECT_GT(coasted, 1100);
  EXPECT_LT(coasted, 1260);
}

TEST_F(KineticTest, ReleaseAfterAPauseStopsAtOnce) {
  TBox* b = Box(ssNone, 200, 100, 200, 5000);
  Drag(b, 6, 20, 5, 150);
  EXPECT_EQ(b->GetScrollOffset().Y, 120);
  EXPECT_EQ(b->Scrolls.size(), 6u);  // the drag's moves, nothing after the release
  EXPECT_FALSE(b->Kinetic());
}

TEST_F(KineticTest, ClickDuringCoastingStopsAndReachesTheControl) {
  TBox* b = Box(ssNone, 200, 100, 200, 100000);
  int coastingSteps = 0;
  b->OnScrolled = [&] {
    if (b->Scrolls.size() > 6 && ++coastingSteps == 3) {
      POINT p = Screen(b, 20, 20);
      InjectMouseButton(0, true, p);
      InjectMouseButton(0, false, p);
    }
  };
  Drag(b, 6, 20, 5, 5);
  EXPECT_EQ(coastingSteps, 3);
  EXPECT_EQ(b->Presses, 2);  // the click was handled after the loop
  EXPECT_FALSE(b->Kinetic());
  // Only horizontal allowed: the drag's vertical part is ignored.
  TBox* h = Box(ssNone, 200, 100, 2000, 2000);
  h->Horz = true;
  h->Vert = false;
  Drag(h, 6, 20, 5, 150);
  EXPECT_EQ(h->GetScrollOffset(), (TPoint{120, 0}));
}

TEST_F(KineticTest, QuitAndLostCaptureEndTheLoop) {
  // WM_QUIT ends the loop and is posted again for the outer loop.
  TBox* b = Box(ssKineticBarIndicators, 200, 100, 200, 5000);
  POINT p = Screen(b, 50, 90);
  InjectMouseMove(p);
  InjectMouseButton(0, true, p);
  p.y -= 10;
  InjectMouseMove(p);
  b->Driver = [&] {
    b->Driver = nullptr;
    PostQuitMessage(7);
  };
  MSG m;
  int quit = -1;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      quit = static_cast<int>(m.wParam);
      break;
    }
    DispatchMessageW(&m);
  }
  EXPECT_EQ(quit, 7);
  EXPECT_FALSE(b->Kinetic());
  EXPECT_NE(GetCapture(), b->Handle());
  InjectMouseButton(0, false, p);
  Pump();
  // Another window taking the capture ends it as well.
  TBox* other = Box(ssNone, 100, 50, 10, 10);
  other->SetTop(150);
  b->Presses = 0;
  b->Driver = [&] {
    b->Driver = nullptr;
    SetCapture(other->Handle());
  };
  p = Screen(b, 50, 90);
  InjectMouseMove(p);
  InjectMouseButton(0, true, p);
  p.y -= 10;
  InjectMouseMove(p);
  Pump();
  EXPECT_EQ(b->Presses, 1);
  EXPECT_FALSE(b->Kinetic());
  EXPECT_EQ(GetCapture(), other->Handle());
  ReleaseCapture();
  InjectMouseButton(0, false, p);
  Pump();
}

}  // namespace
}  // namespace uni
