/*
 * Builds dialogs out of a tree of widgets that measures and places itself. UpdateFormSize derives
 * the dialog units from the form's font, then sends MeasureContent through the root twice: the
 * first pass collects the widths the widgets would like, the second gets the final width and sets
 * positions, heights and control bounds. State passes between the passes in the widgets' own
 * fields, so the second relies on a first pass made with the same units. Controls live on the
 * panel of the nearest container, or on the form where there is none. Apart from the tree, one
 * shared balloon hint is kept, which the controls here dismiss on focus changes, key presses and
 * clicks.
 */
#include "libs/uni/src/uni_dialogbuilder.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/vcl_hints.h"

namespace uni {

using namespace platform::vcl;
using platform::rtl::TRect;

namespace {

constexpr UINT kDT_WORDBREAK = 0x10, kDT_SINGLELINE = 0x20, kDT_VCENTER = 0x4;

// Owns the balloon on show and is null otherwise; ShowBalloonHint replaces it and HideBalloonHint
// empties it.
std::unique_ptr<TBalloonHint> gBalloon;

// Width matters only for formats that break lines; single-line callers pass 0 and get the natural
// width back. Empty text has no width but still the height of one line, so an empty text widget
// keeps its row.
SIZE TextSize(HDC DC, const String& Text, UINT Format, int Width) {
  RECT r{0, 0, std::max(Width, 0), 0};
  if (Text.empty()) {
    TEXTMETRICW tm;
    GetTextMetricsW(DC, &tm);
    return SIZE{0, tm.tmHeight};
  }
  DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &r, Format | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Measures in the font of a control on a DC, restoring the DC's font.
template <class F>
auto WithFont(HDC DC, TFont& Font, F f) {
  HGDIOBJ old = SelectObject(DC, Font.Handle());
  // The destructor puts the old font back after f has produced its result, and also when f throws.
  struct TRestore {
    HDC dc;
    HGDIOBJ old;
    ~TRestore() { SelectObject(dc, old); }
  } restore{DC, old};
  return f();
}

// The system's scroll-bar width at the form's density.
int ScrollBarWidth(const TDLU& DLU) { return GetSystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(DLU.Ppi)); }

// Collects the screen rectangles of the buttons below Parent, at any depth, leaving out Target
// itself. A hidden control, or one without a window yet, is skipped together with everything
// inside it.
void KeepButtonsClear(TWinControl* Parent, TWinControl* Target, std::vector<TRect>& Rects) {
  for (int i = 0; i < Parent->ControlCount(); ++i) {
    auto* c = dynamic_cast<TWinControl*>(Parent->Controls(i));
    if (!c || c == Target || !c->Visible() || !c->HandleAllocated()) continue;
    if (dynamic_cast<TButton*>(c)) {
      const TPoint tl = c->ClientToScreen(TPoint{0, 0});
      Rects.push_back(TRect{tl.X, tl.Y, tl.X + c->Width(), tl.Y + c->Height()});
    } else {
      KeepButtonsClear(c, Target, Rects);
    }
  }
}

bool HidesBalloon(UINT msg) {
  return msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_KEYDOWN || msg == WM_LBUTTONDOWN;
}

}  // namespace

// ------------------------------------------------------------------ balloon

void HideBalloonHint() {
  if (Application) Application->CancelHint();
  if (gBalloon) {
    // The balloon leaves gBalloon before it is hidden, so a nested call made while hiding finds
    // nothing to hide a second time. It is freed at the end of this block.
    std::unique_ptr<TBalloonHint> b = std::move(gBalloon);
    b->HideHint();
  }
}

// Any earlier balloon goes first, so a call with a null control only hides.
void ShowBalloonHint(TWinControl* Control, const String& Title, const String& Text) {
  HideBalloonHint();
  if (!Control) return;
  // The focus moves before the new balloon exists: the WM_SETFOCUS this causes makes the controls
  // of this unit call HideBalloonHint, which would take down a balloon already stored.
  if (Control->CanFocus()) Control->SetFocus();
  auto b = std::make_unique<TBalloonHint>(nullptr);
  b->Delay = 0;
  b->HideAfter = 4000;
  b->Title = Title;
  b->Description = Text;
  const TRect c = Control->ClientRect();
  // The hint is placed in screen coordinates, the same system as the rectangles in KeepClear.
  const TPoint tl = Control->ClientToScreen(TPoint{c.Left, c.Top});
  const TPoint br = Control->ClientToScreen(TPoint{c.Right, c.Bottom});
  // A balloon on a field leaves the dialog's buttons in sight (Cancel above
  // all): it points from above when below it would cover one.
  if (TWinControl* top = GetParentForm(Control)) KeepButtonsClear(top, Control, b->KeepClear);
  gBalloon = std::move(b);
  gBalloon->ShowHint(TRect{tl.X, tl.Y, br.X, br.Y});
}

TBalloonHint* CurrentBalloonHint() { return gBalloon.get(); }

// ------------------------------------------------------------------ controls

void TEditCtlEx::SetEmptyText(const String& Value) {
  if (FEmptyText == Value) return;
  FEmptyText = Value;
  Invalidate();
}

// The cue is drawn over the finished edit and is not part of its text, so reading the text still
// gives an empty string.
void TEditCtlEx::Paint() {
  TEdit::Paint();
  if (GetTextLen() > 0 || FEmptyText.empty() || Focused()) return;
  HDC dc = Canvas().Handle();
  LOGFONTW lf{};
  GetObjectW(Font().Handle(), sizeof(lf), &lf);
  // The italic font is a copy of the control's current font with one field changed, made anew for
  // each paint so that it follows font changes.
  lf.lfItalic = 1;
  HFONT italic = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, italic);
  SetTextColor(dc, platform::vcl::ColorToRGB(clBtnShadow));
  SetBkMode(dc, TRANSPARENT);
  const TRect c = ClientRect();
  RECT r{c.Left + 2, c.Top, c.Right - 2, c.Bottom - 1};
  DrawTextW(dc, FEmptyText.c_str(), static_cast<int>(FEmptyText.size()), &r,
            kDT_SINGLELINE | kDT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  // The old font must be back in the DC before the italic one is deleted, as GDI does not allow
  // deleting a font that is still selected.
  SelectObject(dc, old);
  DeleteObject(italic);
}

void TEditCtlEx::Dispatch(TMessage& Message) {
  if (HidesBalloon(Message.Msg)) HideBalloonHint();
  TEdit::Dispatch(Message);
  // Paint leaves the cue out while the edit has the focus, so losing the focus needs a repaint to
  // bring it back.
  if (Message.Msg == WM_KILLFOCUS) Invalidate();
}

void TButtonEx::Dispatch(TMessage& Message) {
  if (HidesBalloon(Message.Msg)) HideBalloonHint();
  TButton::Dispatch(Message);
}

void TStaticTextEx::Dispatch(TMessage& Message) {
  if (HidesBalloon(Message.Msg)) HideBalloonHint();
  TStaticText::Dispatch(Message);
}

TContainerPanel::TContainerPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  // csOpaque fits Paint, which fills the whole area itself.
  ControlStyle |= csAcceptsControls | csOpaque;
  SetParentColor(true);
}

