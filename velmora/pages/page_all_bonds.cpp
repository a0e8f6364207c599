#include "velmora/pages/page_all_bonds.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TAllBondsPage, TBondsPage)

void TAllBondsPage::Build() {}

}  // namespace velmora
