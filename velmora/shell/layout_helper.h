// The routines that give every page the same look when it builds rich
// content in code: titles, section headers, key/value rows, inline push
// buttons, a tinted information box and framed thumbnails of part images.
#pragma once

#include <memory>

#include "libs/g32/g32_pixmaps.h"
#include "libs/layoutengine/src/layout_blocks.h"
#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_table.h"

namespace velmora {

using platform::rtl::String;

// An inline image that owns a picture and paints it scaled into a frame.
class TInlineThumbnail : public layout::TInlineImage {
 public:
  // A width or height of 0 or less takes the picture's own size.
  // The size is in pixels at 96 DPI, grown to the density of the content.
  TInlineThumbnail(layout::TParagraph* AParagraph, int AHeight, int AWidth, std::unique_ptr<g32::TG32Pixmap> APixmap);
  void Measure(platform::win::HDC DC, int& Width, int& Ascent, int& Descent) override;
  void Paint(platform::win::HDC DC, const platform::win::RECT& Rect) override;
  g32::TG32Pixmap* Pixmap() const { return FPixmap.get(); }

 private:
  std::unique_ptr<g32::TG32Pixmap> FPixmap;
};

// A link that carries the identifier of the part image its thumbnail shows.
class TInlineThumbnailLink : public layout::TLink {
 public:
  using TLink::TLink;
  int32_t ImageId = 0;
};

layout::TSimplePara* CreateTitleSimplePara(layout::TBlockNode* Parent, const String& Text);
layout::TParagraph* CreateTitleParagraph(layout::TBlockNode* Parent, const String& Text);
// Makes room before the title's text for an icon IconWidth pixels wide (in
// the pixels of the title's content) and a gap of 10 pixels at 96 DPI,
// grown to the content's density whenever it is laid out.
void SetTitleIconPrefix(layout::TParagraph* Title, int IconWidth);
layout::TParagraph* CreateSectionHeader(layout::TBlockNode* Parent, const String& Text);
layout::TTableRow* CreateKeyValueRow(layout::TTableSection* Section, const String& Key, const String& Value, bool Bold);
layout::TInlineButton* CreateInlineButton(layout::TParagraph* Paragraph, const String& Caption, int MinWidth,
                                          const platform::vcl::TNotifyEvent& OnClick);
layout::TInlineButton* CreateInlineImageButton(layout::TParagraph* Paragraph, const String& Caption,
                                               uni::TUniImageList* Images, int MinWidth, const std::string& ImageName,
                                               const platform::vcl::TNotifyEvent& OnClick);
layout::TParagraph* CreateInfoBox(layout::TFlow* Flow, const String& Text, platform::win::COLORREF Color);
// The large lock, centred, that heads what is shown to a user who may not
// see a page or must sign in first.
layout::TParagraph* CreateLockParagraph(layout::TFlow* Flow);
// 52 pixels high and at most 76 wide; 52 x 52 for no or an empty picture.
platform::win::SIZE GetThumbnailSize(const g32::TG32Pixmap* Pixmap);

}  // namespace velmora
