// Scrolling control base and kinetic scrolling (see uni_scrollcontrol.h).
#include "libs/uni/src/uni_scrollcontrol.h"

#include <algorithm>
#include <cmath>

#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::TComponent;
using platform::vcl::TCreateParams;
using platform::vcl::TMessage;
using platform::vcl::TWinControl;

namespace {

constexpr int kMinThumb = 16;
constexpr UINT kTickMs = 15;

RECT R(const TRect& r) { return RECT{r.Left, r.Top, r.Right, r.Bottom}; }

// The thumb of one axis on a track from `start` to `end`; false when none shows.
bool Thumb(int range, int page, int pos, int start, int end, int& thumbStart, int& thumbEnd) {
  const int track = end - start;
  // The callers pass FNSBScrollMax, the content size less 1, as range, so a page as large as the
  // content exceeds it and no thumb shows.
  if (page > range || page <= 0 || track < 2 * kMinThumb || range <= 0) return false;
  // The position may be one more than range - page (see ClampOwnPosition), so it is cut here to
  // keep the thumb on its track.
  const int p = std::clamp(pos, 0, range - page);
  int length = static_cast<int>((int64_t{track} * page + range / 2) / range);
  if (length >= kMinThumb) {
    // With range 1000, page 200, pos 400 and a track of 300 the thumb is 60 long and starts at
    // 120.
    thumbStart = start + static_cast<int>((int64_t{p} * track + range / 2) / range);
  } else {
    length = kMinThumb;
    // The minimum length breaks the proportion, so the position is spread over the track less the
    // thumb. With range 10000, page 100, a track of 300 and pos 9900 the thumb starts at 284 and
    // ends at 300, the track's end.
    const int rest = range - page;
    thumbStart = start + (rest > 0 ? static_cast<int>((int64_t{p} * (track - kMinThumb) + rest / 2) / rest) : 0);
  }
  thumbEnd = thumbStart + length;
  return true;
}

}  // namespace

TCustomUniScrollControl::TCustomUniScrollControl(TComponent* AOwner) : TWinControl(AOwner) {}

// ------------------------------------------------------------------ properties

void TCustomUniScrollControl::SetAutoHeight(bool Value) {
  if (Value == FAutoHeight) return;
  FAutoHeight = Value;
  if (Value) UpdateAutoHeight();
}

void TCustomUniScrollControl::SetAutoHeightMax(int Value) {
  // 0 means no limit, and negative values count as 0.
  Value = std::max(Value, 0);
  if (Value == FAutoHeightMax) return;
  FAutoHeightMax = Value;
  if (FAutoHeight) UpdateAutoHeight();
}

void TCustomUniScrollControl::SetShowBorder(bool Value) {
  if (Value == FShowBorder) return;
  FShowBorder = Value;
  // CreateParams reads the flag, so an existing window has to be made again; without one the flag
  // waits for the first creation.
  if (HandleAllocated()) RecreateWnd();
}

void TCustomUniScrollControl::SetScrollStyle(TScrollStyle Value) {
  if (Value == FScrollStyle) return;
  // The indicators of the old style go away with it.
  InvalidateIndicators();
  const TScrollStyle old = FScrollStyle;
  FScrollStyle = Value;
  // Leaving the window scroll bars: they go, and the own position starts at 0.
  if (old == ssScrollBars && HandleAllocated()) {
    FNSBScrollPos = TPoint{0, 0};
    ShowScrollBar(Handle(), SB_HORZ, FALSE);
    ShowScrollBar(Handle(), SB_VERT, FALSE);
  }
  LayoutValid = false;
  UpdateScrollBars();
  Invalidate();  // the position may have moved between the bars and the own state
}

// ------------------------------------------------------------------ window

