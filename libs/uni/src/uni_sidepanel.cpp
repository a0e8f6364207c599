// Side panel with its splitter edge (see uni_sidepanel.h).
#include "libs/uni/src/uni_sidepanel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "libs/uni/src/uni_uigfx.h"
#include "libs/uni/src/uni_utils.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::TAlign;
using platform::vcl::TComponent;
using platform::vcl::TCreateParams;
using platform::vcl::TCustomControl;
using platform::vcl::TMessage;

// The panel takes its colour and font from the parent, which matters beyond looks: CaptionHeight
// measures with that font, so a change of it can move the children.
TSidePanel::TSidePanel(TComponent* AOwner) : TCustomControl(AOwner), FEdgeColor(platform::vcl::clWindowFrame) {
  SetParentColor(true);
  SetParentFont(true);
}

// ------------------------------------------------------------------ size rule

bool TSidePanel::Horizontal() const { return Align() == TAlign::alTop || Align() == TAlign::alBottom; }

// Other alignments, such as filling the parent or none at all, have no inner edge to drag, so the
// size rule and the splitter both stay off for them.
bool TSidePanel::Docked() const {
  const TAlign a = Align();
  return a == TAlign::alTop || a == TAlign::alBottom || a == TAlign::alLeft || a == TAlign::alRight;
}

// The parent's client size along the axis on which the panel can be resized. Parent is used
// unchecked, so whoever gets here through SizeFor must have tested it first, as UpdateSize,
// SetBounds and Sizing do.
int TSidePanel::ParentExtent() const {
  const TRect r = Parent()->ClientRect();
  return Horizontal() ? r.Height() : r.Width();
}

// The minimum wins over the percentage limit, and the limit wins over the content's own need. With
// a parent 1000 wide, 30 percent and a minimum of 100, the limit is 300: a wish for 400 gives 300,
// and a wish for 50 gives 100 if the content needs no more. In a parent 200 wide the limit of 60
// is lifted to 100. Adding 50 before dividing rounds to the nearest pixel.
int TSidePanel::SizeFor(int User) {
  const int min = Horizontal() ? FMinSize.Y : FMinSize.X;
  const int limit = std::max((ParentExtent() * FMaxPercentage + 50) / 100, min);
  return std::max(std::min(limit, std::max(User, ContentMinExtent())), min);
}

