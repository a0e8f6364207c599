#include "velmora/pages/page_reasons.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TReasonsPage, TBasePage)

void TReasonsPage::Build() {}

}  // namespace velmora
