#include "velmora/pages/page_quick_collection_bonds.h"

#include "velmora/pages/page_cross_part.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TQuickCollectionBondsPage, TBondsPage)

void TQuickCollectionBondsPage::Build() {
  FEntityId = QuickCollectionScope;
  FDisableAddingJoints = FDisableImages = FDisableRoutes = FDisplayPartName = true;
  TBondsPage::Build();
}

void TQuickCollectionBondsPage::Populate() {
  if (CrossPartPageSupported(this, u"4.8.0")) TBondsPage::Populate();
}

void TQuickCollectionBondsPage::ExecuteKeyDownHandler(platform::vcl::TMessage& Message) {
  if (!IsAddingKey(FDefferedKey, FDefferedShift)) TBondsPage::ExecuteKeyDownHandler(Message);
}

}  // namespace velmora
