// The common base of the weld and bond pages: an entity page of one part
// (or of all parts, or of the quick collection) whose grid lists locations.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TLocationPage : public TEntityPage {
  VELMORA_PAGE_CLASS(TLocationPage)

 public:
  void Build() override;
  // Selects the location in the grid (the search pane calls it).
  virtual void HandleSelectLocation(int32_t Id);
};

}  // namespace velmora
