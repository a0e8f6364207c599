#include "velmora/pages/page_quick_collection_welds.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TQuickCollectionWeldsPage, TWeldsPage)

void TQuickCollectionWeldsPage::Build() {}

}  // namespace velmora
