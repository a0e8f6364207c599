// The decision reasons page.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TReasonsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TReasonsPage)

 public:
  void Build() override;
};

}  // namespace velmora
