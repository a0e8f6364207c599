#include "velmora/controls/prop_panes.h"

#include <algorithm>
#include <cassert>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_editablecontrol.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/vcl/vcl_hints.h"

namespace velmora {

using namespace platform::win;
using uni::BlendColors;
using uni::ContrastingTextColor;
using uni::ShadeColor;

namespace {

template <class T>
void InsertAt(std::vector<T*>& list, T* item, int index) {
  if (index < 0 || index >= static_cast<int>(list.size()))
    list.push_back(item);
  else
    list.insert(list.begin() + index, item);
}

template <class T>
void RemoveLast(std::vector<T*>& list, T* item) {
  for (size_t i = list.size(); i-- > 0;)
    if (list[i] == item) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

TPoint TextExtent(HDC DC, const String& Text) {
  if (Text.empty()) return TPoint{0, 0};
  RECT r{0, 0, 0, 0};
  DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  return TPoint{r.right - r.left, r.bottom - r.top};
}

void DrawLine(HDC DC, const String& Text, RECT R, UINT Format, COLORREF Color) {
  SetTextColor(DC, Color);
  DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &R, Format | DT_NOPREFIX);
}

// The DC's font made bold, 12/10 its height, selected until the end of the scope.
class TCaptionFont {
 public:
  explicit TCaptionFont(HDC DC, platform::vcl::TFont& Base) : FDC(DC) {
    FFont.Assign(Base);
    FFont.SetStyle(FFont.Style() | platform::vcl::fsBold);
    FFont.SetHeight(FFont.Height() * 12 / 10);
    FOld = SelectObject(DC, FFont.Handle());
  }
  ~TCaptionFont() { SelectObject(FDC, FOld); }

