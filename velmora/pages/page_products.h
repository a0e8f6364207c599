// The products page: the root of the product tree.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TProductsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TProductsPage)

 public:
  void Build() override;
};

}  // namespace velmora
