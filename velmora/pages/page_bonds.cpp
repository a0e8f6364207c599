#include "velmora/pages/page_bonds.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TBondsPage, TLocationPage)

void TBondsPage::Build() {}

}  // namespace velmora