void TContainerPanel::Paint() {
  HDC dc = Canvas().Handle();
  const COLORREF c = platform::vcl::ColorToRGB(Color());
  FillRectCoords(dc, 0, 0, Width(), Height(), c);
  // A panel that does not start at the top of its host gets a one pixel line in a shade of its own
  // colour, which sets it off from what is above.
  if (Top() > 0) FillRectCoords(dc, 0, 0, Width(), 1, ShadeColor(c, -8));
  if (Icon) {
    DrawIconEx(dc, IconPos.X, IconPos.Y, Icon, IconSize.X, IconSize.Y, 0, nullptr, DI_NORMAL);
  } else if (IconSize.X > 0 && IconARGB.size() == static_cast<size_t>(IconSize.X) * IconSize.Y) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = 40;
    bi.bmiHeader.biWidth = IconSize.X;
    // A negative height makes the rows run from top to bottom, so entry 0 is the top left pixel.
    bi.bmiHeader.biHeight = -IconSize.Y;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp) {
      auto* px = static_cast<uint32_t*>(bits);
      for (size_t i = 0; i < IconARGB.size(); ++i) {  // premultiplied for the blend
        const uint32_t p = IconARGB[i], a = p >> 24;
        // AlphaBlend with AC_SRC_ALPHA expects each colour already multiplied by its alpha. A
        // pixel 0x80C80000 has alpha 128 and red 200; 200 * 128 / 255 gives 100, so 0x80640000 is
        // stored.
        px[i] = (a << 24) | ((((p >> 16) & 0xFF) * a / 255) << 16) | ((((p >> 8) & 0xFF) * a / 255) << 8) |
                ((p & 0xFF) * a / 255);
      }
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, bmp);
      BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      AlphaBlend(dc, IconPos.X, IconPos.Y, IconSize.X, IconSize.Y, mem, 0, 0, IconSize.X, IconSize.Y, bf);
      // The bitmap has to leave the memory DC before it can be deleted.
      SelectObject(mem, old);
      DeleteDC(mem);
      DeleteObject(bmp);
    }
  }
}

void TContainerPanel::Dispatch(TMessage& Message) {
  if (HidesBalloon(Message.Msg)) HideBalloonHint();
  TCustomControl::Dispatch(Message);
}

// ------------------------------------------------------------------ widget

TWidget::TWidget(TContainer* AParent) {
  VELMORA_ASSERT(AParent != nullptr, "TWidget.Create");
  FParent = AParent;
  FBuilder = AParent->FBuilder;
  // The parent now holds this pointer and deletes it in Clear, so a widget with a parent is made
  // with new. The order of creation is also the order from top to bottom in the dialog.
  AParent->FChildren.push_back(this);
}

