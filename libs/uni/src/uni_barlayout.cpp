// The layout pass of a view and the drawing of its viewers.
#include <algorithm>
#include <memory>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_barviewers.h"
#include "libs/uni/src/uni_utils.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

namespace {

// Scratch record for one viewer during a layout pass. CalcLayout fills an array of these in
// stages: visibility, measuring, sizes, chevron, placement, alignment, scrolling. It copies the
// results into the viewers at the end, and only when CanMoveControls is set. RecalcPositions runs
// that pass, marks the positions valid and resizes the window. Drawing validates first, then reads
// the bounds and flags the pass left in the viewers.
struct TTempPosition {
  TUBItemMeasurement Measurement;
  bool IsToolbarStyle = false;
  RECT BoundsRect{};
  // OffEdge and Clipped both go with Show false but differ in cause: OffEdge items were pushed out
  // by the chevron and reappear in its popup, Clipped ones are scrolled out of a tall popup.
  bool Show = false, OffEdge = false, Clipped = false, SameWidth = false;
};

bool IsSeparator(TUBItemViewer* v) { return v->Item()->GetItemStyle() & ubisSeparator; }

// The view font and, made when first asked, its bold copy.
class TViewFonts {
 public:
  TViewFonts(HDC DC, HFONT Font) : FDC(DC), FFont(Font) { FOld = SelectObject(DC, Font); }
  // The old font goes back first, because a GDI font must not be deleted while it is selected into
  // a DC. FFont is borrowed and stays alive.
  ~TViewFonts() {
    SelectObject(FDC, FOld);
    if (FBold) DeleteObject(FBold);
  }
  void Use(bool Bold) {
    if (!Bold) {
      SelectObject(FDC, FFont);
      return;
    }
    // FBold stays null when the view font already has bold weight or the copy cannot be created;
    // the view font itself is then used.
    if (!FBold) {
      LOGFONTW lf;
      if (GetObjectW(FFont, sizeof lf, &lf) && lf.lfWeight < FW_BOLD) {
        lf.lfWeight = FW_BOLD;
        FBold = CreateFontIndirectW(&lf);
      }
    }
    SelectObject(FDC, FBold ? FBold : FFont);
  }

 private:
  HDC FDC;
  HFONT FFont;
  HFONT FBold = nullptr;
  HGDIOBJ FOld;
};

}  // namespace

