// Shared pieces of the forms-library tests on the headless backend.
#pragma once

#include <gtest/gtest.h>

#include "platform/vcl/vcl_controls.h"
#include "platform/win/win_headless.h"

namespace vcltest {

using namespace platform::vcl;
using namespace platform::win;

// A top-level window without a form: a plain popup holding controls.
class TTestHost : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    p.Style = WS_POPUP | WS_CLIPCHILDREN;
    p.WndParent = nullptr;
  }
};

// Runs everything queued now.
inline void Pump() {
  MSG m;
  int guard = 0;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 10000) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

inline void Key(int vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}

inline void Click(POINT p) {
  InjectMouseButton(0, true, p);
  InjectMouseButton(0, false, p);
}

}  // namespace vcltest
