/*
 * Shows a list of captioned images as a grid of equal tiles and turns into a small login page
 * (name, password or plain confirmation) when the view mode changes. Changes to items, search
 * text, size or mode clear SortingValid or LayoutValid; the next reader of positions calls
 * ValidateLayout, which filters, sorts and measures before painting or hit testing goes on.
 * Painting goes to an off-screen bitmap and takes unhighlighted tiles from a bitmap cache whose
 * slots and items point at each other, so a slot must be released before its item changes or dies.
 * Mouse presses, scrolling and the mode animation run in their own blocking loops. Edit and
 * buttons are made anew for each mode, and the old ones are freed later through a posted message.
 */
#include "libs/common/pick_list.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "libs/common/ui_sys.h"
#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_vectorimages.h"
#include "libs/typs/natural_compare.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/vcl_forms.h"

namespace common {

using namespace platform::vcl;
using namespace platform::win;

namespace {

constexpr UINT kDT_CENTER = 0x1, kDT_VCENTER = 0x4, kDT_WORDBREAK = 0x10, kDT_SINGLELINE = 0x20;

// Mixes the three low bytes separately and rounds, so the byte order of the colours does not
// matter as long as both share it. With w = 128, 255 on 0 gives (255 * 128 + 128) / 256 = 128; w =
// 256 returns a and w = 0 returns b. The top byte of the result is 0.
COLORREF Blend(COLORREF a, COLORREF b, int w) {  // w on a, 0..256
  COLORREF r = 0;
  for (int sh = 0; sh < 24; sh += 8)
    r |= static_cast<COLORREF>(((((a >> sh) & 0xFF) * w + ((b >> sh) & 0xFF) * (256 - w)) + 128) / 256) << sh;
  return r;
}
// Green counts double, so the sum runs from 0 to 1020. A grey of 169 gives 676 and gets white
// text, a grey of 170 gives 680 and gets black.
COLORREF Contrast(COLORREF c) { return GetRValue(c) + 2 * GetGValue(c) + GetBValue(c) < 679 ? 0xFFFFFF : 0; }
// The same darker shade and selection colour as every other list of the toolkit.
COLORREF Darker(COLORREF c, int by) { return uni::ShadeColor(c, -by) & 0xFFFFFF; }
COLORREF SelectionColor() { return uni::GetSelectionColor() & 0xFFFFFF; }

void Fill(HDC DC, const TRect& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  RECT rc{r.Left, r.Top, r.Right, r.Bottom};
  FillRect(DC, &rc, b);
  DeleteObject(b);
}

// Measures without drawing. The width limits the lines only when fmt contains the word-break flag,
// so single-line callers pass 0. Measure with the flags used for drawing later, or the text will
// not fit the rectangle made from this size.
SIZE TextSize(HDC DC, const String& s, UINT fmt, int width) {
  RECT r{0, 0, width, 0};
  if (s.empty()) return SIZE{0, 0};
  DrawTextW(DC, s.c_str(), static_cast<int>(s.size()), &r, fmt | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

String ToLower(const String& s) {
  if (s.empty()) return s;
  // Lower-casing can lengthen a text, so the buffer has room for twice the units and a few more;
  // the real length is set afterwards. When the conversion fails, the text comes back unchanged
  // and the search goes on with it.
  String out(s.size() * 2 + 4, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                 reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), "", &err);
  if (U_FAILURE(err)) return s;
  out.resize(static_cast<size_t>(n));
  return out;
}

// Symbols, punctuation and spaces are ignored by the symbol-free form.
String WithoutSymbols(const String& s) {
  String out;
  for (char16_t c : s) {
    // Works on single UTF-16 units: "a-1 (b)" becomes "a1b". Characters outside the basic plane
    // arrive as surrogate halves, which belong to none of these classes, and are kept.
    if (u_ispunct(c) || u_isspace(c)) continue;
    const int8_t t = u_charType(c);
    if (t == U_MATH_SYMBOL || t == U_CURRENCY_SYMBOL || t == U_MODIFIER_SYMBOL || t == U_OTHER_SYMBOL) continue;
    out.push_back(c);
  }
  return out;
}

int Find(const String& hay, const String& needle, int atStart, int elsewhere) {
  // An empty needle would be found at position 0 and score as a match at the start. That happens
  // when the search text consists of symbols alone and its symbol-free form is empty.
  if (needle.empty()) return 0;
  const size_t p = hay.find(needle);
  if (p == String::npos) return 0;
  return p == 0 ? atStart : elsewhere;
}

}  // namespace

// ------------------------------------------------------------------ items

TPickListItem::TPickListItem(TPickListControl* AOwner, const String& ACaption) {
  VELMORA_ASSERT(AOwner != nullptr, "TPickListItem.Create");
  FOwner = AOwner;
  FCaption = ACaption;
  // The item enters itself in its owner's list, and the owner deletes it from then on. Between
  // BeginUpdate and EndUpdate no repaint is requested here; EndUpdate does it once, because
  // LayoutValid is now false.
  AOwner->FItems.push_back(this);
  AOwner->SortingValid = false;
  AOwner->LayoutValid = false;
  if (AOwner->UpdateCounter == 0) AOwner->Invalidate();
}

TPickListItem::~TPickListItem() {
  // While the owner deletes its items it walks FItems itself, so an item must not erase itself
  // from that vector then. An item deleted on its own takes the path below and removes the owner's
  // pointers to it.
  if (!FOwner || FOwner->FDeleting) return;
  FOwner->ReleaseTile(this);
  auto& v = FOwner->FItems;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  if (FOwner->FSelectedItem == this) FOwner->FSelectedItem = nullptr;
  if (FOwner->FPushedItem == this) FOwner->FPushedItem = nullptr;
  if (FVisible) {
    FOwner->LayoutValid = false;
    if (FOwner->UpdateCounter == 0) FOwner->Invalidate();
  }
}

void TPickListItem::SetCaption(const String& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  // The cached picture shows the old caption. The new one can change the item's search score, its
  // place in the order and the common tile size, so sorting and layout are both redone.
  FOwner->ReleaseTile(this);
  FOwner->SortingValid = false;
  FOwner->LayoutValid = false;
  FOwner->Invalidate();
}

void TPickListItem::SetVisible(bool Value) {
  if (FVisible == Value) return;
  // The search filter uses the same flag: FilterAndSort writes it for each item, so a value set
  // here lasts until the next sort.
  FVisible = Value;
  if (!Value) FOwner->ReleaseTile(this);
  FOwner->LayoutValid = false;
  FOwner->Invalidate();
}

void TPickListEdit::WndProc(TMessage& Message) {
  if (Message.Msg == WM_KEYDOWN || Message.Msg == WM_CHAR) {
    // Typing removes a hint balloon that is still showing.
    if (FPickListControl) FPickListControl->ShowHint(String());
    const auto key = static_cast<uint16_t>(Message.WParam);
    const bool passed = key == VK_RETURN || key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT;
    // In list mode these keys belong to the list even though the edit has the focus: arrows move
    // the selection, and Return can click the selected item. Space is not among them, so it can be
    // typed into the search text.
    if (FPickListControl && FPickListControl->FViewMode == plvmList && passed) {
      if (Message.Msg == WM_KEYDOWN) {
        // KeyDown takes the key by reference and sets it to zero once it is used, so it gets a
        // copy.
        uint16_t k = key;
        FPickListControl->KeyDown(k, 0);
      }
      Message.Result = 0;
      return;
    }
  }
  TTouchEdit::WndProc(Message);
}

// ------------------------------------------------------------------ control

TPickListControl::TPickListControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  // PaintTo fills the whole client area, so nothing behind the control needs painting first.
  ControlStyle |= csOpaque;
}

TPickListControl::~TPickListControl() {
  if (HandleAllocated()) {
    KillTimer(Handle(), PickHintTimerId);
    KillTimer(Handle(), PickPressTimerId);
    KillTimer(Handle(), PickPageTimerId);
  }
  // These were created without an owner, so the control must delete them itself. FRetired holds
  // those of earlier modes whose posted release has not arrived yet.
  delete FEdit;
  delete FOkButton;
  delete FBackButton;
  FRetired.clear();
  // Must come before the items are deleted, since it writes to each item that holds a tile.
  DropTiles();
  // Keeps the item destructors from erasing entries of the vector this loop walks.
  FDeleting = true;
  for (TPickListItem* it : FItems) delete it;
  FItems.clear();
}

void TPickListControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Keeps the copy of the full-size picture in Paint from drawing over the edit and the buttons.
  Params.Style |= WS_CLIPCHILDREN;
}

void TPickListControl::DeleteItems() {
  BeginUpdate();
  // The tiles go first, because dropping them writes to their items. FDeleting then covers the
  // loop and is cleared again, so that items added later can be deleted one by one.
  DropTiles();
  FDeleting = true;
  for (TPickListItem* it : FItems) delete it;
  FDeleting = false;
  FItems.clear();
  FSelectedItem = FPushedItem = nullptr;
  // With the layout stale, the EndUpdate below requests the repaint, unless an outer BeginUpdate
  // is still open; then the outermost EndUpdate does.
  LayoutValid = false;
  EndUpdate();
}

// Calls nest, and each needs its EndUpdate; a missing one leaves the counter above zero and holds
// back the repaint for new items.
void TPickListControl::BeginUpdate() { ++UpdateCounter; }

void TPickListControl::EndUpdate() {
  if (--UpdateCounter == 0 && !LayoutValid) Invalidate();
}

void TPickListControl::Resize() {
  TCustomControl::Resize();
  LayoutValid = false;
  Invalidate();
}

