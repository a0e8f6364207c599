/*
 * Runs a timer component on a hidden message window and draws two simple controls, a bevelled
 * panel and a progress bar. The timer's setters store their value and hand over to UpdateTimer,
 * which alone decides whether ticks run. The progress bar's setters store state and invalidate,
 * and Paint works the picture out afresh from that state. Its marquee is driven by a timer on the
 * bar's own window, so it can start only once that window exists.
 */
#include "platform/vcl/vcl_extctrls.h"

#include <algorithm>

namespace platform::vcl {

using namespace platform::win;

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  // The callback tests the flag and the handler again, so a tick that arrives after the timer was
  // switched off calls nothing.
  FWindow = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_TIMER && FEnabled && FOnTimer) FOnTimer(this);
  });
}

TTimer::~TTimer() {
  // The callback captures this object, so ticks are silenced first and the window goes before the
  // fields do.
  FEnabled = false;
  KillTimer(FWindow, 1);
  DeallocateHWnd(FWindow);
}

void TTimer::UpdateTimer() {
  KillTimer(FWindow, 1);
  if (FEnabled && FInterval > 0 && FOnTimer)
    if (!SetTimer(FWindow, 1, FInterval, nullptr)) throw EOutOfResources(u"Not enough timers available");
}

void TTimer::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  UpdateTimer();
}

void TTimer::SetInterval(UINT v) {
  if (v == FInterval) return;
  FInterval = v;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent v) {
  // Handlers cannot be compared, so there is no early return: assigning one, even the same, starts
  // a full new interval.
  FOnTimer = std::move(v);
  UpdateTimer();
}

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
}

int TPanel::BevelWidth() const {
  return (BevelOuter != TBevelCut::bvNone ? 1 : 0) + (BevelInner != TBevelCut::bvNone ? 1 : 0);
}

TRect TPanel::ClientRect() const {
  // Aligned children stay inside the bevel.
  TRect r = TCustomControl::ClientRect();
  int b = BevelWidth();
  return TRect{r.Left + b, r.Top + b, r.Right - b, r.Bottom - b};
}

void TPanel::Paint() {
  // The whole control, not ClientRect, which already leaves out the bevel drawn here.
  TRect r{0, 0, Width(), Height()};
  Canvas().FillRect(r);
  RECT rc = ToRECT(r);
  // BF_ADJUST shrinks rc after each edge, so the inner bevel lands inside the outer one and the
  // caption gets what remains.
  auto bevel = [&](TBevelCut cut) {
    if (cut == TBevelCut::bvNone) return;
    DrawEdge(Canvas().Handle(), &rc, cut == TBevelCut::bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER,
             BF_RECT | BF_ADJUST);
  };
  bevel(BevelOuter);
  bevel(BevelInner);
  if (ShowCaption && !Text().empty()) {
    TRect t = ToTRect(rc);
    Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    Canvas().DrawText(Text(), t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}

// ---------------------------------------------------------------- TProgressBar

TProgressBar::TProgressBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 150, 17);
  SetColor(clBtnFace);
}

void TProgressBar::SetRange(int min, int max) {
  if (min > max) throw EInvalidOperation(u"Property value out of range: Min must not exceed Max");
  FMin = min;
  FMax = max;
  SetPosition(FPosition);
  // Needed even when the position stays: 50 fills half of 0..100 but a quarter of 0..200, and
  // SetPosition returns early then.
  Invalidate();
}

void TProgressBar::SetPosition(int v) {
  v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  Invalidate();
}

namespace {
constexpr UINT_PTR kMarqueeTimer = 1;
constexpr int kMarqueeStep = 4;  // pixels per step
}  // namespace

void TProgressBar::SetStyle(TProgressBarStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  FMarqueePos = 0;
  UpdateMarqueeTimer();
  Invalidate();
}

void TProgressBar::SetMarqueeInterval(int v) {
  if (v == FMarqueeInterval) return;
  FMarqueeInterval = v;
  UpdateMarqueeTimer();
}

void TProgressBar::CreateHandleDone() {
  TCustomControl::CreateHandleDone();
  UpdateMarqueeTimer();
}

void TProgressBar::UpdateMarqueeTimer() {
  if (!HandleAllocated()) return;  // started once the window exists
  KillTimer(Handle(), kMarqueeTimer);
  if (FStyle == TProgressBarStyle::pbstMarquee)
    SetTimer(Handle(), kMarqueeTimer, static_cast<UINT>(FMarqueeInterval > 0 ? FMarqueeInterval : 30), nullptr);
}

int TProgressBar::MarqueeBlockWidth() const { return std::max(8, Width() / 4); }

void TProgressBar::Dispatch(TMessage& m) {
  if (m.Msg == WM_TIMER && m.WParam == kMarqueeTimer) {
    if (FStyle == TProgressBarStyle::pbstMarquee) {
      // The block enters at the left edge and leaves at the right one.
      FMarqueePos += kMarqueeStep;
      // A bar 150 wide has a block of 37: after 148 comes 152, which wraps to -37, just outside
      // the left edge.
      if (FMarqueePos >= Width()) FMarqueePos = -MarqueeBlockWidth();
      Invalidate();
    }
    return;
  }
  TCustomControl::Dispatch(m);
}

void TProgressBar::SetState(TProgressBarState v) {
  if (v == FState) return;
  FState = v;
  Invalidate();
}

void TProgressBar::Paint() {
  TRect r{0, 0, Width(), Height()};
  Canvas().FillRect(r);
  RECT rc = ToRECT(r);
  DrawEdge(Canvas().Handle(), &rc, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  Canvas().Brush().SetColor(FState == TProgressBarState::pbsError    ? clRed
                            : FState == TProgressBarState::pbsPaused ? clYellow
                                                                      : clHighlight);
  if (FStyle == TProgressBarStyle::pbstMarquee) {
    int left = std::max<int>(rc.left, rc.left + FMarqueePos);
    int right = std::min<int>(rc.right, rc.left + FMarqueePos + MarqueeBlockWidth());
    // At -37 both edges meet at rc.left, so nothing is filled.
    if (right > left) Canvas().FillRect(TRect{left, rc.top, right, rc.bottom});
    return;
  }
  int span = FMax - FMin;
  // The product is taken in 64 bits so that large ranges do not overflow, and an empty range draws
  // no bar. With 148 pixels inside the edge, position 50 of 0..100 fills 74.
  int w = span > 0 ? static_cast<int>(static_cast<int64_t>(rc.right - rc.left) * (FPosition - FMin) / span) : 0;
  if (w > 0) Canvas().FillRect(TRect{rc.left, rc.top, rc.left + w, rc.bottom});
}

}  // namespace platform::vcl
