/*
 * Lays out, paints and drives a scrolling property sheet built of sections that hold blocks that
 * hold widgets. A change to an element marks the layout invalid and asks for a repaint; the next
 * paint, mouse event or width query lays the sheet out again, first measuring minimum widths from
 * the widgets up, then handing out the real width from the sheet down. Blocks and widgets are
 * placed relative to their parent, sections in unscrolled content coordinates, and the scroll
 * position is read from the window's scroll bars. Elements enter themselves in their parent's
 * list, and when one is deleted or disabled the control drops the pointers it holds to it.
 */
#include "velmora/controls/prop_panes.h"

#include <algorithm>
#include <cassert>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_density.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_graphics.h"
#include "velmora/controls/prop_panes_draw.h"

namespace velmora {

using namespace platform::win;
using uni::BlendColors;
using uni::ContrastingTextColor;
using uni::ShadeColor;

// ------------------------------------------------------------------ shared pieces

namespace prop_panes_detail {

// Measures in the font now selected into DC, so the caller must select the right one first.
// DT_CALCRECT makes DrawTextW fill in the rectangle without drawing. Empty text takes no room at
// all, not even a line's height.
TPoint TextExtent(HDC DC, const String& Text) {
  if (Text.empty()) return TPoint{0, 0};
  RECT r{0, 0, 0, 0};
  DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  return TPoint{r.right - r.left, r.bottom - r.top};
}

void DrawTextIn(HDC DC, const String& Text, RECT R, UINT Format, COLORREF Color) {
  SetTextColor(DC, Color);
  DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &R, Format | DT_NOPREFIX);
}

// Drawing moves right and down by DX, DY because the window origin moves the other way: from
// origin 0, a DX of 10 sets it to -10, and a point at x 0 lands on pixel 10. Shifts nest, each
// starting from the origin it found, so they must end in reverse order, as scopes do.
TOriginShift::TOriginShift(HDC DC, int DX, int DY) : FDC(DC) {
  GetWindowOrgEx(DC, &FOld);
  SetWindowOrgEx(DC, FOld.x - DX, FOld.y - DY, nullptr);
}

TOriginShift::~TOriginShift() { SetWindowOrgEx(FDC, FOld.x, FOld.y, nullptr); }

// Local counts from the top left of the widget's content. Taking off the scroll position turns
// content coordinates into client ones; without a window the result stays in client coordinates.
TRect WidgetRectOnScreen(TPropWidget* W, const TRect& Local) {
  TPropCtl* ctl = W->Ctl();
  const TPoint s = ctl->ScrollPos();
  const TRect c = W->ContentRect();
  POINT tl{c.Left + Local.Left - s.X, c.Top + Local.Top - s.Y}, br{c.Left + Local.Right - s.X, c.Top + Local.Bottom - s.Y};
  if (ctl->HandleAllocated()) {
    ClientToScreen(ctl->Handle(), &tl);
    ClientToScreen(ctl->Handle(), &br);
  }
  return TRect{tl.x, tl.y, br.x, br.y};
}

// The menu is made at least as wide as the screen rectangle it drops from. The caller owns it.
std::unique_ptr<uni::TUBPopupMenu> NewDropDownMenu(const TRect& Screen) {
  auto menu = std::make_unique<uni::TUBPopupMenu>(nullptr);
  menu->MinPopupWidth = Screen.Right - Screen.Left;
  menu->Alignment = static_cast<platform::vcl::TPopupAlignment>(1);
  return menu;
}

}  // namespace prop_panes_detail

using namespace prop_panes_detail;

namespace {

// Restores the DC's state saved at the start of the scope.
class TSavedDC {
 public:
  // Restoring to the saved level also brings back the clip region, which a section narrows while
  // it paints its blocks.
  explicit TSavedDC(HDC DC) : FDC(DC), FSaved(SaveDC(DC)) {}
  ~TSavedDC() { RestoreDC(FDC, FSaved); }
  TSavedDC(const TSavedDC&) = delete;
  TSavedDC& operator=(const TSavedDC&) = delete;

 private:
  HDC FDC;
  int FSaved;
};

// The DC's font made bold, 12/10 its height, selected until the end of the scope.
class TCaptionFont {
 public:
  // The scaling works for either sign of font height: 15 becomes 18 and -15 becomes -18.
  explicit TCaptionFont(HDC DC, platform::vcl::TFont& Base) : FDC(DC) {
    FFont.Assign(Base);
    FFont.SetStyle(FFont.Style() | platform::vcl::fsBold);
    FFont.SetHeight(FFont.Height() * 12 / 10);
    FOld = SelectObject(DC, FFont.Handle());
  }
  // The old font goes back before FFont is destroyed, since a GDI font must not be deleted while
  // it is selected into a DC.
  ~TCaptionFont() { SelectObject(FDC, FOld); }

 private:
  HDC FDC;
  platform::vcl::TFont FFont;
  HGDIOBJ FOld;
};

}  // namespace

// ------------------------------------------------------------------ element

TPropElement::~TPropElement() {
  // The derived parts are already gone here, so the control may only compare the address and must
  // not call the element's virtual methods.
  if (FCtl) FCtl->ElementGone(this);
}

// A disabled element loses the mouse capture, the keys and its hot state just as a deleted one
// does, because the control forgets it in the same way.
void TPropElement::SetDisabled(bool Value) {
  if (FDisabled == Value) return;
  FDisabled = Value;
  if (Value && FCtl) FCtl->ElementGone(this);
  Changed();
}

void TPropElement::MouseEvent(int, TShiftState, const TPoint&) {}

// Clears the hot state only when this element holds it, so that a late leave does not cool another
// element.
void TPropElement::MouseLeave() {
  if (FCtl && FCtl->HotElement() == this) FCtl->SetHotElement(nullptr);
}

// ------------------------------------------------------------------ section

TPropSection::TPropSection(TPropCtl* ACtl, const String& ACaption, int AIndex) : TPropElement(ACtl), FCaption(ACaption) {
  assert(ACtl && "TPropSection: Create ACtl is unassigned");
  InsertAt(ACtl->FSections, this, AIndex);
  ACtl->InvalidateLayout();
}

// Each block takes itself out of FBlocks as it is deleted, which is what ends the loop. The blocks
// must go first, while the section and its control can still be reached from their destructors.
TPropSection::~TPropSection() {
  while (!FBlocks.empty()) delete FBlocks.back();
  RemoveLast(FCtl->FSections, this);
  // The control skips its layout while a section is animating, so a pointer left here would stop
  // the sheet from ever being laid out by a paint.
  if (FCtl->FAnimating == this) FCtl->FAnimating = nullptr;
  FCtl->InvalidateLayout();
}

// The caption has no part in the measured widths and is cut with an ellipsis when too long, so
// repainting the header is enough and no new layout is needed.
void TPropSection::SetCaption(const String& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  Invalidate(true);
}

// With an invalid layout the position is out of date, and InvalidateLayout has already asked for
// the whole window. The width is the larger of content and client area, the same as PaintWindow
// uses, so the header bar is covered to the right edge.
void TPropSection::Invalidate(bool HeaderOnly) {
  if (!FCtl->LayoutValid() || !FCtl->HandleAllocated()) return;
  const TPoint s = FCtl->ScrollPos();
  RECT client;
  GetClientRect(FCtl->Handle(), &client);
  const int w = std::max<int>(FCtl->ContentSize.X, client.right);
  RECT r{-s.X, Position - s.Y, w - s.X, Position + (HeaderOnly ? HeaderHeight : ContentSize.Y) - s.Y};
  InvalidateRect(FCtl->Handle(), &r, FALSE);
}