// Returns whether a viewer's bounds or visibility changed, which is false whenever CanMoveControls
// is false. That flag holds back only changes to viewers and the chevron item: gutter width, base
// size and scroll state are written in both modes.
bool TUBView::CalcLayout(bool CanMoveControls, TPoint& Size) {
  FPopupGutterWidth = 0;
  const int n = ViewerCount();
  std::vector<TTempPosition> pos(static_cast<size_t>(n));
  TUBCustomItem* chevronItem = ChevronItem();
  const bool horz = FOrientation == ubvoHorizontal;

  // Hides separators at the start, at the end and directly after another shown one. With S for a
  // separator, S A S S B S becomes A S B. It must run again after items are hidden, since that can
  // expose new edge separators.
  auto collapseSeparators = [&] {
    int lastShown = -1;
    for (int i = 0; i < n; ++i) {
      if (!pos[i].Show) continue;
      if (IsSeparator(FViewers[i]) && (lastShown < 0 || IsSeparator(FViewers[lastShown]))) {
        pos[i].Show = false;
        continue;
      }
      lastShown = i;
    }
    for (int i = n - 1; i >= 0; --i) {
      if (!pos[i].Show) continue;
      if (!IsSeparator(FViewers[i])) break;
      pos[i].Show = false;
    }
  };

  // Visibility.
  for (int i = 0; i < n; ++i) {
    TUBItemViewer* v = FViewers[i];
    TUBCustomItem* item = v->Item();
    // The chevron's own viewer stays hidden through measuring and placement; it gets its rectangle
    // near the end, once it is known whether anything was pushed out.
    if (chevronItem && item == chevronItem) continue;
    // A chevron popup shows only what its parent view pushed off the edge. The index is shifted by
    // the internal viewers at the front of each view: with none here and one there, viewer 3
    // matches viewer 4. Separators pass regardless, and the collapse below removes the needless
    // ones.
    if (FChevronParentView) {
      int src = i - FInternalViewersAtFront + FChevronParentView->FInternalViewersAtFront;
      TUBItemViewer* sv = FChevronParentView->Viewers(src);
      if (!(item->GetItemStyle() & ubisSeparator) && !(sv && sv->OffEdge())) continue;
    }
    if (item->GetItemStyle() & ubisEmbeddedGroup) continue;
    pos[i].Show = item->Visible();
  }
  collapseSeparators();

  // Measuring.
  HDC dc = GetDC(nullptr);
  TBarPainter painter;
  {
    // The inner scope makes the font helper restore the DC's font before the DC is released.
    TViewFonts fonts(dc, GetFont());
    for (int i = 0; i < n; ++i) {
      if (!pos[i].Show) continue;
      TUBItemViewer* v = FViewers[i];
      fonts.Use(v->Item()->EffectiveOptions() & uboDefault);
      std::unique_ptr<TUBItemViewer> temp;
      // A real layout swaps in the new viewer and deletes the old one, so a selection pointing at
      // it is dropped first. A trial layout only measures the new viewer, which temp frees at the
      // end of the iteration.
      if (v->Item()->ViewerNeedsRecreate(v)) {
        TUBItemViewer* fresh = v->Item()->CreateViewer(this, v->GroupLevel());
        if (CanMoveControls) {
          if (FSelected == v) Select(nullptr, false);
          FViewers[i] = fresh;
          delete v;
          v = fresh;
        } else {
          temp.reset(fresh);
          v = fresh;
        }
      }
      v->MeasureItem(dc, painter, pos[i].Measurement);
      pos[i].IsToolbarStyle = v->IsToolbarStyle();
      pos[i].SameWidth = v->SharesWidth();
      if (!pos[i].IsToolbarStyle) FPopupGutterWidth = std::max(FPopupGutterWidth, pos[i].Measurement.PopupGutterWidth);
    }
  }
  int arrowHeight = painter.GetIntegerMetric(dc, imPopupScrollArrowHeight);
  ReleaseDC(nullptr, dc);

  TRect margins;
  ContentMargins(margins);
  // Item sizes.
  std::vector<int> w(static_cast<size_t>(n)), h(static_cast<size_t>(n));
  int sameWidth = 0;
  for (int i = 0; i < n; ++i) {
    if (!pos[i].Show) continue;
    w[i] = pos[i].Measurement.Width;
    h[i] = pos[i].Measurement.Height;
    // Gutter width is the maximum over all menu-style items, so widths can be fixed only after
    // everything is measured. FMinPopupWidth includes the margins: a minimum of 120 with margins
    // of 3 and 3 gives items at least 114 wide.
    if (!pos[i].IsToolbarStyle) {
      w[i] += FPopupGutterWidth;
      w[i] = std::max(w[i], FMinPopupWidth - margins.Left - margins.Right);
    }
    if (pos[i].SameWidth) sameWidth = std::max(sameWidth, w[i]);
  }
  for (int i = 0; i < n; ++i)
    if (pos[i].Show && pos[i].SameWidth) w[i] = sameWidth;
  auto along = [&](int i) { return horz ? w[i] : h[i]; };

  int baseLength = 0;
  for (int i = 0; i < n; ++i)
    if (pos[i].Show) baseLength += along(i);
  // Kept from before the chevron hides anything, so that FBaseSize reports the length the view
  // would need in full.
  const int fullLength = baseLength;

  // Chevron: hide trailing items until the rest fits.
  int avail = FChevronOffset;
  bool anyOffEdge = false;
  // A chevron offset of 0 means no limit. With offset 200, chevron size 12 and items of 50, 50,
  // 50, 50 and 30, the length 230 exceeds 200, so 188 remains; the last two items go and 150 fits.
  // At least one non-separator item always stays.
  if (chevronItem && avail > 0 && baseLength > avail) {
    avail -= FChevronSize;
    auto shownNonSeparators = [&] {
      int c = 0;
      for (int i = 0; i < n; ++i)
        if (pos[i].Show && !IsSeparator(FViewers[i])) ++c;
      return c;
    };
    while (baseLength > avail && shownNonSeparators() >= 2) {
      int last = -1;
      for (int i = n - 1; i >= 0 && last < 0; --i)
        if (pos[i].Show) last = i;
      // A hidden separator is not marked OffEdge, so it does not by itself make the chevron
      // appear.
      if (IsSeparator(FViewers[last])) {
        pos[last].Show = false;
      } else {
        pos[last].Show = false;
        pos[last].OffEdge = true;
        anyOffEdge = true;
      }
      baseLength -= along(last);
    }
    collapseSeparators();
  }
  collapseSeparators();

  int cross = 0;
  for (int i = 0; i < n; ++i)
    if (pos[i].Show) cross = std::max(cross, horz ? h[i] : w[i]);

  // Placement.
  int cx = margins.Left, cy = margins.Top, maxRight = margins.Left, maxBottom = margins.Top;
  bool prevToolbarSize = false;
  for (int i = 0; i < n; ++i) {
    if (!pos[i].Show) continue;
    bool ts = FViewers[i]->UsesToolbarSize();
    // A menu-style item after toolbar-sized ones starts a new row below the tallest of them. With
    // margins of 2 and buttons 20 and 22 high, it starts at y = 24.
    if (!ts && prevToolbarSize) {
      cx = margins.Left;
      cy = maxBottom;
    }
    pos[i].BoundsRect = RECT{cx, cy, cx + w[i], cy + h[i]};
    if (ts && horz)
      cx += w[i];
    else
      cy += h[i];
    if (!ts) cx = margins.Left;
    maxRight = std::max(maxRight, static_cast<int>(pos[i].BoundsRect.right));
    maxBottom = std::max(maxBottom, static_cast<int>(pos[i].BoundsRect.bottom));
    prevToolbarSize = ts;
  }
  Size = TPoint{maxRight + margins.Right, maxBottom + margins.Bottom};

  // Line finishing.
  int lastShown = -1;
  for (int i = 0; i < n; ++i) {
    if (!pos[i].Show) continue;
    lastShown = i;
    RECT& r = pos[i].BoundsRect;
    // In a toolbar, separators and stretch items fill the line's thickness and the others are
    // centred: 16 high in a line of 22 starts 3 below the margin. In a popup, menu-style items are
    // widened to a common right edge.
    if (FIsToolbar) {
      bool full = IsSeparator(FViewers[i]) || (FViewers[i]->Item()->GetItemStyle() & ubisStretch);
      if (horz) {
        if (full) {
          r.top = margins.Top;
          r.bottom = margins.Top + cross;
        } else {
          int hh = r.bottom - r.top;
          r.top = margins.Top + (cross - hh) / 2;
          r.bottom = r.top + hh;
        }
      } else {
        if (full) {
          r.left = margins.Left;
          r.right = margins.Left + cross;
        } else {
          int ww = r.right - r.left;
          r.left = margins.Left + (cross - ww) / 2;
          r.right = r.left + ww;
        }
      }
    } else if (!FViewers[i]->UsesToolbarSize()) {
      r.right = maxRight;
    }
  }
  // The first shown right-aligned item and all shown items after it move together by the free
  // space, then the loop ends. With the far end at 300 and the last item ending at 220, they move
  // by 80. Without a chevron offset, a single horizontal row already ends at the far end and
  // nothing moves.
  for (int i = 0; i < n; ++i) {
    if (!pos[i].Show || !(FViewers[i]->Item()->GetItemStyle() & ubisRightAlign) || lastShown < 0) continue;
    int farEnd = (FChevronOffset > 0 ? margins.Left + FChevronOffset : (horz ? Size.X - margins.Right
                                                                               : Size.Y - margins.Bottom)) -
                 (anyOffEdge ? FChevronSize : 0);
    int space = farEnd - (horz ? pos[lastShown].BoundsRect.right : pos[lastShown].BoundsRect.bottom);
    if (space > 0)
      for (int j = i; j < n; ++j)
        if (pos[j].Show) OffsetRect(&pos[j].BoundsRect, horz ? space : 0, horz ? 0 : space);
    break;
  }

  // Scrolling of a tall popup.
  if (FMaxHeight > 0 && Size.Y > FMaxHeight) {
    // With content 500 high and a limit of 300, the offset is held within 0 to 200. Each visible
    // arrow takes its height from the room for items, and an item that would be only partly
    // visible is hidden completely.
    int maxOffset = Size.Y - FMaxHeight;
    FScrollOffset = std::clamp(FScrollOffset, 0, maxOffset);
    FShowUpArrow = FScrollOffset > 0;
    FShowDownArrow = FScrollOffset < maxOffset;
    int topLimit = FShowUpArrow ? arrowHeight : 0;
    int bottomLimit = FShowDownArrow ? FMaxHeight - arrowHeight : FMaxHeight;
    for (int i = 0; i < n; ++i) {
      if (!pos[i].Show) continue;
      OffsetRect(&pos[i].BoundsRect, 0, -FScrollOffset);
      if (pos[i].BoundsRect.top < topLimit || pos[i].BoundsRect.bottom > bottomLimit) {
        pos[i].Show = false;
        pos[i].Clipped = true;
      }
    }
    Size.Y = FMaxHeight;
  } else {
    FScrollOffset = 0;
    FShowUpArrow = FShowDownArrow = false;
  }

  // The chevron.
  if (chevronItem) {
    // Only a real layout may touch the item, as its enabled state is shared with whatever else
    // shows it.
    if (CanMoveControls) chevronItem->SetEnabled(anyOffEdge);
    if (anyOffEdge)
      for (int i = 0; i < n; ++i) {
        if (FViewers[i]->Item() != chevronItem) continue;
        // avail already excludes the chevron's size here, because anyOffEdge can be set only after
        // that subtraction. The position is the farther of that limit and the end of the content.
        int p = std::max(avail + (horz ? margins.Left : margins.Top),
                         horz ? Size.X - margins.Right : Size.Y - margins.Bottom);
        // A horizontal chevron stands 16 pixels before the position.
        if (horz)
          pos[i].BoundsRect = RECT{p - 16, margins.Top, p - 16 + FChevronSize, Size.Y - margins.Bottom};
        else
          pos[i].BoundsRect = RECT{margins.Left, p, Size.X - margins.Right, p + FChevronSize};
        pos[i].Show = true;
        if (horz)
          Size.X = std::max(Size.X, p - 16 + FChevronSize + margins.Right);
        else
          Size.Y = std::max(Size.Y, p + FChevronSize + margins.Bottom);
      }
  }

  FBaseSize = horz ? TPoint{fullLength, cross} : TPoint{cross, fullLength};
  // With no shown items the view still gets a base size of at least 23 by 22, so it does not
  // shrink to nothing.
  if (FBaseSize.X == 0 || FBaseSize.Y == 0) {
    FBaseSize = TPoint{std::max(FMinPopupWidth - margins.Left - margins.Right, 23), 22};
    Size.X = std::max(Size.X, FBaseSize.X + margins.Left + margins.Right);
    Size.Y = std::max(Size.Y, FBaseSize.Y + margins.Top + margins.Bottom);
  }

  bool changed = false;
  if (CanMoveControls)
    for (int i = 0; i < n; ++i) {
      TUBItemViewer* v = FViewers[i];
      TRect r{pos[i].BoundsRect.left, pos[i].BoundsRect.top, pos[i].BoundsRect.right, pos[i].BoundsRect.bottom};
      if (!(r == v->FBoundsRect) || v->FShow != pos[i].Show) changed = true;
      v->FBoundsRect = r;
      v->FShow = pos[i].Show;
      v->FOffEdge = pos[i].OffEdge;
      v->FClipped = pos[i].Clipped;
    }
  return changed;
}

