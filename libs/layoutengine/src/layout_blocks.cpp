/*
 * Blocks form a tree below a flow: a node stacks its children from top to bottom, a paragraph
 * breaks inline runs into boxes and lines, and other leaves draw plain text or take up spare
 * height. CalcMinMax finds the range of widths, Layout sets positions relative to the parent, and
 * Paint and UpdateControls then add the parents' offsets on the way down. Fonts are inherited
 * through the device context, so a node selects its font before it visits its children. Blocks,
 * runs and links cleared during an event go to the flow's deferred lists, which the outermost
 * EndEvent empties.
 */
#include "libs/layoutengine/src/layout_blocks.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "libs/layoutengine/src/layout_assert.h"
#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_linebreak.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_density.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_graphics.h"

namespace layout {

using namespace platform::win;

namespace {
// How a text cut short ends: as DrawTextW's end ellipsis draws it.
constexpr char16_t kShortenedEnd[] = u"...";
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
}  // namespace

// ---------------------------------------------------------------- fonts, frames

TFontSelection::TFontSelection(HDC DC, const TFontInfo& Font, const TFontAdjustment* Adjustment) : FDC(DC) {
  // Height is a percentage of the font now selected in the DC, so nested selections multiply: 150
  // inside 120 gives 180 percent. Both 0 and 100 leave the size alone.
  const bool heightChanges = Font.Height != 0 && Font.Height != 100;
  if (!Font.FaceName.empty() || heightChanges || Font.Bold != 0 || Font.Italic != 0 || Font.Underline != 0 ||
      (Adjustment && Adjustment->Underline != -1)) {
    // The new font starts as a copy of the selected one, so each attribute that Font leaves unset
    // is inherited from the enclosing block.
    LOGFONTW lf{};
    GetObjectW(GetCurrentObject(DC, OBJ_FONT), sizeof(lf), &lf);
    if (!Font.FaceName.empty()) {
      // 31 characters leave the last of the 32 elements for the terminator. The fill that follows
      // also wipes the rest of a longer inherited name.
      const size_t n = std::min<size_t>(Font.FaceName.size(), 31);
      std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
      std::copy_n(Font.FaceName.data(), n, lf.lfFaceName);
    }
    // The sign of lfHeight is kept, and with it the choice between character and cell height.
    // Halves round away from zero: -13 at 150 percent becomes -20.
    if (heightChanges) lf.lfHeight = LONG(std::lround(double(Font.Height) * lf.lfHeight / 100.0));
    // For bold, italic and underline alike, a positive value switches the attribute on, a negative
    // one off, and zero inherits.
    if (Font.Bold != 0) lf.lfWeight = Font.Bold > 0 ? FW_BOLD : FW_NORMAL;
    if (Font.Italic != 0) lf.lfItalic = Font.Italic > 0;
    if (Font.Underline != 0) lf.lfUnderline = Font.Underline > 0;
    // The adjustment comes after Font and so overrides its underline: -2 removes it, 1 sets it, 2
    // flips whatever has been decided so far, and -1 leaves it.
    if (Adjustment) {
      if (Adjustment->Underline == -2) lf.lfUnderline = 0;
      else if (Adjustment->Underline == 1) lf.lfUnderline = 1;
      else if (Adjustment->Underline == 2) lf.lfUnderline = !lf.lfUnderline;
    }
    // When creation fails nothing is selected, and the null FCreated tells the destructor that
    // there is no font to put back.
    FCreated = CreateFontIndirectW(&lf);
    if (FCreated) FOldFont = SelectObject(DC, FCreated);
  }
  // The adjustment's colour wins over the font's, and the font's over the one in the DC. An
  // adjustment colour above 0x00FFFFFF counts as not given.
  COLORREF color = Font.Color != clNoneRef ? Font.Color : GetTextColor(DC);
  if (Adjustment && Adjustment->Color <= 0x00FFFFFF) color = Adjustment->Color;
  const COLORREF current = GetTextColor(DC);
  if (color != current) {
    FOldColor = SetTextColor(DC, color);
    FColorChanged = true;
  }
}

TFontSelection::~TFontSelection() {
  if (FCreated) {
    // The old font goes back first, because GDI does not delete an object that is still selected.
    // Selections on the same DC must end in reverse order, which nested scopes ensure.
    SelectObject(FDC, FOldFont);
    DeleteObject(FCreated);
  }
  if (FColorChanged) SetTextColor(FDC, FOldColor);
}

namespace {

void DrawEdgeLine(HDC DC, const TLineDescriptor& E, int X1, int Y1, int X2, int Y2) {
  if (E.Empty()) return;
  HPEN pen = CreatePen(PS_SOLID, E.Width, E.Color);
  HGDIOBJ old = SelectObject(DC, pen);
  MoveToEx(DC, X1, Y1, nullptr);
  LineTo(DC, X2, Y2);
  SelectObject(DC, old);
  DeleteObject(pen);
}

RECT Grown(RECT r, int d) { return RECT{r.left - d, r.top - d, r.right + d, r.bottom + d}; }

bool IsRectVisible(HDC DC, const RECT& r) { return RectVisible(DC, &r) != 0; }

}  // namespace

// Four equal edges are drawn by one Rectangle call that also fills the inside. Otherwise the fill
// comes first and the edges over it, top and bottom last, so these own the corners. Without any
// edge the function returns before the fill.
void DrawFrame(HDC DC, const RECT& R, const TFrameDescriptor& Frame) {
  if (Frame.TopEdge.Empty() && Frame.BottomEdge.Empty() && Frame.LeftEdge.Empty() && Frame.RightEdge.Empty()) return;
  if (Frame.TopEdge == Frame.BottomEdge && Frame.TopEdge == Frame.LeftEdge && Frame.TopEdge == Frame.RightEdge) {
    HPEN pen = CreatePen(PS_SOLID, Frame.TopEdge.Width, Frame.TopEdge.Color);
    // The hollow brush is a stock object, so the clean-up below deletes the brush just when it was
    // created here.
    HBRUSH brush = Frame.Color == clNoneRef ? HBRUSH(GetStockObject(HOLLOW_BRUSH)) : CreateSolidBrush(Frame.Color);
    HGDIOBJ oldPen = SelectObject(DC, pen), oldBrush = SelectObject(DC, brush);
    Rectangle(DC, R.left, R.top, R.right, R.bottom);
    SelectObject(DC, oldPen), SelectObject(DC, oldBrush);
    DeleteObject(pen);
    if (Frame.Color != clNoneRef) DeleteObject(brush);
    return;
  }
  if (Frame.Color != clNoneRef) uni::FillRectColor(DC, R, Frame.Color);
  // End points are exclusive, so each line reaches the last pixel.
  DrawEdgeLine(DC, Frame.LeftEdge, R.left, R.top, R.left, R.bottom);
  DrawEdgeLine(DC, Frame.RightEdge, R.right - 1, R.top, R.right - 1, R.bottom);
  DrawEdgeLine(DC, Frame.TopEdge, R.left, R.top, R.right, R.top);
  DrawEdgeLine(DC, Frame.BottomEdge, R.left, R.bottom - 1, R.right, R.bottom - 1);
}

// ---------------------------------------------------------------- TBlock

TBlock::TBlock(TBlockNode* AParent) {
  LAYOUT_ASSERT(AParent != nullptr);
  FParent = AParent;
  // The flow is copied from the parent at construction. It supplies the density for Px and tells
  // whether freeing must wait, so a parent has to belong to its flow before it gets children.
  FFlow = AParent->FFlow;
  AParent->FItems.push_back(this);
  AParent->InvalidateMinMax();
}

// A block takes itself out of its parent's list. The parent's destructor counts on this; code that
// walks the list while freeing must detach the blocks first, as ReleaseChildren does.
TBlock::~TBlock() {
  if (FParent) {
    auto& items = FParent->FItems;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
    FParent->InvalidateMinMax();
  }
}

// Marks this block's width range as stale and carries the mark upwards. The walk ends at the first
// ancestor already marked, relying on the ancestors above that one having been marked along with
// it.
void TBlock::InvalidateMinMax() {
  MinMaxValid = false;
  for (TBlock* b = FParent; b && b->MinMaxValid; b = b->FParent) b->MinMaxValid = false;
}

void TBlock::SetVisible(bool v) {
  if (v == FVisible) return;
  FVisible = v;
  InvalidateMinMax();
  if (FParent) FParent->InvalidateMinMax();
  // Hiding takes effect on the windows of embedded controls at once. On showing, they wait for the
  // next UpdateControls, since their places depend on a layout.
  if (!v) UpdateControls(0, 0, true);
}

int TBlock::GetSpaceBefore() { return Px(SpaceBefore); }
int TBlock::GetSpaceAfter() { return Px(SpaceAfter); }

// Sizes are given for 96 pixels per inch and rounded to the nearest pixel: 10 at 144 gives 15, and
// 5 at 120 gives 6.25, so 6. A missing flow or a density of zero or less counts as 96.
int TBlock::Px(int v) const {
  const int ppi = FFlow && FFlow->PixelsPerInch > 0 ? FFlow->PixelsPerInch : 96;
  return ppi == 96 ? v : static_cast<int>(std::lround(static_cast<double>(v) * ppi / 96));
}

// X and Y are relative to the parent. The width tested is the one offered at layout, not the one
// used, so a point to the right of a short text still hits its block.
TLayoutObject* TBlock::HitTest(int X, int Y) {
  if (X >= Left && X < Left + LastLayoutWidth && Y >= Top && Y < Top + Height) return this;
  return nullptr;
}

// Sums Left and Top up to the root, which itself counts as 0, 0. A block that has been detached
// from its parent is such a root too.
bool TBlock::GetOrigin(int& X, int& Y) {
  if (!FParent) {
    X = 0, Y = 0;
    return true;
  }
  if (!FParent->GetOrigin(X, Y)) return false;
  X += Left, Y += Top;
  return true;
}

void TBlock::Layout(HDC, int, int) { Width = 8, Height = 8; }

void TBlock::CalcMinMax(HDC, bool) { MinWidth = 2, MaxWidth = INT32_MAX; }

void TBlock::Paint(HDC DC, int X, int Y) {
  if (BkColor != clNoneRef) uni::FillRectCoords(DC, X + Left, Y + Top, X + Left + LastLayoutWidth, Y + Top + Height, BkColor);
  if (FOnPaintBackground) FOnPaintBackground(DC, this, X + Left, Y + Top, Width, LastLayoutWidth, Height);
}

void TBlock::UpdateControls(int, int, bool) {}

// ---------------------------------------------------------------- TBlockNode

TBlockNode::TBlockNode(TBlockNode* AParent) : TBlock(AParent) {}

// Deleting the last child also removes it from FItems through the TBlock destructor, and this is
// what ends the loop.
TBlockNode::~TBlockNode() {
  while (!FItems.empty()) delete FItems.back();
}

void TBlockNode::ReleaseChildren() {
  std::vector<TBlock*> items;
  // The list is emptied and each FParent cleared before any child is freed, so the children's
  // destructors do not erase from the vector being walked.
  items.swap(FItems);
  for (TBlock* b : items) {
    b->FParent = nullptr;
    if (FFlow && FFlow->InEvent()) {
      // During an event a child may still be in use further up the call stack. Its controls are
      // hidden right away, while the block itself lives on until the outermost EndEvent.
      b->UpdateControls(0, 0, true);
      FFlow->DeferFree(b);
    } else {
      delete b;
    }
  }
}

void TBlockNode::Clear() {
  ReleaseChildren();
  InvalidateMinMax();
  LastLayoutWidth = 0;
}

TParagraph* TBlockNode::CreateParagraph() { return new TParagraph(this); }
TSimplePara* TBlockNode::CreateSimplePara(const String& Text) { return new TSimplePara(this, Text); }
TTable* TBlockNode::CreateTable() { return new TTable(this); }

RECT TBlockNode::ScaledPadding() const {
  return RECT{Px(Padding.left), Px(Padding.top), Px(Padding.right), Px(Padding.bottom)};
}

// The node's own space merges with that of its first visible child; the larger counts, not the
// sum. With 10 here and 6 on the child the result is 10. GetSpaceAfter does the same with the last
// visible child.
int TBlockNode::GetSpaceBefore() {
  int s = Px(SpaceBefore);
  for (TBlock* b : FItems)
    if (b->FVisible) return std::max(s, b->GetSpaceBefore());
  return s;
}

int TBlockNode::GetSpaceAfter() {
  int s = Px(SpaceAfter);
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
    if ((*it)->FVisible) return std::max(s, (*it)->GetSpaceAfter());
  return s;
}

TLayoutObject* TBlockNode::HitTest(int X, int Y) {
  if (!TBlock::HitTest(X, Y)) return nullptr;
  for (TBlock* b : FItems)
    if (b->FVisible)
      if (TLayoutObject* hit = b->HitTest(X - Left, Y - Top)) return hit;
  return this;
}

// Repeats the vertical walk of Layout without laying out the children again, now with the heights
// given to the springs. The spacing rules must stay the same in both, or blocks shift whenever
// springs are stretched.
void TBlockNode::PlaceChildren(int AWidth, const std::vector<TBlock*>& Springs, const std::vector<int>* SpringHeights) {
  (void)AWidth;
  const RECT padding = ScaledPadding();
  int y = padding.top, s = 0;
  for (size_t i = 0; i < FItems.size(); ++i) {
    TBlock* child = FItems[i];
    if (!child->FVisible) continue;
    if (SpringHeights) {
      auto it = std::find(Springs.begin(), Springs.end(), child);
      // SpringHeights runs parallel to Springs, so the position found in one is the index into the
      // other.
      if (it != Springs.end()) child->Height = (*SpringHeights)[size_t(it - Springs.begin())];
    }
    if (i != 0 || UseFirstLastSpacing) s = std::max(s, child->GetSpaceBefore());
    child->Left = padding.left;
    child->Top = y + s;
    y += s + child->Height;
    s = child->GetSpaceAfter();
  }
  if (UseFirstLastSpacing) y += s;
  Height = y + padding.bottom;
}

void TBlockNode::Layout(HDC DC, int AWidth, int AHeight) {
  TFontSelection font(DC, Font);
  const RECT padding = ScaledPadding();
  const int w = AWidth - padding.left - padding.right;
  const int h = AHeight - padding.top - padding.bottom;
  int y = padding.top, s = 0;
  Width = 0;
  std::vector<TBlock*> springs;
  for (size_t i = 0; i < FItems.size(); ++i) {
    TBlock* child = FItems[i];
    if (!child->FVisible) continue;
    child->Left = padding.left;
    // Neighbouring spaces collapse into the larger one: 8 after the previous child and 12 before
    // this one leave a gap of 12.
    if (i != 0 || UseFirstLastSpacing) s = std::max(s, child->GetSpaceBefore());
    child->Top = y + s;
    child->Layout(DC, w, h);
    // The offered width is recorded by the parent, not by the child's Layout. Painting and hit
    // testing read it, so whoever calls Layout on a leaf block must set it as well.
    child->LastLayoutWidth = w;
    y += s + child->Height;
    s = child->GetSpaceAfter();
    Width = std::max(Width, child->Width);
    if (dynamic_cast<TSpringBlock*>(child)) springs.push_back(child);
  }
  if (UseFirstLastSpacing) y += s;
  Height = y + padding.bottom;
  // Springs report zero height in the pass above, so Height is what the content needs and e is
  // what remains to share out. When nothing remains the springs stay at zero.
  const int e = AHeight - Height;
  if (e > 0 && !springs.empty()) {
    const int n = int(springs.size());
    std::vector<int> heights(static_cast<size_t>(n), 0);
    if (n == 1) {
      heights[0] = e;
    } else if (n == 2) {
      heights[0] = e >> 1, heights[1] = e - (e >> 1);
    } else {
      // The remainder is carried from one spring to the next, starting at half of n to spread the
      // odd pixels. For e = 10 and n = 3 the heights are 3, 4 and 3. The carry ends at its
      // starting value, so the heights add up to exactly e.
      int r = n >> 1;
      for (int k = 0; k < n; ++k) {
        heights[size_t(k)] = (e + r) / n;
        r = (e + r) % n;
      }
    }
    PlaceChildren(AWidth, springs, &heights);
  }
  Width += padding.left + padding.right;
  LastLayoutWidth = AWidth;
}

void TBlockNode::CalcMinMax(HDC DC, bool Force) {
  TFontSelection font(DC, Font);
  int mn = 0, mx = 0;
  for (TBlock* child : FItems) {
    if (!child->FVisible) continue;
    // A cached range is reused unless Force is set. It was measured with the font inherited from
    // this node, so after a change of that font or of the device the caller has to pass Force or
    // invalidate the children.
    if (Force || !child->MinMaxValid) {
      child->CalcMinMax(DC, Force);
      child->MinMaxValid = true;
    }
    mn = std::max(mn, child->MinWidth);
    mx = std::max(mx, child->MaxWidth);
  }
  const RECT padding = ScaledPadding();
  const int pad = padding.left + padding.right;
  MinWidth = mn + pad;
  // A plain TBlock reports INT32_MAX as its maximum. Adding the padding to that would overflow, so
  // the sum is capped.
  MaxWidth = mx > INT32_MAX - pad ? INT32_MAX : mx + pad;
}

void TBlockNode::Paint(HDC DC, int X, int Y) {
  TBlock::Paint(DC, X, Y);
  const RECT r = Grown(RECT{X + Left, Y + Top, X + Left + LastLayoutWidth, Y + Top + Height}, 2);
  if (!IsRectVisible(DC, r)) return;
  TFontSelection font(DC, Font);
  // Children lie top to bottom: those above the clip box are passed over
  // and painting stops at the first one below it.
  RECT clip;
  // If the clip box cannot be had, no child is passed over and all visible ones are painted. An
  // empty clip region is still a valid answer.
  const bool clipped = GetClipBox(DC, &clip) > ERROR_REGION;
  const int x = X + Left, y = Y + Top;
  for (TBlock* child : FItems) {
    if (!child->FVisible) continue;
    if (clipped) {
      if (y + child->Top - 2 >= clip.bottom) break;
      if (y + child->Top + child->Height + 2 <= clip.top) continue;
    }
    child->Paint(DC, x, y);
  }
}

void TBlockNode::UpdateControls(int X, int Y, bool Hide) {
  // Hidden children are visited as well, and Hide is handed down, because a control deep inside a
  // hidden branch must still be told to take its window away.
  for (TBlock* child : FItems) child->UpdateControls(X + Left, Y + Top, Hide || !FVisible);
}

// ---------------------------------------------------------------- TFlow

TFlow::TFlow(TRichContentHost* AControl) : FControl(AControl) { FFlow = this; }

TFlow::~TFlow() {
  // With the depth at zero, the EndEvent at the end of this destructor goes straight on to free
  // what earlier events left in the deferred lists.
  FEventDepth = 0;
  FFocusedLink = FHotLink = FPushedLink = nullptr;
  while (!Links.empty()) delete Links.back();
  while (!FItems.empty()) delete FItems.back();
  EndEvent();
}

// Events can nest, so each call takes one level off and just the outermost one frees. Calling it
// at depth zero is allowed and empties the lists.
void TFlow::EndEvent() {
  if (FEventDepth > 0) --FEventDepth;
  if (FEventDepth > 0) return;
  // Links first: freeing an element takes it out of its link.
  while (!FDeferredLinks.empty()) {
    // The entry leaves the list before its object is freed, so the list is consistent should a
    // destructor change it, and the loop picks up whatever has been added.
    TLink* l = FDeferredLinks.back();
    FDeferredLinks.pop_back();
    delete l;
  }
  while (!FDeferredElements.empty()) {
    TInlineElement* e = FDeferredElements.back();
    FDeferredElements.pop_back();
    delete e;
  }
  while (!FDeferredBlocks.empty()) {
    TBlock* b = FDeferredBlocks.back();
    FDeferredBlocks.pop_back();
    delete b;
  }
}

bool TFlow::GetOrigin(int& X, int& Y) {
  X = 0, Y = 0;
  return true;
}

void TFlow::Clear() {
  // The position is kept because the link itself is about to go; -1 means that no link had the
  // focus. The focus is then dropped without calling Leave.
  FFocusedLinkBeforeClear = IndexOfLink(FFocusedLink);
  FFocusedLink = FHotLink = FPushedLink = nullptr;
  // Links are detached before the blocks are cleared, while the elements they point to are still
  // alive. In the other order, clearing FLink could write to freed runs.
  std::vector<TLink*> links;
  links.swap(Links);
  for (TLink* l : links) {
    // Detached: the elements forget it now, whenever it is freed.
    for (TInlineElement* e : l->InlineElements) e->FLink = nullptr;
    l->InlineElements.clear();
    l->FOwner = nullptr;
    if (InEvent()) DeferFree(l);
    else delete l;
  }
  TBlockNode::Clear();
}

int TFlow::IndexOfLink(const TLink* L) const {
  auto it = std::find(Links.begin(), Links.end(), L);
  return it == Links.end() ? -1 : int(it - Links.begin());
}

void TFlow::SetFocusedLink(TLink* ALink) {
  if (ALink && ALink->Owner() != this) ALink = nullptr;
  if (ALink == FFocusedLink) return;
  TLink* old = FFocusedLink;
  // The field changes before Leave runs, so code called from there already sees the new focus.
  // Enter is skipped if Leave has meanwhile moved the focus elsewhere. A link owned by another
  // flow is treated as none.
  FFocusedLink = ALink;
  if (old) old->Leave();
  if (ALink && FFocusedLink == ALink) ALink->Enter();
}

void TFlow::SetHotLink(TLink* ALink) {
  if (ALink && ALink->Owner() != this) ALink = nullptr;
  if (ALink == FHotLink) return;
  TLink* old = FHotLink;
  FHotLink = ALink;
  if (old) old->Invalidate();
  if (ALink) ALink->Invalidate();
}

void TFlow::SetPushedLink(TLink* ALink) {
  if (ALink && ALink->Owner() != this) ALink = nullptr;
  if (ALink == FPushedLink) return;
  TLink* old = FPushedLink;
  FPushedLink = ALink;
  if (old) old->Invalidate();
  if (ALink) ALink->Invalidate();
}

void TFlow::Paint(HDC DC, int X, int Y) {
  HRGN region = nullptr;
  // The focused link's frame: solid, as wide as the density asks, just
  // beside the link's boxes so that it never covers their text, and towards
  // another line of its paragraph no further than the box's own line: the
  // lines stand without a gap, and a frame grown past its line would cut
  // into the descenders of the line above and the tops of the line below.
  platform::vcl::TWinControl* host = FControl ? FControl->HostControl() : nullptr;
  const int ppi = host ? platform::vcl::FormPixelsPerInch(host) : 96;
  const int frame = uni::FocusFrameWidth(ppi);
  POINT corner{0, 0};
  if (FFocusedLink) {
    for (TInlineElement* e : FFocusedLink->InlineElements) {
      if (e->HideFocusFrame || !e->Paragraph() || e->FirstBoxIndex < 0) continue;
      int ox = 0, oy = 0;
      if (!e->Paragraph()->GetLaidOutOrigin(ox, oy)) continue;
      const TParagraph* para = e->Paragraph();
      // The upper test against the number of boxes guards against indexes that outlast a rebuild
      // of the boxes.
      for (int i = e->FirstBoxIndex; i <= e->LastBoxIndex && i < int(para->Boxes.size()); ++i) {
        RECT r = Grown(para->Boxes[size_t(i)].Rect(), frame);
        for (size_t li = 0; li < para->Lines.size(); ++li) {
          const TLineInfo& line = para->Lines[li];
          if (i < line.FirstBoxIndex || line.LastBoxIndex < i) continue;
          // A line with its baseline at 30 and an ascent of 12 begins at 18, so the frame's top is
          // held at 18 or lower on the page. The first line has no neighbour above and may grow
          // freely.
          if (li > 0) r.top = std::max<LONG>(r.top, line.BaseLineY - line.MaxAscent);
          if (li + 1 < para->Lines.size()) r.bottom = std::min<LONG>(r.bottom, line.BaseLineY + line.MaxDescent);
          break;
        }
        r.left += X + ox, r.right += X + ox, r.top += Y + oy, r.bottom += Y + oy;
        HRGN box = CreateRectRgnIndirect(&r);
        if (!region) {
          // The first box becomes the region itself, and later ones are merged into it and
          // deleted. Its top left corner is remembered as the spot where the background colour is
          // sampled.
          region = box;
          corner = POINT{r.left, r.top};
        } else {
          CombineRgn(region, region, box, RGN_OR);
          DeleteObject(box);
        }
      }
    }
  }
  // The content is painted between building the region and drawing it, so that GetPixel finds the
  // finished background and the frame ends up on top.
  TBlockNode::Paint(DC, X, Y);
  if (region) {
    // Black or white against what the link lies on (a block may tint it).
    if (FControl && FControl->HostShowsFocusCues())
      platform::vcl::DrawFocusFrameRgn(DC, region, GetPixel(DC, corner.x, corner.y) & 0xFFFFFF, ppi);
    DeleteObject(region);
  }
}

// ---------------------------------------------------------------- TSimplePara, TSpringBlock

TSimplePara::TSimplePara(TBlockNode* AParent, const String& AText) : TBlock(AParent), FText(AText) {}

void TSimplePara::SetText(const String& v) {
  if (v == FText) return;
  FText = v;
  InvalidateMinMax();
}

// DT_CALCRECT only computes the rectangle and draws nothing. A word wider than AWidth widens the
// result, and CalcMinMax uses this to find the minimum width.
RECT TSimplePara::Measure(HDC DC, int AWidth) {
  TFontSelection font(DC, Font);
  RECT r{0, 0, std::max(AWidth, 0), 0};
  const UINT align = Align == caCenter ? DT_CENTER : Align == caFar ? DT_RIGHT : DT_LEFT;
  DrawTextW(DC, FText.c_str(), int(FText.size()), &r, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT | align);
  return r;
}

void TSimplePara::Layout(HDC DC, int AWidth, int) {
  const RECT r = Measure(DC, AWidth - Px(IndentLeft) - Px(IndentRight));
  Width = r.right - r.left;
  Height = r.bottom - r.top;
}

void TSimplePara::CalcMinMax(HDC DC, bool) {
  // At a width of 2 the text breaks wherever it can, leaving the widest word. At 65535 it breaks
  // just at its own line ends, unless it is longer than that.
  const RECT narrow = Measure(DC, 2), wide = Measure(DC, 65535);
  MinWidth = narrow.right - narrow.left;
  MaxWidth = std::max<int>(wide.right - wide.left, MinWidth);
  MinWidth += Px(IndentLeft) + Px(IndentRight);
  MaxWidth += Px(IndentLeft) + Px(IndentRight);
}

void TSimplePara::Paint(HDC DC, int X, int Y) {
  TBlock::Paint(DC, X, Y);
  // The rectangle and the flags must match those in Layout, or the text would wrap differently
  // from what Height was computed for.
  RECT r{X + Left + Px(IndentLeft), Y + Top, X + Left + LastLayoutWidth - Px(IndentRight), Y + Top + Height};
  if (!IsRectVisible(DC, Grown(r, 1))) return;
  TFontSelection font(DC, Font);
  const UINT align = Align == caCenter ? DT_CENTER : Align == caFar ? DT_RIGHT : DT_LEFT;
  DrawTextW(DC, FText.c_str(), int(FText.size()), &r, DT_WORDBREAK | DT_NOPREFIX | align);
}

void TSpringBlock::Layout(HDC DC, int AWidth, int AHeight) {
  TBlock::Layout(DC, AWidth, AHeight);
  // Overrides the 8 pixels set by TBlock::Layout. The parent node measures with zero and hands out
  // the spare height afterwards.
  Height = 0;
}

void TSpringBlock::CalcMinMax(HDC, bool) { MinWidth = 0, MaxWidth = 0; }

// ---------------------------------------------------------------- TParagraph

RECT TInlineBox::Rect() const {
  // The last box of a line leaves out its trailing spaces. Others use the hit width, which for the
  // last prefix box also covers the gap up to the text.
  const int w = LastInLine ? ContentWidth : HitTestWidth;
  return RECT{PosX, BaseLineY - Ascent, PosX + w, BaseLineY + Descent};
}

TParagraph::TParagraph(TBlockNode* AParent) : TBlock(AParent) {}

TParagraph::~TParagraph() {
  std::vector<TInlineElement*> runs;
  runs.swap(FRuns);
  for (TInlineElement* r : runs) {
    r->FParagraph = nullptr;
    delete r;
  }
}

TInlineText* TParagraph::Add(const String& Text, bool AsPrefix) { return new TInlineText(this, Text, AsPrefix); }

void TParagraph::Clear() {
  std::vector<TInlineElement*> runs;
  runs.swap(FRuns);
  for (TInlineElement* r : runs) {
    r->FParagraph = nullptr;
    if (FFlow && FFlow->InEvent()) {
      // An edit is detached at once, although freeing it waits until the event is over.
      if (auto* edit = dynamic_cast<TInlineEdit*>(r)) edit->Detach();
      FFlow->DeferFree(r);
    } else {
      delete r;
    }
  }
  InvalidateBoxes();
}

void TParagraph::InsertRun(TInlineElement* Run, bool AsPrefix) {
  // Prefix runs stay together at the front in the order they were added. Wrap and Layout look for
  // prefix boxes just at the start of a line and depend on this.
  if (AsPrefix) {
    auto it = FRuns.begin();
    while (it != FRuns.end() && (*it)->InPrefix) ++it;
    FRuns.insert(it, Run);
  } else {
    FRuns.push_back(Run);
  }
  InvalidateBoxes();
}

void TParagraph::RemoveRun(TInlineElement* Run) {
  FRuns.erase(std::remove(FRuns.begin(), FRuns.end(), Run), FRuns.end());
  InvalidateBoxes();
}

// For changes to the runs or their text: the break positions must be worked out anew.
// InvalidateMeasure keeps the boxes and drops just their sizes. Both set WrapWidth to 0, which
// makes hit testing, painting and control placement treat the lines as not laid out.
void TParagraph::InvalidateBoxes() {
  BoxesValid = false;
  BoxesMeasured = false;
  WrapWidth = 0;
  InvalidateMinMax();
}

void TParagraph::InvalidateMeasure() {
  BoxesMeasured = false;
  WrapWidth = 0;
  InvalidateMinMax();
}

void TParagraph::BuildBoxes() {
  Boxes.clear();
  Lines.clear();
  WrapWidth = 0;
  // The visible runs are analysed as one text, because a break between two runs depends on the
  // characters on both sides. A word whose halves are in different runs stays in one piece.
  std::vector<TCharBreakInfo> chars;
  // Each object stands in the text as U+FFFC with the break class it asks
  // for (a button breaks around itself, a spacer as a space).
  std::vector<std::pair<size_t, uint8_t>> objectClasses;
  for (TInlineElement* r : FRuns) {
    if (!r->Visible()) continue;
    if (auto* t = dynamic_cast<TInlineText*>(r)) {
      for (char16_t c : t->Text()) chars.push_back(TCharBreakInfo{uint16_t(c), 0, 0});
    } else {
      auto* o = dynamic_cast<TInlineObject*>(r);
      objectClasses.emplace_back(chars.size(), o ? o->BreakClass() : uint8_t(lbAL));
      chars.push_back(TCharBreakInfo{0xFFFC, 0, 0});
    }
  }
  ClassifyLineBreaks(chars.data(), int(chars.size()));
  // The classes asked for by objects must go in after classification, which would overwrite them,
  // and before the breaks are computed from them.
  for (const auto& [at, cls] : objectClasses) chars[at].CharClass = cls;
  ComputeLineBreaks(chars.data(), int(chars.size()));
  auto styleOf = [](uint8_t code) {
    if (code == EXPLICIT_BREAK) return bsForced;
    if (code == PROHIBITED_BREAK || code == COMBINING_PROHIBITED_BREAK) return bsProhibited;
    return bsOptional;
  };
  auto isSpaceLike = [](uint8_t cls) {
    return cls == lbSP || cls == lbBK || cls == lbCR || cls == lbLF || cls == lbNL || cls == lbCB;
  };
  // Index in chars of the current run's first character. This loop has to skip the same runs as
  // the first one, or later runs would read the wrong break codes.
  size_t pos = 0;
  for (TInlineElement* r : FRuns) {
    r->FirstBoxIndex = r->LastBoxIndex = -1;
    if (!r->Visible()) continue;
    if (auto* t = dynamic_cast<TInlineText*>(r)) {
      const int n = int(t->Text().size());
      int start = 0;
      for (int i = 0; i < n; ++i) {
        const uint8_t code = chars[pos + size_t(i)].BreakCode;
        // A shortened text, or one kept whole, is one box: it never breaks inside.
        if ((t->Shorten() || t->KeepWhole()) && i != n - 1) continue;
        if (code == PROHIBITED_BREAK || code == COMBINING_PROHIBITED_BREAK) {
          // A box also closes at the end of its run when no break is allowed there. It is then
          // marked bsProhibited, and Wrap keeps it on one line with the next box.
          if (i != n - 1) continue;
        }
        TInlineBox box;
        box.Run = r;
        box.FirstChar = start;
        box.TotalChars = i + 1 - start;
        box.ContentChars = 0;
        // ContentChars reaches to the last character that is not a space or line end: "ab"
        // followed by two spaces has 4 characters in total and 2 of content. A box of spaces alone
        // has 0.
        for (int k = start; k <= i; ++k)
          if (!isSpaceLike(chars[pos + size_t(k)].CharClass)) box.ContentChars = k + 1 - start;
        box.BreakStyle = r->InPrefix ? bsProhibited : styleOf(code);
        if (r->FirstBoxIndex < 0) r->FirstBoxIndex = int(Boxes.size());
        r->LastBoxIndex = int(Boxes.size());
        Boxes.push_back(box);
        start = i + 1;
      }
      pos += size_t(n);
    } else {
      TInlineBox box;
      box.Run = r;
      box.BreakStyle = r->InPrefix ? bsProhibited : styleOf(chars[pos].BreakCode);
      r->FirstBoxIndex = r->LastBoxIndex = int(Boxes.size());
      Boxes.push_back(box);
      ++pos;
    }
  }
  BoxesValid = true;
  BoxesMeasured = false;
}

void TParagraph::MeasureBoxes(HDC DC) {
  if (!BoxesValid) BuildBoxes();
  TFontSelection font(DC, Font);
  TEXTMETRICW baseTm{};
  GetTextMetricsW(DC, &baseTm);
  for (TInlineElement* r : FRuns) {
    if (r->FirstBoxIndex < 0) continue;
    if (auto* t = dynamic_cast<TInlineText*>(r)) {
      TFontSelection runFont(DC, t->Font);
      TEXTMETRICW tm{};
      GetTextMetricsW(DC, &tm);
      const char16_t* text = t->Text().c_str();
      for (int i = r->FirstBoxIndex; i <= r->LastBoxIndex; ++i) {
        TInlineBox& b = Boxes[size_t(i)];
        SIZE total{}, content{};
        GetTextExtentPoint32W(DC, text + b.FirstChar, b.TotalChars, &total);
        if (b.ContentChars == b.TotalChars) content = total;
        else GetTextExtentPoint32W(DC, text + b.FirstChar, b.ContentChars, &content);
        // The natural widths are kept beside the current ones because Wrap may shorten a box and
        // has to start from the full size each time.
        b.TotalWidth = b.NaturalTotalWidth = total.cx;
        b.ContentWidth = b.NaturalContentWidth = content.cx;
        b.Ascent = tm.tmAscent;
        b.Descent = tm.tmDescent;
        // Zero marks a box that may not be cut; LastShortenable tests for it.
        b.ShortestWidth = 0;
        if (t->Shorten() && b.ContentChars > 0) {
          // One character (a surrogate pair whole) and the ellipsis.
          const int first = b.ContentChars > 1 && IsHighSurrogate(text[b.FirstChar]) ? 2 : 1;
          SIZE head{}, dots{};
          GetTextExtentPoint32W(DC, text + b.FirstChar, first, &head);
          GetTextExtentPoint32W(DC, kShortenedEnd, int(std::char_traits<char16_t>::length(kShortenedEnd)), &dots);
          // A very short text may be narrower than one character with the ellipsis. Its natural
          // width is then the lower bound, so cutting cannot make it wider.
          b.ShortestWidth = std::min<int>(head.cx + dots.cx, b.NaturalContentWidth);
        }
      }
    } else if (auto* o = dynamic_cast<TInlineObject*>(r)) {
      TInlineBox& b = Boxes[size_t(r->FirstBoxIndex)];
      int w = 0, a = 0, d = 0;
      o->Measure(DC, w, a, d);
      b.TotalWidth = b.NaturalTotalWidth = w;
      // A spacer ending a line is trailing space: it neither counts toward
      // the fit nor widens the line (a bullet in the prefix keeps its room).
      b.ContentWidth = b.NaturalContentWidth = !r->InPrefix && o->BreakClass() == lbSP ? 0 : w;
      b.Ascent = a, b.Descent = d;
    }
  }
  BoxesMeasured = true;
  WrapWidth = 0;
}

// The last box among [From, To] that may be cut short; -1 when none.
int TParagraph::LastShortenable(int From, int To) const {
  for (int k = To; k >= From; --k)
    if (Boxes[size_t(k)].ShortestWidth > 0) return k;
  return -1;
}

// Cuts the text of box K by up to Excess pixels, no narrower than its
// shortest; the pixels it gave.
int TParagraph::ShortenBox(int K, int Excess) {
  TInlineBox& b = Boxes[size_t(K)];
  // With a content width of 100, a shortest width of 30 and an excess of 80, the content becomes
  // 30 and 70 pixels are given. The trailing space stays part of TotalWidth.
  const int content = std::max(b.ShortestWidth, b.ContentWidth - Excess);
  const int give = std::max(0, b.ContentWidth - content);
  b.ContentWidth -= give;
  b.TotalWidth -= give;
  b.Shortened = b.ContentWidth < b.NaturalContentWidth;
  return give;
}

void TParagraph::Wrap(int W) {
  Lines.clear();
  for (TInlineBox& b : Boxes) {
    // Undoes the previous wrap. CalcMinMax wraps at 2 pixels, which cuts every text that can be
    // cut, and that must not carry over into the real layout.
    b.LastInLine = false;
    b.Shortened = false;
    b.TotalWidth = b.NaturalTotalWidth;
    b.ContentWidth = b.NaturalContentWidth;
  }
  const int n = int(Boxes.size());
  const int prefix = std::max(Px(PrefixWidth) + PrefixPixels, 0);
  auto isPrefix = [&](int k) { return Boxes[size_t(k)].Run->InPrefix; };
  int paraWidth = 0;
  int i = 0;
  bool first = true;
  while (i < n) {
    const int limit = W - (first ? Px(IndentFirst) : 0);
    // The width used so far includes the prefix column even on lines without prefix boxes, which
    // gives the hanging indent. A bullet of 8 pixels in a column of 20 counts as 20 before the
    // text is added.
    int a = Boxes[size_t(i)].TotalWidth;
    if (!isPrefix(i)) a += prefix;
    else if (i + 1 < n && !isPrefix(i + 1)) a = std::max(a, prefix);
    int j = i;
    // The line takes this unbreakable chain even if it is too wide. So each line holds at least
    // one box and the outer loop comes to an end.
    while (Boxes[size_t(j)].BreakStyle == bsProhibited && j + 1 < n) {
      ++j;
      if (isPrefix(j - 1) && !isPrefix(j)) a = std::max(a, prefix);
      a += Boxes[size_t(j)].TotalWidth;
    }
    // What starts the line and cannot be parted with may still be cut short.
    bool full = false;
    // Space trailing after the last box may hang over the edge: a total of 60 with 55 of content
    // exceeds a limit of 50 by 5, not by 10.
    const int over = a - (Boxes[size_t(j)].TotalWidth - Boxes[size_t(j)].ContentWidth) - limit;
    if (const int s = LastShortenable(i, j); over > 0 && s >= 0) {
      a -= ShortenBox(s, over);
      full = true;
    }
    if (!full && Boxes[size_t(j)].BreakStyle != bsForced) {
      while (j + 1 < n) {
        // The next candidate is again a whole unbreakable chain. Its last box counts with its
        // content width for the fit, but with its total width once accepted. At limit 100 with 60
        // used, a word of 40 plus 5 of space fits and brings a to 105.
        int k = j + 1, chain = 0, chainTotal = 0;
        while (Boxes[size_t(k)].BreakStyle == bsProhibited && k + 1 < n) {
          chain += Boxes[size_t(k)].TotalWidth;
          ++k;
        }
        chainTotal = chain + Boxes[size_t(k)].TotalWidth;
        chain += Boxes[size_t(k)].ContentWidth;
        if (a + chain > limit) {
          // A text that may be cut short takes the rest of the line when
          // that leaves it its shortest; nothing else follows on the line.
          const int s = LastShortenable(j + 1, k);
          // With 60 used, a chain of 70 that can shrink to 20 and a limit of 100, the least
          // possible is 80. The text is therefore taken and cut by 30.
          if (s < 0 || a + chain - (Boxes[size_t(s)].ContentWidth - Boxes[size_t(s)].ShortestWidth) > limit) break;
          ShortenBox(s, a + chain - limit);
          j = k;
          break;
        }
        a += chainTotal;
        j = k;
        if (Boxes[size_t(j)].BreakStyle == bsForced) break;
      }
    }
    Boxes[size_t(j)].LastInLine = true;
    TLineInfo line;
    line.FirstBoxIndex = i, line.LastBoxIndex = j;
    // The line's width is summed anew because cuts and the final trailing space change it. The
    // prefix column is included, so alignment moves prefix and text together.
    int w = isPrefix(i) ? 0 : prefix;
    for (int k = i; k <= j; ++k) {
      const TInlineBox& b = Boxes[size_t(k)];
      line.MaxAscent = std::max(line.MaxAscent, b.Ascent);
      line.MaxDescent = std::max(line.MaxDescent, b.Descent);
      w += k == j ? b.ContentWidth : b.TotalWidth;
      if (isPrefix(k) && (k == j || !isPrefix(k + 1))) w = std::max(w, prefix);
    }
    line.ContentWidth = w;
    // An unbreakable line may exceed W, and its real width is recorded. CalcMinMax relies on this
    // to read the minimum width after wrapping at 2.
    paraWidth = std::max(paraWidth, w + Px(IndentLeft) + Px(IndentRight) + (first ? Px(IndentFirst) : 0));
    Lines.push_back(line);
    i = j + 1;
    first = false;
  }
  Width = paraWidth;
  WrapWidth = W;
}

void TParagraph::Layout(HDC DC, int AWidth, int) {
  Width = 8, Height = 8;
  if (!BoxesValid || !BoxesMeasured) MeasureBoxes(DC);
  // The lower limit of 2 keeps WrapWidth positive when the indents use up the whole width, since
  // zero would mean not laid out.
  Wrap(std::max(AWidth - Px(IndentLeft) - Px(IndentRight), 2));
  if (Lines.empty()) {
    Height = 8;
    return;
  }
  const int prefix = std::max(Px(PrefixWidth) + PrefixPixels, 0);
  int y = Px(PaddingTop);
  for (size_t li = 0; li < Lines.size(); ++li) {
    TLineInfo& line = Lines[li];
    int x = Px(IndentLeft) + (li == 0 ? Px(IndentFirst) : 0);
    // For a width of 200, a start at 20 and 100 of content, the line begins at (200 + 20 - 100) /
    // 2 = 60. A line too wide for the space starts at its indent instead of left of it.
    if (Align == caCenter) x = std::max(x, (AWidth + x - line.ContentWidth) / 2);
    else if (Align == caFar) x = std::max(x, AWidth - line.ContentWidth);
    // Moves down to the baseline by the tallest ascent, and past the line by the deepest descent
    // further below. Boxes of different fonts thus share a baseline and lines do not overlap.
    y += line.MaxAscent;
    line.BaseLineY = y;
    int k = line.FirstBoxIndex;
    int prefixSum = 0, prefixEnd = k;
    while (prefixEnd <= line.LastBoxIndex && Boxes[size_t(prefixEnd)].Run->InPrefix)
      prefixSum += Boxes[size_t(prefixEnd++)].TotalWidth;
    if (prefixEnd > k) {
      const int column = std::max(prefix, prefixSum);
      int px = x;
      if (PrefixAlign == caCenter) px += (column - prefixSum) / 2;
      else if (PrefixAlign == caFar) px += column - prefixSum;
      for (; k < prefixEnd; ++k) {
        TInlineBox& b = Boxes[size_t(k)];
        b.PosX = px, b.BaseLineY = y, b.HitTestWidth = b.TotalWidth;
        px += b.TotalWidth;
        // The last prefix box is hit across the rest of the column. An 8 pixel bullet at the start
        // of a 20 pixel column gets a hit width of 20.
        if (k == prefixEnd - 1) b.HitTestWidth = x + column - b.PosX;
      }
      x += column;
    } else {
      x += prefix;
    }
    for (; k <= line.LastBoxIndex; ++k) {
      TInlineBox& b = Boxes[size_t(k)];
      b.PosX = x, b.BaseLineY = y, b.HitTestWidth = b.TotalWidth;
      x += b.TotalWidth;
    }
    y += line.MaxDescent;
  }
  Height = y + Px(PaddingBottom);
}

void TParagraph::CalcMinMax(HDC DC, bool Force) {
  if (Force || !BoxesValid || !BoxesMeasured) MeasureBoxes(DC);
  // The two trial wraps leave the narrowest and widest results in Width. They also overwrite Lines
  // and may cut boxes, so the positions from an earlier layout no longer apply.
  Wrap(2);
  MinWidth = Width;
  Wrap(65535);
  MaxWidth = Width;
  WrapWidth = 0;  // wrapped for measuring only: lay out again before use
}

TLayoutObject* TParagraph::HitTest(int X, int Y) {
  if (!TBlock::HitTest(X, Y)) return nullptr;
  if (WrapWidth > 0 && BoxesValid && BoxesMeasured) {
    const int x = X - Left, y = Y - Top;
    for (const TInlineBox& b : Boxes) {
      // Trailing spaces at a line's end do not hit their run; such points fall through to the
      // paragraph, as do points beside the lines.
      const int w = b.LastInLine ? b.ContentWidth : b.HitTestWidth;
      if (b.PosX <= x && x < b.PosX + w && b.BaseLineY - b.Ascent <= y && y < b.BaseLineY + b.Descent) return b.Run;
    }
  }
  return this;
}

bool TParagraph::GetLaidOutOrigin(int& X, int& Y) {
  return GetOrigin(X, Y) && WrapWidth > 0 && BoxesValid && BoxesMeasured;
}

void TParagraph::Paint(HDC DC, int X, int Y) {
  TBlock::Paint(DC, X, Y);
  const int x0 = X + Left, y0 = Y + Top;
  DrawFrame(DC, RECT{x0, y0, x0 + LastLayoutWidth, y0 + Height}, Frame);
  const RECT text = Grown(RECT{x0 + Px(IndentLeft), y0, x0 + LastLayoutWidth - Px(IndentRight), y0 + Height}, 1);
  if (!IsRectVisible(DC, text) || WrapWidth <= 0 || !BoxesValid || !BoxesMeasured) return;
  TFontSelection font(DC, Font);
  // TextOutW then takes the baseline as its y. DrawTextW and inline objects expect the caller's
  // alignment, so it is put back around them.
  const UINT oldAlign = SetTextAlign(DC, TA_BASELINE);
  TFlow* flow = FFlow;
  // The loop walks a copy, so that a change to FRuns made while an object paints does not
  // invalidate the iteration.
  const std::vector<TInlineElement*> runs = FRuns;
  for (TInlineElement* r : runs) {
    if (r->FirstBoxIndex < 0) continue;
    LAYOUT_ASSERT(r->LastBoxIndex < int(Boxes.size()));
    if (auto* t = dynamic_cast<TInlineText*>(r)) {
      const TFontAdjustment* adj = nullptr;
      if (t->Link() && flow) adj = t->Hot() && t->AllowHot ? &flow->HotLinkFontAdjustment : &flow->LinkFontAdjustment;
      TFontSelection runFont(DC, t->Font, adj);
      const char16_t* s = t->Text().c_str();
      if (t->Shorten() && Boxes[size_t(r->FirstBoxIndex)].Shortened) {
        // Cut short: the text in its box, ending in an ellipsis.
        const TInlineBox& b = Boxes[size_t(r->FirstBoxIndex)];
        RECT box{x0 + b.PosX, y0 + b.BaseLineY - b.Ascent, x0 + b.PosX + b.ContentWidth, y0 + b.BaseLineY + b.Descent};
        SetTextAlign(DC, oldAlign);
        DrawTextW(DC, s + b.FirstChar, b.ContentChars, &box, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SetTextAlign(DC, TA_BASELINE);
        continue;
      }
      // Boxes that follow each other on a line go out as one string.
      for (int i = r->FirstBoxIndex; i <= r->LastBoxIndex; ++i) {
        const int first = i;
        int count = 0;
        // Boxes join while the next one starts exactly where this one ends on the same baseline.
        // For "one ", "two " and "three " on one line the count is 4 + 4 + 5 = 13, the final space
        // being dropped.
        while (i < r->LastBoxIndex && !Boxes[size_t(i)].LastInLine &&
               Boxes[size_t(i + 1)].BaseLineY == Boxes[size_t(i)].BaseLineY &&
               Boxes[size_t(i + 1)].PosX == Boxes[size_t(i)].PosX + Boxes[size_t(i)].TotalWidth)
          count += Boxes[size_t(i++)].TotalChars;
        const TInlineBox& b = Boxes[size_t(i)];
        count += b.LastInLine ? b.ContentChars : b.TotalChars;
        const TInlineBox& a = Boxes[size_t(first)];
        if (count > 0) TextOutW(DC, x0 + a.PosX, y0 + a.BaseLineY, s + a.FirstChar, count);
      }
    } else if (auto* o = dynamic_cast<TInlineObject*>(r)) {
      const TInlineBox& b = Boxes[size_t(r->FirstBoxIndex)];
      o->Bounds = RECT{x0 + b.PosX, y0 + b.BaseLineY - b.Ascent, x0 + b.PosX + b.ContentWidth, y0 + b.BaseLineY + b.Descent};
      SetTextAlign(DC, oldAlign);
      o->Paint(DC, o->Bounds);
      SetTextAlign(DC, TA_BASELINE);
    }
  }
  SetTextAlign(DC, oldAlign);
}

void TParagraph::UpdateControls(int X, int Y, bool Hide) {
  // Uses the same conditions as Paint for a valid layout. Objects without a place get an empty
  // rectangle, so no window stays behind at an old position.
  const bool hidden = Hide || !FVisible || WrapWidth <= 0 || !BoxesValid || !BoxesMeasured;
  for (TInlineElement* r : FRuns) {
    auto* o = dynamic_cast<TInlineObject*>(r);
    if (!o) continue;
    if (hidden || r->FirstBoxIndex < 0) {
      o->PlaceWindow(RECT{0, 0, 0, 0});
      continue;
    }
    RECT rc = Boxes[size_t(r->FirstBoxIndex)].Rect();
    const int dx = X + Left, dy = Y + Top;
    rc.left += dx, rc.right += dx, rc.top += dy, rc.bottom += dy;
    o->PlaceWindow(rc);
  }
}

}  // namespace layout
