// The welds of the quick collection: the part's page over another scope,
// with a "Part" column, without adding and without images and routes.
#pragma once

#include "velmora/pages/page_welds.h"

namespace velmora {

class TQuickCollectionWeldsPage : public TWeldsPage {
  VELMORA_PAGE_CLASS(TQuickCollectionWeldsPage)

 public:
  void Build() override;
  void Populate() override;
  void ExecuteKeyDownHandler(platform::vcl::TMessage& Message) override;
};

}  // namespace velmora
