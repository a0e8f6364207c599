#include "velmora/pages/page_devices.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TDevicesPage, TBasePage)

void TDevicesPage::Build() {}

}  // namespace velmora
