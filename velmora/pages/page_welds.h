// The spot welds of one part.
#pragma once

#include "velmora/pages/page_locations.h"

namespace velmora {

class TWeldsPage : public TLocationPage {
  VELMORA_PAGE_CLASS(TWeldsPage)

 public:
  void Build() override;
};

}  // namespace velmora
