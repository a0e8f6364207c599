/*
 * Draws and runs a drop-down box with a caption, a field and a line of status text, and ties it to
 * the visibility filter of a location list. CalcHeight sets the height and FStatsHeight; Paint
 * lays the parts out from these and stores FComboRect and FStatsRect, which hit testing, mouse
 * handling, the popup and partial repaints then read. A click or key goes through ShowPopup to the
 * virtual DoPopup, and a choice goes on through SetItemIndex and Change to the list's SetFilter.
 * The way back is the list's OnPopulated, which refreshes the status text.
 */
#include "velmora/controls/ctl_location_filter.h"

#include <algorithm>

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"

namespace velmora {

namespace win = platform::win;

namespace {

// The box whose popup menu is open: it paints as focused.
TComboStatBox* gPopupBox = nullptr;

int32_t LineHeight(win::HDC dc) {
  win::TEXTMETRICW tm{};
  win::GetTextMetricsW(dc, &tm);
  return tm.tmHeight;
}

}  // namespace

TComboStatBox::TComboStatBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  TCustomControl::SetBounds(0, 0, 100, 24);
  TCustomControl::SetBounds(0, 0, 100, CalcHeight());
}

// Besides returning the height this sets FStatsHeight, from which Paint places the status line. At
// 96 DPI with a 15-pixel line the field takes 2 * 2 + 15 + 2 * 2 + 4 = 27 pixels; a 12-pixel
// status line adds 13, the bottom edge 1, and a top padding of 13 brings it to 54.
int32_t TComboStatBox::CalcHeight() {
  win::HDC dc = win::GetDC(nullptr);
  win::HGDIOBJ old = win::SelectObject(dc, Font().Handle());
  const int32_t line = LineHeight(dc);
  // The field's text gets a whole line inside the field's two one-pixel
  // frames at the top and at the bottom: a descender is not cut, and the
  // frame of the keyboard runs in the margin round the text.
  // (Grown with the density as the rest, so that the box keeps its
  // proportions; the frames themselves stay one pixel.)
  int32_t h = Px(FMargins.Y) * 2 + line + Px(FComboMargins.Y) * 2 + Px(4);
  if (FShowStats) {
    platform::vcl::TFont stats;
    stats.Assign(Font());
    // Four fifths of the main font. Taking 5 off rounds a negative height to the nearest: -11
    // gives -93 / 10 = -9. Paint uses the same formula, and the two must stay equal or the status
    // text no longer fits the height reserved here.
    stats.SetHeight((Font().Height() * 8 - 5) / 10);
    win::SelectObject(dc, stats.Handle());
    FStatsHeight = LineHeight(dc) + Px(1);
    h += FStatsHeight;
  }
  win::SelectObject(dc, old);
  win::ReleaseDC(nullptr, dc);
  // The edge along the bottom takes a row of its own.
  if (EdgeBottomClr != 0x1FFFFFFF) h += Px(1);
  return h + Px(FPaddingTop);
}

int32_t TComboStatBox::Px(int32_t v) const {
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  // Whole-number division drops the fraction: 5 at 120 DPI is 6, while 1 stays 1. A box that is on
  // no form counts as 96 DPI.
  return v * ppi / 96;
}

void TComboStatBox::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // While FAutoHeight is set the height asked for is ignored, so passing the current bounds again,
  // as SetPaddingTop and SetShowStats do, is enough to measure the box anew.
  TCustomControl::SetBounds(ALeft, ATop, AWidth, FAutoHeight ? CalcHeight() : AHeight);
}

void TComboStatBox::SetCaption(const String& Value) {
  FCaption = Value;
  Invalidate();
}

void TComboStatBox::SetFlatBackground(bool Value) {
  FFlatBackground = Value;
  Invalidate();
}

void TComboStatBox::SetPaddingTop(int32_t Value) {
  FPaddingTop = Value;
  if (FAutoHeight) SetBounds(Left(), Top(), Width(), Height());
}

void TComboStatBox::SetShowStats(bool Value) {
  FShowStats = Value;
  if (FAutoHeight) SetBounds(Left(), Top(), Width(), Height());
}

