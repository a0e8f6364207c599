#include "platform/vcl/vcl_memo.h"

#include <algorithm>

namespace platform::vcl {

using namespace platform::win;

TMemo::TMemo(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 89);
  SetTabStop(true);
  SetColor(clWindow);
  Cursor = crIBeam;
  FLines.OnChange = [this](TObject*) {
    if (FUpdating) return;
    FLine = std::min(FLine, std::max(0, FLines.Count() - 1));
    FCol = FLines.Count() ? std::min(FCol, static_cast<int>(FLines[FLine].size())) : 0;
    Invalidate();
    if (OnChange) OnChange(this);
  };
}

String TMemo::Text() const {
  String r;
  for (int i = 0; i < FLines.Count(); ++i) {
    if (i) r += u"\r\n";
    r += FLines[i];
  }
  return r;
}

void TMemo::SetText(const String& v) {
  if (v == Text()) return;
  FLines.SetText(v);
  // A text ending in a line break has an empty last line.
  if (!v.empty() && (v.back() == u'\n' || v.back() == u'\r')) FLines.Add(u"");
}

int TMemo::Length() const {
  int n = 0;
  for (int i = 0; i < FLines.Count(); ++i) n += static_cast<int>(FLines[i].size());
  return n;
}

void TMemo::SetCaretPos(const TPoint& p) {
  if (FLines.Count() == 0) {
    FLine = FCol = 0;
    return;
  }
  FLine = std::clamp(p.Y, 0, FLines.Count() - 1);
  FCol = std::clamp(p.X, 0, static_cast<int>(FLines[FLine].size()));
  KeepCaretVisible();
  Invalidate();
}

void TMemo::Edited() {
  FUpdating = false;
  KeepCaretVisible();
  Invalidate();
  if (OnChange) OnChange(this);
}

void TMemo::Insert(const String& s) {
  if (ReadOnly) return;
  FUpdating = true;
  if (FLines.Count() == 0) FLines.Add(u"");
  String line = FLines[FLine];
  if (s == u"\r\n") {
    FLines.SetStrings(FLine, line.substr(0, static_cast<size_t>(FCol)));
    FLines.Insert(FLine + 1, line.substr(static_cast<size_t>(FCol)));
    ++FLine;
    FCol = 0;
  } else {
    String ins = s;
    if (MaxLength > 0)
      ins.resize(static_cast<size_t>(std::clamp(MaxLength - Length(), 0, static_cast<int>(ins.size()))));
    if (ins.empty()) {
      FUpdating = false;
      return;
    }
    line.insert(static_cast<size_t>(FCol), ins);
    FLines.SetStrings(FLine, line);
    FCol += static_cast<int>(ins.size());
  }
  Edited();
}

int TMemo::LineHeight() { return Canvas().TextHeight(u"Wg"); }

void TMemo::KeepCaretVisible() {
  if (!HandleAllocated()) return;
  int rows = std::max(1, (ClientHeight() - 4) / std::max(1, LineHeight()));
  if (FLine < FTopLine) FTopLine = FLine;
  if (FLine >= FTopLine + rows) FTopLine = FLine - rows + 1;
}

