#include "libs/uni/src/uni_popupanim.h"

#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

TAnimationBitmapFactory CreateAnimationBitmap = [](HDC DC, int Width, int Height) {
  return CreateCompatibleBitmap(DC, Width, Height);
};

namespace {

struct TAnimation {
  HWND Wnd = nullptr;
  bool Running = false;
  bool Fade = false;
  TUBAnimationDirection Direction = 0;
  uint32_t Duration = 0;
  uint32_t StartTick = 0, LastTick = 0;
  int StartValue = 0, LastValue = 0;
  RECT ScreenClientRect;
  POINT LastPos;
  HDC WndDC = nullptr;
  HBITMAP Bitmap = nullptr;
  HGDIOBJ OldBitmap = nullptr;
  HDC MemDC = nullptr;
  int Width = 0, Height = 0;
};

thread_local TAnimation gAnim;

int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  long long half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

void ReleaseResources() {
  TAnimation& a = gAnim;
  if (a.MemDC) {
    if (a.OldBitmap) SelectObject(a.MemDC, a.OldBitmap);
    DeleteDC(a.MemDC);
  }
  if (a.Bitmap) DeleteObject(a.Bitmap);
  if (a.WndDC) ReleaseDC(a.Wnd, a.WndDC);
  a.MemDC = nullptr;
  a.OldBitmap = nullptr;
  a.Bitmap = nullptr;
  a.WndDC = nullptr;
}

// The window's DC again after its region or visibility changed, so that
// drawing reaches what is shown now.
void RefreshWindowDC() {
  TAnimation& a = gAnim;
  if (a.WndDC) ReleaseDC(a.Wnd, a.WndDC);
  a.WndDC = GetWindowDC(a.Wnd);
}

void ShowNoActivate(HWND Wnd) {
  SetWindowPos(Wnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_SHOWWINDOW |
                   SWP_ASYNCWINDOWPOS);
}

}  // namespace

bool StartPopupAnimation(HWND Wnd, bool Fade, TUBAnimationDirection Direction) {
  if (gAnim.Running) EndPopupAnimation();
  TAnimation& a = gAnim;
  a = TAnimation{};
  a.Wnd = Wnd;
  RECT wr;
  GetWindowRect(Wnd, &wr);
  a.Width = wr.right - wr.left;
  a.Height = wr.bottom - wr.top;
  a.WndDC = GetWindowDC(Wnd);
  if (a.WndDC) a.MemDC = CreateCompatibleDC(a.WndDC);
  if (a.MemDC) a.Bitmap = CreateAnimationBitmap(a.WndDC, a.Width, a.Height);
  if (!a.WndDC || !a.MemDC || !a.Bitmap) {
    // Without its image the window cannot be animated: show it as it is,
    // rather than losing the popup (and with it the whole menu).
    ReleaseResources();
    a = TAnimation{};
    ShowNoActivate(Wnd);
    return false;
  }
  a.OldBitmap = SelectObject(a.MemDC, a.Bitmap);
  SendMessageW(Wnd, WM_PRINT, reinterpret_cast<WPARAM>(a.MemDC),
               PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
  a.Fade = Fade;
  a.Direction = Direction;
  if (Fade) {
    SetWindowLongW(Wnd, GWL_EXSTYLE, GetWindowLongW(Wnd, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_LAYERED));
    SetLayeredWindowAttributes(Wnd, 0, 40, LWA_ALPHA);
    a.Duration = 175;
    a.StartValue = 40;
  } else {
    a.Duration = 150;
    a.StartValue = 0;
    SetWindowRgn(Wnd, CreateRectRgn(0, 0, 0, 0), FALSE);
  }
  a.LastValue = a.StartValue;
  GetClientRect(Wnd, &a.ScreenClientRect);
  MapWindowPoints(Wnd, nullptr, reinterpret_cast<POINT*>(&a.ScreenClientRect), 2);
  GetCursorPos(&a.LastPos);
  a.StartTick = a.LastTick = GetTickCount();
  a.Running = true;
  ShowNoActivate(Wnd);
  RefreshWindowDC();
  return true;
}

void StepPopupAnimation() {
  TAnimation& a = gAnim;
  if (!a.Running) return;
  uint32_t now = GetTickCount();
  if (now - a.LastTick < 10) return;
  a.LastTick = now;
  uint32_t t = now - a.StartTick;
  if (t < a.Duration) {
    int v = static_cast<int>(t * 255 / a.Duration) + a.StartValue;
    if (v >= 0 && v <= 254) {
      POINT p;
      GetCursorPos(&p);
      bool moved = !(p == a.LastPos);
      a.LastPos = p;
      if (moved && PtInRect(&a.ScreenClientRect, p)) {
        EndPopupAnimation();
        return;
      }
      if (v > a.LastValue) {
        a.LastValue = v;
        if (a.Fade) {
          SetLayeredWindowAttributes(a.Wnd, 0, static_cast<BYTE>(v), LWA_ALPHA);
        } else {
          int W = a.Width, H = a.Height, dx = 0, dy = 0;
          if (a.Direction & ubadDown)
            dy = MulDivRound(H, v, 255) - H;
          else if (a.Direction & ubadUp)
            dy = H - MulDivRound(H, v, 255);
          if (a.Direction & ubadRight)
            dx = MulDivRound(W, v, 255) - W;
          else if (a.Direction & ubadLeft)
            dx = W - MulDivRound(W, v, 255);
          SetWindowRgn(a.Wnd, CreateRectRgn(dx, dy, dx + W, dy + H), FALSE);
          RefreshWindowDC();
          BitBlt(a.WndDC, dx, dy, W, H, a.MemDC, 0, 0, SRCCOPY);
        }
      }
      return;
    }
  }
  EndPopupAnimation();
}

bool IsPopupAnimating() { return gAnim.Running; }

HWND AnimatedPopupWindow() { return gAnim.Running ? gAnim.Wnd : nullptr; }

void FinishPopupAnimation(HWND Wnd) {
  if (gAnim.Running && (!Wnd || Wnd == gAnim.Wnd)) EndPopupAnimation();
}

void EndPopupAnimation() {
  TAnimation& a = gAnim;
  if (!a.Running) return;
  a.Running = false;
  HWND wnd = a.Wnd;
  if (IsWindow(wnd)) {
    if (a.Fade)
      SetWindowLongW(wnd, GWL_EXSTYLE, GetWindowLongW(wnd, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_LAYERED));
    else
      SetWindowRgn(wnd, nullptr, FALSE);
    RefreshWindowDC();
    BitBlt(a.WndDC, 0, 0, a.Width, a.Height, a.MemDC, 0, 0, SRCCOPY);
  }
  ReleaseResources();
  a.Wnd = nullptr;
  if (IsWindow(wnd)) SendNotifyMessageW(wnd, WM_POPUPANIMATIONDONE, 0, 0);
}

}  // namespace uni
