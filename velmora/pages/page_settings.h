// The settings landing page: links to the columns, categories, decision
// reasons and algorithm presets pages.
#pragma once

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "velmora/pages/page_base.h"

namespace velmora {

class TSettingsPage : public TLandingPage {
  VELMORA_PAGE_CLASS(TSettingsPage)

 public:
  void Build() override;

  layout::TRichContentControl* FContent = nullptr;
};

}  // namespace velmora
