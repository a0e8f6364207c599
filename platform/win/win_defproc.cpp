// The default window behaviour (DefWindowProc): the non-client area with
// borders, client edge and standard scroll bars, hit-testing, sizing by the
// border, the keyboard menu keys, cursors, erasing and printing; plus the
// fixed system metrics, parameters and colours and the monitor list.
#include <algorithm>
#include <cstring>

#include "platform/win/win_gdi.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace {

// Supplies what a window does with messages its own procedure leaves alone, and the scroll,
// metric, colour and monitor queries around it. Layout starts from the frame widths: the client
// rectangle is what frame and scroll bars leave, and hit-testing, painting and dragging derive the
// bars from that same rectangle, so these must agree. Holding a scroll bar or sizing border runs a
// nested message loop that lives as long as the window has the mouse capture. Sent messages may
// destroy the window, so code looks it up again by handle afterwards. At the end, window system
// events are turned into activation, moves, closing and density changes.
constexpr UINT_PTR kScrollRepeatTimer = 0xFFF0;  // the window's own timer while a scroll arrow is held
// Milliseconds before the first repeat, then between repeats.
constexpr UINT kScrollFirstDelay = 250, kScrollRepeat = 50;

struct Edges {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// One frame kind applies, the thickest style winning, and the client and static edges add to it.
// At 96 DPI a sizing frame with a client edge takes 4 + 2 = 6 pixels on each side. A native frame
// adds nothing here, but the edges still count.
Edges FrameEdges(const Window* w) {
  Edges e;
  auto add = [&](int n) {
    e.left += n;
    e.top += n;
    e.right += n;
    e.bottom += n;
  };
  if (!HasNativeFrame(w)) {
    if (w->style & WS_THICKFRAME)
      add(GetSystemMetrics(SM_CXFRAME));
    else if (w->style & WS_DLGFRAME)
      add(GetSystemMetrics(SM_CXDLGFRAME));
    else if (w->style & WS_BORDER)
      add(GetSystemMetrics(SM_CXBORDER));
  }
  if (w->exStyle & WS_EX_CLIENTEDGE) add(GetSystemMetrics(SM_CXEDGE));
  if (w->exStyle & WS_EX_STATICEDGE) add(GetSystemMetrics(SM_CXBORDER));
  return e;
}

}  // namespace

namespace detail {

// Top-level windows with a caption get their frame from the desktop's
// window manager; our non-client area holds only what lies inside it.
bool HasNativeFrame(const Window* w) { return !w->parent && (w->style & WS_CAPTION) == WS_CAPTION; }

// Turns the window rectangle in `r` into the client rectangle in place. Bars are taken off after
// the edges, so they lie inside them. At 96 DPI a 100 x 80 window with a sizing frame and a
// vertical bar keeps 4..79 across (100 - 4 - 17) and 4..76 down.
void DefNcCalcSize(Window* w, RECT* r) {
  if (!w->parent && (w->style & WS_MINIMIZE)) {
    // A minimised window shows no client area.
    r->right = r->left;
    r->bottom = r->top;
    return;
  }
  Edges e = FrameEdges(w);
  r->left += e.left;
  r->top += e.top;
  r->right -= e.right;
  r->bottom -= e.bottom;
  if (w->style & WS_VSCROLL) r->right -= GetSystemMetrics(SM_CXVSCROLL);
  if (w->style & WS_HSCROLL) r->bottom -= GetSystemMetrics(SM_CYHSCROLL);
  // A window smaller than its own frame gets an empty client area instead of an inverted
  // rectangle.
  if (r->right < r->left) r->right = r->left;
  if (r->bottom < r->top) r->bottom = r->top;
}

// In window coordinates, directly right of or below the client area, in the room DefNcCalcSize
// left. It relies on w->client being current. The square where both bars meet belongs to neither.
void ScrollBarRects(Window* w, int bar, RECT* area) {
  const RECT& c = w->client;
  if (bar == SB_VERT)
    *area = {c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom};
  else
    *area = {c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)};
}

// Tests from the inside out: client area, scroll bars, sizing border, and HTBORDER for what
// remains, such as a fixed frame or the square between two bars.
int DefHitTest(Window* w, POINT screen) {
  POINT o = WindowOrigin(w);
  POINT p{screen.x - o.x, screen.y - o.y};
  RECT wr{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  if (!PtInRect(&wr, p)) return HTNOWHERE;
  if (PtInRect(&w->client, p)) return HTCLIENT;
  RECT sb;
  if (w->style & WS_VSCROLL) {
    ScrollBarRects(w, SB_VERT, &sb);
    if (PtInRect(&sb, p)) return HTVSCROLL;
  }
  if (w->style & WS_HSCROLL) {
    ScrollBarRects(w, SB_HORZ, &sb);
    if (PtInRect(&sb, p)) return HTHSCROLL;
  }
  if ((w->style & WS_THICKFRAME) && !HasNativeFrame(w)) {
    int f = GetSystemMetrics(SM_CXFRAME);
    // Corners reach further along the border than it is thick, which makes them easier to grab.
    // With a 4-pixel border and a 17-pixel corner, a point at (10, 2) is the top-left corner,
    // while (30, 2) in a wide window is the top edge.
    int corner = GetSystemMetrics(SM_CXVSCROLL);
    bool l = p.x < f, r = p.x >= wr.right - f, t = p.y < f, b = p.y >= wr.bottom - f;
    bool lc = p.x < corner, rc = p.x >= wr.right - corner, tc = p.y < corner, bc = p.y >= wr.bottom - corner;
    // Corners must be tested before the plain sides, since a corner point also satisfies a side.
    if ((t && lc) || (l && tc)) return HTTOPLEFT;
    if ((t && rc) || (r && tc)) return HTTOPRIGHT;
    if ((b && lc) || (l && bc)) return HTBOTTOMLEFT;
    if ((b && rc) || (r && bc)) return HTBOTTOMRIGHT;
    if (l) return HTLEFT;
    if (r) return HTRIGHT;
    if (t) return HTTOP;
    if (b) return HTBOTTOM;
  }
  return HTBORDER;
}

}  // namespace detail

namespace {

void Fill(HDC dc, RECT r, int colorIndex) {
  HBRUSH b = CreateSolidBrush(GetSysColor(colorIndex));
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// Two-colour frame `width` pixels wide: top/left in `tl`, bottom/right in
// `br`, ring by ring.
void Frame(HDC dc, RECT r, int tl, int br, int width = 1) {
  // Stops early when the rings have used up a small rectangle. `r` is a copy, so the caller has to
  // shrink its own rectangle afterwards.
  for (int i = 0; i < width && r.right > r.left && r.bottom > r.top; ++i) {
    // The top and left lines stop one pixel short, and the lines drawn after them run the full
    // length, so the top-right and bottom-left corner pixels take the `br` colour.
    Fill(dc, {r.left, r.top, r.right - 1, r.top + 1}, tl);
    Fill(dc, {r.left, r.top, r.left + 1, r.bottom - 1}, tl);
    Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, br);
    Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, br);
    InflateRect(&r, -1, -1);
  }
}