void TPropSection::GetMargins(HDC, const TPoint&, TRect& Margins) { Margins = TRect{4, 4, 4, 4}; }

// First pass of the layout: finds the narrowest width the section can take, from its header and
// its blocks. Layout relies on the label sizes, header height and label column set here.
void TPropSection::Measure(HDC DC, const TPoint& Metrics) {
  {
    // The bold font lives only in this inner scope, so the blocks below are measured with the
    // normal font. A text height of 16 gives a header of 16 + 2 + 2 = 20 and an arrow space of 17.
    TCaptionFont font(DC, FCtl->Font());
    TEXTMETRICW tm{};
    GetTextMetricsW(DC, &tm);
    HeaderHeight = tm.tmHeight + tm.tmHeight / 8 + 2;
    ArrowWidth = tm.tmHeight + 1;
  }
  SideLabelIndent = 0;
  int topLabel = 0, topMin = 0, sideMin = 0;
  for (TPropBlock* b : FBlocks) {
    b->LabelSize = TextExtent(DC, b->Caption());
    b->Measure(DC, Metrics);
    if (b->LabelOnTop()) {
      topLabel = std::max(topLabel, b->LabelSize.X);
      topMin = std::max(topMin, b->MinContentWidth);
    } else {
      SideLabelIndent = std::max(SideLabelIndent, b->LabelSize.X);
      sideMin = std::max(sideMin, b->MinContentWidth);
    }
  }
  // Side labels share one column as wide as the widest of them, plus one average character as the
  // gap to the content. With no side label text there is no column and no gap.
  if (SideLabelIndent > 0) SideLabelIndent += Metrics.X;
  TRect m;
  GetMargins(DC, Metrics, m);
  // Top and side blocks need different room, and the greater need counts. With a top label of 60,
  // top content of 120, side content of 100 and a label column of 46, the section needs 146, and
  // 154 with margins of 4 on both sides.
  MinWidth = std::max(topLabel, std::max(sideMin + SideLabelIndent, topMin)) + m.Left + m.Right;
  MinWidth = std::max(MinWidth, ArrowWidth + 16);
}

// Second pass: Measure must have run before it with the same metrics. Places the blocks below each
// other and works out the heights for both the open and the collapsed state.
void TPropSection::Layout(HDC DC, const TPoint& Metrics, int Width) {
  TRect m;
  GetMargins(DC, Metrics, m);
  const int L = m.Left, R = Width - m.Right;
  int topW = 0, sideW = 0;
  for (TPropBlock* b : FBlocks) {
    // Block spacing is given in eighths of a line: a value of 4 with a line height of 16 is 8
    // pixels.
    b->SpaceBeforePx = b->SpaceBefore() * Metrics.Y / 8;
    b->SpaceAfterPx = b->SpaceAfter() * Metrics.Y / 8;
    if (b->LabelOnTop()) {
      b->Layout(DC, Metrics, R - L);
      topW = std::max({topW, b->LabelSize.X, b->ContentSize.X});
    } else {
      b->Layout(DC, Metrics, R - L - SideLabelIndent);
      sideW = std::max(sideW, b->ContentSize.X);
    }
  }
  // Blocks with labels on top are centred as a group by their widest member. For a Width of 300
  // with margins of 4 and a widest block of 200, topX is (4 + 296 - 200) / 2 = 50. When they don't
  // fit they start at the left margin and run over to the right.
  const int topX = std::max(L, (L + R - topW) / 2);
  // The label column and the content beside it are centred as one: in the same 292 pixels, a
  // column of 60 and content of 180 start at 30, so the content begins at 90.
  const int sideX = SideLabelIndent + std::max(L, (R + L - sideW - SideLabelIndent) / 2);
  int y = HeaderHeight + m.Top;
  for (size_t i = 0; i < FBlocks.size(); ++i) {
    TPropBlock* b = FBlocks[i];
    // Neighbouring spaces overlap instead of adding up: 8 after one block and 4 before the next
    // leave 8. The space before the first block and after the last one is not used.
    if (i > 0) y += std::max(FBlocks[i - 1]->SpaceAfterPx, b->SpaceBeforePx);
    if (b->LabelOnTop()) {
      b->ContentPos.X = topX;
      y += b->LabelSize.Y;
      b->ContentPos.Y = y;
      b->LabelOffset = TPoint{0, -b->LabelSize.Y};
    } else {
      b->ContentPos = TPoint{sideX, y};
      // The label ends one average character left of the content, so side labels line up on their
      // right. Only X is set here, since the block's own Layout has already put the label on the
      // text baseline.
      b->LabelOffset.X = -b->LabelSize.X - Metrics.X;
    }
    y += b->ContentSize.Y;
  }
  y += m.Bottom;
  ExpandedHeight = y;
  CollapsedHeight = HeaderHeight;
  // Both heights are kept so that ToggleSection can run from one to the other without a new
  // layout.
  ContentSize.Y = FCollapsed ? HeaderHeight : ExpandedHeight;
  ContentSize.X = Width - 1;
}

// Points are relative to the section's top. Events also arrive from the body where no block was
// hit, so moving down off the bar cools it again. Only a press of the left button (code 1) on the
// bar toggles the section.
void TPropSection::MouseEvent(int Code, TShiftState, const TPoint& Point) {
  const bool inBar = Point.Y < HeaderHeight;
  if (Code == 0) {
    if (inBar)
      FCtl->SetHotElement(this);
    else if (FCtl->HotElement() == this)
      FCtl->SetHotElement(nullptr);
  } else if (Code == 1 && inBar && FCollapsible) {
    FCtl->ToggleSection(this);
  }
}