TWidget::~TWidget() {
  FLabelCtl.reset();
  // A widget takes itself off its parent's list, so it may be deleted on its own without leaving a
  // dangling pointer there. The root has no parent and skips this.
  if (FParent) {
    auto& c = FParent->FChildren;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
}

// Climbs the tree until a container with a panel answers; a widget directly under the root ends up
// at the form.
TWinControl* TWidget::GetChildHost() {
  if (FParent) return FParent->GetChildHost();
  return FBuilder;
}

// Empty text removes the label control altogether, and later text creates it again. Only the size
// is set here; the position comes from the second measuring pass, so a change on an already
// measured dialog needs UpdateFormSize.
void TWidget::SetLabelCaption(const String& Value) {
  FLabelCaption = Value;
  if (Value.empty()) {
    FLabelCtl.reset();
    return;
  }
  if (!FLabelCtl) {
    FLabelCtl = std::make_unique<TStaticTextEx>(nullptr);
    FLabelCtl->SetParent(GetChildHost());
  }
  FLabelCtl->SetCaption(Value);
  FLabelCtl->FocusControl = GetMainControl();
  // Sized to its text so that the measurement can take its size, and a
  // space more: a side label's box meets its field, and without the space
  // its last letter would run into the field's text ("Name:Administrator").
  HDC dc = GetDC(nullptr);
  const SIZE s = WithFont(dc, FLabelCtl->Font(), [&] {
    SIZE t = TextSize(dc, Value, kDT_SINGLELINE, 0);
    SIZE space{};
    GetTextExtentPoint32W(dc, u" ", 1, &space);
    t.cx += space.cx;
    return t;
  });
  ReleaseDC(nullptr, dc);
  FLabelCtl->SetBounds(FLabelCtl->Left(), FLabelCtl->Top(), s.cx, s.cy);
}

// The main control decides, then the label; a widget with neither counts as enabled.
bool TWidget::Enabled() {
  if (TWinControl* m = GetMainControl()) return m->Enabled();
  if (FLabelCtl) return FLabelCtl->Enabled();
  return true;
}

void TWidget::SetEnabled(bool Value) {
  if (TWinControl* m = GetMainControl()) m->SetEnabled(Value);
  if (FLabelCtl) FLabelCtl->SetEnabled(Value);
}

// Overrides call this first. The first pass clears ContentSz, which they then fill in; the second
// leaves ContentSz alone and places the label, for which the parent container must have set
// ContentPos and LabelSz.
void TWidget::MeasureContent(HDC, const TDLU& DLU, int, bool SecondPass) {
  if (!SecondPass) {
    ContentSz = TPoint{0, 0};
    SpaceBeforePx = DLU.V(SpaceBefore);
    SpaceAfterPx = DLU.V(SpaceAfter);
    return;
  }
  if (!FLabelCtl) return;
  // A side label ends where the content begins: with the content at 80 and a label 50 wide it
  // starts at 30. The drop brings its text level with the field's; a drop of 3 becomes 4 pixels at
  // 144 DPI.
  if (LabelLayout == llSide)
    FLabelCtl->SetBounds(ContentPos.X - LabelSz.X, ContentPos.Y + DLU.Px(SideLabelDrop()), LabelSz.X, LabelSz.Y);
  else
    FLabelCtl->SetBounds(ContentPos.X, ContentPos.Y - LabelSz.Y, LabelSz.X, LabelSz.Y);
}

// ------------------------------------------------------------------ container

TContainer::TContainer(TContainer* AParent) : TWidget(AParent) {
  // Containers stack without a gap of their own; the distance to the content comes from their
  // margins.
  SpaceBefore = SpaceAfter = 0;
  // Called during construction, this runs TContainer's own version even if a derived class
  // overrides it.
  CreateContainerControl();
}

// The private default constructor makes neither a parent link nor a panel, so the root is only a
// list and its children's controls sit directly on the form.
std::unique_ptr<TContainer> TContainer::CreateAsRoot(TDialogBuilder* Builder) {
  std::unique_ptr<TContainer> c(new TContainer());
  c->FBuilder = Builder;
  c->SpaceBefore = c->SpaceAfter = 0;
  c->Margins = TRect{0, 0, 0, 0};
  return c;
}

TContainer::~TContainer() {
  // The children go while the panel that hosts their controls still exists, and the icon goes
  // after the panel that was given its handle.
  Clear();
  FContainerCtl.reset();
  if (FIcon) DestroyIcon(FIcon);
}

// Each deleted child removes itself from FChildren in its destructor, which is what makes the loop
// end; erasing it here as well would drop a second entry.
void TContainer::Clear() {
  while (!FChildren.empty()) delete FChildren.back();
}

void TContainer::CreateContainerControl() {
  FContainerCtl = std::make_unique<TContainerPanel>(nullptr);
  TWinControl* host = FParent ? FParent->GetChildHost() : FBuilder;
  FContainerCtl->SetParent(host);
  // The host's font is taken over once, at creation, so the form's font should be set before
  // containers are added.
  FContainerCtl->Font().Assign(host->Font());
}

TWinControl* TContainer::GetChildHost() {
  if (FContainerCtl) return FContainerCtl.get();
  return TWidget::GetChildHost();
}

// Only the first child is asked, so a container that starts with a text widget has no main
// control, whatever follows.
TWinControl* TContainer::GetMainControl() { return FChildren.empty() ? nullptr : FChildren.front()->GetMainControl(); }

TColor TContainer::BkColor() const { return FContainerCtl ? FContainerCtl->Color() : clBtnFace; }

// The root has no panel: setting its colour does nothing, and BkColor reports clBtnFace for it.
void TContainer::SetBkColor(TColor Value) {
  if (FContainerCtl) FContainerCtl->SetColor(Value);
}

void TContainer::SetDialogIconType(TMsgDlgType Value) {
  if (Value == FDialogIconType) return;
  FDialogIconType = Value;
  if (FIcon) DestroyIcon(FIcon);
  FIcon = nullptr;
  IconARGB.clear();
  IconSzPx = TPoint{0, 0};
  // Stock icon ids start at 0, so -1 marks the types without an icon; for these the old icon is
  // simply gone.
  int id = -1;
  switch (Value) {
    case TMsgDlgType::mtWarning: id = SIID_WARNING; break;
    case TMsgDlgType::mtError: id = SIID_ERROR; break;
    case TMsgDlgType::mtInformation: id = SIID_INFO; break;
    case TMsgDlgType::mtConfirmation: id = SIID_HELP; break;
    default: break;
  }
  if (id >= 0) {
    SHSTOCKICONINFO info;
    if (SHGetStockIconInfo(id, SHGSI_ICON | SHGSI_LARGEICON, &info) == 0 && info.hIcon) {
      FIcon = info.hIcon;
      ICONINFO ii{};
      // GetIconInfo hands out copies of both bitmaps, which the caller has to delete. An icon
      // without a colour bitmap leaves the size at zero, and then no room is reserved for it.
      if (GetIconInfo(FIcon, &ii)) {
        BITMAP bm{};
        if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof(bm), &bm)) IconSzPx = TPoint{bm.bmWidth, bm.bmHeight};
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        if (ii.hbmMask) DeleteObject(ii.hbmMask);
      }
    }
  }
  // The panel borrows the handle; this container stays its owner and destroys it. The panel is
  // only repainted, and room for a new icon is made at the next measurement.
  if (FContainerCtl) {
    FContainerCtl->Icon = FIcon;
    FContainerCtl->IconARGB = IconARGB;
    FContainerCtl->IconSize = IconSzPx;
    FContainerCtl->Invalidate();
  }
}

