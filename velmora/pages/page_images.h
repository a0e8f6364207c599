// The images page of one part.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TImagesPage : public TEntityPage {
  VELMORA_PAGE_CLASS(TImagesPage)

 public:
  void Build() override;
};

}  // namespace velmora
