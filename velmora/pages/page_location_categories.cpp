#include "velmora/pages/page_location_categories.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TLocationCategoriesPage, TBasePage)

void TLocationCategoriesPage::Build() {}

}  // namespace velmora
