#include "velmora/pages/page_locations.h"

namespace velmora {

VELMORA_DEFINE_ABSTRACT_PAGE_CLASS(TLocationPage, TEntityPage)

void TLocationPage::Build() {}

void TLocationPage::HandleSelectLocation(int32_t Id) { (void)Id; }

}  // namespace velmora