// Draws in content coordinates, the scroll shift being already set by PaintWindow. The header is
// always drawn; the blocks only when some of the body shows.
void TPropSection::Paint(HDC DC, const TPoint&, int Width, COLORREF BackColor) {
  const COLORREF C = BackColor;
  const bool hot = FCtl->HotElement() == this;
  const bool animating = FCtl->Animating() == this;
  RECT H{0, Position, Width, Position + HeaderHeight - 1};
  const COLORREF B = ShadeColor(C, hot ? -20 : -16);
  COLORREF T = ContrastingTextColor(B);
  if (!hot) T = BlendColors(T, B, 192);
  int k = hot ? 30 : 12;
  // Where the text is white the outline shade changes sign, so that it goes against the text
  // colour and not towards it.
  if (ContrastingTextColor(B) == 0xFFFFFF) k = -k;
  const COLORREF O = ShadeColor(B, k);
  {
    // The gradient is turned over while the section opens or closes, which makes the bar look
    // pressed.
    const int g = animating ? -4 : 8;
    uni::GradientFillRectVert(DC, H, ShadeColor(B, g), ShadeColor(B, -g));
    TRect margins;
    GetMargins(DC, TPoint{}, margins);
    RECT text{H.left + margins.Left, H.top, H.right - margins.Right, H.bottom};
    if (FCollapsible) {
      const int x = FCtl->AlignRight() ? text.right - ArrowWidth / 2 : text.left + ArrowWidth / 2;
      const int y = (H.top + H.bottom) / 2;
      // The arrow's sizes follow the header font but stop growing at s = 10. An ArrowWidth of 17
      // gives s = 5, h = 7, f = 2 and o = 2.
      const int s = std::min(ArrowWidth / 3, 10), h = s * 14 / 10, f = s / 2, o = (s + 2) / 3;
      POINT p[3];
      const bool right = FCtl->AlignRight();
      // The arrow points down when open and sideways when collapsed, towards the caption. While
      // animating it is a right-angled triangle pointing diagonally, halfway between the two.
      if (animating) {
        if (right)
          p[0] = {x - f, y + f}, p[1] = {x - f + h, y + f}, p[2] = {x - f, y + f - h};
        else
          p[0] = {x + f, y + f}, p[1] = {x + f - h, y + f}, p[2] = {x + f, y + f - h};
      } else if (FCollapsed) {
        if (right)
          p[0] = {x + o - s, y}, p[1] = {x + o, y - s}, p[2] = {x + o, y + s};
        else
          p[0] = {x - o + s, y}, p[1] = {x - o, y - s}, p[2] = {x - o, y + s};
      } else {
        p[0] = {x, y - o + s}, p[1] = {x - s, y - o}, p[2] = {x + s, y - o};
      }
      uni::DrawPolygonColor(DC, p, 3, O, T);
      if (right)
        text.right -= ArrowWidth;
      else
        text.left += ArrowWidth;
    }
    TCaptionFont font(DC, FCtl->Font());
    const UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | (FCtl->AlignRight() ? DT_RIGHT : DT_LEFT);
    // The caption is drawn four times, one pixel off in each direction, in the outline colour; the
    // last draw in the text colour must come after them to lie on top.
    const POINT halo[4] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const POINT& d : halo)
      DrawTextIn(DC, FCaption, RECT{text.left + d.x, text.top + d.y, text.right + d.x, text.bottom + d.y}, format, O);
    DrawTextIn(DC, FCaption, text, format, T);
  }
  // This line takes the section's last pixel row. For a collapsed section that is the row just
  // under the bar, which stops one pixel short of HeaderHeight for it.
  uni::DrawLineColor(DC, 0, Position + ContentSize.Y - 1, Width, Position + ContentSize.Y - 1, ShadeColor(C, -48));
  // FCollapsed changes only after the animation, so a section being opened still counts as
  // collapsed here and needs the second test to show its blocks.
  if (!FCollapsed || animating) {
    const int shades[4] = {-48, -18, -12, -8};
    // Four lines of weaker and weaker shade make a shadow under the header.
    for (int i = 0; i < 4; ++i) {
      const int y = Position + HeaderHeight - 1 + i;
      uni::DrawLineColor(DC, 0, y, Width, y, ShadeColor(C, shades[i]));
    }
    TSavedDC saved(DC);
    TOriginShift origin(DC, 0, Position);
    // During an animation ContentSize.Y is an in-between height, and this clip is what uncovers or
    // hides the blocks, which stay where they were laid out. The last row is left out to keep the
    // bottom line.
    IntersectClipRect(DC, 0, 0, Width, ContentSize.Y - 1);
    for (TPropBlock* b : FBlocks) b->Paint(DC, C);
  }
}

// ------------------------------------------------------------------ block

TPropBlock::TPropBlock(TPropSection* ASection, const String& ACaption, int AIndex)
    : TPropElement(ASection ? ASection->Ctl() : nullptr), FSection(ASection), FCaption(ACaption) {
  assert(ASection && "TPropBlock: Create ASection is unassigned");
  InsertAt(ASection->FBlocks, this, AIndex);
  FCtl->InvalidateLayout();
}

// The widgets remove themselves from FWidgets, so the loop ends. FSection must still exist, which
// is why a section deletes its blocks before anything else.
TPropBlock::~TPropBlock() {
  while (!FWidgets.empty()) delete FWidgets.back();
  RemoveLast(FSection->FBlocks, this);
  FCtl->InvalidateLayout();
}

void TPropBlock::SetCaption(const String& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  FCtl->InvalidateLayout();
}
void TPropBlock::SetLabelOnTop(bool Value) {
  if (FLabelOnTop == Value) return;
  FLabelOnTop = Value;
  FCtl->InvalidateLayout();
}
// Counted in eighths of a line. The larger of this and the previous block's space after is used,
// so a change may leave the picture as it was.
void TPropBlock::SetSpaceBefore(int Value) {
  if (FSpaceBefore == Value) return;
  FSpaceBefore = Value;
  FCtl->InvalidateLayout();
}
void TPropBlock::SetSpaceAfter(int Value) {
  if (FSpaceAfter == Value) return;
  FSpaceAfter = Value;
  FCtl->InvalidateLayout();
}

// The label lies outside the content rectangle, above or to the left of it, so it is repainted
// through a rectangle of its own.
void TPropBlock::Invalidate() {
  if (!FCtl->LayoutValid() || !FCtl->HandleAllocated()) return;
  const TPoint s = FCtl->ScrollPos();
  const int top = FSection->Position - s.Y, left = -s.X;
  RECT r{left + ContentPos.X, top + ContentPos.Y, left + ContentPos.X + ContentSize.X,
         top + ContentPos.Y + ContentSize.Y};
  InvalidateRect(FCtl->Handle(), &r, FALSE);
  if (!FCaption.empty()) {
    const int x = left + ContentPos.X + LabelOffset.X, y = top + ContentPos.Y + LabelOffset.Y;
    RECT l{x, y, x + LabelSize.X, y + LabelSize.Y};
    InvalidateRect(FCtl->Handle(), &l, FALSE);
  }
}

// Sets each widget's width range and adds up the smallest ones with the gaps between them: widgets
// of 40 and 50 need 92, as two neighbouring spaces of 2 count once.
void TPropBlock::Measure(HDC DC, const TPoint& Metrics) {
  MinContentWidth = 0;
  for (size_t i = 0; i < FWidgets.size(); ++i) {
    TPropWidget* w = FWidgets[i];
    w->LabelSize = TextExtent(DC, w->Caption());
    w->MeasureWidth(DC, Metrics);
    // A widget is never narrower than its caption, which stands above it,
    // with half an average character to spare, so that the captions of
    // neighbours (front, middle, back) never run together: a caption is cut
    // only when the sheet itself has no room.
    if (w->LabelSize.X > 0) w->MinContentWidth = std::max(w->MinContentWidth, w->LabelSize.X + Metrics.X / 2);
    // The caption may have raised the minimum above the maximum; Layout needs the maximum to be no
    // smaller.
    w->MaxContentWidth = std::max(w->MaxContentWidth, w->MinContentWidth);
    w->SpaceBeforePx = 2;
    w->SpaceAfterPx = 2;
  }
  for (size_t i = 0; i < FWidgets.size(); ++i) {
    MinContentWidth += FWidgets[i]->MinContentWidth;
    if (i > 0) MinContentWidth += std::max(FWidgets[i - 1]->SpaceAfterPx, FWidgets[i]->SpaceBeforePx);
  }
}

