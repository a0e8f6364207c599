// The synchronization page: memory sticks and network units.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TDevicesPage : public TBasePage {
  VELMORA_PAGE_CLASS(TDevicesPage)

 public:
  void Build() override;
};

}  // namespace velmora
