// The columns page: the optional columns of the weld and the bond grids,
// each with a switch that shows or hides it for every user at once.
#pragma once

#include <utility>
#include <vector>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "velmora/services/dm_locations.h"
#include "velmora/pages/page_base.h"

namespace layout {
class TInlineSwitch;
}

namespace velmora {

class TLocationColumnsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TLocationColumnsPage)

 public:
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void Rebuild();
  // A switch asks to change: the server is told at once; a refusal vetoes.
  void SwitchToggled(layout::TInlineSwitch* Sender, bool NewValue, bool& Allow);

  layout::TRichContentControl* FContent = nullptr;
  TLocationOptionalColumns FBondColumns;
  // One pair (kind, column id) per switch shown; a switch's tag is its index.
  std::vector<std::pair<TLocationType, int32_t>> FLocationColumnMap;
  TLocationOptionalColumns FWeldColumns;

 private:
  void AddColumns(TLocationType Type);
};

}  // namespace velmora
