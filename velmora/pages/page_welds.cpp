#include "velmora/pages/page_welds.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TWeldsPage, TLocationPage)

void TWeldsPage::Build() {}

}  // namespace velmora
