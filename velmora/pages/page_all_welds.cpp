#include "velmora/pages/page_all_welds.h"

#include "velmora/pages/page_cross_part.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TAllWeldsPage, TWeldsPage)

void TAllWeldsPage::Build() {
  FEntityId = AllPartsScope;
  FDisableAddingJoints = FDisableImages = FDisableRoutes = FDisplayPartName = true;
  TWeldsPage::Build();
}

void TAllWeldsPage::Populate() {
  if (CrossPartPageSupported(this, u"4.6.0")) TWeldsPage::Populate();
}

void TAllWeldsPage::ExecuteKeyDownHandler(platform::vcl::TMessage& Message) {
  if (!IsAddingKey(FDefferedKey, FDefferedShift)) TWeldsPage::ExecuteKeyDownHandler(Message);
}

}  // namespace velmora
