// How the list box paints: derived colours, item backgrounds, the parts of
// an item, the shadow after a list, the empty-box text and the drop mark.
#include <algorithm>

#include "libs/uni/src/uni_listbox.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_forms.h"

namespace uni {

namespace {

RECT ListBoxToRECT(const TRect& r) { return RECT{r.Left, r.Top, r.Right, r.Bottom}; }
// Only the width counts here. A part measured as {0, 16} is empty, so its drawing and its
// highlight are skipped.
bool IsEmpty(const TRect& r) { return r.Left >= r.Right; }
TRect Placed(int x, int y, const TPoint& size) { return TRect{x, y, x + size.X, y + size.Y}; }

// Both guards matter to callers, which pass parts that GetPartRects may have left empty or cut to
// nothing. DrawTextW gets the explicit length, so the text need not end at a null character.
void DrawTextIn(HDC DC, const String& Text, const TRect& R, UINT Format) {
  if (Text.empty() || IsEmpty(R)) return;
  RECT r = ListBoxToRECT(R);
  DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &r, Format);
}

}  // namespace

// Kinds 1, 2, 6, 7 and 8 are answered here and any other number gives 0, which is black. Kind 7,
// the line between rows, is mixed from the item colour and its contrasting text colour, so it
// follows whatever item colour is set.
COLORREF TUniListBox::GetPaintColor(HDC, int Kind) {
  switch (Kind) {
    case 1: return BoxColor();
    case 2: return ItemBackColor();
    case 6: return SelectedBackColor();
    case 7: {
      const COLORREF item = ItemBackColor();
      return BlendColors(item, ContrastingTextColor(item), 224);
    }
    case 8: return EmptyTextColor();
    default: return 0;
  }
}

