#include "velmora/pages/page_products.h"

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_accel.h"
#include "libs/uni/src/uni_baritems.h"
#include "platform/rtl/rtl_convert.h"
#include "velmora/pages/dlg_part.h"
#include "velmora/pages/page_admin_helper.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_part.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/ws_products.h"
#include "velmora/services/ws_users.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/shell/nav_tree.h"

namespace velmora {

using namespace layout;
using namespace platform::vcl;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

VELMORA_DEFINE_PAGE_CLASS(TProductsPage, TBasePage)

void TProductsPage::Build() { FContent = CreateAdminContent(this); }

void TProductsPage::Populate() {
  TBasePage::Populate();
  ShowProducts();
}

void TProductsPage::LoggedInUserChanged() {
  TBasePage::LoggedInUserChanged();
  ShowProducts();
}

void TProductsPage::PopulateEditMenu(uni::TUBCustomItem* AEditItem) {
  TBasePage::PopulateEditMenu(AEditItem);
  AddProductMenuItem(AEditItem, TranslateKey(u"Create Group"),
                     uni::MakeKeyAccelerator(uni::modCtrl | uni::modShift, 'N'),
                     [this] { HandleCreateGroupClicked(this); });
  AddProductMenuItem(AEditItem, TranslateKey(u"Create Part"), uni::MakeKeyAccelerator(uni::modCtrl, 'N'),
                     [this] { HandleCreatePartClicked(this); });
}

void TProductsPage::ExecuteKeyDownHandler(TMessage& AMessage) {
  TBasePage::ExecuteKeyDownHandler(AMessage);
  if (Retired()) return;
  const uint16_t key = FDefferedKey;
  const TShiftState shift = FDefferedShift;
  if (key == 'N' && shift == ssCtrl) HandleCreatePartClicked(this);
  if (key == 'N' && shift == (ssCtrl | ssShift)) HandleCreateGroupClicked(this);
  if (key == 'I' && shift == (ssCtrl | ssShift)) HandleImportClicked(this);
}

void TProductsPage::ShowProducts() {
  if (!FContent) return;
  TFlow* flow = FContent->Flow();
  flow->Clear();
  if (HasProductRight()) {
    HideAccessDenied();
    AddProductTitle(flow, TranslateKey(u"[noun]Products"), "part folder");

    CreateSectionHeader(flow, TranslateKey(u"[noun]Actions"));
    uni::TUniImageList* tools = SharedImageLists().ToolbarImagesSmall.get();
    TParagraph* p = flow->CreateParagraph();
    auto button = [&](const String& Caption, int MinWidth, const char* Icon, TNotifyEvent OnClick) {
      TInlineButton* b = CreateInlineButton(p, Caption, MinWidth, OnClick);
      if (tools) {
        b->SetImageList(tools);
        b->SetImageIndex(tools->FindIndex(Icon));
      }
      b->SetMaxWidthDLU(160);
    };
    button(TranslateKey(u"Create Group") + u"...", 50, "folder plus",
           [this](TObject* s) { HandleCreateGroupClicked(s); });
    (new TInlineStub(p))->SetWidth(4);
    button(TranslateKey(u"Create Part") + u"...", 50, "part plus", [this](TObject* s) { HandleCreatePartClicked(s); });
    (new TInlineStub(p))->SetWidth(4);
    button(TranslateKey(u"[action]Import") + u" (XML)...", 100, "inspection import",
           [this](TObject* s) { HandleImportClicked(s); });

    TProductSummary summary;
    GetSummary(summary);
    CreateSectionHeader(flow, TranslateKey(u"[noun]Details"));
    TTable* table = flow->CreateTable();
    auto row = [&](const String& Key, int32_t Value) {
      CreateKeyValueRow(table->Body(), Key, platform::rtl::IntToStr(Value), false);
    };
    row(TranslateKey(u"{prompt}Groups:"), summary.NumGroups);
    if (summary.NumParts > 0) row(TranslateKey(u"[noun]Parts") + u":", summary.NumParts);
    row(TranslateKey(u"{prompt}Spot welds:"), summary.NumWelds);
    row(TranslateKey(u"{prompt}Adhesive bonds:"), summary.NumBonds);
    row(TranslateKey(u"{prompt}Images:"), summary.NumImages);
    row(TranslateKey(u"{prompt}Inspection routes:"), summary.NumRoutes);
  } else {
    ShowAccessDenied(ProductAccessText(), true);
  }
  FContent->InvalidateLayout();
}

void TProductsPage::HandleCreateGroupClicked(TObject*) {
  if (!CheckAccess(kProductEditors, true)) return;
  std::vector<String> names = NavNode() ? NavNode()->GetEntityNames(u"TGroupPage") : std::vector<String>();
  const int32_t id = TGroupPage::CreateGroup(0, names);
  NotifyProductIndexChanged();
  SelectNavNode(TGroupPage::Class(), id);
}

void TProductsPage::HandleCreatePartClicked(TObject*) {
  if (!CheckAccess(kProductEditors, true)) return;
  TPartPage::CreatePart(this, 0);
}

void TProductsPage::HandleImportClicked(TObject*) {
  if (!CheckAccess(kProductEditors, true)) return;
  ImportPartXml(this, -1);
}

}  // namespace velmora
