// The settings landing page: links to the settings pages below it.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TSettingsPage : public TLandingPage {
  VELMORA_PAGE_CLASS(TSettingsPage)

 public:
  void Build() override;
};

}  // namespace velmora
