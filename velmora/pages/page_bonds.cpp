#include "velmora/pages/page_bonds.h"

#include <cassert>

#include "libs/typs/translation.h"

namespace velmora {

using typs::TranslateKey;

VELMORA_DEFINE_PAGE_CLASS(TBondsPage, TLocationPage)

// ------------------------------------------------------------------ grid

String TBondGrid::GetLocationNoun() { return TranslateKey(u"[noun]Adhesive Bond"); }

void TBondGrid::CreateColumns() {
  struct TSpec {
    const char16_t *Field, *Caption, *AltCaption;
    int Width;
    TLocationColumnFlags Flags;
    int Validator;                 // a TLocationFieldType, or -1 for none
    const char16_t* ServerColumn;  // null: always visible
    int Group;                     // 0 stack, 1 robot, -1 none
    bool Editable;
  };
  constexpr TLocationColumnFlags RCS = lcfResizable | lcfCentered | lcfSortable, RS = lcfResizable | lcfSortable,
                                 MRS = lcfIsMain | lcfResizable | lcfSortable;
  std::vector<TSpec> specs = {{u"quick_collection", u"\u2605", u"\u2605", 40, lcfCentered, lfCaption, nullptr, -1, false}};
  if (FDisplayPartName) specs.push_back({u"part_name", u"[noun]Part", u"[noun]Part", 100, MRS, lfCaption, nullptr, -1, false});
  const std::vector<TSpec> rest = {
      {u"name", u"[noun]{inanimate}Name", u"[noun]{inanimate}Name", 100, MRS, lfCaption, nullptr, -1, true},
      {u"slots", u"[field]Slots", u"[field]{long}Num Slots", 50, RCS, lfSlots, nullptr, -1, true},
      {u"bead_min", u"[field]Width", u"[field]{long}Bead Width", 50, RCS, lfBead, nullptr, -1, true},
      {u"category_id", u"[noun]Category", u"[noun]Category", 120, RS, -1, nullptr, -1, true},
      {u"stack_front", u"[field]{subfield-stack}Front", u"[field]{subfield-stack-long}Front Plate", 50, RCS, lfStack,
       nullptr, 0, true},
      {u"stack_back", u"[field]{subfield-stack}Back", u"[field]{subfield-stack-long}Back Plate", 50, RCS, lfStack,
       nullptr, 0, true},
      {u"robot", u"[noun]{inanimate}Name", u"[field]{subfield-robot-long}Robot Name", 120, RS, lfRobot, u"robot", 1,
       true},
      {u"schedule", u"[field]{subfield-robot}Sched.", u"[field]{subfield-robot-long}Robot Schedule", 55, RS, lfRobot,
       u"schedule", 1, true},
      {u"preset_id", u"[noun]Algorithm Preset", u"[noun]Algorithm Preset", 75, RS, lfPreset, u"preset_id", -1, true},
      {u"meta", u"[noun]Metadata", u"[noun]Metadata", 120, RCS, lfMetafield, u"metafield", -1, true},
  };
  specs.insert(specs.end(), rest.begin(), rest.end());

  const TLocationMediator* m = FMediator;
  auto visible = [m](const char16_t* column) { return !column || m->IsColumnVisible(column); };
  const char16_t* groupCaptions[] = {u"[field]{group}Stack", u"[noun]Robot"};
  const bool groupWanted[] = {true, visible(u"robot") || visible(u"schedule")};
  uni::TUniHeaderGroup* groups[2] = {};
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
  if (TLocationColumn* name = ColumnByField(u"name")) SetMainColumn(name);
}

void TBondGrid::PopulateRows() {
  for (const TBond& b : FMediator->Bonds()) {
    TPart* part = FMediator->FindPart(b.PartId);
    new TBondRow(this, b, part ? part->Name() : String(), -1);
  }
}

TLocationRow* TBondGrid::DoLocationCreated(const TLocation& ALocation, TLocationRow* ATemplateRow) {
  TBond bond;
  [[maybe_unused]] const bool found = FMediator->FindBond(ALocation.Id, bond);
  assert(found && "TBondGrid: DoLocationCreated: Mediator unable to find bond at ALocation");
  TPart* part = FMediator->FindPart(bond.PartId);
  return new TBondRow(this, bond, part ? part->Name() : String(), ATemplateRow ? ATemplateRow->Index() + 1 : -1);
}

// ------------------------------------------------------------------ row

TBondRow::TBondRow(TBondGrid* ABondGrid, const TBond& ABond, const String& APartName, int AIndex)
    : TLocationRow(ABondGrid, APartName, AIndex), FBond(ABond) {}

bool TBondRow::ReloadRecord() { return Grid()->Mediator()->FindBond(FBond.Id, FBond); }

String TBondRow::GetCellText(TLocationColumn* AColumn) {
  assert(AColumn && "TBondRow: GetText AColumn is unassigned");
  String text = TLocationRow::GetCellText(AColumn);
  const String& f = AColumn->FField;
  if (f == u"name") return FBond.Name;
  if (f == u"part_name") return FPartName;
  if (f == u"quick_collection") return QuickCollectionText(FBond.IsQuickCollection());
  if (f == u"robot") return FBond.Robot;
  if (f == u"schedule") return FBond.Schedule;
  if (f == u"slots") return platform::rtl::IntToStr(FBond.Slots);
  if (f == u"stack_front") return LocationLengthText(FBond.StackFront);
  if (f == u"stack_back") return LocationLengthText(FBond.StackBack);
  if (f == u"bead_min") return LocationLengthText(FBond.BeadMin);
  if (f == u"preset_id") return LocationPresetText(FBond.PresetId);
  if (f == u"meta") return FBond.Metafield;
  return text;
}

// ------------------------------------------------------------------ panel and page

TBondPropertyPanel::TBondPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator,
                                       bool ADisableImages, bool ADisableRoutes)
    : TLocationPropertyPanel(AOwner, AMediator, ADisableImages, ADisableRoutes) {}

TLocationGrid* TBondsPage::CreateGrid() { return new TBondGrid(this, FMediator.get()); }

TLocationPropertyPanel* TBondsPage::CreatePropertyPanel() {
  return new TBondPropertyPanel(this, FMediator.get(), FDisableImages, FDisableRoutes);
}

// The bond import dialog plugs in here; until it does, nothing is imported.
bool TBondsPage::ExecuteImportDialog() { return false; }

}  // namespace velmora