// Shares Width among the widgets between their minimum and maximum, then lines them up on a common
// baseline. It relies on the widths and spaces from Measure.
void TPropBlock::Layout(HDC DC, const TPoint&, int Width) {
  int gaps = 0, sumMin = 0, sumMax = 0;
  for (size_t i = 0; i < FWidgets.size(); ++i) {
    if (i > 0) gaps += std::max(FWidgets[i - 1]->SpaceAfterPx, FWidgets[i]->SpaceBeforePx);
    sumMin += FWidgets[i]->MinContentWidth;
    sumMax += FWidgets[i]->MaxContentWidth;
  }
  const int A = Width - gaps;
  // With too little room the widgets keep their minimum and the block grows wider than Width; the
  // sheet then scrolls sideways.
  if (A <= sumMin) {
    for (TPropWidget* w : FWidgets) w->ContentWidth = w->MinContentWidth;
  } else if (A >= sumMax) {
    for (TPropWidget* w : FWidgets) w->ContentWidth = w->MaxContentWidth;
  } else {
    for (TPropWidget* w : FWidgets) w->ContentWidth = w->MinContentWidth;
    int rest = 0, n = 0;
    auto count = [&] {
      rest = A, n = 0;
      for (TPropWidget* w : FWidgets) {
        rest -= w->ContentWidth;
        if (w->ContentWidth < w->MaxContentWidth) ++n;
      }
    };
    // Equal shares are handed out repeatedly, because a widget that reaches its maximum leaves
    // part of its share to the others. With 150 to fill, minimums of 40 and maximums of 60 and
    // 200, the first pass gives 60 and 75, the second gives the remaining 15 to the second widget,
    // making 90.
    for (int pass = 0; pass < 5; ++pass) {
      count();
      if (n == 0 || rest < n) break;
      const int share = rest / n;
      for (TPropWidget* w : FWidgets) w->ContentWidth = std::min(w->ContentWidth + share, w->MaxContentWidth);
    }
    // What is left when it no longer makes a whole pixel for each growing widget goes out one
    // pixel at a time, from the left.
    count();
    for (TPropWidget* w : FWidgets) {
      if (rest <= 0 || n <= 0) break;
      if (w->ContentWidth < w->MaxContentWidth) {
        ++w->ContentWidth;
        --rest;
      }
    }
  }
  int base = 0, below = 0;
  for (TPropWidget* w : FWidgets) {
    // Heights are asked for only now that the widths are settled, so a widget can work out its
    // height from its ContentWidth.
    w->MeasureHeight(DC);
    // The baseline must leave room for the tallest caption plus ascent. A widget with a caption of
    // 15 and an ascent of 16 sets it at 31; one beside it with an ascent of 20 and no caption then
    // starts at 31 - 20 = 11.
    base = std::max(base, w->LabelSize.Y + w->ContentAscent);
    below = std::max(below, w->ContentDescent);
  }
  if (!FLabelOnTop) {
    TEXTMETRICW tm{};
    GetTextMetricsW(DC, &tm);
    // Puts the side label's text on the widgets' baseline: with a baseline of 31 and a font ascent
    // of 13 the label starts at 18. For a label on top the section sets the offset instead.
    LabelOffset.Y = base - tm.tmAscent;
  }
  int x = 0;
  for (size_t i = 0; i < FWidgets.size(); ++i) {
    TPropWidget* w = FWidgets[i];
    if (i > 0) x += std::max(FWidgets[i - 1]->SpaceAfterPx, w->SpaceBeforePx);
    w->ContentPos = TPoint{x, base - w->ContentAscent};
    x += w->ContentWidth;
  }
  ContentSize = TPoint{x, base + below};
}

void TPropBlock::PaintLabel(HDC DC, COLORREF BackColor) {
  if (FCaption.empty()) return;
  COLORREF color = ContrastingTextColor(BackColor);
  if (FDisabled || FSection->Disabled()) color = BlendColors(color, BackColor, 128);
  const int x = ContentPos.X + LabelOffset.X, y = ContentPos.Y + LabelOffset.Y;
  DrawTextIn(DC, FCaption, RECT{x, y, x + LabelSize.X, y + LabelSize.Y}, DT_SINGLELINE | DT_VCENTER, color);
}

void TPropBlock::Paint(HDC DC, COLORREF BackColor) {
  // The label must be painted before the origin moves, since its place is worked out in the
  // section's coordinates while the widgets paint in the block's.
  PaintLabel(DC, BackColor);
  TOriginShift origin(DC, ContentPos.X, ContentPos.Y);
  for (TPropWidget* w : FWidgets) w->Paint(DC, BackColor);
}

// ------------------------------------------------------------------ widget

TPropWidget::TPropWidget(TPropBlock* ABlock, const String& ACaption, int AIndex)
    : TPropElement(ABlock ? ABlock->Ctl() : nullptr), FBlock(ABlock), FCaption(ACaption) {
  assert(ABlock && "TPropWidget: Create ABlock is unassigned");
  InsertAt(ABlock->FWidgets, this, AIndex);
  FCtl->InvalidateLayout();
}

// Takes itself out of the block's list, so the block must outlive it; its destructor deletes the
// widgets first for that reason.
TPropWidget::~TPropWidget() {
  RemoveLast(FBlock->FWidgets, this);
  FCtl->InvalidateLayout();
}

void TPropWidget::SetCaption(const String& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  FCtl->InvalidateLayout();
}
// Widths are counted in quarters of an average character, so the lower limit of 4 is one
// character.
void TPropWidget::SetMinWidth(int Value) {
  FMinWidth = std::max(Value, 4);
  FCtl->InvalidateLayout();
}
void TPropWidget::SetMaxWidth(int Value) {
  FMaxWidth = std::max(Value, 4);
  FCtl->InvalidateLayout();
}

bool TPropWidget::EffectivelyDisabled() const {
  return FDisabled || FBlock->Disabled() || FBlock->Section()->Disabled();
}

// The sum of the section, block and widget positions, in content coordinates without the scroll
// offset. The caption above the widget is not part of it.
TRect TPropWidget::ContentRect() const {
  const int x = FBlock->ContentPos.X + ContentPos.X;
  const int y = FBlock->Section()->Position + FBlock->ContentPos.Y + ContentPos.Y;
  return TRect{x, y, x + ContentWidth, y + ContentAscent + ContentDescent};
}

// A widget in a collapsed section isn't on screen, so nothing is repainted for it. The top is
// raised by the caption's height because ContentRect leaves the caption out.
void TPropWidget::Invalidate(const TRect* SubR) {
  if (!FCtl->LayoutValid() || !FCtl->HandleAllocated() || FBlock->Section()->Collapsed()) return;
  const TPoint s = FCtl->ScrollPos();
  TRect r = ContentRect();
  r.Top -= LabelSize.Y;
  RECT w{r.Left - s.X, r.Top - s.Y, r.Right - s.X, r.Bottom - s.Y};
  if (SubR) w = RECT{w.left + SubR->Left, w.top + SubR->Top, w.left + SubR->Right, w.top + SubR->Bottom};
  InvalidateRect(FCtl->Handle(), &w, FALSE);
}

// Turns quarter characters into pixels: a minimum of 40 with an average character 6 pixels wide is
// 60. The block may widen the result afterwards to fit the caption.
void TPropWidget::MeasureWidth(HDC, const TPoint& Metrics) {
  MinContentWidth = FMinWidth * Metrics.X / 4;
  MaxContentWidth = std::max(FMaxWidth * Metrics.X / 4, FMinWidth);
}

// Default height of 24 pixels, split at the baseline by which the block lines its widgets up.
void TPropWidget::MeasureHeight(HDC) {
  ContentAscent = 16;
  ContentDescent = 8;
}