void TUniListBox::PaintContent(HDC DC) {
  TMetricScope metrics(this, DC);
  // The larger of client area and content is used, so rows reach the far edge of the box when the
  // content is narrow and the end of the content when it is scrolled.
  const int W0 = std::max<int>(ClientWidth(), ContentSize.X), H0 = std::max<int>(ClientHeight(), ContentSize.Y);
  RECT clip;
  // The clip box is compared directly with DisplayPos below, so the DC must already be mapped to
  // content coordinates when this is called.
  GetClipBox(DC, &clip);
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  const COLORREF box = GetPaintColor(DC, 1);
  // The box colour goes down first. Gaps between tiles and the space after the last item are not
  // painted by the item loop and keep it.
  FillRectColor(DC, clip, box);
  const bool vertAxis = FLayout == lblListVert || FLayout == lblWrapVert;
  int maxBottom = 0, maxRight = 0;
  // Where the keys are, while the box has them: the keyboard's item (the
  // first selected or the first item before any key), framed also when it
  // is selected, since a selection's tint alone is easily missed.
  TUniListBoxItem* keyItem = nullptr;
  if (Focused() && Enabled())
    keyItem = FocusedItem ? FocusedItem : FirstSelectedItem() ? FirstSelectedItem() : GetItem(0);
  const int ppi = FocusPixelsPerInch();
  // The frame lies on the item's edge: a list's row is filled with its
  // background to the edge, a tile only inside a margin of the item colour
  // (a white frame for a dark selection would vanish on a white box).
  const bool rowsFilledToEdge = FFullItem && (FLayout == lblListVert || FLayout == lblListHorz);
  const COLORREF itemBack = GetPaintColor(DC, 2);
  // Slots advance monotonically along the layout's axis: skip the items
  // wholly before the clip box without visiting them.
  int first = 0;
  {
    // Binary search for the first item whose far edge is not before the clip box; all items below
    // lo are known to lie before it. With rows of height 20 at 0, 20 and 40 and clip.top 30, mid 1
    // ends at 40 and sets hi to 1, mid 0 ends at 20 and sets lo to 1, so painting starts at row 1.
    // It relies on far edges never decreasing with the index.
    int lo = 0, hi = ItemCount();
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      const TUniListBoxItem* it = GetItem(mid);
      const bool before = vertAxis ? it->DisplayPos.Y + it->DisplaySize.Y < clip.top
                                   : it->DisplayPos.X + it->DisplaySize.X < clip.left;
      if (before) lo = mid + 1; else hi = mid;
    }
    first = lo;
  }
  for (int i = first; i < ItemCount(); ++i) {
    TUniListBoxItem* it = GetItem(i);
    TRect r = Placed(it->DisplayPos.X, it->DisplayPos.Y, it->DisplaySize);
    // A list's row is stretched across the box, so its background and separator span the full
    // width even if its own measured size is smaller. Tiles keep their measured size.
    if (FLayout == lblListVert) r.Right = it->DisplayPos.X + std::max(it->DisplaySize.X, W0);
    if (FLayout == lblListHorz) r.Bottom = it->DisplayPos.Y + std::max(it->DisplaySize.Y, H0);
    if (vertAxis) {
      // Positions only grow along this axis, so once one item starts past the clip box the later
      // ones do too and the loop can stop.
      if (r.Top >= clip.bottom) break;
      if (r.Bottom < clip.top) continue;
    } else {
      if (r.Left >= clip.right) break;
      if (r.Right < clip.left) continue;
    }
    // The extents are taken before the RectVisible test, so an item within the clip box but
    // outside a clip region of odd shape still counts for where the shadow starts.
    maxBottom = std::max(maxBottom, r.Bottom);
    maxRight = std::max(maxRight, r.Right);
    RECT rr = ListBoxToRECT(r);
    if (!RectVisible(DC, &rr)) continue;
    COLORREF back = box;
    // PaintItemBackground may shrink r by the separator line. The focus frame needs the untouched
    // rectangle, while Paint gets the shrunken one.
    const TRect whole = r;
    PaintItemBackground(DC, r, it, i, back);
    it->Paint(DC, r, tm, back);
    if (it == keyItem) DrawItemFocusFrame(DC, ListBoxToRECT(whole), rowsFilledToEdge ? back : itemBack, ppi);
  }
  if (FShowShadow) {
    // The shadow is 8 pixels deep and runs from a shade of the box colour back to the box colour
    // itself, so it ends without a visible edge. Only the two list layouts have one.
    const COLORREF dark = ShadeColor(box, -16);
    if (FLayout == lblListVert) {
      RECT s{clip.left, maxBottom, clip.right, maxBottom + 8};
      if (RectVisible(DC, &s)) GradientFillRectVert(DC, s, dark, box);
    } else if (FLayout == lblListHorz) {
      RECT s{maxRight, clip.top, maxRight + 8, clip.bottom};
      if (RectVisible(DC, &s)) GradientFillRectHorz(DC, s, dark, box);
    }
  }
  if (FItems.empty()) {
    PaintEmptyText(DC);
    PaintEmptyFocusFrame(DC, box);
  }
  TRect mark;
  // The mark is painted last so that no item background covers it.
  if (DragDropMode != 0 && GetDropMarkRect(DragDropTarget, DragDropMode, mark)) PaintDropMark(DC, mark);
}

