// The column header of the report and grid layouts: a child window of its
// own class that the view paints and drives.
#include <algorithm>
#include <cstdlib>

#include "libs/uni/src/uni_listview.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

namespace {

constexpr char16_t kHeaderClass[] = u"ULV_HEADER";
constexpr COLORREF kHotOrange = RGB(224, 128, 0);

// The view's pointer travels through the creation parameter into the window's extra bytes at
// offset 0. Messages that come before WM_CREATE, such as WM_NCCREATE, read zero there and go to
// DefWindowProcW.
LRESULT HeaderProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(LParam);
    auto* view = static_cast<TCustomUniListView*>(cs->lpCreateParams);
    SetWindowLongPtrW(Wnd, 0, reinterpret_cast<LONG_PTR>(view));
    if (view) view->HeaderWndProc(Wnd, Msg, WParam, LParam);
    return 0;
  }
  auto* view = reinterpret_cast<TCustomUniListView*>(GetWindowLongPtrW(Wnd, 0));
  // The last message a window gets: the view sees it first, so that it can forget the handle, and
  // only then is the pointer cleared.
  if (Msg == WM_NCDESTROY) {
    LRESULT r = view ? view->HeaderWndProc(Wnd, Msg, WParam, LParam) : DefWindowProcW(Wnd, Msg, WParam, LParam);
    SetWindowLongPtrW(Wnd, 0, 0);
    return r;
  }
  if (view) return view->HeaderWndProc(Wnd, Msg, WParam, LParam);
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

// Copies the size and style of the base font. The caller owns the result and must select it out of
// the DC before deleting it.
HFONT MarlettFont(HFONT base) {
  LOGFONTW lf;
  GetObjectW(base, sizeof(lf), &lf);
  const char16_t name[] = u"Marlett";
  // Eight characters: the seven letters of the name and the terminating null.
  std::copy(name, name + 8, lf.lfFaceName);
  lf.lfCharSet = SYMBOL_CHARSET;
  return CreateFontIndirectW(&lf);
}

// Draws the text twice, the light copy one pixel lower and the real one over it. The transparent
// mode keeps the second pass from wiping out the first. The DC is left with this mode and text
// colour.
void DrawEngraved(HDC DC, const String& s, RECT r, UINT fmt, COLORREF light, COLORREF text) {
  SetBkMode(DC, TRANSPARENT);
  RECT l = r;
  OffsetRect(&l, 0, 1);
  SetTextColor(DC, light);
  DrawTextW(DC, s.c_str(), static_cast<int>(s.size()), &l, fmt);
  SetTextColor(DC, text);
  DrawTextW(DC, s.c_str(), static_cast<int>(s.size()), &r, fmt);
}

}  // namespace

void RegisterListViewHeaderClass() {
  WNDCLASSEXW existing;
  if (GetClassInfoExW(nullptr, kHeaderClass, &existing)) return;
  WNDCLASSEXW wc;
  // Without CS_DBLCLKS the second of two quick presses would not come as WM_LBUTTONDBLCLK, which
  // HeaderWndProc treats as a press.
  wc.style = CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = HeaderProc;
  // Room for the view pointer that HeaderProc stores at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;
  wc.lpszClassName = kHeaderClass;
  RegisterClassExW(&wc);
}

// FHeaderWnd is not set here: HeaderWndProc sets it on WM_CREATE, which runs before
// CreateWindowExW returns.
bool TCustomUniListView::CreateHeaderWindow() {
  RECT c;
  GetClientRect(Handle(), &c);
  HWND w = CreateWindowExW(0, kHeaderClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                           c.right, HeaderHeight(), Handle(), nullptr, nullptr, this);
  return w != nullptr;
}

void TCustomUniListView::CreateChildWindows() {
  // A header that could not be created counts as hidden from here on.
  if (FHeaderVisible && !CreateHeaderWindow()) FHeaderVisible = false;
}

