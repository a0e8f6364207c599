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
  // A long word (a name without blanks) breaks where the line ends.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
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
  Canvas().DrawText(Text(), t, DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
}

// ---------------------------------------------------------------- TBalloonHint

namespace {

// The work area of the screen that shows most of the rectangle.
TRect WorkAreaOf(const TRect& r) {
  RECT rr{r.Left, r.Top, std::max(r.Right, r.Left + 1), std::max(r.Bottom, r.Top + 1)};
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromRect(&rr, MONITOR_DEFAULTTONEAREST), &mi)) return TRect{r.Left, r.Top, r.Right, r.Bottom};
  return TRect{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
}

bool Overlaps(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// How long a balloon stays at least: long enough to read its words, at
// about four words a second after two seconds to find it.
int ReadingTime(const String& title, const String& description) {
  int words = 0;
  for (const String* s : {&title, &description}) {
    bool inWord = false;
    for (char16_t c : *s) {
      const bool blank = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
      words += !blank && !inWord;
      inWord = !blank;
    }
  }
  return 2000 + 250 * words;
}

bool CoversAny(const TRect& r, const std::vector<TRect>& rects) {
  for (const TRect& q : rects)
    if (Overlaps(r, q)) return true;
  return false;
}

// Below the target unless there is no room below, or it would cover what
// must stay clear there and would not above.
bool PlaceAbove(const TRect& below, const TRect& above, const TRect& work, const std::vector<TRect>& keepClear) {
  const bool fitsBelow = below.Bottom <= work.Bottom, fitsAbove = above.Top >= work.Top;
  if (!fitsAbove) return false;
  if (!fitsBelow) return true;
  return CoversAny(below, keepClear) && !CoversAny(above, keepClear);
}

}  // namespace

// The balloon's window is shaped to its body and its stem: nothing around
// the stem is drawn, so the balloon shows on whatever lies beneath it.
class TBalloonHint::TBalloonWindow : public THintWindow {
 public:
  TBalloonWindow(const String& title, const String& description) : THintWindow(nullptr), FTitle(title) {
    SetCaption(description);
  }
  // The window's screen rectangle for a target, kept inside the work area.
  TRect Place(const TRect& target, const std::vector<TRect>& keepClear) {
    const TPoint tip{(target.Left + target.Right) / 2, target.Bottom};
    FollowDensity(tip);
    FBold.Assign(Font());
    FBold.SetStyle(fsBold);
    const int maxW = Scaled(300), pad = Scaled(kPad), stem = Scaled(kStem), gap = Scaled(4), offset = Scaled(20);
    auto size = [&](TFont& f, const String& s) {
      if (s.empty()) return TPoint{0, 0};
      HDC dc = GetDC(nullptr);
      HGDIOBJ old = SelectObject(dc, f.Handle());
      // A text a little wider than the limit stays on one line (a face or a
      // density that sets it wider left its last word alone on a second).
      RECT one{0, 0, 0, 0};
      DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &one, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      RECT r{0, 0, one.right <= maxW * 3 / 2 ? std::max<int>(one.right, maxW) : maxW, 0};
      DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      SelectObject(dc, old);
      ReleaseDC(nullptr, dc);
      return TPoint{r.right, r.bottom};
    };
    TPoint t = size(FBold, FTitle), d = size(Font(), Text());
    FTitleH = t.Y;
    const int half = StemHalf(), line = Line();
    const int w = std::max(std::max(t.X, d.X) + 2 * pad, 2 * (half + 2 * line) + 1);
    const int h = t.Y + (t.Y && d.Y ? gap : 0) + d.Y + 2 * pad + stem;
    const TRect work = WorkAreaOf(target);
    // The stem's tip at the target, within the screen; the body beside it
    // as far as the screen allows.
    const int tipX = std::clamp(tip.X, work.Left + half + line, std::max(work.Left + half + line, work.Right - half - line - 1));
    int left = tipX - std::min(offset, w / 2);
    left = std::max(work.Left, std::min(left, work.Right - w));
    FStemX = std::clamp(tipX - left, half + line, w - half - line - 1);
    const TRect below{left, target.Bottom, left + w, target.Bottom + h};
    const TRect above{left, target.Top - h, left + w, target.Top};
    FStemDown = PlaceAbove(below, above, work, keepClear);
    return FStemDown ? above : below;
  }
  bool StemDown() const { return FStemDown; }

  void ActivateHint(const TRect& rect, const String& text) override {
    SetCaption(text);
    SetBoundsRect(rect);
    ApplyShape();
    THintWindow::ActivateHint(rect, text);
  }

 protected:
  void CreateParams(TCreateParams& p) override {
    THintWindow::CreateParams(p);
    p.Style = WS_POPUP;  // the frame is drawn round the body and the stem
  }

