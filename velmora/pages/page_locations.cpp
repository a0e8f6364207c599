#include "velmora/pages/page_locations.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "libs/typs/settings_manager.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_accel.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/vcl/vcl_textfield.h"
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/pages/dlg_add_locations.h"
#include "velmora/pages/dlg_calculate_nugget.h"
#include "velmora/pages/page_cross_part.h"
#include "velmora/services/service_globals.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/progress_dlg.h"

namespace velmora {

using namespace platform::vcl;
using platform::win::RGB;
using platform::win::VK_DELETE;
using platform::win::VK_ESCAPE;
using typs::TranslateKey;

VELMORA_DEFINE_ABSTRACT_PAGE_CLASS(TLocationPage, TEntityPage)

namespace {

constexpr int kTemplateEditors = 4;

// A cell for the clipboard: tabs and line breaks inside a cell would split
// its row, so such a cell (and one starting with a quote) is quoted with
// its quotes doubled, as spreadsheets read it.
String ExportCell(const String& text) {
  if (text == u"-") return u" ";
  if (text.find_first_of(u"\t\r\n") == String::npos && (text.empty() || text[0] != u'"')) return text;
  String quoted = u"\"";
  for (char16_t c : text) {
    if (c == u'"') quoted += u'"';
    quoted += c;
  }
  return quoted + u"\"";
}

}  // namespace

TLocationPage::~TLocationPage() {
  typs::TSettingsBatch batch(SettingsManager());
  SavePanelWidth();
  SaveColumnSettings();
  // The grid and the panel read the mediator's data as long as they live: a
  // panel that goes widens the grid, and a grid read again measures its
  // cells' texts then. They go first, the mediator after them; no broadcast
  // runs while the page goes.
  delete FGrid;
  FGrid = nullptr;
  delete FPropertyPanel;
  FPropertyPanel = nullptr;
  FMediator.reset();
}

bool TLocationPage::QuickCollectionSupported() const {
  TWSInstance* ws = GetWebService();
  return ws && typs::verinfo::IsSupportedVersion(ws->Version(), u"4.8.0");
}

void TLocationPage::Build() {
  FMediator = std::make_unique<TLocationMediator>(LocationType());
  FMediator->OnLongWork = [](const String& title, const std::function<void()>& work) {
    TProgressWaiter::Work(nullptr, title, work);
  };

  FClientPanel = new uni::TSidePanel(this);
  FClientPanel->SetParent(this);
  FClientPanel->SetAlign(TAlign::alClient);

  // Toolbar.
  uni::TUniImageList* images = SharedImageLists().ToolbarImagesSmall.get();
  FToolbar = new uni::TUBToolbar(this);
  FToolbar->SetParent(FClientPanel);
  FToolbar->SetAlign(TAlign::alTop);
  FToolbar->SetTop(100);
  FToolbar->SetEdgeBottomColor(static_cast<TColor>(RGB(96, 96, 96)));
  FToolbar->SetImages(images);
  auto button = [&](uni::TUBCustomItem* parent, const char16_t* caption, std::function<void()> handler) {
    auto* item = new uni::TUBItem(parent, -1, TranslateKey(caption));
    item->OnClick = [handler](TObject*) { handler(); };
    return item;
  };
  if (!FDisableAddingJoints) {
    auto* add = new uni::TUBSubmenuItem(FToolbar->Items(), -1, TranslateKey(u"[action]Add"));
    if (images) add->SetImageIndex(images->FindIndex("orange plus"));
    button(add, u"{submenu-add}Add One Entry", [this] { HandleAddOneClick(); });
    button(add, u"{submenu-add}Add Multiple Entries", [this] { HandleAddManyClick(); });
    button(add, u"[action]Import from Clipboard", [this] { HandleImportClick(); });
    new uni::TUBSeparatorItem(FToolbar->Items());
  }
  auto* del = button(FToolbar->Items(), u"[action]Delete", [this] { HandleDeleteClick(); });
  if (images) del->SetImageIndex(images->FindIndex("recycle bin"));

  // Grid.
  FGrid = CreateGrid();
  FGrid->SetParent(FClientPanel);
  FGrid->SetAlign(TAlign::alClient);
  FGrid->FDisplayPartName = FDisplayPartName;
  // The star of the quick collection, for where no installed face has it.
  if (uni::TUniImageList* marks = SharedImageLists().ProjectImagesSmall.get())
    FGrid->SetStarPictures(marks, marks->FindIndex("star"), marks->FindIndex("star-white"));
  FGrid->FAllowAdding = !FDisableAddingJoints;
  FGrid->OnAskNuggetRules = [](int32_t& minRule, int32_t& nomRule) {
    return TCalculateNuggetDialog::Execute(minRule, nomRule);
  };
  FMediator->AddNotifyee(FGrid);
  // The page's keys are its own: the grid starts no edit with them. An Esc
  // that closes a cell's editor is the editor's alone; the next one clears
  // the selection.
  // (A character typed with AltGr is never the page's: it types.)
  FGrid->IsPageKey = [this](uint16_t key, TShiftState shift) {
    return !platform::vcl::IsAltGrCharacterKey(key) && static_cast<bool>(KeyAction(key, shift));
  };
  FGrid->FPopupMenu = new uni::TUBPopupMenu(FGrid);
  PopulateLocationPopupMenu(FGrid->FPopupMenu);

  // Property panel.
  FPropertyPanel = CreatePropertyPanel();
  if (FPropertyPanel) {
    FPropertyPanel->SetParent(this);
    FPropertyPanel->SetAlign(TAlign::alRight);
    FPropertyPanel->SetMinSize(TPoint{200, 0});
    // Two fifths of the page: room for the sheet's least width in the
    // window's first layout, at 2x also where the default size is cut to a
    // 1600-pixel screen, and still the larger part for the grid.
    FPropertyPanel->SetMaxPercentage(40);
    const int width = GetPageSettingInt(u"property-panel-width", 250);
    FPropertyPanel->SetUserSize(width, width);
    FPropertyPanel->SetEdgeColor(static_cast<TColor>(RGB(96, 96, 96)));
    FPropertyPanel->SetSplitterSize(1);
    FPropertyPanel->SetColor(static_cast<TColor>(RGB(176, 176, 176)));
    FPropertyPanel->UpdateSize();
    FMediator->AddNotifyee(FPropertyPanel);
  }

  UpdateEditingRights();

  // A location chosen before the page was made (the search pane).
  if (FNavNode) {
    String value;
    int64_t id = 0;
    if (FNavNode->TempSettings().Find(u"SelectedLocation", value) && platform::rtl::TryStrToInt64(value, id)) {
      HandleSelectLocation(static_cast<int32_t>(id));
      FNavNode->TempSettings().Delete(u"SelectedLocation");
    }
  }
}

void TLocationPage::HandleSelectLocation(int32_t Id) {
  if (FMediator) FMediator->SelectLocations({Id});
  if (FGrid) FGrid->ShowSelection();
}

void TLocationPage::UpdateEditingRights() {
  const bool allowed = CheckAccess(kTemplateEditors, false);
  if (FGrid) {
    FGrid->FAllowEditing = allowed;
    // An edit open when the right goes (a sign-out) is dropped, not written.
    if (!allowed) FGrid->CancelCellEdit();
  }
  if (FPropertyPanel) FPropertyPanel->SetPropertiesEnabled(allowed);
}

void TLocationPage::LoggedInUserChanged() {
  TEntityPage::LoggedInUserChanged();
  UpdateEditingRights();
}

void TLocationPage::Populate() {
  TEntityPage::Populate();
  uni::BeginLongOperation();
  try {
    FMediator->Populate(FEntityId);
    LoadColumnSettings();
    FGrid->Sort();
    // The stored sorting may have put another row first; the chosen row
    // shows wherever it is.
    FGrid->FocusSelection();
    FGrid->ShowSelection();
    FGrid->FitColumnsToRoom();
  } catch (...) {
    uni::EndLongOperation();
    throw;
  }
  uni::EndLongOperation();
}

void TLocationPage::LoadColumnSettings() {
  for (int i = 0; i < FGrid->ColumnCount(); ++i) {
    const int32_t w = GetPageSettingInt(platform::rtl::Format(u"column-width-%d", {i}), -1);
    if (w != -1) FGrid->GetColumn(i)->SetWidth(static_cast<int>(std::lround(w * PixelsPerInch / 96.0)));
  }
  if (FGrid->ColumnCount() == 0) return;
  const int32_t index = GetPageSettingInt(u"sorting-column", 1);
  FGrid->SetSortingColumn(index);
  // A stored index outside the columns falls back to the main column.
  if (index >= 0 && index < FGrid->ColumnCount()) {
    const int32_t sorting = std::clamp(GetPageSettingInt(u"column-sorting", 2), 0, 3);
    FGrid->GetColumn(index)->SetColumnSorting(static_cast<uni::TUniColumnSorting>(sorting));
  }
}

void TLocationPage::SaveColumnSettings() {
  if (!FGrid) return;
  // Stored in the 96-DPI units the page is laid out in, as the panel's width.
  for (int i = 0; i < FGrid->ColumnCount(); ++i)
    SetPageSettingInt(platform::rtl::Format(u"column-width-%d", {i}),
                      static_cast<int>(std::lround(FGrid->GetColumn(i)->Width() * 96.0 / PixelsPerInch)), false);
  const int index = FGrid->SortingColumnIndex();
  SetPageSettingInt(u"sorting-column", index, false);
  if (index >= 0 && index < FGrid->ColumnCount())
    SetPageSettingInt(u"column-sorting", FGrid->GetColumn(index)->ColumnSorting(), false);
}

void TLocationPage::SavePanelWidth() {
  // Stored in the 96-DPI units the page is laid out in, for screens of any density.
  if (FPropertyPanel)
    SetPageSettingInt(u"property-panel-width",
                      static_cast<int>(std::lround(FPropertyPanel->Width() * 96.0 / PixelsPerInch)), true);
}

std::vector<String> TLocationPage::GetAllLocationNames() const {
  std::vector<String> names;
  for (int i = 0; i < FGrid->ItemCount(); ++i) {
    TLocationRow* row = dynamic_cast<TLocationRow*>(FGrid->GetItem(i));
    assert(row && "TLocationPage: GetAllLocationNames Row is not a TLocationRow");
    names.push_back(row->GetRowName());
  }
  return names;
}

// ------------------------------------------------------------------ menus

void TLocationPage::FillLocationItems(uni::TUBCustomItem* AParent) {
  auto* group = new uni::TUBGroupItem(AParent, -1);
  auto item = [&](const char16_t* caption, uni::TAccelerator accel, std::function<void()> handler) {
    auto* i = new uni::TUBItem(group, -1, TranslateKey(caption));
    if (accel) i->SetAccelerator(accel);
    i->OnClick = [handler](TObject*) { handler(); };
  };
  auto ch = [](uint32_t mods, char16_t c) { return uni::MakeCharAccelerator(mods, c); };
  const bool quick = QuickCollectionSupported();
  item(u"[action]Select All", ch(uni::modCtrl, u'A'), [this] { HandleSelectAllClick(); });
  item(u"[action]Invert Selection", ch(uni::modCtrl, u'I'), [this] { HandleInvertSelectionClick(); });
  new uni::TUBSeparatorItem(group);
  if (!FDisableAddingJoints) {
    item(u"[action]Add", ch(uni::modCtrl, u'N'), [this] { HandleAddOneClick(); });
    item(u"[action]Add Many", ch(uni::modCtrl | uni::modShift, u'N'), [this] { HandleAddManyClick(); });
  }
  item(u"[action]Delete", uni::MakeKeyAccelerator(0, VK_DELETE), [this] { HandleDeleteClick(); });
  if (quick) {
    new uni::TUBSeparatorItem(group);
    if (FEntityId != QuickCollectionScope)
      item(u"[action]Add to Quick Collection", ch(uni::modCtrl, u'Q'), [this] { HandleAddToQuickCollectionClick(); });
    item(u"[action]Remove from Quick Collection", ch(uni::modCtrl | uni::modShift, u'Q'),
         [this] { HandleRemoveFromQuickCollectionClick(); });
  }
  new uni::TUBSeparatorItem(group);
  if (!IsBondPage()) item(u"[action]Calculate Nugget Diameter", 0, [this] { HandleCalculateNuggetClick(); });
  item(IsBondPage() ? u"[action]Flip Bond" : u"[action]Flip Weld", ch(uni::modCtrl | uni::modShift, u'F'),
       [this] { HandleFlipClick(); });
  new uni::TUBSeparatorItem(group);
  item(u"[action]Export to Clipboard", ch(uni::modCtrl | uni::modShift, u'C'), [this] { HandleExportClick(); });
  if (!FDisableAddingJoints)
    item(u"[action]Import from Clipboard", ch(uni::modCtrl | uni::modShift, u'V'), [this] { HandleImportClick(); });
}

void TLocationPage::PopulateLocationEditMenu(uni::TUBCustomItem* AEditItem) { FillLocationItems(AEditItem); }

void TLocationPage::PopulateLocationPopupMenu(uni::TUBPopupMenu* APopupMenu) { FillLocationItems(APopupMenu->Items()); }

void TLocationPage::PopulateEditMenu(uni::TUBCustomItem* EditItem) {
  TEntityPage::PopulateEditMenu(EditItem);
  PopulateLocationEditMenu(EditItem);
}

// ------------------------------------------------------------------ keys

String TLocationPage::KeysPlace() const {
  if (!FGrid || !FGrid->HandleAllocated() || platform::win::GetFocus() != FGrid->Handle()) return {};
  auto* row = dynamic_cast<TLocationRow*>(FGrid->FocusedItem());
  if (!row) return {};
  auto* column = dynamic_cast<TLocationColumn*>(FGrid->FocusedColumn());
  return platform::rtl::IntToStr(row->GetRowId()) + u"\t" + (column ? column->FField : String());
}

void TLocationPage::RestoreKeysPlace(const String& APlace) {
  const size_t tab = APlace.find(u'\t');
  int64_t id = 0;
  if (!FGrid || tab == String::npos || !platform::rtl::TryStrToInt64(APlace.substr(0, tab), id)) return;
  FGrid->RestoreKeys(static_cast<int32_t>(id), APlace.substr(tab + 1));
}

std::function<void()> TLocationPage::KeyAction(uint16_t Key, TShiftState Shift) {
  const TShiftState ctrl = ssCtrl, ctrlShift = ssCtrl | ssShift;
  auto act = [this](void (TLocationPage::*handler)()) {
    return std::function<void()>([this, handler] { (this->*handler)(); });
  };
  switch (Key) {
    case 'A': if (Shift == ctrl) return act(&TLocationPage::HandleSelectAllClick); break;
    case 'I': if (Shift == ctrl) return act(&TLocationPage::HandleInvertSelectionClick); break;
    case VK_ESCAPE:
      if (Shift == 0 && FGrid) return [this] { FGrid->ClearSelected(); };
      break;
    case 'N':
      if (Shift == ctrl) return act(&TLocationPage::HandleAddOneClick);
      if (Shift == ctrlShift) return act(&TLocationPage::HandleAddManyClick);
      break;
    case 'V': if (Shift == ctrlShift) return act(&TLocationPage::HandleImportClick); break;
    case 'C': if (Shift == ctrlShift) return act(&TLocationPage::HandleExportClick); break;
    case VK_DELETE: if (Shift == 0) return act(&TLocationPage::HandleDeleteClick); break;
    case 'F': if (Shift == ctrlShift) return act(&TLocationPage::HandleFlipClick); break;
    case 'Q':
      if ((Shift == ctrl || Shift == ctrlShift) && QuickCollectionSupported())
        return act(Shift == ctrl ? &TLocationPage::HandleAddToQuickCollectionClick
                                 : &TLocationPage::HandleRemoveFromQuickCollectionClick);
      break;
    default: break;
  }
  return nullptr;
}

void TLocationPage::ExecuteKeyDownHandler(TMessage& Message) {
  TEntityPage::ExecuteKeyDownHandler(Message);
  // From the navigation tree only the keys that add to the part act; the
  // others work on the rows chosen in the grid, which the tree does not show.
  if (FDefferedFromTree && !IsAddingKey(FDefferedKey, FDefferedShift)) return;
  if (std::function<void()> action = KeyAction(FDefferedKey, static_cast<TShiftState>(FDefferedShift))) action();
}

// ------------------------------------------------------------------ actions

void TLocationPage::HandleAddOneClick() {
  if (!CheckAccess(kTemplateEditors, true)) return;
  FGrid->CreateLocation();
}

void TLocationPage::HandleAddManyClick() {
  if (!CheckAccess(kTemplateEditors, true)) return;
  const std::vector<String> names = TAddLocationsDialog::Execute(LocationType(), GetAllLocationNames());
  if (!names.empty()) FMediator->AddLocations(names);
}

void TLocationPage::HandleImportClick() {
  if (!CheckAccess(kTemplateEditors, true)) return;
  // The rows chosen stay chosen, and the panel with them, through the
  // import and the reading of what it made.
  if (ExecuteImportDialog()) Populate();
}

void TLocationPage::HandleDeleteClick() {
  if (!CheckAccess(kTemplateEditors, true)) return;
  FGrid->DeleteSelected();
}

void TLocationPage::HandleFlipClick() {
  if (!CheckAccess(kTemplateEditors, true)) return;
  FGrid->FlipSelected();
}

void TLocationPage::HandleCalculateNuggetClick() {
  if (!CheckAccess(kTemplateEditors, true)) return;
  FGrid->CalculateNuggetOnSelected();
}

void TLocationPage::HandleAddToQuickCollectionClick() { FGrid->AddToQuickCollection(); }

void TLocationPage::HandleRemoveFromQuickCollectionClick() {
  FGrid->RemoveFromQuickCollection(FEntityId == QuickCollectionScope);
}

void TLocationPage::HandleSelectAllClick() { FGrid->SelectAllLocations(); }
void TLocationPage::HandleInvertSelectionClick() { FGrid->SelectInverse(); }

String TLocationPage::ExportText() const {
  std::vector<TLocationColumn*> columns;
  const int count = FGrid->ColumnCount();
  for (int i = 0; i < count; ++i) {
    TLocationColumn* c = FGrid->Column(i);
    if (c && c->Visible() && c->FField != u"quick_collection") columns.push_back(c);
  }
  // A tab follows every cell but one of the grid's last column, hidden or
  // not: a hidden last column leaves a trailing tab, as the lines always had.
  auto line = [&](const std::function<String(TLocationColumn*)>& cell) {
    String text;
    for (TLocationColumn* c : columns) {
      text += cell(c);
      if (c->FColumnIndex != count - 1) text += u'\t';
    }
    return text + u"\r\n";
  };
  String text = line([](TLocationColumn* c) { return ExportCell(c->AltCaption); });
  for (int i = 0; i < FGrid->ItemCount(); ++i) {
    TLocationRow* row = FGrid->Row(i);
    if (row->Selected()) text += line([row](TLocationColumn* c) { return ExportCell(row->GetText(c)); });
  }
  return text;
}

void TLocationPage::HandleExportClick() { Clipboard().SetAsText(ExportText()); }

}  // namespace velmora