void TComboStatBox::SetStatsText(const String& Value) {
  if (Value == FStatsText) return;
  FStatsText = Value;
  // Only the status line is repainted, at the place the last Paint gave it.
  if (HandleAllocated() && FShowStats) {
    win::RECT r{FStatsRect.Left, FStatsRect.Top, FStatsRect.Right, FStatsRect.Bottom};
    win::InvalidateRect(Handle(), &r, false);
  }
}

void TComboStatBox::GetComboText(String&) const {}

void TComboStatBox::Change() {
  if (OnChange) OnChange(this);
}

void TComboStatBox::DoPopup(uni::TUBPopupMenu*, const TRect&) {}

void TComboStatBox::ShowPopup() {
  uni::TUBPopupMenu menu(nullptr);
  const TPoint tl = ClientToScreen({FComboRect.Left, FComboRect.Top});
  const TRect r{tl.X + 1, tl.Y + 1, tl.X + FComboRect.Width() - 1, tl.Y + FComboRect.Height() - 1};
  menu.MinPopupWidth = FComboRect.Width();
  gPopupBox = this;
  Invalidate();
  // Runs when ShowPopup is left, also by an exception out of DoPopup, so the box cannot stay
  // painted as focused after its menu is gone.
  struct TReset {
    TComboStatBox* B;
    ~TReset() {
      gPopupBox = nullptr;
      B->Invalidate();
    }
  } reset{this};
  DoPopup(&menu, r);
}

