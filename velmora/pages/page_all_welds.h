// The spot welds of all parts.
#pragma once

#include "velmora/pages/page_welds.h"

namespace velmora {

class TAllWeldsPage : public TWeldsPage {
  VELMORA_PAGE_CLASS(TAllWeldsPage)

 public:
  void Build() override;
};

}  // namespace velmora