// R and BackColor are results as well as inputs: R loses the separator's pixel and BackColor
// receives the colour that Paint picks its text colour against. BackColor is the plain item or
// selection colour, without the alternate row or pushed shading, so text does not change colour
// while an item is pressed.
void TUniListBox::PaintItemBackground(HDC DC, TRect& R, TUniListBoxItem* Item, int Index, COLORREF& BackColor) {
  const bool list = FLayout == lblListVert || FLayout == lblListHorz;
  if (GetMetric(DC, 5) > 0) {
    if (FLayout == lblListVert) {
      FillRectCoords(DC, R.Left, R.Bottom - 1, R.Right, R.Bottom, GetPaintColor(DC, 7));
      R.Bottom -= 1;
    } else if (FLayout == lblListHorz) {
      FillRectCoords(DC, R.Right - 1, R.Top, R.Right, R.Bottom, GetPaintColor(DC, 7));
      R.Right -= 1;
    }
  }
  TRect S = R;
  const COLORREF base = GetPaintColor(DC, 2);
  // Alternate shading takes metric 7 for odd indexes and metric 8 for even ones. It applies to
  // lists only, since tiles form no rows by index.
  auto shaded = [&](COLORREF c) {
    if (FAlternateRowColors && list) return ShadeColor(c, GetMetric(DC, Index % 2 ? 7 : 8));
    return c;
  };
  COLORREF fill = shaded(base);
  // Without full-item highlighting the whole slot gets the unselected colour here. The selection
  // then shows only in the frames drawn around the image and the text at the end.
  if (!FFullItem) FillRectColor(DC, ListBoxToRECT(S), fill);
  if (Item->FSelected && !(FHideSelection && !Focused())) {
    BackColor = GetPaintColor(DC, 6);
    fill = BackColor;
  } else {
    BackColor = base;
    fill = shaded(BackColor);
  }
  // Applied after the selection choice, so a pressed item is shaded from the colour it currently
  // has, selected or not.
  if (Item == PushedItem) fill = ShadeColor(fill, -8);
  if (FFullItem) {
    if (list) {
      FillRectColor(DC, ListBoxToRECT(S), fill);
    } else {
      // A tile's fill stays 2 pixels inside its slot, which keeps neighbouring selected tiles
      // apart. GetPartRects insets wrapped layouts by the same 2 pixels.
      RECT s{S.Left + 2, S.Top + 2, S.Right - 2, S.Bottom - 2};
      DrawSmoothFrame(DC, s, fill, base, 1);
    }
    return;
  }
  const int d = list ? 1 : 2;
  TRect img, cap, det, trl;
  // This uses the rectangle left after the separator, the same one Paint receives, so the
  // highlights fall exactly around the parts drawn later.
  Item->GetPartRects(DC, S, img, cap, det, trl);
  if (!IsEmpty(img)) {
    RECT q{img.Left - d, img.Top - d, img.Right + d, img.Bottom + d};
    DrawSmoothFrame(DC, q, fill, base, 1);
  }
  if (!IsEmpty(cap) || !IsEmpty(det)) {
    TRect c = IsEmpty(cap) ? det : cap;
    RECT q{c.Left - d, c.Top - d, c.Right + d, c.Bottom + d};
    DrawSmoothFrame(DC, q, fill, base, 1);
  }
}