void TUBView::RecalcPositions(TPoint& Size) {
  bool changed = CalcLayout(true, Size);
  // Set before ApplySize and the immediate redraw, so that a ValidatePositions call reached from
  // either returns at once instead of starting another layout.
  FValidated = true;
  ApplySize(Size.X, Size.Y);
  HWND h = WindowHandle();
  if (changed && h && IsWindowVisible(h)) {
    RECT cr;
    GetClientRect(h, &cr);
    if (!IsRectEmpty(&cr)) RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
}

// Lays out even when the positions are valid; ValidatePositions is the variant that skips needless
// work.
TPoint TUBView::UpdatePositions() {
  TPoint s;
  RecalcPositions(s);
  return s;
}

void TUBView::ValidatePositions() {
  if (!FValidated) UpdatePositions();
}

// While FUpdating is nonzero the layout is put off, so a batch of changes does not cause one pass
// per change.
void TUBView::TryValidatePositions() {
  if (FUpdating == 0) ValidatePositions();
}

void TUBView::InvalidatePositions() {
  // Positions already invalid need no further repaint request. The layout itself waits for the
  // next validation, such as the one at the start of drawing.
  if (!FValidated) return;
  FValidated = false;
  if (HWND h = WindowHandle()) InvalidateRect(h, nullptr, TRUE);
}

void TUBView::Invalidate(TUBItemViewer* AViewer) {
  HWND h = WindowHandle();
  // Without valid positions the bounds may be stale, so no partial repaint is requested from them.
  if (!AViewer || !FValidated || !h || !AViewer->Show() || RectEmpty(AViewer->BoundsRect())) return;
  AViewer->Invalidated = true;
  const TRect& b = AViewer->BoundsRect();
  RECT r{b.Left, b.Top, b.Right, b.Bottom};
  // No erase is requested: the Invalidated flag makes DrawViewer compose background and item off
  // screen, which avoids flicker.
  InvalidateRect(h, &r, FALSE);
}

void TUBView::DrawSubitems(HDC DC, COLORREF BkColor) {
  ValidatePositions();
  // The selected viewer is normally drawn last. uvstDrawInOrder suspends that for a single pass
  // and is cleared here.
  bool inOrder = FState & uvstDrawInOrder;
  FState &= ~uvstDrawInOrder;
  TBarPainter painter;
  // Iterates over a copy, so a change to FViewers during painting does not break the loop.
  for (TUBItemViewer* v : std::vector<TUBItemViewer*>(FViewers))
    if (inOrder || v != FSelected) DrawViewer(DC, v, BkColor, &painter);
  if (!inOrder && FSelected) DrawViewer(DC, FSelected, BkColor, &painter);
}

void TUBView::DrawViewer(HDC DC, TUBItemViewer* V, COLORREF BkColor, TBarPainter* Painter) {
  ValidatePositions();
  const TRect b = V->BoundsRect();
  if (!V->Show() || RectEmpty(b)) return;
  // The saved state undoes both the clipping and the origin shift below, so each exit after this
  // point must restore it.
  int saved = SaveDC(DC);
  IntersectClipRect(DC, b.Left, b.Top, b.Right, b.Bottom);
  RECT clip;
  if (GetClipBox(DC, &clip) == NULLREGION) {
    RestoreDC(DC, saved);
    return;
  }
  uint32_t flags = 0;
  bool selected = V == FSelected;
  if (selected) flags |= pfSelected;
  // An item looks pushed while its popup is open, or while the view holds the capture with the
  // mouse over it.
  if (selected && (FOpenViewer == V || (FMouseOverSelected && FCapture))) flags |= pfPushed;
  if (FOpenViewer == V) flags |= pfPopupOpen;
  if (!GetActiveWindow()) flags |= pfAppInactive;
  if (selected && FSelectedViaMouse) flags |= pfSelectedViaMouse;
  std::unique_ptr<TBarPainter> own;
  if (!Painter) {
    own = std::make_unique<TBarPainter>();
    Painter = own.get();
  }
  TBarPainter& painter = *Painter;
  RECT local{0, 0, b.Width(), b.Height()};
  HFONT font = GetFont();
  if (V->Invalidated && WindowHandle()) {
    V->Invalidated = false;
    HDC mem = CreateCompatibleDC(DC);
    HBITMAP bmp = CreateCompatibleBitmap(DC, b.Width(), b.Height());
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    // Shifts the origin so that the window's erase handler, drawing in client coordinates, puts
    // this item's part of the background at the bitmap's corner: for an item at x = 40, client 40
    // lands on pixel 0. It is reset afterwards because PaintItem gets a rectangle starting at 0,0.
    SetWindowOrgEx(mem, b.Left, b.Top, nullptr);
    SendMessageW(WindowHandle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(mem), 0);
    SetWindowOrgEx(mem, 0, 0, nullptr);
    TViewFonts fonts(mem, font);
    fonts.Use(V->Item()->EffectiveOptions() & uboDefault);
    SetBkMode(mem, TRANSPARENT);
    V->PaintItem(mem, painter, flags, BkColor, local);
    BitBlt(DC, b.Left, b.Top, b.Width(), b.Height(), mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
  } else {
    V->Invalidated = false;
    // Direct painting moves the viewport instead, so PaintItem sees the same local coordinates as
    // in the bitmap path.
    OffsetViewportOrgEx(DC, b.Left, b.Top, nullptr);
    TViewFonts fonts(DC, font);
    fonts.Use(V->Item()->EffectiveOptions() & uboDefault);
    V->PaintItem(DC, painter, flags, BkColor, local);
  }
  RestoreDC(DC, saved);
}

}  // namespace uni
