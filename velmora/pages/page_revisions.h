// The template revisions page.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TRevisionsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TRevisionsPage)

 public:
  void Build() override;
};

}  // namespace velmora
