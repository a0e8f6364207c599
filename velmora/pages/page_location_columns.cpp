#include "velmora/pages/page_location_columns.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TLocationColumnsPage, TBasePage)

void TLocationColumnsPage::Build() {}

}  // namespace velmora
