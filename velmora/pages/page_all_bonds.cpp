#include "velmora/pages/page_all_bonds.h"

#include "velmora/pages/page_cross_part.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TAllBondsPage, TBondsPage)

void TAllBondsPage::Build() {
  FEntityId = AllPartsScope;
  FDisableAddingJoints = FDisableImages = FDisableRoutes = FDisplayPartName = true;
  TBondsPage::Build();
}

void TAllBondsPage::Populate() {
  if (CrossPartPageSupported(this, u"4.6.0")) TBondsPage::Populate();
}

void TAllBondsPage::ExecuteKeyDownHandler(platform::vcl::TMessage& Message) {
  if (!IsAddingKey(FDefferedKey, FDefferedShift)) TBondsPage::ExecuteKeyDownHandler(Message);
}

}  // namespace velmora