void TUniListBoxItem::GetPartRects(HDC DC, const TRect& R, TRect& ImageRect, TRect& CaptionRect, TRect& DetailRect,
                                   TRect& TrailerRect) {
  // All four are cleared first because several layouts fill only some of them; a text layout, for
  // instance, leaves ImageRect empty and so draws no image.
  ImageRect = CaptionRect = DetailRect = TrailerRect = TRect{};
  if (!FOwner) return;
  TUniListBox* o = FOwner;
  TRect I = R;
  if (o->FLayout == lblWrapVert || o->FLayout == lblWrapHorz) I = TRect{I.Left + 2, I.Top + 2, I.Right - 2, I.Bottom - 2};
  I.Left += o->GetMetric(DC, 1);
  I.Top += o->GetMetric(DC, 2);
  I.Right -= o->GetMetric(DC, 3);
  I.Bottom -= o->GetMetric(DC, 4);
  const int G = o->GetMetric(DC, 6);
  auto vcenter = [&](const TPoint& s) { return (I.Top + I.Bottom - s.Y) / 2; };
  // A detail that is not always below is set against the right edge, before the trailer. With
  // I.Right 200, a trailer 10 wide and a detail 40 wide it starts at 150.
  auto detailX = [&](int below) {
    return FDetailPlacement == dpAlwaysBelow ? below : I.Right - TrailerSz.X - DetailSz.X;
  };
  switch (DisplayLayout) {
    case lbilImageLeft:
      if (DetailBelow && CaptionSz.Y > 0 && DetailSz.Y > 0) {
        const int top = (I.Top + I.Bottom - CaptionSz.Y - DetailSz.Y) / 2;
        const int iy = std::max<int>(I.Top, top + (CaptionSz.Y - ImageSz.Y) / 2);
        ImageRect = Placed(I.Left, iy, ImageSz);
        CaptionRect = Placed(ImageRect.Right + G, top, CaptionSz);
        DetailRect = Placed(FDetailPlacement == dpAlwaysBelow ? ImageRect.Right + G
                                                               : I.Right - TrailerSz.X - DetailSz.X,
                            top + CaptionSz.Y, DetailSz);
      } else {
        ImageRect = Placed(I.Left, vcenter(ImageSz), ImageSz);
        CaptionRect = Placed(ImageRect.Right + G, vcenter(CaptionSz), CaptionSz);
        DetailRect = Placed(detailX(I.Left), vcenter(DetailSz), DetailSz);
      }
      break;
    // Image, caption and detail are stacked from the top and centred sideways. This case returns
    // early, so it has no trailer and its texts are not cut to the width.
    case lbilImageTop: {
      ImageRect = Placed((I.Left + I.Right - ImageSz.X) / 2, I.Top, ImageSz);
      CaptionRect = Placed((I.Left + I.Right - CaptionSz.X) / 2, ImageRect.Bottom + G, CaptionSz);
      DetailRect = Placed((I.Left + I.Right - DetailSz.X) / 2, CaptionRect.Bottom, DetailSz);
      return;
    }
    case lbilImageOnly: ImageRect = I; return;
    case lbilTextOnlyL:
      if (DetailBelow) {
        const int top = (I.Top + I.Bottom - CaptionSz.Y - DetailSz.Y) / 2;
        CaptionRect = Placed(I.Left, top, CaptionSz);
        DetailRect = Placed(detailX(I.Left), top + CaptionSz.Y, DetailSz);
      } else {
        CaptionRect = Placed(I.Left, vcenter(CaptionSz), CaptionSz);
        DetailRect = Placed(detailX(I.Left), vcenter(DetailSz), DetailSz);
      }
      break;
    case lbilTextOnlyC:
      // Subtracting the trailer's width centres the text in the space left of the trailer rather
      // than in the whole item.
      if (DetailBelow) {
        const int top = (I.Top + I.Bottom - CaptionSz.Y - DetailSz.Y) / 2;
        CaptionRect = Placed((I.Left + I.Right - CaptionSz.X - TrailerSz.X) / 2, top, CaptionSz);
        DetailRect = Placed((I.Left + I.Right - DetailSz.X - TrailerSz.X) / 2, top + CaptionSz.Y, DetailSz);
      } else {
        const int g = CaptionSz.X > 0 && DetailSz.X > 0 ? G : 0;
        const int x = (I.Left + I.Right - CaptionSz.X - DetailSz.X - g - TrailerSz.X) / 2;
        CaptionRect = Placed(x, vcenter(CaptionSz), CaptionSz);
        DetailRect = Placed(CaptionRect.Right + g, vcenter(DetailSz), DetailSz);
      }
      break;
  }
  TrailerRect = Placed(I.Right - TrailerSz.X, vcenter(TrailerSz), TrailerSz);
  // An item painted narrower than it was measured (a row that draws a badge
  // before its text) keeps its texts inside: cut there, they end in an
  // ellipsis rather than at the edge.
  const int right = I.Right - TrailerSz.X;
  // The limit never falls below the part's own left edge. With right at 100, a caption from 40 to
  // 130 ends at 100, while one starting at 120 becomes empty and is not drawn.
  for (TRect* part : {&CaptionRect, &DetailRect})
    if (part->Right > right) part->Right = std::max(part->Left, right);
}

// Draws with the font already selected into the DC. The background must have been painted before,
// and Rect must be the rectangle PaintItemBackground left, or parts and highlights drift apart.
void TUniListBoxItem::Paint(HDC DC, const TRect& Rect, const TEXTMETRICW& TextMetric, COLORREF BackColor) {
  COLORREF text = ContrastingTextColor(BackColor);
  TRect img, cap, det, trl;
  GetPartRects(DC, Rect, img, cap, det, trl);
  if (!IsEmpty(img)) PaintImage(DC, img, BackColor);
  const UINT fmt = GetTextFormat();
  SetTextColor(DC, text);
  // Worked out anew at each paint from the width really available, and only for single-line text,
  // as wrapped text has no one width to compare.
  FCaptionCut = false;
  if ((fmt & DT_SINGLELINE) && !FCaption.empty() && !IsEmpty(cap)) {
    SIZE whole{0, 0};
    GetTextExtentPoint32W(DC, FCaption.c_str(), static_cast<int>(FCaption.size()), &whole);
    FCaptionCut = whole.cx > cap.Right - cap.Left;
  }
  DrawTextIn(DC, FCaption, cap, fmt);
  if (!FDetail.empty() && !IsEmpty(det)) {
    if (FDetailStyle == dsBold) {
      // The bold font is derived from the DC's current one, so it keeps face and size. The old
      // font must be selected back before DeleteObject, since GDI does not delete a font that is
      // still selected.
      LOGFONTW lf{};
      GetObjectW(GetCurrentObject(DC, OBJ_FONT), sizeof(lf), &lf);
      lf.lfWeight = 700;
      HFONT bold = CreateFontIndirectW(&lf);
      HGDIOBJ old = SelectObject(DC, bold);
      DrawTextIn(DC, FDetail, det, fmt);
      SelectObject(DC, old);
      DeleteObject(bold);
    } else {
      // Faded and normal look the same: half-way to the background.
      text = BlendColors(BackColor, text, 128);
      SetTextColor(DC, text);
      DrawTextIn(DC, FDetail, det, fmt);
    }
  }
  if (!IsEmpty(trl)) {
    SetTextColor(DC, text);
    PaintTrailer(DC, trl, TextMetric, BackColor);
  }
}

