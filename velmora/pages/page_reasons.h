// The decision reasons page: four editable lists, one per joint kind and
// decision, the spot-weld pair above the adhesive-bond pair.
#pragma once

#include "velmora/pages/page_base.h"

namespace uni {
class TSidePanel;
}

namespace velmora {

class TEditorPanel;

class TReasonsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TReasonsPage)

 public:
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  // Halves the height between the weld and the bond row and the width of
  // each row between its two lists; the odd pixel goes to the second.
  void ArrangePanels();

  uni::TSidePanel* FContent = nullptr;
  uni::TSidePanel* FWeldContent = nullptr;
  uni::TSidePanel* FBondContent = nullptr;
  TEditorPanel* FWeldPassPanel = nullptr;
  TEditorPanel* FWeldFailPanel = nullptr;
  TEditorPanel* FBondPassPanel = nullptr;
  TEditorPanel* FBondFailPanel = nullptr;
};

}  // namespace velmora
