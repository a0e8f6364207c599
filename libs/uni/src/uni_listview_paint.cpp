// Painting of the list view: palette, rows, cells, glyphs, empty text and drop mark.
#include "libs/uni/src/uni_listview.h"

#include <algorithm>

#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

namespace {

int ListViewPixelsPerInch(const TCustomUniListView* View) {
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(View);
  return form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
}

}  // namespace

COLORREF TCustomUniListView::GetColor(int Kind) {
  const COLORREF c = ColorToRGB(Color());
  switch (Kind) {
    case 1: return ColorToRGB(Font().Color());
    case 2: return GetSysColor(COLOR_HIGHLIGHTTEXT);
    case 3: return FAlternateRowColor ? ShadeColor(c, 4) : c;
    case 4: return FAlternateRowColor ? ShadeColor(c, -4) : c;
    case 5: return BlendColors(GetSelectionColor(), c, 32);
    case 6:
      return IsFocusedOrEditing() ? GetSelectionColor()
                                  : BlendColors(c, DesaturateColor(GetSelectionColor(), 96), 64);
    case 7: return ShadeColor(c, -12);
    default: return 0;
  }
}

void TCustomUniListView::DrawCellText(HDC DC, const TRect& Rect, const TUniTextAttributes& Attributes,
                                      TUniListColumn* Column, TCustomUniListItem* Item) {
  String text;
  Item->GetText(Column, false, text);
  if (text.empty()) return;
  UINT fmt;
  switch (GetCellEditKind(Item, Column)) {
    case 2: fmt = DT_NOPREFIX | DT_WORDBREAK; break;
    case 1: fmt = DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS; break;
    default: fmt = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS; break;
  }
  RECT r = Rc(Rect);
  if (FCutProbe && FCutProbe->Item == Item && FCutProbe->Column == Column) {
    // Measured as it is drawn: the same font, rectangle and breaking.
    if (fmt & DT_WORDBREAK) {
      RECT need{r.left, r.top, r.right, r.top};
      DrawTextW(DC, text.c_str(), static_cast<int>(text.size()), &need, fmt | DT_CALCRECT);
      FCutProbe->Cut = need.bottom - need.top > r.bottom - r.top || need.right - need.left > r.right - r.left;
    } else {
      SIZE whole{0, 0};
      GetTextExtentPoint32W(DC, text.c_str(), static_cast<int>(text.size()), &whole);
      FCutProbe->Cut = whole.cx > r.right - r.left;
    }
    return;
  }
  DrawTextWithEffect(DC, text.c_str(), static_cast<int>(text.size()), r, fmt, Attributes);
}

void TCustomUniListView::PaintExpandGlyph(HDC DC, const TRect& Rect, int Glyph, const TUniTextAttributes& A) {
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  const int s = (tm.tmHeight + 2) / 4, t = s / 2;
  const int cx = (Rect.Left + Rect.Right) / 2, cy = (Rect.Top + Rect.Bottom) / 2;
  POINT p[3];
  switch (Glyph) {
    case 1:
      p[0] = {cx + s - t, cy};
      p[1] = {cx - t, cy + s};
      p[2] = {cx - t, cy - s};
      break;
    case 2:
      p[0] = {cx, cy - t + s};
      p[1] = {cx - s, cy - t};
      p[2] = {cx + s, cy - t};
      break;
    case 3: {
      const int u = s / 3, v = (3 * s + 2) / 4, m = cy - u;
      p[0] = {cx + v - u, m - v};
      p[1] = {cx + v - u, m + v};
      p[2] = {cx - u - v, m + v};
      break;
    }
    default: return;
  }
  DrawPolygonWithEffect(DC, p, 3, A);
}

