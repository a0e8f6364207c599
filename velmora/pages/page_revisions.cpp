#include "velmora/pages/page_revisions.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TRevisionsPage, TBasePage)

void TRevisionsPage::Build() {}

}  // namespace velmora