// Draws in the block's coordinates, directly above the content and no wider than it; a longer
// caption ends in an ellipsis.
void TPropWidget::PaintCaption(HDC DC, COLORREF BackColor) {
  if (FCaption.empty()) return;
  COLORREF color = ContrastingTextColor(BackColor);
  if (EffectivelyDisabled()) color = BlendColors(color, BackColor, 128);
  DrawTextIn(DC, FCaption, RECT{ContentPos.X, ContentPos.Y - LabelSize.Y, ContentPos.X + ContentWidth, ContentPos.Y},
           DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS, color);
}

// ------------------------------------------------------------------ control

TPropCtl::TPropCtl(platform::vcl::TComponent* AOwner) : uni::TEditableControl(AOwner) {
  SetWidth(120);
  SetHeight(120);
  SetTabStop(true);
}

TPropCtl::~TPropCtl() {
  // The sections are deleted here, in the body, because their destructors call back into the
  // control and change its list, which must still be whole.
  FDestroying = true;
  while (!FSections.empty()) delete FSections.back();
}

// Only the first change after a layout asks for a repaint; later ones return at once, so many
// changes in a row cost a single layout.
void TPropCtl::InvalidateLayout() {
  if (!FLayoutValid) return;
  FLayoutValid = false;
  if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TPropCtl::RefreshLayout() {
  if (!FLayoutValid && HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

// The result includes the width of a vertical scroll bar, which Layout adds at its end.
int TPropCtl::GetMinWidth() {
  if (!FLayoutValid) Layout();
  return MinWidth;
}

// True also when there is nothing to commit; otherwise the edited widget decides.
bool TPropCtl::CommitOpenEdit() {
  if (!FEditingWidget || !FEditWnd || !FInEditLoop) return true;
  return FEditingWidget->CommitOpenEdit();
}

void TPropCtl::CloseOpenEdit() {
  if (!FEditWnd) return;
  EndEditLoop(0, 0);
  // The loop may be waiting for input: a message of its own wakes it.
  PostMessageW(FEditWnd, WM_NULL, 0, 0);
}

// The fields are cleared directly and not through their setters, which would call HotChanged or
// MouseLeave on an element that may be half destroyed. The capture does go through its setter, so
// that the window lets go of the mouse; that setter calls nothing on the element.
void TPropCtl::ElementGone(TPropElement* Element) {
  if (FEditingWidget == Element) FEditingWidget = nullptr;
  if (FKeyWidget == Element) FKeyWidget = nullptr;
  if (FHotElement == Element) FHotElement = nullptr;
  if (FTrackingElement == Element) FTrackingElement = nullptr;
  if (FCaptureElement == Element) SetCaptureElement(nullptr);
}

void TPropCtl::SetKeyWidget(TPropWidget* Value) {
  // A widget of another sheet, or one that takes no keys, counts as none, so the keys are then
  // taken from the old widget too.
  if (Value && (Value->Ctl() != this || !Value->TakesKeys())) Value = nullptr;
  TPropWidget* old = FKeyWidget;
  // Set before the focus moves, because the WM_SETFOCUS handler repaints whichever widget is
  // stored here.
  FKeyWidget = Value;
  if (old && old != Value) old->Invalidate();
  if (!Value) return;
  // ContentRect is meaningful only after a layout, and the scrolling below depends on it.
  if (!FLayoutValid) Layout();
  ScrollToRect(Value->ContentRect());
  if (CanFocus() && !Focused()) SetFocus();
  Value->Invalidate();
}

bool TPropCtl::ShowsKeys(const TPropWidget* Widget) {
  return Widget && Widget == FKeyWidget && HandleAllocated() && GetFocus() == Handle();
}

// The mouse is released only if this window still holds it, so that a capture taken meanwhile by
// another window is left alone.
void TPropCtl::SetCaptureElement(TPropElement* Value) {
  FCaptureElement = Value;
  if (!HandleAllocated()) return;
  if (Value)
    SetCapture(Handle());
  else if (GetCapture() == Handle())
    ReleaseCapture();
}

void TPropCtl::SetHotElement(TPropElement* Value) {
  if (FHotElement == Value) return;
  TPropElement* old = FHotElement;
  // Stored before either element is told, so both see the new state when they ask HotElement
  // during HotChanged.
  FHotElement = Value;
  if (old) old->HotChanged();
  if (Value) Value->HotChanged();
}

void TPropCtl::SetTrackingElement(TPropElement* Value) {
  if (FTrackingElement == Value) return;
  TPropElement* old = FTrackingElement;
  FTrackingElement = Value;
  if (old) old->MouseLeave();
}

void TPropCtl::SetAlignRight(bool Value) {
  if (FAlignRight == Value) return;
  FAlignRight = Value;
  if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

// The position is read from the window's scroll bars each time, so it is right even after Windows
// has limited it to a new range.
TPoint TPropCtl::ScrollPos() {
  if (!HandleAllocated()) return TPoint{0, 0};
  SCROLLINFO h{sizeof(SCROLLINFO), SIF_POS}, v{sizeof(SCROLLINFO), SIF_POS};
  GetScrollInfo(Handle(), SB_HORZ, &h);
  GetScrollInfo(Handle(), SB_VERT, &v);
  return TPoint{h.nPos, v.nPos};
}

// Taken from the window's outer size and not its client area, so it does not change as scroll bars
// come and go. Without a window a border of 2 pixels is assumed: a width of 120 gives 116.
TPoint TPropCtl::AvailableSize() {
  if (!HandleAllocated()) {
    const int e = FShowBorder ? 2 : 0;
    return TPoint{Width() - 2 * e, Height() - 2 * e};
  }
  RECT r;
  GetWindowRect(Handle(), &r);
  TPoint size{r.right - r.left, r.bottom - r.top};
  if (FShowBorder) {
    size.X -= 2 * GetSystemMetrics(SM_CXEDGE);
    size.Y -= 2 * GetSystemMetrics(SM_CYEDGE);
  }
  return size;
}

// The average character width and the line height, from which the sheet's widths and spacings are
// scaled.
TPoint TPropCtl::Metrics(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  return TPoint{tm.tmAveCharWidth, tm.tmHeight};
}

void TPropCtl::Layout() {
  // Marked valid before the work, because setting the scroll bars at the end can scroll and paint
  // at once, and that paint would otherwise start another layout.
  FLayoutValid = true;
  const int sb = GetSystemMetrics(SM_CXVSCROLL);
  LayoutWidth = AvailableSize().X;
  // The screen's DC is used, so the sheet can be measured before it has a window.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  const TPoint metrics = Metrics(dc);
  MinWidth = 32;
  for (TPropSection* s : FSections) {
    s->Measure(dc, metrics);
    MinWidth = std::max(MinWidth, s->MinWidth);
  }
  // Room for the vertical bar is set aside even when it isn't shown, so the content keeps its
  // width when the bar appears. With 200 available and a bar of 17 the sections get 183; if one
  // needs 220 they all get 220 and the sheet scrolls sideways.
  const int W = std::max(MinWidth, LayoutWidth - sb);
  int y = 0;
  ContentSize.X = 0;
  for (TPropSection* s : FSections) {
    s->Position = y;
    s->Layout(dc, metrics, W);
    ContentSize.X = std::max(ContentSize.X, s->ContentSize.X);
    y += s->ContentSize.Y;
  }
  ContentSize.Y = y;
  MinWidth += sb;
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Whoever asked for the layout (a panel measuring the sheet, a widget
  // scrolled into view), the scroll bars must cover what it now holds: a
  // sheet made narrower than its widgets scrolls sideways to them.
  if (HandleAllocated() && !Sizing && FUpdateCounter == 0) UpdateScrollBars();
}

// The width of the strip left free on the right while no vertical bar is needed, or 0 when it is.
// The range ends at content height minus 1, so a content of 300 in a page of 300 compares 300 >
// 299 and needs no bar.
int TPropCtl::GetVerticalScrollBarExtension() {
  if (!HandleAllocated()) return GetSystemMetrics(SM_CXVSCROLL);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE};
  GetScrollInfo(Handle(), SB_VERT, &si);
  return static_cast<int>(si.nPage) > si.nMax - si.nMin ? GetSystemMetrics(SM_CXVSCROLL) : 0;
}

void TPropCtl::UpdateScrollBars() {
  if (Sizing || !HandleAllocated()) return;
  TPoint a = AvailableSize();
  int w = a.X, h = a.Y;
  const int sbw = GetSystemMetrics(SM_CXVSCROLL), sbh = GetSystemMetrics(SM_CYHSCROLL);
  bool horz = w < ContentSize.X;
  const bool vert = h - (horz ? sbh : 0) < ContentSize.Y;
  if (vert) w -= sbw;
  // A vertical bar takes width and can make the horizontal one necessary: 190 fits in 200 but not
  // in the 183 left beside a bar of 17. The vertical bar needs no second look, since this case
  // arises only when it is already there.
  if (!horz && w < ContentSize.X) horz = true;
  if (horz) h -= sbh;
  // Showing or hiding a bar resizes the client area and sends WM_SIZE from within SetScrollInfo;
  // the flag keeps that message from starting another layout.
  Sizing = true;
  const TPoint oldPos = ScrollPos();
  try {
    // The range is inclusive, hence the minus 1: a content of 350 with a page of 283 can scroll to
    // 349 - 283 + 1 = 67, exactly the part that doesn't fit.
    SCROLLINFO v{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, std::max(0, ContentSize.Y - 1), static_cast<UINT>(h)};
    SetScrollInfo(Handle(), SB_VERT, &v, TRUE);
    SCROLLINFO hz{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, std::max(0, ContentSize.X - 1), static_cast<UINT>(w)};
    SetScrollInfo(Handle(), SB_HORZ, &hz, TRUE);
  } catch (...) {
    Sizing = false;
    throw;
  }
  Sizing = false;
  const TPoint newPos = ScrollPos();
  // A smaller range may have pulled the position back, and the picture must follow it by the same
  // distance.
  if (oldPos.X != newPos.X || oldPos.Y != newPos.Y) ScrollContent(oldPos.X - newPos.X, oldPos.Y - newPos.Y, false);
}

// Negative values move the content up or left. Child windows, such as an open editor, move with
// it, and the uncovered strip is painted at once so that quick scrolling leaves no gaps.
void TPropCtl::ScrollContent(int DX, int DY, bool Smooth) {
  if (!HandleAllocated()) return;
  ScrollWindowEx(Handle(), DX, DY, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE | (Smooth ? SW_SMOOTHSCROLL : 0));
  UpdateWindow(Handle());
}

void TPropCtl::ScrollToRect(const TRect& R) {
  if (!HandleAllocated()) return;
  const TPoint s = ScrollPos();
  RECT c;
  GetClientRect(Handle(), &c);
  const TRect view{c.left + s.X, c.top + s.Y, c.right + s.X, c.bottom + s.Y};
  int dy = 0, dx = 0;
  if (R.Bottom > view.Bottom) dy = R.Bottom - view.Bottom;
  // Tested second, so that for a rectangle sticking out at both ends the top is brought into view.
  if (R.Top < view.Top) dy = R.Top - view.Top;
  // Sideways the view moves only to show where the rectangle begins, never
  // past its left edge: a field whose start is in view (one just clicked)
  // leaves the labels and the sections' arrows where they are, and one that
  // starts beyond the right edge comes in only as far as its left edge.
  if (R.Left < view.Left)
    dx = R.Left - view.Left;
  else if (R.Left >= view.Right)
    dx = std::min(R.Right - view.Right, R.Left - view.Left);
  // With 0 to 183 in view, a field from 200 to 260 gives dx = 77, enough to show it whole, while
  // one from 200 to 500 gives 200 and stops at its left edge.
  const int bars[2] = {SB_VERT, SB_HORZ};
  const int deltas[2] = {dy, dx};
  for (int i = 0; i < 2; ++i) {
    if (!deltas[i]) continue;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS};
    GetScrollInfo(Handle(), bars[i], &si);
    const int old = si.nPos;
    si.fMask = SIF_POS;
    si.nPos = old + deltas[i];
    SetScrollInfo(Handle(), bars[i], &si, TRUE);
    // Windows limits the position to the range, so it is read back and the picture moved only as
    // far as the position really went.
    GetScrollInfo(Handle(), bars[i], &si);
    if (si.nPos != old) ScrollContent(i == 1 ? old - si.nPos : 0, i == 0 ? old - si.nPos : 0, false);
  }
}

void TPropCtl::Scroll(int Bar, int Code, int TrackPos) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL};
  GetScrollInfo(Handle(), Bar, &si);
  const int old = si.nPos;
  int pos = old;
  bool smooth = true;
  switch (Code) {
    case SB_LINEUP: pos -= GetLineScrollSize(Bar); break;
    case SB_LINEDOWN: pos += GetLineScrollSize(Bar); break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    // The content follows the dragged thumb directly; a smooth scroll would lag behind the mouse.
    case SB_THUMBTRACK:
      pos = TrackPos;
      smooth = false;
      break;
    // Other codes, the end of a scroll among them, move nothing.
    default: return;
  }
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(Handle(), Bar, &si, TRUE);
  GetScrollInfo(Handle(), Bar, &si);
  if (si.nPos != old) ScrollContent(Bar == SB_HORZ ? old - si.nPos : 0, Bar == SB_VERT ? old - si.nPos : 0, smooth);
}

void TPropCtl::CreateWnd() {
  uni::TEditableControl::CreateWnd();
  // During an update the layout is left for later. Otherwise it is done again here, since the real
  // border and scroll bars are known only once the window exists.
  if (FUpdateCounter == 0) {
    Layout();
    UpdateScrollBars();
  }
}

void TPropCtl::Dispatch(platform::vcl::TMessage& Message) {
  switch (Message.Msg) {
    // PaintWindow fills the whole client area itself, so erasing it first would only flicker.
    case WM_ERASEBKGND: Message.Result = 1; return;
    case WM_SIZE:
      uni::TEditableControl::Dispatch(Message);
      if (Sizing) return;
      Layout();
      UpdateScrollBars();
      if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
      return;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      // The thumb position is asked for because the message itself carries only 16 bits of it, too
      // few for a very long sheet.
      SCROLLINFO si{sizeof(SCROLLINFO), SIF_TRACKPOS};
      const int bar = Message.Msg == WM_VSCROLL ? SB_VERT : SB_HORZ;
      GetScrollInfo(Handle(), bar, &si);
      Scroll(bar, LOWORD(Message.WParam), si.nTrackPos);
      return;
    }
    case WM_MOUSELEAVE:
      uni::TEditableControl::Dispatch(Message);
      SetTrackingElement(nullptr);
      return;
    case WM_SETFOCUS:
      uni::TEditableControl::Dispatch(Message);
      if (FKeyWidget) FKeyWidget->Invalidate();
      InvalidateRect(Handle(), nullptr, FALSE);  // its frame, when it keeps the keys itself
      // Tabbed into from another control, the sheet edits its first field;
      // a field's own editor handing the focus back, or a click, opens none.
      if (platform::win::GetKeyState(platform::win::VK_TAB) < 0 && !FTabbedIn) {
        // The window that lost the focus. If it is a child of the sheet, such as a field's editor,
        // the user did not come from outside and no field is opened.
        const HWND from = reinterpret_cast<HWND>(Message.WParam);
        const std::vector<TPropWidget*> all = AllWidgets();
        if ((!from || !IsChild(Handle(), from)) && !all.empty()) {
          // Set before the message is posted: it keeps a second WM_SETFOCUS from posting again and
          // PaintWindow from drawing the focus frame for the moment in between.
          FTabbedIn = true;
          PostMessageW(Handle(), UM_PROP_FOCUS, reinterpret_cast<WPARAM>(all.front()), 1);
        }
      }
      return;
    case platform::vcl::CM_WANTSPECIALKEY:
      // Claimed, the key is the sheet's alone: neither the dialog nor the
      // page around it acts on it.
      Message.Result =
          ClaimsKey(static_cast<uint16_t>(Message.WParam), platform::vcl::KeyboardStateToShiftState()) ? 1 : 0;
      return;
    case WM_GETDLGCODE:
      uni::TEditableControl::Dispatch(Message);
      // Tab goes on from the key widget to the next field, as from a field.
      if (FKeyWidget) Message.Result |= platform::vcl::DLGC_WANTTAB | platform::vcl::DLGC_WANTARROWS;
      return;
    case WM_KILLFOCUS:
      uni::TEditableControl::Dispatch(Message);
      if (FKeyWidget) FKeyWidget->Invalidate();
      InvalidateRect(Handle(), nullptr, FALSE);
      return;
    case UM_PROP_FOCUS:
      // Only the message posted on tabbing in takes this branch. Its widget pointer may be out of
      // date by now, so it is compared with the present first widget and not followed.
      if (FTabbedIn && Message.LParam == 1) {
        FTabbedIn = false;
        // The focus went elsewhere before the message came (or the sheet
        // changed): nothing to open.
        const std::vector<TPropWidget*> all = AllWidgets();
        if (GetFocus() != Handle() || all.empty() || reinterpret_cast<TPropWidget*>(Message.WParam) != all.front())
          return;
        InvalidateRect(Handle(), nullptr, FALSE);  // no field may take the keys
      }
      FocusChain(reinterpret_cast<TPropWidget*>(Message.WParam), static_cast<int>(Message.LParam));
      return;
    default: uni::TEditableControl::Dispatch(Message);
  }
}