void TCustomUniScrollControl::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  // WMSize invalidates the window itself, so the class styles that repaint on a size change are
  // taken out. The border is the client edge, the style bit GetBorderSize looks at.
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
  Params.Style = (Params.Style | WS_CLIPCHILDREN) & ~WS_BORDER;
  if (FShowBorder) Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomUniScrollControl::CreateWnd() {
  TWinControl::CreateWnd();
  ValidateLayout();
  UpdateScrollBars();
  LayoutChanged();
}

TPoint TCustomUniScrollControl::GetBorderSize() {
  bool edge = HandleAllocated() ? (GetWindowLongW(Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0 : FShowBorder;
  if (!edge) return TPoint{0, 0};
  return TPoint{GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE)};
}

TPoint TCustomUniScrollControl::GetScrollOffset() {
  if (!HandleAllocated()) return TPoint{0, 0};
  if (FScrollStyle != ssScrollBars) return FNSBScrollPos;
  TPoint p;
  SCROLLINFO si;
  si.fMask = SIF_POS;
  p.X = GetScrollInfo(Handle(), SB_HORZ, &si) ? si.nPos : 0;
  si.fMask = SIF_POS;
  p.Y = GetScrollInfo(Handle(), SB_VERT, &si) ? si.nPos : 0;
  return p;
}

// The highest position is the content size less the page. With 500 pixels of content and a page of
// 200, Max is 499 and the limit is 499 - 200 + 1 = 300.
void TCustomUniScrollControl::ClampOwnPosition() {
  // The upper bound first, then 0: a content smaller than the page scrolls to 0.
  FNSBScrollPos.X = std::max(std::min(FNSBScrollPos.X, FNSBScrollMax.X - FNSBScrollPage.X + 1), 0);
  FNSBScrollPos.Y = std::max(std::min(FNSBScrollPos.Y, FNSBScrollMax.Y - FNSBScrollPage.Y + 1), 0);
}

// ------------------------------------------------------------------ virtual defaults

void TCustomUniScrollControl::ScrollContent(int DX, int DY, bool Smooth) {
  if (!HandleAllocated()) return;
  // DX and DY are the old offset less the new one, so scrolling down moves the pixels up.
  ScrollWindowEx(Handle(), DX, DY, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE | (Smooth ? SW_SMOOTHSCROLL : 0));
  UpdateWindow(Handle());
}

void TCustomUniScrollControl::PaintBackground(HDC DC) {
  RECT r;
  GetClientRect(Handle(), &r);
  HBRUSH b = CreateSolidBrush(platform::vcl::ColorToRGB(Color()));
  FillRect(DC, &r, b);
  DeleteObject(b);
}

void TCustomUniScrollControl::GetAvailableRect(TRect& Rect) {
  if (HandleAllocated()) {
    // Measured from the window and not the client area, so the answer doesn't depend on whether
    // scroll bars show. ComputeViewport takes their room off itself.
    RECT w;
    GetWindowRect(Handle(), &w);
    Rect = TRect{0, 0, w.right - w.left, w.bottom - w.top};
  } else {
    Rect = TRect{0, 0, Width(), Height()};
  }
  const TPoint b = GetBorderSize();
  Rect.Left += b.X;
  Rect.Top += b.Y;
  Rect.Right -= b.X;
  Rect.Bottom -= b.Y;
}

void TCustomUniScrollControl::GetScrollAnchor(TPoint& Anchor) { Anchor = TPoint{NoAnchor, NoAnchor}; }

int TCustomUniScrollControl::LineScrollSize(bool) { return 16; }

bool TCustomUniScrollControl::NeedsLayoutOnResize(int, int) { return true; }

// Overrides have to set ContentSize here; the scroll ranges and the automatic height are derived
// from it. The DC has the control's font selected, and the sizes passed still include the margins.
void TCustomUniScrollControl::CalcLayout(HDC, int, int) { ContentSize = TPoint{0, 0}; }

void TCustomUniScrollControl::PaintOverlay(HDC) {}

void TCustomUniScrollControl::PaintContent(HDC) {}

void TCustomUniScrollControl::LayoutChanged() {}

// ------------------------------------------------------------------ layout and scroll ranges

void TCustomUniScrollControl::ComputeViewport(bool ForSizeHandler, int& W, int& H) {
  TRect a;
  GetAvailableRect(a);
  W = a.Width() - ClientMargins.Left - ClientMargins.Right;
  H = a.Height() - ClientMargins.Top - ClientMargins.Bottom;
  // With automatic height the limit counts and not the current height, so a window that has yet to
  // grow gets no vertical bar on account of its old height.
  if (FAutoHeight) {
    if (FAutoHeightMax > 0)
      H = ForSizeHandler ? FAutoHeightMax - ClientMargins.Top - ClientMargins.Bottom : FAutoHeightMax;
    else
      H = 65535;
  }
  if (FScrollStyle != ssScrollBars) return;
  bool horz = false;
  // Each bar takes room from the other axis. With 200 x 100 available, content of 190 x 150 and
  // bars 17 wide, the height is short, so the width drops to 183; that calls for a horizontal bar
  // as well and leaves 83 in height.
  if (W < ContentSize.X) {
    horz = true;
    H -= GetSystemMetrics(SM_CYHSCROLL);
  }
  if (H < ContentSize.Y) {
    W -= GetSystemMetrics(SM_CXVSCROLL);
    if (!horz && W < ContentSize.X) H -= GetSystemMetrics(SM_CYHSCROLL);
  }
}

void TCustomUniScrollControl::UpdateScrollBars() {
  if (Sizing || !HandleAllocated()) return;
  int w, h;
  ComputeViewport(false, w, h);
  // SetScrollInfo can show or hide a bar, which resizes the client area and sends WM_SIZE at once.
  // The flag makes WMSize ignore it.
  Sizing = true;
  InvalidateIndicators();
  TPoint oldPos, newPos;
  if (FScrollStyle != ssScrollBars) {
    oldPos = FNSBScrollPos;
    FNSBScrollMax = TPoint{ContentSize.X - 1, ContentSize.Y - 1};
    FNSBScrollPage = TPoint{w, h};
    ClampOwnPosition();
    newPos = FNSBScrollPos;
  } else {
    oldPos = GetScrollOffset();
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    si.nMax = ContentSize.Y - 1;
    // A negative size cast to unsigned would become a huge page, hence the floor of 0.
    si.nPage = static_cast<UINT>(std::max(h, 0));
    SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
    si.nMax = ContentSize.X - 1;
    si.nPage = static_cast<UINT>(std::max(w, 0));
    SetScrollInfo(Handle(), SB_HORZ, &si, TRUE);
    newPos = GetScrollOffset();
  }
  Sizing = false;
  if (oldPos != newPos) {
    ScrollContent(oldPos.X - newPos.X, oldPos.Y - newPos.Y, false);
    InvalidateIndicators();
  }
}

void TCustomUniScrollControl::ValidateLayout() {
  if (LayoutValid) return;
  TRect a;
  GetAvailableRect(a);
  // Measures on the screen DC, so it works before the window exists. LayoutValid is set last: if
  // CalcLayout throws, the layout stays invalid and the next paint tries again. On both paths the
  // old font goes back before the DC is released.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  try {
    CalcLayout(dc, a.Width(), a.Height());
  } catch (...) {
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    throw;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  LayoutValid = true;
}

void TCustomUniScrollControl::ScrollTo(int X, int Y) {
  if (!HandleAllocated()) return;
  const TPoint old = GetScrollOffset();
  InvalidateIndicators();
  int dx, dy;
  if (FScrollStyle != ssScrollBars) {
    FNSBScrollPos = TPoint{X, Y};
    ClampOwnPosition();
    dx = old.X - FNSBScrollPos.X;
    dy = old.Y - FNSBScrollPos.Y;
  } else {
    auto set = [this](int bar, int pos) {
      SCROLLINFO si;
      si.fMask = SIF_ALL;
      GetScrollInfo(Handle(), bar, &si);
      // Writes the position alone, so range and page stay as they are. The system limits it to the
      // range, which is why the result is read back.
      si.fMask = SIF_POS;
      si.nPos = pos;
      SetScrollInfo(Handle(), bar, &si, TRUE);
      si.fMask = SIF_POS;
      return GetScrollInfo(Handle(), bar, &si) ? si.nPos : 0;
    };
    dy = old.Y - set(SB_VERT, Y);
    dx = old.X - set(SB_HORZ, X);
  }
  if (dx || dy) {
    ScrollContent(dx, dy, false);
    InvalidateIndicators();
  }
}

void TCustomUniScrollControl::WMScroll(bool Vertical, int Code) {
  const int bar = Vertical ? SB_VERT : SB_HORZ;
  const int line = LineScrollSize(Vertical);
  if (FScrollStyle == ssScrollBars) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(Handle(), bar, &si)) return;
    const int old = si.nPos;
    int pos = old;
    bool smooth = true;
    switch (Code) {
      case SB_LINEUP: pos -= line; break;
      case SB_LINEDOWN: pos += line; break;
      case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
      case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
      case SB_THUMBTRACK:
        pos = si.nTrackPos;
        smooth = false;
        break;
      default: smooth = false; break;
    }
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(Handle(), bar, &si, TRUE);
    si.fMask = SIF_POS;
    const int now = GetScrollInfo(Handle(), bar, &si) ? si.nPos : 0;
    if (old != now) ScrollContent(Vertical ? 0 : old - now, Vertical ? old - now : 0, smooth);
    InvalidateIndicators();
    return;
  }
  InvalidateIndicators();
  // A reference into FNSBScrollPos, so ClampOwnPosition below also corrects the value changed
  // here; old is a copy taken before.
  int& pos = Vertical ? FNSBScrollPos.Y : FNSBScrollPos.X;
  const int page = Vertical ? FNSBScrollPage.Y : FNSBScrollPage.X;
  const int old = pos;
  bool smooth = true;
  switch (Code) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    default: smooth = false; break;
  }
  ClampOwnPosition();
  const int now = Vertical ? FNSBScrollPos.Y : FNSBScrollPos.X;
  if (old != now) ScrollContent(Vertical ? 0 : old - now, Vertical ? old - now : 0, smooth);
  InvalidateIndicators();
}

