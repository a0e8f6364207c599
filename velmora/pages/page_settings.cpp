#include "velmora/pages/page_settings.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TSettingsPage, TLandingPage)

void TSettingsPage::Build() {}

}  // namespace velmora
