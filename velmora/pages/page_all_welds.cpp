#include "velmora/pages/page_all_welds.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TAllWeldsPage, TWeldsPage)

void TAllWeldsPage::Build() {}

}  // namespace velmora
