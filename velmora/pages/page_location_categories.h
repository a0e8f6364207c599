// The categories-of-joints page.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TLocationCategoriesPage : public TBasePage {
  VELMORA_PAGE_CLASS(TLocationCategoriesPage)

 public:
  void Build() override;
};

}  // namespace velmora
