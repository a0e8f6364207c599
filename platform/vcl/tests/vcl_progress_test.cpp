// The progress bar's marquee: a block sliding along the bar on a timer.
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_extctrls.h"

namespace vcltest {
namespace {

TEST(ProgressBarTest, MarqueeSlidesOnItsTimerAndStopsInTheNormalStyle) {
  Headless()->SetAutoAdvance(false);
  TTestHost host(nullptr);
  host.SetBounds(0, 0, 200, 40);
  auto* bar = new TProgressBar(&host);
  bar->SetParent(&host);
  bar->SetBounds(0, 0, 200, 20);
  bar->SetMarqueeInterval(5);
  bar->SetStyle(TProgressBarStyle::pbstMarquee);  // before the window: started when it exists
  ShowWindow(host.Handle(), SW_SHOW);
  Pump();
  uint32_t highlight = Rgb(clHighlight);
  auto lit = [&](int x) { return (ReadWindowPixel(host.Handle(), x, 10) & 0xFFFFFF) == highlight; };
  EXPECT_EQ(bar->MarqueePosition(), 0);
  EXPECT_TRUE(lit(20));
  EXPECT_FALSE(lit(150));

  // The window layer's timers tick at most every 10 ms, as the system's do.
  for (int i = 0; i < 30; ++i) {
    Headless()->Advance(10);
    Pump();
  }
  EXPECT_EQ(bar->MarqueePosition(), 120);
  EXPECT_FALSE(lit(20));
  EXPECT_TRUE(lit(150));
  // Past the right edge the block comes back in from the left.
  for (int i = 0; i < 20; ++i) {
    Headless()->Advance(10);
    Pump();
  }
  EXPECT_LT(bar->MarqueePosition(), 40);

  // The first real progress switches to the normal style: the timer stops.
  bar->SetStyle(TProgressBarStyle::pbstNormal);
  bar->SetPosition(50);
  int pos = bar->MarqueePosition();
  Headless()->Advance(100);
  Pump();
  EXPECT_EQ(bar->MarqueePosition(), pos);
  EXPECT_TRUE(lit(60));
  EXPECT_FALSE(lit(150));
  Headless()->SetAutoAdvance(true);
}

TEST(ProgressBarTest, PausedAndErrorStatesColourTheBar) {
  TTestHost host(nullptr);
  host.SetBounds(0, 0, 200, 40);
  auto* bar = new TProgressBar(&host);
  bar->SetParent(&host);
  bar->SetBounds(0, 0, 200, 20);
  bar->SetPosition(50);
  ShowWindow(host.Handle(), SW_SHOW);
  Pump();
  auto at = [&](int x) { return ReadWindowPixel(host.Handle(), x, 10) & 0xFFFFFF; };
  EXPECT_EQ(at(60), Rgb(clHighlight));
  bar->SetState(TProgressBarState::pbsPaused);
  Pump();
  EXPECT_EQ(at(60), Rgb(clYellow));
  bar->SetState(TProgressBarState::pbsError);
  Pump();
  EXPECT_EQ(at(60), Rgb(clRed));
  EXPECT_NE(at(150), Rgb(clRed));  // only the done part
}

}  // namespace
}  // namespace vcltest