void TMemo::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (WantTabs ? DLGC_WANTTAB : 0) |
                 (WantReturns && m.WParam == VK_RETURN ? DLGC_WANTALLKEYS : 0);
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(); break;
    case WM_KEYDOWN: {
      TCustomControl::Dispatch(m);
      if (m.WParam == 0 || FLines.Count() == 0) return;
      bool ctrl = GetKeyState(VK_CONTROL) < 0;
      int len = static_cast<int>(FLines[FLine].size());
      switch (m.WParam) {
        case VK_LEFT:
          if (FCol > 0)
            SetCaretPos({FCol - 1, FLine});
          else if (FLine > 0)
            SetCaretPos({static_cast<int>(FLines[FLine - 1].size()), FLine - 1});
          break;
        case VK_RIGHT:
          if (FCol < len)
            SetCaretPos({FCol + 1, FLine});
          else if (FLine + 1 < FLines.Count())
            SetCaretPos({0, FLine + 1});
          break;
        case VK_UP: SetCaretPos({FCol, FLine - 1}); break;
        case VK_DOWN: SetCaretPos({FCol, FLine + 1}); break;
        case VK_HOME: SetCaretPos({0, ctrl ? 0 : FLine}); break;
        case VK_END: SetCaretPos(ctrl ? TPoint{1 << 30, FLines.Count() - 1} : TPoint{len, FLine}); break;
        case VK_DELETE:
          if (ReadOnly) break;
          FUpdating = true;
          if (FCol < len) {
            FLines.SetStrings(FLine, FLines[FLine].substr(0, static_cast<size_t>(FCol)) +
                                         FLines[FLine].substr(static_cast<size_t>(FCol) + 1));
          } else if (FLine + 1 < FLines.Count()) {
            FLines.SetStrings(FLine, FLines[FLine] + FLines[FLine + 1]);
            FLines.Delete(FLine + 1);
          }
          Edited();
          break;
      }
      return;
    }
    case WM_CHAR: {
      TCustomControl::Dispatch(m);
      auto ch = static_cast<char16_t>(m.WParam);
      if (ch == 0 || ReadOnly) return;
      if (ch == u'\r') {
        if (WantReturns) Insert(u"\r\n");
      } else if (ch == u'\t') {
        if (WantTabs) Insert(u"\t");
      } else if (ch == 8) {
        if (FLines.Count() == 0) return;
        FUpdating = true;
        if (FCol > 0) {
          FLines.SetStrings(FLine, FLines[FLine].substr(0, static_cast<size_t>(FCol) - 1) +
                                       FLines[FLine].substr(static_cast<size_t>(FCol)));
          --FCol;
        } else if (FLine > 0) {
          FCol = static_cast<int>(FLines[FLine - 1].size());
          FLines.SetStrings(FLine - 1, FLines[FLine - 1] + FLines[FLine]);
          FLines.Delete(FLine);
          --FLine;
        }
        Edited();
      } else if (ch >= 0x20 && ch != 0x7F) {
        Insert(String(1, ch));
      }
      return;
    }
    case WM_LBUTTONDOWN: {
      TCustomControl::Dispatch(m);
      int line = FTopLine + (GET_Y_LPARAM(m.LParam) - 2) / std::max(1, LineHeight());
      if (FLines.Count() == 0) return;
      line = std::clamp(line, 0, FLines.Count() - 1);
      const String& s = FLines[line];
      int col = 0, x = GET_X_LPARAM(m.LParam) - 3;
      while (col < static_cast<int>(s.size()) &&
             Canvas().TextWidth(s.substr(0, static_cast<size_t>(col) + 1)) - Canvas().TextWidth(s.substr(col, 1)) / 2 <
                 x)
        ++col;
      SetCaretPos({col, line});
      return;
    }
  }
  TCustomControl::Dispatch(m);
}

bool TMemo::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  FTopLine = std::clamp(FTopLine - WheelDelta / WHEEL_DELTA * 3, 0, std::max(0, FLines.Count() - 1));
  Invalidate();
  return true;
}

void TMemo::Paint() {
  TRect r{0, 0, Width(), Height()};
  Canvas().Brush().SetColor(Enabled() ? Color() : clBtnFace);
  Canvas().FillRect(r);
  RECT rc = ToRECT(r);
  DrawEdge(Canvas().Handle(), &rc, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  IntersectClipRect(Canvas().Handle(), rc.left, rc.top, rc.right, rc.bottom);
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  int lh = LineHeight();
  for (int i = FTopLine, y = rc.top + 1; i < FLines.Count() && y < rc.bottom; ++i, y += lh) {
    TRect line{rc.left + 1, y, rc.right, y + lh};
    Canvas().DrawText(FLines[i], line, DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
  }
  if (Focused()) {
    String before = FLines.Count() ? FLines[FLine].substr(0, static_cast<size_t>(FCol)) : String();
    int x = rc.left + 1 + Canvas().TextWidth(before), y = rc.top + 1 + (FLine - FTopLine) * lh;
    Canvas().Pen().SetColor(clWindowText);
    Canvas().MoveTo(x, y);
    Canvas().LineTo(x, y + lh);
  }
}

}  // namespace platform::vcl