void TPropCtl::PaintWindow(HDC DC) {
  HGDIOBJ oldFont = SelectObject(DC, Font().Handle());
  SetBkMode(DC, TRANSPARENT);
  const TPoint metrics = Metrics(DC);
  // A layout during the animation would replace the in-between heights set by ToggleSection with
  // the final ones.
  if (!FLayoutValid && !FAnimating) {
    Layout();
    UpdateScrollBars();
  }
  RECT client;
  GetClientRect(Handle(), &client);
  const int W = std::max<int>(ContentSize.X, client.right);
  const COLORREF color = platform::vcl::ColorToRGB(Color());
  uni::FillRectColor(DC, client, color);
  const TPoint s = ScrollPos();
  try {
    // From here on the sections paint in content coordinates. The shift ends with this scope, so
    // the focus frame below is drawn in client coordinates and doesn't scroll.
    TOriginShift origin(DC, -s.X, -s.Y);
    for (TPropSection* sec : FSections) sec->Paint(DC, metrics, W, color);
  } catch (...) {
    SelectObject(DC, oldFont);
    throw;
  }
  SelectObject(DC, oldFont);
  // The keys are on the sheet itself, none of its fields taking them now
  // (nothing selected to edit): a frame round its inside says where they went.
  if (!FSections.empty() && !FKeyWidget && !FTabbedIn && GetFocus() == Handle() && client.right > 2 &&
      client.bottom > 2) {
    const RECT f{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    uni::DrawFocusFrame(DC, f, color, platform::vcl::FormPixelsPerInch(this));
  }
}

// Plays the animation to its end before returning, painting each step directly, so no input is
// handled for its nine steps of 10 milliseconds. Only section positions and this section's height
// change; its blocks stay laid out.
void TPropCtl::ToggleSection(TPropSection* Section) {
  const int start = Section->Collapsed() ? Section->CollapsedHeight : Section->ExpandedHeight;
  const int target = Section->Collapsed() ? Section->ExpandedHeight : Section->CollapsedHeight;
  FAnimating = Section;
  try {
    for (int i = 1; i <= 9; ++i) {
      // Steps from 10 to 90 percent, the 5 being there for rounding: from 20 to 120 the first step
      // is 30 and the last 110. The final height comes from the Layout call at the end.
      Section->ContentSize.Y = start + (i * (target - start) + 5) / 10;
      int y = 0;
      for (TPropSection* s : FSections) {
        s->Position = y;
        y += s->ContentSize.Y;
      }
      if (HandleAllocated()) {
        InvalidateRect(Handle(), nullptr, FALSE);
        UpdateWindow(Handle());
      }
      if (OnAnimationFrame) OnAnimationFrame(Section);
      Sleep(10);
    }
  } catch (...) {
    FAnimating = nullptr;
    throw;
  }
  // Cleared before the layout and the repaint, which PaintWindow would otherwise treat as part of
  // the animation.
  FAnimating = nullptr;
  Section->FCollapsed = !Section->FCollapsed;
  FLayoutValid = true;  // so that InvalidateLayout marks it and repaints
  InvalidateLayout();
  Layout();
  UpdateScrollBars();
}

// P is in content coordinates. Returns the deepest element under it, or null, with Local set
// relative to that element. A point on a widget's caption belongs to the block, as only the
// content counts for the widget.
TPropElement* TPropCtl::HitTest(TPoint P, TPoint& Local) {
  const int ext = GetVerticalScrollBarExtension();
  for (TPropSection* s : FSections) {
    // The lower edge belongs to the next section, so a point on the border is never claimed twice.
    if (P.Y < s->Position || P.Y >= s->Position + s->ContentSize.Y) continue;
    const TPoint sp{P.X, P.Y - s->Position};
    Local = sp;
    if (s->Collapsed()) return s;
    for (TPropBlock* b : s->FBlocks) {
      if (sp.Y < b->ContentPos.Y || sp.Y >= b->ContentPos.Y + b->ContentSize.Y) continue;
      if (sp.X < b->ContentPos.X || sp.X >= b->ContentPos.X + b->ContentSize.X + ext) continue;
      const TPoint bp{sp.X - b->ContentPos.X, sp.Y - b->ContentPos.Y};
      Local = bp;
      for (size_t i = 0; i < b->FWidgets.size(); ++i) {
        TPropWidget* w = b->FWidgets[i];
        const bool last = i + 1 == b->FWidgets.size();
        // The last widget of a block may reach into the strip kept free for the vertical scroll
        // bar while that bar isn't shown; the block's own test above is widened by the same
        // amount.
        const int right = w->ContentPos.X + w->ContentWidth + (last && w->SBExtend ? ext : 0);
        if (bp.X >= w->ContentPos.X && bp.X < right && bp.Y >= w->ContentPos.Y &&
            bp.Y < w->ContentPos.Y + w->ContentAscent + w->ContentDescent) {
          Local = TPoint{bp.X - w->ContentPos.X, bp.Y - w->ContentPos.Y};
          return w;
        }
      }
      return b;
    }
    return s;
  }
  return nullptr;
}

// Code is 0 for a move, 1 and 2 for pressing the left and right button, -1 and -2 for releasing
// them. The point comes in client coordinates and is passed on relative to the element that
// receives it.
void TPropCtl::MouseDispatch(int Code, TShiftState Shift, int X, int Y) {
  const TPoint s = ScrollPos();
  const TPoint p{X + s.X, Y + s.Y};
  // Another window may have taken the capture without the sheet being told; the element must then
  // stop receiving events.
  if (FCaptureElement && GetCapture() != Handle()) FCaptureElement = nullptr;
  TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, Handle(), 0};
  // Windows sends WM_MOUSELEAVE once per request, so it is asked for again with each mouse event.
  TrackMouseEvent(&tme);
  if (FCaptureElement) {
    // Without a valid layout the element's position can't be trusted, so the event is dropped
    // rather than delivered with a wrong point.
    if (!FLayoutValid) return;
    TPoint local = p;
    if (auto* w = dynamic_cast<TPropWidget*>(FCaptureElement)) {
      local.X -= w->ContentPos.X + w->Block()->ContentPos.X;
      local.Y -= w->ContentPos.Y + w->Block()->ContentPos.Y + w->Block()->Section()->Position;
    } else if (auto* b = dynamic_cast<TPropBlock*>(FCaptureElement)) {
      local.X -= b->ContentPos.X;
      local.Y -= b->ContentPos.Y + b->Section()->Position;
    } else if (auto* sec = dynamic_cast<TPropSection*>(FCaptureElement)) {
      local.Y -= sec->Position;
    }
    FCaptureElement->MouseEvent(Code, Shift, local);
    return;
  }
  if (!FLayoutValid) Layout();
  TPoint local;
  TPropElement* hit = HitTest(p, local);
  // A disabled element swallows the event; it isn't handed to the parent behind it.
  if (hit && hit->Disabled()) hit = nullptr;
  // The element left behind gets its MouseLeave before the new one sees the event.
  SetTrackingElement(hit);
  if (hit) hit->MouseEvent(Code, Shift, local);
}