// In the first pass W is the most the container may use and the result is the width it would like,
// with the height still 0. In the second pass W is the final width, and the children are stacked
// downwards from the top margin.
void TContainer::MeasureContent(HDC DC, const TDLU& DLU, int W, bool SecondPass) {
  if (!SecondPass) {
    TWidget::MeasureContent(DC, DLU, W, false);
    // The margins are computed afresh in each first pass, so the icon's share added below does not
    // pile up. With 7 pixels to 4 units, a left margin of 7 units is 12 pixels; a 32 pixel icon
    // and its gap of 10 make it 54.
    MarginsPx = TRect{DLU.H(Margins.Left), DLU.V(Margins.Top), DLU.H(Margins.Right), DLU.V(Margins.Bottom)};
    if (IconSzPx.X > 0) {
      if (FContainerCtl) FContainerCtl->IconPos = TPoint{MarginsPx.Left, MarginsPx.Top};
      MarginsPx.Left += IconSzPx.X + DLU.H(6);
    }
    // Limits only the width asked for; in the second pass the container takes what its parent
    // gives.
    if (DesiredWidth > 0) W = std::min(W, DLU.H(DesiredWidth));
    // S is the widest side label, Mt the widest content or top label in the indented column, and
    // Ln the widest piece that starts at the left margin. S has to be known before any child is
    // measured, hence the separate loop.
    int S = 0, Mt = 0, Ln = 0;
    for (TWidget* c : FChildren) {
      c->LabelSz = c->FLabelCtl ? TPoint{c->FLabelCtl->Width(), c->FLabelCtl->Height()} : TPoint{0, 0};
      if (c->LabelLayout == llSide) S = std::max(S, c->LabelSz.X);
      else if (c->LabelLayout == llTop) Mt = std::max(Mt, c->LabelSz.X);
      else Ln = std::max(Ln, c->LabelSz.X);
    }
    const int A = W - MarginsPx.Left - MarginsPx.Right;
    for (TWidget* c : FChildren) {
      if (c->LabelLayout == llTopNoIndent) {
        c->MeasureContent(DC, DLU, A, false);
        c->ContentPos.X = MarginsPx.Left;
        Ln = std::max(Ln, c->ContentSz.X);
      } else {
        c->MeasureContent(DC, DLU, A - S, false);
        c->ContentPos.X = MarginsPx.Left + S;
        Mt = std::max(Mt, c->ContentSz.X);
      }
    }
    // If an unindented piece is wider than labels and fields together, the indented block is
    // centred under it. With S 60, Mt 100 and Ln 240, S becomes 100: the widest label starts at 40
    // and the fields end at 200, leaving 40 on either side.
    if (S > 0 && S + Mt < Ln) S = (S + Ln - Mt) / 2;
    MaxSideLabelWidthPx = S;
    ContentSz = TPoint{std::max(S + Mt, Ln) + MarginsPx.Left + MarginsPx.Right, 0};
    return;
  }
  const int S = MaxSideLabelWidthPx;
  const int A = W - MarginsPx.Left - MarginsPx.Right;
  int y = 0, P = MarginsPx.Top;
  for (TWidget* c : FChildren) {
    // Neighbouring spaces overlap instead of adding up: 14 pixels after one widget and 14 before
    // the next make a gap of 14, not 28. The top margin takes part as the first space, and the
    // bottom margin likewise after the loop.
    y += std::max(P, c->SpaceBeforePx);
    c->ContentPos = TPoint{MarginsPx.Left, y};
    switch (c->LabelLayout) {
      case llSide:
        c->ContentPos.X = MarginsPx.Left + S;
        c->MeasureContent(DC, DLU, A - S, true);
        break;
      case llTop:
        // The content moves down by its label's height, and the base class then puts the label
        // into the strip left free above it. Without a label the height is 0.
        y += c->LabelSz.Y;
        c->ContentPos = TPoint{MarginsPx.Left + S, y};
        c->MeasureContent(DC, DLU, A - S, true);
        break;
      case llTopNoIndent:
        y += c->LabelSz.Y;
        c->ContentPos = TPoint{MarginsPx.Left, y};
        c->MeasureContent(DC, DLU, A, true);
        break;
    }
    // The height is read only after the child's second pass, since wrapped text gets its real
    // height at the final width.
    y += c->ContentSz.Y;
    P = c->SpaceAfterPx;
  }
  y += std::max(P, MarginsPx.Bottom);
  // A short text beside the icon must not cut it off, so the icon with its own top and bottom
  // margins sets the least height.
  if (IconSzPx.X > 0) y = std::max<int>(y, IconSzPx.Y + DLU.V(Margins.Top) + DLU.V(Margins.Bottom));
  ContentSz.Y = y;
  // The panel takes the full width given, not just that of its content, so its colour fills the
  // whole strip.
  if (FContainerCtl) FContainerCtl->SetBounds(ContentPos.X, ContentPos.Y, W, y);
  // A container lays its label out like any widget (relative to its own position).
  TWidget::MeasureContent(DC, DLU, W, true);
}

