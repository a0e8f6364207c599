#include "velmora/pages/page_quick_collection_welds.h"

#include "velmora/pages/page_cross_part.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TQuickCollectionWeldsPage, TWeldsPage)

void TQuickCollectionWeldsPage::Build() {
  FEntityId = QuickCollectionScope;
  FDisableAddingJoints = FDisableImages = FDisableRoutes = FDisplayPartName = true;
  TWeldsPage::Build();
}

void TQuickCollectionWeldsPage::Populate() {
  if (CrossPartPageSupported(this, u"4.8.0")) TWeldsPage::Populate();
}

void TQuickCollectionWeldsPage::ExecuteKeyDownHandler(platform::vcl::TMessage& Message) {
  if (!IsAddingKey(FDefferedKey, FDefferedShift)) TWeldsPage::ExecuteKeyDownHandler(Message);
}

}  // namespace velmora
