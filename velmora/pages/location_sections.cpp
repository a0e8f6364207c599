#include "velmora/pages/location_sections.h"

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

void FillCategoryChips(TPropChoiceWidget* AChooser, const TLocationCategories& ACategories) {
  AChooser->LockChange();
  AChooser->DeleteItems();
  (new TCategoryItem(AChooser, u"-", NoCategoryColor))->SetTag(0);
  for (const TLocationCategory& c : ACategories) (new TCategoryItem(AChooser, c.Name, c.Color))->SetTag(c.Id);
  AChooser->UnlockChange();
}

void RunSelectionPresetMenu(TLocationMediator* AMediator, uni::TUBPopupMenu* APopupMenu, const TRect& R,
                            const std::function<bool(int32_t AId, uint64_t& APreset)>& APresetOf) {
  bool has = false, mixed = false;
  uint64_t common = 0;
  for (int32_t id : AMediator->SelectedIds()) {
    uint64_t preset = 0;
    if (!APresetOf(id, preset)) continue;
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
  for (const TAlgPreset& p : AMediator->Presets())
    add(p.name, static_cast<int32_t>(p.id), shared && common == p.id);
  uni::TUBCustomItem* picked = APopupMenu->PopupEx(nullptr, R, true);
  if (!picked || dynamic_cast<uni::TUBSeparatorItem*>(picked)) return;
  AMediator->UpdateLocations(AMediator->SelectedIds(), u"preset_id",
                             picked->Tag ? platform::rtl::IntToStr(static_cast<int64_t>(picked->Tag)) : String());
}

void SetChipSelectedQuietly(TPropChoiceWidget* AChooser, int AIndex, bool ASelected) {
  auto handler = std::move(AChooser->OnSelChange);
  AChooser->OnSelChange = nullptr;
  AChooser->GetItem(AIndex)->SetSelected(ASelected);
  AChooser->OnSelChange = std::move(handler);
}

void SelectCategoryChipQuietly(TPropChoiceWidget* AChooser, int32_t ACategoryId) {
  for (int i = 0; i < AChooser->ItemCount(); ++i)
    if (AChooser->GetItem(i)->Tag() == ACategoryId) {
      SetChipSelectedQuietly(AChooser, i, true);
      return;
    }
}

void WriteChosenCategory(TLocationMediator* AMediator, TPropChoiceWidget* AChooser) {
  const int i = AChooser->FirstSelectedIndex();
  if (i < 0) return;
  AMediator->UpdateLocations(AMediator->SelectedIds(), u"category_id",
                             platform::rtl::IntToStr(AChooser->GetItem(i)->Tag()));
}

void ShowFields(const std::vector<TShownField>& AFields) {
  for (const TShownField& f : AFields)
    if (f.Widget) f.Widget->SetText(f.Mixed ? String(u"...") : f.Text);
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