void TPickListControl::SetSelectedItem(TPickListItem* Item) {
  // An item of another control is ignored, while null is accepted and clears the selection. This
  // does not scroll; ClickItem and MoveSelection bring the item into view themselves.
  if (Item && Item->FOwner != this) return;
  if (Item == FSelectedItem) return;
  FSelectedItem = Item;
  Invalidate();
}

String TPickListControl::GetEditText() const { return FEdit ? FEdit->Text() : String(); }

void TPickListControl::FocusOnEdit() {
  if (FEdit && FEdit->CanFocus()) FEdit->SetFocus();
}

TSearchPattern TPickListControl::MakePattern(const String& Text) {
  // The symbol-free form is made from the lower-case one, as Score does with the caption, so the
  // two can be compared: "Line-3" gives "Line-3", "line-3" and "line3".
  const String lower = ToLower(Text);
  return TSearchPattern{Text, lower, WithoutSymbols(lower)};
}

int TPickListControl::Score(const String& Caption, const TSearchPattern& P) {
  if (Caption.empty()) return 0;
  if (Caption == P.Original) return 100;
  const String lower = ToLower(Caption), nosym = WithoutSymbols(lower);
  int s = 0;
  // Equality without regard to case (80) ranks above a lower-case start (75), but below a start in
  // the exact case (90).
  if (lower == P.LowerCase) s = 80;
  else if (!P.NoSymbols.empty() && nosym == P.NoSymbols) s = 70;
  s = std::max(s, Find(Caption, P.Original, 90, 60));
  s = std::max(s, Find(lower, P.LowerCase, 75, 50));
  s = std::max(s, Find(nosym, P.NoSymbols, 65, 40));
  return s;
}

void TPickListControl::FilterAndSort() {
  // Only the list's edit holds a search text. In the login modes the same field holds a name or
  // password, which must not filter the items.
  const String text = FViewMode == plvmList ? GetEditText() : String();
  if (text.empty()) {
    for (TPickListItem* it : FItems) {
      it->FVisible = true;
      it->SearchScore = 0;
    }
  } else {
    const TSearchPattern p = MakePattern(text);
    for (TPickListItem* it : FItems) {
      it->SearchScore = Score(it->FCaption, p);
      it->FVisible = it->SearchScore > 0;
      // A hidden item gives up its slot to those that are shown.
      if (!it->FVisible) ReleaseTile(it);
    }
  }
  // Lives for this one sort, so nothing keyed by an item pointer outlasts a caption change or a
  // deleted item.
  typs::TNaturalKeyCache keys;
  // Reorders FItems itself, so an index into it means nothing across sorts. Better matches come
  // first; equal scores, as with an empty search, fall back to the caption order.
  std::sort(FItems.begin(), FItems.end(), [&keys](TPickListItem* a, TPickListItem* b) {
    if (a->SearchScore != b->SearchScore) return a->SearchScore > b->SearchScore;
    return keys.Compare(a, a->FCaption, b, b->FCaption) < 0;
  });
  SortingValid = true;
}

// Runs on each change of the search text. Sorting puts the best match first, so selecting the
// first visible item lets Return click the best match at once.
void TPickListControl::EditChanged() {
  FilterAndSort();
  // Set directly, because ScrollTo would first compute the layout that is about to be discarded.
  ScrollOffset = 0;
  LayoutValid = false;
  // Stays null when nothing matches; ClickItem ignores a null item.
  FSelectedItem = nullptr;
  for (TPickListItem* it : FItems)
    if (it->FVisible) {
      FSelectedItem = it;
      break;
    }
  Invalidate();
}

void TPickListControl::ValidateLayout() {
  // Code that reads positions or rectangles calls this first, so several changes in a row cost one
  // layout. It also works before the window exists, using the screen's device context.
  if (LayoutValid) return;
  HDC dc = GetDC(HandleAllocated() ? Handle() : nullptr);
  // CalcLayout derives its distances from the font selected here, so it must be the one the
  // painting uses.
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  CalcLayout(dc);
  SelectObject(dc, old);
  ReleaseDC(HandleAllocated() ? Handle() : nullptr, dc);
}

void TPickListControl::CalcLayout(HDC DC) {
  // Must come first, since the order and visibility of the items decide their places in the grid.
  if (!SortingValid) FilterAndSort();
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  const int H = tm.tmHeight, C = tm.tmAveCharWidth, E = tm.tmExternalLeading;
  // The default is set before the event, so a handler may leave it as it is.
  ItemImageSize = TPoint{32, 32};
  if (OnMeasureImage) OnMeasureImage(this, ItemImageSize);
  // Distances follow the text height. With H = 16 the caption gap is 5, the padding 10 and the
  // margins 21.
  ItemCaptionSpacing = H / 3;
  ItemPadding = H * 8 / 12;
  ListMarginHorz = ListMarginVert = H * 16 / 12;
  ListRect = TRect{0, 0, ClientWidth(), ClientHeight()};
  HeaderHeight = ShadowHeight = 0;
  // A rectangle of zero width means that the part is absent; painting and mouse handling test the
  // width before using it.
  EditRect = ScrollBarRect = HintRect = TRect{};
  const int Wl = ListRect.Width();
  NumVisibleItems = 0;
  for (TPickListItem* it : FItems) NumVisibleItems += it->FVisible ? 1 : 0;
  if (FViewMode == plvmList) {
    // Counts all items, not just the visible ones, so the box does not vanish while a search
    // narrows the list. SetViewMode uses the same test to create the edit.
    if (static_cast<int>(FItems.size()) >= ShowSearchCount) {
      int h = H + E;
      h += h & 1;
      const int w = std::min(Wl / 2, 32 * C);
      const int right = ListRect.Right - (H + h + ItemCaptionSpacing);
      const TRect box{right - w, ListRect.Top + H, right, ListRect.Top + H + h};
      // The frame reaches past the edit by a glyph square of side h, a gap of h / 4 and 3 pixels.
      // With H = 16 and no external leading, h is 16, the frame extends 23 pixels to each side,
      // and the header takes 16 + 16 + 16 + 8 = 56.
      EditRect = TRect{box.Left - (h + h / 4 + 3), box.Top - 3, box.Right + (h + h / 4 + 3), box.Bottom + 3};
      ShadowHeight = H / 2;
      HeaderHeight = H + h + H + ShadowHeight;
      if (FEdit) FEdit->SetBounds(box.Left, box.Top, box.Width(), box.Height());
    }
    int widest = 0, tallest = 0;
    for (TPickListItem* it : FItems) {
      if (!it->FVisible) continue;
      // Captions wrap at a quarter of the list's width. The flags match those of PaintTile, so the
      // space measured is the space used.
      const SIZE s = TextSize(DC, it->FCaption, kDT_WORDBREAK | DT_NOPREFIX | kDT_CENTER, Wl / 4);
      it->CaptionDisplaySize = TPoint{s.cx, s.cy};
      widest = std::max<int>(widest, s.cx);
      tallest = std::max<int>(tallest, s.cy);
    }
    // One size for all tiles, from the widest and the tallest caption, even if those belong to
    // different items. The 2 is one frame pixel on each side: image 32 x 32, caption 90 x 32,
    // padding 10 and gap 5 give 112 x 91.
    ItemDisplaySize = TPoint{std::max<int>(ItemImageSize.X, widest) + 2 + 2 * ItemPadding,
                             ItemImageSize.Y + tallest + ItemCaptionSpacing + 2 + 2 * ItemPadding};
    // The cache sheet is divided by the tile size, so another size makes its slots useless.
    if (ItemDisplaySize != FTileSize) DropTiles();
    // A list 800 wide with margins of 21 and tiles of 112 has (800 - 42) / 112 = 6 columns, and 14
    // items need (14 + 5) / 6 = 3 rows. A very narrow window still gets one column.
    const int cols = std::max(1, (Wl - 2 * ListMarginHorz) / std::max(1, ItemDisplaySize.X));
    const int rows = std::max(1, (NumVisibleItems + cols - 1) / cols);
    // A single row is centred by its own items, fuller grids by their columns. In the example
    // above six columns start at 21 + (758 - 672) / 2 = 64, while four items alone start at 21 +
    // (758 - 448) / 2 = 176.
    const int used = rows == 1 ? std::max(1, NumVisibleItems) : cols;
    const int x0 = ListMarginHorz + std::max(0, (Wl - 2 * ListMarginHorz - used * ItemDisplaySize.X) / 2);
    const int y0 = ListMarginVert +
                   std::max(0, (VisibleListHeight() - 2 * ListMarginVert - rows * ItemDisplaySize.Y) / 2);
    int i = 0;
    for (TPickListItem* it : FItems) {
      if (!it->FVisible) continue;
      // Positions are relative to the scrolled content. The window position is DisplayPos.Y +
      // HeaderHeight - ScrollOffset, so scrolling needs no new layout.
      it->DisplayPos = TPoint{x0 + (i % cols) * ItemDisplaySize.X, y0 + (i / cols) * ItemDisplaySize.Y};
      ++i;
    }
    ListContentHeight = rows * ItemDisplaySize.Y + 2 * ListMarginVert;
    LastColumnCount = used;
    if (VisibleListHeight() < ListContentHeight)
      ScrollBarRect = TRect{ListRect.Right - H, ListRect.Top + HeaderHeight, ListRect.Right, ListRect.Bottom};
    // A larger window or fewer matches can leave the old offset beyond the new end.
    ScrollOffset = std::clamp(ScrollOffset, 0, std::max(0, ListContentHeight - VisibleListHeight()));
  } else {
    // The login layout's distances are pixels at 96 DPI, grown with the
    // density of the form as its text is.
    const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
    // A control without a form, or a form without a density, is laid out at 96 DPI. At 120 DPI
    // px(32) is 40.
    const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
    auto px = [ppi](int v) { return v * ppi / 96; };
    const SIZE title = TextSize(DC, LoginTitle, kDT_WORDBREAK | DT_NOPREFIX, ClientWidth() - px(96));
    const SIZE hint = TextSize(DC, HintText, kDT_WORDBREAK | DT_NOPREFIX, ClientWidth() - px(96));
    // Measured without DT_NOPREFIX, so an ampersand that marks an access key takes no width, as on
    // the button itself.
    const SIZE back = TextSize(DC, BackCaption, kDT_SINGLELINE, 0), ok = TextSize(DC, OkCaption, kDT_SINGLELINE, 0);
    const int bw = std::max<int>(10 * C, std::max(back.cx, ok.cx)) + 3 * C;
    const int bh = std::max<int>(2 * H, std::max(back.cy, ok.cy) + H);
    // The width of both buttons with a gap of one average character between them; edit and page
    // are made at least this wide where the window allows it.
    const int P = 2 * bw + C;
    const bool hasEdit = FViewMode != plvmOkCancel;
    const int iw = FViewMode == plvmTypeName ? 0 : ItemImageSize.X;
    int ew = 0, eh = 0;
    if (hasEdit) {
      ew = std::min(std::max(64 * C, P), Wl - iw - px(32));
      // The edit keeps its own height. Without one, the height is estimated from the text.
      eh = FEdit ? FEdit->Height() : H + px(8);
    }
    const int D = std::max({static_cast<int>(title.cx), ew, P}) + iw + px(64);
    // Centres the block but keeps at least 8 scaled pixels at the left. At 96 DPI with an 800 wide
    // list, image 32, edit 448 and a shorter title, D is 448 + 32 + 64 = 544, left is (800 - 544 -
    // 16) / 2 = 120 and the text starts at 168.
    const int left = std::max(px(8), (Wl - D - px(16)) / 2);
    LoginIconRect = TRect{left, px(32), left + iw, px(32) + ItemImageSize.Y};
    const int tx = left + iw + px(16);
    LoginTitleRect = TRect{tx, px(32), tx + title.cx, px(32) + title.cy};
    const int etop = px(32) + title.cy + (LoginTitle.empty() ? 0 : px(2)) + px(12);
    // Without an edit the rectangle has no width, which tells PaintTo to draw no frame.
    LoginEditRect = hasEdit ? TRect{tx, etop, tx + ew, etop + eh} : TRect{tx, etop, tx, etop};
    const int btop = hasEdit ? LoginEditRect.Bottom + px(12) : etop;
    // Puts the buttons flush with the right end of a wider edit. An edit of 448 starting at 168
    // and two 91 pixel buttons with a gap of 7 (P = 189) give bx = 427, and the OK button ends at
    // 616, just like the edit.
    const int bx = tx + (ew > P ? ew - P : 0);
    BackButtonRect = TRect{bx, btop, bx + bw, btop + bh};
    OkButtonRect = TRect{bx + bw + C, btop, bx + 2 * bw + C, btop + bh};
    if (!HintText.empty() && hasEdit) {
      const int hw = hint.cx + px(48), hh = hint.cy + px(24);
      // The leftmost of three limits wins: beside the title, at least 24 scaled pixels over the
      // edit's right end, and inside the window, since the last term is the width less the
      // balloon's own.
      const int hl = std::min({LoginTitleRect.Right + px(20), LoginEditRect.Right - px(24), Wl - static_cast<int>(hint.cx) - px(48)});
      HintRect = TRect{hl, LoginEditRect.Top - px(8) - hh, hl + hw, LoginEditRect.Top - px(8)};
    }
    if (FEdit) FEdit->SetBounds(LoginEditRect.Left, LoginEditRect.Top, LoginEditRect.Width(), LoginEditRect.Height());
    if (FBackButton) FBackButton->SetBoundsRect(BackButtonRect);
    if (FOkButton) {
      // This mode has no Back button, so OK takes its place.
      if (FViewMode == plvmTypeName) FOkButton->SetBoundsRect(BackButtonRect);
      else FOkButton->SetBoundsRect(OkButtonRect);
    }
  }
  LayoutValid = true;
  // Lets SetViewMode animate only after positions have existed at least once.
  FLaidOutOnce = true;
}