// ------------------------------------------------------------------ widgets

namespace {

// Texts wrap at blanks, and a word longer than the line (a long name) goes
// on over the next lines rather than past the edge.
constexpr UINT kTextFormat = kDT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;

// Paints with the same format that TTextWidget measures with, so the lines break where the
// measurement assumed.
class TWrappingLabel : public TLabel {
 public:
  using TLabel::TLabel;

 protected:
  void Paint() override {
    TRect r = ClientRect();
    Canvas().Brush().SetStyle(platform::vcl::TBrushStyle::bsClear);
    if (!Enabled()) Canvas().Font().SetColor(platform::vcl::clGrayText);
    Canvas().DrawText(Text(), r, kTextFormat);
  }
};

}  // namespace

TTextWidget::TTextWidget(TContainer* AParent) : TWidget(AParent) {
  LabelLayout = llTopNoIndent;
  FCtl = std::make_unique<TWrappingLabel>(nullptr);
  // The size comes from MeasureContent alone, so the label must not resize itself.
  FCtl->SetAutoSize(false);
  FCtl->ShowAccelChar = false;
  FCtl->WordWrap = true;
  FCtl->SetParent(GetChildHost());
}

TTextWidget::~TTextWidget() { FCtl.reset(); }

// FText is what gets measured and the caption is what gets painted, so both have to change
// together.
void TTextWidget::SetText(const String& Value) {
  FText = Value;
  FCtl->SetCaption(Value);
}

void TTextWidget::SetStyle(TTextWidgetStyle Value) {
  FStyle = Value;
  TWinControl* host = GetChildHost();
  if (Value == twsMainInstruction) {
    // The height is derived from the host's font, not the label's own, so setting the style twice
    // does not enlarge it twice. A height of -12 becomes -17. Going back to the normal style
    // copies the host's font and so undoes both size and colour.
    FCtl->Font().SetHeight(host->Font().Height() * 13 / 9);
    FCtl->Font().SetColor(RGB(0, 51, 153));
  } else {
    FCtl->Font().Assign(host->Font());
  }
}

void TTextWidget::MeasureContent(HDC DC, const TDLU& DLU, int W, bool SecondPass) {
  TWidget::MeasureContent(DC, DLU, W, SecondPass);
  const UINT fmt = kTextFormat;
  if (!SecondPass) {
    // WrapWidth shapes only the width the text asks for; the second pass wraps again at the width
    // really available, which can change the number of lines.
    const int wrap = WrapWidth > 0 ? DLU.H(WrapWidth) : W;
    const SIZE s = WithFont(DC, FCtl->Font(), [&] { return TextSize(DC, FText, fmt, wrap); });
    ContentSz = TPoint{s.cx, s.cy};
    return;
  }
  const SIZE s = WithFont(DC, FCtl->Font(), [&] { return TextSize(DC, FText, fmt, W); });
  ContentSz = TPoint{s.cx, s.cy};
  FCtl->SetBounds(ContentPos.X, ContentPos.Y, ContentSz.X, ContentSz.Y);
}

TButtonSetWidget::TButtonSetWidget(TContainer* AParent) : TWidget(AParent) { LabelLayout = llTopNoIndent; }

TButtonSetWidget::~TButtonSetWidget() { FButtons.clear(); }

TButtonEx* TButtonSetWidget::AddButton(const String& Caption) {
  auto b = std::make_unique<TButtonEx>(nullptr);
  b->SetParent(GetChildHost());
  b->SetCaption(Caption);
  FButtons.push_back(std::move(b));
  // A label set before there was any button had no control to point at, so the first button is
  // linked to it here.
  if (LabelCtl() && FButtons.size() == 1) LabelCtl()->FocusControl = FButtons.front().get();
  return FButtons.back().get();
}

std::vector<TButtonEx*> TButtonSetWidget::Buttons() const {
  std::vector<TButtonEx*> v;
  for (auto& b : FButtons) v.push_back(b.get());
  return v;
}

TWinControl* TButtonSetWidget::GetMainControl() { return FButtons.empty() ? nullptr : FButtons.front().get(); }

void TButtonSetWidget::MeasureContent(HDC DC, const TDLU& DLU, int W, bool SecondPass) {
  TWidget::MeasureContent(DC, DLU, W, SecondPass);
  const int spacing = DLU.H(ButtonSpacing);
  if (!SecondPass) {
    int bw = DLU.H(50), bh = DLU.V(14);
    for (auto& b : FButtons) {
      const String cap = b->Caption();
      const SIZE s = WithFont(DC, b->Font(), [&] { return TextSize(DC, cap, kDT_SINGLELINE, 0); });
      // All buttons of the set share one size, that of the widest caption with its padding but at
      // least 50 by 14 units.
      bw = std::max<int>(bw, s.cx + DLU.H(8));
      bh = std::max<int>(bh, s.cy + DLU.V(6));
    }
    FButtonSz = TPoint{bw, bh};
    const int n = static_cast<int>(FButtons.size());
    // The last button has no gap after it: three buttons of 114 with gaps of 7 take 3 * 121 - 7 =
    // 356 pixels. The lower bound keeps an empty set at width 0.
    ContentSz = TPoint{std::max(0, n * (bw + spacing) - spacing), bh};
    return;
  }
  const int n = static_cast<int>(FButtons.size());
  ContentSz = TPoint{std::max(0, n * (FButtonSz.X + spacing) - spacing), FButtonSz.Y};
  int x = ContentPos.X;
  // In a width of 500 a row of 356 starts 144 further right, or 72 when centred; left alignment
  // adds nothing.
  if (Alignment == bsaRight) x += W - ContentSz.X;
  else if (Alignment == bsaCenter) x += (W - ContentSz.X) / 2;
  for (auto& b : FButtons) {
    b->SetBounds(x, ContentPos.Y, FButtonSz.X, FButtonSz.Y);
    x += FButtonSz.X + spacing;
  }
}