// Rectangles are in window coordinates. trackStart is the distance from the bar's start to its
// track, and a thumbLen of 0 means there is no thumb.
struct BarParts {
  RECT whole, arrow1, arrow2, thumb;
  int trackStart = 0, trackLen = 0, thumbLen = 0;
};

// Computes the geometry that drawing, hit-testing and dragging share. Example: a vertical bar 234
// long with 17-pixel arrows has a track of 200. With range 0..99 and page 20 the thumb is 200 * 20
// / 100 = 40 long, and at position 40 it sits (200 - 40) * 40 / 80 = 80 pixels into the track.
BarParts BarLayout(Window* w, int bar) {
  BarParts p;
  ScrollBarRects(w, bar, &p.whole);
  bool vert = bar == SB_VERT;
  int len = vert ? p.whole.bottom - p.whole.top : p.whole.right - p.whole.left;
  // In a bar too short for both arrows they share its length: 20 pixels give two of 10 and no
  // track.
  int arrow = std::min(vert ? GetSystemMetrics(SM_CYVSCROLL) : GetSystemMetrics(SM_CXHSCROLL), len / 2);
  p.arrow1 = p.whole;
  p.arrow2 = p.whole;
  if (vert) {
    p.arrow1.bottom = p.whole.top + arrow;
    p.arrow2.top = p.whole.bottom - arrow;
  } else {
    p.arrow1.right = p.whole.left + arrow;
    p.arrow2.left = p.whole.right - arrow;
  }
  p.trackStart = arrow;
  p.trackLen = std::max(0, len - 2 * arrow);
  const ScrollBar& sb = w->bars[bar];
  // Both ends of the range are positions, hence the + 1.
  int range = sb.max - sb.min + 1;
  int minThumb =
      std::min(p.trackLen, vert ? GetSystemMetrics(SM_CYVTHUMB) / 2 + 1 : GetSystemMetrics(SM_CXHTHUMB) / 2 + 1);
  // A page that covers the range leaves nothing to scroll, so the thumb vanishes.
  if (range <= 0 || (sb.page && static_cast<int>(sb.page) >= range)) {
    p.thumbLen = 0;
  } else {
    // The product is taken in 64 bits, as a large page times the track length may not fit an int.
    // Without a page the thumb is as long as an arrow.
    p.thumbLen = sb.page ? std::max(minThumb, static_cast<int>(static_cast<int64_t>(p.trackLen) * sb.page / range))
                         : std::min(p.trackLen, arrow);
  }
  // The number of steps the position can take: the last page's start is the highest position. With
  // no page it counts as 1, so the position reaches max.
  int span = range - std::max(sb.page, 1);
  // During a drag the thumb follows the mouse, even if the program has not yet stored the new
  // position.
  int pos = sb.tracking ? sb.trackPos : sb.pos;
  int off = span > 0 ? static_cast<int>(static_cast<int64_t>(p.trackLen - p.thumbLen) * (pos - sb.min) / span) : 0;
  // Keeps the thumb on the track even when the position lies outside the range.
  off = std::clamp(off, 0, std::max(0, p.trackLen - p.thumbLen));
  p.thumb = p.whole;
  if (vert) {
    p.thumb.top = p.whole.top + arrow + off;
    p.thumb.bottom = p.thumb.top + p.thumbLen;
  } else {
    p.thumb.left = p.whole.left + arrow + off;
    p.thumb.right = p.thumb.left + p.thumbLen;
  }
  return p;
}

// Drawn as the scroll-bar control draws itself: a light track, arrow
// buttons with their glyphs and a raised thumb, so that a window's own bars
// look like the control's.
void DrawBar(Window* w, HDC dc, int bar) {
  BarParts p = BarLayout(w, bar);
  const bool vert = bar == SB_VERT;
  Fill(dc, p.whole, COLOR_BTNHIGHLIGHT);
  const bool off = p.thumbLen <= 0;  // nothing to scroll: the arrows are greyed
  const UINT inactive = off ? DFCS_INACTIVE : 0;
  DrawFrameControl(dc, &p.arrow1, DFC_SCROLL, (vert ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive);
  DrawFrameControl(dc, &p.arrow2, DFC_SCROLL, (vert ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive);
  if (!off) DrawFrameControl(dc, &p.thumb, DFC_BUTTON, DFCS_BUTTONPUSH);
}

// Draws the frame, client edge and scroll bars with logical (0,0) at the
// window's top-left corner.
// The frame's parts are as wide as the metrics that make room for them
// (FrameEdges), which grow with the density: a part drawn one pixel wide at
// twice the density would leave pixels of its room unpainted, showing
// whatever was on the screen there before.
void DrawNonClient(Window* w, HDC dc) {
  // Works inwards: each layer is drawn at `r`, which then shrinks by that layer's width. Kinds and
  // widths must match FrameEdges, or the edges would not meet the client area and bars.
  RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  const int line = GetSystemMetrics(SM_CXBORDER);
  if (!HasNativeFrame(w)) {
    if (w->style & WS_THICKFRAME) {
      int f = GetSystemMetrics(SM_CXFRAME);
      RECT in = r;
      InflateRect(&in, -f, -f);
      // Four strips fill the border without touching what lies inside it; the outline is then
      // drawn over their outer rim.
      Fill(dc, {r.left, r.top, r.right, in.top}, COLOR_BTNFACE);
      Fill(dc, {r.left, in.bottom, r.right, r.bottom}, COLOR_BTNFACE);
      Fill(dc, {r.left, in.top, in.left, in.bottom}, COLOR_BTNFACE);
      Fill(dc, {in.right, in.top, r.right, in.bottom}, COLOR_BTNFACE);
      Frame(dc, r, COLOR_3DLIGHT, COLOR_3DDKSHADOW, line);
      r = in;
    } else if (w->style & WS_DLGFRAME) {
      int f = GetSystemMetrics(SM_CXDLGFRAME);
      Frame(dc, r, COLOR_3DLIGHT, COLOR_3DDKSHADOW, line);
      RECT in = r;
      InflateRect(&in, -f, -f);
      // Here the outline comes first, so the strips begin one line width inside it and leave it
      // visible.
      Fill(dc, {r.left + line, r.top + line, r.right - line, in.top}, COLOR_BTNFACE);
      Fill(dc, {r.left + line, in.bottom, r.right - line, r.bottom - line}, COLOR_BTNFACE);
      Fill(dc, {r.left + line, in.top, in.left, in.bottom}, COLOR_BTNFACE);
      Fill(dc, {in.right, in.top, r.right - line, in.bottom}, COLOR_BTNFACE);
      r = in;
    } else if (w->style & WS_BORDER) {
      Frame(dc, r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME, line);
      InflateRect(&r, -line, -line);
    }
  }
  if (w->exStyle & WS_EX_CLIENTEDGE) {
    // Two rings sharing the edge's width.
    const int edge = GetSystemMetrics(SM_CXEDGE), outer = std::max(1, edge / 2), inner = std::max(1, edge - outer);
    Frame(dc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, outer);
    InflateRect(&r, -outer, -outer);
    Frame(dc, r, COLOR_3DDKSHADOW, COLOR_3DLIGHT, inner);
    InflateRect(&r, -inner, -inner);
  }
  if (w->exStyle & WS_EX_STATICEDGE) {
    Frame(dc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, line);
    InflateRect(&r, -line, -line);
  }
  if (w->style & WS_VSCROLL) DrawBar(w, dc, SB_VERT);
  if (w->style & WS_HSCROLL) DrawBar(w, dc, SB_HORZ);
  // Neither bar covers the square where the two meet, so it would show old screen contents if it
  // were not filled here.
  if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL)) {
    RECT v, h;
    ScrollBarRects(w, SB_VERT, &v);
    ScrollBarRects(w, SB_HORZ, &h);
    Fill(dc, {v.left, h.top, v.right, h.bottom}, COLOR_BTNFACE);
  }
}

}  // namespace