TPickListItem* TPickListControl::ItemAt(int X, int Y) {
  if (FViewMode != plvmList) return nullptr;
  ValidateLayout();
  // Tiles scrolled beneath the header are painted there but cannot be hit.
  if (Y < HeaderHeight) return nullptr;
  const int ly = Y - HeaderHeight + ScrollOffset;
  for (TPickListItem* it : FItems)
    if (it->FVisible && X >= it->DisplayPos.X && X < it->DisplayPos.X + ItemDisplaySize.X && ly >= it->DisplayPos.Y &&
        ly < it->DisplayPos.Y + ItemDisplaySize.Y)
      return it;
  return nullptr;
}

TRect TPickListControl::ThumbRect() {
  ValidateLayout();
  if (ScrollBarRect.Width() <= 0) return TRect{};
  // The track is the strip shortened at both ends by half its width.
  const int sw = ScrollBarRect.Width(), track = ScrollBarRect.Height() - sw, visible = VisibleListHeight();
  if (ListContentHeight <= visible) return TRect{};
  // Too short a track shows no thumb; the whole strip then acts as one that cannot move.
  if (track < 5) return TRect{ScrollBarRect.Left, ScrollBarRect.Top, ScrollBarRect.Left + sw / 2, ScrollBarRect.Bottom};
  // The thumb takes the visible share of the track, but no less than the strip's width or half the
  // track, whichever is smaller. With a strip 16 wide, a track of 400, content of 1664 and 416
  // visible, it is 400 * 416 / 1664 = 100 high.
  const int thumb = std::max(static_cast<int>(std::lround(double(track) * visible / ListContentHeight)),
                             std::min(sw, track / 2));
  const int range = ListContentHeight - visible;
  // Maps the scroll range onto the way left to the thumb. In the same example an offset of 624 out
  // of 1248 puts the thumb 150 pixels below the start of the track.
  const int top = ScrollBarRect.Top + sw / 2 +
                  static_cast<int>(std::lround(double(track - thumb) * ScrollOffset / range));
  return TRect{ScrollBarRect.Left, top, ScrollBarRect.Left + sw / 2, top + thumb};
}

// ------------------------------------------------------------------ painting

void TPickListControl::DrawLoginImage(HDC DC, const TRect& R) {
  if (OnDrawImage && FSelectedItem) OnDrawImage(this, FSelectedItem, DC, R.Left, R.Top, 255);
  else Fill(DC, R, 0);
}

// Without a handler a grey square takes the image's place: black at opacity 255, turning to white
// at 0.
void TPickListControl::DrawItemImage(HDC DC, int X, int Y, COLORREF, TPickListItem* Item, uint8_t Opacity) {
  if (OnDrawImage) {
    OnDrawImage(this, Item, DC, X, Y, Opacity);
    return;
  }
  const int g = 255 - Opacity;
  Fill(DC, TRect{X, Y, X + ItemImageSize.X, Y + ItemImageSize.Y}, RGB(g, g, g));
}

