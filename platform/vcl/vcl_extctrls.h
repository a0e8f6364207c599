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

}  // namespace platform::vcl
