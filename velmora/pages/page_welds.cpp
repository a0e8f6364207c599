/*
 * Gives the location page its weld form: the grid's columns and cell texts, the property fields of
 * the selection, and the page's hooks that create them. Field names such as "stack_front" tie the
 * parts together: CreateColumns declares them, GetCellText answers by them, and the property
 * section asks the mediator by them which fields to show. The optional property fields are made
 * once, at the first Populate, and ShowSelection later fills them from the selected welds. Grid,
 * panel and import dialog all work on the page's one mediator.
 */
#include "velmora/pages/page_welds.h"

#include <cassert>

#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "velmora/pages/dlg_import_locations.h"
#include "velmora/services/service_globals.h"

namespace velmora {

using typs::TranslateKey;

VELMORA_DEFINE_PAGE_CLASS(TWeldsPage, TLocationPage)

// ------------------------------------------------------------------ grid

String TWeldGrid::GetLocationNoun() { return TranslateKey(u"[noun]Spot Weld"); }

void TWeldGrid::CreateColumns() {
  constexpr TLocationColumnFlags RCS = lcfResizable | lcfCentered | lcfSortable, RS = lcfResizable | lcfSortable,
                                 MRS = lcfIsMain | lcfResizable | lcfSortable;
  // These numbers index groupCaptions and groupWanted below, so all three must keep the same
  // order: gRobot is 4, and the fifth entry of each list is the robot's. Columns outside a group
  // carry -1.
  enum { gStack, gDiameter, gIndentation, gThickness, gRobot };
  std::vector<TColumnSpec> specs = {{u"quick_collection", u"\u2605", u"\u2605", 40, lcfCentered, lfCaption, nullptr, -1, false}};
  // The part column belongs between the star and the name, which is why the list is put together
  // in pieces.
  if (FDisplayPartName) specs.push_back({u"part_name", u"[noun]Part", u"[noun]Part", 100, MRS, lfCaption, nullptr, -1, false});
  // The first text is the grid's own field name, which GetCellText compares; the seventh entry is
  // a column name of the server's, or null. They mostly agree, but "meta" goes with "metafield",
  // and the property section asks for the latter. A new column needs its line here and, unless the
  // base class supplies the text, one in GetCellText.
  const std::vector<TColumnSpec> rest = {
      {u"name", u"[noun]{inanimate}Name", u"[noun]{inanimate}Name", 100, MRS, lfCaption, nullptr, -1, true},
      {u"stack_front", u"[field]{subfield-stack}Front", u"[field]{subfield-stack-long}Front Plate", 50, RCS, lfStack,
       nullptr, gStack, true},
      {u"stack_middle", u"[field]{subfield-stack}Middle", u"[field]{subfield-stack-long}Middle Plate", 50, RCS,
       lfStackMiddle, nullptr, gStack, true},
      {u"stack_back", u"[field]{subfield-stack}Back", u"[field]{subfield-stack-long}Back Plate", 50, RCS, lfStack,
       nullptr, gStack, true},
      {u"diameter_min", u"[field]{subfield-size}Min.", u"[field]{minimum-required-diameter-abbrev}Diam. Min.", 50, RCS,
       lfDiameter, nullptr, gDiameter, true},
      {u"diameter_target", u"[field]{subfield-size}Target", u"[field]{nominal-required-diameter-abbrev}Diam. Nom.", 50,
       RCS, lfDiameter, u"diameter_target", gDiameter, true},
      {u"indentation_min", u"[field]{subfield-size}Min.",
       u"[field]{minimum-required-indentation-abbrev}Indent. Min.", 50, RCS, lfIndentation, u"indentation_min",
       gIndentation, true},
      {u"indentation_max", u"[field]{subfield-size}Max.",
       u"[field]{maximum-required-indentation-abbrev}Indent. Max.", 50, RCS, lfIndentation, u"indentation_max",
       gIndentation, true},
      {u"thickness_min", u"[field]{subfield-size}Min.",
       u"[field]{minimum-required-stack-thickness-abbrev}Thickness Min.", 50, RCS, lfThickness, u"thickness_min",
       gThickness, true},
      {u"thickness_max", u"[field]{subfield-size}Max.",
       u"[field]{maximum-required-stack-thickness-abbrev}Thickness Max.", 50, RCS, lfThickness, u"thickness_max",
       gThickness, true},
      {u"category_id", u"[noun]Category", u"[noun]Category", 120, RS, -1, u"category_id", -1, true},
      {u"robot", u"[noun]{inanimate}Name", u"[field]{subfield-robot-long}Robot Name", 120, RCS, lfRobot, u"robot",
       gRobot, true},
      {u"schedule", u"[field]{subfield-robot}Sched.", u"[field]{subfield-robot-long}Robot Schedule", 55, RCS, lfRobot,
       u"schedule", gRobot, true},
      {u"preset_id", u"[noun]Algorithm Preset", u"[noun]Algorithm Preset", 75, RS, lfPreset, u"preset_id", -1, true},
      {u"meta", u"[noun]Metadata", u"[noun]Metadata", 120, RCS, lfMetafield, u"metafield", -1, true},
  };
  specs.insert(specs.end(), rest.begin(), rest.end());

  auto visible = [this](const char16_t* column) { return ServerShowsColumn(column); };
  // "Stack" and "Diameter" always; the others only over a visible column.
  const std::vector<const char16_t*> groupCaptions = {u"[field]{group}Stack", u"[field]{group}Diameter", u"[field]{group}Indentation",
                                     u"[field]{group}Thickness", u"[noun]Robot"};
  // One visible column is enough to want its group: with "robot" hidden and "schedule" shown, the
  // robot caption is still needed.
  const std::vector<bool> groupWanted = {true, true, visible(u"indentation_min") || visible(u"indentation_max"),
                              visible(u"thickness_min") || visible(u"thickness_max"),
                              visible(u"robot") || visible(u"schedule")};
  AddColumns(specs, groupCaptions, groupWanted);
}

// ------------------------------------------------------------------ row

String TWeldRow::GetCellText(TLocationColumn* AColumn) {
  assert(AColumn && "TWeldRow: GetText AColumn is unassigned");
  // The base class's text is the fallback for a field not matched below. Of the columns declared
  // in CreateColumns that is "category_id" alone.
  String text = TLocationRow::GetCellText(AColumn);
  const String& f = AColumn->FField;
  if (f == u"name") return FRecord.Name;
  // The part's name is kept by the row; the weld record is not asked for it.
  if (f == u"part_name") return FPartName;
  if (f == u"quick_collection") return QuickCollectionText(FRecord.IsQuickCollection());
  if (f == u"stack_front") return LocationLengthText(FRecord.StackFront);
  if (f == u"stack_middle") return LocationLengthText(FRecord.StackMiddle);
  if (f == u"stack_back") return LocationLengthText(FRecord.StackBack);
  if (f == u"diameter_min") return LocationLengthText(FRecord.DiamMin);
  // The column says target where the record says nominal; both mean DiamNom, here and in the
  // property section.
  if (f == u"diameter_target") return LocationLengthText(FRecord.DiamNom);
  if (f == u"indentation_min") return LocationLengthText(FRecord.IndentMin);
  if (f == u"indentation_max") return LocationLengthText(FRecord.IndentMax);
  if (f == u"thickness_min") return LocationLengthText(FRecord.ThicknessMin);
  if (f == u"thickness_max") return LocationLengthText(FRecord.ThicknessMax);
  if (f == u"robot") return FRecord.Robot;
  if (f == u"schedule") return FRecord.Schedule;
  if (f == u"preset_id") return LocationPresetText(FRecord.PresetId);
  if (f == u"meta") return FRecord.Metafield;
  return text;
}

// ------------------------------------------------------------------ properties section

TWeldPropertiesSection::TWeldPropertiesSection(TPropCtl* APropCtl) : TLocationFieldsSection(APropCtl) {
  // Only the fields that do not depend on column visibility are made here; the others wait for
  // LoadOptionalProperties, which needs the mediator.
  TPropBlock* stack = AddSectionBlock(this, u"{prompt}Stack:", 3);
  FPlateFront = AddField(stack, u"{prompt-detail-stack-plate}front", u"stack_front", lfStack, 15, 60, true);
  FPlateMiddle = AddField(stack, u"{prompt-detail-stack-plate}middle", u"stack_middle", lfStackMiddle, 15, 60, true);
  FPlateBack = AddField(stack, u"{prompt-detail-stack-plate}back", u"stack_back", lfStack, 15, 60, true);
  // The block is kept in a member because the target diameter may join it later.
  FDiameterBlock = AddSectionBlock(this, u"{prompt}Diameter:", 3);
  FDiameterMin = AddField(FDiameterBlock, u"{prompt-detail-size}Min.", u"diameter_min", lfDiameter, 15, 60, true);
}

void TWeldPropertiesSection::Populate() {
  // Comes first so that the optional fields exist by the time EnabledChanged runs.
  LoadOptionalProperties();
  EnabledChanged();
}

void TWeldPropertiesSection::LoadOptionalProperties() {
  // Populate may run many times, but the fields must be added once. Column visibility is therefore
  // read at the first call only, and a later change does not add or remove fields in this section.
  if (FIsOptionalProperiesLoaded) return;
  assert(FMediatorRef && "TWeldPropertiesSection: LoadOptionalProperties Mediator is unassigned");
  // Set before the fields are added, so a call that comes back here meanwhile returns at once and
  // adds nothing twice.
  FIsOptionalProperiesLoaded = true;
  TLocationMediator* m = FMediatorRef;
  if (m->IsColumnVisible(u"diameter_target"))
    FDiameterTarget =
        AddField(FDiameterBlock, u"{prompt-detail-diameter}target", u"diameter_target", lfDiameter, 15, 60, true);
  // A block of a minimum and a maximum, each only when its column is shown.
  auto range = [&](const char16_t* caption, const char16_t* minField, const char16_t* maxField, int validator,
                   TLocationPropertyTextWidget*& minWidget, TLocationPropertyTextWidget*& maxWidget) {
    // With both columns hidden no block is made, so no caption stands without a field. With only
    // "indentation_max" shown, the block gets the one field, FIndentMax is set through the
    // reference and FIndentMin is left as it was.
    if (!m->IsColumnVisible(minField) && !m->IsColumnVisible(maxField)) return;
    TPropBlock* b = AddSectionBlock(this, caption, 3);
    if (m->IsColumnVisible(minField))
      minWidget = AddField(b, u"{prompt-detail-size}Min.", minField, validator, 15, 60, true);
    if (m->IsColumnVisible(maxField))
      maxWidget = AddField(b, u"{prompt-detail-size}Max.", maxField, validator, 15, 60, true);
  };
  range(u"{prompt}Indentation:", u"indentation_min", u"indentation_max", lfIndentation, FIndentMin, FIndentMax);
  range(u"{prompt}Thickness:", u"thickness_min", u"thickness_max", lfThickness, FThicknessMin, FThicknessMax);
  if (m->IsColumnVisible(u"category_id")) {
    // The chooser is made before LoadCategories runs, and neither happens when the column is
    // hidden.
    AddCategoryChooser(AddSectionBlock(this, u"{prompt}Category:", 8));
    LoadCategories();
  }
  if (m->IsColumnVisible(u"robot") || m->IsColumnVisible(u"schedule")) {
    TPropBlock* b = AddSectionBlock(this, u"{prompt}Robot:", 3);
    if (m->IsColumnVisible(u"robot"))
      FRobotName = AddField(b, u"{prompt-detail-robot}name", u"robot", lfRobot, 50, 180, false);
    if (m->IsColumnVisible(u"schedule"))
      FRobotSchedule = AddField(b, u"{prompt-detail-robot}schedule", u"schedule", lfRobot, 25, 60, false);
  }
  if (m->IsColumnVisible(u"preset_id")) FPreset = AddPresetField();
  if (m->IsColumnVisible(u"metafield")) FMetafield = AddMetadataField();
}

void TWeldPropertiesSection::ShowSelection() {
  // Clearing comes before the early return, so an empty selection, or a first id the mediator
  // cannot find, leaves blank fields and not those of the previous selection.
  ClearFields();
  const std::vector<int32_t>& ids = FMediatorRef->SelectedIds();
  TWeld first;
  if (ids.empty() || !FMediatorRef->FindWeld(ids[0], first)) return;
  // One flag for each compared property: 0 to 12 follow the rows given to ShowFields, 13 is the
  // category. A new property must take the same place in differs and ShowFields, and both array
  // sizes and the loop's bound must grow with it.
  bool mixed[14] = {};
  // The first weld is the yardstick, so the loop starts at the second; with a single weld selected
  // no flag is ever set.
  for (size_t i = 1; i < ids.size(); ++i) {
    TWeld w;
    // A selected id without a weld is passed over and does not make a field mixed.
    if (!FMediatorRef->FindWeld(ids[i], w)) continue;
    const bool differs[14] = {w.StackFront != first.StackFront, w.StackMiddle != first.StackMiddle,
                              w.StackBack != first.StackBack,   w.DiamMin != first.DiamMin,
                              w.DiamNom != first.DiamNom,       w.IndentMin != first.IndentMin,
                              w.IndentMax != first.IndentMax,   w.ThicknessMin != first.ThicknessMin,
                              w.ThicknessMax != first.ThicknessMax, w.Robot != first.Robot,
                              w.Schedule != first.Schedule,     w.PresetId != first.PresetId,
                              w.Metafield != first.Metafield,   w.CategoryId != first.CategoryId};
    // A flag once set stays set. For minimum diameters 4, 5 and 4 the second weld sets mixed[3],
    // and the third, equal to the first again, does not clear it.
    for (int k = 0; k < 14; ++k) mixed[k] |= differs[k];
  }
  // The texts are those of the first weld, each with its flag. The record's values were compared,
  // not these formatted texts.
  ShowFields({{FPlateFront, LocationLengthText(first.StackFront), mixed[0]},
              {FPlateMiddle, LocationLengthText(first.StackMiddle), mixed[1]},
              {FPlateBack, LocationLengthText(first.StackBack), mixed[2]},
              {FDiameterMin, LocationLengthText(first.DiamMin), mixed[3]},
              {FDiameterTarget, LocationLengthText(first.DiamNom), mixed[4]},
              {FIndentMin, LocationLengthText(first.IndentMin), mixed[5]},
              {FIndentMax, LocationLengthText(first.IndentMax), mixed[6]},
              {FThicknessMin, LocationLengthText(first.ThicknessMin), mixed[7]},
              {FThicknessMax, LocationLengthText(first.ThicknessMax), mixed[8]},
              {FRobotName, first.Robot, mixed[9]},
              {FRobotSchedule, first.Schedule, mixed[10]},
              {FPreset, LocationPresetText(first.PresetId), mixed[11]},
              {FMetafield, first.Metafield, mixed[12]}});
  // The category has a chip in place of a text field, so a mixed selection is shown by choosing no
  // chip here.
  if (!mixed[13]) SelectCategoryChip(first.CategoryId);
}

bool TWeldPropertiesSection::FindPreset(int32_t AId, uint64_t& APreset) const {
  TWeld w;
  // APreset is written only when the weld is found; on false it keeps the caller's value.
  if (!FMediatorRef->FindWeld(AId, w)) return false;
  APreset = w.PresetId;
  return true;
}

TWeldPropertyPanel::TWeldPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator,
                                       bool ADisableImages, bool ADisableRoutes)
    : TLocationPropertyPanel(AOwner, AMediator, ADisableImages, ADisableRoutes) {
  // The base constructor has run by now, so FPropCtl can be handed to the section. The unique_ptr
  // passes ownership of the section to the panel, and images and routes are attached after it.
  AttachPropertySection(std::make_unique<TWeldPropertiesSection>(FPropCtl));
  AttachImagesAndRoutes(this, ltWeld, ADisableImages, ADisableRoutes);
}

// The grid borrows the mediator as a plain pointer; the page's FMediator keeps ownership, so the
// grid must not delete it.
TLocationGrid* TWeldsPage::CreateGrid() { return new TWeldGrid(this, FMediator.get()); }

TLocationPropertyPanel* TWeldsPage::CreatePropertyPanel() {
  // Both flags are passed by value, so they must be set before the panel is created; changing them
  // on the page afterwards does not reach it.
  return new TWeldPropertyPanel(this, FMediator.get(), FDisableImages, FDisableRoutes);
}

// The preset names of the table are checked against the preset cache, which
// the mediator filled when it read the page's data.
bool TWeldsPage::ExecuteImportDialog() {
  // Without a mediator there is no part to import into, and the result is the same false that
  // callers must handle anyway.
  if (!FMediator) return false;
  // The bonds go along although the import is for welds, so the dialog is given both kinds of
  // location of the part.
  return ExecuteImportLocationsDlg(ltWeld, FMediator->PartId(), FMediator->Welds(), FMediator->Bonds());
}

}  // namespace velmora