// Live draws the highlighted look for a selected or pressed item. Otherwise only image and caption
// are drawn, so the caller must have filled the background already. It uses the font selected in
// DC.
void TPickListControl::PaintTile(HDC DC, TPickListItem* it, int x, int y, bool Live) {
  const COLORREF back = platform::vcl::ColorToRGB(Color()) & 0xFFFFFF;
  COLORREF textBack = back;
  if (Live) {
    COLORREF fill = SelectionColor();
    // An item that is pressed but not selected gets the selection colour at half strength.
    if (it != FSelectedItem) fill = Blend(fill, back, 128);
    const COLORREF dark = Darker(fill, 16);
    TRect r{x + 1, y + 1, x + ItemDisplaySize.X - 1, y + ItemDisplaySize.Y - 1};
    Fill(DC, r, dark);
    TRect in{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    Fill(DC, in, fill);
    // A soft gradient 3 px inside, rounded by leaving the corner pixels to the background.
    TRIVERTEX v[2];
    v[0].x = in.Left + 2;
    v[0].y = in.Top + 2;
    // Gradient vertices have 16-bit channels, so each byte moves into the upper half: 0xC8 becomes
    // 0xC800.
    v[0].Red = uint16_t(GetRValue(fill) << 8), v[0].Green = uint16_t(GetGValue(fill) << 8), v[0].Blue = uint16_t(GetBValue(fill) << 8);
    v[1].x = in.Right - 2;
    v[1].y = in.Bottom - 2;
    v[1].Red = uint16_t(GetRValue(dark) << 8), v[1].Green = uint16_t(GetGValue(dark) << 8), v[1].Blue = uint16_t(GetBValue(dark) << 8);
    GRADIENT_RECT gr{0, 1};
    GradientFill(DC, v, 2, &gr, 1, GRADIENT_FILL_RECT_V);
    for (POINT p : {POINT{r.Left, r.Top}, POINT{r.Right - 1, r.Top}, POINT{r.Left, r.Bottom - 1}, POINT{r.Right - 1, r.Bottom - 1}})
      SetPixel(DC, p.x, p.y, back);
    textBack = fill;
  }
  const int ix = x + (ItemDisplaySize.X - ItemImageSize.X) / 2, iy = y + ItemPadding + 1;
  DrawItemImage(DC, ix, iy, textBack, it, 255);
  // Set after the image, whose handler draws on the same DC and may leave another colour or mode
  // behind.
  SetTextColor(DC, Contrast(textBack));
  SetBkMode(DC, TRANSPARENT);
  RECT cr{x + ItemPadding, iy + ItemImageSize.Y + ItemCaptionSpacing, x + ItemDisplaySize.X - ItemPadding,
          y + ItemDisplaySize.Y - ItemPadding};
  DrawTextW(DC, it->FCaption.c_str(), static_cast<int>(it->FCaption.size()), &cr, kDT_CENTER | kDT_WORDBREAK | DT_NOPREFIX);
}

// Draws the complete picture into any DC. With WithSelected false the selected item looks like the
// others, which the mode animation needs because it draws that tile separately.
void TPickListControl::PaintTo(HDC DC, bool WithSelected) {
  ValidateLayout();
  const COLORREF back = platform::vcl::ColorToRGB(Color()) & 0xFFFFFF;
  Fill(DC, TRect{0, 0, ClientWidth(), ClientHeight()}, back);
  HGDIOBJ oldFont = SelectObject(DC, Font().Handle());
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, Contrast(back));
  if (FViewMode == plvmList) {
    // The clipping for the tiles must be gone again before the header is painted, so the DC state
    // is saved here and restored after the loop.
    const int saved = SaveDC(DC);
    // While scrolled, the content passing under the header is painted too:
    // the header shows it blurred.
    const int top = HeaderHeight > 0 && ScrollOffset > 0 ? 0 : HeaderHeight;
    IntersectClipRect(DC, ListRect.Left, ListRect.Top + top, ListRect.Right, ListRect.Bottom);
    const int dy = HeaderHeight - ScrollOffset;
    if (NumVisibleItems == 0) {
      // An empty list and a search without matches have different texts.
      const String& t = FItems.empty() ? NoItemsText : EmptySearchText;
      RECT r{ListRect.Left, ListRect.Top + HeaderHeight, ListRect.Right, ListRect.Bottom};
      DrawTextW(DC, t.c_str(), static_cast<int>(t.size()), &r, kDT_CENTER | kDT_VCENTER | kDT_SINGLELINE | DT_NOPREFIX);
    }
    // Active marks the tiles drawn during this paint. CachedTile avoids reusing those slots while
    // others are left.
    for (TTileInfo& t : FTiles) t.Active = false;
    for (TPickListItem* it : FItems) {
      if (!it->FVisible) continue;
      const int y = it->DisplayPos.Y + dy;
      if (y >= ListRect.Bottom || y + ItemDisplaySize.Y <= top) continue;
      // The cache holds the plain look only, so highlighted tiles are painted directly. So are the
      // rest when the cache cannot be created.
      const bool live = (it == FSelectedItem && WithSelected) || it == FPushedItem;
      if (live || !CachedTile(DC, it, it->DisplayPos.X, y)) PaintTile(DC, it, it->DisplayPos.X, y, live);
    }
    RestoreDC(DC, saved);
    // Comes after the tiles, because the header reads their pixels back to blur them.
    if (HeaderHeight > 0) PaintHeader(DC, back);
  } else {
    if (FViewMode != plvmTypeName) DrawLoginImage(DC, LoginIconRect);
    SetTextColor(DC, Contrast(back));  // the image's drawing may have changed it
    SetBkMode(DC, TRANSPARENT);
    if (LoginEditRect.Width() > 0) {
      // The borderless edit gets a black frame, its inside in the edit's colour.
      const TRect f{LoginEditRect.Left - 5, LoginEditRect.Top - 3, LoginEditRect.Right + 5, LoginEditRect.Bottom + 3};
      if (FEdit) Fill(DC, f, platform::vcl::ColorToRGB(FEdit->Color()) & 0xFFFFFF);
      FrameRectCoords(DC, f.Left, f.Top, f.Right, f.Bottom, 0);
    }
    RECT tr{LoginTitleRect.Left, LoginTitleRect.Top, LoginTitleRect.Right, LoginTitleRect.Bottom};
    DrawTextW(DC, LoginTitle.c_str(), static_cast<int>(LoginTitle.size()), &tr, kDT_WORDBREAK | DT_NOPREFIX);
    if (HintRect.Width() > 0) {
      // A rounded balloon with a small pointer at its lower left.
      const COLORREF fill = RGB(255, 224, 176), edge = Darker(Blend(fill, back, 128), 50);
      const TRect& b = HintRect;
      // The corners are cut by 6 pixels, and the body ends 5 pixels above the rectangle's bottom,
      // leaving room for the pointer's tip at Left + 10.
      const int r = 6, by = b.Bottom - 5;
      const POINT shape[] = {{b.Left + r, b.Top},      {b.Right - r, b.Top},    {b.Right, b.Top + r},
                             {b.Right, by - r},        {b.Right - r, by},       {b.Left + 16, by},
                             {b.Left + 10, b.Bottom},  {b.Left + 10, by},       {b.Left + r, by},
                             {b.Left, by - r},         {b.Left, b.Top + r}};
      HBRUSH br = CreateSolidBrush(fill);
      HPEN pen = CreatePen(PS_SOLID, 1, edge);
      HGDIOBJ ob = SelectObject(DC, br), op = SelectObject(DC, pen);
      Polygon(DC, shape, static_cast<int>(std::size(shape)));
      // A brush or pen must be out of the DC before it can be deleted.
      SelectObject(DC, op);
      SelectObject(DC, ob);
      DeleteObject(pen);
      DeleteObject(br);
      // The text centred in the balloon less 24 pixels at the right and 12 at the bottom.
      const int aw = b.Width() - 24, ah = b.Height() - 12;
      const SIZE ts = TextSize(DC, HintText, kDT_CENTER | kDT_WORDBREAK | DT_NOPREFIX, aw);
      RECT hr{b.Left, b.Top + std::max(0, (ah - static_cast<int>(ts.cy)) / 2), b.Left + aw, b.Top + ah};
      SetTextColor(DC, Contrast(fill));
      DrawTextW(DC, HintText.c_str(), static_cast<int>(HintText.size()), &hr, kDT_CENTER | kDT_WORDBREAK | DT_NOPREFIX);
    }
  }
  SelectObject(DC, oldFont);
}

void TPickListControl::Paint() {
  HDC dc = Canvas().Handle();
  const int w = ClientWidth(), h = ClientHeight();
  // An area without size has nothing to show, and no usable bitmap could be made for it.
  if (w <= 0 || h <= 0) return;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  // Background, tiles and header are put together off screen and copied in one step, so no
  // half-drawn state is visible.
  PaintTo(mem, true);
  BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
}

// The search and clear glyphs: images of the program's pick-list catalog.
g32::TVectorImageList& PickListGlyphs() {
  // Loaded at the first use and shared by all pick lists. When the resource is empty the list
  // stays without images, and DrawGlyph skips an index outside it.
  static const std::unique_ptr<g32::TVectorImageList> list = [] {
    auto l = std::make_unique<g32::TVectorImageList>();
    g32::TG32ResourceStream stream(platform::rtl::HInstance, u"PICKLIST_IMAGES", u"RCDATA");
    if (stream.Size() > 0) l->LoadFromStream(stream);
    return l;
  }();
  return *list;
}

void TPickListControl::DrawGlyph(HDC DC, int Index, const TRect& Square) {
  g32::TVectorImageList& glyphs = PickListGlyphs();
  if (Index < 0 || Index >= static_cast<int>(glyphs.Images.size())) return;
  // Four sizes, by the height of the box.
  const int h = Square.Height();
  // The glyph is centred in its square: a box 26 high gets size 16 with 5 pixels on each side.
  const int size = h < 24 ? 12 : h < 32 ? 16 : h < 48 ? 24 : 32;
  const int x = Square.Left + (Square.Width() - size) / 2, y = Square.Top + (h - size) / 2;
  glyphs.DrawImage(DC, g32::TRect{x, y, x + size, y + size}, Index, 170);  // black at two-thirds
}

