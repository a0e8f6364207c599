// The adhesive bonds of one part.
#pragma once

#include "velmora/pages/page_locations.h"

namespace velmora {

class TBondsPage : public TLocationPage {
  VELMORA_PAGE_CLASS(TBondsPage)

 public:
  void Build() override;
};

}  // namespace velmora
