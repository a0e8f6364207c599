// Shared pieces of the layout engine's tests: a DIB with DejaVu Sans at
// 96 DPI selected, and a window that hosts a flow.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "libs/layoutengine/src/layout_blocks.h"
#include "libs/layoutengine/src/layout_inline.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace layouttest {

using namespace layout;
using namespace platform::win;

inline HFONT MakeFont(int height, LONG weight = FW_NORMAL) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  const std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// A white 32-bit DIB with DejaVu Sans 13 px (tmHeight 15, ascent 12,
// descent 3, average width 7) selected and black transparent text.
struct TextDC {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr, oldFont = nullptr;
  HFONT font = nullptr;
  uint32_t* px = nullptr;
  int w, h;
  TextDC(int width = 400, int height = 300, int fontHeight = -13) : w(width), h(height) {
    platform::win::Headless();
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    px = static_cast<uint32_t*>(bits);
    std::fill_n(px, width * height, 0xFFFFFFFFu);
    dc = CreateCompatibleDC(nullptr);
    oldBitmap = SelectObject(dc, bitmap);
    font = MakeFont(fontHeight);
    oldFont = SelectObject(dc, font);
    SetTextColor(dc, 0);
    SetBkMode(dc, TRANSPARENT);
  }
  ~TextDC() {
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  uint32_t Rgb(int x, int y) const { return px[y * w + x] & 0xFFFFFF; }
  void Clear() { std::fill_n(px, w * h, 0xFFFFFFFFu); }
  int Extent(const std::u16string& s) const {
    SIZE sz{};
    GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &sz);
    return sz.cx;
  }
  // Count of pixels of a colour inside a rectangle.
  int Count(const RECT& r, uint32_t rgb) const {
    int n = 0;
    for (int y = std::max(0, int(r.top)); y < std::min(h, int(r.bottom)); ++y)
      for (int x = std::max(0, int(r.left)); x < std::min(w, int(r.right)); ++x) n += Rgb(x, y) == rgb;
    return n;
  }
  int NonWhite(const RECT& r) const { return (r.right - r.left) * (r.bottom - r.top) - Count(r, 0xFFFFFF); }
};

// A top-level window that shows a flow without scrolling: enough for what
// inline objects and links ask of their control.
class THostWindow : public platform::vcl::TCustomControl, public TRichContentHost {
 public:
  THostWindow() : TCustomControl(nullptr), Form(std::make_unique<platform::vcl::TForm>(nullptr)), Flow(this) {
    platform::win::Headless();
    Form->SetBounds(0, 0, 500, 400);
    SetBounds(0, 0, 400, 300);
    SetParent(Form.get());
  }
  ~THostWindow() override {
    Flow.Clear();
    SetParent(nullptr);
  }
  // Shows the form that holds the control, so that focus can move.
  void ShowForm() {
    Form->Show();
    platform::vcl::Application->ProcessMessages();
  }
  platform::vcl::TWinControl* HostControl() override { return this; }
  POINT HostScrollOffset() override { return POINT{0, 0}; }
  bool HostShowsFocusCues() override { return ShowCues; }
  void HostScrollRectIntoView(const RECT&) override {}
  void HostSetRecoverFocus() override { RecoverFocus = true; }
  void HostRelayout() override { ++Relayouts; }
  void HostKeyDown(uint16_t& Key, platform::vcl::TShiftState) override { KeysFromEdit.push_back(Key); }

  void LayoutAt(HDC dc, int width) {
    Flow.CalcMinMax(dc, true);
    Flow.Layout(dc, width, 0);
    Flow.LastLayoutWidth = width;
    Flow.UpdateControls(0, 0, false);
  }

  std::unique_ptr<platform::vcl::TForm> Form;
  TFlow Flow;
  bool ShowCues = true;
  bool RecoverFocus = false;
  int Relayouts = 0;
  std::vector<uint16_t> KeysFromEdit;

};

}  // namespace layouttest
