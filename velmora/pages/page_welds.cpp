#include "velmora/pages/page_welds.h"

#include <cassert>

#include "libs/typs/translation.h"

namespace velmora {

using typs::TranslateKey;

VELMORA_DEFINE_PAGE_CLASS(TWeldsPage, TLocationPage)

// ------------------------------------------------------------------ grid

String TWeldGrid::GetLocationNoun() { return TranslateKey(u"[noun]Spot Weld"); }

void TWeldGrid::CreateColumns() {
  struct TSpec {
    const char16_t *Field, *Caption, *AltCaption;
    int Width;
    TLocationColumnFlags Flags;
    int Validator;  // a TLocationFieldType, or -1 for none
    const char16_t* ServerColumn;  // null: always visible
    int Group;                     // index into the groups below, -1 none
    bool Editable;
  };
  constexpr TLocationColumnFlags RCS = lcfResizable | lcfCentered | lcfSortable, RS = lcfResizable | lcfSortable,
                                 MRS = lcfIsMain | lcfResizable | lcfSortable;
  enum { gStack, gDiameter, gIndentation, gThickness, gRobot };
  std::vector<TSpec> specs = {{u"quick_collection", u"\u2605", u"\u2605", 40, lcfCentered, lfCaption, nullptr, -1, false}};
  if (FDisplayPartName) specs.push_back({u"part_name", u"[noun]Part", u"[noun]Part", 100, MRS, lfCaption, nullptr, -1, false});
  const std::vector<TSpec> rest = {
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

  const TLocationMediator* m = FMediator;
  auto visible = [m](const char16_t* column) { return !column || m->IsColumnVisible(column); };
  // "Stack" and "Diameter" always; the others only over a visible column.
  const char16_t* groupCaptions[] = {u"[field]{group}Stack", u"[field]{group}Diameter", u"[field]{group}Indentation",
                                     u"[field]{group}Thickness", u"[noun]Robot"};
  const bool groupWanted[] = {true, true, visible(u"indentation_min") || visible(u"indentation_max"),
                              visible(u"thickness_min") || visible(u"thickness_max"),
                              visible(u"robot") || visible(u"schedule")};
  uni::TUniHeaderGroup* groups[5] = {};
  for (const TSpec& s : specs) {
    std::unique_ptr<TLocationValidator> validator;
    if (s.Validator >= 0) validator = std::make_unique<TLocationValidator>(static_cast<TLocationFieldType>(s.Validator));
    TLocationColumnFlags flags = s.Flags;
    if (!visible(s.ServerColumn)) flags |= lcfNotVisible;
    auto* column = new TLocationColumn(this, std::move(validator), s.Field, TranslateKey(s.Caption),
                                       TranslateKey(s.AltCaption), s.Width, flags);
    column->Editable = s.Editable;
    if (s.Group >= 0 && groupWanted[s.Group]) {
      if (!groups[s.Group]) groups[s.Group] = new uni::TUniHeaderGroup(this, TranslateKey(groupCaptions[s.Group]));
      column->SetHeaderGroup(groups[s.Group]);
    }
    if (column->FField == u"category_id")
      column->FOnPopulateDropDown = [this](TLocationRow* r, uni::TUBPopupMenu* p) { HandleCategoryPopulateDropDown(r, p); };
    else if (column->FField == u"preset_id")
      column->FOnPopulateDropDown = [this](TLocationRow* r, uni::TUBPopupMenu* p) { HandlePresetPopulateDropDown(r, p); };
  }
  // The name column is the main one, also after the part column.
  if (TLocationColumn* name = ColumnByField(u"name")) SetMainColumn(name);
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

TWeldPropertyPanel::TWeldPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator,
                                       bool ADisableImages, bool ADisableRoutes)
    : TLocationPropertyPanel(AOwner, AMediator, ADisableImages, ADisableRoutes) {}

TLocationGrid* TWeldsPage::CreateGrid() { return new TWeldGrid(this, FMediator.get()); }

TLocationPropertyPanel* TWeldsPage::CreatePropertyPanel() {
  return new TWeldPropertyPanel(this, FMediator.get(), FDisableImages, FDisableRoutes);
}

// The weld import dialog plugs in here; until it does, nothing is imported.
bool TWeldsPage::ExecuteImportDialog() { return false; }

}  // namespace velmora
