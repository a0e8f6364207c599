#include "velmora/pages/page_home.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(THomePage, TLandingPage)

void THomePage::Build() {}

}  // namespace velmora