void TUniListBoxItem::PaintImage(HDC DC, const TRect& Rect, COLORREF BackColor) {
  if (FImageIndex < 0 || !FOwner || !FOwner->Images()) return;
  int index = FImageIndex;
  // The second index is for dark backgrounds, recognised by white being their contrasting text
  // colour. It is used only if the first index is set as well.
  if (FImageIndexDk >= 0 && ContrastingTextColor(BackColor) == 0xFFFFFF) index = FImageIndexDk;
  FOwner->Images()->Draw(DC, Rect.Left, Rect.Top, index, TUniImageAttributes{});
}

void TUniListBoxItem::PaintTrailer(HDC DC, const TRect& R, const TEXTMETRICW&, COLORREF BackColor) {
  if (FTrailer != lbtArrow) return;
  // A triangle pointing right, its height taken from the measured trailer size. With TrailerSz.Y 8
  // and R from 10 to 18 ending at x 100, h is 4 and y is 13, giving (100,13), (96,17) and (96,9).
  const int h = TrailerSz.Y / 2, y = (R.Top + R.Bottom) / 2 - 1;
  const POINT pts[3] = {{R.Right, y}, {R.Right - h, y + h}, {R.Right - h, y - h}};
  const COLORREF c = ContrastingTextColor(BackColor);
  DrawPolygonColor(DC, pts, 3, c, c);
}

// ------------------------------------------------------------------ drop mark

bool TUniListBox::GetDropMarkRect(TUniListBoxItem* Item, int Mode, TRect& R) {
  // Without a valid layout the item positions would be stale, so there is no mark until the box is
  // laid out and on screen. R is in content coordinates and is meaningful only when true is
  // returned.
  if (!HandleAllocated() || !IsWindowVisible(Handle()) || !LayoutValid || Mode == 0) return false;
  // Mode 6 means the end of the list. With items present it becomes mode 5, the far edge of the
  // last item; only an empty box goes on to the branch below.
  if (Mode == 6 && !FItems.empty()) {
    Mode = 5;
    Item = GetItem(ItemCount() - 1);
  }
  const bool topEdge = FLayout == lblListVert || FLayout == lblWrapHorz;
  if (Mode == 6) {
    const TPoint off = GetScrollOffset();
    R = TRect{off.X, off.Y, off.X + ClientWidth(), off.Y + ClientHeight()};
    if (topEdge) R.Bottom = R.Top; else R.Right = R.Left;
    return true;
  }
  if (!Item || !GetItemRect(Item, R)) return false;
  // Modes 1 and 5 collapse the item to a line of no thickness on its near or far edge; other modes
  // keep the whole item. In a vertical list an item from y 20 to 40 gives a line at 20 for mode 1
  // and at 40 for mode 5.
  if (Mode == 1) {
    if (topEdge) R.Bottom = R.Top; else R.Right = R.Left;
  } else if (Mode == 5) {
    if (topEdge) R.Top = R.Bottom; else R.Left = R.Right;
  }
  return true;
}

void TUniListBox::InvalidateDropMark(TUniListBoxItem* Item, int Mode) {
  TRect r;
  if (!GetDropMarkRect(Item, Mode, r)) return;
  // A line without thickness would invalidate nothing, so it is widened by 5 pixels to each side.
  // A mark around a whole item is invalidated as it is.
  if (r.Top == r.Bottom) {
    r.Top -= 5;
    r.Bottom += 5;
  } else if (r.Left == r.Right) {
    r.Left -= 5;
    r.Right += 5;
  }
  const RECT w = ContentToClient(r);
  InvalidateRect(Handle(), &w, TRUE);
}

}  // namespace uni
