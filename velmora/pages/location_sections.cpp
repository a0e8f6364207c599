#include "velmora/pages/location_sections.h"

#include <cassert>

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/typs/verinfo.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/pages/page_base.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_route.h"
#include "velmora/services/service_globals.h"

namespace velmora {

using typs::TranslateKey;

TLocationPropertyTextWidget* AddFieldWidget(TPropBlock* ABlock, const char16_t* ACaption, StringView AField,
                                            int AValidator, int AMinWidth, int AMaxWidth, bool ACentered) {
  std::unique_ptr<TLocationValidator> validator;
  if (AValidator >= 0) validator = std::make_unique<TLocationValidator>(static_cast<TLocationFieldType>(AValidator));
  auto* w = new TLocationPropertyTextWidget(ABlock, ACaption ? TranslateKey(ACaption) : String(),
                                            std::move(validator), AField);
  w->SetMinWidth(ScaleToAppFont(AMinWidth));
  w->SetMaxWidth(ScaleToAppFont(AMaxWidth));
  if (ACentered) w->SetTextAlign(ptaCenter);
  return w;
}

TPropBlock* AddSectionBlock(TPropSection* ASection, const char16_t* ACaption, int ASpaceBefore, int ASpaceAfter) {
  auto* b = new TPropBlock(ASection, TranslateKey(ACaption));
  b->SetSpaceBefore(ASpaceBefore);
  b->SetSpaceAfter(ASpaceAfter);
  return b;
}

void ShowFields(const std::vector<TShownField>& AFields) {
  for (const TShownField& f : AFields)
    if (f.Widget) f.Widget->SetText(f.Mixed ? String(u"...") : f.Text);
}

// ------------------------------------------------------------------ properties section

TLocationFieldsSection::TLocationFieldsSection(TPropCtl* APropCtl)
    : TLocationPropertySection(TranslateKey(u"[noun]Properties"), APropCtl) {}

void TLocationFieldsSection::HandleEvent(TLocationMediatorEvent AEvent) {
  if (AEvent == lmeSelected || AEvent == lmeUpdated) ShowSelection();
  if (AEvent == lmePopulated) {
    Populate();
    // The grid, told first, may already have selected anew while this
    // notice was on its way: that selection was shown before the widgets
    // of this reading were made or refilled. Show it on them now.
    ShowSelection();
  }
}

void TLocationFieldsSection::EnabledChanged() {
  const bool on = FEnabled && FMediatorRef && !FMediatorRef->SelectedIds().empty();
  for (TLocationPropertyTextWidget* w : FFields) w->SetDisabled(!on);
  if (FCategory) FCategory->SetDisabled(!on);
}

TLocationPropertyTextWidget* TLocationFieldsSection::AddField(TPropBlock* ABlock, const char16_t* ACaption,
                                                              StringView AField, int AValidator, int AMinWidth,
                                                              int AMaxWidth, bool ACentered) {
  FFields.push_back(AddFieldWidget(ABlock, ACaption, AField, AValidator, AMinWidth, AMaxWidth, ACentered));
  return FFields.back();
}

void TLocationFieldsSection::AddCategoryChooser(TPropBlock* ABlock) {
  FCategory = new TPropChoiceWidget(ABlock, String());
  FCategory->OnSelChange = [this](platform::vcl::TObject*) { HandleCategoryChanged(); };
}

TLocationPropertyTextWidget* TLocationFieldsSection::AddPresetField() {
  TLocationPropertyTextWidget* w =
      AddField(AddSectionBlock(this, u"{prompt}Algorithm preset:", 3), nullptr, u"preset_id", -1, 30, 180, false);
  w->SetDropDownStyle(ddList);
  w->OnDropDown = [this](TPropCustomTextWidget*, uni::TUBPopupMenu*& menu, const TRect& r) {
    HandlePresetDropDown(menu, r);
  };
  return w;
}

TLocationPropertyTextWidget* TLocationFieldsSection::AddMetadataField() {
  return AddField(AddSectionBlock(this, u"{prompt}Metadata:", 3), nullptr, u"meta", lfMetafield, 50, 180, false);
}

void TLocationFieldsSection::LoadCategories() {
  assert(FCategory && "TLocationFieldsSection: LoadCategories FCategory is unassigned");
  FCategory->LockChange();
  FCategory->DeleteItems();
  (new TCategoryItem(FCategory, u"-", NoCategoryColor))->SetTag(0);
  for (const TLocationCategory& c : FMediatorRef->Categories())
    (new TCategoryItem(FCategory, c.Name, c.Color))->SetTag(c.Id);
  FCategory->UnlockChange();
}

void TLocationFieldsSection::ClearFields() {
  for (TLocationPropertyTextWidget* w : FFields) w->SetText(String());
  if (FCategory)
    for (int i = 0; i < FCategory->ItemCount(); ++i) SafelyChangeCategorySelection(i, false);
  EnabledChanged();
}

void TLocationFieldsSection::SafelyChangeCategorySelection(int AIndex, bool ASelected) {
  assert(FCategory && "TLocationFieldsSection: HandleEvent->SafelyChangeCategorySelection FCategory is unassigned");
  auto handler = std::move(FCategory->OnSelChange);
  FCategory->OnSelChange = nullptr;
  FCategory->GetItem(AIndex)->SetSelected(ASelected);
  FCategory->OnSelChange = std::move(handler);
}

void TLocationFieldsSection::SelectCategoryChip(int32_t ACategoryId) {
  if (!FCategory) return;
  for (int i = 0; i < FCategory->ItemCount(); ++i)
    if (FCategory->GetItem(i)->Tag() == ACategoryId) {
      SafelyChangeCategorySelection(i, true);
      return;
    }
}

void TLocationFieldsSection::HandleCategoryChanged() {
  assert(FCategory && "TLocationFieldsSection: HandleCategoryChanged FCategory is unassigned");
  const int i = FCategory->FirstSelectedIndex();
  if (i < 0) return;
  FMediatorRef->UpdateLocations(FMediatorRef->SelectedIds(), u"category_id",
                                platform::rtl::IntToStr(FCategory->GetItem(i)->Tag()));
}

void TLocationFieldsSection::HandlePresetDropDown(uni::TUBPopupMenu* APopupMenu, const TRect& R) {
  bool has = false, mixed = false;
  uint64_t common = 0;
  for (int32_t id : FMediatorRef->SelectedIds()) {
    uint64_t preset = 0;
    if (!FindPreset(id, preset)) continue;
    if (!has) {
      has = true, common = preset;
    } else if (preset != common) {
      mixed = true;
      break;
    }
  }
  const bool shared = has && !mixed;
  auto add = [&](const String& caption, intptr_t tag, bool checked) {
    auto* item = new uni::TUBItem(APopupMenu->Items(), -1, caption);
    item->Tag = tag;
    item->SetRadioItem(true);
    item->SetChecked(checked);
  };
  add(u"None", 0, shared && common == 0);
  new uni::TUBSeparatorItem(APopupMenu->Items());
  for (const TAlgPreset& p : FMediatorRef->Presets())
    add(p.name, static_cast<int32_t>(p.id), shared && common == p.id);
  uni::TUBCustomItem* picked = APopupMenu->PopupEx(nullptr, R, true);
  if (!picked || dynamic_cast<uni::TUBSeparatorItem*>(picked)) return;
  FMediatorRef->UpdateLocations(FMediatorRef->SelectedIds(), u"preset_id",
                                picked->Tag ? platform::rtl::IntToStr(static_cast<int64_t>(picked->Tag)) : String());
}

TLocationNavigator PageNavigator(platform::vcl::TComponent* APage) {
  auto* page = dynamic_cast<TBasePage*>(APage);
  TLocationNavigator n;
  if (!page) return n;
  n.OpenImage = [page](int32_t partId, int32_t imageId, const String& hotspots) {
    std::vector<TSettingPair> settings{{u"image-id", platform::rtl::IntToStr(imageId)}};
    if (!hotspots.empty()) settings.push_back({u"selected-hotspots", hotspots});
    page->SelectNavNode(TImagesPage::Class(), partId, settings);
  };
  n.OpenRoute = [page](int32_t routeId) { page->SelectNavNode(TRoutePage::Class(), routeId); };
  return n;
}

void AttachImagesAndRoutes(TLocationPropertyPanel* APanel, TLocationType AType, bool ADisableImages,
                           bool ADisableRoutes) {
  TLocationNavigator navigator = PageNavigator(APanel->Owner());
  if (!ADisableImages) APanel->AttachPropertySection(std::make_unique<TLocationImageSection>(AType, APanel->PropCtl(), navigator));
  TWSInstance* ws = GetWebService();
  if (!ADisableRoutes && ws && typs::verinfo::IsSupportedVersion(ws->Version(), u"4.6.0"))
    APanel->AttachPropertySection(std::make_unique<TRoutePropertyPanel>(AType, APanel->PropCtl(), navigator));
}

}  // namespace velmora
