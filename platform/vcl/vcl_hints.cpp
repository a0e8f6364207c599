#include "platform/vcl/vcl_hints.h"

#include <algorithm>
#include <cmath>

namespace platform::vcl {

using namespace platform::win;

// ---------------------------------------------------------------- THintWindow

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner) {
  SetVisible(false);
  SetColor(clInfoBk);
  Font().SetColor(clInfoText);
}

void THintWindow::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  p.Style = WS_POPUP | WS_BORDER;
  p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  p.WndParent = nullptr;
}

void THintWindow::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_MOUSEACTIVATE: m.Result = MA_NOACTIVATE; return;
    case WM_NCHITTEST:
      m.Result = HTTRANSPARENT;  // the pointer passes through to what lies below
      return;
  }
  TCustomControl::Dispatch(m);
}

void THintWindow::FollowDensity(const TPoint& at) {
  const int dpi = static_cast<int>(GetDpiForMonitor(MonitorFromPoint(POINT{at.X, at.Y}, MONITOR_DEFAULTTONEAREST)));
  if (dpi <= 0 || dpi == FDpi) return;
  Font().SetHeight(static_cast<int>(std::lround(static_cast<double>(Font().Height()) * dpi / FDpi)));
  Font().PixelsPerInch = dpi;
  FDpi = dpi;
}

TRect THintWindow::CalcHintRect(int maxWidth, const String& text, const TPoint& at) {
  FollowDensity(at);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  RECT r{0, 0, Scaled(maxWidth), 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return TRect{at.X, at.Y, at.X + r.right + Scaled(8), at.Y + r.bottom + Scaled(4)};
}

void THintWindow::ActivateHint(const TRect& rect, const String& text) {
  SetCaption(text);
  SetBoundsRect(rect);
  ShowWindow(Handle(), SW_SHOWNA);
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  TCustomControl::SetVisible(true);
  Invalidate();
}

void THintWindow::ReleaseHandle() {
  TCustomControl::SetVisible(false);
  DestroyHandle();
}

void THintWindow::Paint() {
  TRect r{0, 0, Width(), Height()};
  Canvas().FillRect(r);
  TRect t{r.Left + Scaled(3), r.Top + Scaled(1), r.Right - Scaled(2), r.Bottom};
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  Canvas().DrawText(Text(), t, DT_WORDBREAK | DT_NOPREFIX);
}

// ---------------------------------------------------------------- TBalloonHint

class TBalloonHint::TBalloonWindow : public THintWindow {
 public:
  TBalloonWindow(const String& title, const String& description) : THintWindow(nullptr), FTitle(title) {
    SetCaption(description);
  }
  TRect Measure(const TPoint& tip) {
    FollowDensity(tip);
    FBold.Assign(Font());
    FBold.SetStyle(fsBold);
    const int maxW = Scaled(300), pad = Scaled(kPad), stem = Scaled(kStem), gap = Scaled(4), offset = Scaled(20);
    auto size = [&](TFont& f, const String& s) {
      if (s.empty()) return TPoint{0, 0};
      HDC dc = GetDC(nullptr);
      HGDIOBJ old = SelectObject(dc, f.Handle());
      RECT r{0, 0, maxW, 0};
      DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      SelectObject(dc, old);
      ReleaseDC(nullptr, dc);
      return TPoint{r.right, r.bottom};
    };
    TPoint t = size(FBold, FTitle), d = size(Font(), Text());
    FTitleH = t.Y;
    int w = std::max(t.X, d.X) + 2 * pad, h = t.Y + (t.Y && d.Y ? gap : 0) + d.Y + 2 * pad + stem;
    // The stem's tip at the target; the body below it.
    return TRect{tip.X - std::min(offset, w / 2), tip.Y, tip.X - std::min(offset, w / 2) + w, tip.Y + h};
  }

 protected:
  void Paint() override {
    const int pad = Scaled(kPad), stemH = Scaled(kStem);
    TRect body{0, stemH, Width(), Height()};
    Canvas().Pen().SetColor(clInfoText);
    Canvas().Brush().SetColor(clBtnFace);  // around the stem
    Canvas().FillRect(TRect{0, 0, Width(), stemH});
    Canvas().Brush().SetColor(clInfoBk);
    Canvas().Rectangle(body);
    int tipX = std::min(Scaled(20), Width() / 2);
    POINT stem[3] = {{tipX, 0}, {tipX - Scaled(6), stemH}, {tipX + Scaled(6), stemH}};
    SelectObject(Canvas().Handle(), Canvas().Brush().Handle());
    Polygon(Canvas().Handle(), stem, 3);
    Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    TRect t{pad, stemH + pad, Width() - pad, Height() - pad};
    if (!FTitle.empty()) {
      Canvas().Font().Assign(FBold);
      Canvas().DrawText(FTitle, t, DT_WORDBREAK | DT_NOPREFIX);
      t = TRect{pad, stemH + pad + FTitleH + Scaled(4), Width() - pad, Height() - pad};
      Canvas().Font().Assign(Font());
    }
    Canvas().DrawText(Text(), t, DT_WORDBREAK | DT_NOPREFIX);
  }

 private:
  static constexpr int kPad = 8, kStem = 10;  // at 96 DPI
  String FTitle;
  TFont FBold;
  int FTitleH = 0;
};

TBalloonHint::TBalloonHint(TComponent* AOwner) : TComponent(AOwner) {
  FTimerWnd = AllocateHWnd([this](TMessage& m) {
    if (m.Msg != WM_TIMER) return;
    KillTimer(FTimerWnd, m.WParam);
    if (m.WParam == 1) Appear();
    if (m.WParam == 2) HideHint();
  });
}

TBalloonHint::~TBalloonHint() {
  HideHint();
  DeallocateHWnd(FTimerWnd);
}

void TBalloonHint::ShowHint(const TRect& screenRect) {
  HideHint();
  FTarget = screenRect;
  if (Delay > 0)
    SetTimer(FTimerWnd, 1, static_cast<UINT>(Delay), nullptr);
  else
    Appear();
}

void TBalloonHint::Appear() {
  if (Style == bhsStandard) {
    auto* h = new THintWindow(nullptr);
    FWindow = h;
    TRect r = h->CalcHintRect(300, Description, TPoint{FTarget.Left, FTarget.Bottom});
    h->ActivateHint(r, Description);
    if (HideAfter >= 0) SetTimer(FTimerWnd, 2, static_cast<UINT>(std::max(HideAfter, 1)), nullptr);
    return;
  }
  auto* w = new TBalloonWindow(Title, Description);
  FWindow = w;
  TRect r = w->Measure(TPoint{(FTarget.Left + FTarget.Right) / 2, FTarget.Bottom});
  w->ActivateHint(r, Description);
  if (HideAfter >= 0) SetTimer(FTimerWnd, 2, static_cast<UINT>(std::max(HideAfter, 1)), nullptr);
}

void TBalloonHint::HideHint() {
  KillTimer(FTimerWnd, 1);
  KillTimer(FTimerWnd, 2);
  delete FWindow;
  FWindow = nullptr;
}

bool TBalloonHint::ShowingHint() const { return FWindow != nullptr; }

}  // namespace platform::vcl
