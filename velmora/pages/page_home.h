// The home page: the first page after connecting.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class THomePage : public TLandingPage {
  VELMORA_PAGE_CLASS(THomePage)

 public:
  void Build() override;
};

}  // namespace velmora
