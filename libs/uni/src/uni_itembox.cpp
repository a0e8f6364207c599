/*
 * Common ground for scrolling controls that show items: it batches repaints and selection notices,
 * picks colours, converts between content and window coordinates, and paints the empty text, focus
 * frame and drop mark. Setters lead to a repaint, or through InvalidateLayout to a new layout when
 * sizes may change. BeginUpdate holds both repaints from layout changes and selection notices
 * until the matching outermost EndUpdate, so the calls must be paired.
 */
#include "libs/uni/src/uni_itembox.h"

#include <algorithm>

#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_forms.h"

namespace uni {

namespace {
constexpr UINT kItemBoxDT_CENTER = 0x1, kItemBoxDT_WORDBREAK = 0x10;
}  // namespace

TCustomUniItemBox::TCustomUniItemBox(platform::vcl::TComponent* AOwner) : TCustomUniScrollControl(AOwner) {
  SetTabStop(true);
  // The link lets the control hear when its image list is replaced or destroyed, without owning
  // that list.
  FImagesLink = std::make_unique<TUniImageListLink>();
  FImagesLink->OnChange = [this](TUniImageListLink*, TUniImageListChange c) { ImagesChanged(c); };
}

TCustomUniItemBox::~TCustomUniItemBox() {
  // Timers belong to the window, so there is nothing to stop when no window exists.
  if (HandleAllocated()) {
    KillTimer(Handle(), DragScrollTimerId);
    KillTimer(Handle(), LongPressTimerId);
  }
  // Deregisters from the image list, whose later changes then no longer call back into this
  // object.
  FImagesLink.reset();
}

void TCustomUniItemBox::ImagesChanged(TUniImageListChange Change) {
  // Images of equal size leave item positions alone; setting, removing or resizing them may move
  // items.
  if (Change == uilReplacedSameSize)
    Invalidate();
  else
    InvalidateLayout();
}

void TCustomUniItemBox::BeginUpdate() {
  ++UpdateCounter;
  // A separate counter, since selection notices can also be locked without holding back repaints.
  ++SelectionChangeLock;
}

void TCustomUniItemBox::EndUpdate() {
  --UpdateCounter;
  --SelectionChangeLock;
  if (UpdateCounter == 0) Invalidate();
  if (SelectionChangeLock == 0 && SelectionChangeCounter > 0) NotifySelectionChange();
}

void TCustomUniItemBox::InvalidateLayout() {
  // Marked even during an update, so that layout is known to be stale while the repaint waits for
  // EndUpdate.
  LayoutValid = false;
  if (UpdateCounter <= 0) Invalidate();
}

void TCustomUniItemBox::SetEmptyText(const String& Value) {
  if (SetIfChanged(FEmptyText, Value) && FItems.empty()) Invalidate();
}

void TCustomUniItemBox::SetItemColor(TColor Value) {
  if (SetIfChanged(FItemColor, Value)) Invalidate();
}

void TCustomUniItemBox::SetWrapCaptions(bool Value) {
  if (SetIfChanged(FWrapCaptions, Value)) InvalidateLayout();
}

void TCustomUniItemBox::DoSelectionChange() {
  if (OnSelectionChange) OnSelectionChange(this);
}

// Under a lock changes are merely counted: three of them lead to one DoSelectionChange when the
// lock drops to 0.
void TCustomUniItemBox::NotifySelectionChange() {
  if (SelectionChangeLock > 0) {
    ++SelectionChangeCounter;
    return;
  }
  // Cleared before the handler runs, so changes it makes under a lock of its own are counted
  // afresh.
  SelectionChangeCounter = 0;
  DoSelectionChange();
}

void TCustomUniItemBox::UnlockSelection() {
  --SelectionChangeLock;
  if (SelectionChangeLock == 0 && SelectionChangeCounter > 0) NotifySelectionChange();
}

// The selection colour depends on the focus.
void TCustomUniItemBox::DoEnter() {
  TCustomUniScrollControl::DoEnter();
  Invalidate();
}

void TCustomUniItemBox::DoExit() {
  TCustomUniScrollControl::DoExit();
  Invalidate();
}

void TCustomUniItemBox::Changed(UINT cm) {
  TCustomUniScrollControl::Changed(cm);
  if (cm == platform::vcl::CM_FONTCHANGED) InvalidateLayout();
}

// The mask drops the top byte, leaving a plain RGB value for comparing and blending.
COLORREF TCustomUniItemBox::BoxColor() const { return platform::vcl::ColorToRGB(Color()) & 0xFFFFFF; }

COLORREF TCustomUniItemBox::ItemBackColor() const {
  if (FItemColor == clDefaultItemColor || FItemColor == platform::vcl::clNone) return BoxColor();
  return platform::vcl::ColorToRGB(FItemColor) & 0xFFFFFF;
}

COLORREF TCustomUniItemBox::SelectedBackColor() const {
  if (Focused() && Enabled()) return GetSelectionColor() & 0xFFFFFF;
  // Without focus, or disabled, the selection is a muted tint of the item background; this is why
  // DoEnter and DoExit repaint.
  return BlendColors(ItemBackColor(), DesaturateColor(GetSelectionColor(), 96), 64);
}

COLORREF TCustomUniItemBox::EmptyTextColor() const {
  return SofterTextColor(BoxColor(), 192);
}

TPoint TCustomUniItemBox::ClientToContent(int X, int Y) {
  const TPoint off = GetScrollOffset();
  // Inverse of ContentToClient: with X = 10, a scroll offset of 100 and a left margin of 2 this
  // gives 108, and 108 + 2 - 100 leads back to 10.
  return TPoint{X + off.X - ClientMargins.Left, Y + off.Y - ClientMargins.Top};
}

RECT TCustomUniItemBox::ContentToClient(const TRect& R) {
  const TPoint off = GetScrollOffset();
  const int dx = ClientMargins.Left - off.X, dy = ClientMargins.Top - off.Y;
  return RECT{R.Left + dx, R.Top + dy, R.Right + dx, R.Bottom + dy};
}

TPoint TCustomUniItemBox::KeyboardMenuPointBelow(const TRect& Item) {
  const RECT r = ContentToClient(Item);
  // An item scrolled wholly out of view vertically gives no useful place, so the inherited point
  // is used.
  if (r.bottom <= 0 || r.top >= ClientHeight()) return TCustomUniScrollControl::KeyboardMenuPoint();
  // The inner max keeps the upper bound at 0 or more in a window without width, as std::clamp
  // needs ordered bounds.
  return TPoint{std::clamp(static_cast<int>(r.left), 0, std::max(0, ClientWidth() - 1)),
                std::min(static_cast<int>(r.bottom), ClientHeight())};
}

void TCustomUniItemBox::PaintEmptyText(HDC DC) {
  const TPoint off = GetScrollOffset();
  RECT r{off.X + 8, off.Y + 8, off.X + ClientWidth() - 8, off.Y + ClientHeight() - 8};
  // The margins take 16 pixels, so a client width of 16 or less leaves no room for text.
  if (FEmptyText.empty() || r.left >= r.right) return;
  SetTextColor(DC, GetPaintColor(DC, 8));
  DrawTextW(DC, FEmptyText.c_str(), static_cast<int>(FEmptyText.size()), &r, kItemBoxDT_CENTER | kItemBoxDT_WORDBREAK | DT_NOPREFIX);
}

int TCustomUniItemBox::FocusPixelsPerInch() const {
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  // Without a parent form, or before it knows its resolution, 96 is assumed.
  return form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
}

void TCustomUniItemBox::PaintEmptyFocusFrame(HDC DC, COLORREF Back) {
  if (!Focused() || !Enabled()) return;
  const TPoint off = GetScrollOffset();
  const RECT f{off.X + 1, off.Y + 1, off.X + ClientWidth() - 1, off.Y + ClientHeight() - 1};
  DrawFocusFrame(DC, f, Back, FocusPixelsPerInch());
}

void TCustomUniItemBox::PaintDropMark(HDC DC, const TRect& R) {
  HGDIOBJ oldPen = SelectObject(DC, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(DC, GetStockObject(BLACK_BRUSH));
  // A rectangle without height marks a gap between rows, one without width a gap between columns,
  // and any other gets a frame. With a = 0, b = 100 and y = 50 the polygon is a thin bar from x =
  // 3 to 96 whose ends flare out to y = 46 and 53.
  if (R.Top == R.Bottom) {
    const int a = R.Left, b = R.Right, y = R.Top;
    const POINT p[8] = {{a, y - 4}, {a + 3, y - 1}, {b - 4, y - 1}, {b - 1, y - 4},
                        {b - 1, y + 3}, {b - 4, y}, {a + 3, y}, {a, y + 3}};
    Polygon(DC, p, 8);
  } else if (R.Left == R.Right) {
    const int a = R.Top, b = R.Bottom, x = R.Left;
    const POINT p[8] = {{x - 4, a}, {x - 1, a + 3}, {x - 1, b - 4}, {x - 4, b - 1},
                        {x + 3, b - 1}, {x, b - 4}, {x, a + 3}, {x + 3, a}};
    Polygon(DC, p, 8);
  } else {
    FrameRectColor(DC, RECT{R.Left, R.Top, R.Right, R.Bottom}, 0);
  }
  // The caller's DC gets its own brush and pen back; the stock objects need no deleting.
  SelectObject(DC, oldBrush);
  SelectObject(DC, oldPen);
}

}  // namespace uni
