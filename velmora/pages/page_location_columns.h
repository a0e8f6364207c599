// The columns page of the weld and bond grids.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TLocationColumnsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TLocationColumnsPage)

 public:
  void Build() override;
};

}  // namespace velmora