void TPickListControl::PaintHeader(HDC DC, COLORREF back) {
  const int w = ListRect.Width(), band = HeaderHeight - ShadowHeight;
  if (w <= 0) return;
  if (ScrollOffset > 0) {
    // The content under the band, reduced to a quarter, blurred, half mixed
    // with the control colour and stretched back over the band.
    Fill(DC, EditRect, back);
    // Besides costing a sixteenth of the pixels, the reduction makes the blur radius of 2 reach
    // about 8 pixels on screen. Each side stays at least 1 pixel.
    const int qw = std::max(1, w / 4), qh = std::max(1, HeaderHeight / 4);
    BlurBuffer.Initialize(qw, qh);
    // The buffer has no DC when its bitmap could not be created; the band is then left unblurred.
    if (BlurBuffer.DC) {
      SetStretchBltMode(BlurBuffer.DC, HALFTONE);
      StretchBlt(BlurBuffer.DC, 0, 0, qw, qh, DC, ListRect.Left, ListRect.Top, w, HeaderHeight, SRCCOPY);
      BlurBuffer.Blur(2);
      BlurBuffer.Blend(back, 128);
      const int oldMode = SetStretchBltMode(DC, HALFTONE);
      StretchBlt(DC, ListRect.Left, ListRect.Top, w, band, BlurBuffer.DC, 0, 0, qw, qh, SRCCOPY);
      SetStretchBltMode(DC, oldMode);
    }
    // The shadow: a 19-column profile, strongest in the middle, fading downwards.
    if (ShadowHeight > 0) {
      ShadowBuffer.Initialize(19, ShadowHeight);
      if (ShadowBuffer.DC) {
        for (int r = 0; r < ShadowHeight; ++r)
          for (int i = 0; i < 19; ++i) {
            // The distance d runs from 1 in the middle column to 10 at both ends, so the top row's
            // alpha goes from (120 - 1) / 2 = 59 down to (120 - 100) / 2 = 10. With a height of 8,
            // row 4 has half of that, 29 in the middle.
            const int d = std::abs(i - 9) + 1;
            const int a = (120 - d * d) / 2 * (ShadowHeight - r) / ShadowHeight;
            ShadowBuffer.Bits[r * 19 + i] = static_cast<uint32_t>(a) << 24;  // black, premultiplied
          }
        // The shadow grows with the scrolling: 8 per pixel, reaching full strength at an offset of
        // 32.
        BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(std::min(255, 8 * ScrollOffset)), AC_SRC_ALPHA};
        AlphaBlend(DC, ListRect.Left, ListRect.Top + band, w, ShadowHeight, ShadowBuffer.DC, 0, 0, 19, ShadowHeight, bf);
      }
    }
  } else {
    Fill(DC, TRect{ListRect.Left, ListRect.Top, ListRect.Right, ListRect.Top + HeaderHeight}, back);
  }
  // The search box in the edit's colour with a black frame, the search glyph
  // at its left and the clear glyph at its right.
  const COLORREF editColor =
      FEdit ? platform::vcl::ColorToRGB(FEdit->Color()) & 0xFFFFFF : platform::vcl::ColorToRGB(platform::vcl::clWindow) & 0xFFFFFF;
  Fill(DC, EditRect, editColor);
  FrameRectCoords(DC, EditRect.Left, EditRect.Top, EditRect.Right, EditRect.Bottom, 0);
  // Removing the 3 pixel border on both sides gives back the edit's height, which is the side of
  // the glyph squares CalcLayout left room for.
  const int h = EditRect.Height() - 6;
  g32::TVectorImageList& glyphs = PickListGlyphs();
  DrawGlyph(DC, glyphs.FindImage("search"), TRect{EditRect.Left + 3, EditRect.Top + 3, EditRect.Left + 3 + h, EditRect.Bottom - 3});
  DrawGlyph(DC, glyphs.FindImage("clear"), TRect{EditRect.Right - 3 - h, EditRect.Top + 3, EditRect.Right - 3, EditRect.Bottom - 3});
  // The scroll bar: a thin track and its thumb in the left half of the strip.
  if (ScrollBarRect.Width() > 0 && ListContentHeight > VisibleListHeight()) {
    const int sw = ScrollBarRect.Width();
    const TRect track{ScrollBarRect.Left, ScrollBarRect.Top + sw / 2, ScrollBarRect.Left + sw / 2,
                      ScrollBarRect.Bottom - sw / 2};
    const COLORREF fore = Contrast(back);
    if (track.Height() > 0) Fill(DC, track, Blend(fore, back, 16));
    const TRect t = ThumbRect();
    // The minimum track of 5 matches ThumbRect. Zone 5 is set while the thumb is being dragged,
    // and gives it the selection colour.
    if (track.Height() >= 5 && t.Height() > 0) Fill(DC, t, ScrollBarActiveZone == 5 ? SelectionColor() : Blend(fore, back, 64));
  }
}

// ------------------------------------------------------------------ pixmaps

void TARGBPixmap::Initialize(int AWidth, int AHeight) {
  // A pixmap of the same size is kept with its old contents, so callers must overwrite all they
  // use. A size of zero or less changes nothing.
  if (AWidth <= 0 || AHeight <= 0 || (AWidth == Width && AHeight == Height)) return;
  Finalize();
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = AWidth;
  // With the top row first and 32 bits per pixel there is no row padding, and a pixel is simply
  // Bits[y * Width + x].
  bi.bmiHeader.biHeight = -AHeight;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  BitmapHandle = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Finalize has already set handles and sizes to null, so callers recognise the failure by the
  // missing DC.
  if (!BitmapHandle) return;
  DC = CreateCompatibleDC(nullptr);
  FOld = SelectObject(DC, BitmapHandle);
  Bits = static_cast<uint32_t*>(bits);
  Width = AWidth;
  Height = AHeight;
}

// May be called repeatedly, as it leaves nothing but nulls and zeros. The old bitmap goes back
// into the DC first, because a selected bitmap cannot be deleted.
void TARGBPixmap::Finalize() {
  if (DC) {
    SelectObject(DC, FOld);
    DeleteDC(DC);
  }
  if (BitmapHandle) DeleteObject(BitmapHandle);
  DC = nullptr;
  BitmapHandle = nullptr;
  Bits = nullptr;
  Width = Height = 0;
}

void TARGBPixmap::Blend(COLORREF Color, int W) {
  if (!Bits) return;
  // Pixels are stored as 0xAARRGGBB, while a COLORREF has red in the low byte, so RGB(255, 128, 0)
  // is rearranged to 0xFF8000. W is the weight of the existing picture: 256 keeps it, 0 replaces
  // it. Alpha is set to opaque.
  const uint32_t c = (GetRValue(Color) << 16) | (GetGValue(Color) << 8) | GetBValue(Color);
  for (int i = 0; i < Width * Height; ++i) Bits[i] = 0xFF000000u | common::Blend(Bits[i] & 0xFFFFFF, c, W);
}

// A box blur split into a horizontal and a vertical pass, so a pixel costs 2 * (2R + 1) reads
// instead of the square of that. The second array is needed because a pass must not read values it
// has already written.
void TARGBPixmap::Blur(int R) {
  if (!Bits || R <= 0) return;
  std::vector<uint32_t> tmp(static_cast<size_t>(Width) * Height);
  const int n = 2 * R + 1;
  auto pass = [&](const uint32_t* src, uint32_t* dst, bool horizontal) {
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        int sum[4] = {};
        for (int k = -R; k <= R; ++k) {
          // Beyond the border the outermost pixel is repeated, so the edges do not darken.
          const int sx = horizontal ? std::clamp(x + k, 0, Width - 1) : x;
          const int sy = horizontal ? y : std::clamp(y + k, 0, Height - 1);
          const uint32_t p = src[sy * Width + sx];
          for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
        uint32_t r = 0;
        // Rounds to the nearest value: with R = 2 a channel sum of 1272 gives (1272 + 2) / 5 =
        // 254.
        for (int c = 0; c < 4; ++c) r |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
        dst[y * Width + x] = r;
      }
  };
  pass(Bits, tmp.data(), true);
  pass(tmp.data(), Bits, false);
}

void TARGBPixmap::SetRect(const TRect& R, uint32_t ARGB) {
  // The rectangle is cut to the pixmap, with right and bottom exclusive. A finalized pixmap has
  // zero size, so nothing is written.
  for (int y = std::max(0, R.Top); y < std::min(Height, R.Bottom); ++y)
    for (int x = std::max(0, R.Left); x < std::min(Width, R.Right); ++x) Bits[y * Width + x] = ARGB;
}

// ------------------------------------------------------------------ tile cache

void TPickListControl::DropTiles() {
  // Breaks the links from both sides, so the items in the slots must still be alive here.
  for (TTileInfo& t : FTiles) {
    if (t.Item) t.Item->Tile = -1;
    t = TTileInfo{};
  }
  if (FTileDC) {
    // The sheet must leave its DC before the DC and the bitmap are deleted.
    SelectObject(FTileDC, FTileOld);
    DeleteDC(FTileDC);
    DeleteObject(FTileBitmap);
  }
  FTileDC = nullptr;
  FTileBitmap = nullptr;
  FTileSize = TPoint{0, 0};
}

bool TPickListControl::ItemInView(const TPickListItem* Item) const {
  if (!Item || !Item->FVisible) return false;
  // Reads the current positions without validating the layout; CachedTile uses it while painting,
  // when the layout is already up to date.
  const int y = Item->DisplayPos.Y + HeaderHeight - ScrollOffset;
  return y < ListRect.Bottom && y + ItemDisplaySize.Y > HeaderHeight;
}

void TPickListControl::ReleaseTile(TPickListItem* Item) {
  if (!Item || Item->Tile < 0) return;
  // Only the link is removed; the pixels stay on the sheet until the slot's next owner fills over
  // them.
  FTiles[static_cast<size_t>(Item->Tile)] = TTileInfo{};
  Item->Tile = -1;
}

