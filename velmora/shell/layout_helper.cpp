/*
 * Builds styled layout nodes under a parent, paragraph or flow that the caller passes in, and
 * hands each one back so that the caller can go on changing it. Text and colours are fixed at
 * creation. Thumbnails work in stages: GetThumbnailSize works out a size at 96 DPI,
 * TInlineThumbnail takes over the picture, Measure turns the size into the content's pixels, and
 * Paint shrinks the picture into whatever rectangle it is given. Nothing here keeps state between
 * calls except the picture inside a thumbnail.
 */
#include "velmora/shell/layout_helper.h"

#include <cmath>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_buffers.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_exception.h"
#include "velmora/shell/globals.h"

namespace velmora {

using namespace layout;
using platform::win::COLORREF;
using platform::win::HDC;
using platform::win::RECT;
using platform::win::SIZE;

// Scales to a height of 52 first and turns to the width limit only if the result is too wide. A
// 400 x 200 picture gives a width of 104, so it becomes 76 x 38; a 100 x 100 one stays at 52 x 52.
SIZE GetThumbnailSize(const g32::TG32Pixmap* Pixmap) {
  if (!Pixmap || Pixmap->Width() <= 0 || Pixmap->Height() <= 0) return SIZE{52, 52};
  const double w = Pixmap->Width(), h = Pixmap->Height();
  // Halves go to the even neighbour.
  int tw = static_cast<int>(std::nearbyint(w * 52 / h)), th = 52;
  // An exact 76.5 has already been rounded to the even 76, so testing for 77 catches every width
  // above the limit.
  if (tw >= 77) {
    tw = 76;
    th = static_cast<int>(std::nearbyint(h * 76 / w));
  }
  return SIZE{tw, th};
}

TInlineThumbnail::TInlineThumbnail(TParagraph* AParagraph, int AHeight, int AWidth,
                                   std::unique_ptr<g32::TG32Pixmap> APixmap)
    : TInlineImage(AParagraph, AWidth > 0 ? AWidth : (APixmap ? APixmap->Width() : 0),
                   AHeight > 0 ? AHeight : (APixmap ? APixmap->Height() : 0)) {
  // The base class has read the picture's size by now, so the pointer may only be moved here in
  // the body, not earlier. Paint uses the picture without a null check and relies on this
  // assertion.
  VELMORA_ASSERT(APixmap != nullptr, "TInlineThumbnail: Create APixmap is unassigned");
  FPixmap = std::move(APixmap);
}

void TInlineThumbnail::Measure(HDC DC, int& Width, int& Ascent, int& Descent) {
  // The base class gives the size at 96 DPI. Without a paragraph there is no density to scale by,
  // and that size stays.
  TInlineImage::Measure(DC, Width, Ascent, Descent);
  if (!Paragraph()) return;
  // The whole height is scaled once and the descent is what the ascent leaves of it, so rounding
  // the two parts separately can't change the total.
  const int height = Paragraph()->Px(Ascent + Descent);
  Width = Paragraph()->Px(Width);
  Ascent = Paragraph()->Px(Ascent);
  Descent = height - Ascent;
}

void TInlineThumbnail::Paint(HDC DC, const RECT& Rect) {
  // The frame keeps 1 pixel free at the sides and 2 above and below, and the picture lies 1 pixel
  // further in. A 76 x 52 rectangle thus leaves 72 x 46 for the picture.
  RECT r{Rect.left + 1, Rect.top + 2, Rect.right - 1, Rect.bottom - 2};
  uni::FrameRectColor(DC, r, 0xD0D0D0);
  r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || !platform::win::RectVisible(DC, &r)) return;
  // The buffer is borrowed and must go back on every path, also when drawing throws; hence the
  // catch block that releases it and throws on.
  g32::TG32Pixmap* scratch = g32::AcquireBitmapBuffer(w, h);
  if (!scratch) return;
  try {
    // The picture is stretched to fill the area in both directions; its proportions hold only as
    // far as the measured size kept them.
    g32::G32StretchBlt(scratch->RC, g32::TRect{0, 0, w, h}, FPixmap->RC, g32::sfLinearShrink,
                       g32::TRect{0, 0, FPixmap->Width(), FPixmap->Height()});
    g32::G32BltToDC(DC, r.left, r.top, g32::TRect{0, 0, w, h}, scratch->RC);
  } catch (...) {
    g32::ReleaseBitmapBuffer(scratch);
    throw;
  }
  g32::ReleaseBitmapBuffer(scratch);
}