namespace {
// Width of an edit-like widget in the second pass.
int EditWidth(int W, int MinWidth, int MaxWidth, int FirstPass, const TDLU& DLU, bool FillWhenNoMax) {
  // MaxWidth is in dialog units and is the width taken, not just a limit, as long as W allows it.
  // Zero, or a value below MinWidth, counts as not set; the widget then fills the line or keeps
  // its first-pass width.
  if (MaxWidth > 0 && MaxWidth >= MinWidth) return std::min(W, DLU.H(MaxWidth));
  return FillWhenNoMax ? W : std::min(W, FirstPass);
}
// One line of the font plus 8 pixels at 96 DPI, which are 12 at 144 DPI.
int EditHeight(HDC DC, TFont& Font, const TDLU& DLU) {
  return WithFont(DC, Font, [&] {
    TEXTMETRICW tm;
    GetTextMetricsW(DC, &tm);
    return static_cast<int>(tm.tmHeight) + DLU.Px(8);
  });
}
}  // namespace

TTextEditWidget::TTextEditWidget(TContainer* AParent) : TWidget(AParent) {
  FEdit = std::make_unique<TEditCtlEx>(nullptr);
  FEdit->SetParent(GetChildHost());
}

TTextEditWidget::~TTextEditWidget() {
  FButtons.clear();
  FEdit.reset();
}

TButtonEx* TTextEditWidget::AddButton(const String& Caption) {
  auto b = std::make_unique<TButtonEx>(nullptr);
  b->SetParent(GetChildHost());
  b->SetCaption(Caption);
  FButtons.push_back(std::move(b));
  // The pointer stays valid when more buttons are added, as the vector moves only the owning
  // pointers.
  return FButtons.back().get();
}

void TTextEditWidget::MeasureContent(HDC DC, const TDLU& DLU, int W, bool SecondPass) {
  TWidget::MeasureContent(DC, DLU, W, SecondPass);
  const int h = EditHeight(DC, FEdit->Font(), DLU);
  // Each button is as wide as its caption plus 12 units, 2 units after the
  // previous control, and a little taller than the edit.
  auto buttonWidth = [&](TButtonEx& b) {
    const String cap = b.Caption();
    const SIZE s = WithFont(DC, b.Font(), [&] { return TextSize(DC, cap, kDT_SINGLELINE, 0); });
    return static_cast<int>(s.cx) + DLU.H(12);
  };
  int buttons = 0;
  for (auto& b : FButtons) buttons += buttonWidth(*b) + DLU.H(2);
  if (!SecondPass) {
    ContentSz = TPoint{DLU.H(MinWidth) + buttons, h};
    return;
  }
  // The buttons get their room first and the edit takes the rest: with W 400 and one button
  // needing 63 including its gap, the edit is 337 wide.
  const int w = EditWidth(W - buttons, MinWidth, MaxWidth, ContentSz.X - buttons, DLU, true);
  ContentSz = TPoint{w + buttons, h};
  FEdit->SetBounds(ContentPos.X, ContentPos.Y, w, h);
  int x = ContentPos.X + w;
  for (auto& b : FButtons) {
    const int bw = buttonWidth(*b);
    x += DLU.H(2);
    // At 96 DPI the button stands out one pixel above and one below the edit.
    b->SetBounds(x, ContentPos.Y - DLU.Px(1), bw, h + DLU.Px(2));
    x += bw;
  }
}

TNumberEditWidget::TNumberEditWidget(TContainer* AParent) : TWidget(AParent) {
  FEdit = std::make_unique<TNumberBox>(nullptr);
  FEdit->SetParent(GetChildHost());
}

TNumberEditWidget::~TNumberEditWidget() { FEdit.reset(); }

void TNumberEditWidget::MeasureContent(HDC DC, const TDLU& DLU, int W, bool SecondPass) {
  TWidget::MeasureContent(DC, DLU, W, SecondPass);
  const int h = EditHeight(DC, FEdit->Font(), DLU);
  if (!SecondPass) {
    ContentSz = TPoint{DLU.H(MinWidth), h};
    return;
  }
  // Without a usable MaxWidth the box fills the line, so MinWidth counts only towards the width
  // asked for in the first pass.
  ContentSz = TPoint{EditWidth(W, MinWidth, MaxWidth, ContentSz.X, DLU, true), h};
  FEdit->SetBounds(ContentPos.X, ContentPos.Y, ContentSz.X, h);
}

TMemoWidget::TMemoWidget(TContainer* AParent) : TWidget(AParent) {
  FMemo = std::make_unique<TMemo>(nullptr);
  FMemo->SetParent(GetChildHost());
}

TMemoWidget::~TMemoWidget() { FMemo.reset(); }

