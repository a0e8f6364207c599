// The spot welds of the quick collection.
#pragma once

#include "velmora/pages/page_welds.h"

namespace velmora {

class TQuickCollectionWeldsPage : public TWeldsPage {
  VELMORA_PAGE_CLASS(TQuickCollectionWeldsPage)

 public:
  void Build() override;
};

}  // namespace velmora