// Uses the same font and spacing values as CreateTitleParagraph; change both together or titles
// will differ.
TSimplePara* CreateTitleSimplePara(TBlockNode* Parent, const String& Text) {
  TSimplePara* p = Parent->CreateSimplePara(Text);
  p->Font.Bold = 1;
  p->Font.Height = 200;
  p->SpaceAfter = 25;
  return p;
}

TParagraph* CreateTitleParagraph(TBlockNode* Parent, const String& Text) {
  TParagraph* p = Parent->CreateParagraph();
  p->Font.Bold = 1;
  p->Font.Height = 200;
  p->SpaceAfter = 25;
  // With an empty text the paragraph is returned without content, for the caller to fill.
  if (!Text.empty()) p->Add(Text);
  return p;
}

void SetTitleIconPrefix(TParagraph* Title, int IconWidth) {
  // The icon is already in the content's pixels; the gap is pixels at
  // 96 DPI, grown to the content's density when it is laid out.
  Title->PrefixPixels = IconWidth;
  Title->PrefixWidth = 10;
}

TParagraph* CreateSectionHeader(TBlockNode* Parent, const String& Text) {
  TParagraph* p = Parent->CreateParagraph();
  p->Font.Bold = 1;
  p->SpaceBefore = 15;
  p->SpaceAfter = 5;
  p->PaddingBottom = 2;
  p->Frame.BottomEdge.Setup(0x555555, 1);
  p->Add(Text);
  return p;
}

TTableRow* CreateKeyValueRow(TTableSection* Section, const String& Key, const String& Value, bool Bold) {
  TTableRow* row = Section->CreateRow();
  TTableCell* k = row->CreateCell();
  // The 5 pixels on the right separate the key, aligned to the far side, from the value. Bold
  // affects the key alone.
  k->Padding = RECT{0, 2, 5, 0};
  TSimplePara* kp = k->CreateSimplePara(Key);
  kp->Align = caFar;
  if (Bold) kp->Font.Bold = 1;
  TTableCell* v = row->CreateCell();
  v->Padding = RECT{0, 2, 0, 0};
  v->CreateSimplePara(Value);
  return row;
}

TInlineButton* CreateInlineButton(TParagraph* Paragraph, const String& Caption, int MinWidth,
                                  const platform::vcl::TNotifyEvent& OnClick) {
  auto* b = new TInlineButton(Paragraph, Caption);
  auto* link = new TLink(Paragraph->Flow());
  link->FOnClick = OnClick;
  b->SetLink(link);
  // The button may grow to twice its minimum, so 40 allows 40 to 80 units. With 0 or less neither
  // limit is set.
  if (MinWidth > 0) {
    b->SetMinWidthDLU(MinWidth);
    b->SetMaxWidthDLU(2 * MinWidth);
  }
  return b;
}

TInlineButton* CreateInlineImageButton(TParagraph* Paragraph, const String& Caption, uni::TUniImageList* Images,
                                       int MinWidth, const std::string& ImageName,
                                       const platform::vcl::TNotifyEvent& OnClick) {
  TInlineButton* b = CreateInlineButton(Paragraph, Caption, MinWidth, OnClick);
  if (Images) {
    b->SetImageList(Images);
    b->SetImageIndex(Images->FindIndex(ImageName));
  }
  return b;
}

TParagraph* CreateInfoBox(TFlow* Flow, const String& Text, COLORREF Color) {
  // A flow without a background colour has nothing to blend with, so white stands in. Fill and
  // frame both mix this background with Color and so follow the page's colours.
  const COLORREF back = Flow->BkColor == clNoneRef ? 0xFFFFFF : Flow->BkColor;
  TParagraph* p = Flow->CreateParagraph();
  p->Add(Text);
  p->Align = caCenter;
  p->SpaceBefore = 8;
  p->SpaceAfter = 8;
  p->PaddingTop = 8;
  p->PaddingBottom = 8;
  p->BkColor = uni::BlendColors(back, Color, 200);
  p->Frame.SetupFrame(uni::BlendColors(back, Color, 35), 1);
  return p;
}

TParagraph* CreateLockParagraph(TFlow* Flow) {
  TParagraph* p = Flow->CreateParagraph();
  p->Align = caCenter;
  p->PaddingTop = 20;
  p->PaddingBottom = 15;
  // The image is added even when there is no image list; it then has its size but no picture.
  auto* lock = new TInlineImage(p, 128, 128);
  if (uni::TUniImageList* images = SharedImageLists().LockImages.get()) {
    lock->SetImageList(images);
    lock->SetImageIndex(images->FindIndex("lock"));
  }
  return p;
}

}  // namespace velmora