void TCustomUniListView::PaintCell(HDC DC, const TRect& CellRect, TCustomUniListItem* Item, TUniListColumn* Column,
                                   TUniTextAttributes& Attributes, COLORREF BkColor, bool /*Focused*/) {
  const int imgPos = Item->GetImagePosition(Column);
  const TUniListTextAlign align = GetCellTextAlign(Item, Column);
  const int kind = GetCellEditKind(Item, Column);
  DrawCellBackground(DC, CellRect, BkColor, Column, Item);
  const bool vertList = FLayout == ullListVert || FLayout == ullReport || FLayout == ullGrid;
  const int indent = (vertList && (!Column || Column == FMainColumn)) ? Item->GetIndent() : 0;
  TRect cell = CellRect;
  TRect content{cell.Left + indent * FIndentLength, cell.Top, cell.Right, cell.Bottom};
  TUniTextAttributes attrs = Attributes;
  COLORREF bk = BkColor;
  // Focused includes the cell's own editor: the frame stays while it edits.
  if (FLayout == ullGrid && VisibleColumnCount() > 0 && Enabled() && IsFocusedOrEditing() &&
      Item == FFocusedItem && (Item->Span() || Column == FFocusedColumn) &&
      CanEdit(Item, Item->Span() ? nullptr : Column)) {
    TRect f = content;
    FrameRectColor(DC, Rc(f), GetSysColor(COLOR_WINDOWFRAME));
    f = TRect{f.Left + 1, f.Top + 1, f.Right - 1, f.Bottom - 1};
    if (ViewState & vsEditing) {
      bk = GetSysColor(COLOR_WINDOW);
      FillRectColor(DC, Rc(f), bk);
    } else {
      bk = BlendColors(GetSelectionColor(), GetSysColor(COLOR_WINDOW), 16);
      FrameRectColor(DC, Rc(f), BlendColors(GetSelectionColor(), bk, 64));
      f = TRect{f.Left + 1, f.Top + 1, f.Right - 1, f.Bottom - 1};
      FillRectColor(DC, Rc(f), bk);
    }
    attrs.TextColor = ContrastingTextColor(bk);
    if (kind == 3) {
      // The arrow's area lies inside the two frames and grows with the
      // density as the arrow does, so the frames never cut it.
      const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
      const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
      const int area = 12 * ppi / 96;
      TRect g{content.Right - 2 - area, content.Top, content.Right - 2, content.Bottom};
      PaintExpandGlyph(DC, g, 2, attrs);
      content.Right -= area + 2;
    }
  }
  if (indent > 0) {
    TRect g{cell.Left + (indent - 1) * FIndentLength, cell.Top, cell.Left + indent * FIndentLength, cell.Bottom};
    int glyph = Item->GetExpandGlyph();
    if (glyph) PaintExpandGlyph(DC, g, glyph, attrs);
  }
  HDC dc = DC;
  const int m1 = GetLayoutMetric(dc, 1), m2 = GetLayoutMetric(dc, 2), m5 = GetLayoutMetric(dc, 5),
            m6 = GetLayoutMetric(dc, 6);
  content = TRect{content.Left + m1, content.Top + m2, content.Right - m1, content.Bottom - m2};
  TPoint img;
  bool hasImg = GetImageSize(Column, img) && img.X > 0 && img.Y > 0;
  if (hasImg) {
    const int idx = Item->GetImageIndex(bk);
    (void)idx;
  }
  const int availW = std::max(28, content.Width() - (hasImg ? m5 + img.X : 0));
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  TPoint ts{0, 0};
  if (imgPos != 1) {
    MeasureCellText(dc, Item, ts, availW, false, Column);
    ts.Y = std::max<int>(ts.Y, tm.tmHeight);
    if (kind == 2) ts.Y = std::max(ts.Y, content.Height());
    ts.X = std::max(ts.X, 28);
  }
  const bool editingThis = (ViewState & vsEditing) && Item == FFocusedItem &&
                           (Item->Span() || !Column || Column == FFocusedColumn) && kind <= 2;
  auto text = [&](TRect r) {
    if (!editingThis) DrawCellText(dc, r, attrs, Column, Item);
  };
  TUniImageAttributes ia;
  int pos = imgPos;
  if (!hasImg && (pos == 2 || pos == 3 || pos == 4)) pos = 0;
  switch (pos) {
    case 1:
      if (hasImg) DrawCellImage(dc, content, ia, bk, Column, Item);
      break;
    case 2: {
      int y = content.Top + (content.Height() - img.Y) / 2;
      int block = img.X + m5 + ts.X;
      int x = content.Left;
      if (align == ultaCenter) x = std::max(content.Left, content.Left + (content.Width() - block) / 2);
      if (align == ultaRight) x = std::max(content.Left, content.Right - block);
      DrawCellImage(dc, TRect{x, y, x + img.X, y + img.Y}, ia, bk, Column, Item);
      int tx = x + img.X + m5;
      int ty = content.Top + (content.Height() - ts.Y) / 2;
      text(TRect{tx, ty, std::min(content.Right, tx + ts.X), ty + ts.Y});
      break;
    }
    case 3: {
      int ix = content.Right - img.X;
      int y = content.Top + (content.Height() - img.Y) / 2;
      DrawCellImage(dc, TRect{ix, y, ix + img.X, y + img.Y}, ia, bk, Column, Item);
      int ty = content.Top + (content.Height() - ts.Y) / 2;
      text(TRect{content.Left, ty, std::min(ix, content.Left + std::max(28, ts.X)), ty + ts.Y});
      break;
    }
    case 4: {
      int block = img.Y + m6 + ts.Y;
      int y = std::max(content.Top, content.Top + (content.Height() - block) / 2);
      int ix = content.Left + (content.Width() - img.X) / 2;
      DrawCellImage(dc, TRect{ix, y, ix + img.X, y + img.Y}, ia, bk, Column, Item);
      int tw = std::min(ts.X, content.Width());
      int tx = std::max(content.Left, content.Left + (content.Width() - tw) / 2);
      text(TRect{tx, y + img.Y + m6, tx + tw, y + block});
      break;
    }
    default: {
      int ty = content.Top + (content.Height() - ts.Y) / 2;
      int x = content.Left;
      if (align == ultaCenter) x = std::max(content.Left, content.Left + (content.Width() - ts.X) / 2);
      if (align == ultaRight) x = std::max(content.Left, content.Right - ts.X);
      text(TRect{x, ty, std::min(content.Right, x + ts.X), ty + ts.Y});
      break;
    }
  }
}