 private:
  HDC FDC;
  platform::vcl::TFont FFont;
  HGDIOBJ FOld;
};

}  // namespace

// ------------------------------------------------------------------ element

TPropElement::~TPropElement() {
  if (FCtl) FCtl->ElementGone(this);
}

void TPropElement::SetDisabled(bool Value) {
  if (FDisabled == Value) return;
  FDisabled = Value;
  if (Value && FCtl) FCtl->ElementGone(this);
  Changed();
}

void TPropElement::MouseEvent(int, TShiftState, const TPoint&) {}

void TPropElement::MouseLeave() {
  if (FCtl && FCtl->HotElement() == this) FCtl->SetHotElement(nullptr);
}

// ------------------------------------------------------------------ section

TPropSection::TPropSection(TPropCtl* ACtl, const String& ACaption, int AIndex) : TPropElement(ACtl), FCaption(ACaption) {
  assert(ACtl && "TPropSection: Create ACtl is unassigned");
  InsertAt(ACtl->FSections, this, AIndex);
  ACtl->InvalidateLayout();
}

TPropSection::~TPropSection() {
  while (!FBlocks.empty()) delete FBlocks.back();
  RemoveLast(FCtl->FSections, this);
  if (FCtl->FAnimating == this) FCtl->FAnimating = nullptr;
  FCtl->InvalidateLayout();
}

void TPropSection::SetCaption(const String& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  Invalidate(true);
}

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

void TPropSection::Measure(HDC DC, const TPoint& Metrics) {
  {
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
  if (SideLabelIndent > 0) SideLabelIndent += Metrics.X;
  TRect m;
  GetMargins(DC, Metrics, m);
  MinWidth = std::max(topLabel, std::max(sideMin + SideLabelIndent, topMin)) + m.Left + m.Right;
  MinWidth = std::max(MinWidth, ArrowWidth + 16);
}

void TPropSection::Layout(HDC DC, const TPoint& Metrics, int Width) {
  TRect m;
  GetMargins(DC, Metrics, m);
  const int L = m.Left, R = Width - m.Right;
  int topW = 0, sideW = 0;
  for (TPropBlock* b : FBlocks) {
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
  const int topX = std::max(L, (L + R - topW) / 2);
  const int sideX = SideLabelIndent + std::max(L, (R + L - sideW - SideLabelIndent) / 2);
  int y = HeaderHeight + m.Top;
  for (size_t i = 0; i < FBlocks.size(); ++i) {
    TPropBlock* b = FBlocks[i];
    if (i > 0) y += std::max(FBlocks[i - 1]->SpaceAfterPx, b->SpaceBeforePx);
    if (b->LabelOnTop()) {
      b->ContentPos.X = topX;
      y += b->LabelSize.Y;
      b->ContentPos.Y = y;
      b->LabelOffset = TPoint{0, -b->LabelSize.Y};
    } else {
      b->ContentPos = TPoint{sideX, y};
      b->LabelOffset.X = -b->LabelSize.X - Metrics.X;
    }
    y += b->ContentSize.Y;
  }
  y += m.Bottom;
  ExpandedHeight = y;
  CollapsedHeight = HeaderHeight;
  ContentSize.Y = FCollapsed ? HeaderHeight : ExpandedHeight;
  ContentSize.X = Width - 1;
}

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

void TPropSection::Paint(HDC DC, const TPoint&, int Width, COLORREF BackColor) {
  const COLORREF C = BackColor;
  const bool hot = FCtl->HotElement() == this;
  const bool animating = FCtl->Animating() == this;
  RECT H{0, Position, Width, Position + HeaderHeight - 1};
  const COLORREF B = ShadeColor(C, hot ? -20 : -16);
  COLORREF T = ContrastingTextColor(B);
  if (!hot) T = BlendColors(T, B, 192);
  int k = hot ? 30 : 12;
  if (ContrastingTextColor(B) == 0xFFFFFF) k = -k;
  const COLORREF O = ShadeColor(B, k);
  {
    const int g = animating ? -4 : 8;
    uni::GradientFillRectVert(DC, H, ShadeColor(B, g), ShadeColor(B, -g));
    TRect margins;
    GetMargins(DC, TPoint{}, margins);
    RECT text{H.left + margins.Left, H.top, H.right - margins.Right, H.bottom};
    if (FCollapsible) {
      const int x = FCtl->AlignRight() ? text.right - ArrowWidth / 2 : text.left + ArrowWidth / 2;
      const int y = (H.top + H.bottom) / 2;
      const int s = std::min(ArrowWidth / 3, 10), h = s * 14 / 10, f = s / 2, o = (s + 2) / 3;
      POINT p[3];
      const bool right = FCtl->AlignRight();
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
    const POINT halo[4] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const POINT& d : halo)
      DrawLine(DC, FCaption, RECT{text.left + d.x, text.top + d.y, text.right + d.x, text.bottom + d.y}, format, O);
    DrawLine(DC, FCaption, text, format, T);
  }
  uni::DrawLineColor(DC, 0, Position + ContentSize.Y - 1, Width, Position + ContentSize.Y - 1, ShadeColor(C, -48));
  if (!FCollapsed || animating) {
    const int shades[4] = {-48, -18, -12, -8};
    for (int i = 0; i < 4; ++i) {
      const int y = Position + HeaderHeight - 1 + i;
      uni::DrawLineColor(DC, 0, y, Width, y, ShadeColor(C, shades[i]));
    }
    const int saved = SaveDC(DC);
    POINT old;
    GetWindowOrgEx(DC, &old);
    SetWindowOrgEx(DC, old.x, old.y - Position, nullptr);
    IntersectClipRect(DC, 0, 0, Width, ContentSize.Y - 1);
    for (TPropBlock* b : FBlocks) b->Paint(DC, C);
    RestoreDC(DC, saved);
  }
}

// ------------------------------------------------------------------ block

TPropBlock::TPropBlock(TPropSection* ASection, const String& ACaption, int AIndex)
    : TPropElement(ASection ? ASection->Ctl() : nullptr), FSection(ASection), FCaption(ACaption) {
  assert(ASection && "TPropBlock: Create ASection is unassigned");
  InsertAt(ASection->FBlocks, this, AIndex);
  FCtl->InvalidateLayout();
}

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

void TPropBlock::Measure(HDC DC, const TPoint& Metrics) {
  MinContentWidth = 0;
  for (size_t i = 0; i < FWidgets.size(); ++i) {
    TPropWidget* w = FWidgets[i];
    w->LabelSize = TextExtent(DC, w->Caption());
    w->MeasureWidth(DC, Metrics);
    w->MaxContentWidth = std::max(w->MaxContentWidth, w->MinContentWidth);
    w->SpaceBeforePx = 2;
    w->SpaceAfterPx = 2;
  }
  for (size_t i = 0; i < FWidgets.size(); ++i) {
    MinContentWidth += FWidgets[i]->MinContentWidth;
    if (i > 0) MinContentWidth += std::max(FWidgets[i - 1]->SpaceAfterPx, FWidgets[i]->SpaceBeforePx);
  }
}

void TPropBlock::Layout(HDC DC, const TPoint&, int Width) {
  int gaps = 0, sumMin = 0, sumMax = 0;
  for (size_t i = 0; i < FWidgets.size(); ++i) {
    if (i > 0) gaps += std::max(FWidgets[i - 1]->SpaceAfterPx, FWidgets[i]->SpaceBeforePx);
    sumMin += FWidgets[i]->MinContentWidth;
    sumMax += FWidgets[i]->MaxContentWidth;
  }
  const int A = Width - gaps;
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
    for (int pass = 0; pass < 5; ++pass) {
      count();
      if (n == 0 || rest < n) break;
      const int share = rest / n;
      for (TPropWidget* w : FWidgets) w->ContentWidth = std::min(w->ContentWidth + share, w->MaxContentWidth);
    }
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
    w->MeasureHeight(DC);
    base = std::max(base, w->LabelSize.Y + w->ContentAscent);
    below = std::max(below, w->ContentDescent);
  }
  if (!FLabelOnTop) {
    TEXTMETRICW tm{};
    GetTextMetricsW(DC, &tm);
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
  DrawLine(DC, FCaption, RECT{x, y, x + LabelSize.X, y + LabelSize.Y}, DT_SINGLELINE | DT_VCENTER, color);
}

void TPropBlock::Paint(HDC DC, COLORREF BackColor) {
  PaintLabel(DC, BackColor);
  POINT old;
  GetWindowOrgEx(DC, &old);
  SetWindowOrgEx(DC, old.x - ContentPos.X, old.y - ContentPos.Y, nullptr);
  for (TPropWidget* w : FWidgets) w->Paint(DC, BackColor);
  SetWindowOrgEx(DC, old.x, old.y, nullptr);
}

// ------------------------------------------------------------------ widget

TPropWidget::TPropWidget(TPropBlock* ABlock, const String& ACaption, int AIndex)
    : TPropElement(ABlock ? ABlock->Ctl() : nullptr), FBlock(ABlock), FCaption(ACaption) {
  assert(ABlock && "TPropWidget: Create ABlock is unassigned");
  InsertAt(ABlock->FWidgets, this, AIndex);
  FCtl->InvalidateLayout();
}

TPropWidget::~TPropWidget() {
  RemoveLast(FBlock->FWidgets, this);
  FCtl->InvalidateLayout();
}

void TPropWidget::SetCaption(const String& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  FCtl->InvalidateLayout();
}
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

TRect TPropWidget::ContentRect() const {
  const int x = FBlock->ContentPos.X + ContentPos.X;
  const int y = FBlock->Section()->Position + FBlock->ContentPos.Y + ContentPos.Y;
  return TRect{x, y, x + ContentWidth, y + ContentAscent + ContentDescent};
}

void TPropWidget::Invalidate(const TRect* SubR) {
  if (!FCtl->LayoutValid() || !FCtl->HandleAllocated() || FBlock->Section()->Collapsed()) return;
  const TPoint s = FCtl->ScrollPos();
  TRect r = ContentRect();
  r.Top -= LabelSize.Y;
  RECT w{r.Left - s.X, r.Top - s.Y, r.Right - s.X, r.Bottom - s.Y};
  if (SubR) w = RECT{w.left + SubR->Left, w.top + SubR->Top, w.left + SubR->Right, w.top + SubR->Bottom};
  InvalidateRect(FCtl->Handle(), &w, FALSE);
}

void TPropWidget::MeasureWidth(HDC, const TPoint& Metrics) {
  MinContentWidth = FMinWidth * Metrics.X / 4;
  MaxContentWidth = std::max(FMaxWidth * Metrics.X / 4, FMinWidth);
}

void TPropWidget::MeasureHeight(HDC) {
  ContentAscent = 16;
  ContentDescent = 8;
}

void TPropWidget::PaintCaption(HDC DC, COLORREF BackColor) {
  if (FCaption.empty()) return;
  COLORREF color = ContrastingTextColor(BackColor);
  if (EffectivelyDisabled()) color = BlendColors(color, BackColor, 128);
  DrawLine(DC, FCaption, RECT{ContentPos.X, ContentPos.Y - LabelSize.Y, ContentPos.X + ContentWidth, ContentPos.Y},
           DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS, color);
}

// ------------------------------------------------------------------ control

TPropCtl::TPropCtl(platform::vcl::TComponent* AOwner) : uni::TEditableControl(AOwner) {
  SetWidth(120);
  SetHeight(120);
}

TPropCtl::~TPropCtl() {
  FDestroying = true;
  while (!FSections.empty()) delete FSections.back();
}

void TPropCtl::InvalidateLayout() {
  if (!FLayoutValid) return;
  FLayoutValid = false;
  if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TPropCtl::RefreshLayout() {
  if (!FLayoutValid && HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

int TPropCtl::GetMinWidth() {
  if (!FLayoutValid) Layout();
  return MinWidth;
}

void TPropCtl::ElementGone(TPropElement* Element) {
  if (FHotElement == Element) FHotElement = nullptr;
  if (FTrackingElement == Element) FTrackingElement = nullptr;
  if (FCaptureElement == Element) SetCaptureElement(nullptr);
}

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

TPoint TPropCtl::ScrollPos() {
  if (!HandleAllocated()) return TPoint{0, 0};
  SCROLLINFO h{sizeof(SCROLLINFO), SIF_POS}, v{sizeof(SCROLLINFO), SIF_POS};
  GetScrollInfo(Handle(), SB_HORZ, &h);
  GetScrollInfo(Handle(), SB_VERT, &v);
  return TPoint{h.nPos, v.nPos};
}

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

TPoint TPropCtl::Metrics(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  return TPoint{tm.tmAveCharWidth, tm.tmHeight};
}

void TPropCtl::Layout() {
  FLayoutValid = true;
  const int sb = GetSystemMetrics(SM_CXVSCROLL);
  LayoutWidth = AvailableSize().X;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  const TPoint metrics = Metrics(dc);
  MinWidth = 32;
  for (TPropSection* s : FSections) {
    s->Measure(dc, metrics);
    MinWidth = std::max(MinWidth, s->MinWidth);
  }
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
}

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
  if (!horz && w < ContentSize.X) horz = true;
  if (horz) h -= sbh;
  Sizing = true;
  const TPoint oldPos = ScrollPos();
  try {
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
  if (oldPos.X != newPos.X || oldPos.Y != newPos.Y) ScrollContent(oldPos.X - newPos.X, oldPos.Y - newPos.Y, false);
}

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
  if (R.Top < view.Top) dy = R.Top - view.Top;
  if (R.Right > view.Right) dx = R.Right - view.Right;
  if (R.Left < view.Left) dx = R.Left - view.Left;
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
    case SB_THUMBTRACK:
      pos = TrackPos;
      smooth = false;
      break;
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
  if (FUpdateCounter == 0) {
    Layout();
    UpdateScrollBars();
  }
}

void TPropCtl::Dispatch(platform::vcl::TMessage& Message) {
  switch (Message.Msg) {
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
    case UM_PROP_FOCUS:
      FocusChain(reinterpret_cast<TPropWidget*>(Message.WParam), static_cast<int>(Message.LParam));
      return;
    default: uni::TEditableControl::Dispatch(Message);
  }
}

void TPropCtl::PaintWindow(HDC DC) {
  HGDIOBJ oldFont = SelectObject(DC, Font().Handle());
  SetBkMode(DC, TRANSPARENT);
  const TPoint metrics = Metrics(DC);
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
  POINT old;
  GetWindowOrgEx(DC, &old);
  SetWindowOrgEx(DC, old.x + s.X, old.y + s.Y, nullptr);
  try {
    for (TPropSection* sec : FSections) sec->Paint(DC, metrics, W, color);
  } catch (...) {
    SetWindowOrgEx(DC, old.x, old.y, nullptr);
    SelectObject(DC, oldFont);
    throw;
  }
  SetWindowOrgEx(DC, old.x, old.y, nullptr);
  SelectObject(DC, oldFont);
}

void TPropCtl::ToggleSection(TPropSection* Section) {
  const int start = Section->Collapsed() ? Section->CollapsedHeight : Section->ExpandedHeight;
  const int target = Section->Collapsed() ? Section->ExpandedHeight : Section->CollapsedHeight;
  FAnimating = Section;
  try {
    for (int i = 1; i <= 9; ++i) {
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
  FAnimating = nullptr;
  Section->FCollapsed = !Section->FCollapsed;
  FLayoutValid = true;  // so that InvalidateLayout marks it and repaints
  InvalidateLayout();
  Layout();
  UpdateScrollBars();
}

TPropElement* TPropCtl::HitTest(TPoint P, TPoint& Local) {
  const int ext = GetVerticalScrollBarExtension();
  for (TPropSection* s : FSections) {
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

void TPropCtl::MouseDispatch(int Code, TShiftState Shift, int X, int Y) {
  const TPoint s = ScrollPos();
  const TPoint p{X + s.X, Y + s.Y};
  if (FCaptureElement && GetCapture() != Handle()) FCaptureElement = nullptr;
  TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, Handle(), 0};
  TrackMouseEvent(&tme);
  if (FCaptureElement) {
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
  if (hit && hit->Disabled()) hit = nullptr;
  SetTrackingElement(hit);
  if (hit) hit->MouseEvent(Code, Shift, local);
}

void TPropCtl::MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) {
  uni::TEditableControl::MouseDown(Button, Shift, X, Y);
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

std::vector<TPropWidget*> TPropCtl::AllWidgets() const {
  std::vector<TPropWidget*> all;
  for (TPropSection* s : FSections)
    for (TPropBlock* b : s->FBlocks)
      for (TPropWidget* w : b->FWidgets) all.push_back(w);
  return all;
}

void TPropCtl::FocusChain(TPropWidget* From, int Mode) {
  if (!From) return;
  auto editable = [](TPropWidget* w) { return w->TabStop() && !w->Disabled() && w->CanEdit(); };
  const std::vector<TPropWidget*> all = AllWidgets();
  if (Mode == 1) {
    for (TPropWidget* w : all)
      if (editable(w)) {
        w->Edit();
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
    i = ((i + step) % n + n) % n;
    TPropWidget* w = all[i];
    if (w == From) {
      // Back at the start: only a sheet with this one widget edits it again.
      if (n == 1 && editable(w)) w->Edit();
      return;
    }
    if (editable(w)) {
      w->Edit();
      return;
    }
  }
}

// ------------------------------------------------------------------ text widget

TPropCustomTextWidget::TPropCustomTextWidget(TPropBlock* ABlock, const String& ACaption, int AIndex)
    : TPropWidget(ABlock, ACaption, AIndex) {
  FMinWidth = 30;
}

TPropCustomTextWidget::~TPropCustomTextWidget() = default;

void TPropCustomTextWidget::SetText(const String& Value) {
  if (FText == Value) return;
  FText = Value;
  Invalidate();
}

void TPropCustomTextWidget::SetEmptyText(const String& Value) {
  if (FEmptyText == Value) return;
  FEmptyText = Value;
  if (FText.empty()) Invalidate();
}

void TPropCustomTextWidget::SetTextAlign(TPropTextAlign Value) {
  if (FTextAlign == Value) return;
  FTextAlign = Value;
  if (!FText.empty()) Invalidate();
}

void TPropCustomTextWidget::SetDropDownStyle(TPropDropDownStyle Value) {
  if (FDropDownStyle == Value) return;
  FDropDownStyle = Value;
  Invalidate();
}

void TPropCustomTextWidget::SetEditError(const String& AText) {
  if (!FEditErrorHint) FEditErrorHint = std::make_unique<platform::vcl::TBalloonHint>(nullptr);
  FEditErrorHint->Description = AText;
}

void TPropCustomTextWidget::PrepareAutoComplete(std::vector<String>& Strings) {
  Strings.clear();
  if (OnPrepareAutoComplete) OnPrepareAutoComplete(this, Strings);
}

void TPropCustomTextWidget::DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R) {
  if (OnDropDown && FCtl) OnDropDown(this, PopupMenu, R);
}

void TPropCustomTextWidget::MeasureHeight(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  ContentAscent = tm.tmAscent + 3;
  ContentDescent = FNumLines > 1 ? (FNumLines - 1) * (tm.tmHeight + tm.tmExternalLeading) + tm.tmDescent + 4
                                 : tm.tmDescent + 4;
}

bool TPropCustomTextWidget::MakeVisible() {
  if (!FCtl || !FCtl->HandleAllocated()) return false;
  if (!FCtl->LayoutValid()) FCtl->Layout();
  FCtl->ScrollToRect(ContentRect());
  InvalidateRect(FCtl->Handle(), nullptr, FALSE);
  return true;
}

void TPropCustomTextWidget::Edit() {
  if (!MakeVisible()) return;
  const String old = FText;
  if (FEditErrorHint) {
    FEditErrorHint->HideHint();
    FEditErrorHint->Description.clear();
  }
  const TPoint s = FCtl->ScrollPos();
  TRect r = ContentRect();
  r = TRect{r.Left - s.X + 3, r.Top - s.Y + 3, r.Right - s.X - 3, r.Bottom - s.Y - 3};
  uint32_t options = uni::seoNoBorder;
  if (FTextAlign == ptaCenter) options |= uni::seoCentered;
  if (FReadOnly) options |= uni::seoReadOnly;
  if (FNumLines >= 2) options |= uni::seoMultiLine;
  uni::TShowEditSettings settings;
  PrepareAutoComplete(settings.AutoCompleteStrings);
  String text = FText;
  uni::TEditStatus status;
  bool created = false;
  IsFocused = true;
  try {
    if (OnRunEdit) {
      created = OnRunEdit(text, r, status);
    } else {
      FCtl->SetFocus();
      created = FCtl->ShowEdit(text, r, options, FCtl->Handle(), FCtl->Font().Handle(), 0xFFFFFF,
                               ContrastingTextColor(0xFFFFFF), status, &settings);
    }
  } catch (...) {
    IsFocused = false;
    Invalidate();
    throw;
  }
  IsFocused = false;
  Invalidate();
  if (!created) return;
  // Escape takes the typing back: the old text stays and nothing is written.
  if (status.LastKey == platform::win::VK_ESCAPE) return;
  if (FExplicitAccept && status.LastKey != 13 && status.LastKey != 9) return;
  if (text != old) {
    SetText(text);
    if (FCtl->HandleAllocated()) UpdateWindow(FCtl->Handle());
    String accepted = text;
    if (!AcceptText(accepted)) {
      SetText(old);
      if (FEditErrorHint && !FEditErrorHint->Description.empty() && FCtl->HandleAllocated()) {
        POINT tl{r.Left, r.Top}, br{r.Right, r.Bottom};
        ClientToScreen(FCtl->Handle(), &tl);
        ClientToScreen(FCtl->Handle(), &br);
        FEditErrorHint->Delay = 0;
        FEditErrorHint->HideAfter = 2000;
        FEditErrorHint->ShowHint(TRect{tl.x, tl.y, br.x, br.y});
      }
      return;
    }
  }
  if (status.LastKey == 9 && FCtl->HandleAllocated())
    PostMessageW(FCtl->Handle(), UM_PROP_FOCUS, reinterpret_cast<WPARAM>(this),
                 (status.LastShift & platform::vcl::ssShift) ? 3 : 2);
}

void TPropCustomTextWidget::DropDown() {
  if (!FCtl || !FCtl->HandleAllocated()) return;
  const TPoint s = FCtl->ScrollPos();
  TRect r = ContentRect();
  POINT tl{r.Left - s.X + 1, r.Top - s.Y + 1}, br{r.Right - s.X - 1, r.Bottom - s.Y - 1};
  ClientToScreen(FCtl->Handle(), &tl);
  ClientToScreen(FCtl->Handle(), &br);
  const TRect screen{tl.x, tl.y, br.x, br.y};
  auto menu = std::make_unique<uni::TUBPopupMenu>(nullptr);
  menu->MinPopupWidth = screen.Right - screen.Left;
  menu->Alignment = static_cast<platform::vcl::TPopupAlignment>(1);
  Invalidate();
  uni::TUBPopupMenu* raw = menu.get();
  try {
    DoDropDown(raw, screen);
  } catch (...) {
    Invalidate();
    throw;
  }
  Invalidate();
}

void TPropCustomTextWidget::MouseEvent(int Code, TShiftState, const TPoint&) {
  if (FReadOnly) return;
  if (Code == 0) {
    FCtl->SetHotElement(this);
    return;
  }
  if ((Code == 1 || Code == 2) && !EffectivelyDisabled()) {
    if (FDropDownStyle == ddList)
      DropDown();
    else if (CanEdit())
      Edit();
  }
}

void TPropCustomTextWidget::Paint(HDC DC, COLORREF C) {
  PaintCaption(DC, C);
  const bool dis = EffectivelyDisabled();
  const bool hot = FCtl->HotElement() == this;
  const bool foc = IsFocused;
  COLORREF R1, R2, F, button;
  if (foc) {
    R1 = BlendColors(ShadeColor(C, 16), 0xFF0000, 192), R2 = ShadeColor(C, -48), F = 0xFFFFFF;
    button = ShadeColor(0xFFFFFF, -8);
  } else if (hot) {
    R1 = ShadeColor(C, 16), R2 = ShadeColor(C, -48), F = ShadeColor(C, 50);
    button = ShadeColor(ShadeColor(C, CanEdit() ? 40 : 24), -8);
  } else if (FReadOnly) {
    R1 = ShadeColor(C, 10), R2 = ShadeColor(C, -24), F = ShadeColor(C, 16), button = ShadeColor(F, -4);
  } else {
    R1 = ShadeColor(C, 10), R2 = ShadeColor(C, -32), F = ShadeColor(C, 32), button = ShadeColor(F, -4);
  }
  const int w = ContentWidth, h = ContentAscent + ContentDescent;
  const int x = ContentPos.X, y = ContentPos.Y;
  uni::FillRectCoords(DC, x, y, x + w, y + h, C);
  uni::RoundRectFill(DC, x, y, x + w, y + h, 4, 4, 4, 4, R1, R1);
  uni::RoundRectFill(DC, x + 1, y + 1, x + w - 1, y + h - 1, 3, 3, 3, 3, R2, R2);
  uni::RoundRectFill(DC, x + 2, y + 2, x + w - 2, y + h - 2, 2, 2, 2, 2, F, F);
  RECT area{x + 2, y + 2, x + w - 2, y + h - 2};
  if (FDropDownStyle == ddList) {
    // The button's 14 pixels are at 96 DPI and grow with the sheet's form;
    // its arrow grows with the line height.
    const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(FCtl);
    const int width = 14 * (form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96) / 96;
    TEXTMETRICW tm{};
    GetTextMetricsW(DC, &tm);
    uni::DrawDropDownButton(DC, TRect{area.right - width, area.top, area.right, area.bottom}, tm.tmHeight, dis,
                            button);
    area.right -= width;
  }
  const String& shown = FText.empty() ? FEmptyText : FText;
  if (shown.empty() || (FDisabled && FText.empty())) return;
  area.left += FTextAlign == ptaCenter ? 2 : 4;
  area.right -= 2;
  area.top += 1;
  area.bottom -= 1;
  COLORREF color = ContrastingTextColor(F);
  if (!FText.empty()) {
    if (FDisabled) color = BlendColors(color, F, 128);
  } else {
    color = BlendColors(color, F, 192);
  }
  const UINT format = FNumLines > 1 ? DT_WORDBREAK
                                    : DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS |
                                          (FTextAlign == ptaCenter ? DT_CENTER : 0);
  (void)dis;
  DrawLine(DC, shown, area, format, color);
}

// ------------------------------------------------------------------ choice widget

TPropChoiceItem::TPropChoiceItem(TPropChoiceWidget* AOwner, const String& ACaption) : FOwner(AOwner), FCaption(ACaption) {
  assert(AOwner && "TPropChoiceItem: Create AOwner is unassigned");
  AOwner->FItems.push_back(this);
  AOwner->Ctl()->InvalidateLayout();
}

TPropChoiceItem::~TPropChoiceItem() {
  RemoveLast(FOwner->FItems, this);
  FOwner->Ctl()->InvalidateLayout();
  if (FOwner->HotItem == this) FOwner->HotItem = nullptr;
  if (FOwner->PushedItem == this) FOwner->PushedItem = nullptr;
}

void TPropChoiceItem::SetCaption(const String& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  FOwner->Ctl()->InvalidateLayout();
}

void TPropChoiceItem::SetSelectedState(TSelectedState Value) {
  if (FSelectedState == Value) return;
  FSelectedState = Value;
  if (FOwner->Ctl()->LayoutValid()) {
    const TRect sub{FBounds.Left, FBounds.Top + FOwner->LabelSize.Y, FBounds.Right + 1,
                    FBounds.Bottom + FOwner->LabelSize.Y + 1};
    FOwner->Invalidate(&sub);
  }
  FOwner->CountSelChange();
}

void TPropChoiceItem::Measure(HDC DC, const TPoint& Metrics) {
  ContentWidth = std::max(TextExtent(DC, FCaption.empty() ? String(u" ") : FCaption).X, 8 * Metrics.X);
}

void TPropChoiceItem::Paint(HDC DC, const TRect& R, COLORREF FaceColor, bool Disabled) {
  COLORREF color = ContrastingTextColor(FaceColor);
  if (Disabled) color = BlendColors(color, FaceColor, 128);
  DrawLine(DC, FCaption, RECT{R.Left, R.Top, R.Right, R.Bottom}, DT_SINGLELINE | DT_VCENTER | DT_CENTER, color);
}

TPropChoiceWidget::TPropChoiceWidget(TPropBlock* ABlock, const String& ACaption, int AIndex)
    : TPropWidget(ABlock, ACaption, AIndex) {}

TPropChoiceWidget::~TPropChoiceWidget() { DeleteItems(); }

void TPropChoiceWidget::DeleteItems() {
  while (!FItems.empty()) delete FItems.back();
}

int TPropChoiceWidget::FirstSelectedIndex() const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->SelectedState() == ssSelected) return static_cast<int>(i);
  return -1;
}

void TPropChoiceWidget::CountSelChange() {
  ++SelChangeCounter;
  if (SelChangeLock == 0) {
    SelChangeCounter = 0;
    SelChange();
  }
}

void TPropChoiceWidget::UnlockChange() {
  if (--SelChangeLock == 0) SelChangeCounter = 0;
}

void TPropChoiceWidget::ClearSelection(TPropChoiceItem* ExceptForItem) {
  ++SelChangeLock;
  for (TPropChoiceItem* item : std::vector<TPropChoiceItem*>(FItems))
    if (item != ExceptForItem) item->SetSelected(false);
  if (--SelChangeLock == 0 && SelChangeCounter > 0) {
    SelChangeCounter = 0;
    SelChange();
  }
}

void TPropChoiceWidget::SelChange() {
  if (OnSelChange) OnSelChange(nullptr);
}

void TPropChoiceWidget::ItemClick(TPropChoiceItem* Item) {
  if (AutoSelect) {
    if (MultiSelect) {
      Item->SetSelected(!Item->Selected());
    } else if (!Item->Selected()) {
      ++SelChangeLock;
      for (TPropChoiceItem* other : std::vector<TPropChoiceItem*>(FItems))
        if (other != Item) other->SetSelected(false);
      Item->SetSelected(true);
      if (--SelChangeLock == 0 && SelChangeCounter > 0) {
        SelChangeCounter = 0;
        SelChange();
      }
    }
  }
  if (OnItemClick) OnItemClick(this, Item);
}

void TPropChoiceWidget::MeasureWidth(HDC DC, const TPoint& Metrics) {
  ItemMargins = TPoint{Metrics.X, Metrics.Y * 2 / 8};
  int widest = 0, sum = 0;
  for (TPropChoiceItem* item : FItems) {
    item->Measure(DC, Metrics);
    widest = std::max(widest, item->ContentWidth + 2 * ItemMargins.X);
    sum += item->ContentWidth + 2 * ItemMargins.X;
  }
  MinContentWidth = std::max(Metrics.X, widest) + 1;
  MaxContentWidth = sum + 1;
}

void TPropChoiceWidget::MeasureHeight(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  const int a = tm.tmAscent, d = tm.tmDescent;
  ContentAscent = ItemMargins.Y + a;
  if (FItems.empty()) {
    ContentDescent = ItemMargins.Y + d;
    return;
  }
  int total = 0, widest = 0;
  for (TPropChoiceItem* item : FItems) {
    const int wi = item->ContentWidth + 2 * ItemMargins.X;
    total += wi;
    widest = std::max(widest, wi);
  }
  const int row = a + d + 2 * ItemMargins.Y;
  if (total <= ContentWidth - 1) {
    int x = 0;
    for (TPropChoiceItem* item : FItems) {
      const int wi = item->ContentWidth + 2 * ItemMargins.X;
      item->FBounds = TRect{x, 0, x + wi, row};
      x += wi;
    }
    ContentDescent = row - ContentAscent + 1;
    return;
  }
  const int count = static_cast<int>(FItems.size());
  int cols = std::clamp((ContentWidth - 1) / std::max(widest, 1), 1, count);
  if (count == 4 && cols == 3) cols = 2;  // two rows of two, never three and one
  for (int k = 0; k < count; ++k) {
    const int col = k % cols, r = k / cols;
    FItems[k]->FBounds = TRect{col * widest, r * row, (col + 1) * widest, r * row + row};
  }
  ContentDescent = FItems.back()->FBounds.Bottom - ContentAscent + 1;
}

void TPropChoiceWidget::Paint(HDC DC, COLORREF C) {
  PaintCaption(DC, C);
  const bool dis = EffectivelyDisabled();
  POINT old;
  GetWindowOrgEx(DC, &old);
  SetWindowOrgEx(DC, old.x - ContentPos.X, old.y - ContentPos.Y, nullptr);
  for (TPropChoiceItem* item : FItems) {
    const TRect& b = item->Bounds();
    const RECT Q{b.Left, b.Top, b.Right + 1, b.Bottom + 1};
    COLORREF E = ShadeColor(C, -48), F;
    int s = 0;
    const int byState = item->SelectedState() == ssSelected ? -3 : item->SelectedState() == ssUnknown ? 0 : 8;
    if (dis) {
      E = ShadeColor(C, -16), F = C;
    } else if (PushedItem == item && HotItem == item) {
      F = ShadeColor(C, -16), s = -3;
    } else if (HotItem == item && !PushedItem) {
      F = ShadeColor(C, item->Selected() ? -8 : 8), s = byState;
    } else if (item->SelectedState() == ssUnselected) {
      F = ShadeColor(C, 12), s = 8;
    } else if (item->SelectedState() == ssSelected) {
      F = ShadeColor(C, -20), s = -3;
    } else {
      F = ShadeColor(C, 8), s = 0;
    }
    uni::FrameRectColor(DC, Q, E);
    if (!dis) {
      uni::FillRectCoords(DC, Q.left + 1, Q.top + 1, Q.right - 1, Q.top + 2, ShadeColor(F, 2 * s));
      uni::GradientFillVert(DC, Q.left + 1, Q.top + 2, Q.right - 1, Q.bottom - 2, ShadeColor(F, s), ShadeColor(F, -s));
      uni::FillRectCoords(DC, Q.left + 1, Q.bottom - 2, Q.right - 1, Q.bottom - 1, ShadeColor(F, -2 * s));
      uni::FrameRectColor(DC, Q, E);
    }
    item->Paint(DC,
                TRect{Q.left + ItemMargins.X, Q.top + ItemMargins.Y, Q.right - ItemMargins.X, Q.bottom - ItemMargins.Y},
                F, dis);
  }
  SetWindowOrgEx(DC, old.x, old.y, nullptr);
}

void TPropChoiceWidget::MouseEvent(int Code, TShiftState, const TPoint& Point) {
  TPropChoiceItem* under = nullptr;
  for (TPropChoiceItem* item : FItems) {
    const TRect& b = item->Bounds();
    if (Point.X >= b.Left && Point.X < b.Right && Point.Y >= b.Top && Point.Y < b.Bottom) {
      under = item;
      break;
    }
  }
  if (under != HotItem) {
    HotItem = under;
    Invalidate();
  }
  if (Code == 1 || Code == 2) {
    PushedItem = under;
    Invalidate();
  } else if (Code < 0) {
    TPropChoiceItem* pushed = PushedItem;
    PushedItem = nullptr;
    if (pushed && pushed == under) ItemClick(pushed);
    Invalidate();
  }
}

void TPropChoiceWidget::MouseLeave() {
  TPropWidget::MouseLeave();
  if (HotItem) {
    HotItem = nullptr;
    Invalidate();
  }
}

// ------------------------------------------------------------------ empty text of the lists

namespace {

TPoint WrappedExtent(HDC DC, const String& Text, int Width) {
  RECT r{0, 0, Width, 0};
  const String t = Text.empty() ? String(u" ") : Text;
  DrawTextW(DC, t.c_str(), static_cast<int>(t.size()), &r, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX | DT_CALCRECT);
  return TPoint{r.right - r.left, r.bottom - r.top};
}

void PaintEmptyText(HDC DC, TPropWidget* W, const String& Text, COLORREF C) {
  COLORREF color = ContrastingTextColor(C);
  if (W->EffectivelyDisabled()) color = BlendColors(color, C, 128);
  const int h = W->ContentAscent + W->ContentDescent;
  DrawLine(DC, Text, RECT{W->ContentPos.X, W->ContentPos.Y, W->ContentPos.X + W->ContentWidth, W->ContentPos.Y + h},
           DT_WORDBREAK | DT_CENTER, color);
}

// The rectangle (content coordinates of the widget) on the screen.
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

}  // namespace

// ------------------------------------------------------------------ tiles

TPropImgListItem::TPropImgListItem(TPropImgList* AOwner, const TPoint& ASize)
    : FOwner(AOwner), FSize{ASize.X + 4, ASize.Y + 4} {
  assert(AOwner && "TProgImgListItem: Create AOwner is unassigned");
  // The picture grows with the density of the sheet's form, as its text does.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(AOwner->Ctl());
  if (const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96; ppi != 96)
    FSize = TPoint{ASize.X * ppi / 96 + 4, ASize.Y * ppi / 96 + 4};
  AOwner->FItems.push_back(this);
  AOwner->Ctl()->InvalidateLayout();
}

TPropImgListItem::~TPropImgListItem() {
  if (!FOwner) return;
  if (FOwner->PushedItem == this) FOwner->PushedItem = nullptr;
  if (FOwner->HotItem == this) FOwner->HotItem = nullptr;
  if (FOwner->FDropDownItem == this) FOwner->FDropDownItem = nullptr;
  RemoveLast(FOwner->FItems, this);
  FOwner->Ctl()->InvalidateLayout();
}

void TPropImgListItem::SetSelected(bool Value) {
  if (FSelected == Value) return;
  FSelected = Value;
  FOwner->Invalidate();
}

TPropImgList::TPropImgList(TPropBlock* ABlock, const String& ACaption, int AIndex) : TPropWidget(ABlock, ACaption, AIndex) {}

TPropImgList::~TPropImgList() {
  if (FSelfReference) *FSelfReference = nullptr;
  DeleteItems();
}

void TPropImgList::DeleteItems() {
  std::vector<TPropImgListItem*> items;
  items.swap(FItems);
  HotItem = PushedItem = FDropDownItem = nullptr;
  for (TPropImgListItem* i : items) {
    i->FOwner = nullptr;
    delete i;
  }
  FCtl->InvalidateLayout();
}

void TPropImgList::SetEmptyText(const String& Value) {
  if (FEmptyText == Value) return;
  FEmptyText = Value;
  if (FItems.empty()) FCtl->InvalidateLayout();
}

void TPropImgList::MeasureWidth(HDC DC, const TPoint&) {
  if (FItems.empty()) {
    MinContentWidth = WrappedExtent(DC, FEmptyText, 0).X;
    MaxContentWidth = WrappedExtent(DC, FEmptyText, 2048).X;
    return;
  }
  ItemSpacing = TPoint{4, 4};
  MinContentWidth = 0;
  MaxContentWidth = 0;
  for (size_t i = 0; i < FItems.size(); ++i) {
    MinContentWidth = std::max(MinContentWidth, FItems[i]->Size().X);
    MaxContentWidth += FItems[i]->Size().X + (i > 0 ? 4 : 0);
  }
}

void TPropImgList::MeasureHeight(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  int height;
  if (FItems.empty()) {
    height = std::max<int>(WrappedExtent(DC, FEmptyText, ContentWidth).Y, tm.tmHeight);
  } else {
    int y = 0;
    size_t i = 0;
    while (i < FItems.size()) {
      size_t end = i + 1;
      int rowWidth = FItems[i]->Size().X, rowHeight = FItems[i]->Size().Y;
      while (end < FItems.size() && rowWidth + 4 + FItems[end]->Size().X <= ContentWidth) {
        rowWidth += 4 + FItems[end]->Size().X;
        rowHeight = std::max(rowHeight, FItems[end]->Size().Y);
        ++end;
      }
      int x = std::max(0, (ContentWidth - rowWidth) / 2);
      for (size_t k = i; k < end; ++k) {
        FItems[k]->Pos = TPoint{x, y + (rowHeight - FItems[k]->Size().Y) / 2};
        x += FItems[k]->Size().X + 4;
      }
      y += rowHeight;
      if (end < FItems.size()) y += 4;
      i = end;
    }
    height = y;
  }
  ContentAscent = tm.tmAscent + 3;
  ContentDescent = height - tm.tmAscent - 3;
}

void TPropImgList::Paint(HDC DC, COLORREF C) {
  PaintCaption(DC, C);
  if (FItems.empty()) {
    PaintEmptyText(DC, this, FEmptyText, C);
    return;
  }
  POINT old;
  GetWindowOrgEx(DC, &old);
  SetWindowOrgEx(DC, old.x - ContentPos.X, old.y - ContentPos.Y, nullptr);
  const COLORREF text = ContrastingTextColor(C);
  for (TPropImgListItem* item : FItems) {
    RECT r{item->Pos.X - 1, item->Pos.Y - 1, item->Pos.X + item->Size().X + 1, item->Pos.Y + item->Size().Y + 1};
    COLORREF inner = item->Selected() ? BlendColors(0xFF0000, ShadeColor(C, 16), 192) : ShadeColor(C, 16);
    const COLORREF second = item->Selected() ? COLORREF{0xFF0000} : ShadeColor(C, -32);
    bool outer = false;
    COLORREF outerColor = 0;
    if (item == PushedItem) {
      inner = ShadeColor(inner, 16);
      if (item == HotItem) outer = true, outerColor = BlendColors(text, C, 96);
    } else if (item == HotItem && !PushedItem) {
      outer = true, outerColor = BlendColors(text, C, 64);
      inner = ShadeColor(inner, 16);
    } else if (item == FDropDownItem) {
      outer = true, outerColor = BlendColors(text, C, 96);
      inner = ShadeColor(inner, 24);
    }
    if (outer) uni::FrameRectColor(DC, r, outerColor);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    uni::FrameRectColor(DC, r, inner);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    uni::FrameRectColor(DC, r, second);
    item->Paint(DC, TRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, C);
  }
  SetWindowOrgEx(DC, old.x, old.y, nullptr);
}

void TPropImgList::MouseEvent(int Code, TShiftState Shift, const TPoint& Point) {
  TPropImgListItem* under = nullptr;
  for (TPropImgListItem* item : FItems)
    if (Point.X >= item->Pos.X && Point.X < item->Pos.X + item->Size().X && Point.Y >= item->Pos.Y &&
        Point.Y < item->Pos.Y + item->Size().Y) {
      under = item;
      break;
    }
  if (under != HotItem) {
    HotItem = under;
    Invalidate();
  }
  if (Code != 0) ItemMouseEvent(under, Code, Shift);
}

void TPropImgList::ItemMouseEvent(TPropImgListItem* Item, int Code, TShiftState) {
  if (Code == 1 || Code == 2) {
    PushedItem = Item;
    FCtl->SetCaptureElement(this);
    Invalidate();
  } else if (Code < 0) {
    TPropImgListItem* pushed = PushedItem;
    PushedItem = nullptr;
    FCtl->SetCaptureElement(nullptr);
    Invalidate();
    if (pushed && pushed == Item) ItemClick(pushed, Code == -1 ? 1 : 2);
  }
}

void TPropImgList::MouseLeave() {
  TPropWidget::MouseLeave();
  HotItem = PushedItem = nullptr;
  Invalidate();
}

void TPropImgList::DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R) {
  if (OnDropDown && FCtl) OnDropDown(this, PopupMenu, R);
}

void TPropImgList::ItemClick(TPropImgListItem* Item, int ButtonIndex) {
  const TRect local{Item->Pos.X - 1, Item->Pos.Y - 1, Item->Pos.X + Item->Size().X + 1, Item->Pos.Y + Item->Size().Y + 1};
  const TRect screen = WidgetRectOnScreen(this, local);
  auto menu = std::make_unique<uni::TUBPopupMenu>(nullptr);
  menu->MinPopupWidth = screen.Right - screen.Left;
  menu->Alignment = static_cast<platform::vcl::TPopupAlignment>(1);
  TPropImgList* self = this;
  FSelfReference = &self;
  FDropDownItem = Item;
  Invalidate();
  auto done = [&self] {
    if (!self) return;
    self->FSelfReference = nullptr;
    self->FDropDownItem = nullptr;
    self->Invalidate();
  };
  bool defaultHandler = true;
  try {
    if (OnItemClick) OnItemClick(this, ButtonIndex, defaultHandler);
    if (self && defaultHandler) {
      uni::TUBPopupMenu* raw = menu.get();
      DoDropDown(raw, screen);
    }
  } catch (...) {
    done();
    throw;
  }
  done();
}

// ------------------------------------------------------------------ rows

TPropVListItem::TPropVListItem(TPropVList* AOwner, const String& AText) : FOwner(AOwner), FText(AText) {
  assert(AOwner && "TPropVListItem: Create AOwner is unassigned");
  AOwner->FItems.push_back(this);
  AOwner->Ctl()->InvalidateLayout();
}

TPropVListItem::~TPropVListItem() {
  if (!FOwner) return;
  if (FOwner->FDropDownItem == this) FOwner->FDropDownItem = nullptr;
  if (FOwner->HotItem == this) FOwner->HotItem = nullptr;
  if (FOwner->PushedItem == this) FOwner->PushedItem = nullptr;
  RemoveLast(FOwner->FItems, this);
  FOwner->Ctl()->InvalidateLayout();
}

void TPropVListItem::SetText(const String& Value) {
  if (FText == Value) return;
  FText = Value;
  if (FOwner) FOwner->Invalidate();
}
void TPropVListItem::SetLevelIndent(int Value) {
  if (FLevelIndent == Value) return;
  FLevelIndent = Value;
  if (FOwner) FOwner->Invalidate();
}
void TPropVListItem::SetCheckState(TPropCheckState Value) {
  if (FCheckState == Value) return;
  FCheckState = Value;
  if (FOwner) FOwner->Invalidate();
}

TPropVList::TPropVList(TPropBlock* ABlock, const String& ACaption, int AIndex) : TPropWidget(ABlock, ACaption, AIndex) {}

TPropVList::~TPropVList() {
  if (FSelfReference) *FSelfReference = nullptr;
  DeleteItems();
}

void TPropVList::DeleteItems() {
  std::vector<TPropVListItem*> items;
  items.swap(FItems);
  HotItem = PushedItem = FDropDownItem = nullptr;
  for (TPropVListItem* i : items) {
    i->FOwner = nullptr;
    delete i;
  }
  FCtl->InvalidateLayout();
}

void TPropVList::SetEmptyText(const String& Value) {
  if (FEmptyText == Value) return;
  FEmptyText = Value;
  if (FItems.empty()) FCtl->InvalidateLayout();
}

void TPropVList::MeasureWidth(HDC DC, const TPoint&) {
  if (FItems.empty()) {
    MinContentWidth = WrappedExtent(DC, FEmptyText, 0).X;
    MaxContentWidth = WrappedExtent(DC, FEmptyText, 2048).X;
    return;
  }
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  ItemHeight = tm.tmHeight + 6;
  LevelIndentPixels = tm.tmHeight + 2;
  MinContentWidth = 16;
  MaxContentWidth = 2048;
}

void TPropVList::MeasureHeight(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  const int height = FItems.empty()
                         ? std::max({WrappedExtent(DC, FEmptyText, ContentWidth).Y, static_cast<int>(tm.tmHeight), ItemHeight})
                         : static_cast<int>(FItems.size()) * ItemHeight - 1;
  ContentAscent = tm.tmAscent + 3;
  ContentDescent = height - tm.tmAscent - 3;
}

void TPropVList::Paint(HDC DC, COLORREF C) {
  PaintCaption(DC, C);
  if (FItems.empty()) {
    PaintEmptyText(DC, this, FEmptyText, C);
    return;
  }
  const COLORREF text = ContrastingTextColor(C);
  const COLORREF S = BlendColors(text, C, 50);
  const bool whiteText = text == 0xFFFFFF;
  for (size_t i = 0; i < FItems.size(); ++i) {
    TPropVListItem* item = FItems[i];
    const int left = ContentPos.X, top = ContentPos.Y + static_cast<int>(i) * ItemHeight;
    RECT r{left, top, left + ContentWidth, top + ItemHeight - 1};
    int k = 0;
    if (item == FDropDownItem || (item == PushedItem && item == HotItem)) k = whiteText ? -12 : 12;
    else if (item == HotItem && !PushedItem) k = whiteText ? -6 : 6;
    uni::FillRectColor(DC, r, k ? ShadeColor(C, k) : C);
    if (i + 1 < FItems.size())
      uni::DrawLineColor(DC, left + FItems[i + 1]->LevelIndent() * LevelIndentPixels, r.bottom, r.right, r.bottom, S);
    r.left += item->LevelIndent() * LevelIndentPixels;
    if (item->CheckState() != pcsNone) {
      if (item->LevelIndent() == 0) r.left += LevelIndentPixels;
      const int cx = r.left - LevelIndentPixels + 5, cy = (r.top + r.bottom) / 2;
      if (item->CheckState() == pcsUnchecked) {
        uni::FrameRectColor(DC, RECT{cx - 3, cy - 3, cx + 4, cy + 4}, S);
      } else {
        uni::FrameRectColor(DC, RECT{cx - 4, cy - 4, cx + 5, cy + 5}, S);
        uni::FrameRectColor(DC, RECT{cx - 3, cy - 3, cx + 4, cy + 4}, 0xFFFFFF);
        uni::FillRectCoords(DC, cx - 2, cy - 2, cx + 3, cy + 3, 0xFF0000);
      }
    }
    DrawLine(DC, item->Text(), r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, text);
  }
}

void TPropVList::MouseEvent(int Code, TShiftState, const TPoint& Point) {
  const int row = Point.Y / std::max(ItemHeight, 1);
  TPropVListItem* under = row >= 0 && row < static_cast<int>(FItems.size()) ? FItems[row] : nullptr;
  if (under != HotItem) {
    HotItem = under;
    Invalidate();
  }
  if (Code == 1 || Code == 2) {
    PushedItem = under;
    Invalidate();
  } else if (Code < 0) {
    TPropVListItem* pushed = PushedItem;
    PushedItem = nullptr;
    Invalidate();
    if (pushed && pushed == under) ItemClick(pushed, Code == -1 ? 1 : 2);
  }
}

void TPropVList::MouseLeave() {
  TPropWidget::MouseLeave();
  HotItem = PushedItem = nullptr;
  Invalidate();
}

void TPropVList::DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R) {
  if (OnDropDown && FCtl) OnDropDown(this, PopupMenu, R);
}

void TPropVList::ItemClick(TPropVListItem* Item, int ButtonIndex) {
  int row = 0;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == Item) row = static_cast<int>(i);
  const TRect local{-1, row * ItemHeight - 1, ContentWidth + 1, (row + 1) * ItemHeight + 1};
  const TRect screen = WidgetRectOnScreen(this, local);
  auto menu = std::make_unique<uni::TUBPopupMenu>(nullptr);
  menu->MinPopupWidth = screen.Right - screen.Left;
  menu->Alignment = static_cast<platform::vcl::TPopupAlignment>(1);
  TPropVList* self = this;
  FSelfReference = &self;
  FDropDownItem = Item;
  Invalidate();
  auto done = [&self] {
    if (!self) return;
    self->FSelfReference = nullptr;
    self->FDropDownItem = nullptr;
    self->Invalidate();
  };
  bool defaultHandler = true;
  try {
    if (OnItemClick) OnItemClick(this, ButtonIndex, defaultHandler);
    if (self && defaultHandler) {
      uni::TUBPopupMenu* raw = menu.get();
      DoDropDown(raw, screen);
    }
  } catch (...) {
    done();
    throw;
  }
  done();
}

}  // namespace velmora
