// The dialog that creates or edits a joint category: a name of at most 20
// characters and a colour picked from a short list of swatches (the
// category's own colour first when it is none of the presets).
#pragma once

#include <cstdint>
#include <vector>

#include "libs/uni/src/uni_dialogbuilder.h"
#include "velmora/services/dm_locations.h"

namespace velmora {

class TLocationCategoryDialog : public uni::TDialogBuilder {
 public:
  // An empty name makes it a dialog that creates.
  TLocationCategoryDialog(platform::vcl::TComponent* AOwner, TLocationType AType, const String& AName,
                          platform::vcl::TColor AColor);
  String GetLocationCategoryName() const;
  platform::vcl::TColor GetLocationCategoryColor() const;

  // The swatches offered, in order.
  static const std::vector<platform::vcl::TColor>& PresetColors();

  uni::TTextEditWidget* FName = nullptr;
  uni::TComboBoxWidget* FColor = nullptr;
  TLocationType FType;
  uni::TButtonEx* FOkButton = nullptr;

 protected:
  String WidestCaption() const override;

 private:
  void UpdateCaption();
  void DrawColorItem(int Index, const platform::rtl::TRect& Rect);
  void Check();
  std::vector<platform::vcl::TColor> FColors;  // one per combo item
  String FTitle;
};

}  // namespace velmora