// Works from the remembered user size, not the current one, so a panel squeezed by a small parent
// can grow back later.
void TSidePanel::UpdateSize() {
  if (!Parent() || !Parent()->HandleAllocated() || FUpdating || !FResizeable || !Docked()) return;
  int32_t& user = Horizontal() ? FUserSize.Y : FUserSize.X;
  // A negative entry means that no size was chosen yet. As user is a reference, the current size
  // is stored here as the choice from now on.
  if (user < 0) user = Horizontal() ? Height() : Width();
  const int size = SizeFor(user);
  // While the flag is set, SetBounds passes sizes through unchanged and a nested UpdateSize
  // returns at once, so the size just computed is not worked out again.
  FUpdating = true;
  try {
    if (Horizontal())
      SetHeight(size);
    else
      SetWidth(size);
  } catch (...) {
    // Left set, the flag would switch the size rule off for good after one failed resize.
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TSidePanel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Every placement by the parent (also when the parent is resized) follows
  // the size rule, so that a wider parent gives the panel back its user size.
  if (!FUpdating && FResizeable && Docked() && Parent() && Parent()->HandleAllocated()) {
    // Only read here: without a user size the parent's proposal goes through the rule and is not
    // remembered, unlike in UpdateSize.
    const int user = Horizontal() ? FUserSize.Y : FUserSize.X;
    // Kept because the shift below needs the size before the rule changed it. Docked right with
    // left 700 and width 300 proposed, a ruled width of 200 moves left to 800, so the right edge
    // stays at 1000.
    const int proposedWidth = AWidth, proposedHeight = AHeight;
    if (Horizontal())
      AHeight = SizeFor(user < 0 ? AHeight : user);
    else
      AWidth = SizeFor(user < 0 ? AWidth : user);
    // A panel docked at the far side keeps its outer edge where the parent puts it.
    if (Align() == TAlign::alRight) ALeft += proposedWidth - AWidth;
    if (Align() == TAlign::alBottom) ATop += proposedHeight - AHeight;
  }
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TSidePanel::SetUserSize(int W, int H) {
  // The lower bound also keeps a size set here from being negative, which would read as not
  // chosen. Both axes are stored, though only the one matching the alignment takes effect.
  W = std::max(W, 16);
  H = std::max(H, 16);
  if (W == FUserSize.X && H == FUserSize.Y) return;
  FUserSize = TPoint{W, H};
  UpdateSize();
}

// ------------------------------------------------------------------ properties

void TSidePanel::SetAlign(TAlign Value) {
  // The base class may have the panel placed anew while the alignment changes; with the flag set,
  // SetBounds leaves those bounds alone until the change is complete.
  FUpdating = true;
  try {
    TCustomControl::SetAlign(Value);
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
  // The splitter moves to the new inner edge.
  if (HandleAllocated())
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Must follow the clearing of the flag, since UpdateSize does nothing while it is set. It now
  // works on the axis of the new alignment.
  UpdateSize();
}

void TSidePanel::SetText(const String& Value) {
  if (Value == Text()) return;
  TCustomControl::SetText(Value);
  // Another caption may take another number of lines.
  if (FShowCaption) Realign();
  Invalidate();
}

void TSidePanel::SetSplitterSize(int Value) {
  // With 0 no strip is reserved or painted, but the panel can still be resized, because
  // GrabThickness has its own lower bound.
  Value = std::clamp(Value, 0, 64);
  if (Value == FSplitterSize) return;
  // Set before the window is recreated, as WM_NCCALCSIZE for the new window reads it.
  FSplitterSize = Value;
  // The non-client size changes with it.
  if (HandleAllocated()) RecreateWnd();
}

void TSidePanel::SetMaxPercentage(int Value) {
  Value = std::clamp(Value, 10, 100);
  if (Value == FMaxPercentage) return;
  FMaxPercentage = Value;
  UpdateSize();
}

void TSidePanel::SetMinSize(const TPoint& Value) {
  // Clamped before the comparison, so asking again for a value below 8 does not trigger another
  // resize.
  const TPoint v{std::max(Value.X, 8), std::max(Value.Y, 8)};
  if (v == FMinSize) return;
  FMinSize = v;
  UpdateSize();
}

void TSidePanel::SetShowCaption(bool Value) {
  if (Value == FShowCaption) return;
  FShowCaption = Value;
  Realign();
  Invalidate();
}

void TSidePanel::SetEdgeColor(TColor Value) {
  // The strip lies outside the client area, so an ordinary invalidation would not repaint it.
  // RDW_FRAME makes Windows send WM_NCPAINT, which leads to PaintSplitter.
  FEdgeColor = Value;
  if (HandleAllocated())
    RedrawWindow(Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
}

namespace {
// The caption's text format: it wraps at blanks rather than being cut where
// the panel is narrower than its caption; a word longer than the line ends
// in an ellipsis.
constexpr UINT kCaptionFormat = DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX;
}  // namespace

// Measures on a screen device context, wrapping at the current client width. The result is at
// least one line of the normal font, so an empty caption still gets a strip. AlignControls,
// Resize, Paint and HitTest all rely on this same height.
int TSidePanel::CaptionHeight() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  int h = GetDCTextHeight(dc);
  const String text = Text();
  if (!text.empty() && ClientWidth() > 4) {
    // Measured in bold because Paint draws in bold; the normal font could wrap onto fewer lines
    // and cut off the text.
    platform::vcl::TFont bold;
    bold.Assign(Font());
    bold.SetStyle(bold.Style() | platform::vcl::fsBold);
    SelectObject(dc, bold.Handle());
    // The 4 is the margin of 2 that Paint leaves on each side; the two must change together or the
    // lines wrap differently.
    RECT r{0, 0, ClientWidth() - 4, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kCaptionFormat | DT_CALCRECT);
    h = std::max(h, static_cast<int>(r.bottom - r.top));
    // Takes the bold font out of the device context before its object goes out of scope, since GDI
    // must not delete a font that is still selected.
    SelectObject(dc, Font().Handle());
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // The padding around the caption's text grows with the form's density as
  // the text does.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  // Multiplying first keeps the precision: 4 pixels at 96 per inch become 5 at 120 and 6 at 144.
  return h + 4 * ppi / 96;
}

// ------------------------------------------------------------------ window

void TSidePanel::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Without these class styles Windows does not repaint the whole client area on every size
  // change, which is why Resize invalidates the caption strip itself.
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
  Params.Style |= WS_CLIPCHILDREN;
}

void TSidePanel::AlignControls(TRect& Rect) {
  // Takes the caption strip off the area before the base class lays out the children, so they
  // start below it.
  if (FShowCaption) Rect.Top += CaptionHeight();
  TCustomControl::AlignControls(Rect);
}

void TSidePanel::Resize() {
  if (FShowCaption && HandleAllocated()) {
    const int h = CaptionHeight();
    RECT r{0, 0, ClientWidth(), h};
    InvalidateRect(Handle(), &r, FALSE);
    // A caption that wraps onto more lines, or onto fewer, moves the children.
    if (h != FLastCaptionHeight) {
      // Stored before Realign, so that a Resize arriving during the realignment finds the height
      // unchanged and does not start another one.
      FLastCaptionHeight = h;
      Realign();
    }
  }
  TCustomControl::Resize();
}

void TSidePanel::Paint() {
  HDC dc = Canvas().Handle();
  if (!FNoBackground) FillRectCoords(dc, 0, 0, ClientWidth(), ClientHeight(), platform::vcl::ColorToRGB(Color()));
  if (!FShowCaption) return;
  platform::vcl::TFont bold;
  bold.Assign(Font());
  bold.SetStyle(bold.Style() | platform::vcl::fsBold);
  HGDIOBJ old = SelectObject(dc, bold.Handle());
  TUniTextAttributes a;
  a.TextColor = 0;
  a.Effect = uteRecessedBottom;
  a.EffectColor = platform::vcl::ColorToRGB(Color());
  const int h = CaptionHeight();
  const String text = Text();
  // The text stands in the middle of the strip, on one line or on several.
  RECT r{2, 0, ClientWidth() - 2, 0};
  // DT_CALCRECT only measures: it sets the bottom of r to the height of the wrapped text and draws
  // nothing.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kCaptionFormat | DT_CALCRECT);
  // With 32 pixels of text in a strip of 36 the text starts at 2.
  const int top = (h - (r.bottom - r.top)) / 2;
  r = RECT{2, top, ClientWidth() - 2, h};
  DrawTextWithEffect(dc, text.c_str(), static_cast<int>(text.size()), r, kCaptionFormat, a);
  SelectObject(dc, old);
}

// Draws through a window device context, whose origin is the window's corner rather than the
// client area's, so it can reach the strip that WM_NCCALCSIZE took out of the client area. The two
// switches must agree on the side.
void TSidePanel::PaintSplitter() {
  if (!HandleAllocated() || FSplitterSize <= 0 || !Docked()) return;
  RECT w;
  GetWindowRect(Handle(), &w);
  const int ww = w.right - w.left, wh = w.bottom - w.top;
  RECT strip{0, 0, ww, wh};
  switch (Align()) {
    case TAlign::alTop: strip.top = wh - FSplitterSize; break;
    case TAlign::alBottom: strip.bottom = FSplitterSize; break;
    case TAlign::alLeft: strip.left = ww - FSplitterSize; break;
    // Only alRight gets here, as Docked has turned the other alignments away.
    default: strip.right = FSplitterSize; break;
  }
  TColor c = FEdgeColor;
  if (c == platform::vcl::clDefault) c = Parent() ? Parent()->Color() : platform::vcl::clBtnFace;
  HDC dc = GetWindowDC(Handle());
  FillRectColor(dc, strip, platform::vcl::ColorToRGB(c));
  ReleaseDC(Handle(), dc);
}

// Keeps a thin splitter easy to grab by tying the zone to the default font. The absolute value is
// needed because a font height can be negative: -24 gives 22 / 3 = 7, so a splitter of 4 is
// grabbed within 7 pixels.
int TSidePanel::GrabThickness() {
  const int h = platform::vcl::TFont().Height();
  return std::max(FSplitterSize, std::abs(h + 2) / 3);
}

// Reports the inner edge as a sizing border, so that Windows runs its own resize loop and sends
// WM_SIZING, which ends in Sizing. The point is in screen coordinates and is made relative to the
// window, not the client area.
int TSidePanel::HitTest(int Default, POINT Screen) {
  RECT w;
  GetWindowRect(Handle(), &w);
  if (!FResizeable || !PtInRect(&w, Screen)) return Default;
  const int x = Screen.x - w.left, y = Screen.y - w.top, ww = w.right - w.left, wh = w.bottom - w.top;
  const int g = GrabThickness();
  switch (Align()) {
    case TAlign::alTop:
      if (y >= wh - g) return HTBOTTOM;
      break;
    case TAlign::alBottom:
      // Docked at the bottom, the caption lies right at the inner edge, so the whole strip serves
      // as a handle too.
      if (y < g + (FShowCaption ? CaptionHeight() : 0)) return HTTOP;
      break;
    case TAlign::alLeft:
      if (x >= ww - g) return HTRIGHT;
      break;
    case TAlign::alRight:
      if (x < g) return HTLEFT;
      break;
    default: break;
  }
  // Near the other edges the parent gets the pointer.
  if (Default == HTCLIENT && (x < g || y < g || x >= ww - g || y >= wh - g)) return HTTRANSPARENT;
  return Default;
}

// Accepts only the edge that faces the rest of the parent; for the others Rect stays as it came.
// The chosen size becomes the user size, which later placements by SetBounds then follow.
void TSidePanel::Sizing(WPARAM Edge, RECT& Rect) {
  if (!Parent() || !Visible() || FUpdating || !Docked()) return;
  const TAlign a = Align();
  const bool inner = (a == TAlign::alRight && Edge == WMSZ_LEFT) || (a == TAlign::alLeft && Edge == WMSZ_RIGHT) ||
                     (a == TAlign::alBottom && Edge == WMSZ_TOP) || (a == TAlign::alTop && Edge == WMSZ_BOTTOM);
  if (!inner) return;
  const int dragged = Horizontal() ? Rect.bottom - Rect.top : Rect.right - Rect.left;
  // The size is remembered after the rule is applied: dragging to 500 under a limit of 300 stores
  // 300, not 500.
  const int size = SizeFor(dragged);
  (Horizontal() ? FUserSize.Y : FUserSize.X) = size;
  // Moves only the dragged side, so the docked side stays put. Dragging the left edge of 500 to
  // 1000 with a size of 300 gives 700 to 1000.
  switch (Edge) {
    case WMSZ_LEFT: Rect.left = Rect.right - size; break;
    case WMSZ_RIGHT: Rect.right = Rect.left + size; break;
    case WMSZ_TOP: Rect.top = Rect.bottom - size; break;
    default: Rect.bottom = Rect.top + size; break;
  }
}

namespace {
// Win32's WM_DPICHANGED_AFTERPARENT; the forms library sends it to every
// control it lays out again, with the factor in wParam / lParam.
constexpr UINT kDpiChangedAfterParent = 0x02E3;
}  // namespace

void TSidePanel::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case kDpiChangedAfterParent: {
      const int M = static_cast<int>(Message.WParam), D = static_cast<int>(Message.LParam);
      // Equal factors change nothing, and a zero divisor must not reach the scaling below.
      if (M > 0 && D > 0 && M != D) {
        // Going from 96 to 144, M / D is 1.5, so a minimum of 100 becomes 150.
        auto scale = [M, D](int v) { return static_cast<int>(std::lround(static_cast<double>(v) * M / D)); };
        FUserSize = TPoint{std::max(scale(FUserSize.X), 16), std::max(scale(FUserSize.Y), 16)};
        FMinSize = TPoint{std::max(scale(FMinSize.X), 8), std::max(scale(FMinSize.Y), 8)};
        // The splitter strip is as wide in inches as before.
        if (const int splitter = std::clamp(scale(FSplitterSize), 0, 64); splitter != FSplitterSize) {
          FSplitterSize = splitter;
          if (HandleAllocated())
            SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                         SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // Comes after the scaling because SizeFor reads both the user size and the minimum.
        UpdateSize();
      }
      break;
    }
    case WM_NCCALCSIZE: {
      // The base class first turns the window rectangle into its client rectangle; the strip is
      // then cut from what remains.
      TCustomControl::Dispatch(Message);
      if (!Visible() || !Docked()) return;
      // With a nonzero WParam the message carries a structure whose first rectangle is the one to
      // adjust, otherwise just a rectangle. In both cases the change is made in place.
      RECT* r = Message.WParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(Message.LParam)->rgrc[0]
                               : reinterpret_cast<RECT*>(Message.LParam);
      switch (Align()) {
        case TAlign::alTop: r->bottom -= FSplitterSize; break;
        case TAlign::alBottom: r->top += FSplitterSize; break;
        case TAlign::alLeft: r->right -= FSplitterSize; break;
        default: r->left += FSplitterSize; break;
      }
      // A window thinner than the splitter would get a rectangle turned inside out: 3 wide with a
      // strip of 4 puts right one below left, and this makes it empty instead.
      if (r->bottom < r->top) r->bottom = r->top;
      if (r->right < r->left) r->right = r->left;
      return;
    }
    case WM_NCPAINT:
      TCustomControl::Dispatch(Message);
      // After the base class, so that its frame painting cannot cover the strip.
      PaintSplitter();
      return;
    case WM_NCHITTEST:
      TCustomControl::Dispatch(Message);
      // The macros keep the sign, which matters on a monitor left of or above the primary one,
      // where screen coordinates are negative.
      Message.Result = HitTest(static_cast<int>(Message.Result),
                               POINT{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)});
      return;
    case WM_SIZING:
      TCustomControl::Dispatch(Message);
      Sizing(Message.WParam, *reinterpret_cast<RECT*>(Message.LParam));
      Message.Result = TRUE;
      return;
    // Claims the background as erased, because Paint fills it itself; erasing first would only add
    // flicker.
    case WM_ERASEBKGND: Message.Result = 1; return;
    default: TCustomControl::Dispatch(Message);
  }
}

}  // namespace uni
