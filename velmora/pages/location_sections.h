// What the weld and bond property sections share: making their widgets,
// the category chips and the preset menu of a selection.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "velmora/controls/ctl_location_property_panel.h"

namespace velmora {

// A field widget in the block: widths in units for a 15-pixel font.
TLocationPropertyTextWidget* AddFieldWidget(TPropBlock* ABlock, const char16_t* ACaption, StringView AField,
                                            int AValidator, int AMinWidth, int AMaxWidth, bool ACentered);
// A block of the section with its caption and space before and after (eighths).
TPropBlock* AddSectionBlock(TPropSection* ASection, const char16_t* ACaption, int ASpaceBefore, int ASpaceAfter = 0);
// "-" (tag 0, no swatch) and one chip per category.
void FillCategoryChips(TPropChoiceWidget* AChooser, const TLocationCategories& ACategories);
// "None", a separator and the presets, the one every selected location shares
// checked; the chosen preset (or none) is written to the selection. APresetOf
// gives a location's preset, false when the location is gone.
void RunSelectionPresetMenu(TLocationMediator* AMediator, uni::TUBPopupMenu* APopupMenu, const TRect& R,
                            const std::function<bool(int32_t AId, uint64_t& APreset)>& APresetOf);
// Selects or clears a chip without firing the chooser's change handler, so
// showing a selection never writes it back.
void SetChipSelectedQuietly(TPropChoiceWidget* AChooser, int AIndex, bool ASelected);
// Quietly selects the chip of the category (none when no chip has it).
void SelectCategoryChipQuietly(TPropChoiceWidget* AChooser, int32_t ACategoryId);
// Writes the first selected chip's category to the selected locations.
void WriteChosenCategory(TLocationMediator* AMediator, TPropChoiceWidget* AChooser);
// Sets the text of every existing widget; a field of the list whose values
// differ over the selection shows "...".
struct TShownField {
  TLocationPropertyTextWidget* Widget;
  String Text;
  bool Mixed;
};
void ShowFields(const std::vector<TShownField>& AFields);

class TBasePage;
// The images page and the route editor, opened from the page.
TLocationNavigator PageNavigator(platform::vcl::TComponent* APage);
// Attaches the images section (unless disabled) and the routes section
// (unless disabled, and only with a server of 4.6.0 or later).
void AttachImagesAndRoutes(TLocationPropertyPanel* APanel, TLocationType AType, bool ADisableImages,
                           bool ADisableRoutes);

}  // namespace velmora
