// What the administration pages (categories, columns, revisions, reasons)
// build the same way: the white content, the access check, the title image
// and the busy cursor.
#pragma once

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "velmora/pages/page_base.h"

namespace layout {
class TParagraph;
}

namespace velmora {

// The white, padded content filling the page.
layout::TRichContentControl* CreateAdminContent(TBasePage* Page);

// Whether the signed-in user belongs to the group the page needs; when not,
// the page says so and offers to sign in, otherwise any such notice goes.
bool GrantAdminAccess(TBasePage* Page, int Group);

// The information image in front of a page's title.
void AddTitleInfoImage(layout::TParagraph* Title);

// The busy cursor for the lifetime of the object.
class TLongOperation {
 public:
  TLongOperation();
  explicit TLongOperation(const String& Message);  // the message is not shown
  ~TLongOperation();
  TLongOperation(const TLongOperation&) = delete;
  TLongOperation& operator=(const TLongOperation&) = delete;
};

}  // namespace velmora
