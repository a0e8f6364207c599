/*
 * Lists the optional weld and bond columns with a switch each and sends every toggle to the
 * server. Rebuild reads both lists, arranges them and creates the switches, filling
 * FLocationColumnMap in step. A toggle comes back through SwitchToggled, which finds the kind and
 * column id by the switch's tag. Build has to run before Rebuild, as it creates FContent.
 */
#include "velmora/pages/page_location_columns.h"

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/pages/location_columns_order.h"
#include "velmora/pages/page_admin_helper.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using namespace layout;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

VELMORA_DEFINE_PAGE_CLASS(TLocationColumnsPage, TBasePage)

namespace {

constexpr int kColumnsGroup = 4;  // template editing

}  // namespace

void TLocationColumnsPage::Build() {
  FContent = CreateAdminContent(this);
}

void TLocationColumnsPage::Populate() {
  TBasePage::Populate();
  Rebuild();
}

void TLocationColumnsPage::LoggedInUserChanged() {
  TBasePage::LoggedInUserChanged();
  Rebuild();
}

void TLocationColumnsPage::Rebuild() {
  if (!GrantAdminAccess(this, kColumnsGroup)) return;
  {
    TLongOperation busy(u"Refreshing...");
    ReadColumns(ltWeld, FWeldColumns);
    ReadColumns(ltBond, FBondColumns);
  }
  TFlow* flow = FContent->Flow();
  flow->Clear();
  // Takes both lists together and must run before AddColumns, which shows the columns in the order
  // it finds them.
  ArrangeLocationColumns(FWeldColumns, FBondColumns);
  TParagraph* title = CreateTitleParagraph(flow, TranslateKey(u"[noun]Columns"));
  AddTitleInfoImage(title);
  // Tags are positions in this map, so it is emptied once per rebuild, before both AddColumns
  // calls. Clearing it between them would give weld and bond switches the same tags.
  FLocationColumnMap.clear();
  AddColumns(ltWeld);
  AddColumns(ltBond);
  FContent->InvalidateLayout();
}

void TLocationColumnsPage::AddColumns(TLocationType Type) {
  VELMORA_ASSERT(Type == ltWeld || Type == ltBond, "TLocationColumnsPage: AddColums ALocationType is invalid");
  TFlow* flow = FContent->Flow();
  CreateSectionHeader(flow, TranslateKey(Type == ltWeld ? u"[noun]Spot Welds" : u"[noun]Adhesive Bonds"));
  TTable* table = flow->CreateTable();
  for (const TLocationOptionalColumn& column : Type == ltWeld ? FWeldColumns : FBondColumns) {
    TTableRow* row = table->Body()->CreateRow();
    TTableCell* name = row->CreateCell();
    name->Padding.right = 50;
    name->VertAlign = caCenter;
    name->CreateParagraph()->Add(TranslateKey(column.Name));
    TTableCell* state = row->CreateCell();
    state->Padding.top = 5;
    auto* toggle = new TInlineSwitch(state->CreateParagraph());
    toggle->SetLink(new TLink(flow));
    // The state is set before FOnLinkClicked is assigned, so showing the stored value cannot send
    // an update.
    toggle->SetChecked(column.Visible);
    toggle->SetText(true, TranslateKey(u"[action]Show"));
    toggle->SetBackground(true, platform::win::RGB(192, 255, 192));
    toggle->SetText(false, TranslateKey(u"[action]Hide"));
    toggle->SetBackground(false, platform::win::RGB(255, 192, 192));
    // The size is read before the pair is added, which makes it the index of that pair. With three
    // weld columns their tags are 0 to 2, and the first bond column gets 3.
    toggle->FTag = static_cast<int32_t>(FLocationColumnMap.size());
    FLocationColumnMap.emplace_back(Type, column.Id);
    toggle->FOnLinkClicked = [this](TInlineSwitch* Sender, bool NewValue, bool& Allow) {
      SwitchToggled(Sender, NewValue, Allow);
    };
  }
}

void TLocationColumnsPage::SwitchToggled(TInlineSwitch* Sender, bool NewValue, bool& Allow) {
  // at() throws on a tag outside the map, so a stray tag never updates some other column.
  const auto& [type, id] = FLocationColumnMap.at(static_cast<size_t>(Sender->FTag));
  TLongOperation busy(TranslateKey(u"updating column visibility"));
  try {
    UpdateColumns(type, id, NewValue);
  } catch (...) {
    // The veto has to be set before the rethrow, since nothing after it runs; the exception still
    // reaches the caller.
    Allow = false;
    throw;
  }
}

}  // namespace velmora
