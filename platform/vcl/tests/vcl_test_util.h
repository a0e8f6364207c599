// Shared pieces of the forms-library tests on the headless backend.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_clipboard.h"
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

// Presses (down) or releases the Ctrl and Shift keys of `mods`, the one
// pressed first released last.
inline void HoldModifiers(TShiftState mods, bool down) {
  if (down && (mods & ssCtrl)) InjectKey(VK_CONTROL, true);
  if (mods & ssShift) InjectKey(VK_SHIFT, down);
  if (!down && (mods & ssCtrl)) InjectKey(VK_CONTROL, false);
}

// Presses a key with modifiers held, through the application's loop.
inline void Press(int vk, TShiftState mods = 0) {
  HoldModifiers(mods, true);
  Key(vk);
  HoldModifiers(mods, false);
  Application->ProcessMessages();
}

// Types text through the application's loop.
inline void Type(const String& s) {
  InjectText(s);
  Application->ProcessMessages();
}

// The clipboard's text, "<none>" when it holds none.
inline String ClipboardText() {
  String s;
  EXPECT_TRUE(OpenClipboard(nullptr));
  if (!GetClipboardText(s)) s = u"<none>";
  CloseClipboard();
  return s;
}

inline void PutOnClipboard(const String& s) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardText(s);
  CloseClipboard();
}

// A colour as 0xRRGGBB, as a window's pixel reads back without its alpha.
inline uint32_t Rgb(TColor c) {
  COLORREF v = platform::win::ColorToRGB(c);
  return (GetRValue(v) << 16) | (GetGValue(v) << 8) | GetBValue(v);
}

// Puts the screen back at 96 dpi as it goes, however the test ends.
struct TBackTo96 {
  TBackTo96() = default;
  TBackTo96(const TBackTo96&) = delete;
  TBackTo96& operator=(const TBackTo96&) = delete;
  ~TBackTo96() { Headless()->SetDpi(96); }
};

// A borderless form on the screen to put controls on, freed after each test.
class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Form = new TForm(nullptr);
    Form->SetBorderStyle(TFormBorderStyle::bsNone);
    Form->SetBounds(100, 100, 400, 300);
  }
  void TearDown() override {
    delete Form;
    Pump();
  }
  // A control of type T on the form.
  template <class T>
  T* Add(int x, int y, int w, int h) {
    auto* c = new T(Form);
    c->SetParent(Form);
    c->SetBounds(x, y, w, h);
    return c;
  }
  // Shows the form and gives `c` the focus.
  void ShowAndFocus(TWinControl* c) {
    Form->Show();
    Pump();
    c->SetFocus();
    Pump();
  }
  TForm* Form = nullptr;
};

}  // namespace vcltest
