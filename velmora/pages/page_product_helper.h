// What the products, group and part pages build the same way: the right to
// edit products, the title with its large icon, the line that tells a user
// without the right what it takes, the Edit menu's items and the image
// thumbnails of a part.
#pragma once

#include <functional>
#include <memory>

#include "libs/g32/g32_pixmaps.h"
#include "libs/uni/src/uni_accel.h"
#include "velmora/pages/page_base.h"
#include "velmora/services/dm_parts.h"
#include "velmora/shell/layout_helper.h"

namespace uni {
class TUBCustomItem;
class TUBItem;
}  // namespace uni

namespace velmora {

// The user group whose members edit products.
constexpr int kProductEditors = 4;

// A user is signed in who may edit products (never asks).
bool HasProductRight();

// "This feature is only available to users with access permissions ...",
// naming the product editors' group.
String ProductAccessText();

// The page's title: the name, with the large project icon of that name in
// the prefix column before it.
layout::TParagraph* AddProductTitle(layout::TFlow* Flow, const String& Name, const char* IconName);

// The centred line that stands for the Actions of a user without the right.
void AddProductAccessLine(layout::TFlow* Flow);

// A command on a part or group whose read the server refused: the user is
// told what could not be read (named as in the tree).
[[noreturn]] void RaisePartNotRead(const String& Name);
[[noreturn]] void RaiseGroupNotRead(const String& Name);

// An item of the Edit menu with its shortcut (0: none) that runs the action.
uni::TUBItem* AddProductMenuItem(uni::TUBCustomItem* Parent, const String& Caption, uni::TAccelerator Accel,
                                 std::function<void()> Action);

// A comment as the pages show it: its first lines (at most
// kCommentLinesShown, kCommentUnitsShown UTF-16 units in all), a word too
// long for a line broken with zero width spaces so that it wraps at the
// page's edge, and an ellipsis where it was cut. What is laid out and
// painted stays that small whatever the server holds. Cut, when given, says
// whether anything was left out.
constexpr int kCommentLinesShown = 8, kCommentUnitsShown = 800;
String CommentExcerpt(const String& Comment, bool* Cut = nullptr);

// The comment's excerpt in the paragraph and, when it was cut, a link after
// it, "Read the whole comment", that opens it in a reader.
void AddCommentExcerpt(layout::TParagraph* Para, const String& Comment);

// The comment in a read-only box that scrolls, as much of it as a comment
// can hold; what the server holds beyond that is told by its length.
void ShowCommentReader(const String& Comment);

// The picture of a packed thumbnail; a blank 52 x 52 one when the text does
// not decode, so that a damaged thumbnail still shows its link.
std::unique_ptr<g32::TG32Pixmap> DecodeThumbnailOrBlank(const TImageIndex& Image);

// The image's thumbnail at its size, linked, and a zero width space after
// it so that a row of thumbnails can wrap.
TInlineThumbnail* AddImageThumbnail(layout::TParagraph* Row, const TImageIndex& Image, TInlineThumbnailLink* Link);

}  // namespace velmora
