#include "velmora/pages/page_reasons.h"

#include <tuple>

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "velmora/pages/page_admin_helper.h"
#include "velmora/pages/reasons_editor.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using platform::vcl::TAlign;
using platform::vcl::TObject;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

VELMORA_DEFINE_PAGE_CLASS(TReasonsPage, TBasePage)

namespace {

constexpr int kReasonsGroup = 4;  // template editing
constexpr platform::vcl::TColor kWhite = 0x00FFFFFF;

uni::TSidePanel* RowPanel(TBasePage* Page, uni::TSidePanel* Parent) {
  auto* p = new uni::TSidePanel(Page);
  p->SetParent(Parent);
  p->SetResizeable(false);
  p->SetAlign(TAlign::alTop);
  p->SetColor(kWhite);
  return p;
}

TEditorPanel* ListPanel(TBasePage* Page, uni::TSidePanel* Parent, uint8_t Type) {
  auto* p = new TEditorPanel(Page, Type);
  p->SetParent(Parent);
  p->SetResizeable(false);
  p->SetAlign(TAlign::alLeft);
  p->SetShowCaption(true);
  const String decision = TranslateKey(Type == 1 || Type == 3 ? u"[decision]{adjective}Passed"
                                                               : u"[decision]{adjective}Failed");
  const String kind = TranslateKey(Type <= 2 ? u"[noun]Spot Welds" : u"[noun]Adhesive Bonds");
  p->SetText(TranslateKeyFmt(u"Reasons for the decision \u201C%s\u201D (%s)", {decision, kind}));
  return p;
}

}  // namespace

void TReasonsPage::Build() {
  FContent = new uni::TSidePanel(this);
  FContent->SetParent(this);
  FContent->SetAlign(TAlign::alClient);
  FContent->SetColor(kWhite);
  FContent->OnResize = [this](TObject*) { ArrangePanels(); };
  FWeldContent = RowPanel(this, FContent);
  FWeldPassPanel = ListPanel(this, FWeldContent, 1);
  FWeldFailPanel = ListPanel(this, FWeldContent, 2);
  FBondContent = RowPanel(this, FContent);
  FBondContent->SetTop(FWeldContent->Top() + FWeldContent->Height());  // stacked below the weld row
  FBondPassPanel = ListPanel(this, FBondContent, 3);
  FBondFailPanel = ListPanel(this, FBondContent, 4);
  FBondFailPanel->SetLeft(FBondPassPanel->Left() + FBondPassPanel->Width());
  FWeldFailPanel->SetLeft(FWeldPassPanel->Left() + FWeldPassPanel->Width());
  ArrangePanels();
}

void TReasonsPage::ArrangePanels() {
  if (!FBondFailPanel) return;  // still being built
  FContent->UpdateSize();
  const int h = FContent->Height();
  FWeldContent->SetHeight(h / 2);
  FBondContent->SetHeight(h / 2 + h % 2);
  for (auto [row, pass, fail] : {std::tuple{FWeldContent, FWeldPassPanel, FWeldFailPanel},
                                 std::tuple{FBondContent, FBondPassPanel, FBondFailPanel}}) {
    const int w = row->Width();
    pass->SetWidth(w / 2);
    fail->SetWidth(w / 2 + w % 2);
  }
}

void TReasonsPage::Populate() {
  TBasePage::Populate();
  if (!GrantAdminAccess(this, kReasonsGroup)) return;
  for (TEditorPanel* p : {FWeldPassPanel, FWeldFailPanel, FBondPassPanel, FBondFailPanel}) {
    p->FListBox->Populate();
    p->UpdateButtons();
  }
}

void TReasonsPage::LoggedInUserChanged() {
  TBasePage::LoggedInUserChanged();
  Populate();
}

}  // namespace velmora
