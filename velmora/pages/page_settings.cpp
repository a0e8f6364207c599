#include "velmora/pages/page_settings.h"

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/translation.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_location_categories.h"
#include "velmora/pages/page_location_columns.h"
#include "velmora/pages/page_reasons.h"

namespace velmora {

using namespace layout;
using typs::TranslateKey;

VELMORA_DEFINE_PAGE_CLASS(TSettingsPage, TLandingPage)

void TSettingsPage::Build() {
  FContent = new TRichContentControl(this);
  FContent->SetParent(this);
  FContent->SetAlign(platform::vcl::TAlign::alClient);
  FContent->SetColor(static_cast<platform::vcl::TColor>(0xFFFFFF));
  TFlow* flow = FContent->Flow();
  flow->Padding = {16, 16, 16, 16};
  uni::TUniImageList* images = SharedImageLists().ProjectImagesMedium.get();
  auto indexOf = [images](const char* name) { return images ? images->FindIndex(name) : -1; };
  TParagraph* title = CreateTitleParagraph(flow, TranslateKey(u"[noun]Settings"));
  if (images) {
    SetTitleIconPrefix(title, images->ItemWidth());
    auto* image = new TInlineImage(title, images->ItemWidth(), images->ItemHeight(), true);
    image->SetImageList(images);
    image->SetImageIndex(indexOf("settings"));
  }
  TTable* table = flow->CreateTable();
  AddPageLinkRow(flow, table->Body(), TranslateKey(u"[noun]Columns"),
                 TranslateKey(u"Controlling the visibility of columns in the Part table view"), indexOf("info-white"),
                 TLocationColumnsPage::Class());
  AddPageLinkRow(flow, table->Body(), TranslateKey(u"[noun]Categories of Joints"),
                 TranslateKey(u"Categories to classify the joints based on their purpose and importance"),
                 indexOf("info-white"), TLocationCategoriesPage::Class());
  AddPageLinkRow(flow, table->Body(), TranslateKey(u"[noun]Decision Reasons"),
                 TranslateKey(u"A list of predefined reasons for accepting or rejecting the outcome of a measurement"),
                 indexOf("decisions-white"), TReasonsPage::Class());
  AddPageLinkRow(flow, table->Body(), TranslateKey(u"[noun]Algorithm Presets"),
                 TranslateKey(u"Configure custom algorithm presets to optimize measurement quality"),
                 indexOf("info-white"), TAlgorithmPresetsPage::Class());
}

}  // namespace velmora