void TComboStatBox::Paint() {
  win::HDC dc = Canvas().Handle();
  TRect r = ClientRect();
  // The value 0x1FFFFFFF means no edge, here as in CalcHeight. The edge takes the last row, and r
  // is shortened so that the background and the parts laid out below leave it alone.
  if (EdgeBottomClr != 0x1FFFFFFF) {
    uni::FillRectCoords(dc, r.Left, r.Bottom - 1, r.Right, r.Bottom, win::ColorToRGB(EdgeBottomClr));
    --r.Bottom;
  }
  const win::COLORREF b = uni::ShadeColor(win::ColorToRGB(Color()), ModulateColor);
  if (FFlatBackground)
    uni::FillRectCoords(dc, r.Left, r.Top, r.Right, r.Bottom, b);
  else
    uni::GradientFillVert(dc, r.Left, r.Top, r.Right, r.Bottom, b, uni::ShadeColor(b, -24));
  const int32_t mx = Px(FMargins.X), my = Px(FMargins.Y), cx = Px(FComboMargins.X), cy = Px(FComboMargins.Y);
  r = {r.Left + mx, r.Top + my + Px(FPaddingTop), r.Right - mx, r.Bottom - my};
  const win::COLORREF text = uni::BlendColors(b, uni::ContrastingTextColor(b), Enabled() ? 72 : 128);
  win::SetBkMode(dc, win::TRANSPARENT);
  if (FShowStats) {
    FStatsRect = {r.Left, r.Bottom - FStatsHeight, r.Right, r.Bottom};
    r.Bottom = FStatsRect.Top;
    if (!FStatsText.empty()) {
      platform::vcl::TFont stats;
      stats.Assign(Font());
      stats.SetHeight((Font().Height() * 8 - 5) / 10);
      win::HGDIOBJ old = win::SelectObject(dc, stats.Handle());
      win::SetTextColor(dc, text);
      win::RECT sr{FStatsRect.Left, FStatsRect.Top + 1, FStatsRect.Right, FStatsRect.Bottom};
      win::DrawTextW(dc, FStatsText.c_str(), static_cast<int>(FStatsText.size()), &sr,
                     win::DT_CENTER | win::DT_SINGLELINE | win::DT_END_ELLIPSIS | win::DT_NOPREFIX);
      win::SelectObject(dc, old);
    }
  }
  win::HGDIOBJ oldFont = win::SelectObject(dc, Font().Handle());
  String combo;
  GetComboText(combo);
  win::SIZE captionSize{0, 0}, comboSize{0, 0};
  win::GetTextExtentPoint32W(dc, FCaption.c_str(), static_cast<int>(FCaption.size()), &captionSize);
  win::GetTextExtentPoint32W(dc, combo.c_str(), static_cast<int>(combo.size()), &comboSize);
  const int32_t buttonWidth = std::clamp(LineHeight(dc), Px(16), Px(32));
  // A caption with too little room is shortened, never dropped, down to its
  // first letter and the ellipsis and to half the box at most; its hint
  // then gives it whole.
  int captionWidth = 0;
  if (!FCaption.empty()) {
    const String least = FCaption.substr(0, 1) + u"...";
    win::SIZE leastSize{0, 0};
    win::GetTextExtentPoint32W(dc, least.c_str(), static_cast<int>(least.size()), &leastSize);
    // In a 200-pixel row with a 60-pixel choice, 5-pixel margins and a 16-pixel button, room is
    // 200 - (60 + 10 + 16 + 2) = 112. A caption of 80 is shown whole; one of 150 is cut to 112 and
    // then to 100, half the row. The half wins even over the least width.
    const int room = r.Width() - (comboSize.cx + 2 * cx + buttonWidth + Px(2));
    captionWidth = std::min<int>(captionSize.cx, std::max<int>(room, leastSize.cx));
    captionWidth = std::max(0, std::min(captionWidth, r.Width() / 2));
  }
  FCaptionShown = captionWidth > 0;
  FCaptionCut = FCaptionShown && captionWidth < captionSize.cx;
  Hint = FCaptionCut ? FCaption : String();
  if (FCaptionShown) {
    win::SetTextColor(dc, text);
    win::RECT cr{r.Left, r.Top, r.Left + captionWidth, r.Bottom};
    win::DrawTextW(dc, FCaption.c_str(), static_cast<int>(FCaption.size()), &cr,
                   win::DT_VCENTER | win::DT_SINGLELINE | win::DT_NOPREFIX | (FCaptionCut ? win::DT_END_ELLIPSIS : 0));
  }
  FComboRect = r;
  if (FCaptionShown) FComboRect.Left += captionWidth + Px(2);
  const bool focused = Focused() || gPopupBox == this;
  const win::COLORREF selection = uni::GetSelectionColor();
  win::COLORREF frame;
  if (!Enabled())
    frame = uni::ShadeColor(b, -20);
  else if (focused)
    frame = uni::BlendColors(selection, uni::ShadeColor(b, -64), FHot ? 96 : 64);
  else
    frame = FHot ? uni::BlendColors(selection, uni::ShadeColor(b, -64), 64) : uni::ShadeColor(b, -32);
  TRect f = FComboRect;
  if (FocusGlow && Enabled() && focused)
    uni::FrameRectColor(dc, win::RECT{f.Left, f.Top, f.Right, f.Bottom}, uni::BlendColors(selection, b, 96));
  else if (Enabled())
    uni::FrameRectColor(dc, win::RECT{f.Left, f.Top, f.Right, f.Bottom}, uni::ShadeColor(b, 16));
  f = {f.Left + 1, f.Top + 1, f.Right - 1, f.Bottom - 1};
  uni::FrameRectColor(dc, win::RECT{f.Left, f.Top, f.Right, f.Bottom}, frame);
  f = {f.Left + 1, f.Top + 1, f.Right - 1, f.Bottom - 1};
  const win::COLORREF field = uni::ShadeColor(b, !Enabled() ? 8 : FHot ? 32 : 24);
  uni::FillRectCoords(dc, f.Left, f.Top, f.Right, f.Bottom, field);
  // The button at the right of the field.
  const TRect button{f.Right - buttonWidth, f.Top, f.Right, f.Bottom};
  uni::DrawLineColor(dc, button.Left, button.Top, button.Left, button.Bottom, frame);
  const win::COLORREF d = uni::ShadeColor(b, -8);
  const int32_t faceLeft = button.Left + 2;
  uni::GradientFillVert(dc, faceLeft - 1, button.Top, faceLeft, button.Bottom, uni::ShadeColor(d, 24),
                        uni::ShadeColor(d, 8));
  uni::GradientFillVert(dc, faceLeft, button.Top, button.Right, button.Bottom, uni::ShadeColor(d, 16), d);
  const int32_t k = Px(4);
  const int32_t tx = (faceLeft + button.Right - 1) / 2, ty = (button.Top + button.Bottom + k) / 2;
  win::POINT tri[3] = {{tx - k, ty - k}, {tx + k, ty - k}, {tx, ty}};
  const win::COLORREF c = uni::ContrastingTextColor(d);
  const win::COLORREF rim = c == 0xFFFFFF ? uni::ShadeColor(d, -16) : uni::ShadeColor(d, 16);
  if (Enabled())
    uni::DrawPolygonColor(dc, tri, 3, rim, c);
  else
    uni::DrawPolygonColor(dc, tri, 3, d, rim);
  // With the keyboard a solid frame inside the field, round the text, shows
  // where the keys go; the text keeps clear of it, also where it is cut.
  const bool keys = Enabled() && Focused();
  // Px(96) is the form's own pixels per inch, 144 at 144 DPI. The frame's width is kept free at
  // the right of the text even without the focus, so that the text is not cut differently when the
  // focus comes.
  const int32_t keysFrame = uni::FocusFrameWidth(Px(96));
  if (!combo.empty()) {
    win::RECT tr{f.Left + cx, f.Top + cy, button.Left - 1 - keysFrame, f.Bottom - cy};
    const win::COLORREF fieldText = uni::ContrastingTextColor(field);
    // An enabled field's text is full strength: only a disabled one is grey.
    win::SetTextColor(dc, Enabled() ? fieldText : uni::BlendColors(fieldText, field, 128));
    win::DrawTextW(dc, combo.c_str(), static_cast<int>(combo.size()), &tr,
                   win::DT_VCENTER | win::DT_SINGLELINE | win::DT_END_ELLIPSIS | win::DT_NOPREFIX);
  }
  if (keys) {
    // In the margin between the field's frame and its text's line.
    const win::RECT fr{f.Left, f.Top, button.Left, f.Bottom};
    if (fr.right > fr.left && fr.bottom > fr.top) uni::DrawFocusFrame(dc, fr, field, Px(96));
  }
  win::SelectObject(dc, oldFont);
}

