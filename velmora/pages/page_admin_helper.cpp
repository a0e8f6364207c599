#include "velmora/pages/page_admin_helper.h"

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/services/ws_users.h"

namespace velmora {

layout::TRichContentControl* CreateAdminContent(TBasePage* Page) {
  auto* content = new layout::TRichContentControl(Page);
  content->SetParent(Page);
  content->SetAlign(platform::vcl::TAlign::alClient);
  content->SetColor(static_cast<platform::vcl::TColor>(0xFFFFFF));
  content->Flow()->Padding = {16, 16, 16, 16};
  return content;
}

bool GrantAdminAccess(TBasePage* Page, int Group) {
  if (!Page->CheckAccess(Group, false)) {
    Page->ShowAccessDenied(
        typs::TranslateKeyFmt(u"[access]This feature is only available to users with access permissions \u201C%s\u201D.",
                              {GetUserGroupDescription(static_cast<uint8_t>(Group))}),
        true);
    return false;
  }
  Page->HideAccessDenied();
  return true;
}

void AddTitleInfoImage(layout::TParagraph* Title) {
  uni::TUniImageList* images = SharedImageLists().ProjectImagesMedium.get();
  if (!images) return;
  SetTitleIconPrefix(Title, images->ItemWidth());
  auto* image = new layout::TInlineImage(Title, images->ItemWidth(), images->ItemHeight(), true);
  image->SetImageList(images);
  image->SetImageIndex(images->FindIndex("info"));
}

TLongOperation::TLongOperation() { uni::BeginLongOperation(); }
TLongOperation::TLongOperation(const String& Message) { uni::BeginLongOperationWithMessage(Message); }
TLongOperation::~TLongOperation() { uni::EndLongOperation(); }

}  // namespace velmora