void TPropCtl::MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) {
  uni::TEditableControl::MouseDown(Button, Shift, X, Y);
  SetKeyWidget(nullptr);  // the mouse chooses now
  if (Button == platform::vcl::TMouseButton::mbLeft) MouseDispatch(1, Shift, X, Y);
  if (Button == platform::vcl::TMouseButton::mbRight) MouseDispatch(2, Shift, X, Y);
}

void TPropCtl::MouseUp(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) {
  uni::TEditableControl::MouseUp(Button, Shift, X, Y);
  if (Button == platform::vcl::TMouseButton::mbLeft) MouseDispatch(-1, Shift, X, Y);
  if (Button == platform::vcl::TMouseButton::mbRight) MouseDispatch(-2, Shift, X, Y);
}

void TPropCtl::MouseMove(TShiftState Shift, int X, int Y) {
  uni::TEditableControl::MouseMove(Shift, X, Y);
  MouseDispatch(0, Shift, X, Y);
}

// The first widget in sheet order that wants the key gets it, whether or not it is the key widget.
TPropWidget* TPropCtl::KeyTarget(uint16_t Key, TShiftState Shift) const {
  for (TPropWidget* w : AllWidgets())
    if (w->WantsKey(Key, Shift)) return w;
  return nullptr;
}

