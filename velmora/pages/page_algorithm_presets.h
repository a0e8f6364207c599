// The algorithm presets page.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TAlgorithmPresetsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TAlgorithmPresetsPage)

 public:
  void Build() override;
};

}  // namespace velmora
