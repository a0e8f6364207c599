// The adhesive bonds of the quick collection.
#pragma once

#include "velmora/pages/page_bonds.h"

namespace velmora {

class TQuickCollectionBondsPage : public TBondsPage {
  VELMORA_PAGE_CLASS(TQuickCollectionBondsPage)

 public:
  void Build() override;
};

}  // namespace velmora
