/*
 * Lets the user view and edit the adhesive bonds of one part: a grid lists them, a property
 * section shows what the selected ones have in common, and the page creates both around one shared
 * mediator. Column field names such as "bead_min" tie the pieces together: the grid declares them,
 * a row picks its cell text by them, and the section names its edit fields with them, so a renamed
 * field must change in each place. The selection reaches the section through the mediator, which
 * gives the selected ids and then the record for each id.
 */
#include "velmora/pages/page_bonds.h"

#include <cassert>

#include "libs/typs/translation.h"
#include "velmora/pages/dlg_import_locations.h"

namespace velmora {

using typs::TranslateKey;

VELMORA_DEFINE_PAGE_CLASS(TBondsPage, TLocationPage)

// ------------------------------------------------------------------ grid

String TBondGrid::GetLocationNoun() { return TranslateKey(u"[noun]Adhesive Bond"); }

void TBondGrid::CreateColumns() {
  constexpr TLocationColumnFlags RCS = lcfResizable | lcfCentered | lcfSortable, RS = lcfResizable | lcfSortable,
                                 MRS = lcfIsMain | lcfResizable | lcfSortable;
  std::vector<TColumnSpec> specs = {{u"quick_collection", u"\u2605", u"\u2605", 40, lcfCentered, lfCaption, nullptr, -1, false}};
  // The part column is added only when the grid displays part names, and stands between the star
  // column and the bond's own columns.
  if (FDisplayPartName) specs.push_back({u"part_name", u"[noun]Part", u"[noun]Part", 100, MRS, lfCaption, nullptr, -1, false});
  // The number before the last flag is the column's group, an index into groupCaptions below: 0
  // for the two stack columns, 1 for the two robot columns, -1 for no group. Reordering the
  // captions means renumbering here.
  const std::vector<TColumnSpec> rest = {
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

  auto visible = [this](const char16_t* column) { return ServerShowsColumn(column); };
  const std::vector<const char16_t*> groupCaptions = {u"[field]{group}Stack", u"[noun]Robot"};
  // The Stack heading is always wanted. The Robot heading is wanted as soon as one of its two
  // columns is shown, so a server that shows only the schedule still gets it.
  const std::vector<bool> groupWanted = {true, visible(u"robot") || visible(u"schedule")};
  AddColumns(specs, groupCaptions, groupWanted);
}

// ------------------------------------------------------------------ row

String TBondRow::GetCellText(TLocationColumn* AColumn) {
  assert(AColumn && "TBondRow: GetText AColumn is unassigned");
  // The base text is the fallback for fields not matched below, such as category_id, so a new
  // column without its own line here shows whatever the base returns.
  String text = TLocationRow::GetCellText(AColumn);
  const String& f = AColumn->FField;
  if (f == u"name") return FRecord.Name;
  if (f == u"part_name") return FPartName;
  if (f == u"quick_collection") return QuickCollectionText(FRecord.IsQuickCollection());
  if (f == u"robot") return FRecord.Robot;
  if (f == u"schedule") return FRecord.Schedule;
  if (f == u"slots") return platform::rtl::IntToStr(FRecord.Slots);
  if (f == u"stack_front") return LocationLengthText(FRecord.StackFront);
  if (f == u"stack_back") return LocationLengthText(FRecord.StackBack);
  if (f == u"bead_min") return LocationLengthText(FRecord.BeadMin);
  if (f == u"preset_id") return LocationPresetText(FRecord.PresetId);
  if (f == u"meta") return FRecord.Metafield;
  return text;
}

// ------------------------------------------------------------------ properties section

TBondPropertiesSection::TBondPropertiesSection(TPropCtl* APropCtl) : TLocationFieldsSection(APropCtl) {
  // The slots are validated as the grid's cell is: a whole number in range.
  FSlots = AddField(AddSectionBlock(this, u"{prompt}Slots:", 0), nullptr, u"slots", lfSlots, 25, 80, true);
  FBeadWidth = AddField(AddSectionBlock(this, u"{prompt}Bead Width:", 0), nullptr, u"bead_min", lfBead, 30, 80, true);
  AddCategoryChooser(AddSectionBlock(this, u"{prompt}Category:", 8, 8));
  // Front and back are two fields in one block, so they share the Stack prompt and carry only a
  // short detail label each.
  TPropBlock* stack = AddSectionBlock(this, u"{prompt}Stack:", 0);
  FPlateFront = AddField(stack, u"{prompt-detail-stack-plate}front", u"stack_front", lfStack, 15, 80, true);
  FPlateBack = AddField(stack, u"{prompt-detail-stack-plate}back", u"stack_back", lfStack, 15, 80, true);
}

// The optional fields are made first, so that they exist by the time EnabledChanged runs.
void TBondPropertiesSection::Populate() {
  LoadOptionalProperties();
  LoadCategories();
  EnabledChanged();
}

// These fields depend on which columns the mediator shows, so they are made on the first Populate
// and not in the constructor. The flag keeps a later Populate from adding them twice; it also
// means that a column shown only later gets no field in this section.
void TBondPropertiesSection::LoadOptionalProperties() {
  if (FIsOptionalProperiesLoaded) return;
  assert(FMediatorRef && "TBondPropertiesSection: LoadOptionalProperties Mediator is unassigned");
  FIsOptionalProperiesLoaded = true;
  TLocationMediator* m = FMediatorRef;
  // For a hidden column the widget pointer stays null, and ShowSelection hands that null on to
  // ShowFields.
  if (m->IsColumnVisible(u"robot"))
    FRobotName = AddField(AddSectionBlock(this, u"{prompt}Robot:", 3), u"{prompt-detail-robot}name", u"robot", lfRobot,
                          50, 180, false);
  if (m->IsColumnVisible(u"preset_id")) FPreset = AddPresetField();
  if (m->IsColumnVisible(u"metafield")) FMetafield = AddMetadataField();
}

// Fields are cleared first, so an empty selection, or a first bond the mediator cannot find,
// leaves them cleared. Otherwise the first bond supplies the values and the others only decide
// which fields are mixed.
void TBondPropertiesSection::ShowSelection() {
  ClearFields();
  const std::vector<int32_t>& ids = FMediatorRef->SelectedIds();
  TBond first;
  if (ids.empty() || !FMediatorRef->FindBond(ids[0], first)) return;
  // Lengths and slots compare by what they show: 1500 and 1501 both show 1.5.
  bool mixed[8] = {};
  // Differences accumulate: with slots 4, 4 and 6 the third bond sets mixed[0], and no later bond
  // resets it. A bond that is no longer found is skipped and does not make a field mixed.
  for (size_t i = 1; i < ids.size(); ++i) {
    TBond b;
    if (!FMediatorRef->FindBond(ids[i], b)) continue;
    mixed[0] |= b.Slots != first.Slots;
    mixed[1] |= LocationLengthText(b.BeadMin) != LocationLengthText(first.BeadMin);
    mixed[2] |= LocationLengthText(b.StackFront) != LocationLengthText(first.StackFront);
    mixed[3] |= LocationLengthText(b.StackBack) != LocationLengthText(first.StackBack);
    mixed[4] |= b.Robot != first.Robot;
    mixed[5] |= b.PresetId != first.PresetId;
    mixed[6] |= b.Metafield != first.Metafield;
    mixed[7] |= b.CategoryId != first.CategoryId;
  }
  // The indexes must match the comparisons above; index 7, the category, is left out because it is
  // shown as a chip and not as text.
  ShowFields({{FSlots, platform::rtl::IntToStr(first.Slots), mixed[0]},
              {FBeadWidth, LocationLengthText(first.BeadMin), mixed[1]},
              {FPlateFront, LocationLengthText(first.StackFront), mixed[2]},
              {FPlateBack, LocationLengthText(first.StackBack), mixed[3]},
              {FRobotName, first.Robot, mixed[4]},
              {FPreset, LocationPresetText(first.PresetId), mixed[5]},
              {FMetafield, first.Metafield, mixed[6]}});
  if (!mixed[7]) SelectCategoryChip(first.CategoryId);
}

// On false the bond was not found and APreset keeps the value the caller gave it.
bool TBondPropertiesSection::FindPreset(int32_t AId, uint64_t& APreset) const {
  TBond b;
  if (!FMediatorRef->FindBond(AId, b)) return false;
  APreset = b.PresetId;
  return true;
}

TBondPropertyPanel::TBondPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator,
                                       bool ADisableImages, bool ADisableRoutes)
    : TLocationPropertyPanel(AOwner, AMediator, ADisableImages, ADisableRoutes) {
  AttachPropertySection(std::make_unique<TBondPropertiesSection>(FPropCtl));
  AttachImagesAndRoutes(this, ltBond, ADisableImages, ADisableRoutes);
}

TLocationGrid* TBondsPage::CreateGrid() { return new TBondGrid(this, FMediator.get()); }

TLocationPropertyPanel* TBondsPage::CreatePropertyPanel() {
  return new TBondPropertyPanel(this, FMediator.get(), FDisableImages, FDisableRoutes);
}

// Without a mediator there is no part to import into, so the answer is false and no dialog opens.
// The dialog gets the part's welds as well as its bonds, though only bonds are imported here.
bool TBondsPage::ExecuteImportDialog() {
  if (!FMediator) return false;
  return ExecuteImportLocationsDlg(ltBond, FMediator->PartId(), FMediator->Welds(), FMediator->Bonds());
}

}  // namespace velmora