void TCustomUniScrollControl::WMSize() {
  if (Sizing || !HandleAllocated()) return;
  TRect a;
  GetAvailableRect(a);
  TPoint oldAnchor{NoAnchor, NoAnchor};
  // The old anchor has to be read before the layout is redone. An invalid layout has no usable
  // one, so it then stays NoAnchor.
  if (LayoutValid) GetScrollAnchor(oldAnchor);
  if (NeedsLayoutOnResize(a.Width(), a.Height())) LayoutValid = false;
  ValidateLayout();
  int w, h;
  ComputeViewport(true, w, h);
  TPoint newAnchor;
  GetScrollAnchor(newAnchor);
  // How far the anchored content moved in the new layout. If it went from 300 to 340, an offset of
  // 120 becomes 160 and the same content stays in view. An anchor missing on either side gives no
  // shift.
  auto shift = [](int o, int n) { return o == NoAnchor || n == NoAnchor || o == n ? 0 : n - o; };
  const int sx = shift(oldAnchor.X, newAnchor.X), sy = shift(oldAnchor.Y, newAnchor.Y);
  Sizing = true;
  TPoint oldPos, newPos;
  if (FScrollStyle != ssScrollBars) {
    InvalidateIndicators();
    oldPos = FNSBScrollPos;
    FNSBScrollPos.X += sx;
    FNSBScrollPos.Y += sy;
    FNSBScrollMax = TPoint{ContentSize.X - 1, ContentSize.Y - 1};
    FNSBScrollPage = TPoint{w, h};
    ClampOwnPosition();
    newPos = FNSBScrollPos;
  } else {
    oldPos = GetScrollOffset();
    SCROLLINFO si;
    // Range, page and position go in together, so the position is checked against the new range
    // and not the old one.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = ContentSize.Y - 1;
    si.nPage = static_cast<UINT>(std::max(h, 0));
    si.nPos = oldPos.Y + sy;
    SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
    si.nMax = ContentSize.X - 1;
    si.nPage = static_cast<UINT>(std::max(w, 0));
    si.nPos = oldPos.X + sx;
    SetScrollInfo(Handle(), SB_HORZ, &si, TRUE);
    newPos = GetScrollOffset();
  }
  Sizing = false;
  InvalidateRect(Handle(), nullptr, TRUE);
  if (oldPos != newPos) {
    ScrollContent(oldPos.X - newPos.X, oldPos.Y - newPos.Y, false);
    InvalidateIndicators();
  }
  LayoutChanged();
}

