/*
 * Implements the pieces that sit within a paragraph's lines, from text runs and drawn controls to
 * a real edit window, and the links that make them react to clicks and focus. An element registers
 * with its paragraph when built; objects report width, ascent and descent through Measure, and the
 * paragraph's boxes later tell GetRect and Invalidate where the element ended up. A setter that
 * can change the size invalidates the layout, while one that changes only the look repaints.
 * Elements and links point at each other, and the hot, pushed and focused state is kept in the
 * flow as link pointers. Event handlers may destroy the object that calls them, so they are copied
 * before the call and the shared FAlive flag is tested where members are used afterwards.
 */
#include "libs/layoutengine/src/layout_inline.h"

#include <algorithm>
#include <cmath>

#include "libs/layoutengine/src/layout_assert.h"
#include "libs/layoutengine/src/layout_linebreak.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/win/win_user.h"

namespace layout {

using namespace platform::win;
using platform::vcl::TMessage;

namespace {

// In the default rounding mode halves go to the even neighbour: 14.5 gives 14 and 17.5 gives 18.
int Round(double v) { return int(std::nearbyint(v)); }

TEXTMETRICW Metrics(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  return tm;
}

// DT_CALCRECT makes DrawTextW grow the rectangle without drawing. DT_NOPREFIX counts an ampersand
// as a character, matching the flags the paint methods use.
int SingleLineWidth(HDC DC, const String& s) {
  RECT r{0, 0, 0, 0};
  DrawTextW(DC, s.c_str(), int(s.size()), &r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  return r.right - r.left;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// ---------------------------------------------------------------- TInlineElement

TInlineElement::TInlineElement(TParagraph* AParagraph, bool AsPrefix) {
  LAYOUT_ASSERT(AParagraph != nullptr);
  FParagraph = AParagraph;
  FFlow = AParagraph->Flow();
  InPrefix = AsPrefix;
  AParagraph->InsertRun(this, AsPrefix);
}

// Clears the flag first, so that code further up the stack holding a copy of FAlive can tell the
// element is gone. Then it takes itself out of the link's list and the paragraph, which would
// otherwise keep a dangling pointer.
TInlineElement::~TInlineElement() {
  *FAlive = false;
  if (FLink) {
    auto& members = FLink->InlineElements;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
  }
  if (FParagraph) FParagraph->RemoveRun(this);
}

// Keeps both directions in step: FLink here and InlineElements in the link. A link owned by
// another flow is treated as null, so passing one removes the current link instead of leaving it
// in place.
void TInlineElement::SetLink(TLink* ALink) {
  if (ALink && ALink->Owner() != FFlow) ALink = nullptr;
  if (ALink == FLink) return;
  if (FLink) {
    auto& members = FLink->InlineElements;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
  }
  FLink = ALink;
  if (ALink) ALink->InlineElements.push_back(this);
}

void TInlineElement::SetVisible(bool v) {
  if (v == FVisible) return;
  FVisible = v;
  if (FParagraph) FParagraph->InvalidateBoxes();
}

// Walks up to the outermost block and compares it with the flow. A paragraph that was taken out of
// the flow still has its pointers set, but its topmost parent is then a different block.
bool TInlineElement::Attached() const {
  if (!FParagraph || !FFlow) return false;
  const TBlock* b = FParagraph;
  while (b->Parent()) b = b->Parent();
  return b == FFlow;
}

// These three compare link pointers, so all elements sharing a link light up together and an
// element without a link is never in any of these states.
bool TInlineElement::Focused() const { return FLink && FFlow && FFlow->FocusedLink() == FLink; }
bool TInlineElement::Hot() const { return FLink && FFlow && FFlow->HotLink() == FLink; }
bool TInlineElement::Pushed() const { return FLink && FFlow && FFlow->PushedLink() == FLink; }

// Gives the bounding rectangle of all the element's boxes in content coordinates, with the scroll
// offset not yet subtracted. A text wrapped into boxes (10,0,50,16) and (0,16,30,32) yields
// (0,0,50,32) plus the paragraph's origin. Returns false without writing R when there is no window
// handle, no laid-out origin or no box.
bool TInlineElement::GetRect(RECT& R) const {
  if (!FFlow || !FFlow->Control()) return false;
  platform::vcl::TWinControl* control = FFlow->Control()->HostControl();
  if (!control || !control->HandleAllocated()) return false;
  int ox = 0, oy = 0;
  if (!FParagraph || FirstBoxIndex < 0 || !FParagraph->GetLaidOutOrigin(ox, oy)) return false;
  bool any = false;
  // The size test keeps the loop inside Boxes even if the stored index range reaches beyond it.
  for (int i = FirstBoxIndex; i <= LastBoxIndex && i < int(FParagraph->Boxes.size()); ++i) {
    RECT b = FParagraph->Boxes[size_t(i)].Rect();
    b.left += ox, b.right += ox, b.top += oy, b.bottom += oy;
    if (!any) R = b;
    else R = RECT{std::min(R.left, b.left), std::min(R.top, b.top), std::max(R.right, b.right), std::max(R.bottom, b.bottom)};
    any = true;
  }
  return any;
}

// Invalidates box by box instead of using the rectangle from GetRect, so a wrapped element does
// not repaint the unrelated text its bounding rectangle would cover.
void TInlineElement::Invalidate() {
  if (!FFlow || !FFlow->Control() || !FParagraph || FirstBoxIndex < 0) return;
  platform::vcl::TWinControl* control = FFlow->Control()->HostControl();
  if (!control || !control->HandleAllocated()) return;
  int ox = 0, oy = 0;
  if (!FParagraph->GetLaidOutOrigin(ox, oy)) return;
  const POINT scroll = FFlow->Control()->HostScrollOffset();
  for (int i = FirstBoxIndex; i <= LastBoxIndex && i < int(FParagraph->Boxes.size()); ++i) {
    RECT b = FParagraph->Boxes[size_t(i)].Rect();
    // Subtracting the scroll offset turns content coordinates into client ones, and each side
    // grows by one pixel. A box at left 10 with origin 5 and scroll 20 starts at -6.
    b = RECT{b.left + ox - scroll.x - 1, b.top + oy - scroll.y - 1, b.right + ox - scroll.x + 1, b.bottom + oy - scroll.y + 1};
    InvalidateRect(control->Handle(), &b, FALSE);
  }
}

void TInlineElement::ScrollTo() {
  RECT r;
  // GetRect returns true only after checking the flow and its control, so neither needs another
  // test here.
  if (GetRect(r)) FFlow->Control()->HostScrollRectIntoView(r);
}

// ---------------------------------------------------------------- texts and objects

TInlineText::TInlineText(TParagraph* AParagraph, const String& AText, bool AsPrefix)
    : TInlineElement(AParagraph, AsPrefix), FText(AText) {}

void TInlineText::SetText(const String& v) {
  if (v == FText) return;
  FText = v;
  if (FParagraph) FParagraph->InvalidateBoxes();
}

void TInlineText::SetShorten(bool v) {
  if (v == FShorten) return;
  FShorten = v;
  if (FParagraph) FParagraph->InvalidateBoxes();
}

void TInlineText::SetKeepWhole(bool v) {
  if (v == FKeepWhole) return;
  FKeepWhole = v;
  if (FParagraph) FParagraph->InvalidateBoxes();
}

// Reads the flag from the element's first box, which means something only while the paragraph's
// boxes are valid. Before a layout, or after a change that dropped the boxes, the answer is false.
bool TInlineText::Shortened() const {
  if (!FShorten || !FParagraph || FirstBoxIndex < 0 || !FParagraph->BoxesValid) return false;
  return FirstBoxIndex < int(FParagraph->Boxes.size()) && FParagraph->Boxes[size_t(FirstBoxIndex)].Shortened;
}

// Fallback for objects that do not measure themselves: 16 pixels wide and 16 high, with the
// baseline 10 below the top. TInlineEdit uses it when it has no edit window.
void TInlineObject::Measure(HDC, int& Width, int& Ascent, int& Descent) { Width = 16, Ascent = 10, Descent = 6; }
void TInlineObject::Paint(HDC, const RECT&) {}
void TInlineObject::PlaceWindow(const RECT&) {}
uint8_t TInlineObject::BreakClass() const { return lbAL; }

// Marks the paragraph's measurements as outdated. With Relayout true the host is also asked to lay
// out again; with false that is left to whoever made the change.
void TInlineObject::Remeasure(bool Relayout) {
  if (!FParagraph) return;
  FParagraph->InvalidateMeasure();
  if (Relayout && FFlow && FFlow->Control()) FFlow->Control()->HostRelayout();
}

void TInlineStub::Measure(HDC DC, int& Width, int& Ascent, int& Descent) {
  const TEXTMETRICW tm = Metrics(DC);
  Width = FWidth;
  // The values -2, -1 and 0 select heights derived from the current font, 0 being exactly the
  // text's own height. Other values are heights in pixels.
  switch (FHeight) {
    case -2: Ascent = tm.tmAscent + 4, Descent = tm.tmDescent + 1; break;
    case -1: Ascent = tm.tmAscent + tm.tmHeight * 3 / 8, Descent = tm.tmDescent; break;
    case 0: Ascent = tm.tmAscent, Descent = tm.tmHeight - tm.tmAscent; break;
    default: {
      // Splits the height around the baseline in the font's own proportion. For height 20, ascent
      // 12 and descent 4 this is 15 - 0.5 = 14.5, rounded to 14, leaving 6 below. The lower bound
      // of 1 avoids dividing by zero if the metrics could not be read.
      const int a = Round(double(FHeight) * tm.tmAscent / std::max<int>(tm.tmAscent + tm.tmDescent, 1) - 0.5);
      Ascent = a, Descent = FHeight - a;
    }
  }
}

// Classed as a space, so a line may break after the stub as it does after a blank.
uint8_t TInlineStub::BreakClass() const { return lbSP; }

void TInlineStub::SetWidth(int32_t v) {
  if (v == FWidth) return;
  FWidth = v;
  Remeasure(false);
}

void TInlineStub::SetHeight(int32_t v) {
  if (v == FHeight) return;
  FHeight = v;
  Remeasure(false);
}

TInlineImage::TInlineImage(TParagraph* AParagraph, int AWidthPixels, int AHeightPixels, bool AsPrefix)
    : TInlineObject(AParagraph, AsPrefix),
      FWidthPixels(AWidthPixels),
      FHeightPixels(AHeightPixels),
      FImageListLink(std::make_unique<uni::TUniImageListLink>()) {
  // When a list is attached or its item size changes, the list's size replaces the one given to
  // the constructor. Other changes do not touch the measure.
  FImageListLink->OnChange = [this](uni::TUniImageListLink* Sender, uni::TUniImageListChange Change) {
    if ((Change == uni::uilInserted || Change == uni::uilReplacedNewSize) && Sender->ImageList()) {
      FWidthPixels = Sender->ImageList()->ItemWidth();
      FHeightPixels = Sender->ImageList()->ItemHeight();
      Remeasure(false);
    }
  };
}

// Only repaints; a different item size is dealt with by the OnChange callback when the link
// reports it.
void TInlineImage::SetImageList(uni::TUniImageList* v) {
  if (v == ImageList()) return;
  FImageListLink->SetImageList(v);
  Invalidate();
}

void TInlineImage::Measure(HDC DC, int& Width, int& Ascent, int& Descent) {
  const TEXTMETRICW tm = Metrics(DC);
  Width = FWidthPixels;
  int a = 0;
  // Descent is whatever the ascent leaves of the height, so the total stays FHeightPixels. With
  // ivaAscent the image's top lines up with the top of the text, and an image of 8 pixels beside
  // an ascent of 12 gets a descent of -4, ending above the baseline.
  switch (VAlign) {
    case ivaCentered: a = Round(double(FHeightPixels) * tm.tmAscent / std::max<int>(tm.tmAscent + tm.tmDescent, 1) - 0.5); break;
    case ivaAboveBaseLine: a = FHeightPixels; break;
    case ivaBelowBaseLine: a = 0; break;
    case ivaAscent: a = tm.tmAscent; break;
  }
  Ascent = a, Descent = FHeightPixels - a;
}

void TInlineImage::Paint(HDC DC, const RECT& Rect) {
  if (FOnPaint) {
    // The copy keeps the callable alive if the handler replaces FOnPaint or frees the image.
    // Nothing of the element is touched after the call.
    auto paint = FOnPaint;
    paint(this, DC, Rect);
    return;
  }
  if (uni::TUniImageList* list = ImageList()) {
    uni::TUniImageAttributes a;
    a.Effect = uni::uieNormal;
    // The list takes the inverse of opacity: a fully opaque 255 becomes 0.
    a.Param = 255u - FOpacity;
    list->Draw(DC, Rect.left, Rect.top, FImageIndex, a);
    return;
  }
  // No picture to show: a green frame marks the place.
  uni::FrameRectColor(DC, Rect, 0x0000FF00);
}

void TInlineImage::SetImageIndex(int32_t v) {
  if (v == FImageIndex) return;
  FImageIndex = v;
  Invalidate();
}

void TInlineImage::SetOpacity(uint8_t v) {
  if (v == FOpacity) return;
  FOpacity = v;
  Invalidate();
}

// ---------------------------------------------------------------- check box, switch

void TInlineCheckBox::Measure(HDC DC, int& Width, int& Ascent, int& Descent) {
  const TEXTMETRICW tm = Metrics(DC);
  const int h = tm.tmHeight;
  Width = h;
  // The box is as high as the text. Since tmHeight is ascent plus descent, this normally comes out
  // as the font's ascent, so the box shares the text's top and bottom.
  const int a = Round(double(tm.tmAscent) * h / std::max<int>(tm.tmAscent + tm.tmDescent, 1));
  Ascent = a, Descent = h - a;
}

void TInlineCheckBox::Paint(HDC DC, const RECT& Rect) {
  RECT r = Rect;
  UINT state = DFCS_BUTTONCHECK;
  if (FState == cbChecked) state |= DFCS_CHECKED;
  else if (FState == cbGrayed) state = DFCS_BUTTON3STATE | DFCS_CHECKED;
  // Both are required, so the pressed look goes away when the link stops being hot while still
  // pushed.
  if (Pushed() && Hot()) state |= DFCS_PUSHED;
  DrawFrameControl(DC, &r, DFC_BUTTON, state);
}

// A grayed box becomes checked, as an unchecked one does. The state changes before the handler
// runs, so the handler reads the new value, and the call comes last because the handler may free
// the element. SetState alone does not call the handler.
void TInlineCheckBox::LinkClick() {
  SetState(FState == cbChecked ? cbUnchecked : cbChecked);
  if (FOnLinkClick) {
    auto handler = FOnLinkClick;
    handler(this);
  }
}

void TInlineCheckBox::SetState(TCheckBoxState v) {
  if (v == FState) return;
  FState = v;
  Invalidate();
}

TInlineSwitch::TInlineSwitch(TParagraph* AParagraph, bool AsPrefix) : TInlineObject(AParagraph, AsPrefix) {}

void TInlineSwitch::Measure(HDC DC, int& Width, int& Ascent, int& Descent) {
  const TEXTMETRICW tm = Metrics(DC);
  ThumbWidth = GetSystemMetrics(SM_CXMENUCHECK);
  int w = 0;
  // Takes the widest of the texts, not just the current one, so toggling never changes the width
  // and needs only a repaint. The thumb width is kept for Paint.
  for (const String& t : FTexts) w = std::max(w, SingleLineWidth(DC, t) + int(tm.tmAveCharWidth) + ThumbWidth);
  // At least twelve and a half average characters: with an average of 7 the minimum is 87 pixels.
  Width = std::max<int>(w, tm.tmAveCharWidth * 50 / 4);
  Ascent = tm.tmAscent + tm.tmHeight * 3 / 8;
  Descent = tm.tmHeight - tm.tmAscent + tm.tmHeight * 3 / 8;
}

void TInlineSwitch::Paint(HDC DC, const RECT& Rect) {
  const COLORREF face = ColorToRGB(GetSysColor(COLOR_BTNFACE));
  // FChecked serves as an index here and for the texts; clNoneRef means the system's button face
  // colour is used.
  const COLORREF bk = FBackgrounds[FChecked] == clNoneRef ? face : FBackgrounds[FChecked];
  const COLORREF dark = ColorToRGB(GetSysColor(COLOR_3DDKSHADOW));
  const COLORREF light = ColorToRGB(GetSysColor(COLOR_BTNHIGHLIGHT));
  uni::RoundRectFill(DC, Rect.left, Rect.top, Rect.right, Rect.bottom, 2, 2, 2, 2, dark, bk);
  uni::RoundRectOutline(DC, Rect.left + 1, Rect.top + 1, Rect.right - 1, Rect.bottom - 1, 1, 1, 1, 1,
                        uni::ShadeColor(bk, -10));
  const int tw = ThumbWidth > 0 ? ThumbWidth : GetSystemMetrics(SM_CXMENUCHECK);
  // The thumb sits at the right when checked and at the left otherwise; the text below gets the
  // rest of the rectangle.
  RECT thumb = FChecked ? RECT{Rect.right - tw, Rect.top, Rect.right, Rect.bottom}
                        : RECT{Rect.left, Rect.top, Rect.left + tw, Rect.bottom};
  uni::RoundRectFill(DC, thumb.left, thumb.top, thumb.right, thumb.bottom, 2, 2, 2, 2, dark, light);
  const int middle = (thumb.top + thumb.bottom) / 2;
  uni::FillRectCoords(DC, thumb.left + 2, middle, thumb.right - 2, thumb.bottom - 2, uni::ShadeColor(light, -20));
  RECT text = FChecked ? RECT{Rect.left, Rect.top, Rect.right - tw, Rect.bottom}
                       : RECT{Rect.left + tw, Rect.top, Rect.right, Rect.bottom};
  const COLORREF old = SetTextColor(DC, uni::ContrastingTextColor(bk));
  const String& s = FTexts[FChecked];
  DrawTextW(DC, s.c_str(), int(s.size()), &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  SetTextColor(DC, old);
}

// Unlike the check box, the switch asks first: the handler receives the value about to be set and
// can clear allow to keep the old one. The flag is copied beforehand because the handler may free
// this element, after which FChecked must not be read.
void TInlineSwitch::LinkClick() {
  bool allow = true;
  if (FOnLinkClicked) {
    const auto alive = FAlive;
    auto handler = FOnLinkClicked;
    handler(this, !FChecked, allow);
    if (!*alive) return;
  }
  if (allow) SetChecked(!FChecked);
}

void TInlineSwitch::SetChecked(bool v) {
  if (v == FChecked) return;
  FChecked = v;
  Invalidate();
}

void TInlineSwitch::SetText(bool AChecked, const String& v) {
  if (FTexts[AChecked] == v) return;
  FTexts[AChecked] = v;
  Remeasure(true);
}

void TInlineSwitch::SetBackground(bool AChecked, COLORREF v) {
  if (FBackgrounds[AChecked] == v) return;
  FBackgrounds[AChecked] = v;
  Invalidate();
}

// ---------------------------------------------------------------- button

TInlineButton::TInlineButton(TParagraph* AParagraph, const String& ACaption, bool AsPrefix)
    : TInlineObject(AParagraph, AsPrefix), FCaption(ACaption), FImageListLink(std::make_unique<uni::TUniImageListLink>()) {
  // The image is part of the button's width and height, so a new item size calls for measuring
  // again.
  FImageListLink->OnChange = [this](uni::TUniImageListLink*, uni::TUniImageListChange Change) {
    if (Change == uni::uilInserted || Change == uni::uilReplacedNewSize) Remeasure(false);
  };
}

// Also stores the caption, image, gap and margin sizes that Paint relies on, so it has to run
// before the button is painted. For a text height of 16 the margins are 12 and 5 and the gap is 6,
// the gap being used only when both image and caption have a width.
void TInlineButton::Measure(HDC DC, int& Width, int& Ascent, int& Descent) {
  const TEXTMETRICW tm = Metrics(DC);
  const int h = tm.tmHeight;
  CaptionSize = POINT{SingleLineWidth(DC, FCaption), h};
  uni::TUniImageList* list = ImageList();
  ImageSize = list ? POINT{list->ItemWidth(), list->ItemHeight()} : POINT{0, 0};
  ImageGap = CaptionSize.x > 0 && ImageSize.x > 0 ? h * 3 / 8 : 0;
  MarginSize = POINT{h * 6 / 8, h * 2 / 8 + 1};
  Width = ImageSize.x + ImageGap + CaptionSize.x + 2 * MarginSize.x;
  if (FMinWidthDLU > 0) Width = std::max(Width, FMinWidthDLU * h / 8);
  const int limit = FMaxWidthDLU * h / 8;
  // The maximum applies only if it is above the minimum, so equal values such as two zeros leave
  // the width unlimited. A maximum of 25 at text height 16 limits the button to 50 pixels; without
  // an image the caption keeps 50 - 24 = 26.
  if (FMinWidthDLU < FMaxWidthDLU && limit < Width) {
    Width = limit;
    CaptionSize.x = limit - 2 * MarginSize.x - ImageSize.x - ImageGap;
    // Room for less than one average character is not worth an ellipsis: the caption is dropped,
    // and the gap with it.
    if (CaptionSize.x < tm.tmAveCharWidth) CaptionSize.x = 0, ImageGap = 0;
  }
  // The face is 1.4 times the text height or the image height, whichever is larger. With height 16
  // and ascent 12, e is 22 and x is 6, giving ascent 3 + 12 + 5 = 20 and descent 12, together 22
  // plus both margins. An odd pixel of x goes below the text.
  const int e = std::max<int>(h * 140 / 100, ImageSize.y);
  const int x = e - h;
  Ascent = x / 2 + tm.tmAscent + MarginSize.y;
  Descent = x + h - x / 2 - tm.tmAscent + MarginSize.y;
}

// Ideographs break before and after one another and around letters, but
// not before closing punctuation: as a button should.
uint8_t TInlineButton::BreakClass() const { return lbID; }

void TInlineButton::Paint(HDC DC, const RECT& Rect) {
  RECT r = Rect;
  // A button without a link cannot be clicked, so it is drawn as disabled.
  const bool disabled = !FLink || !FLink->Enabled();
  UINT state = DFCS_BUTTONPUSH;
  if (disabled) state |= DFCS_INACTIVE;
  else if (Pushed() && Hot()) state |= DFCS_PUSHED;
  else if (Hot()) state |= DFCS_HOT;
  DrawFrameControl(DC, &r, DFC_BUTTON, state);
  const int inner = Rect.right - Rect.left - 2 * MarginSize.x;
  const int block = ImageSize.x + ImageGap + CaptionSize.x;
  // Centres image, gap and caption as one block, which matters when the minimum width made the
  // button wider than its content.
  const int left = Rect.left + MarginSize.x + (inner - block) / 2;
  if (uni::TUniImageList* list = ImageList(); list && ImageSize.x > 0)
    list->Draw(DC, left, (Rect.top + Rect.bottom - ImageSize.y) / 2, FImageIndex, uni::TUniImageAttributes{});
  if (CaptionSize.x < 1) return;
  const int x = left + ImageSize.x + ImageGap;
  const int y = (Rect.top + Rect.bottom - CaptionSize.y) / 2;
  RECT text{x, y, x + CaptionSize.x, y + CaptionSize.y};
  const COLORREF old =
      SetTextColor(DC, ColorToRGB(GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT)));
  DrawTextW(DC, FCaption.c_str(), int(FCaption.size()), &text,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SetTextColor(DC, old);
}

void TInlineButton::SetCaption(const String& v) {
  if (v == FCaption) return;
  FCaption = v;
  Remeasure(true);
}

void TInlineButton::SetMinWidthDLU(int32_t v) {
  if (v == FMinWidthDLU) return;
  FMinWidthDLU = v;
  Remeasure(false);
}

void TInlineButton::SetMaxWidthDLU(int32_t v) {
  if (v == FMaxWidthDLU) return;
  FMaxWidthDLU = v;
  Remeasure(false);
}

// ---------------------------------------------------------------- drop-down pickers

uint8_t TInlinePopup::BreakClass() const { return lbID; }

void TInlinePopup::Measure(HDC DC, int& Width, int& Ascent, int& Descent) {
  const TEXTMETRICW tm = Metrics(DC);
  int widest = SingleLineWidth(DC, GetCaption());
  // Measuring each item as well as the caption keeps the width steady when another choice becomes
  // the caption.
  for (const TInlineDropDownItem& i : Items) widest = std::max(widest, SingleLineWidth(DC, i.Caption));
  Width = std::max<int>(widest + 2 * tm.tmAveCharWidth + 4, tm.tmAveCharWidth * 50 / 4) + GetSystemMetrics(SM_CXHTHUMB);
  Ascent = tm.tmAscent + tm.tmHeight * 2 / 8;
  Descent = tm.tmHeight - tm.tmAscent + tm.tmHeight * 2 / 8;
}

void TInlinePopup::Paint(HDC DC, const RECT& Rect) {
  RECT r = Rect;
  // BF_ADJUST shrinks r to the area inside the edge, and everything below is placed within that.
  DrawEdge(DC, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  uni::FillRectColor(DC, r, 0x00FFFFFF);
  const int button = GetSystemMetrics(SM_CXHTHUMB);
  RECT b{std::max(r.left, r.right - button), r.top, r.right, r.bottom};
  DrawFrameControl(DC, &b, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (Hot() && Pushed() ? DFCS_FLAT : 0));
  const TEXTMETRICW tm = Metrics(DC);
  RECT body{r.left + tm.tmAveCharWidth, r.top + 1, b.left - tm.tmAveCharWidth, r.bottom - 1};
  const String caption = GetCaption();
  if (!IsEmpty(body))
    DrawTextW(DC, caption.c_str(), int(caption.size()), &body, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// The returned index is the one ItemClick later receives for this entry, as long as the list is
// not reordered.
int TInlinePopup::AddItem(const String& Caption, int32_t Tag) {
  Items.push_back(TInlineDropDownItem{Caption, Tag});
  Remeasure(true);
  return int(Items.size()) - 1;
}

// Calls the handler first, so it can fill Items just before they are shown, then opens the menu
// and ends in ItemClick. The index passed is a position in Items, or -1 if nothing was picked or
// the element has no place to open the menu.
void TInlinePopup::DropDown() {
  const auto alive = FAlive;
  if (FOnDropDown) {
    auto handler = FOnDropDown;
    handler(this);
    // The handler may have rebuilt the content: then there is nothing to drop.
    if (!*alive || !Attached()) return;
  }
  int chosen = -1;
  RECT r;
  TRichContentHost* host = FFlow ? FFlow->Control() : nullptr;
  if (host && GetRect(r)) {
    // The element's place on the screen, below which the list drops.
    const POINT off = host->HostScrollOffset();
    HWND wnd = host->HostControl()->Handle();
    // GetRect answers in content coordinates, so the scroll offset comes off before
    // ClientToScreen. Its success also guarantees a host control with a window handle.
    POINT tl{r.left - off.x, r.top - off.y}, br{r.right - off.x, r.bottom - off.y};
    ClientToScreen(wnd, &tl);
    ClientToScreen(wnd, &br);
    uni::TUBPopupMenu menu(nullptr);
    std::vector<uni::TUBCustomItem*> entries;
    for (const TInlineDropDownItem& i : Items) {
      auto* item = new uni::TUBItem(menu.Items(), -1, i.Caption);
      item->Tag = i.Tag;
      entries.push_back(item);
    }
    menu.Alignment = platform::vcl::TPopupAlignment::paRight;
    menu.MinPopupWidth = br.x - tl.x;
    uni::TUBCustomItem* clicked = menu.PopupEx(wnd, platform::rtl::TRect{tl.x, tl.y, br.x, br.y}, true);
    // The element may have been freed by the time the menu closes. Otherwise the clicked item is
    // matched by pointer, since captions and tags may repeat; a null result matches nothing and
    // leaves -1.
    if (!*alive) return;
    for (size_t k = 0; k < entries.size(); ++k)
      if (entries[k] == clicked) chosen = int(k);
  }
  ItemClick(chosen);
}

// Runs for a dismissed menu too, so handlers must expect an Index of -1.
void TInlinePopupMenu::ItemClick(int Index) {
  if (FOnItemClick) {
    auto handler = FOnItemClick;
    handler(this, Index);
  }
}

void TInlinePopupMenu::SetCaption(const String& v) {
  if (v == FCaption) return;
  FCaption = v;
  Remeasure(true);
}

// ---------------------------------------------------------------- inline edit

TEditEx::TEditEx(platform::vcl::TComponent* AOwner, TInlineEdit* AElement) : TEdit(AOwner), FElement(AElement) {}

namespace {

constexpr UINT WM_FREE_EDITS = WM_USER + 1;
// Owns the edits that TInlineEdit's destructor could not delete at once, until the reaper window
// handles its message.
std::vector<TEditEx*> PendingEdits;

// Edit windows freed from inside their own messages (a key or change
// handler that rebuilds the content) are freed once those have returned.
HWND EditReaper() {
  static HWND wnd = platform::vcl::AllocateHWnd([](TMessage& m) {
    if (m.Msg != WM_FREE_EDITS) return;
    std::vector<TEditEx*> edits;
    // Swapping first means a deletion that queues another edit adds to the emptied list rather
    // than the one being walked. If several messages were posted, the later ones simply find
    // nothing to do.
    edits.swap(PendingEdits);
    for (TEditEx* e : edits) delete e;
  });
  return wnd;
}

}  // namespace

void TEditEx::WndProc(TMessage& Message) {
  // Counts the messages this window is currently handling, nested ones included, and counts down
  // on every way out. The countdown writes to the edit after a handler has returned, which is why
  // an edit with a depth above zero must not be deleted.
  struct TDepth {
    int& d;
    explicit TDepth(int& v) : d(v) { ++d; }
    ~TDepth() { --d; }
  } depth(FDispatchDepth);
  TFlow* flow = FElement ? FElement->Flow() : nullptr;
  switch (Message.Msg) {
    case WM_KEYDOWN:
      // Tab and Enter go to the host, which handles them for the content as a whole; the edit
      // itself never sees them. Once RichControl is cleared they are processed as in a plain edit.
      if ((Message.WParam == VK_TAB || Message.WParam == VK_RETURN) && RichControl) {
        uint16_t key = uint16_t(Message.WParam);
        RichControl->HostKeyDown(key, platform::vcl::KeyboardStateToShiftState());
        Message.Result = 0;
        return;
      }
      break;
    case WM_CHAR:
      // The same key press also produces a character message. It is swallowed so that a
      // single-line edit does not beep or insert anything.
      if ((Message.WParam == u'\t' || Message.WParam == u'\r') && RichControl) {
        Message.Result = 0;
        return;
      }
      break;
    case WM_GETDLGCODE: {
      TEdit::WndProc(Message);
      // The base class answers first and its result is only extended. With three links, Tab is
      // claimed on the first and second but not the third, and Shift+Tab on the second and third
      // but not the first.
      if (flow && flow->LinkCount() > 0 && GetKeyState(VK_TAB) < 0 && flow->FocusedLink()) {
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        const int index = flow->IndexOfLink(flow->FocusedLink());
        // At the ends Tab leaves the content for the form's other controls.
        if (!(shift ? index == 0 : index == flow->LinkCount() - 1)) Message.Result |= platform::vcl::DLGC_WANTTAB;
      }
      return;
    }
    default: break;
  }
  TEdit::WndProc(Message);
}

// Without a host control no edit window is created, which is why the other methods test FEdit. The
// window starts hidden until PlaceWindow gives it a rectangle, and it has no component owner
// because the unique_ptr holds it.
TInlineEdit::TInlineEdit(TParagraph* AParagraph) : TInlineObject(AParagraph, false) {
  HideFocusFrame = true;
  TRichContentHost* host = FFlow ? FFlow->Control() : nullptr;
  platform::vcl::TWinControl* control = host ? host->HostControl() : nullptr;
  if (!control) return;
  FEdit = std::make_unique<TEditEx>(nullptr, this);
  FEdit->RichControl = host;
  FEdit->SetTabStop(false);
  FEdit->SetVisible(false);
  FEdit->SetParent(control);
  FEdit->OnEnter = [this](TObject*) { EditEnter(); };
  FEdit->OnExit = [this](TObject*) { EditExit(); };
  FEdit->OnChange = [this](TObject*) { EditChange(); };
}

TInlineEdit::~TInlineEdit() {
  // Clears the link's back pointer, so that Enter and Leave of a link that outlives the edit find
  // null.
  if (FLink)
    if (auto* el = dynamic_cast<TEditLink*>(FLink); el && el->FInlineEdit == this) el->FInlineEdit = nullptr;
  if (!FEdit) return;
  Detach();
  FEdit->FElement = nullptr;
  FEdit->RichControl = nullptr;
  // While the edit is inside its own WndProc, ownership passes to PendingEdits and the deletion
  // waits for a posted message. At depth 0 the unique_ptr frees the edit right away.
  if (FEdit->FDispatchDepth > 0) {
    PendingEdits.push_back(FEdit.release());
    PostMessageW(EditReaper(), WM_FREE_EDITS, 0, 0);
  }
}

void TInlineEdit::Detach() {
  if (FEdit) {
    // The handlers go before the window is hidden: hiding a focused window moves the focus, and
    // OnExit would then run on an element being destroyed.
    FEdit->OnEnter = nullptr, FEdit->OnExit = nullptr, FEdit->OnChange = nullptr;
    FEdit->SetVisible(false);
  }
}

void TInlineEdit::Measure(HDC DC, int& Width, int& Ascent, int& Descent) {
  if (!FEdit) {
    TInlineObject::Measure(DC, Width, Ascent, Descent);
    return;
  }
  const TEXTMETRICW tm = Metrics(DC);
  // The width and the edit's height are pixels at 96 DPI, grown with the
  // flow's density as its text is: an edit made after its form was shown is
  // not scaled with the form.
  const int ppi = FFlow && FFlow->PixelsPerInch > 0 ? FFlow->PixelsPerInch : 96;
  // At 144 DPI a width of 100 becomes 150.
  auto px = [ppi](int v) { return ppi == 96 ? v : static_cast<int>(std::lround(static_cast<double>(v) * ppi / 96)); };
  if (FEdit->Height() != px(kEditHeight)) FEdit->SetHeight(px(kEditHeight));
  const int h = FEdit->Height();
  // Puts the baseline where the edit's inner text is expected. With height 21, ascent 12 and
  // descent 4 this is 13.36 - 0.2, so b is 13, ascent 14 and descent 8. The sum is h + 1, the
  // extra pixel being the one PlaceWindow leaves free at the top.
  const int b = Round(double(h) * (tm.tmAscent + 2) / std::max<int>(tm.tmAscent + tm.tmDescent + 6, 1) - 0.2);
  Width = px(FWidth);
  Ascent = b + 1, Descent = h - b;
}

void TInlineEdit::PlaceWindow(const RECT& Rect) {
  if (!FEdit) return;
  // An empty rectangle means there is no place for the edit, so its window is hidden.
  if (IsEmpty(Rect)) {
    FEdit->SetVisible(false);
    return;
  }
  FEdit->SetBounds(Rect.left, Rect.top + 1, Rect.right - Rect.left, Rect.bottom - Rect.top - 1);
  FEdit->SetVisible(true);
}

String TInlineEdit::Text() const { return FEdit ? FEdit->Text() : String(); }

void TInlineEdit::SetText(const String& v) {
  if (FEdit) FEdit->SetText(v);
}

void TInlineEdit::SetWidth(int32_t v) {
  if (v == FWidth) return;
  FWidth = v;
  Remeasure(true);
}

// Focus can reach the window directly, for example by a mouse click, so the flow is told which
// link now has it.
void TInlineEdit::EditEnter() {
  if (FFlow && FLink) FFlow->SetFocusedLink(FLink);
}

void TInlineEdit::EditExit() {
  if (!FFlow || !dynamic_cast<TEditLink*>(FLink)) return;
  TRichContentHost* host = FFlow->Control();
  if (host && host->HostControl() && host->HostControl()->CanFocus()) host->HostSetRecoverFocus();
  // Clears the focused link only if it is still this one; if the flow has already moved on to
  // another link, that choice stands.
  if (FFlow->FocusedLink() == FLink) FFlow->SetFocusedLink(nullptr);
}

void TInlineEdit::EditChange() {
  if (auto* link = dynamic_cast<TEditLink*>(FLink)) {
    if (!FFlow) return link->Change();
    TFlow::TEventScope scope(FFlow);
    link->Change();
  }
}

// ---------------------------------------------------------------- links

TLink::TLink(TFlow* AOwner) : FOwner(AOwner) {
  LAYOUT_ASSERT(AOwner != nullptr);
  AOwner->Links.push_back(this);
}

// The elements outlive their link and merely lose it. FLink is cleared directly because SetLink
// would erase from InlineElements during the loop.
TLink::~TLink() {
  *FAlive = false;
  for (TInlineElement* e : InlineElements) e->FLink = nullptr;
  InlineElements.clear();
  if (FOwner) {
    auto& links = FOwner->Links;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    // Forgotten without Leave: the link is going away.
    if (FOwner->FFocusedLink == this) FOwner->FFocusedLink = nullptr;
    if (FOwner->FHotLink == this) FOwner->FHotLink = nullptr;
    if (FOwner->FPushedLink == this) FOwner->FPushedLink = nullptr;
  }
}

void TLink::Enter() { Invalidate(); }
void TLink::Leave() { Invalidate(); }

void TLink::Invalidate() {
  for (TInlineElement* e : InlineElements) e->Invalidate();
}

void TLink::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  Invalidate();
}

// Joins the rectangles of all member elements in content coordinates, skipping those without one.
// Returns false and leaves R alone if none has a place.
bool TLink::GetRect(RECT& R) const {
  bool any = false;
  for (TInlineElement* e : InlineElements) {
    RECT r;
    if (!e->GetRect(r)) continue;
    if (!any) R = r;
    else R = RECT{std::min(R.left, r.left), std::min(R.top, r.top), std::max(R.right, r.right), std::max(R.bottom, r.bottom)};
    any = true;
  }
  return any;
}

void TLink::ScrollTo() {
  RECT r;
  if (FOwner && FOwner->Control() && GetRect(r)) FOwner->Control()->HostScrollRectIntoView(r);
}

// Gives each member element its LinkClick first and calls the link's own handler last, so that
// handler sees a check box or switch already toggled.
void TLink::Click() {
  TFlow* flow = FOwner;
  if (!flow) return;
  TFlow::TEventScope scope(flow);
  const std::shared_ptr<bool> alive = FAlive;
  // Members may be freed by a member's handler: check each before its turn.
  const std::vector<TInlineElement*> members = InlineElements;
  for (TInlineElement* e : members) {
    if (!*alive) return;
    // The copied pointer is only compared, not followed, until it is found in the current list. If
    // members are A, B and C and A's handler frees B, B is skipped and C still gets its turn.
    if (std::find(InlineElements.begin(), InlineElements.end(), e) == InlineElements.end()) continue;
    e->LinkClick();
  }
  // A link taken out of the flow by a member's handler is not clicked.
  if (!*alive || !FOwner || !FOnClick) return;
  auto handler = FOnClick;
  handler(this);
}

// AOwner has to be the flow the edit belongs to, because SetLink turns a link of another flow into
// null.
TEditLink::TEditLink(TFlow* AOwner, TInlineEdit* AInlineEdit) : TLink(AOwner), FInlineEdit(AInlineEdit) {
  LAYOUT_ASSERT(AInlineEdit != nullptr);
  AInlineEdit->SetLink(this);
}

// Moves the keyboard focus into the edit window. A hidden or disabled edit fails CanFocus and is
// left alone, while the link is still repainted.
void TEditLink::Enter() {
  TLink::Enter();
  if (FInlineEdit && FInlineEdit->EditControl() && FInlineEdit->EditControl()->CanFocus())
    FInlineEdit->EditControl()->SetFocus();
}

void TEditLink::Leave() {
  TLink::Leave();
  if (!FInlineEdit || !FInlineEdit->EditControl() || !FOwner || !FOwner->Control()) return;
  platform::vcl::TWinControl* control = FOwner->Control()->HostControl();
  // Focus returns to the host control only if the edit still holds it. If the user has already
  // gone to another control, taking the focus back would pull them away from it.
  if (FInlineEdit->EditControl()->Focused() && control && control->CanFocus()) {
    FOwner->Control()->HostSetRecoverFocus();
    control->SetFocus();
  }
}

// The handler may change action; without one, or if it leaves action alone, the key gets its
// default treatment.
TEditLink::TAction TEditLink::ProcessKey(uint16_t KeyCode) {
  TAction action = TAction::Default;
  if (FOnProcessKey) {
    auto handler = FOnProcessKey;
    handler(this, KeyCode, action);
  }
  return action;
}

void TEditLink::Change() {
  if (FOnChange) {
    auto handler = FOnChange;
    handler(this);
  }
}

}  // namespace layout
