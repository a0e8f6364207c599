// A form to hold bars and receive keys, and actions that run at a time of
// the headless clock (while a menu loop is running, for instance).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace uni::bartest {

using namespace platform::vcl;
using namespace platform::win;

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

class BarFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SelectKeyboardLayout("us");
    SetCursorPos(5, 5);
    Form = new TForm(Application);
    Form->SetBounds(100, 100, 600, 400);
    Form->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int X, int Y) {
      ++FormPresses;
      LastPress = TPoint{X, Y};
    };
    Form->Show();
    SetForegroundWindow(Form->Handle());
    SetActiveWindow(Form->Handle());
    Pump();
    Helper = AllocateHWnd([this](TMessage& m) {
      if (m.Msg != WM_TIMER) return;
      KillTimer(Helper, m.WParam);
      auto it = Actions.find(m.WParam);
      if (it == Actions.end()) return;
      auto fn = it->second;
      Actions.erase(it);
      fn();
    });
  }
  void TearDown() override {
    DeallocateHWnd(Helper);
    delete Form;
    Pump();
  }
  // Runs fn after ms of the headless clock (also inside a menu loop, which
  // passes other timers on).
  void After(UINT ms, std::function<void()> fn) {
    UINT_PTR id = ++NextId;
    Actions[id] = std::move(fn);
    SetTimer(Helper, id, ms, nullptr);
  }

  TForm* Form = nullptr;
  HWND Helper = nullptr;
  int FormPresses = 0;
  TPoint LastPress;
  std::map<UINT_PTR, std::function<void()>> Actions;
  UINT_PTR NextId = 0;
};

}  // namespace uni::bartest