// Before the view has a handle only the flag changes, and CreateChildWindows acts on it later.
// Destroying the window clears FHeaderWnd through WM_NCDESTROY.
void TCustomUniListView::SetHeaderVisible(bool Value) {
  if (Value == FHeaderVisible) return;
  if (HandleAllocated() && FHeaderVisible && FHeaderWnd) DestroyWindow(FHeaderWnd);
  FHeaderVisible = Value;
  if (HandleAllocated() && Value) CreateHeaderWindow();
  InvalidateLayout();
  if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TCustomUniListView::DrawHeaderText(HDC DC, const TRect& Rect, COLORREF LightColor, COLORREF TextColor,
                                        TUniListColumn* Column) {
  // DT_NOPREFIX shows an ampersand in a caption as it is, rather than as an underline.
  UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  if (Column->TextAlign() == ultaCenter) fmt |= DT_CENTER;
  if (Column->TextAlign() == ultaRight) fmt |= DT_RIGHT;
  DrawEngraved(DC, Column->Caption(), Rc(Rect), fmt, LightColor, TextColor);
}

// ColumnContentWidths reserves this width for the arrow; it is at least 6 pixels, even if the
// glyph measures less.
int TCustomUniListView::SortArrowWidth(HDC DC) {
  HFONT m = MarlettFont(Font().Handle());
  HGDIOBJ old = SelectObject(DC, m);
  SIZE sz{0, 0};
  GetTextExtentPoint32W(DC, u"5", 1, &sz);
  SelectObject(DC, old);
  DeleteObject(m);
  return std::max<int>(6, sz.cx);
}

// Paints every part of the header itself, as WM_ERASEBKGND erases nothing. Columns are placed in
// content coordinates, and dx shifts them by the horizontal scroll offset into the window's.
void TCustomUniListView::PaintHeader(HDC DC) {
  if (!LayoutValid) Relayout();
  RebuildVisibleColumns();
  const int dx = -GetScrollOffset().X;
  RECT hr;
  GetClientRect(FHeaderWnd, &hr);
  const COLORREF F = GetSysColor(COLOR_BTNFACE), D = ShadeColor(F, -36), Lt = ShadeColor(F, 3),
                 T = ContrastingTextColor(F);
  const int top = hr.top, bottom = hr.bottom;
  FillRectCoords(DC, hr.left, bottom - 1, hr.right, bottom, D);
  FillRectCoords(DC, hr.left, bottom - 2, hr.right, bottom - 1, Lt);
  const int m = (top + bottom - 3) / 2;
  GradientFillVert(DC, hr.left, top, hr.right, m, ShadeColor(Lt, 3), F);
  GradientFillVert(DC, hr.left, m, hr.right, bottom - 2, ShadeColor(F, -3), ShadeColor(F, -6));
  HGDIOBJ oldFont = SelectObject(DC, Font().Handle());
  const bool groups = FHeaderGroupsVisible && HeaderGroupHeight() > 0;
  const int band = groups ? FHeaderGroupHeight : 0;
  const int n = static_cast<int>(VisibleColumns.size());
  // About six tenths of the way down: 24 for a header from 0 to 40. Separators between columns of
  // one group start here, so they do not cut through the group's caption.
  const int y0 = (4 * top + 6 * bottom + 5) / 10;
  int lastRight = hr.left;
  for (int i = 0; i < n; ++i) {
    auto* c = static_cast<TUniListColumn*>(VisibleColumns[i]);
    const int left = c->DisplayX + dx, right = left + c->DisplayWidth;
    const bool inGroup = FHeaderGroupsVisible && c->HeaderGroup();
    auto* prev = i > 0 ? static_cast<TUniListColumn*>(VisibleColumns[i - 1]) : nullptr;
    auto* next = i + 1 < n ? static_cast<TUniListColumn*>(VisibleColumns[i + 1]) : nullptr;
    const bool prevSame = inGroup && prev && prev->HeaderGroup() == c->HeaderGroup();
    const bool nextSame = inGroup && next && next->HeaderGroup() == c->HeaderGroup();
    FillRectCoords(DC, left, prevSame ? y0 : top + 1, left + 1, bottom - 2, Lt);
    // The last column's closing line lies one pixel further right. With right at 200 the dark line
    // fills pixel 200 instead of 199, and the fill after the loop starts at 201, beside it.
    const int r = right + (i == n - 1 ? 1 : 0);
    FillRectCoords(DC, r - 2, nextSame ? y0 : top + 1, r - 1, bottom - 2, Lt);
    FillRectCoords(DC, r - 1, nextSame ? y0 : top, r, bottom, D);
    if (c == FHotColumnHdr) {
      FillRectCoords(DC, left, bottom - 3, right, bottom - 1, kHotOrange);
      FillRectCoords(DC, left, bottom - 1, right, bottom, BlendColors(kHotOrange, D, 128));
    }
    // The first column of a run draws the group caption across the whole run. Only neighbours
    // count, so a group split by another column shows its caption once for each run.
    if (groups && inGroup && !prevSame) {
      int runRight = right;
      for (int j = i + 1; j < n; ++j) {
        auto* cj = static_cast<TUniListColumn*>(VisibleColumns[j]);
        if (cj->HeaderGroup() != c->HeaderGroup()) break;
        runRight = cj->DisplayX + dx + cj->DisplayWidth;
      }
      RECT gr{left + 4, top + 1, runRight - 4, top + band - 1};
      DrawEngraved(DC, c->HeaderGroup()->Caption(), gr, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX |
                   DT_END_ELLIPSIS, Lt, T);
    }
    TRect cap;
    HeaderCaptionRect(DC, c, hr, cap);
    if (c->ColumnSorting() == ucsUp || c->ColumnSorting() == ucsDown) {
      HFONT mf = MarlettFont(Font().Handle());
      HGDIOBJ o = SelectObject(DC, mf);
      const String glyph = c->ColumnSorting() == ucsUp ? u"5" : u"6";
      // The arrow goes into the strip that HeaderCaptionRect took off the caption's right end.
      RECT ar{cap.Right, cap.Top, right - 4, cap.Bottom};
      DrawEngraved(DC, glyph, ar, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, Lt, T);
      SelectObject(DC, o);
      DeleteObject(mf);
    }
    DrawHeaderText(DC, cap, Lt, T, c);
    lastRight = right;
  }
  // Covers the gradient right of the last column with the plain face colour but leaves the two
  // bottom lines.
  if (n > 0) FillRectCoords(DC, lastRight + 1, top, hr.right, bottom - 2, F);
  SelectObject(DC, oldFont);
}

// Gives the caption's place in the header window and returns false when no width is left; Rect is
// filled in either way. A column at 100, 80 wide and unscrolled, gets 104 to 176, or 104 to 164
// with an arrow 12 wide.
bool TCustomUniListView::HeaderCaptionRect(HDC DC, TUniListColumn* Column, const RECT& HeaderRect, TRect& Rect) {
  const int dx = -GetScrollOffset().X;
  const int left = Column->DisplayX + dx, right = left + Column->DisplayWidth;
  const bool groups = FHeaderGroupsVisible && HeaderGroupHeight() > 0;
  // Only a column in a group gives up the band at the top; the others use the full height.
  const int top = HeaderRect.top + (groups && Column->HeaderGroup() ? FHeaderGroupHeight : 0);
  Rect = TRect{left + 4, top + 1, right - 4, static_cast<int>(HeaderRect.bottom) - 2};
  if (Column->ColumnSorting() == ucsUp || Column->ColumnSorting() == ucsDown) {
    // The sort arrow takes the caption's right end.
    HFONT mf = MarlettFont(Font().Handle());
    HGDIOBJ o = SelectObject(DC, mf);
    const String glyph = Column->ColumnSorting() == ucsUp ? u"5" : u"6";
    SIZE sz{0, 0};
    GetTextExtentPoint32W(DC, glyph.c_str(), 1, &sz);
    SelectObject(DC, o);
    DeleteObject(mf);
    Rect.Right -= sz.cx;
  }
  return Rect.Right > Rect.Left;
}

// Returns the index of the visible column whose right edge can be dragged at this point of the
// header window, or -1. Y matters only for the group band.
int TCustomUniListView::DividerAt(int X, int Y) {
  if (!LayoutValid) return -1;
  RebuildVisibleColumns();
  const int x = X + GetScrollOffset().X;
  const int n = static_cast<int>(VisibleColumns.size());
  // The font height may be negative, hence the abs. A height of -12 gives 4, so up to 3 pixels on
  // either side of the edge count.
  const int tol = std::abs(Font().Height()) / 3;
  bool anySpring = false;
  for (void* p : VisibleColumns) anySpring |= static_cast<TUniListColumn*>(p)->Spring();
  auto col = [&](int i) { return static_cast<TUniListColumn*>(VisibleColumns[i]); };
  for (int i = 0; i < n; ++i) {
    const int edge = col(i)->DisplayX + col(i)->DisplayWidth;
    if (std::abs(x - edge) >= tol) continue;
    // Inside the band, columns of one group share one caption, so the edge between them is no
    // divider there, though it is one further down.
    if (FHeaderGroupsVisible && Y < HeaderGroupHeight() && i + 1 < n && col(i)->HeaderGroup() &&
        col(i)->HeaderGroup() == col(i + 1)->HeaderGroup())
      continue;
    const bool selfRes = col(i)->Resizeable();
    // The edge after the last column can be dragged only when no column springs, because the total
    // width may then change.
    const bool nextRes = i + 1 < n ? col(i + 1)->Resizeable() : !anySpring;
    if (selfRes || nextRes) {
      bool leftAny = false, rightAny = false;
      for (int j = 0; j <= i; ++j) leftAny |= col(j)->Resizeable();
      for (int j = i + 1; j < n; ++j) rightAny |= col(j)->Resizeable();
      // A drag needs a resizeable column on the left and, except at the free last edge, another on
      // the right to trade width with.
      if (leftAny && ((i == n - 1 && !anySpring) || rightAny)) return i;
      // A resizeable neighbour that cannot move makes this no divider at all.
      return -1;
    }
  }
  return -1;
}

// Moves the right edge of visible column k to X, in content coordinates. Without a spring column
// one column changes and the total with it; with one, width only passes from one side to the
// other. That second way needs the SaveWidth values DividerDrag stores.
void TCustomUniListView::ResizeColumnsTo(int k, int X) {
  const int n = static_cast<int>(VisibleColumns.size());
  if (k < 0 || k >= n) return;
  auto col = [&](int i) { return static_cast<TUniListColumn*>(VisibleColumns[i]); };
  bool anySpring = false;
  for (int i = 0; i < n; ++i) anySpring |= col(i)->Spring();
  if (!anySpring) {
    // Works from the current position, so each mouse move adds only the difference: an edge at 180
    // dragged to 200 widens a column of 80 to 100.
    const int divider = col(k)->DisplayX + col(k)->Width();
    if (X == divider) return;
    int target = 0;
    // The nearest resizeable column at or left of the divider takes the change.
    for (int i = k; i >= 0; --i)
      if (col(i)->Resizeable()) {
        target = i;
        break;
      }
    TUniListColumn* c = col(target);
    const int minW = c->Resizeable() ? c->MinWidth() : c->Width();
    const int w = std::max(minW, c->Width() + (X - divider));
    if (w != c->Width()) {
      c->FWidth = w;
      c->DisplayWidth = w;
      LayoutValid = true;
      InvalidateLayout();
      UpdateWindow(Handle());
      if (FHeaderWnd) UpdateWindow(FHeaderWnd);
    }
    return;
  }
  // Every move starts again from the widths at the start of the drag, so the result depends on X
  // alone and dragging back restores what was taken.
  for (int i = 0; i < n; ++i) col(i)->FWidth = std::max(2, col(i)->SaveWidth);
  int total = 0, left = 0, minL = 0, maxL = 0, minR = 0, maxR = 0;
  bool resL = false, resR = false;
  for (int i = 0; i < n; ++i) {
    TUniListColumn* c = col(i);
    total += c->SaveWidth;
    const int mn = c->Resizeable() ? c->MinWidth() : c->Width();
    if (i <= k) {
      left += c->SaveWidth;
      minL += mn;
      maxL += c->SaveWidth;
      resL |= c->Resizeable();
    } else {
      minR += mn;
      maxR += c->SaveWidth;
      resR |= c->Resizeable();
    }
  }
  // A side with a resizeable column may grow without its own limit. A side without one keeps its
  // saved sum as maximum, so it is never asked to take width.
  if (resL) maxL = 65535;
  if (resR) maxR = 65535;
  // t is the new sum of the widths up to column k, held so that neither side goes below its
  // minimum or above its maximum.
  int t = std::clamp(X, minL, std::max(minL, maxL));
  t = std::min(t, total - minR);
  t = std::max(t, total - maxR);
  // The columns nearest the divider shrink first, each down to its MinWidth, and the nearest
  // resizeable column across the divider gets all that was taken, so the total stays the same.
  if (t < left) {
    int d = left - t, taken = 0;
    for (int i = k; i >= 0 && d > 0; --i) {
      TUniListColumn* c = col(i);
      if (!c->Resizeable()) continue;
      int can = std::min(d, c->FWidth - c->MinWidth());
      if (can > 0) {
        c->FWidth -= can;
        d -= can;
        taken += can;
      }
    }
    for (int i = k + 1; i < n; ++i)
      if (col(i)->Resizeable()) {
        col(i)->FWidth += taken;
        break;
      }
  } else if (t > left) {
    // The same towards the right. With three columns of 100, a minimum of 30, k 0 and X 190, the
    // second gives 70 and the third 20, leaving 190, 30 and 80.
    int d = t - left, taken = 0;
    for (int i = k + 1; i < n && d > 0; ++i) {
      TUniListColumn* c = col(i);
      if (!c->Resizeable()) continue;
      int can = std::min(d, c->FWidth - c->MinWidth());
      if (can > 0) {
        c->FWidth -= can;
        d -= can;
        taken += can;
      }
    }
    for (int i = k; i >= 0; --i)
      if (col(i)->Resizeable()) {
        col(i)->FWidth += taken;
        break;
      }
  }
  LayoutValid = true;
  InvalidateLayout();
  // Paints at once rather than when the queue runs empty, so the columns keep up with the mouse.
  UpdateWindow(Handle());
  if (FHeaderWnd) UpdateWindow(FHeaderWnd);
}

// Runs a message loop of its own and returns when the drag is over: at a left button message, at
// the loss of the capture, when the header window goes away or at WM_QUIT.
void TCustomUniListView::DividerDrag(int Index) {
  HWND hw = FHeaderWnd;
  SetCapture(hw);
  for (void* p : VisibleColumns) {
    auto* c = static_cast<TUniListColumn*>(p);
    // The starting widths that ResizeColumnsTo goes back to at each move.
    c->SaveWidth = c->DisplayWidth;
  }
  ResizeColIndex = Index;
  ResizingColumns = true;
  // Ends the drag on every way out, an exception from a dispatched message included.
  struct TEnd {
    TCustomUniListView* V;
    HWND H;
    ~TEnd() {
      if (IsWindow(H) && GetCapture() == H) ReleaseCapture();
      V->ResizingColumns = false;
      V->ResizeColIndex = -1;
      V->UpdateScrollBars();
    }
  } end{this, hw};
  MSG msg;
  while (IsWindow(hw) && GetCapture() == hw) {
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r == -1) break;
    if (r == 0) {
      // The quit message has been taken from the queue here, so it is posted again for the outer
      // loop to end too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    switch (msg.message) {
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_RBUTTONDBLCLK:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
      // Keys and the other buttons are swallowed during the drag.
      case WM_MBUTTONDBLCLK: continue;
      case WM_MOUSEMOVE: {
        // With the capture the mouse may be left of or above the window: the signed cast reads
        // 0xFFF6 as -10, not 65526.
        POINT p{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(msg.lParam))),
                static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(msg.lParam)))};
        if (msg.hwnd != hw) {
          platform::win::ClientToScreen(msg.hwnd, &p);
          platform::win::ScreenToClient(hw, &p);
        }
        ResizeColumnsTo(Index, p.x + GetScrollOffset().X);
        continue;
      }
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK: return;
      default:
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
  }
}

