// The drag manager: a drag runs its own loop on a captured helper window
// until the button is released, Escape is pressed or the capture is lost,
// as the system's own capture loops do.
#include <cstdlib>

#include "platform/vcl/vcl_controls.h"

namespace platform::vcl {

using namespace platform::win;

namespace {

struct TDrag {
  TControl* Source = nullptr;
  TControl* Target = nullptr;
  bool Accepted = false;
  bool Started = false;  // past the threshold
  bool Running = false;
  TPoint Origin;
  TPoint Last;  // the pointer's latest position
  int Threshold = 0;
};
TDrag* gDrag = nullptr;

// Where the pointer was when the message being handled was sent (queued
// input may be ahead of it).
TPoint MessagePos() {
  DWORD p = GetMessagePos();
  return TPoint{GET_X_LPARAM(p), GET_Y_LPARAM(p)};
}

// Tells the target under the pointer about the drag and asks it to accept.
void MoveDrag(TDrag& d, const TPoint& pos) {
  TControl* target = FindDragTarget(pos);
  if (target != d.Target) {
    if (d.Target) {
      TPoint c = d.Target->ScreenToClient(pos);
      bool ignored = false;
      d.Target->DragOver(d.Source, c.X, c.Y, TDragState::dsDragLeave, ignored);
    }
    d.Target = target;
    d.Accepted = false;
    if (target) {
      TPoint c = target->ScreenToClient(pos);
      target->DragOver(d.Source, c.X, c.Y, TDragState::dsDragEnter, d.Accepted);
    }
  } else if (target) {
    TPoint c = target->ScreenToClient(pos);
    d.Accepted = false;
    target->DragOver(d.Source, c.X, c.Y, TDragState::dsDragMove, d.Accepted);
  }
  SetCursor(CursorHandle(d.Accepted ? d.Source->DragCursor : crNoDrop));
}

}  // namespace

TControl* FindDragTarget(const TPoint& screen, bool allowDisabled) {
  TWinControl* w = FindVCLWindow(screen);
  if (!w) return nullptr;
  TPoint c = w->ScreenToClient(screen);
  TControl* g = w->ControlAtPos(c, allowDisabled);
  return g && !dynamic_cast<TWinControl*>(g) ? g : w;
}

bool TControl::Dragging() const { return gDrag && gDrag->Source == this; }

void TControl::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  Accept = static_cast<bool>(OnDragOver);  // without a handler nothing is accepted
  if (OnDragOver) OnDragOver(this, Source, X, Y, State, Accept);
}

void TControl::DragDrop(TObject* Source, int X, int Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::EndDrag(bool Drop) {
  if (!gDrag || gDrag->Source != this) return;
  if (!Drop) gDrag->Accepted = false;
  gDrag->Running = false;
}

void TControl::BeginDrag(bool Immediate, int Threshold) {
  if (gDrag) return;  // one drag at a time
  TDrag d;
  d.Source = this;
  d.Origin = MessagePos();
  d.Threshold = Threshold >= 0 ? Threshold : GetSystemMetrics(SM_CXDRAG);
  d.Last = d.Origin;
  d.Running = true;
  gDrag = &d;
  HWND window = AllocateHWnd([](TMessage&) {});
  SetCapture(window);
  auto start = [&] {
    d.Started = true;
    if (OnStartDrag) OnStartDrag(this);
    MoveDrag(d, d.Last);
  };
  auto finish = [&] {
    if (GetCapture() == window) ReleaseCapture();
    DeallocateHWnd(window);
    gDrag = nullptr;
  };
  try {
    if (Immediate) start();
    MSG msg;
    while (d.Running && GetCapture() == window && GetMessageW(&msg, nullptr, 0, 0)) {
      TPoint pos{msg.pt.x, msg.pt.y};
      if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) d.Last = pos;
      switch (msg.message) {
        case WM_MOUSEMOVE:
          if (!d.Started) {
            if (std::abs(pos.X - d.Origin.X) > d.Threshold || std::abs(pos.Y - d.Origin.Y) > d.Threshold) start();
          } else {
            MoveDrag(d, pos);
          }
          break;
        case WM_LBUTTONUP:
          if (d.Started) MoveDrag(d, pos);
          d.Running = false;
          break;
        case WM_RBUTTONDOWN:
          d.Accepted = false;
          d.Running = false;
          break;
        case WM_KEYDOWN:
          if (msg.wParam == VK_ESCAPE) {
            d.Accepted = false;
            d.Running = false;
          }
          break;
        case WM_KEYUP:
        case WM_CHAR:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONUP: break;  // input belongs to the drag while it runs
        default:
          if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            d.Running = false;
            break;
          }
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (!d.Started) {
    // Pressed and released without moving: an ordinary click.
    if (ControlStyle & csClickEvents) Click();
    return;
  }
  TControl* target = d.Accepted ? d.Target : nullptr;
  TPoint pos = d.Last;
  if (!target && d.Target) {
    // Nothing is dropped where the pointer is: that control is left, and
    // told, so that no drop mark or preview stays behind.
    TPoint c = d.Target->ScreenToClient(pos);
    bool ignored = false;
    d.Target->DragOver(this, c.X, c.Y, TDragState::dsDragLeave, ignored);
    d.Target->DragCanceled();
  }
  if (target) {
    TPoint c = target->ScreenToClient(pos);
    target->DragDrop(this, c.X, c.Y);
  }
  if (OnEndDrag) {
    TPoint c = target ? target->ScreenToClient(pos) : TPoint{0, 0};
    OnEndDrag(this, target, c.X, c.Y);
  }
}

}  // namespace platform::vcl