// Copies the item's plain tile to Target, drawing it into the cache first when it has no slot.
// False means that nothing was drawn and the caller must paint the tile itself.
bool TPickListControl::CachedTile(HDC Target, TPickListItem* Item, int X, int Y) {
  const int w = ItemDisplaySize.X, h = ItemDisplaySize.Y;
  if (w <= 0 || h <= 0) return false;
  if (!FTileDC) {
    FTileDC = CreateCompatibleDC(Target);
    // Made to match Target rather than the new memory DC, which still holds a monochrome bitmap
    // and would give a monochrome sheet. The sheet is ten tiles wide and ten high.
    FTileBitmap = CreateCompatibleBitmap(Target, 10 * w, 10 * h);
    if (!FTileDC || !FTileBitmap) {
      if (FTileDC) DeleteDC(FTileDC);
      if (FTileBitmap) DeleteObject(FTileBitmap);
      FTileDC = nullptr;
      FTileBitmap = nullptr;
      return false;
    }
    FTileOld = SelectObject(FTileDC, FTileBitmap);
    FTileSize = ItemDisplaySize;
  }
  if (Item->Tile < 0) {
    // A free slot, else one of an item out of view, else one of an item in
    // view that this paint has not drawn yet, else the first.
    int slot = -1;
    for (size_t i = 0; i < FTiles.size() && slot < 0; ++i)
      if (!FTiles[i].Item) slot = static_cast<int>(i);
    for (size_t i = 0; i < FTiles.size() && slot < 0; ++i)
      if (!ItemInView(FTiles[i].Item)) slot = static_cast<int>(i);
    for (size_t i = 0; i < FTiles.size() && slot < 0; ++i)
      if (!FTiles[i].Active) slot = static_cast<int>(i);
    if (slot < 0) slot = 0;
    // The previous holder must lose its slot number before the slot is assigned, or two items
    // would claim the same picture. A free slot passes null, which is ignored.
    ReleaseTile(FTiles[static_cast<size_t>(slot)].Item);
    // Slot 37 lies in column 7 of row 3, at (7w, 3h).
    const int sx = (slot % 10) * w, sy = (slot / 10) * h;
    FTiles[static_cast<size_t>(slot)] = TTileInfo{Item, TRect{sx, sy, sx + w, sy + h}, false};
    Item->Tile = slot;
    // Clears the former owner's pixels, since a tile that is not live paints no background.
    Fill(FTileDC, FTiles[static_cast<size_t>(slot)].TileRect, platform::vcl::ColorToRGB(Color()) & 0xFFFFFF);
    HGDIOBJ oldFont = SelectObject(FTileDC, Font().Handle());
    PaintTile(FTileDC, Item, sx, sy, false);
    SelectObject(FTileDC, oldFont);
  }
  TTileInfo& t = FTiles[static_cast<size_t>(Item->Tile)];
  t.Active = true;
  BitBlt(Target, X, Y, w, h, FTileDC, t.TileRect.Left, t.TileRect.Top, SRCCOPY);
  return true;
}

// ------------------------------------------------------------------ scrolling

void TPickListControl::ScrollTo(int Offset, bool Animate) {
  // The offset is limited by the content height, so the layout must be current. An animated call
  // returns only when the movement has ended.
  ValidateLayout();
  const int target = std::clamp(Offset, 0, std::max(0, ListContentHeight - VisibleListHeight()));
  if (target == ScrollOffset) return;
  const int start = ScrollOffset;
  const DWORD t0 = GetTickCount();
  const int frames = Animate ? 20 : 1;
  for (int k = 1; k <= frames; ++k) {
    // Bounded in frames as well as in time, so a stopped clock cannot hold it.
    const double f = std::min(1.0, std::max(double(k) / frames, (GetTickCount() - t0) / 100.0));
    // Computed from the start instead of adding steps, so rounding does not build up. From 0 to
    // 200, frame 5 of 20 gives 0.25, but after 40 ms the time gives 0.4 and wins, so the offset is
    // 80.
    const int next = start + static_cast<int>(std::lround((target - start) * f));
    const int d = ScrollOffset - next;
    ScrollOffset = next;
    if (HandleAllocated() && d != 0) {
      RECT area{ListRect.Left, ListRect.Top + HeaderHeight, ListRect.Right, ListRect.Bottom};
      // Shifts the pixels already on screen and invalidates just the uncovered strip. A larger
      // offset makes d negative and moves the picture up.
      ScrollWindowEx(Handle(), 0, d, &area, &area, nullptr, nullptr, SW_INVALIDATE);
      RECT header{ListRect.Left, ListRect.Top, ListRect.Right, ListRect.Top + HeaderHeight};
      // The header shows a blurred copy of what passes beneath it, so it has to be redrawn with
      // each step.
      InvalidateRect(Handle(), &header, FALSE);
      RECT bar{ScrollBarRect.Left, ScrollBarRect.Top, ScrollBarRect.Right, ScrollBarRect.Bottom};
      // The shift above also moved the scroll bar's pixels, which lie inside the same area.
      InvalidateRect(Handle(), &bar, FALSE);
      // Paints at once, since this loop handles no messages and the steps would otherwise not be
      // seen.
      UpdateWindow(Handle());
    }
    if (f >= 1.0) break;
    if (Animate) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TPickListControl::ScrollItemIntoView(TPickListItem* Item, bool Animate) {
  if (!Item || !Item->FVisible) return;
  ValidateLayout();
  // The margins are included, so going to the first or last row also shows the space beyond it. An
  // item already fully in view causes no scrolling, others the smallest needed.
  const int top = Item->DisplayPos.Y - ListMarginVert, bottom = Item->DisplayPos.Y + ItemDisplaySize.Y + ListMarginVert;
  if (top < ScrollOffset) ScrollTo(top, Animate);
  else if (bottom > ScrollOffset + VisibleListHeight()) ScrollTo(bottom - VisibleListHeight(), Animate);
}

bool TPickListControl::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  if (FViewMode != plvmList) return false;
  ValidateLayout();
  // One wheel notch is 120 and moves by one row of tiles; a delta of -60 goes half a row down.
  // Multiplying before dividing keeps such small steps.
  ScrollTo(ScrollOffset + ItemDisplaySize.Y * (-WheelDelta) / 120, true);
  return true;
}

// ------------------------------------------------------------------ clicks and keys

void TPickListControl::ClickItem(TPickListItem* Item) {
  // Return or Space without a selection ends up here with null and does nothing.
  if (!Item || Item->FOwner != this) return;
  FPushedItem = nullptr;
  SetSelectedItem(Item);
  ScrollItemIntoView(Item, true);
  // Called last, so the handler finds the selection set and the item scrolled into view.
  if (OnItemClick) OnItemClick(this);
}

void TPickListControl::DoOkClick() {
  if (OnOkClick) OnOkClick(this);
}

void TPickListControl::DoBackClick() {
  // A handler replaces the default way back to the list.
  if (OnBackClick) OnBackClick(this);
  else SetViewMode(plvmList, true);
}

void TPickListControl::MoveSelection(uint16_t Key) {
  ValidateLayout();
  std::vector<TPickListItem*> vis;
  for (TPickListItem* it : FItems)
    if (it->FVisible) vis.push_back(it);
  if (vis.empty()) return;
  // Without a selection, or with one the filter has hidden, any of the keys selects the first
  // visible item.
  auto pos = std::find(vis.begin(), vis.end(), FSelectedItem);
  TPickListItem* next = nullptr;
  if (pos == vis.end()) {
    next = vis.front();
  } else {
    const int i = static_cast<int>(pos - vis.begin()), n = static_cast<int>(vis.size());
    // The column count of the last layout, which makes one row up or down a step of that many
    // items.
    const int cols = std::max(1, LastColumnCount);
    switch (Key) {
      case VK_LEFT: next = i > 0 ? vis[size_t(i - 1)] : nullptr; break;
      case VK_RIGHT: next = i + 1 < n ? vis[size_t(i + 1)] : nullptr; break;
      case VK_UP: next = i - cols >= 0 ? vis[size_t(i - cols)] : nullptr; break;
      case VK_DOWN:
        if (i + cols < n) next = vis[size_t(i + cols)];
        else if ((i / cols + 1) * cols < n) next = vis.back();  // a shorter last row
        break;
    }
  }
  if (!next) return;
  // Without animation, as that would hold up the following keys for about a tenth of a second
  // each.
  ScrollItemIntoView(next, false);
  SetSelectedItem(next);
}

void TPickListControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if ((Key == VK_RETURN && ReturnKeyClick) || Key == VK_SPACE) {
    // A key of zero tells the caller that it has been used.
    Key = 0;
    ClickItem(FSelectedItem);
    return;
  }
  if (FViewMode == plvmList && !FItems.empty() &&
      (Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN)) {
    MoveSelection(Key);
    Key = 0;
  }
}

void TPickListControl::DoEnter() {
  TCustomControl::DoEnter();
  // The edit takes the focus on, and its WndProc sends arrows and Return back to the list.
  if (!DisableAutoFocus && FEdit && FEdit->CanFocus()) FEdit->SetFocus();
}

void TPickListControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft || FViewMode != plvmList) return;
  ValidateLayout();
  // The clear glyph right of the search box empties the search.
  if (FEdit && EditRect.Width() > 0) {
    const TRect box = FEdit->BoundsRect();
    const int h = box.Height();
    // Covers the glyph square and gap right of the edit, with 2 pixels of tolerance: for an edit
    // 16 high, from 2 pixels before its right end up to 22 beyond it.
    if (X >= box.Right - 2 && X < box.Right + h + h / 4 + 2 && Y >= box.Top - 2 && Y < box.Bottom + 2) {
      FEdit->SetText(String());
      return;
    }
  }
  MouseDownPos = TPoint{X, Y};
  const TRect bar = ScrollBarRect;
  // The thin bar can be grabbed from 4 pixels left of its strip. Both loops return only when the
  // press is over.
  if (bar.Width() > 0 && X >= bar.Left - 4 && Y >= bar.Top && Y < bar.Bottom)
    ScrollBarLoop(X, Y);
  else
    PressLoop(X, Y);
}