namespace detail {

// The DC belongs to this call and is deleted at the end. Its origin is the window's corner, which
// is why the client rectangle can be excluded as it stands.
void DefNcPaint(Window* w) {
  HDC dc = MakeWindowDC(w, false, nullptr);
  // Only the frame: the client area belongs to WM_PAINT.
  ExcludeClipRect(dc, w->client.left, w->client.top, w->client.right, w->client.bottom);
  DrawNonClient(w, dc);
  DeleteDC(dc);
}

}  // namespace detail

namespace {

// The modal loop of a scroll bar held with the left button: arrows and the
// page areas repeat while held, the thumb is dragged with SB_THUMBTRACK.
void TrackScrollBar(HWND hwnd, int bar, POINT screen) {
  Window* w = W(hwnd);
  if (!w) return;
  UINT msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  bool vert = bar == SB_VERT;
  // Screen to window coordinates. The origin is read each time, because a scroll handler may move
  // the window; the window must still exist.
  auto local = [&](POINT s) {
    POINT o = WindowOrigin(W(hwnd));
    return POINT{s.x - o.x, s.y - o.y};
  };
  POINT p = local(screen);
  BarParts parts = BarLayout(w, bar);
  int code = -1;
  bool thumb = false;
  int grab = 0;
  if (PtInRect(&parts.arrow1, p))
    code = SB_LINEUP;
  else if (PtInRect(&parts.arrow2, p))
    code = SB_LINEDOWN;
  else if (parts.thumbLen > 0 && PtInRect(&parts.thumb, p)) {
    thumb = true;
    // Distance from the thumb's start to the pointer, kept during the drag so that the thumb does
    // not jump under the mouse.
    grab = vert ? p.y - parts.thumb.top : p.x - parts.thumb.left;
  } else {
    // Above or left of the thumb pages back, anywhere else pages on. The UP and DOWN codes also
    // serve the horizontal bar, where their values mean left and right.
    int c = vert ? p.y : p.x;
    int t = vert ? parts.thumb.top : parts.thumb.left;
    code = c < t ? SB_PAGEUP : SB_PAGEDOWN;
  }
  // The capture brings mouse messages here from outside the window too, and losing it ends the
  // loop below.
  SetCapture(hwnd);
  if (thumb) {
    // From now on BarLayout and SIF_TRACKPOS use trackPos; it starts at the present position so
    // that nothing moves yet.
    w->bars[bar].tracking = true;
    w->bars[bar].trackPos = w->bars[bar].pos;
  } else {
    // The first step happens at once, so a short click scrolls exactly once; the timer adds more
    // after the first delay.
    Send(hwnd, msg, static_cast<WPARAM>(code), 0);
    SetTimer(hwnd, kScrollRepeatTimer, kScrollFirstDelay, nullptr);
  }
  MSG m;
  // Checked on every turn, since a handler may have destroyed the window or taken the capture
  // away.
  while (IsWindow(hwnd) && GetCapture() == hwnd) {
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      // WM_QUIT was meant for the outer message loop, so it is posted again before leaving.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_LBUTTONUP) break;
    if (m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == kScrollRepeatTimer) {
      // Setting the same timer id again replaces the long first delay with the short repeat
      // interval.
      SetTimer(hwnd, kScrollRepeatTimer, kScrollRepeat, nullptr);
      Window* cw = W(hwnd);
      if (!cw) break;
      // The layout is computed afresh, because the previous step probably moved the thumb.
      BarParts now = BarLayout(cw, bar);
      POINT cur;
      GetCursorPos(&cur);
      POINT lp = local(cur);
      // Repeats only while the pointer is on the part first pressed. Paging thus pauses when the
      // thumb reaches the pointer, and since the timer keeps running, it resumes if the pointer
      // moves back.
      bool still = code == SB_LINEUP     ? PtInRect(&now.arrow1, lp)
                   : code == SB_LINEDOWN ? PtInRect(&now.arrow2, lp)
                   : code == SB_PAGEUP
                       ? PtInRect(&now.whole, lp) && (vert ? lp.y < now.thumb.top : lp.x < now.thumb.left)
                       : PtInRect(&now.whole, lp) && (vert ? lp.y >= now.thumb.bottom : lp.x >= now.thumb.right);
      if (still) Send(hwnd, msg, static_cast<WPARAM>(code), 0);
      continue;
    }
    if (m.message == WM_MOUSEMOVE && thumb) {
      Window* cw = W(hwnd);
      if (!cw) break;
      POINT cur{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
      // Mouse messages carry client coordinates, while the bar's parts are in window coordinates,
      // so the point goes by way of the screen.
      ClientToScreen(hwnd, &cur);
      POINT lp = local(cur);
      BarParts now = BarLayout(cw, bar);
      ScrollBar& sb = cw->bars[bar];
      int room = now.trackLen - now.thumbLen;
      // Where the thumb's start would be along the track if it kept its place under the pointer;
      // this is the inverse of BarLayout. With a track of 200, thumb 40, arrow 17 and grab 20, a
      // pointer 137 into the bar gives 100, and with 80 steps over 160 pixels of room that is
      // position 50.
      int offset = (vert ? lp.y - now.whole.top : lp.x - now.whole.left) - now.trackStart - grab;
      int span = sb.max - sb.min + 1 - std::max(sb.page, 1);
      // The offset is clamped, so dragging past either end holds the first or last position. A
      // thumb that fills its track has no room, and dividing by it must be avoided.
      int pos = room > 0 ? sb.min + static_cast<int>(static_cast<int64_t>(std::clamp(offset, 0, room)) * span / room)
                         : sb.min;
      // Mouse moves too small to change the position send nothing. trackPos is stored before the
      // message goes out, so a handler can read the position with SIF_TRACKPOS; the message itself
      // has just 16 bits for it.
      if (pos != sb.trackPos) {
        sb.trackPos = pos;
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOCHILDREN);
        Send(hwnd, msg, MAKEWPARAM(SB_THUMBTRACK, pos), 0);
      }
      continue;
    }
    // Other mouse input is swallowed while the button is held. The remaining messages are
    // dispatched, so painting and other timers go on.
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (!IsWindow(hwnd)) return;
  KillTimer(hwnd, kScrollRepeatTimer);
  if (GetCapture() == hwnd) ReleaseCapture();
  if (thumb) {
    Window* cw = W(hwnd);
    // Read before sending, as the handler may destroy the window. Tracking stays on during the
    // message so that SIF_TRACKPOS still gives the dropped position, and the window is looked up
    // again before it is switched off.
    int pos = cw->bars[bar].trackPos;
    Send(hwnd, msg, MAKEWPARAM(SB_THUMBPOSITION, pos), 0);
    if ((cw = W(hwnd))) cw->bars[bar].tracking = false;
  }
  // Sent after arrows, paging and dragging alike, telling the program that the gesture is over.
  if (IsWindow(hwnd)) Send(hwnd, msg, SB_ENDSCROLL, 0);
}

// The modal loop of a sizing border: WM_SIZING lets the window adjust the
// rectangle before it is applied.
void TrackSizing(HWND hwnd, int hit, POINT start) {
  Window* w = W(hwnd);
  if (!w) return;
  // The HT and WMSZ codes list the edges in the same order, so a shift turns one into the other:
  // HTLEFT becomes WMSZ_LEFT, HTBOTTOMRIGHT becomes WMSZ_BOTTOMRIGHT.
  WPARAM edge = static_cast<WPARAM>(hit - HTLEFT + WMSZ_LEFT);
  bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
  bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
  bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
  bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
  // The starting rectangle in screen coordinates. Each move is worked out from it and the total
  // distance, so adjustments made in WM_SIZING do not add up from move to move.
  RECT orig;
  GetWindowRect(hwnd, &orig);
  SetCapture(hwnd);
  Send(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  MSG m;
  while (IsWindow(hwnd) && GetCapture() == hwnd) {
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_LBUTTONUP) break;
    // Escape puts the starting rectangle back and ends the sizing; the key is not passed on.
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      RECT r = orig;
      // SetWindowPos takes a child's place relative to its parent, so the screen rectangle is
      // mapped as its two corner points.
      if (Window* cw = W(hwnd); cw && cw->parent)
        MapWindowPoints(nullptr, cw->parent->handle, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    if (m.message == WM_MOUSEMOVE) {
      POINT cur{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
      ClientToScreen(hwnd, &cur);
      int dx = cur.x - start.x, dy = cur.y - start.y;
      RECT r = orig;
      // Only the sides being dragged move. Dragging the left edge of 100..300 by 30 gives
      // 130..300, with the right side fixed.
      if (left) r.left += dx;
      if (right) r.right += dx;
      if (top) r.top += dy;
      if (bottom) r.bottom += dy;
      Send(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&r));
      // The handler may have changed `r` or destroyed the window, so the window is looked up again
      // before the result is applied.
      Window* cw = W(hwnd);
      if (!cw) break;
      if (cw->parent) MapWindowPoints(nullptr, cw->parent->handle, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      // Paints now, so the contents keep up with the border during the drag.
      UpdateWindow(hwnd);
      continue;
    }
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (!IsWindow(hwnd)) return;
  if (GetCapture() == hwnd) ReleaseCapture();
  Send(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// Opposite corners share a diagonal and so a cursor. Hits that do not size, such as scroll bars,
// get the arrow.
int SizingCursor(int hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return IDC_SIZENESW;
  }
  return IDC_ARROW;
}

}  // namespace

// Runs on the window's thread, whose queue carries the Alt and F10 state from one key message to
// the next. `w` may dangle after a Send, so a case that goes on after one must check the window
// first.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = W(hwnd);
  if (!w) return 0;
  ThreadQueue& q = CurrentQueue();
  switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_NCCALCSIZE: {
      // With a nonzero wParam the first of several rectangles is the new window rectangle;
      // otherwise lParam points at a single one. Either is rewritten in place.
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      if (r) DefNcCalcSize(w, r);
      return 0;
    }
    case WM_NCHITTEST: return DefHitTest(w, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT: DefNcPaint(w); return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Even with nothing to draw, the pair has to run: it marks the area as painted, and without
      // that WM_PAINT would keep coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH b = w->cls->background;
      // Returning 0 says the background was not erased, for a class without a brush or with one
      // that has no colour.
      if (!b || BrushColor(b) == CLR_INVALID) return 0;
      RECT r = ClientRectOf(w);
      FillRect(reinterpret_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_PRINT: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      if ((lParam & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd)) return 0;
      if (lParam & PRF_NONCLIENT) {
        SaveDC(dc);
        DrawNonClient(w, dc);
        RestoreDC(dc, -1);
      }
      if (lParam & PRF_CLIENT) {
        SaveDC(dc);
        // With the frame in the print, the client area's origin moves to its place inside the
        // window: with client.left 4, logical x 0 lands on pixel 4. Without the frame it stays at
        // the DC's origin. RestoreDC undoes the shift.
        OffsetWindowOrgEx(dc, (lParam & PRF_NONCLIENT) ? -w->client.left : 0,
                          (lParam & PRF_NONCLIENT) ? -w->client.top : 0, nullptr);
        if (lParam & PRF_ERASEBKGND) Send(hwnd, WM_ERASEBKGND, wParam, 0);
        Send(hwnd, WM_PRINTCLIENT, wParam, lParam);
        RestoreDC(dc, -1);
      }
      return 0;
    }
    case WM_SETTEXT: {
      const WCHAR* t = reinterpret_cast<const WCHAR*>(lParam);
      // A null pointer sets an empty text. Only a window with a surface of its own has a title to
      // pass to the backend.
      w->text = t ? String(t) : String();
      if (w->surface) Backend().WindowTextChanged(hwnd, w->text);
      return TRUE;
    }
    case WM_GETTEXT: {
      WCHAR* buf = reinterpret_cast<WCHAR*>(lParam);
      int max = static_cast<int>(wParam);
      if (!buf || max <= 0) return 0;
      // The buffer size includes the terminating zero. Room for 5 units takes 4 of "window" and
      // returns 4.
      int n = std::min<int>(static_cast<int>(w->text.size()), max - 1);
      std::copy_n(w->text.data(), n, buf);
      buf[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      // A changed frame or state also counts as a size change, because the client area may differ
      // though the window's size does not.
      if (!(wp->flags & SWP_NOSIZE) || (wp->flags & (SWP_FRAMECHANGED | SWP_STATECHANGED))) {
        RECT c = ClientRectOf(w);
        WPARAM kind = (w->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                      : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                 : SIZE_RESTORED;
        Send(hwnd, WM_SIZE, kind, MAKELPARAM(c.right, c.bottom));
      }
      // The WM_SIZE handler may have destroyed the window, and `w` is read again for the position.
      // WM_MOVE reports the client area's corner, not the window's.
      if (!(wp->flags & SWP_NOMOVE) && IsWindow(hwnd))
        Send(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top));
      return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_MOUSEACTIVATE:
      if ((w->style & WS_CHILD) && w->parent) {
        // The parents are asked first and their nonzero answer stands, so a container can refuse
        // activation for a click on its child.
        LRESULT r = Send(w->parent->handle, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_ACTIVATE:
      // A minimised window takes no keyboard focus.
      if (LOWORD(wParam) != WA_INACTIVE && !(w->style & WS_MINIMIZE)) {
        // Focus that is already on the window or one of its descendants stays there, so activation
        // does not take it from a child.
        Window* f = W(S().focus);
        if (!f || (f != w && !IsDescendant(w, f))) SetFocus(hwnd);
      }
      return 0;
    case WM_CANCELMODE:
      // Releasing the capture also ends the scroll and sizing loops, which watch for it.
      if (S().capture == hwnd) ReleaseCapture();
      return 0;
    case WM_SETCURSOR: {
      // A parent may set the cursor itself; returning TRUE ends the matter for the child.
      if ((w->style & WS_CHILD) && w->parent && Send(w->parent->handle, WM_SETCURSOR, wParam, lParam)) return TRUE;
      // The hit code is a signed 16-bit value, and without the cast the negative HTERROR would not
      // match.
      int hit = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lParam)));
      if (hit == HTCLIENT) {
        if (w->cls->cursor) SetCursor(w->cls->cursor);
        return FALSE;
      }
      if (hit == HTERROR) return FALSE;
      SetCursor(LoadCursorW(nullptr, SizingCursor(hit)));
      return FALSE;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
      // An unhandled wheel turn or menu request climbs from child to parent until some window
      // deals with it.
      if ((w->style & WS_CHILD) && w->parent) return Send(w->parent->handle, msg, wParam, lParam);
      return 0;
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // WM_CONTEXTMENU carries a screen position, the button message a client one.
      ClientToScreen(hwnd, &p);
      Send(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_NCLBUTTONDOWN: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Both calls return only when the button is released or the drag is broken off. The sizing
      // hit codes are consecutive, so a range test covers all eight.
      if (wParam == HTVSCROLL || wParam == HTHSCROLL)
        TrackScrollBar(hwnd, wParam == HTVSCROLL ? SB_VERT : SB_HORZ, p);
      else if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)
        TrackSizing(hwnd, static_cast<int>(wParam), p);
      return 0;
    }
    case WM_SYSKEYDOWN:
      if (wParam == VK_MENU) {
        // A held Alt repeats its message. Counting the first press alone keeps a repeat from
        // marking Alt as pressed by itself after another key has cleared that.
        if (!(lParam & KF_REPEAT_BIT)) {
          q.altAlone = true;
          // Alt shows the access keys and focus rectangles.
          Send(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL | UISF_HIDEFOCUS), 0);
        }
      } else if (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0 && !(lParam & KF_ALTDOWN_BIT)) {
        // Shift+F10 asks for the focused window's context menu, at no point.
        q.altAlone = false;
        q.f10Down = false;
        Send(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(-1, -1));
      } else {
        q.altAlone = false;
        // F10 opens the menu on its release; another system key in between cancels that.
        q.f10Down = wParam == VK_F10;
        // Alt+F4 closes the top-level window through its window menu's Close.
        if (wParam == VK_F4 && (lParam & KF_ALTDOWN_BIT) && !(lParam & KF_REPEAT_BIT))
          Send(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    // Any ordinary key also means that Alt was not pressed alone.
    case WM_KEYDOWN: q.altAlone = false; return 0;
    case WM_KEYUP:
      // The menu key asks for the focused window's context menu, at no point.
      if (wParam == VK_APPS) Send(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(-1, -1));
      return 0;
    case WM_SYSKEYUP: {
      // The menu opens on release, when it is known that no other key came in between. The flags
      // are read first and then cleared, so one press opens it once.
      bool menu = (wParam == VK_MENU && q.altAlone) || (wParam == VK_F10 && q.f10Down);
      q.altAlone = false;
      q.f10Down = false;
      if (menu) Send(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
      return 0;
    }
    case WM_SYSCHAR:
      q.altAlone = false;
      // Alt with a character asks the menu for that access key; without Alt nothing will take the
      // character, hence the beep.
      if (lParam & KF_ALTDOWN_BIT)
        Send(hwnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
      else
        MessageBeep(0);
      return 0;
    case WM_SYSCOMMAND:
      // Commands to a child are carried out by its top-level window, so a disabled command is
      // checked there.
      if ((w->style & WS_CHILD) && w->parent) return Send(w->parent->handle, msg, wParam, lParam);
      if (IsSysCommandDisabled(w, static_cast<UINT>(wParam & 0xFFF0))) return 0;
      // The low four bits of the command are not part of it and are masked off before comparing.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: Send(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
      }
      return 0;
    case WM_SETICON: {
      HICON icon = reinterpret_cast<HICON>(lParam);
      HICON& slot = wParam == ICON_BIG ? w->bigIcon : w->smallIcon;
      // The previous handle goes back to the sender and is not destroyed here. The backend hears
      // of it only when the handle really changed.
      HICON old = slot;
      slot = icon;
      if (w->surface && old != icon) Backend().WindowIcons(hwnd, w->bigIcon, w->smallIcon);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
      if (wParam == ICON_BIG) return reinterpret_cast<LRESULT>(w->bigIcon);
      // ICON_SMALL2 falls back to the big icon when there is no small one; plain ICON_SMALL
      // returns null then.
      if (wParam == ICON_SMALL2 && !w->smallIcon) return reinterpret_cast<LRESULT>(w->bigIcon);
      return reinterpret_cast<LRESULT>(w->smallIcon);
    case WM_DPICHANGED:
      // The suggested rectangle keeps the window's size in inches.
      if (lParam) {
        const RECT* r = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_SETTINGCHANGE:
      // A maximised window follows its monitor's work area.
      if (wParam == SPI_GETWORKAREA && !w->parent && (w->style & WS_MAXIMIZE)) {
        MONITORINFO mi;
        // The monitor is chosen by the rectangle the window would be restored to, not by its
        // present maximised one.
        GetMonitorInfoW(MonitorFromRect(&w->normalRect, MONITOR_DEFAULTTONEAREST), &mi);
        const RECT& a = mi.rcWork;
        if (!EqualRect(&a, &w->rect))
          SetWindowPos(hwnd, nullptr, a.left, a.top, a.right - a.left, a.bottom - a.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_CHANGEUISTATE: {
      // Children pass the change up; the top-level window applies it to its tree.
      if ((w->style & WS_CHILD) && w->parent) return Send(w->parent->handle, msg, wParam, lParam);
      WORD action = LOWORD(wParam), flags = HIWORD(wParam) & (UISF_HIDEFOCUS | UISF_HIDEACCEL | UISF_ACTIVE);
      if (action == UIS_INITIALIZE) {
        // After a mouse action the cues stay hidden unless the user wants them always.
        BOOL always = FALSE;
        SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &always, 0);
        // UIS_INITIALIZE becomes a definite set or clear here, so the update sent below carries
        // one of those two.
        action = (always || q.lastInputKeyboard) ? UIS_CLEAR : UIS_SET;
        flags = UISF_HIDEFOCUS | UISF_HIDEACCEL;
      }
      // Works out the result without storing it, and nothing is sent if it equals the present
      // state. With both cues hidden, a clear of both gives 0 and the tree is updated; a second
      // clear stops here.
      WORD next = action == UIS_SET ? (w->uiState | flags) : action == UIS_CLEAR ? (w->uiState & ~flags) : w->uiState;
      if (next != w->uiState) Send(hwnd, WM_UPDATEUISTATE, MAKEWPARAM(action, flags), 0);
      return 0;
    }
    case WM_UPDATEUISTATE: {
      WORD action = LOWORD(wParam), flags = HIWORD(wParam);
      if (action == UIS_SET) w->uiState |= flags;
      if (action == UIS_CLEAR) w->uiState &= ~flags;
      std::vector<HWND> kids;
      // Handles are copied first, since a child's procedure may change the list of children while
      // it is being walked. Children that reach this default pass the message on in turn, which
      // covers the tree.
      for (Window* c : w->children) kids.push_back(c->handle);
      for (HWND k : kids) Send(k, WM_UPDATEUISTATE, wParam, lParam);
      return 0;
    }
    case WM_QUERYUISTATE: return w->uiState;
    case WM_GETDLGCODE: return 0;
  }
  return 0;
}

// ---------------------------------------------------------------- scroll bars

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw) {
  // Stores the fields named in fMask, then brings page and position into range whichever were
  // given, and returns the position that resulted. With 0..99 and page 20 the highest position is
  // 99 - 19 = 80, so a request for 95 gives 80.
  Window* w = W(hwnd);
  if (!w || !si || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  ScrollBar& sb = w->bars[bar];
  if (si->fMask & SIF_RANGE) {
    sb.min = si->nMin;
    sb.max = si->nMax;
  }
  if (si->fMask & SIF_PAGE) sb.page = static_cast<int>(si->nPage);
  if (si->fMask & SIF_POS) sb.pos = si->nPos;
  int range = sb.max - sb.min + 1;
  // The page is limited first, because the highest position depends on it.
  sb.page = std::clamp(sb.page, 0, std::max(0, range));
  int maxPos = sb.max - std::max(sb.page - 1, 0);
  // The upper limit is raised to min when the range is empty, as std::clamp needs its bounds in
  // order.
  sb.pos = std::clamp(sb.pos, sb.min, std::max(sb.min, maxPos));
  // A bar shows while it has something to scroll, or always with SIF_DISABLENOSCROLL.
  if (si->fMask & (SIF_RANGE | SIF_PAGE)) {
    bool needed = range > 0 && sb.max > sb.min && sb.page < range;
    bool show = needed || (si->fMask & SIF_DISABLENOSCROLL);
    DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (show != ((w->style & bit) != 0)) {
      ShowScrollBar(hwnd, bar, show);
      // Showing or hiding the bar sends messages through SetWindowPos, so the window may be gone
      // and `w` must be fetched again.
      w = W(hwnd);
      if (!w) return 0;
    }
  }
  if (redraw) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOCHILDREN);
  return w->bars[bar].pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si) {
  Window* w = W(hwnd);
  if (!w || !si || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  const ScrollBar& sb = w->bars[bar];
  // Fills just the fields asked for and leaves the others as the caller had them.
  if (si->fMask & SIF_RANGE) {
    si->nMin = sb.min;
    si->nMax = sb.max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = static_cast<UINT>(sb.page);
  if (si->fMask & SIF_POS) si->nPos = sb.pos;
  // Outside a drag the track position equals the stored one.
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = sb.tracking ? sb.trackPos : sb.pos;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  // Read before the change, since SetScrollInfo returns the new position and this call promises
  // the old one.
  int old = GetScrollPos(hwnd, bar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  // Gives 0 for a bad window or bar, which looks the same as a real position 0.
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = minPos;
  si.nMax = maxPos;
  // Page and position are kept but limited to the new range, and the bar may appear or vanish with
  // it.
  SetScrollInfo(hwnd, bar, &si, redraw);
  return IsWindow(hwnd);
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : bar == SB_BOTH ? WS_VSCROLL | WS_HSCROLL : 0;
  DWORD ns = show ? (w->style | bits) : (w->style & ~bits);
  // Nothing to do if the bar is already as wanted, which spares the window a frame recalculation.
  if (ns == w->style) return TRUE;
  w->style = ns;
  // The style bit alone does not move anything. SWP_FRAMECHANGED has the client area recalculated,
  // with size, place and order left alone.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

// ---------------------------------------------------------------- metrics, parameters, colours

UINT GetDpiForSystem() {
  for (auto& m : Backend().Monitors())
    if (m.Primary) return static_cast<UINT>(std::max(1, m.Dpi));
  // Without a primary monitor the unscaled density applies. The result is at least 1 in either
  // case.
  return 96;
}

UINT GetDpiForMonitor(HMONITOR monitor) {
  auto mons = Backend().Monitors();
  size_t i = reinterpret_cast<uintptr_t>(monitor);
  // Handles are list positions counted from 1. A null handle, or one left over from a longer list,
  // gets the system's density.
  if (i == 0 || i > mons.size()) return GetDpiForSystem();
  return static_cast<UINT>(std::max(1, mons[i - 1].Dpi));
}

UINT GetDpiForWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  // A child takes the density of its top-level window, even if it lies mostly on another screen.
  return GetDpiForMonitor(MonitorFromWindow(GetAncestor(hwnd, GA_ROOT), MONITOR_DEFAULTTOPRIMARY));
}

int GetSystemMetrics(int index) { return GetSystemMetricsForDpi(index, GetDpiForSystem()); }

int GetSystemMetricsForDpi(int index, UINT dpi) {
  // Sizes of frames, bars and icons are given at 96 DPI and grow with the density.
  auto scaled = [dpi](int v) { return static_cast<int>((static_cast<int64_t>(v) * dpi + 48) / 96); };
  auto mons = Backend().Monitors();
  TMonitorDesc primary;
  for (auto& m : mons)
    if (m.Primary) primary = m;
  // The virtual screen is the rectangle around all monitors, so its left and top turn negative
  // when one lies left of or above the primary.
  RECT virt = primary.Bounds;
  for (auto& m : mons) UnionRect(&virt, &virt, &m.Bounds);
  switch (index) {
    case SM_CXSCREEN: return primary.Bounds.right - primary.Bounds.left;
    case SM_CYSCREEN: return primary.Bounds.bottom - primary.Bounds.top;
    case SM_CXFULLSCREEN: return primary.WorkArea.right - primary.WorkArea.left;
    // The height left for a client area under a caption, hence the 23 units taken off the work
    // area.
    case SM_CYFULLSCREEN: return primary.WorkArea.bottom - primary.WorkArea.top - scaled(23);
    case SM_XVIRTUALSCREEN: return virt.left;
    case SM_YVIRTUALSCREEN: return virt.top;
    case SM_CXVIRTUALSCREEN: return virt.right - virt.left;
    case SM_CYVIRTUALSCREEN: return virt.bottom - virt.top;
    case SM_CMONITORS: return static_cast<int>(mons.size());
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return scaled(17);
    case SM_CYCAPTION: return scaled(23);
    case SM_CXBORDER:
    case SM_CYBORDER: return scaled(1);
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return scaled(3);
    case SM_CXFRAME:
    case SM_CYFRAME: return scaled(4);
    case SM_CXEDGE:
    case SM_CYEDGE: return scaled(2);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return scaled(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return scaled(16);
    case SM_CYMENU: return scaled(20);
    case SM_CXMIN: return scaled(136);
    case SM_CYMIN: return scaled(39);
    case SM_CXSIZE:
    case SM_CYSIZE: return scaled(22);
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return scaled(4);
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return scaled(15);
    case SM_SWAPBUTTON: return 0;
    case SM_MOUSEWHEELPRESENT: return 1;
  }
  return 0;
}

namespace {

void FillFont(LOGFONTW* lf) {
  String face;
  int height = 12;
  Backend().InterfaceFont(face, height);
  *lf = LOGFONTW();
  // A negative height asks for the character height without the internal leading.
  lf->lfHeight = -InterfaceFontHeightAt(height, GetDpiForSystem());
  lf->lfWeight = 400;
  lf->lfCharSet = 1;  // DEFAULT_CHARSET
  // The name field holds 32 units, so a longer face name is cut to 31 and the zero.
  size_t n = std::min<size_t>(face.size(), 31);
  std::copy_n(face.data(), n, lf->lfFaceName);
  lf->lfFaceName[n] = 0;
}

}  // namespace

// Answers queries from fixed values, apart from the work area, the fonts and font smoothing, which
// come from the backend. A null target or an action not listed gives FALSE, so nothing can be set
// through this call.
BOOL SystemParametersInfoW(UINT action, UINT, void* pv, UINT) {
  auto setBool = [&](BOOL v) {
    if (!pv) return FALSE;
    *static_cast<BOOL*>(pv) = v;
    return TRUE;
  };
  auto setUint = [&](UINT v) {
    if (!pv) return FALSE;
    *static_cast<UINT*>(pv) = v;
    return TRUE;
  };
  switch (action) {
    case SPI_GETWORKAREA: {
      if (!pv) return FALSE;
      for (auto& m : Backend().Monitors())
        if (m.Primary) *static_cast<RECT*>(pv) = m.WorkArea;
      return TRUE;
    }
    case SPI_GETICONTITLELOGFONT:
      if (!pv) return FALSE;
      FillFont(static_cast<LOGFONTW*>(pv));
      return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSW*>(pv);
      // Accepts a structure without its last field, iPaddedBorderWidth, and the write below leaves
      // that field alone when the caller's size does not cover it.
      if (!m || m->cbSize < sizeof(NONCLIENTMETRICSW) - sizeof(int)) return FALSE;
      m->iBorderWidth = GetSystemMetrics(SM_CXBORDER);
      m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
      m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
      m->iCaptionWidth = m->iCaptionHeight = GetSystemMetrics(SM_CXSIZE);
      m->iSmCaptionWidth = m->iSmCaptionHeight = GetSystemMetrics(SM_CXSIZE);
      // The menu metric includes a border line, which is taken off: 20 - 1 = 19 at 96 DPI.
      m->iMenuWidth = m->iMenuHeight = GetSystemMetrics(SM_CYMENU) - GetSystemMetrics(SM_CYBORDER);
      for (LOGFONTW* f : {&m->lfCaptionFont, &m->lfSmCaptionFont, &m->lfMenuFont, &m->lfStatusFont, &m->lfMessageFont})
        FillFont(f);
      if (m->cbSize >= sizeof(NONCLIENTMETRICSW)) m->iPaddedBorderWidth = 0;
      return TRUE;
    }
    case SPI_GETWHEELSCROLLLINES: return setUint(3);
    case SPI_GETMENUSHOWDELAY: return setUint(400);
    case SPI_GETMOUSEHOVERTIME: return setUint(400);
    case SPI_GETKEYBOARDCUES: return setBool(FALSE);
    case SPI_GETMENUANIMATION:
    case SPI_GETMENUFADE:
    case SPI_GETFLATMENU:
    case SPI_GETDROPSHADOW:
    case SPI_GETCLIENTAREAANIMATION: return setBool(TRUE);
    case SPI_GETFOCUSBORDERWIDTH:
    case SPI_GETFOCUSBORDERHEIGHT: return setUint(1);
    case SPI_GETFONTSMOOTHING: return setBool(Backend().FontSmoothing() != TFontSmoothing::None);
    case SPI_GETFONTSMOOTHINGTYPE:
      return setUint(Backend().FontSmoothing() == TFontSmoothing::Subpixel ? FE_FONTSMOOTHINGCLEARTYPE
                                                                           : FE_FONTSMOOTHINGSTANDARD);
  }
  return FALSE;
}

DWORD GetSysColor(int index) {
  // Indexed by the COLOR_ constants, so the order matters: entry 5 is the white window background,
  // entry 13 the blue selection.
  static const COLORREF colors[31] = {RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
                                      RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
                                      RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
                                      RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255), RGB(240, 240, 240),
                                      RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
                                      RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
                                      RGB(255, 255, 225), RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234),
                                      RGB(215, 228, 242), RGB(51, 153, 255),  RGB(240, 240, 240)};
  if (index < 0 || index > 30) return 0;
  return colors[index];
}

// Each brush is made on first request and kept for the whole run. It is marked as stock because
// all callers share the one handle; the lock keeps two threads from making it twice.
HBRUSH GetSysColorBrush(int index) {
  static std::mutex m;
  static HBRUSH brushes[31] = {};
  if (index < 0 || index > 30) return nullptr;
  std::lock_guard<std::mutex> g(m);
  if (!brushes[index]) {
    brushes[index] = CreateSolidBrush(GetSysColor(index));
    Gdi(brushes[index])->stock = true;
  }
  return brushes[index];
}

// ---------------------------------------------------------------- monitors

namespace {

// Shifted by one so that the first monitor's handle is not null.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

// Picks the monitor with the largest overlap and turns to the flags only if there is none. A
// rectangle 50 high that lies 30 pixels on one screen and 70 on the next overlaps by 1500 and
// 3500, so the second wins.
HMONITOR Nearest(const RECT& r, DWORD flags) {
  auto mons = Backend().Monitors();
  size_t best = 0, primary = 0;
  int64_t bestArea = -1, bestDist = INT64_MAX;
  size_t nearest = 0;
  for (size_t i = 0; i < mons.size(); ++i) {
    if (mons[i].Primary) primary = i;
    RECT x;
    int64_t area = IntersectRect(&x, &r, &mons[i].Bounds) ? int64_t(x.right - x.left) * (x.bottom - x.top) : 0;
    // An empty rectangle overlaps nothing, so its corner is tested as a point instead.
    if (IsRectEmpty(&r) && PtInRect(&mons[i].Bounds, {r.left, r.top})) area = 1;
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
    // Distance from the rectangle's top-left corner to the monitor, 0 on an axis where it is
    // within. The right edge is outside the monitor, hence the + 1: x 1920 is 1 away from a screen
    // ending at 1920. Equal distances keep the earlier monitor.
    int64_t dx = std::max<int64_t>({0, mons[i].Bounds.left - r.left, r.left - mons[i].Bounds.right + 1});
    int64_t dy = std::max<int64_t>({0, mons[i].Bounds.top - r.top, r.top - mons[i].Bounds.bottom + 1});
    if (dx * dx + dy * dy < bestDist) {
      bestDist = dx * dx + dy * dy;
      nearest = i;
    }
  }
  if (mons.empty()) return nullptr;
  if (bestArea > 0) return MonitorHandle(best);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(primary);
  if (flags == MONITOR_DEFAULTTONEAREST) return MonitorHandle(nearest);
  return nullptr;
}

}  // namespace

// A point becomes a 1 x 1 rectangle, which overlaps a monitor exactly when the point is on it.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags) { return Nearest({pt.x, pt.y, pt.x + 1, pt.y + 1}, flags); }

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) { return rect ? Nearest(*rect, flags) : nullptr; }

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  // For a window that does not exist, the pixel at the origin stands in, unless the caller asked
  // for null.
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : Nearest({0, 0, 1, 1}, flags);
  return Nearest(r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  auto mons = Backend().Monitors();
  size_t i = reinterpret_cast<uintptr_t>(monitor);
  // The list is read anew on each call, so a handle beyond a list that has since become shorter
  // fails here.
  if (!info || i == 0 || i > mons.size()) return FALSE;
  info->rcMonitor = mons[i - 1].Bounds;
  info->rcWork = mons[i - 1].WorkArea;
  info->dwFlags = mons[i - 1].Primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

// ---------------------------------------------------------------- window system events

void NotifyActivation(HWND hwnd, bool active) {
  // Activation runs window procedures (an editor losing the focus saves).
  if (DeferWhileBlocked([hwnd, active] { NotifyActivation(hwnd, active); })) return;
  // Looked up only after the deferral above, which keeps the handle and not the pointer, because
  // the window may be gone when the call is repeated.
  Window* w = W(hwnd);
  if (active) {
    // Only top-level windows of the calling thread are activated from here.
    if (!w || w->parent || w->queue.get() != &CurrentQueue()) return;
    // The window system activated a window that a modal window disabled:
    // the activation goes on to the modal window, which it must keep above.
    if ((w->style & WS_DISABLED) && ModalWindowOf(w)) {
      ActivateModalWindowOf(w);
      return;
    }
    Activate(w, WA_ACTIVE, true);
  } else if (!w || S().active == hwnd) {
    // A loss reported for a window that is no longer the active one is ignored, so a late event
    // does not deactivate its successor.
    Activate(nullptr, WA_INACTIVE, true);
  }
}

namespace {

// A top-level window now on a screen of another density hears of it, with a
// rectangle that keeps its size in inches; its procedure lays it out again.
void FollowDpi(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w || w->parent || w->messageOnly) return;
  UINT dpi = GetDpiForWindow(hwnd);
  UINT old = w->dpi;
  // Stored before the message, so handlers already see the new density. A window without a density
  // yet just records it and gets no message.
  w->dpi = dpi;
  if (!old || old == dpi) return;
  RECT r = w->rect;
  // Scales with rounding: from 96 to 144 DPI a 400 x 300 window is offered 600 x 450, with its
  // top-left corner unchanged.
  auto scale = [&](LONG v) { return static_cast<LONG>((static_cast<int64_t>(v) * dpi + old / 2) / old); };
  RECT suggested{r.left, r.top, r.left + scale(r.right - r.left), r.top + scale(r.bottom - r.top)};
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

}  // namespace

void NotifyWindowMoved(HWND hwnd, const RECT& rect) {
  if (DeferWhileBlocked([hwnd, rect] { NotifyWindowMoved(hwnd, rect); })) return;
  Window* w = W(hwnd);
  // A minimised window keeps its place of its own while the window system hides it.
  if (!w || w->parent || (w->style & WS_MINIMIZE)) return;
  // A report of the place the window already has needs no work, which also stops the echo of a
  // move made from this side.
  if (rect == w->rect) return;
  SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Comes after the move, since the density is read from the monitor the window is on now. It
  // looks the window up again, as the move may have destroyed it.
  FollowDpi(hwnd);
}

void NotifyCloseRequested(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return;
  std::shared_ptr<GiveUpState> givenUp;
  {
    // Closing while the window's thread waits on a call would end what the
    // call is doing unseen (a change half made): the request is refused,
    // unless the window's wait may be given up.
    std::lock_guard<std::mutex> g(S().m);
    // The window system took a key to ask this (Alt+F4): with Alt's
    // release the menu bar must not open as after Alt alone.
    if (w->queue) NoteUnseenChord(*w->queue);
    if (w->queue && InBlockedCall(*w->queue)) {
      const std::shared_ptr<GiveUpState>& up = w->queue->giveUp;
      // The wait can be given up only if it names this very window and has not been answered yet;
      // otherwise the request is dropped.
      if (!up || up->window != hwnd || up->how != static_cast<int>(TGiveUp::None)) return;
      // Marked under the lock, so a second close request finds it answered and does not run it
      // twice.
      up->how = static_cast<int>(TGiveUp::Close);
      givenUp = up;
    }
  }
  if (givenUp) {
    // Run after the lock is released, so the callback may take it itself; the shared pointer keeps
    // the state alive until then.
    givenUp->run();
    return;
  }
  // Posted rather than sent, so the closing happens when the window's thread next handles its
  // messages, by the same command as the window menu's Close.
  PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void NotifyDisplayChanged() {
  if (DeferWhileBlocked([] { NotifyDisplayChanged(); })) return;
  std::vector<HWND> tops;
  // Handles of this thread's windows are collected first, because the density message below runs
  // window procedures that may add or remove top-level windows.
  for (Window* t : S().topLevels)
    if (t->queue.get() == &CurrentQueue()) tops.push_back(t->handle);
  for (HWND t : tops) {
    // The work area change waits in the queue while the density change is sent at once, so a
    // maximised window is fitted to its monitor last.
    PostMessageW(t, WM_SETTINGCHANGE, SPI_GETWORKAREA, 0);
    FollowDpi(t);
  }
}

}  // namespace platform::win