void TCustomUniScrollControl::UpdateAutoHeight() {
  if (Sizing) return;
  // SetHeight can bring a WM_SIZE while the flag is set, and WMSize then returns at once. The flag
  // also keeps AlignControls from starting a second round.
  Sizing = true;
  const int old = Height();
  try {
    ValidateLayout();
    // Content of 120 with margins of 4 and 4 and an edge of 2 gives 132; with FAutoHeightMax at
    // 100 the height is 100 and the rest scrolls.
    int h = ContentSize.Y + ClientMargins.Top + ClientMargins.Bottom + 2 * GetBorderSize().Y;
    if (FAutoHeightMax > 0 && h >= FAutoHeightMax) h = FAutoHeightMax;
    SetHeight(h);
  } catch (...) {
    Sizing = false;
    throw;
  }
  Sizing = false;
  // The size message of the new height came while the sizing was guarded:
  // apply it now, or the scroll ranges would stay those of the old height.
  if (Height() != old) WMSize();
}

void TCustomUniScrollControl::AlignControls(TRect& Rect) {
  TWinControl::AlignControls(Rect);
  if (FAutoHeight && !Sizing) UpdateAutoHeight();
}

void TCustomUniScrollControl::ScrollRectIntoView(const TRect& Rect, bool Horizontally, bool Vertically) {
  if (!HandleAllocated()) return;
  RECT c;
  if (!GetClientRect(Handle(), &c)) return;
  const TPoint off = GetScrollOffset();
  // The visible part of the content, in content coordinates (content point
  // (0, 0) lies at the margin box's top left when the offset is 0).
  const TRect v{off.X, off.Y, off.X + (c.right - c.left) - ClientMargins.Left - ClientMargins.Right,
                off.Y + (c.bottom - c.top) - ClientMargins.Top - ClientMargins.Bottom};
  // Least movement on one axis: a rectangle that sticks out on one side moves
  // until that edge is in view, or until its other edge reaches the view's.
  auto delta = [](int vs, int ve, int rs, int re) {
    // With the view at 100..200, a rectangle at 220..250 moves it by 50, so the ends meet. One at
    // 220..400 doesn't fit: the smaller distance, 120, brings the view's start to the rectangle's.
    if (vs < rs && ve < re) return std::min(rs - vs, re - ve);
    if (rs < vs && re < ve) return std::max(rs - vs, re - ve);
    return 0;
  };
  const int dx = Horizontally ? delta(v.Left, v.Right, Rect.Left, Rect.Right) : 0;
  const int dy = Vertically ? delta(v.Top, v.Bottom, Rect.Top, Rect.Bottom) : 0;
  if (dx || dy) ScrollTo(off.X + dx, off.Y + dy);
}