// Follows one press in its own message loop until the button is released, the capture is lost or
// the window is gone. The press becomes either a drag or a click, never both.
void TPickListControl::PressLoop(int X, int Y) {
  HWND wnd = Handle();
  SetCapture(wnd);
  TPickListItem* candidate = ItemAt(X, Y);
  // The item appears pressed only after 100 ms, so a quick click or the start of a drag does not
  // flash it.
  if (candidate) SetTimer(wnd, PickPressTimerId, 100, nullptr);
  const int startOffset = ScrollOffset;
  bool dragging = false, click = false;
  MSG msg;
  // Dispatched messages can destroy the window, so it is checked before each wait.
  while (IsWindow(wnd) && GetCapture() == wnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_QUIT) {
      // The quit message was taken from the queue here, so it is posted again for the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_TIMER && msg.hwnd == wnd && msg.wParam == PickPressTimerId) {
      KillTimer(wnd, PickPressTimerId);
      if (candidate && !dragging) {
        FPushedItem = candidate;
        Invalidate();
      }
      continue;
    }
    if (msg.message == WM_MOUSEMOVE) {
      POINT p = msg.pt;
      platform::win::ScreenToClient(wnd, &p);
      if (!dragging && (std::abs(p.x - X) > 8 || std::abs(p.y - Y) > 8)) {
        dragging = true;
        // After 8 pixels in either direction the press is a drag, and without a candidate its
        // release no longer counts as a click.
        candidate = nullptr;
        KillTimer(wnd, PickPressTimerId);
        if (FPushedItem) {
          FPushedItem = nullptr;
          Invalidate();
        }
      }
      // The content follows the pointer: 50 pixels up adds 50 to the starting offset. Measuring
      // from the start keeps it in step after it has been held at an end.
      if (dragging) ScrollTo(startOffset + Y - p.y, false);
      continue;
    }
    if (msg.message == WM_LBUTTONUP) {
      POINT p = msg.pt;
      platform::win::ScreenToClient(wnd, &p);
      // A click needs the release over the item that was pressed.
      if (candidate && ItemAt(p.x, p.y) == candidate) click = true;
      break;
    }
    if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK) {
      // A new press means that the release was missed. It is posted again, so that it starts a
      // press of its own after this loop.
      PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
      break;
    }
    if (msg.message >= WM_RBUTTONDOWN && msg.message <= WM_MBUTTONDBLCLK) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // With the window gone the control may be gone too, so no member is touched.
  if (!IsWindow(wnd)) return;
  KillTimer(wnd, PickPressTimerId);
  if (GetCapture() == wnd) ReleaseCapture();
  if (FPushedItem) {
    FPushedItem = nullptr;
    Invalidate();
  }
  // Comes last, after timer, capture and pressed look are cleared, because the handler may change
  // the mode or open another window.
  if (click) ClickItem(candidate);
}

void TPickListControl::ScrollBarLoop(int X, int Y) {
  (void)X;
  HWND wnd = Handle();
  const TRect thumb = ThumbRect();
  // The zones are 2 above the thumb, 3 below it and 5 on it. The first two scroll by pages while
  // the button is held, the last one drags.
  ScrollBarActiveZone = Y < thumb.Top ? 2 : Y >= thumb.Bottom ? 3 : 5;
  const int page = VisibleListHeight();
  const int startOffset = ScrollOffset;
  SetCapture(wnd);
  auto beyondThumb = [&](int y) {
    // Asks for the thumb anew each time, since every page step moves it towards the pointer.
    const TRect t = ThumbRect();
    return ScrollBarActiveZone == 2 ? y < t.Top : y >= t.Bottom;
  };
  auto pageStep = [&] { ScrollTo(ScrollOffset + (ScrollBarActiveZone == 2 ? -page : page), true); };
  auto atEnd = [&] {
    return ScrollBarActiveZone == 2 ? ScrollOffset <= 0 : ScrollOffset >= ListContentHeight - page;
  };
  if (ScrollBarActiveZone != 5) {
    // The first page comes at once, the repetition after 500 ms and then every 250 ms.
    pageStep();
    SetTimer(wnd, PickPageTimerId, 500, nullptr);
  }
  int lastY = Y;
  MSG msg;
  while (IsWindow(wnd) && GetCapture() == wnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_LBUTTONUP) break;
    if (msg.message == WM_MOUSEMOVE) {
      POINT p = msg.pt;
      platform::win::ScreenToClient(wnd, &p);
      lastY = p.y;
      if (ScrollBarActiveZone == 5) {
        // Turns thumb movement into content movement. With a track of 400, a thumb of 100, content
        // of 1664 and a page of 416, 30 pixels give 30 * 1248 / 300 = 124.
        const int th = thumb.Height(), track = std::max(ScrollBarRect.Height() - ScrollBarRect.Width(), th);
        // A thumb that fills its track cannot move.
        if (track - th > 0) ScrollTo(startOffset + (p.y - Y) * (ListContentHeight - page) / (track - th), false);
      }
      continue;
    }
    if (msg.message == WM_TIMER && msg.hwnd == wnd && msg.wParam == PickPageTimerId) {
      // Stopped while the animated steps run, so ticks do not pile up during them, and started
      // again afterwards.
      KillTimer(wnd, PickPageTimerId);
      while (beyondThumb(lastY) && !atEnd()) pageStep();
      if (atEnd()) break;
      SetTimer(wnd, PickPageTimerId, 250, nullptr);
      continue;
    }
    if (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MBUTTONDBLCLK) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (!IsWindow(wnd)) return;
  KillTimer(wnd, PickPageTimerId);
  if (GetCapture() == wnd) ReleaseCapture();
  // No zone is active any more; the repaint takes the highlight off the thumb.
  ScrollBarActiveZone = -1;
  Invalidate();
}

// ------------------------------------------------------------------ modes

void TPickListControl::RetireControls() {
  // A mode change can come from the click handler of one of these very controls, which must not be
  // deleted while its code still runs. They are hidden, detached and kept in FRetired instead.
  for (TWinControl** c : {reinterpret_cast<TWinControl**>(&FEdit), reinterpret_cast<TWinControl**>(&FOkButton),
                          reinterpret_cast<TWinControl**>(&FBackButton)}) {
    if (!*c) continue;
    (*c)->Hide();
    (*c)->SetParent(nullptr);
    FRetired.emplace_back(*c);
    *c = nullptr;
  }
  // The posted message arrives after the current handler has returned. Without a window the
  // controls wait for a later release or the destructor.
  if (!FRetired.empty() && HandleAllocated()) PostMessageW(Handle(), CM_PICKLIST_FREE_RETIRED, 0, 0);
}

void TPickListControl::ShowHint(const String& Text) {
  if (FViewMode != plvmTypeName && FViewMode != plvmPassword) {
    HintText.clear();
    if (HandleAllocated()) KillTimer(Handle(), PickHintTimerId);
    return;
  }
  // The same text again does not restart the 3 second timer.
  if (Text == HintText) return;
  HintText = Text;
  // The balloon's rectangle is part of the layout.
  LayoutValid = false;
  Invalidate();
  if (!HandleAllocated()) return;
  if (Text.empty()) KillTimer(Handle(), PickHintTimerId);
  else SetTimer(Handle(), PickHintTimerId, 3000, nullptr);
}

void TPickListControl::SetViewMode(TPickListViewMode Mode, bool Animated) {
  if (Mode != plvmTypeName && Mode != plvmPassword) {
    HintText.clear();
    if (HandleAllocated()) KillTimer(Handle(), PickHintTimerId);
  }
  HWND focus = GetFocus();
  // Must be found out before the old controls are hidden and detached, as they lose the focus
  // then.
  const bool hadFocus = HandleAllocated() &&
                        (focus == Handle() || (FEdit && FEdit->HandleAllocated() && focus == FEdit->Handle()) ||
                         (FOkButton && FOkButton->HandleAllocated() && focus == FOkButton->Handle()) ||
                         (FBackButton && FBackButton->HandleAllocated() && focus == FBackButton->Handle()));
  RetireControls();
  SetTabStop(true);
  // The control itself holds the focus until the new edit or button can take it at the end.
  if (hadFocus && CanFocus()) SetFocus();
  const TPickListViewMode old = FViewMode;
  FViewMode = Mode;
  LayoutValid = false;
  const bool wantEdit = Mode == plvmTypeName || Mode == plvmPassword ||
                        (Mode == plvmList && static_cast<int>(FItems.size()) >= ShowSearchCount);
  if (wantEdit) {
    FEdit = new TPickListEdit(nullptr, this);
    FEdit->SetBorderStyle(platform::vcl::TBorderStyle::bsNone);
    // New controls stay hidden through the animation and the layout, so they do not show up at a
    // wrong place.
    FEdit->SetVisible(false);
    FEdit->SetParent(this);
    FEdit->Font().SetColor(Contrast(platform::vcl::ColorToRGB(FEdit->Color()) & 0xFFFFFF));
    // The edit is made after its form was laid out at the screen's density:
    // its default size is in 96-DPI pixels, so it is scaled once here as the
    // form's own controls were (else its text would not fit its height).
    const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
    if (const int ppi = form ? form->PixelsPerInch : 96; ppi > 0 && ppi != 96)
      FEdit->SetBounds(0, 0, FEdit->Width() * ppi / 96, FEdit->Height() * ppi / 96);
  }
  if (Mode == plvmOkCancel || Mode == plvmPassword) {
    FBackButton = new TButton(nullptr);
    FBackButton->Cancel = true;
    FBackButton->SetCaption(BackCaption);
    FBackButton->SetVisible(false);
    FBackButton->SetParent(this);
    FBackButton->OnClick = [this](TObject*) { DoBackClick(); };
  }
  if (Mode != plvmList) {
    FOkButton = new TButton(nullptr);
    FOkButton->SetDefault(true);
    FOkButton->SetCaption(OkCaption);
    FOkButton->SetVisible(false);
    FOkButton->SetParent(this);
    FOkButton->OnClick = [this](TObject*) { DoOkClick(); };
  }
  // Only a change between the list and a login page is animated, not one between two login pages.
  if (Animated && FLaidOutOnce && !FItems.empty() && HandleAllocated() && IsWindowVisible(Handle()) &&
      ((old == plvmList) != (Mode == plvmList)))
    AnimateModeChange(Mode != plvmList);
  if (FEdit) {
    // The text is emptied before the handler is attached, so this does not count as a search.
    FEdit->SetText(String());
    if (Mode == plvmList) FEdit->OnChange = [this](TObject*) { EditChanged(); };
    if (Mode == plvmPassword) FEdit->PasswordChar = u'*';
  }
  // The search text is gone with the old edit, so the filter has to be run again.
  SortingValid = false;
  ValidateLayout();
  for (TWinControl* c : {static_cast<TWinControl*>(FEdit), static_cast<TWinControl*>(FOkButton),
                         static_cast<TWinControl*>(FBackButton)})
    if (c) c->Show();
  Invalidate();
  if (hadFocus) {
    if (FEdit && FEdit->CanFocus()) FEdit->SetFocus();
    else if (FOkButton && FOkButton->CanFocus()) FOkButton->SetFocus();
    else if (CanFocus()) SetFocus();
  }
}