void TCustomUniListView::SetHotColumnHdr(TUniListColumn* Column) {
  if (Column && !Column->Visible()) Column = nullptr;
  if (Column == FHotColumnHdr) return;
  FHotColumnHdr = Column;
  if (FHeaderWnd) InvalidateRect(FHeaderWnd, nullptr, FALSE);
}

// A press on a sortable column sets MouseMode 2 and PushColumn and takes the capture, moves keep
// that column hot only while the mouse is over it, and the release clicks it if it is still hot.
LRESULT TCustomUniListView::HeaderWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  const int x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(LParam)));
  const int y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(LParam)));
  auto columnAt = [&](int cx) -> TUniListColumn* {
    // The mouse position is in window coordinates, the columns in content coordinates. A column's
    // right edge already belongs to the next one.
    const int px = cx + GetScrollOffset().X;
    RebuildVisibleColumns();
    for (void* p : VisibleColumns) {
      auto* c = static_cast<TUniListColumn*>(p);
      if (px >= c->DisplayX && px < c->DisplayX + c->DisplayWidth) return c;
    }
    return nullptr;
  };
  auto inBand = [&](TUniListColumn* c, int cy) {
    return c && FHeaderGroupsVisible && c->HeaderGroup() && cy < HeaderGroupHeight();
  };
  switch (Msg) {
    case WM_CREATE: FHeaderWnd = Wnd; return 0;
    case WM_NCDESTROY:
      // A newer header window's handle is left alone.
      if (FHeaderWnd == Wnd) FHeaderWnd = nullptr;
      return DefWindowProcW(Wnd, Msg, WParam, LParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Wnd, &ps);
      try {
        PaintHeader(dc);
      } catch (...) {
        // BeginPaint needs its EndPaint even when the painting throws.
        EndPaint(Wnd, &ps);
        throw;
      }
      EndPaint(Wnd, &ps);
      return 0;
    }
    case WM_SETCURSOR:
      if (LayoutValid) {
        // This message carries no mouse position in its parameters, so the cursor is asked for it.
        POINT p;
        GetCursorPos(&p);
        platform::win::ScreenToClient(Wnd, &p);
        if (DividerAt(p.x, p.y) >= 0) {
          SetHotColumnHdr(nullptr);
          SetCursor(platform::vcl::CursorHandle(platform::vcl::crSizeWE));
          return 1;
        }
      }
      return DefWindowProcW(Wnd, Msg, WParam, LParam);
    case WM_MOUSEMOVE: {
      if (MouseMode == 2 && PushColumn) {
        if (GetCapture() == Wnd) {
          RECT c;
          GetClientRect(Wnd, &c);
          bool over = columnAt(x) == PushColumn && y >= 0 && y < c.bottom;
          SetHotColumnHdr(over ? PushColumn : nullptr);
        } else {
          // The capture went elsewhere during the press: the press is dropped without a click.
          MouseMode = 0;
          PushColumn = nullptr;
          InvalidateRect(Wnd, nullptr, FALSE);
        }
        return 0;
      }
      if (DividerAt(x, y) >= 0 || GetCapture() == Wnd) {
        SetHotColumnHdr(nullptr);
        return 0;
      }
      TUniListColumn* c = columnAt(x);
      if (c && !(IsColumnSortable(c) || IsColumnClickable(c))) c = nullptr;
      if (inBand(c, y)) c = nullptr;
      if (c != FHotColumnHdr && c) {
        // Leave tracking lasts for one WM_MOUSELEAVE only, so it is asked for again whenever
        // another column becomes hot; without it the highlight would stay after the mouse has
        // gone.
        TRACKMOUSEEVENT tme;
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = Wnd;
        TrackMouseEvent(&tme);
      }
      SetHotColumnHdr(c);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!LayoutValid) return 0;
      int d = DividerAt(x, y);
      if (d >= 0) {
        DividerDrag(d);
        return 0;
      }
      TUniListColumn* c = columnAt(x);
      if (c && inBand(c, y)) {
        SetHotColumnHdr(nullptr);
        return 0;
      }
      if (c && IsColumnSortable(c)) {
        PushColumn = c;
        MouseMode = 2;
        SetHotColumnHdr(c);
        SetCapture(Wnd);
        InvalidateRect(Wnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (GetCapture() == Wnd) ReleaseCapture();
      TUniListColumn* c = PushColumn;
      if (MouseMode == 2 && c) {
        const bool over = FHotColumnHdr == c;
        // The press is over before DoColumnClick runs, so whatever the click sets off finds no
        // column still pushed.
        MouseMode = 0;
        PushColumn = nullptr;
        InvalidateRect(Wnd, nullptr, FALSE);
        if (over) DoColumnClick(c);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      MouseMode = 0;
      PushColumn = nullptr;
      SetHotColumnHdr(nullptr);
      return 0;
    default: return DefWindowProcW(Wnd, Msg, WParam, LParam);
  }
}

// Returns the width each visible column needs for its caption and cells, in the order of
// VisibleColumns, or nothing outside the column layouts. Null Rows measures every item; otherwise
// only the given ones count, though the indent still comes from all items.
std::vector<int> TCustomUniListView::ColumnContentWidths(const std::vector<TCustomUniListItem*>* Rows) {
  std::vector<int> widths;
  if (!(FLayout == ullReport || FLayout == ullGrid) || VisibleColumnCount() == 0) return widths;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  int maxIndent = 0;
  for (void* p : FItems) maxIndent = std::max(maxIndent, static_cast<TCustomUniListItem*>(p)->GetIndent());
  const int pad = 2 * GetLayoutMetric(dc, 1);
  const int indent = IndentLength();
  const int arrow = SortArrowWidth(dc);
  for (void* p : VisibleColumns) {
    auto* c = static_cast<TUniListColumn*>(p);
    SIZE sz{0, 0};
    GetTextExtentPoint32W(dc, c->Caption().c_str(), static_cast<int>(c->Caption().size()), &sz);
    // Any column that can be sorted gets room for the arrow, even while it shows none, so sorting
    // does not cut its caption.
    widths.push_back(sz.cx + 11 + (c->ColumnSorting() != ucsDisabled ? arrow : 0));
  }
  auto measure = [&](TCustomUniListItem* it) {
    for (size_t i = 0; i < VisibleColumns.size(); ++i) {
      TPoint sz{0, 0};
      MeasureCellText(dc, it, sz, 10000, false, static_cast<TUniListColumn*>(VisibleColumns[i]));
      // The first column allows for the deepest indent on every row. A text of 60 with pad 4,
      // depth 2 and a step of 16 needs 97 there and 65 in another column.
      int w = sz.X + pad + 1 + (i == 0 ? maxIndent * indent : 0);
      widths[i] = std::max(widths[i], w);
    }
  };
  if (Rows) {
    for (TCustomUniListItem* it : *Rows) measure(it);
  } else {
    for (void* ip : FItems) measure(static_cast<TCustomUniListItem*>(ip));
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return widths;
}

void TCustomUniListView::BalanceColumns() {
  const std::vector<int> widths = ColumnContentWidths();
  if (widths.empty()) return;
  BeginUpdate();
  for (size_t i = 0; i < VisibleColumns.size(); ++i)
    static_cast<TUniListColumn*>(VisibleColumns[i])->SetWidth(widths[i]);
  LayoutValid = false;
  EndUpdate();
}

// Only widens columns, and only into room the view has left. Contents must match VisibleColumns
// one to one, as ColumnContentWidths returns it; any other size changes nothing.
void TCustomUniListView::GrowColumnsIntoRoom(const std::vector<int>& Contents) {
  if (!(FLayout == ullReport || FLayout == ullGrid) || Contents.size() != VisibleColumns.size()) return;
  if (!LayoutValid) Relayout();
  TRect avail;
  GetAvailableRect(avail);
  int room = avail.Width();
  // Room for the vertical scroll bar when the rows need one.
  if (ContentSize.Y > avail.Height() && FVertSBVisibility != sbvNever) room -= GetSystemMetrics(SM_CXVSCROLL);
  std::vector<int> lack(Contents.size(), 0);
  int64_t lacking = 0;
  for (size_t i = 0; i < VisibleColumns.size(); ++i) {
    const int w = static_cast<TUniListColumn*>(VisibleColumns[i])->Width();
    room -= w;
    // A column already wide enough lacks 0 and does not take part.
    lack[i] = std::max(0, Contents[i] - w);
    lacking += lack[i];
  }
  if (room <= 0 || lacking == 0) return;
  // Short of room, the room is shared out evenly, the columns that lack less
  // than their share first: one very long text (a name of hundreds of
  // characters) then takes what is left over, not the room the short
  // columns need to be read.
  std::vector<size_t> order;
  for (size_t i = 0; i < lack.size(); ++i)
    if (lack[i] > 0) order.push_back(i);
  // The stable sort serves columns that lack the same amount from left to right.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lack[a] < lack[b]; });
  std::vector<int> grow(lack.size(), 0);
  int64_t left = room;
  for (size_t k = 0; k < order.size(); ++k) {
    // What a column does not use goes to those after it. With room 100 and lacks of 10, 30 and 200
    // the shares are 33, 45 and 60, so the columns grow by 10, 30 and 60. The last divisor is 1,
    // so no rounding remainder is lost.
    const int64_t share = left / static_cast<int64_t>(order.size() - k);
    grow[order[k]] = static_cast<int>(std::min<int64_t>(lack[order[k]], share));
    left -= grow[order[k]];
  }
  BeginUpdate();
  for (size_t i = 0; i < VisibleColumns.size(); ++i) {
    if (grow[i] == 0) continue;
    auto* c = static_cast<TUniListColumn*>(VisibleColumns[i]);
    c->SetWidth(c->Width() + grow[i]);
  }
  LayoutValid = false;
  EndUpdate();
}

}  // namespace uni