void TCustomUniListView::PaintRow(HDC DC, TCustomUniListItem* Item, int Index, bool Focused) {
  TRect r;
  if (!GetItemRect(Item, r)) return;
  const bool vertList = FLayout == ullListVert || FLayout == ullReport || FLayout == ullGrid;
  const COLORREF base = GetColor((vertList && (Index & 1)) ? 4 : 3);
  COLORREF bk, fg;
  if (Enabled() && Item->Selected() && (!FHideSelection || Focused)) {
    bk = GetColor(6);
    fg = GetColor(2);
  } else {
    fg = GetColor(1);
    bk = (FHotTrack && Item == FHotItem) ? GetColor(5) : base;
  }
  TUniTextAttributes attrs;
  attrs.TextColor = fg;
  attrs.Effect = uteNone;
  Item->CustomizeColors(base, bk, attrs);
  if (FShowRowSeparators && vertList) {
    FillRectCoords(DC, r.Left, r.Bottom - 1, r.Right, r.Bottom, GetColor(7));
    r.Bottom -= 1;
  }
  FillRectColor(DC, Rc(r), bk);
  const bool columnMode = (FLayout == ullReport || FLayout == ullGrid) && VisibleColumnCount() > 0;
  if (!columnMode || Item->Span()) {
    const int saved = SaveDC(DC);
    IntersectClipRect(DC, r.Left, r.Top, r.Right, r.Bottom);
    PaintCell(DC, r, Item, columnMode ? nullptr : nullptr, attrs, bk, Focused);
    RestoreDC(DC, saved);
  } else {
    for (void* p : VisibleColumns) {
      auto* c = static_cast<TUniListColumn*>(p);
      TRect cr{c->DisplayX, r.Top, c->DisplayX + c->DisplayWidth, r.Bottom};
      RECT rcr = Rc(cr);
      if (!RectVisible(DC, &rcr)) continue;
      const int saved = SaveDC(DC);
      IntersectClipRect(DC, cr.Left, cr.Top, cr.Right, cr.Bottom);
      TUniTextAttributes a = attrs;
      PaintCell(DC, cr, Item, c, a, bk, Focused);
      RestoreDC(DC, saved);
    }
  }
  // The keyboard's row while the view has the keys: a plain frame round the
  // whole row, selected or not and beside any cell's frame, so that the
  // person finds where the arrows start among many selected rows. A row
  // wider or taller than what the view shows of it is framed round its shown
  // part: a frame whose far side lies scrolled away is no frame to the eye.
  if (Focused && Enabled() && Item == FFocusedItem) {
    RECT client;
    GetClientRect(Handle(), &client);
    const TPoint off = GetScrollOffset();
    const int top = FHeaderWnd ? HeaderHeight() : 0;
    RECT f = Rc(r);
    f.left = std::max<LONG>(f.left, off.X);
    f.top = std::max<LONG>(f.top, off.Y);
    f.right = std::min<LONG>(f.right, off.X + client.right);
    f.bottom = std::min<LONG>(f.bottom, off.Y + client.bottom - top);
    if (f.right > f.left && f.bottom > f.top) DrawItemFocusFrame(DC, f, bk, ListViewPixelsPerInch(this));
  }
}