// Runs after the new controls exist but before they are shown. It switches the mode back to the
// list to collect the tile positions, then to the target for the login positions, and blocks until
// the last frame.
void TPickListControl::AnimateModeChange(bool Forwards) {
  // The tiles in view fly outwards and fade while the selected tile moves
  // onto the login image's place; the search header slides up.
  const TPickListViewMode target = FViewMode;
  FViewMode = plvmList;
  LayoutValid = false;
  ValidateLayout();
  struct TFly {
    TPickListItem* Item;
    TPoint Pos;
  };
  std::vector<TFly> tiles;
  for (TPickListItem* it : FItems)
    if (it->FVisible) {
      const int y = it->DisplayPos.Y + HeaderHeight - ScrollOffset;
      if (y < ListRect.Bottom && y + ItemDisplaySize.Y > HeaderHeight) tiles.push_back({it, TPoint{it->DisplayPos.X, y}});
    }
  // The tiles fly away from this point: the centre of the selected tile if it is in view, else the
  // centre of the window.
  TPoint ref{ClientWidth() / 2, ClientHeight() / 2};
  TPoint selPos{0, 0};
  bool selInView = false;
  for (const TFly& f : tiles)
    if (f.Item == FSelectedItem) {
      ref = TPoint{f.Pos.X + ItemDisplaySize.X / 2, f.Pos.Y + ItemDisplaySize.Y / 2};
      selPos = f.Pos;
      selInView = true;
    }
  const SIZE tile{ItemDisplaySize.X, ItemDisplaySize.Y};
  // Copied now, because the login layout sets HeaderHeight to zero.
  const int header = HeaderHeight;
  const int w = ClientWidth(), h = ClientHeight();
  const COLORREF back = platform::vcl::ColorToRGB(Color()) & 0xFFFFFF;
  HDC wdc = GetDC(Handle());
  HDC mem = CreateCompatibleDC(wdc);
  HBITMAP bmp = CreateCompatibleBitmap(wdc, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  // The search header as the list shows it, rendered beforehand; the list
  // picture also puts the tiles in view into the tile cache.
  PaintTo(mem, false);
  if (header > 0) {
    HeaderOverlay.Initialize(w, header);
    if (HeaderOverlay.DC) BitBlt(HeaderOverlay.DC, 0, 0, w, header, mem, 0, 0, SRCCOPY);
  }
  FViewMode = target;
  LayoutValid = false;
  ValidateLayout();
  // The way from the selected tile's image to the login image, with the image placed in its tile
  // as in PaintTile. A tile at (64, 77), 112 wide, image 32 and padding 10, going to (120, 32)
  // gives (16, -56).
  const TPoint D{LoginIconRect.Left - (selPos.X + (tile.cx - ItemImageSize.X) / 2),
                 LoginIconRect.Top - (selPos.Y + ItemPadding + 1)};
  HGDIOBJ oldFont = SelectObject(mem, Font().Handle());
  const DWORD t0 = GetTickCount();
  // 250 ms, a frame about every 2 ms; bounded in frames as well, so that a
  // stopped clock cannot hold the window.
  const int frames = 125;
  const TPickListViewMode keep = FViewMode;
  FViewMode = plvmList;  // tiles are drawn with the list's measures
  for (int k = 1;; ++k) {
    const double t = std::min(1.0, std::max(double(k) / frames, (GetTickCount() - t0) / 250.0));
    // p is 0 for the list and 1 for the login page. Forwards it speeds up, 0.25 at half time;
    // backwards it falls from 1 to 0 and slows down near the end.
    const double p = Forwards ? t * t : (1 - t) * (1 - t);
    Fill(mem, TRect{0, 0, w, h}, back);
    for (const TFly& f : tiles) {
      if (f.Item == FSelectedItem && selInView) continue;
      const double cx = f.Pos.X + tile.cx / 2.0, cy = f.Pos.Y + tile.cy / 2.0;
      // Each tile moves by 1.5 times its distance from ref plus D: one whose centre lies 200
      // pixels to the right ends 300 + D.X further on.
      const int x = static_cast<int>(std::lround(cx + p * (1.5 * (cx - ref.X) + D.X) - tile.cx / 2.0));
      const int y = static_cast<int>(std::lround(cy + p * (1.5 * (cy - ref.Y) + D.Y) - tile.cy / 2.0));
      if (!CachedTile(mem, f.Item, x, y)) PaintTile(mem, f.Item, x, y, false);
    }
    // The flying tiles fade: the picture is covered with the control colour.
    const int cover = static_cast<int>(std::lround(255 * p));
    if (cover > 0) {
      HDC fade = CreateCompatibleDC(mem);
      // A single pixel of the control colour, stretched over the whole picture with a constant
      // alpha.
      HBITMAP fb = CreateCompatibleBitmap(mem, 1, 1);
      HGDIOBJ fo = SelectObject(fade, fb);
      SetPixel(fade, 0, 0, back);
      BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(cover), 0};
      AlphaBlend(mem, 0, 0, w, h, fade, 0, 0, 1, 1, bf);
      SelectObject(fade, fo);
      DeleteObject(fb);
      DeleteDC(fade);
    }
    // Drawn after the cover, so the selected tile does not fade with the others.
    if (selInView) {
      // The selected tile on top: moved by p x D, its colour going over to
      // the control colour, its caption in white.
      const COLORREF fill = Blend(back, SelectionColor(), static_cast<int>(std::lround(256 * p)));
      const int x = selPos.X + static_cast<int>(std::lround(p * D.X)),
                y = selPos.Y + static_cast<int>(std::lround(p * D.Y));
      Fill(mem, TRect{x + 1, y + 1, x + tile.cx - 1, y + tile.cy - 1}, fill);
      const int iy = y + ItemPadding + 1;
      DrawItemImage(mem, x + (tile.cx - ItemImageSize.X) / 2, iy, fill, FSelectedItem, 255);
      // Font, mode and colour are set again, as the image's handler may have changed them.
      SelectObject(mem, Font().Handle());
      SetBkMode(mem, TRANSPARENT);
      SetTextColor(mem, 0xFFFFFF);
      RECT cr{x + ItemPadding, iy + ItemImageSize.Y + ItemCaptionSpacing, x + tile.cx - ItemPadding,
              y + tile.cy - ItemPadding};
      DrawTextW(mem, FSelectedItem->FCaption.c_str(), static_cast<int>(FSelectedItem->FCaption.size()), &cr,
                kDT_CENTER | kDT_WORDBREAK | DT_NOPREFIX);
    }
    // The search header slides up and out.
    if (header > 0 && HeaderOverlay.DC)
      BitBlt(mem, 0, -static_cast<int>(std::lround(header * p)), w, header, HeaderOverlay.DC, 0, 0, SRCCOPY);
    BitBlt(wdc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    if (OnAnimationFrame) OnAnimationFrame(t);
    if (t >= 1.0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The layout computed before the loop is the target's and is still valid, so only the mode is
  // put back.
  FViewMode = keep;
  SelectObject(mem, oldFont);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(Handle(), wdc);
}

void TPickListControl::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_GETDLGCODE: Message.Result = 1; return;  // the arrow keys
    // Sent by RetireControls; by now the handler that changed the mode has returned.
    case CM_PICKLIST_FREE_RETIRED: FRetired.clear(); return;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED: DropTiles(); break;  // the cached tiles were drawn with the old ones
    // Reports the background as erased. Paint covers the whole area, and erasing first would
    // flicker.
    case WM_ERASEBKGND: Message.Result = 1; return;
    case WM_TIMER:
      if (Message.WParam == PickHintTimerId) {
        // Windows timers repeat, so the hint's timer is stopped at its first tick.
        KillTimer(Handle(), PickHintTimerId);
        HintText.clear();
        LayoutValid = false;
        Invalidate();
        return;
      }
      break;
    case WM_VSCROLL: {
      ValidateLayout();
      const int code = LOWORD(Message.WParam);
      // A line is one row of tiles and a page the visible height; ScrollTo keeps the result within
      // the content.
      if (code == SB_LINEUP) ScrollTo(ScrollOffset - ItemDisplaySize.Y, true);
      else if (code == SB_LINEDOWN) ScrollTo(ScrollOffset + ItemDisplaySize.Y, true);
      else if (code == SB_PAGEUP) ScrollTo(ScrollOffset - VisibleListHeight(), true);
      else if (code == SB_PAGEDOWN) ScrollTo(ScrollOffset + VisibleListHeight(), true);
      return;
    }
  }
  TCustomControl::Dispatch(Message);
}

}  // namespace common
