#include "velmora/pages/page_welds.h"

#include <cassert>

#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "velmora/pages/dlg_import_locations.h"
#include "velmora/pages/location_sections.h"
#include "velmora/services/service_globals.h"

namespace velmora {

using typs::TranslateKey;

VELMORA_DEFINE_PAGE_CLASS(TWeldsPage, TLocationPage)

// ------------------------------------------------------------------ grid

String TWeldGrid::GetLocationNoun() { return TranslateKey(u"[noun]Spot Weld"); }

void TWeldGrid::CreateColumns() {
  constexpr TLocationColumnFlags RCS = lcfResizable | lcfCentered | lcfSortable, RS = lcfResizable | lcfSortable,
                                 MRS = lcfIsMain | lcfResizable | lcfSortable;
  enum { gStack, gDiameter, gIndentation, gThickness, gRobot };
  std::vector<TColumnSpec> specs = {{u"quick_collection", u"\u2605", u"\u2605", 40, lcfCentered, lfCaption, nullptr, -1, false}};
  if (FDisplayPartName) specs.push_back({u"part_name", u"[noun]Part", u"[noun]Part", 100, MRS, lfCaption, nullptr, -1, false});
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
  const std::vector<bool> groupWanted = {true, true, visible(u"indentation_min") || visible(u"indentation_max"),
                              visible(u"thickness_min") || visible(u"thickness_max"),
                              visible(u"robot") || visible(u"schedule")};
  AddColumns(specs, groupCaptions, groupWanted);
}

void TWeldGrid::PopulateRows() {
  for (const TWeld& w : FMediator->Welds()) {
    TPart* part = FMediator->FindPart(w.PartId);
    new TWeldRow(this, w, part ? part->Name() : String(), -1);
  }
}

TLocationRow* TWeldGrid::DoLocationCreated(const TLocation& ALocation, TLocationRow* ATemplateRow) {
  TWeld weld;
  [[maybe_unused]] const bool found = FMediator->FindWeld(ALocation.Id, weld);
  assert(found && "TWeldGrid: DoLocationCreated Mediator could not find weld ALocation");
  TPart* part = FMediator->FindPart(weld.PartId);
  return new TWeldRow(this, weld, part ? part->Name() : String(), ATemplateRow ? ATemplateRow->Index() + 1 : -1);
}

// ------------------------------------------------------------------ row

TWeldRow::TWeldRow(TWeldGrid* AWeldGrid, const TWeld& AWeld, const String& APartName, int AIndex)
    : TLocationRow(AWeldGrid, APartName, AIndex), FWeld(AWeld) {}

bool TWeldRow::ReloadRecord() { return Grid()->Mediator()->FindWeld(FWeld.Id, FWeld); }

String TWeldRow::GetCellText(TLocationColumn* AColumn) {
  assert(AColumn && "TWeldRow: GetText AColumn is unassigned");
  String text = TLocationRow::GetCellText(AColumn);
  const String& f = AColumn->FField;
  if (f == u"name") return FWeld.Name;
  if (f == u"part_name") return FPartName;
  if (f == u"quick_collection") return QuickCollectionText(FWeld.IsQuickCollection());
  if (f == u"stack_front") return LocationLengthText(FWeld.StackFront);
  if (f == u"stack_middle") return LocationLengthText(FWeld.StackMiddle);
  if (f == u"stack_back") return LocationLengthText(FWeld.StackBack);
  if (f == u"diameter_min") return LocationLengthText(FWeld.DiamMin);
  if (f == u"diameter_target") return LocationLengthText(FWeld.DiamNom);
  if (f == u"indentation_min") return LocationLengthText(FWeld.IndentMin);
  if (f == u"indentation_max") return LocationLengthText(FWeld.IndentMax);
  if (f == u"thickness_min") return LocationLengthText(FWeld.ThicknessMin);
  if (f == u"thickness_max") return LocationLengthText(FWeld.ThicknessMax);
  if (f == u"robot") return FWeld.Robot;
  if (f == u"schedule") return FWeld.Schedule;
  if (f == u"preset_id") return LocationPresetText(FWeld.PresetId);
  if (f == u"meta") return FWeld.Metafield;
  return text;
}

// ------------------------------------------------------------------ panel and page

// ------------------------------------------------------------------ properties section

TWeldPropertiesSection::TWeldPropertiesSection(TPropCtl* APropCtl)
    : TLocationPropertySection(TranslateKey(u"[noun]Properties"), APropCtl) {
  TPropBlock* stack = AddSectionBlock(this, u"{prompt}Stack:", 3);
  FPlateFront = AddFieldWidget(stack, u"{prompt-detail-stack-plate}front", u"stack_front", lfStack, 15, 60, true);
  FPlateMiddle =
      AddFieldWidget(stack, u"{prompt-detail-stack-plate}middle", u"stack_middle", lfStackMiddle, 15, 60, true);
  FPlateBack = AddFieldWidget(stack, u"{prompt-detail-stack-plate}back", u"stack_back", lfStack, 15, 60, true);
  FDiameterBlock = AddSectionBlock(this, u"{prompt}Diameter:", 3);
  FDiameterMin = AddFieldWidget(FDiameterBlock, u"{prompt-detail-size}Min.", u"diameter_min", lfDiameter, 15, 60, true);
}

void TWeldPropertiesSection::Populate() {
  LoadOptionalProperties();
  EnabledChanged();
}

void TWeldPropertiesSection::LoadOptionalProperties() {
  if (FIsOptionalProperiesLoaded) return;
  assert(FMediatorRef && "TWeldPropertiesSection: LoadOptionalProperties Mediator is unassigned");
  FIsOptionalProperiesLoaded = true;
  TLocationMediator* m = FMediatorRef;
  if (m->IsColumnVisible(u"diameter_target"))
    FDiameterTarget = AddFieldWidget(FDiameterBlock, u"{prompt-detail-diameter}target", u"diameter_target",
                                     lfDiameter, 15, 60, true);
  if (m->IsColumnVisible(u"indentation_min") || m->IsColumnVisible(u"indentation_max")) {
    TPropBlock* b = AddSectionBlock(this, u"{prompt}Indentation:", 3);
    if (m->IsColumnVisible(u"indentation_min"))
      FIndentMin = AddFieldWidget(b, u"{prompt-detail-size}Min.", u"indentation_min", lfIndentation, 15, 60, true);
    if (m->IsColumnVisible(u"indentation_max"))
      FIndentMax = AddFieldWidget(b, u"{prompt-detail-size}Max.", u"indentation_max", lfIndentation, 15, 60, true);
  }
  if (m->IsColumnVisible(u"thickness_min") || m->IsColumnVisible(u"thickness_max")) {
    TPropBlock* b = AddSectionBlock(this, u"{prompt}Thickness:", 3);
    if (m->IsColumnVisible(u"thickness_min"))
      FThicknessMin = AddFieldWidget(b, u"{prompt-detail-size}Min.", u"thickness_min", lfThickness, 15, 60, true);
    if (m->IsColumnVisible(u"thickness_max"))
      FThicknessMax = AddFieldWidget(b, u"{prompt-detail-size}Max.", u"thickness_max", lfThickness, 15, 60, true);
  }
  if (m->IsColumnVisible(u"category_id")) {
    TPropBlock* b = AddSectionBlock(this, u"{prompt}Category:", 8);
    FCategory = new TPropChoiceWidget(b, String());
    FCategory->OnSelChange = [this](platform::vcl::TObject*) { HandleCategoryChanged(); };
    LoadCategories();
  }
  if (m->IsColumnVisible(u"robot") || m->IsColumnVisible(u"schedule")) {
    TPropBlock* b = AddSectionBlock(this, u"{prompt}Robot:", 3);
    if (m->IsColumnVisible(u"robot"))
      FRobotName = AddFieldWidget(b, u"{prompt-detail-robot}name", u"robot", lfRobot, 50, 180, false);
    if (m->IsColumnVisible(u"schedule"))
      FRobotSchedule = AddFieldWidget(b, u"{prompt-detail-robot}schedule", u"schedule", lfRobot, 25, 60, false);
  }
  if (m->IsColumnVisible(u"preset_id")) {
    TPropBlock* b = AddSectionBlock(this, u"{prompt}Algorithm preset:", 3);
    FPreset = AddFieldWidget(b, nullptr, u"preset_id", -1, 30, 180, false);
    FPreset->SetDropDownStyle(ddList);
    FPreset->OnDropDown = [this](TPropCustomTextWidget*, uni::TUBPopupMenu*& menu, const TRect& r) {
      HandlePresetDropDown(menu, r);
    };
  }
  if (m->IsColumnVisible(u"metafield")) {
    TPropBlock* b = AddSectionBlock(this, u"{prompt}Metadata:", 3);
    FMetafield = AddFieldWidget(b, nullptr, u"meta", lfMetafield, 50, 180, false);
  }
}

void TWeldPropertiesSection::LoadCategories() {
  assert(FCategory && "TWeldPropertiesSection: LoadCategories FCategory is unassigned");
  FillCategoryChips(FCategory, FMediatorRef->Categories());
}

void TWeldPropertiesSection::EnabledChanged() {
  const bool on = FEnabled && FMediatorRef && !FMediatorRef->SelectedIds().empty();
  for (TPropWidget* w : std::initializer_list<TPropWidget*>{
           FPlateFront, FPlateMiddle, FPlateBack, FDiameterMin, FDiameterTarget, FIndentMin, FIndentMax,
           FThicknessMin, FThicknessMax, FCategory, FRobotName, FRobotSchedule, FPreset, FMetafield})
    if (w) w->SetDisabled(!on);
}

void TWeldPropertiesSection::HandleEvent(TLocationMediatorEvent AEvent) {
  if (AEvent == lmeSelected || AEvent == lmeUpdated) ShowSelection();
  if (AEvent == lmePopulated) Populate();
}

void TWeldPropertiesSection::SafelyChangeCategorySelection(int AIndex, bool ASelected) {
  assert(FCategory && "TWeldPropertiesSection: HandleEvent->SafelyChangeCategorySelection FCategory is unassigned");
  SetChipSelectedQuietly(FCategory, AIndex, ASelected);
}

void TWeldPropertiesSection::ShowSelection() {
  for (TLocationPropertyTextWidget* w : {FPlateFront, FPlateMiddle, FPlateBack, FDiameterMin, FDiameterTarget,
                                         FIndentMin, FIndentMax, FThicknessMin, FThicknessMax, FRobotName,
                                         FRobotSchedule, FPreset, FMetafield})
    if (w) w->SetText(String());
  if (FCategory)
    for (int i = 0; i < FCategory->ItemCount(); ++i) SafelyChangeCategorySelection(i, false);
  EnabledChanged();
  const std::vector<int32_t>& ids = FMediatorRef->SelectedIds();
  TWeld first;
  if (ids.empty() || !FMediatorRef->FindWeld(ids[0], first)) return;
  bool mixed[14] = {};
  for (size_t i = 1; i < ids.size(); ++i) {
    TWeld w;
    if (!FMediatorRef->FindWeld(ids[i], w)) continue;
    const bool differs[14] = {w.StackFront != first.StackFront, w.StackMiddle != first.StackMiddle,
                              w.StackBack != first.StackBack,   w.DiamMin != first.DiamMin,
                              w.DiamNom != first.DiamNom,       w.IndentMin != first.IndentMin,
                              w.IndentMax != first.IndentMax,   w.ThicknessMin != first.ThicknessMin,
                              w.ThicknessMax != first.ThicknessMax, w.Robot != first.Robot,
                              w.Schedule != first.Schedule,     w.PresetId != first.PresetId,
                              w.Metafield != first.Metafield,   w.CategoryId != first.CategoryId};
    for (int k = 0; k < 14; ++k) mixed[k] |= differs[k];
  }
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
  if (FCategory && !mixed[13]) SelectCategoryChipQuietly(FCategory, first.CategoryId);
}

void TWeldPropertiesSection::HandleCategoryChanged() {
  assert(FCategory && "TWeldPropertiesSection: HandleCategoryChanged FCategory is unassigned");
  WriteChosenCategory(FMediatorRef, FCategory);
}

void TWeldPropertiesSection::HandlePresetDropDown(uni::TUBPopupMenu* APopupMenu, const TRect& R) {
  RunSelectionPresetMenu(FMediatorRef, APopupMenu, R, [this](int32_t AId, uint64_t& APreset) {
    TWeld w;
    if (!FMediatorRef->FindWeld(AId, w)) return false;
    APreset = w.PresetId;
    return true;
  });
}

TWeldPropertyPanel::TWeldPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator,
                                       bool ADisableImages, bool ADisableRoutes)
    : TLocationPropertyPanel(AOwner, AMediator, ADisableImages, ADisableRoutes) {
  AttachPropertySection(std::make_unique<TWeldPropertiesSection>(FPropCtl));
  AttachImagesAndRoutes(this, ltWeld, ADisableImages, ADisableRoutes);
}

TLocationGrid* TWeldsPage::CreateGrid() { return new TWeldGrid(this, FMediator.get()); }

TLocationPropertyPanel* TWeldsPage::CreatePropertyPanel() {
  return new TWeldPropertyPanel(this, FMediator.get(), FDisableImages, FDisableRoutes);
}

// The preset names of the table are checked against the preset cache, which
// the mediator filled when it read the page's data.
bool TWeldsPage::ExecuteImportDialog() {
  if (!FMediator) return false;
  return ExecuteImportLocationsDlg(ltWeld, FMediator->PartId(), FMediator->Welds(), FMediator->Bonds());
}

}  // namespace velmora
