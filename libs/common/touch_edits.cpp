#include "libs/common/touch_edits.h"

#include "libs/common/ui_sys.h"

namespace common {

using namespace platform::vcl;
using namespace platform::win;

void TTouchEdit::SetEmptyText(const String& Value) {
  if (FEmptyText == Value) return;
  FEmptyText = Value;
  Invalidate();
}

void TTouchEdit::WndProc(TMessage& Message) {
  TEdit::WndProc(Message);
  if (!HandleAllocated()) return;
  switch (Message.Msg) {
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case CM_ENABLEDCHANGED:  // the border's colours depend on it as well
      RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME); break;
    case WM_PAINT:
      if (GetTextLen() == 0 && !FEmptyText.empty() && !Focused()) PaintPlaceholder();
      break;
    case WM_NCPAINT:
      if (BorderStyle() != TBorderStyle::bsNone)
        PaintBorder(Message.WParam > 1 ? reinterpret_cast<HRGN>(Message.WParam) : nullptr);
      break;
  }
}

void TTouchEdit::PaintPlaceholder() {
  HDC dc = GetDC(Handle());
  LOGFONTW lf{};
  GetObjectW(Font().Handle(), sizeof(lf), &lf);
  lf.lfItalic = 1;
  HFONT italic = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, italic);
  SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  SetBkMode(dc, TRANSPARENT);
  RECT r;
  GetClientRect(Handle(), &r);
  r.left += 2;
  r.right -= 2;
  r.bottom -= 1;
  DrawTextW(dc, FEmptyText.c_str(), static_cast<int>(FEmptyText.size()), &r,
            0x20 /*single line*/ | 0x4 /*vcentre*/ | DT_EDITCONTROL | DT_END_ELLIPSIS);
  SelectObject(dc, old);
  DeleteObject(italic);
  ReleaseDC(Handle(), dc);
}

void TTouchEdit::PaintBorder(HRGN UpdateRgn) {
  const COLORREF back = Parent() ? platform::vcl::ColorToRGB(Parent()->Color()) : GetSysColor(COLOR_BTNFACE);
  HDC dc = GetWindowDC(Handle());
  RECT wr, cr;
  GetWindowRect(Handle(), &wr);
  GetClientRect(Handle(), &cr);
  POINT origin{0, 0};
  platform::win::ClientToScreen(Handle(), &origin);
  // Window coordinates of the DC; drawing below happens in client coordinates.
  const int ox = origin.x - wr.left, oy = origin.y - wr.top;
  if (UpdateRgn) {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(r, UpdateRgn, nullptr, RGN_COPY);
    OffsetRgn(r, -wr.left, -wr.top);
    SelectClipRgn(dc, r);
    DeleteObject(r);
  }
  ExcludeClipRect(dc, ox + cr.left, oy + cr.top, ox + cr.right, oy + cr.bottom);
  SetViewportOrgEx(dc, ox, oy, nullptr);
  // O: the window rectangle, I: the client rectangle grown by one, both in client coordinates.
  const RECT O{wr.left - origin.x, wr.top - origin.y, wr.right - origin.x, wr.bottom - origin.y};
  const RECT I{cr.left - 1, cr.top - 1, cr.right + 1, cr.bottom + 1};
  COLORREF frame, top, bottom;
  if (Enabled() && Focused()) {
    frame = GetFocusColor();
    top = bottom = MixColors(frame, back, 128);
  } else if (Enabled()) {
    frame = ShadeColorBy(MixColors(back, GetSysColor(COLOR_WINDOW), 128), -80);
    top = ShadeColorBy(back, -8);
    bottom = ShadeColorBy(back, 24);
  } else {
    frame = ShadeColorBy(GetSysColor(COLOR_BTNFACE), -16);
    top = bottom = back;
  }
  FrameRectCoords(dc, I.left, I.top, I.right, I.bottom, frame);
  DrawGradientFrame(dc, O.left, O.top, O.right, O.bottom, top, bottom);
  const int r = O.right - 1, b = O.bottom - 1;
  SetPixel(dc, O.left + 1, O.top + 1, MixColors(top, frame, 128));
  SetPixel(dc, r - 1, O.top + 1, MixColors(top, frame, 128));
  SetPixel(dc, O.left, O.top, MixColors(back, top, 192));
  SetPixel(dc, r, O.top, MixColors(back, top, 192));
  SetPixel(dc, O.left + 1, b - 1, MixColors(bottom, frame, 128));
  SetPixel(dc, r - 1, b - 1, MixColors(bottom, frame, 128));
  SetPixel(dc, O.left, b, MixColors(back, bottom, 192));
  SetPixel(dc, r, b, MixColors(back, bottom, 192));
  ReleaseDC(Handle(), dc);
}

}  // namespace common
