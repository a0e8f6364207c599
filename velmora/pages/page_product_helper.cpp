#include "velmora/pages/page_product_helper.h"

#include "libs/layoutengine/src/layout_blocks.h"
#include "libs/layoutengine/src/layout_inline.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_baritems.h"
#include "velmora/services/dm_images.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_users.h"
#include "velmora/shell/globals.h"

namespace velmora {

namespace {
constexpr int kBlankThumbnail = 52;
}  // namespace

bool HasProductRight() {
  TUser* user = GetSignedInUser();
  return user && user->IsMemberOf(kProductEditors);
}

String ProductAccessText() {
  const String group = GetWebService() ? GetUserGroupDescription(kProductEditors) : String();
  return typs::TranslateKeyFmt(u"[access]This feature is only available to users with access permissions “%s”.",
                               {group});
}

layout::TParagraph* AddProductTitle(layout::TFlow* Flow, const String& Name, const char* IconName) {
  layout::TParagraph* title = CreateTitleParagraph(Flow, Name);
  // A long name is cut short on its one line (whole in the hint), so that
  // the page never scrolls sideways for it.
  if (title->RunCount() > 0)
    if (auto* text = dynamic_cast<layout::TInlineText*>(title->Runs(0))) text->SetShorten(true);
  uni::TUniImageList* large = SharedImageLists().ProjectImagesMedium.get();
  SetTitleIconPrefix(title, large ? large->ItemWidth() : 32);
  auto* icon = new layout::TInlineImage(title, large ? large->ItemWidth() : 32, large ? large->ItemHeight() : 32, true);
  if (large) {
    icon->SetImageList(large);
    icon->SetImageIndex(large->FindIndex(IconName));
  }
  return title;
}

void AddProductAccessLine(layout::TFlow* Flow) {
  Flow->CreateSimplePara(ProductAccessText())->Align = layout::caCenter;
}

void RaisePartNotRead(const String& Name) {
  throw EPartUpdateFailed(typs::TranslateKeyFmt(u"The part “%s” could not be read.", {Name}));
}

void RaiseGroupNotRead(const String& Name) {
  throw EGroupUpdateFailed(typs::TranslateKeyFmt(u"The group “%s” could not be read.", {Name}));
}

uni::TUBItem* AddProductMenuItem(uni::TUBCustomItem* Parent, const String& Caption, uni::TAccelerator Accel,
                                 std::function<void()> Action) {
  auto* item = new uni::TUBItem(Parent, -1, Caption);
  item->SetAccelerator(Accel);
  item->OnClick = [Action = std::move(Action)](platform::vcl::TObject*) { Action(); };
  return item;
}

std::unique_ptr<g32::TG32Pixmap> DecodeThumbnailOrBlank(const TImageIndex& Image) {
  std::unique_ptr<g32::TG32Pixmap> pixmap;
  try {
    pixmap = DecodePackedThumbnail(Image.Thumbnail);
  } catch (const platform::rtl::Exception&) {
    pixmap.reset();
  }
  if (!pixmap || pixmap->Empty()) {
    pixmap = std::make_unique<g32::TG32Pixmap>(kBlankThumbnail, kBlankThumbnail);
    pixmap->ClearARGB(0xFFFFFFFF);
  }
  return pixmap;
}

TInlineThumbnail* AddImageThumbnail(layout::TParagraph* Row, const TImageIndex& Image, TInlineThumbnailLink* Link) {
  std::unique_ptr<g32::TG32Pixmap> pixmap = DecodeThumbnailOrBlank(Image);
  const platform::win::SIZE size = GetThumbnailSize(pixmap.get());
  auto* thumb = new TInlineThumbnail(Row, size.cy, size.cx, std::move(pixmap));
  Link->ImageId = Image.Id;
  thumb->SetLink(Link);
  Row->Add(u"\u200B");
  return thumb;
}

}  // namespace velmora
