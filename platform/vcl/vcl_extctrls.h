// The timer component: OnTimer every Interval milliseconds while Enabled,
// run by the main thread's message loop.
#pragma once

#include "platform/vcl/vcl_controls.h"

namespace platform::vcl {

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  // Milliseconds; 0 stops the timer.
  UINT Interval() const { return FInterval; }
  void SetInterval(UINT v);
  TNotifyEvent OnTimer() const { return FOnTimer; }
  // Without a handler the timer does not run.
  void SetOnTimer(TNotifyEvent v);

 private:
  void UpdateTimer();
  HWND FWindow = nullptr;
  bool FEnabled = true;
  UINT FInterval = 1000;
  TNotifyEvent FOnTimer;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

// A container with an optional bevel and a centred caption.
class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner);
  TBevelCut BevelOuter = TBevelCut::bvRaised;
  TBevelCut BevelInner = TBevelCut::bvNone;
  bool ShowCaption = true;
  TRect ClientRect() const override;

 protected:
  void Paint() override;
  int BevelWidth() const;
};

// A bar filled from Min to Position out of Max.
enum class TProgressBarStyle { pbstNormal, pbstMarquee };
// The bar's colour: the highlight colour while the task runs, yellow while
// it is paused, red after an error.
enum class TProgressBarState { pbsNormal, pbsError, pbsPaused };

// A bar showing how far a task is; the marquee style shows work of unknown
// length as a block that keeps sliding along the bar, one step every
// MarqueeInterval milliseconds.
class TProgressBar : public TCustomControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  // Raises EInvalidOperation when min exceeds max; the position is kept inside.
  void SetRange(int min, int max);
  void SetPosition(int v);
  int Step = 10;
  void StepIt() { SetPosition(FPosition + Step >= FMax ? FMin + (FPosition + Step - FMax) : FPosition + Step); }
  void StepBy(int delta) { SetPosition(FPosition + delta); }
  TProgressBarStyle Style() const { return FStyle; }
  void SetStyle(TProgressBarStyle v);
  TProgressBarState State() const { return FState; }
  void SetState(TProgressBarState v);
  int MarqueeInterval() const { return FMarqueeInterval; }
  // Milliseconds between steps of the marquee; 0 or less means 30.
  void SetMarqueeInterval(int v);
  // The left edge of the marquee block in client pixels.
  int MarqueePosition() const { return FMarqueePos; }

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  void CreateHandleDone() override;

 private:
  void UpdateMarqueeTimer();
  int MarqueeBlockWidth() const;
  int FMin = 0, FMax = 100, FPosition = 0;
  TProgressBarStyle FStyle = TProgressBarStyle::pbstNormal;
  TProgressBarState FState = TProgressBarState::pbsNormal;
  int FMarqueeInterval = 10;
  int FMarqueePos = 0;
};

}  // namespace platform::vcl
