// The adhesive bonds of all parts.
#pragma once

#include "velmora/pages/page_bonds.h"

namespace velmora {

class TAllBondsPage : public TBondsPage {
  VELMORA_PAGE_CLASS(TAllBondsPage)

 public:
  void Build() override;
};

}  // namespace velmora
