#include "velmora/pages/page_products.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TProductsPage, TBasePage)

void TProductsPage::Build() {}

}  // namespace velmora