void TComboStatBox::WndProc(platform::vcl::TMessage& Message) {
  switch (Message.Msg) {
    case win::WM_ERASEBKGND:
      // Paint fills the whole client area, so erasing first would only flicker.
      Message.Result = 1;
      return;
    case win::WM_GETDLGCODE:
      // Without this answer a dialog's keyboard navigation would take the arrow keys, and Down
      // would not reach KeyDown.
      Message.Result = platform::vcl::DLGC_WANTARROWS;
      return;
    // The coordinates are signed 16-bit values, since a screen left of or above the main one has
    // negative ones: 0xFFF6 is -10. While FComboRect is empty, before the first Paint, nothing is
    // let through.
    case win::WM_NCHITTEST: {
      // Outside the field the box lets the mouse through to what lies below.
      const TPoint p = ScreenToClient({static_cast<int16_t>(Message.LParam & 0xFFFF),
                                       static_cast<int16_t>((Message.LParam >> 16) & 0xFFFF)});
      const TRect& c = FComboRect;
      if (c.Width() > 0 && !(p.X >= c.Left && p.X < c.Right && p.Y >= c.Top && p.Y < c.Bottom)) {
        Message.Result = win::HTTRANSPARENT;
        return;
      }
      break;
    }
    case win::WM_MOUSELEAVE:
      FHot = false;
      Invalidate();
      break;
    case win::WM_SETFOCUS:
    case win::WM_KILLFOCUS:
      TCustomControl::WndProc(Message);
      Invalidate();
      return;
  }
  TCustomControl::WndProc(Message);
}

void TComboStatBox::MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (FocusOnClick && CanFocus()) SetFocus();
  if (Y < FComboRect.Bottom + 2) ShowPopup();
}

void TComboStatBox::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  const bool hot = X >= FComboRect.Left && X < FComboRect.Right && Y >= FComboRect.Top && Y < FComboRect.Bottom;
  if (hot != FHot) {
    FHot = hot;
    Invalidate();
  }
  // A leave request is used up by the one WM_MOUSELEAVE it brings, so it is made again while the
  // mouse is over the field; without it FHot would stay set after the mouse has gone.
  if (FHot) {
    win::TRACKMOUSEEVENT tme{};
    tme.cbSize = sizeof(tme);
    tme.dwFlags = win::TME_LEAVE;
    tme.hwndTrack = Handle();
    win::TrackMouseEvent(&tme);
  }
}

void TComboStatBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == win::VK_DOWN || Key == win::VK_SPACE || Key == win::VK_F4) ShowPopup();
}

// --- filter box ---

TLocationFilterBox::TLocationFilterBox(TComponent* AOwner, TLocationListView* ALocationList,
                                       const TLocationFilterBoxItems& AItems)
    : TComboStatBox(AOwner), FItems(AItems), FLocationList(ALocationList) {
  EdgeBottomClr = 0x606060;
  ModulateColor = -20;
  SetPaddingTop(13);
  // The list starts with the first item's filter though FItemIndex is still -1 and the field
  // empty. OnPopulated is hooked up only afterwards, hence the direct SetStatsText for the first
  // status text.
  if (!FItems.empty() && FLocationList) FLocationList->SetFilter(FItems[0].Filter);
  if (FLocationList) {
    FLocationList->OnPopulated = [this](platform::vcl::TObject*) { UpdateStats(); };
    SetStatsText(FLocationList->GetFilterStatus());
  }
}

void TLocationFilterBox::UpdateStats() {
  if (FLocationList) SetStatsText(FLocationList->GetFilterStatus());
}

void TLocationFilterBox::GetComboText(String& AText) const {
  if (FItemIndex >= 0 && FItemIndex < static_cast<int32_t>(FItems.size()))
    AText = FItems[static_cast<size_t>(FItemIndex)].Display;
}

void TLocationFilterBox::DoPopup(uni::TUBPopupMenu* APopupMenu, const TRect& R) {
  for (size_t i = 0; i < FItems.size(); ++i) {
    auto* item = new uni::TUBItem(APopupMenu->Items(), -1, FItems[i].Display);
    // The tag carries the item's index, not its filter code, and goes back into SetItemIndex after
    // the choice. A menu closed without one returns null and changes nothing.
    item->Tag = static_cast<intptr_t>(i);
    item->SetChecked(static_cast<int32_t>(i) == FItemIndex);
  }
  if (uni::TUBCustomItem* chosen = APopupMenu->PopupEx(Handle(), R, true))
    SetItemIndex(static_cast<int32_t>(chosen->Tag));
}

void TLocationFilterBox::Change() {
  // OnChange runs before the list is filtered: a handler already gets the new SelectedFilter, but
  // the list still has the old one. Index -1 leaves the list's filter as it is.
  TComboStatBox::Change();
  if (FItemIndex >= 0 && FLocationList) FLocationList->SetFilter(FItems[static_cast<size_t>(FItemIndex)].Filter);
}

void TLocationFilterBox::SetItemIndex(int32_t Value) {
  // With no items both limits are -1, so FItemIndex is -1 or a valid index, which SelectedFilter
  // and Change rely on. An unchanged index returns before Change and does not filter the list
  // again.
  Value = std::clamp<int32_t>(Value, -1, static_cast<int32_t>(FItems.size()) - 1);
  if (Value == FItemIndex) return;
  FItemIndex = Value;
  Invalidate();
  Change();
}

int32_t TLocationFilterBox::SelectedFilter() const {
  return FItemIndex >= 0 ? FItems[static_cast<size_t>(FItemIndex)].Filter : -1;
}

void TLocationFilterBox::SetSelectedFilter(int32_t Value) {
  // A code that no item has leaves the choice as it was.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Filter == Value) {
      SetItemIndex(static_cast<int32_t>(i));
      return;
    }
}

TImageEditLocationListFilters::TImageEditLocationListFilters(TComponent* AOwner,
                                                             TImageEditLocationListView* ALocationList)
    : TLocationFilterBox(AOwner, ALocationList,
                         {{typs::TranslateKey(u"{visibility-filter}Show all items"), 0},
                          {typs::TranslateKey(u"{visibility-filter}Only in this image"), 3},
                          {typs::TranslateKey(u"{visibility-filter}Not in this image"), 1},
                          {typs::TranslateKey(u"{visibility-filter}Not in any of the images"), 2}}) {
  // Index 2 is "Not in this image" with code 1; the order in the menu is not the order of the
  // codes (0, 3, 1, 2). The base constructor has set code 0, and this call goes through Change to
  // filter the list again.
  SetItemIndex(2);
}

}  // namespace velmora
