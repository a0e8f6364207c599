// The bonds of all parts: the part's page over another scope,
// with a "Part" column, without adding and without images and routes.
#pragma once

#include "velmora/pages/page_bonds.h"

namespace velmora {

class TAllBondsPage : public TBondsPage {
  VELMORA_PAGE_CLASS(TAllBondsPage)

 public:
  void Build() override;
  void Populate() override;
  void ExecuteKeyDownHandler(platform::vcl::TMessage& Message) override;
};

}  // namespace velmora