  void Paint() override {
    const int pad = Scaled(kPad), stemH = Scaled(kStem), line = Line(), w = Width(), h = Height();
    const TRect body = Body();
    auto fill = [&](int l, int t, int r, int b, TColor c) {
      Canvas().Brush().SetColor(c);
      Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
      Canvas().FillRect(TRect{l, t, r, b});
    };
    fill(0, 0, w, h, clInfoBk);
    fill(body.Left, body.Top, body.Right, body.Top + line, clInfoText);
    fill(body.Left, body.Bottom - line, body.Right, body.Bottom, clInfoText);
    fill(body.Left, body.Top, body.Left + line, body.Bottom, clInfoText);
    fill(body.Right - line, body.Top, body.Right, body.Bottom, clInfoText);
    // The stem row by row from its tip, its sides in the frame's colour; the
    // frame is opened where the stem joins the body.
    for (int i = 0; i < stemH; ++i) {
      const int hw = StemHalfAt(i), y = FStemDown ? h - 1 - i : i;
      fill(FStemX - hw, y, FStemX + hw + 1, y + 1, clInfoText);
      if (2 * hw + 1 > 2 * line) fill(FStemX - hw + line, y, FStemX + hw + 1 - line, y + 1, clInfoBk);
    }
    const int joinTop = FStemDown ? body.Bottom - line : body.Top;
    fill(FStemX - StemHalf() + line, joinTop, FStemX + StemHalf() + 1 - line, joinTop + line, clInfoBk);
    Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    TRect t{body.Left + pad, body.Top + pad, body.Right - pad, body.Bottom - pad};
    if (!FTitle.empty()) {
      Canvas().Font().Assign(FBold);
      Canvas().DrawText(FTitle, t, DT_WORDBREAK | DT_NOPREFIX);
      t.Top += FTitleH + Scaled(4);
      Canvas().Font().Assign(Font());
    }
    Canvas().DrawText(Text(), t, DT_WORDBREAK | DT_NOPREFIX);
  }

 private:
  static constexpr int kPad = 8, kStem = 10, kStemHalf = 6;  // at 96 DPI
  int Line() const { return std::max(1, Scaled(1)); }
  int StemHalf() const { return Scaled(kStemHalf); }
  // The stem's half width on its i-th row from the tip.
  int StemHalfAt(int i) const {
    const int stemH = std::max(1, Scaled(kStem));
    return (StemHalf() * i + stemH / 2) / stemH;
  }
  TRect Body() const {
    const int stemH = Scaled(kStem);
    return FStemDown ? TRect{0, 0, Width(), Height() - stemH} : TRect{0, stemH, Width(), Height()};
  }
  void ApplyShape() {
    const TRect body = Body();
    HRGN shape = CreateRectRgn(body.Left, body.Top, body.Right, body.Bottom);
    for (int i = 0; i < Scaled(kStem); ++i) {
      const int hw = StemHalfAt(i), y = FStemDown ? Height() - 1 - i : i;
      HRGN row = CreateRectRgn(FStemX - hw, y, FStemX + hw + 1, y + 1);
      CombineRgn(shape, shape, row, RGN_OR);
      DeleteObject(row);
    }
    SetWindowRgn(Handle(), shape, TRUE);  // the window owns the region now
  }

  String FTitle;
  TFont FBold;
  int FTitleH = 0;
  int FStemX = 0;
  bool FStemDown = false;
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
    const TRect work = WorkAreaOf(FTarget);
    const int dx = std::max(work.Left - r.Left, std::min(0, work.Right - r.Right));
    const TRect above{r.Left, FTarget.Top - r.Height(), r.Right, FTarget.Top};
    const int dy = PlaceAbove(r, above, work, KeepClear) ? above.Top - r.Top : 0;
    r = TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    h->ActivateHint(r, Description);
    StartHideTimer();
    return;
  }
  auto* w = new TBalloonWindow(Title, Description);
  FWindow = w;
  TRect r = w->Place(FTarget, KeepClear);
  w->ActivateHint(r, Description);
  StartHideTimer();
}

int TBalloonHint::ShownFor() const {
  return HideAfter < 0 ? -1 : std::max(HideAfter, ReadingTime(Title, Description));
}

void TBalloonHint::StartHideTimer() {
  if (HideAfter >= 0) SetTimer(FTimerWnd, 2, static_cast<UINT>(ShownFor()), nullptr);
}

void TBalloonHint::HideHint() {
  KillTimer(FTimerWnd, 1);
  KillTimer(FTimerWnd, 2);
  delete FWindow;
  FWindow = nullptr;
}

bool TBalloonHint::ShowingHint() const { return FWindow != nullptr; }

}  // namespace platform::vcl