void TMemoWidget::MeasureContent(HDC DC, const TDLU& DLU, int W, bool SecondPass) {
  TWidget::MeasureContent(DC, DLU, W, SecondPass);
  if (!SecondPass) {
    const int th = WithFont(DC, FMemo->Font(), [&] {
      TEXTMETRICW tm;
      GetTextMetricsW(DC, &tm);
      return static_cast<int>(tm.tmHeight);
    });
    // The height is settled here and kept in the second pass: 4 rows of 15 pixels make 66 at 96
    // DPI.
    ContentSz = TPoint{DLU.H(MinWidth), NumRows * th + DLU.Px(6)};
    return;
  }
  ContentSz.X = EditWidth(W, MinWidth, MaxWidth, ContentSz.X, DLU, false);
  FMemo->SetBounds(ContentPos.X, ContentPos.Y, ContentSz.X, ContentSz.Y);
}

TComboBoxWidget::TComboBoxWidget(TContainer* AParent) : TWidget(AParent) {
  FComboBox = std::make_unique<TComboBox>(nullptr);
  FComboBox->SetParent(GetChildHost());
}

TComboBoxWidget::~TComboBoxWidget() { FComboBox.reset(); }

void TComboBoxWidget::MeasureContent(HDC DC, const TDLU& DLU, int W, bool SecondPass) {
  TWidget::MeasureContent(DC, DLU, W, SecondPass);
  if (!SecondPass) {
    int w = DLU.H(MinWidth);
    if (AutoWidth) {
      WithFont(DC, FComboBox->Font(), [&] {
        for (int i = 0; i < FComboBox->Items().Count(); ++i) {
          const SIZE s = TextSize(DC, FComboBox->Items()[i], kDT_SINGLELINE | DT_NOPREFIX, 0);
          // A tenth is added to the text, then the scroll bar and 4 pixels: an item of 200 pixels
          // with a 17 pixel bar asks for 241 at 96 DPI. DT_NOPREFIX above makes an ampersand count
          // as a character.
          w = std::max<int>(w, s.cx * 11 / 10 + ScrollBarWidth(DLU) + DLU.Px(4));
        }
        return 0;
      });
    }
    ContentSz = TPoint{w, FComboBox->Height()};
    return;
  }
  // A usable MaxWidth overrides the width found from the items, and without AutoWidth the box
  // fills the line; W limits each of these.
  int w = AutoWidth ? ContentSz.X : W;
  if (MaxWidth > 0 && MaxWidth >= MinWidth) w = DLU.H(MaxWidth);
  ContentSz.X = std::min(w, W);
  FComboBox->SetBounds(ContentPos.X, ContentPos.Y, ContentSz.X, FComboBox->Height());
}

TCheckListBoxWidget::TCheckListBoxWidget(TContainer* AParent) : TWidget(AParent) {
  FListBox = std::make_unique<TCheckListBox>(nullptr);
  FListBox->SetParent(GetChildHost());
}

TCheckListBoxWidget::~TCheckListBoxWidget() { FListBox.reset(); }

void TCheckListBoxWidget::MeasureContent(HDC DC, const TDLU& DLU, int W, bool SecondPass) {
  TWidget::MeasureContent(DC, DLU, W, SecondPass);
  if (!SecondPass) {
    int widest = 0;
    WithFont(DC, FListBox->Font(), [&] {
      for (int i = 0; i < FListBox->Items().Count(); ++i)
        widest = std::max<int>(widest, TextSize(DC, FListBox->Items()[i], kDT_SINGLELINE | DT_NOPREFIX, 0).cx);
      return 0;
    });
    int w = widest * 11 / 10 + 2 * ScrollBarWidth(DLU) + DLU.Px(4);
    if (MinWidth > 0) w = std::max(w, DLU.H(MinWidth));
    // An empty list still shows one row, and a list of 40 items with MaxRows at 15 shows 15.
    const int rows = std::max(1, std::min(FListBox->Items().Count(), MaxRows));
    ContentSz = TPoint{w, rows * FListBox->ItemHeight() + DLU.Px(4)};
    return;
  }
  ContentSz.X = EditWidth(W, MinWidth, MaxWidth, W, DLU, true);
  FListBox->SetBounds(ContentPos.X, ContentPos.Y, ContentSz.X, ContentSz.Y);
}

TUniListBoxWidget::TUniListBoxWidget(TContainer* AParent) : TWidget(AParent) {
  FListBox = std::make_unique<TUniListBox>(nullptr);
  FListBox->SetShowBorder(true);
  FListBox->SetParentColor(false);
  FListBox->SetColor(clWindow);
  FListBox->SetParent(GetChildHost());
}

TUniListBoxWidget::~TUniListBoxWidget() { FListBox.reset(); }

void TUniListBoxWidget::MeasureContent(HDC DC, const TDLU& DLU, int W, bool SecondPass) {
  TWidget::MeasureContent(DC, DLU, W, SecondPass);
  if (!SecondPass) {
    int widest = 0;
    WithFont(DC, FListBox->Font(), [&] {
      for (int i = 0; i < FListBox->ItemCount(); ++i) {
        const String& c = FListBox->GetItem(i)->Caption();
        if (!c.empty()) widest = std::max<int>(widest, TextSize(DC, c, kDT_SINGLELINE | DT_NOPREFIX, 0).cx);
      }
      return 0;
    });
    int w = widest * 11 / 10 + ScrollBarWidth(DLU) + DLU.Px(4);
    if (MinWidth > 0) w = std::max(w, DLU.H(MinWidth));
    // MinRows is applied last and so wins if it is larger than MaxRows.
    const int rows = std::max(MinRows, std::min(FListBox->ItemCount(), MaxRows));
    int h = rows * FListBox->GetDefaultItemHeight() + DLU.Px(4);
    // A set OptimalWidth replaces the measured width, even where MinWidth asks for more.
    if (OptimalWidth > 0) w = DLU.H(OptimalWidth);
    if (OptimalHeight > 0) h = DLU.H(OptimalHeight);
    ContentSz = TPoint{w, h};
    return;
  }
  // Without a usable MaxWidth the list keeps the width from the first pass, cut to W, and does not
  // stretch.
  ContentSz.X = EditWidth(W, MinWidth, MaxWidth, ContentSz.X, DLU, false);
  FListBox->SetBounds(ContentPos.X, ContentPos.Y, ContentSz.X, ContentSz.Y);
}

