// What the weld and bond property sections share: making their widgets,
// the category chips and the preset menu of a selection, and the section
// that holds them.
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
// Sets the text of every existing widget; a field of the list whose values
// differ over the selection shows "...".
struct TShownField {
  TLocationPropertyTextWidget* Widget;
  String Text;
  bool Mixed;
};
void ShowFields(const std::vector<TShownField>& AFields);

// The "Properties" section of a weld or bond page: the fields of the
// selected locations, the category chips and the preset menu. The weld
// and bond sections make their widgets and show their records.
class TLocationFieldsSection : public TLocationPropertySection {
 public:
  explicit TLocationFieldsSection(TPropCtl* APropCtl);
  void HandleEvent(TLocationMediatorEvent AEvent) override;
  // Every field and the chooser are enabled only with the editing right
  // and a selection.
  void EnabledChanged() override;
  // Makes the widgets the server's columns ask for (once) and loads the chips.
  virtual void Populate() = 0;
  // Shows the selected locations: the first one's values, "..." where
  // the others differ.
  virtual void ShowSelection() = 0;

  TPropChoiceWidget* FCategory = nullptr;
  bool FIsOptionalProperiesLoaded = false;

 protected:
  // A field of the section (see AddFieldWidget), cleared, enabled and
  // disabled with the others.
  TLocationPropertyTextWidget* AddField(TPropBlock* ABlock, const char16_t* ACaption, StringView AField,
                                        int AValidator, int AMinWidth, int AMaxWidth, bool ACentered);
  // The chooser of the category in the block; choosing a chip writes it.
  void AddCategoryChooser(TPropBlock* ABlock);
  // The block of the preset: a list-style field whose menu writes the choice.
  TLocationPropertyTextWidget* AddPresetField();
  // The block of the metadata text.
  TLocationPropertyTextWidget* AddMetadataField();
  void LoadCategories();
  // Empties every field and deselects every chip (without writing), then
  // EnabledChanged.
  void ClearFields();
  // Selects or clears a chip without writing it back to the selection.
  void SafelyChangeCategorySelection(int AIndex, bool ASelected);
  // Quietly selects the chip of the category (none when no chip has it).
  void SelectCategoryChip(int32_t ACategoryId);
  void HandleCategoryChanged();
  void HandlePresetDropDown(uni::TUBPopupMenu* APopupMenu, const TRect& R);
  // The preset of a location; false when the mediator no longer holds it.
  virtual bool FindPreset(int32_t AId, uint64_t& APreset) const = 0;

 private:
  std::vector<TLocationPropertyTextWidget*> FFields;  // the section's own, in creation order
};

class TBasePage;
// The images page and the route editor, opened from the page.
TLocationNavigator PageNavigator(platform::vcl::TComponent* APage);
// Attaches the images section (unless disabled) and the routes section
// (unless disabled, and only with a server of 4.6.0 or later).
void AttachImagesAndRoutes(TLocationPropertyPanel* APanel, TLocationType AType, bool ADisableImages,
                           bool ADisableRoutes);

}  // namespace velmora
