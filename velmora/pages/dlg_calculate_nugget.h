// Asks for the two rules of the nugget-size calculation: one for the
// minimum diameter, one for the nominal diameter.
#pragma once

#include <cstdint>

#include "libs/uni/src/uni_dialogbuilder.h"

namespace velmora {

class TCalculateNuggetDialog : public uni::TDialogBuilder {
 public:
  TCalculateNuggetDialog();
  // True with Apply; the rules are then the chosen list indexes + 1.
  static bool Execute(int32_t& AMinRule, int32_t& ANomRule);
  using uni::TDialogBuilder::Execute;

  uni::TButtonEx* FApplyButton = nullptr;  // kept for its place; OkBtn is the Apply button
  uni::TComboBoxWidget* FMinDiameter = nullptr;
  uni::TComboBoxWidget* FNomDiameter = nullptr;
  uni::TButtonEx* OkBtn = nullptr;
};

}  // namespace velmora