bool TPropCtl::ClaimsKey(uint16_t Key, TShiftState Shift) const {
  const TShiftState mods = Shift & (platform::vcl::ssShift | platform::vcl::ssCtrl | platform::vcl::ssAlt);
  // Tab counts with or without Shift, Escape only by itself, and both only while a widget has the
  // keys; otherwise they stay with the dialog.
  if (FKeyWidget && ((Key == VK_TAB && (mods & ~platform::vcl::ssShift) == 0) || (Key == VK_ESCAPE && mods == 0)))
    return true;
  return KeyTarget(Key, Shift) != nullptr;
}

void TPropCtl::KeyDown(uint16_t& Key, TShiftState Shift) {
  uni::TEditableControl::KeyDown(Key, Shift);
  // The inherited handler sets the key to 0 when it has used it, and this method reports the same
  // way.
  if (Key == 0) return;
  if (TPropWidget* w = KeyTarget(Key, Shift)) {
    w->KeyPressed(Key, Shift);
    Key = 0;
    return;
  }
  // No widget wanted the key, so past this test it can only be Tab or Escape with a key widget
  // set.
  if (!ClaimsKey(Key, Shift)) return;
  TPropWidget* from = FKeyWidget;
  if (Key == VK_TAB)
    FocusChain(from, (Shift & platform::vcl::ssShift) ? 3 : 2);
  else  // Escape: the sheet keeps the focus, no widget the keys
    SetKeyWidget(nullptr);
  Key = 0;
}

// The order here, sections then blocks then widgets, is also the order of Tab. Widgets in
// collapsed sections are included.
std::vector<TPropWidget*> TPropCtl::AllWidgets() const {
  std::vector<TPropWidget*> all;
  for (TPropSection* s : FSections)
    for (TPropBlock* b : s->FBlocks)
      for (TPropWidget* w : b->FWidgets) all.push_back(w);
  return all;
}

// Mode 1 enters the first field that can take input, 2 the next after From, 3 the one before it,
// and 4 edits the key widget again. From may come out of a posted message and be deleted by now,
// so it is only compared with living widgets before anything is called on it.
void TPropCtl::FocusChain(TPropWidget* From, int Mode) {
  if (!From) return;
  // Fields edit; chips and drop-down fields take the keys in the sheet.
  auto editable = [](TPropWidget* w) { return w->TabStop() && !w->Disabled() && (w->CanEdit() || w->TakesKeys()); };
  auto enter = [this](TPropWidget* w) {
    if (w->CanEdit())
      w->Edit();
    else
      SetKeyWidget(w);
  };
  const std::vector<TPropWidget*> all = AllWidgets();
  // The widget with the keys edited again (Enter or Space on it), once the
  // key's own character has gone by.
  if (Mode == 4) {
    if (From == FKeyWidget && From->CanEdit()) From->Edit();
    return;
  }
  if (Mode == 1) {
    for (TPropWidget* w : all)
      if (editable(w)) {
        enter(w);
        return;
      }
    return;
  }
  if (Mode != 2 && Mode != 3) return;
  const auto it = std::find(all.begin(), all.end(), From);
  if (it == all.end()) return;
  const int n = static_cast<int>(all.size());
  const int start = static_cast<int>(it - all.begin());
  const int step = Mode == 2 ? 1 : -1;
  int i = start;
  for (;;) {
    // Adding n keeps the index positive when going back: from 0 with 5 widgets, (-1 + 5) % 5 is 4,
    // so the search wraps to the last one.
    i = ((i + step) % n + n) % n;
    TPropWidget* w = all[i];
    // Each step visits the next index in a circle, so the search comes back to From and ends even
    // when no other widget can take input.
    if (w == From) {
      // Back at the start: only a sheet with this one widget edits it again.
      if (n == 1 && editable(w)) enter(w);
      return;
    }
    if (editable(w)) {
      enter(w);
      return;
    }
  }
}

}  // namespace velmora