// ------------------------------------------------------------------ messages and painting

void TCustomUniScrollControl::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    // PaintWindow draws the background itself, so erasing is reported as done and the window
    // doesn't flash in between.
    case WM_ERASEBKGND: Message.Result = 1; return;
    case WM_SIZE:
      TWinControl::Dispatch(Message);
      WMSize();
      return;
    case WM_HSCROLL:
    case WM_VSCROLL:
      WMScroll(Message.Msg == WM_VSCROLL, LOWORD(static_cast<uintptr_t>(Message.WParam)));
      Message.Result = 0;
      return;
    default: TWinControl::Dispatch(Message);
  }
}

void TCustomUniScrollControl::PaintWindow(HDC DC) {
  // A layout dropped since the last paint is redone here, before anything is drawn with it. The
  // ranges come next, as they depend on ContentSize and may move the offset read below.
  if (!LayoutValid) {
    ValidateLayout();
    UpdateScrollBars();
    LayoutChanged();
  }
  const TPoint off = GetScrollOffset();
  HGDIOBJ oldFont = SelectObject(DC, Font().Handle());
  const int oldMode = SetBkMode(DC, TRANSPARENT);
  const COLORREF oldText = SetTextColor(DC, platform::vcl::ColorToRGB(Font().Color()));
  // Saved after the font and colours are set, so restore has to undo those separately.
  // PaintOverlay then starts from the DC as it came in.
  int saved = SaveDC(DC);
  auto restore = [&] {
    RestoreDC(DC, saved);
    SetTextColor(DC, oldText);
    SetBkMode(DC, oldMode);
    SelectObject(DC, oldFont);
  };
  try {
    PaintBackground(DC);
    RECT c;
    GetClientRect(Handle(), &c);
    IntersectClipRect(DC, c.left + ClientMargins.Left, c.top + ClientMargins.Top, c.right - ClientMargins.Right,
                      c.bottom - ClientMargins.Bottom);
    // Content point (0, 0) lands at margin less offset. With an offset of 30 and a margin of 4 the
    // origin is 26, and content row 30 appears at client row 4, the first one inside the margin.
    const int dx = off.X - ClientMargins.Left, dy = off.Y - ClientMargins.Top;
    // The brush origin moves with the content, so that patterns and dotted
    // focus frames stay in step with it while scrolling.
    POINT oldOrg, oldBrushOrg;
    OffsetWindowOrgEx(DC, dx, dy, &oldOrg);
    GetBrushOrgEx(DC, &oldBrushOrg);
    SetBrushOrgEx(DC, oldBrushOrg.x - dx, oldBrushOrg.y - dy, nullptr);
    auto restoreOrigins = [&] {
      SetWindowOrgEx(DC, oldOrg.x, oldOrg.y, nullptr);
      SetBrushOrgEx(DC, oldBrushOrg.x, oldBrushOrg.y, nullptr);
    };
    try {
      PaintContent(DC);
    } catch (...) {
      restoreOrigins();
      throw;
    }
    restoreOrigins();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // The content's clip and origin are gone by now, so an overlay draws in client coordinates and
  // may cover the margins.
  saved = SaveDC(DC);
  try {
    PaintOverlay(DC);
  } catch (...) {
    RestoreDC(DC, saved);
    throw;
  }
  RestoreDC(DC, saved);
  PaintIndicators(DC);
}

// ------------------------------------------------------------------ indicators

bool TCustomUniScrollControl::IndicatorsVisible() const {
  return FScrollStyle == ssBarIndicators || (FScrollStyle == ssKineticBarIndicators && InKineticScrolling);
}

void TCustomUniScrollControl::GetIndicatorRects(TRect& Vertical, TRect& Horizontal) {
  Vertical = Horizontal = TRect{};
  if (!HandleAllocated()) return;
  RECT c;
  GetClientRect(Handle(), &c);
  const TRect box{c.left + 4 + ClientMargins.Left, c.top + 4 + ClientMargins.Top,
                  c.right - 4 - ClientMargins.Right, c.bottom - 4 - ClientMargins.Bottom};
  int s, e;
  if (Thumb(FNSBScrollMax.Y, FNSBScrollPage.Y, FNSBScrollPos.Y, box.Top, box.Bottom, s, e))
    Vertical = TRect{box.Right - 6, s, box.Right, e};
  if (Thumb(FNSBScrollMax.X, FNSBScrollPage.X, FNSBScrollPos.X, box.Left, box.Right, s, e))
    Horizontal = TRect{s, box.Bottom - 6, e, box.Bottom};
}

void TCustomUniScrollControl::InvalidateIndicators() {
  // Tests the style and not IndicatorsVisible, so kinetic indicators can be marked for repainting
  // both before they show and after they are gone.
  if (!HandleAllocated() || (FScrollStyle != ssBarIndicators && FScrollStyle != ssKineticBarIndicators)) return;
  TRect v, h;
  GetIndicatorRects(v, h);
  for (const TRect& r : {v, h})
    if (r.Right > r.Left && r.Bottom > r.Top) {
      RECT rr = R(r);
      InvalidateRect(Handle(), &rr, FALSE);
    }
}

void TCustomUniScrollControl::PaintIndicators(HDC DC) {
  if (!IndicatorsVisible()) return;
  TRect v, h;
  GetIndicatorRects(v, h);
  for (const TRect& r : {v, h}) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
    RECT rr = R(r);
    FrameRect(DC, &rr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    InflateRect(&rr, -1, -1);
    FillRect(DC, &rr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
}

// ------------------------------------------------------------------ kinetic scrolling

void TCustomUniScrollControl::KineticScroll(bool Horizontally, bool Vertically) {
  // Runs its own message loop from the press until the drag, or the coasting that follows it, is
  // over, and returns only then. Losing the capture or the window also ends it.
  if (!Horizontally && !Vertically) return;
  HWND wnd = Handle();
  // Where the press was (the message being handled), not where the pointer is now.
  const DWORD pressPos = GetMessagePos();
  // The packed coordinates are signed: on a screen left of or above the main one they are
  // negative.
  POINT grab{GET_X_LPARAM(static_cast<LPARAM>(pressPos)), GET_Y_LPARAM(static_cast<LPARAM>(pressPos))};
  ::platform::win::ScreenToClient(wnd, &grab);
  const TPoint grabOffset = GetScrollOffset();
  SetCapture(wnd);
  InKineticScrolling = true;
  InvalidateIndicators();
  // The last four speeds of each axis in pixels per millisecond. They start at 0, so a drag of
  // fewer than four moves gives a lower average.
  float samples[2][4] = {};
  float velocity[2] = {0, 0};
  bool coasting = false, done = false;
  DWORD lastTime = 0;
  SetTimer(wnd, KineticScrollTimerId, kTickMs, nullptr);

  auto finish = [&] {
    if (IsWindow(wnd)) {
      if (GetCapture() == wnd) ReleaseCapture();
      KillTimer(wnd, KineticScrollTimerId);
    }
    // Cleared before the repaint is asked for, so that kinetic indicators are no longer drawn in
    // it.
    InKineticScrolling = false;
    if (IsWindow(wnd)) {
      // Hidden indicators must be repainted away.
      if (FScrollStyle == ssKineticBarIndicators) {
        FScrollStyle = ssBarIndicators;
        InvalidateIndicators();
        FScrollStyle = ssKineticBarIndicators;
      } else {
        InvalidateIndicators();
      }
    }
  };
  auto coast = [&](DWORD time) {
    if (!coasting) return;
    // A late tick counts for at most 60 ms, so a stall doesn't turn into a jump. The unsigned
    // difference stays right when the tick count wraps.
    const DWORD elapsed = std::min<DWORD>(time - lastTime, 60);
    lastTime = time;
    if (!Horizontally) velocity[0] = 0;
    if (!Vertically) velocity[1] = 0;
    // At 2 pixels per ms a tick of 15 ms scrolls 30 pixels; the speed then drops to 1.76 and the
    // next one scrolls 26. Coasting ends once the step rounds to 0.
    const int sx = static_cast<int>(std::nearbyint(velocity[0] * static_cast<float>(elapsed)));
    const int sy = static_cast<int>(std::nearbyint(velocity[1] * static_cast<float>(elapsed)));
    if (sx || sy) {
      velocity[0] *= 0.88f;
      velocity[1] *= 0.88f;
      const TPoint before = GetScrollOffset();
      ScrollTo(before.X + sx, before.Y + sy);
      // An unchanged offset means the content has reached its end, so coasting stops then too.
      if (GetScrollOffset() != before) {
        UpdateWindow(wnd);
        return;
      }
    }
    velocity[0] = velocity[1] = 0;
    done = true;
  };

  try {
    MSG msg;
    while (IsWindow(wnd) && GetCapture() == wnd && !done) {
      // A null window takes in the messages of the whole thread, so other windows go on working
      // through the default case.
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == -1) break;
      if (got == 0) {
        // WM_QUIT has been taken out of the queue here, so it is posted again for the outer loop
        // to see.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      switch (msg.message) {
        case WM_TIMER:
          if (msg.hwnd == wnd && msg.wParam == KineticScrollTimerId) {
            // The timer is stopped during the step and started anew after it, so slow painting
            // doesn't bring on the next tick at once.
            KillTimer(wnd, KineticScrollTimerId);
            coast(static_cast<DWORD>(msg.time));
            if (!done) SetTimer(wnd, KineticScrollTimerId, kTickMs, nullptr);
          }
          break;  // other timers are dropped while the loop runs
        case WM_MOUSEMOVE: {
          if (coasting) break;
          POINT p = msg.pt;
          ::platform::win::ScreenToClient(wnd, &p);
          const TPoint before = GetScrollOffset();
          // Counted from the grab point and not from the last move, so after being held at an end
          // the content lines up with the pointer again. Pulling up 10 pixels raises the offset by
          // 10.
          const int x = Horizontally ? grabOffset.X + (grab.x - p.x) : before.X;
          const int y = Vertically ? grabOffset.Y + (grab.y - p.y) : before.Y;
          ScrollTo(x, y);
          const DWORD time = static_cast<DWORD>(msg.time);
          if (time != lastTime) {
            const TPoint after = GetScrollOffset();
            const float dt = static_cast<float>(time - lastTime);
            for (int axis = 0; axis < 2; ++axis) {
              std::copy(samples[axis] + 1, samples[axis] + 4, samples[axis]);
              // Uses the offset actually reached, so pushing against an end adds speeds of 0.
              samples[axis][3] = static_cast<float>(axis ? after.Y - before.Y : after.X - before.X) / dt;
            }
            lastTime = time;
          }
          UpdateWindow(wnd);
          break;
        }
        case WM_LBUTTONUP: {
          const DWORD time = static_cast<DWORD>(msg.time);
          for (int axis = 0; axis < 2; ++axis)
            velocity[axis] = (samples[axis][0] + samples[axis][1] + samples[axis][2] + samples[axis][3]) / 4;
          // Holding still for more than 100 ms before letting go means no coasting.
          if (time - lastTime > 100) velocity[0] = velocity[1] = 0;
          if (!Horizontally) velocity[0] = 0;
          if (!Vertically) velocity[1] = 0;
          if ((velocity[0] == 0 && velocity[1] == 0) || coasting) {
            done = true;
            break;
          }
          for (float& v : velocity) v = std::clamp(v, -10.0f, 10.0f);
          SetTimer(wnd, KineticScrollTimerId, kTickMs, nullptr);
          coasting = true;
          lastTime = time;
          break;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
          // A click stops the scroll and is handled as usual afterwards.
          velocity[0] = velocity[1] = 0;
          KillTimer(wnd, KineticScrollTimerId);
          // Posted and not dispatched here, so it is handled after finish has released the capture
          // and ended the kinetic state.
          PostMessageW(wnd, msg.message, msg.wParam, msg.lParam);
          done = true;
          break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK: break;
        default:
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
          break;
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace uni
