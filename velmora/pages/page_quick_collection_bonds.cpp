#include "velmora/pages/page_quick_collection_bonds.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TQuickCollectionBondsPage, TBondsPage)

void TQuickCollectionBondsPage::Build() {}

}  // namespace velmora
