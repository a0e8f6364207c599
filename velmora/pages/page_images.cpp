#include "velmora/pages/page_images.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TImagesPage, TEntityPage)

void TImagesPage::Build() {}

}  // namespace velmora