// ------------------------------------------------------------------ builder

TDialogBuilder::TDialogBuilder(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(TFormBorderStyle::bsDialog);
  Position = TPosition::poMainFormCenter;
  FRoot = TContainer::CreateAsRoot(this);
}

TDialogBuilder::~TDialogBuilder() {
  // The widgets go while the form that hosts their controls is still whole; left to the member's
  // own destruction, this would happen after this body.
  FRoot.reset();
  HideBalloonHint();
}

// The new container belongs to the root, and its texts to the container, so the caller must not
// delete the result. An empty string gets no widget at all, as even an empty text would take up a
// line.
TContainer* TDialogBuilder::CreateHeader(const String& MainInstruction, const String& Description, int WrapWidth) {
  auto* c = new TContainer(FRoot.get());
  c->SetBkColor(clWindow);
  if (!MainInstruction.empty()) {
    auto* t = new TTextWidget(c);
    t->SetText(MainInstruction);
    t->SetStyle(twsMainInstruction);
    t->WrapWidth = WrapWidth;
  }
  if (!Description.empty()) {
    auto* t = new TTextWidget(c);
    t->SetText(Description);
    t->WrapWidth = WrapWidth;
  }
  return c;
}

void TDialogBuilder::UpdateFormSize() {
  HDC dc = GetDC(Handle());
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  int clientWidth = 0;
  try {
    static const String letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The units are taken from the font at 96 DPI and scaled once to the
    // form's density: measured in the scaled font their rounding would
    // make every measure a little more or less than the density asks.
    const int ppi = PixelsPerInch > 0 ? PixelsPerInch : 96;
    HFONT layoutFont = nullptr;
    if (ppi != 96) {
      LOGFONTW lf{};
      GetObjectW(Font().Handle(), sizeof(lf), &lf);
      // At 144 DPI a font height of -18 becomes -12 for the measurement.
      lf.lfHeight = static_cast<LONG>(std::lround(static_cast<double>(lf.lfHeight) * 96 / ppi));
      layoutFont = CreateFontIndirectW(&lf);
      SelectObject(dc, layoutFont);
    }
    SIZE s{};
    GetTextExtentPoint32W(dc, letters.c_str(), 52, &s);
    if (layoutFont) {
      // The form's font returns to the DC before the temporary one is deleted, and the widgets are
      // measured after that.
      SelectObject(dc, Font().Handle());
      DeleteObject(layoutFont);
    }
    // Adding 26, half of the 52 letters, rounds the average letter width to the nearest pixel: 338
    // gives 7. At 144 DPI this becomes 10, and a line height of 15 becomes 22.
    LastDLU = TDLU{(s.cx + 26) / 52 * ppi / 96, s.cy * ppi / 96, ppi};
    const int width = GetSystemMetrics(SM_CXSCREEN) - 2 * GetSystemMetrics(SM_CXEDGE) - 2 * LastDLU.X;
    FRoot->MeasureContent(dc, LastDLU, width, false);
    // The final width is settled between the passes: the wider of the content and the caption, but
    // no more than the screen allows. Text that asked for more then wraps in the second pass.
    clientWidth = std::min(std::max(FRoot->ContentSz.X, platform::vcl::CaptionClientWidth(Font(), WidestCaption(), ppi)), width);
    FRoot->MeasureContent(dc, LastDLU, clientWidth, true);
  } catch (...) {
    // The DC is put back and released before the exception goes on, as the lines after the try
    // block are then not reached.
    SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
    throw;
  }
  SelectObject(dc, old);
  ReleaseDC(Handle(), dc);
  // The height is known only now, after the second pass.
  SetClientSize(clientWidth, FRoot->ContentSz.Y);
}

String TDialogBuilder::ModalText() {
  String out = Caption();
  // Visits the tree depth first in the order of the children, so the texts come out as they read
  // from top to bottom. A std::function is used because the lambda calls itself.
  std::function<void(TWidget*)> walk = [&](TWidget* w) {
    if (auto* t = dynamic_cast<TTextWidget*>(w)) out += u" | " + t->Text();
    if (auto* c = dynamic_cast<TContainer*>(w))
      for (TWidget* child : c->Children()) walk(child);
  };
  if (FRoot) walk(FRoot.get());
  return out;
}

TModalResult TDialogBuilder::Execute() {
  // Measuring happens right before the dialog shows, so texts, labels and items have to be filled
  // in by then; later changes need another UpdateFormSize.
  UpdateFormSize();
  return ShowModal();
}

void TDialogBuilder::Dispatch(TMessage& Message) {
  // The balloon was placed at fixed screen coordinates, so it goes as soon as the form moves or is
  // about to be dragged by its caption.
  if (Message.Msg == WM_MOVE || Message.Msg == WM_NCLBUTTONDOWN || Message.Msg == WM_LBUTTONDOWN) HideBalloonHint();
  TForm::Dispatch(Message);
}

}  // namespace uni