void TCustomUniListView::PaintRows(HDC DC, const TRect& Clip, bool Focused) {
  const int n = ItemCount();
  if (n == 0) return;
  int first = 0, last = n - 1;
  switch (FLayout) {
    case ullListVert: {
      const int pitch = std::max(1, ItemDisplaySize.Y + ItemSpacing.Y);
      first = Clip.Top / pitch;
      last = (Clip.Bottom + pitch - 1) / pitch;
      break;
    }
    case ullListHorz: {
      const int pitch = std::max(1, ItemDisplaySize.X + ItemSpacing.X);
      first = Clip.Left / pitch;
      last = (Clip.Right + pitch - 1) / pitch;
      break;
    }
    case ullWrapVert: {
      const int pitch = std::max(1, MaxItemWidth + ItemSpacing.X);
      first = (Clip.Left / pitch) * NumRows;
      last = ((Clip.Right + pitch - 1) / pitch + 1) * NumRows - 1;
      break;
    }
    case ullWrapHorz: {
      const int pitch = std::max(1, ItemDisplaySize.Y + ItemSpacing.Y);
      first = (Clip.Top / pitch) * NumColumns;
      last = ((Clip.Bottom + pitch - 1) / pitch + 1) * NumColumns - 1;
      break;
    }
    default: {
      // Rows vary in height: binary search of the row tops.
      int lo = 0, hi = n - 1, f = 0;
      while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (GetItem(mid)->DisplayPos.Y <= Clip.Top) {
          f = mid;
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
      first = f;
      last = first;
      while (last + 1 < n && GetItem(last + 1)->DisplayPos.Y < Clip.Bottom) ++last;
      break;
    }
  }
  first = std::max(0, first);
  last = std::min(n - 1, last);
  for (int i = first; i <= last; ++i) {
    TCustomUniListItem* it = GetItem(i);
    TRect r;
    if (!GetItemRect(it, r)) continue;
    RECT rc = Rc(r);
    if (!RectVisible(DC, &rc)) continue;
    PaintRow(DC, it, i, Focused);
    ExcludeClipRect(DC, r.Left, r.Top, r.Right, r.Bottom);
  }
}

bool TCustomUniListView::GetDropMarkRect(TCustomUniListItem* Item, int Mode, TRect& Rect, bool& Line, bool& Vertical) {
  Line = true;
  Vertical = FLayout == ullListHorz || FLayout == ullWrapHorz;
  TRect r;
  if (Mode == 6) {
    if (ItemCount() > 0) {
      Item = GetItem(ItemCount() - 1);
      Mode = 5;
    } else {
      RECT c{0, 0, 0, 0};
      if (HandleAllocated()) GetClientRect(Handle(), &c);
      switch (FLayout) {
        case ullListHorz:
          Vertical = true;
          Rect = TRect{0, 0, 0, std::max<int>(c.bottom, ItemDisplaySize.Y)};
          return true;
        case ullWrapVert:
          Vertical = false;
          Rect = TRect{0, 0, ItemDisplaySize.X, 0};
          return true;
        case ullWrapHorz:
          Vertical = true;
          Rect = TRect{0, 0, 0, ItemDisplaySize.Y};
          return true;
        default:
          Vertical = false;
          Rect = TRect{0, 0, std::max<int>(c.right, ItemDisplaySize.X), 0};
          return true;
      }
    }
  }
  if (!Item || !GetItemRect(Item, r)) return false;
  if (Mode == 1) {
    Rect = Vertical ? TRect{r.Left, r.Top, r.Left, r.Bottom} : TRect{r.Left, r.Top, r.Right, r.Top};
  } else if (Mode == 5) {
    Rect = Vertical ? TRect{r.Right, r.Top, r.Right, r.Bottom} : TRect{r.Left, r.Bottom, r.Right, r.Bottom};
  } else if (Mode >= 2 && Mode <= 4) {
    Line = false;
    Rect = r;
  } else {
    return false;
  }
  return true;
}

void TCustomUniListView::InvalidateDropMark(TCustomUniListItem* Item, int Mode) {
  TRect r;
  bool line, vert;
  if (!HandleAllocated() || !Mode || !GetDropMarkRect(Item, Mode, r, line, vert)) return;
  if (line) {
    if (vert)
      r = TRect{r.Left - 5, r.Top, r.Right + 5, r.Bottom};
    else
      r = TRect{r.Left, r.Top - 5, r.Right, r.Bottom + 5};
  }
  RECT rc = Rc(ContentToClient(r));
  InvalidateRect(Handle(), &rc, FALSE);
}

void TCustomUniListView::PaintDropMark(HDC DC) {
  TRect r;
  bool line, vert;
  if (!FDragDropMode || !GetDropMarkRect(FDragDropTarget, FDragDropMode, r, line, vert)) return;
  const COLORREF black = RGB(0, 0, 0);
  if (!line) {
    FrameRectColor(DC, Rc(r), black);
    return;
  }
  POINT p[8];
  if (!vert) {
    const int x1 = r.Left, x2 = r.Right, y = r.Top;
    POINT q[8] = {{x1, y - 4}, {x1 + 3, y - 1}, {x2 - 4, y - 1}, {x2 - 1, y - 4},
                  {x2 - 1, y + 3}, {x2 - 4, y}, {x1 + 3, y}, {x1, y + 3}};
    std::copy(q, q + 8, p);
  } else {
    const int y1 = r.Top, y2 = r.Bottom, x = r.Left;
    POINT q[8] = {{x - 4, y1}, {x - 1, y1 + 3}, {x - 1, y2 - 4}, {x - 4, y2 - 1},
                  {x + 3, y2 - 1}, {x, y2 - 4}, {x, y1 + 3}, {x + 3, y1}};
    std::copy(q, q + 8, p);
  }
  DrawPolygonColor(DC, p, 8, black, black);
}

void TCustomUniListView::PaintWindow(HDC DC) {
  if (!LayoutValid) Relayout();
  RebuildVisibleColumns();
  const bool focused = IsFocusedOrEditing();
  const TPoint off = GetScrollOffset();
  const int top = FHeaderWnd ? HeaderHeight() : 0;
  const int saved = SaveDC(DC);
  HGDIOBJ oldFont = SelectObject(DC, Font().Handle());
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  FIndentLength = FIndentLengthDLU * tm.tmHeight / 8;
  RECT client;
  GetClientRect(Handle(), &client);
  IntersectClipRect(DC, 0, top, client.right, client.bottom);
  OffsetWindowOrgEx(DC, off.X, off.Y - top, nullptr);
  SetBkMode(DC, TRANSPARENT);
  try {
    RECT clip;
    GetClipBox(DC, &clip);
    const int inner = SaveDC(DC);
    PaintRows(DC, TRect{clip.left, clip.top, clip.right, clip.bottom}, focused);
    GetClipBox(DC, &clip);
    FillRectColor(DC, clip, ColorToRGB(Color()));
    RestoreDC(DC, inner);
    if (FItems.empty() && !FEmptyText.empty()) {
      RECT r{off.X + 16, off.Y + 16, off.X + client.right - 16, off.Y + client.bottom - top - 16};
      SetTextColor(DC, GetColor(1));
      DrawTextW(DC, FEmptyText.c_str(), static_cast<int>(FEmptyText.size()), &r, DT_WORDBREAK | DT_CENTER);
    }
    // A view with the keys but no row of its own for them (none yet, or
    // none chosen) shows them round its inside.
    if (focused && Enabled() && (FItems.empty() || !FFocusedItem)) {
      const RECT f{off.X, off.Y, off.X + client.right, off.Y + client.bottom - top};
      DrawFocusFrame(DC, f, ColorToRGB(Color()), ListViewPixelsPerInch(this));
    }
    PaintDropMark(DC);
  } catch (...) {
    SelectObject(DC, oldFont);
    RestoreDC(DC, saved);
    throw;
  }
  SelectObject(DC, oldFont);
  RestoreDC(DC, saved);
}

}  // namespace uni
