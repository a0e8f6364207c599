/*
 * Shows the mediator's locations as the rows of a grid and turns cell edits, drop-down choices,
 * the selection and the commands on it into mediator calls. The mediator answers through
 * HandleEvent, which takes over its selection, reads changed rows again or rebuilds all of them.
 * CreateColumns and PopulateRows fill the grid on lmePopulated; Sort then orders it by texts
 * cached in the rows, so it has to run again after values change. FIgnoreSelectionChanged keeps
 * the selection changes of a rebuild or a deletion from the mediator, and the selection store
 * carries the choice over to other lists.
 */
#include "velmora/controls/ctl_location_grid.h"

#include <algorithm>
#include <cassert>
#include <set>

#include "libs/typs/natural_compare.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/win/win_gdi.h"
#include "velmora/controls/ctl_image_mediator.h"
#include "velmora/controls/ctl_location_names.h"
#include "velmora/services/ws_presets.h"

namespace velmora {

using typs::TranslateKey;
using typs::TranslateKeyFmt;
using namespace platform::win;

namespace {

// CategoryColor's answer for an unknown category, and the sign to draw no marker: a category that
// is itself white gets none either.
constexpr uint32_t White = 0xFFFFFF;
constexpr int MarkerIndent = 12;

}  // namespace

// ------------------------------------------------------------------ texts

String LocationLengthText(int32_t AValue) {
  if (AValue == 0) return u"?";
  if (AValue == UnsetValue) return u"-";
  // Millimetres as "0.0#" would write them, counted in whole micrometres:
  // exact where the binary form of v * 0.001 lies just below a half
  // (1255 gives 1.26), and without a float formatter per cell.
  const int64_t v = AValue;
  // In 64 bits, because the lowest 32-bit value has no positive counterpart and would overflow
  // when negated.
  const int64_t a = v < 0 ? -v : v;
  int64_t whole = a / 1000, hundredths = (a % 1000 + 5) / 10;
  // 1996 gives 1 whole and (996 + 5) / 10 = 100 hundredths, which carries over to 2 and 0.
  if (hundredths == 100) ++whole, hundredths = 0;
  // The sign goes only before a value that is not rounded to zero: -4 is written 0.0, and -5 is
  // written -0.01.
  String text = v < 0 && (whole || hundredths) ? u"-" : u"";
  text += platform::rtl::IntToStr(whole);
  text += platform::rtl::DefaultFormatSettings().DecimalSeparator;
  text += static_cast<char16_t>(u'0' + hundredths / 10);
  if (hundredths % 10) text += static_cast<char16_t>(u'0' + hundredths % 10);
  return text;
}

String LocationPresetText(uint64_t APresetId) {
  if (APresetId == 0) return u"-";
  std::optional<TAlgPreset> preset = FindPresetById(APresetId);
  return preset ? preset->name : String(u"?");
}

// DrawStarPicture compares a cell's text with this one, so the character here is also what decides
// where the star picture is drawn.
String QuickCollectionText(bool AInCollection) { return AInCollection ? u"\u2605" : u""; }

int ScaleToAppFont(int ABase) {
  // Measured once, at the first call, and kept for the rest of the run. Widths are given for a
  // 15-pixel line: with a line of 20 pixels a base of 120 becomes 160.
  static int height = [] {
    platform::vcl::TFont font;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font.Handle());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return tm.tmHeight > 0 ? static_cast<int>(tm.tmHeight) : 15;
  }();
  return ABase * height / 15;
}

// ------------------------------------------------------------------ column

TLocationColumn::TLocationColumn(TLocationGrid* AOwner, std::unique_ptr<TLocationValidator> AValidator,
                                 StringView AField, const String& ACaption, const String& AAltCaption, int AWidth,
                                 TLocationColumnFlags AFlags)
    : uni::TUniListColumn(AOwner, -1, ACaption), FValidator(std::move(AValidator)), FField(AField) {
  // Counts on the base constructor having added this column to the grid already, so the last index
  // is its own. Sort finds the sorting column again by this index.
  FColumnIndex = AOwner->ColumnCount() - 1;
  AltCaption = AAltCaption;
  SetIsMainColumn(AFlags & lcfIsMain);
  SetResizeable(AFlags & lcfResizable);
  SetVisible(!(AFlags & lcfNotVisible));
  // The columns are made when the grid is first filled, at the density its
  // form already has: the width grows with it as the text does.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(AOwner);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  const int width = ScaleToAppFont(AWidth) * ppi / 96;
  // The minimum is lowered first, or it would exceed the width set next.
  if (width < MinWidth()) SetMinWidth(width);
  SetWidth(width);
  if (AFlags & lcfCentered) SetTextAlign(uni::ultaCenter);
  if (AFlags & lcfSortable) SetColumnSorting(uni::ucsOff);
}

void TLocationColumn::PopulateDropDown(TLocationRow* ARow, uni::TUBPopupMenu* APopupMenu) {
  if (FOnPopulateDropDown) FOnPopulateDropDown(ARow, APopupMenu);
}

// ------------------------------------------------------------------ row

TLocationRow::TLocationRow(TLocationGrid* AOwner, const String& APartName, int AIndex)
    : uni::TUniListItem(AOwner, String(), AIndex), FPartName(APartName) {}

TLocationGrid* TLocationRow::Grid() const { return static_cast<TLocationGrid*>(Owner()); }

String TLocationRow::GetCellText(TLocationColumn* AColumn) {
  // Only the category is answered here, and any other field reads as empty. The name is looked up
  // on each call, so it follows the mediator's list; an id not in that list reads "-".
  if (AColumn->FField != u"category_id") return String();
  for (const TLocationCategory& c : Grid()->Mediator()->Categories())
    if (c.Id == GetRowCategoryId()) return c.Name;
  return u"-";
}

void TLocationRow::GetText(uni::TUniListColumn* Column, bool ForEditing, String& Text) {
  auto* column = dynamic_cast<TLocationColumn*>(Column);
  Text = column ? GetCellText(column) : String();
  // A robot's name or schedule not set reads "-" as the other cells with
  // nothing set do (a new weld's was blank); its editor starts empty.
  if (Text.empty() && !ForEditing && column && column->FValidator && column->FValidator->FieldType() == lfRobot)
    Text = u"-";
}

String TLocationRow::GetText(uni::TUniListColumn* AColumn) {
  String text;
  GetText(AColumn, false, text);
  return text;
}

// ------------------------------------------------------------------ grid

TLocationGrid::TLocationGrid(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator)
    : uni::TUniListView(AOwner), FMediator(AMediator) {
  assert(AMediator && "TLocationGrid: Create AMediator is unassigned");
  SetShowBorder(false);
  SetLayout(uni::ullGrid);
  SetHeaderVisible(true);
  SetHeaderGroupsVisible(true);
  SetMultiSelect(true);
  SetAutoEdit(true);
  // A value out of range is corrected in its editor, not typed again.
  SetKeepRefusedEdit(true);
  SetEmptyText(TranslateKey(u"Loading product information..."));
}

TLocationGrid::~TLocationGrid() = default;

// One store for all grids, made at the first call. SetSelectedIds takes the bonds first and the
// welds second.
TLocationGrid::TSelectionStore& TLocationGrid::SelectionStore() {
  // The same store as the images page's and the route editor's lists, so
  // that joints picked in a grid are picked there too.
  static TSelectionStore store{
      [](const std::vector<int32_t>& bonds, const std::vector<int32_t>& welds) {
        TRouteListSelectionStore::SetSelectedIds(bonds, welds);
      },
      [] { return TRouteListSelectionStore::GetSelectedWeldIds(); },
      [] { return TRouteListSelectionStore::GetSelectedBondIds(); }};
  return store;
}

// Row casts without a check, so every item put into this grid must be a TLocationRow; Column
// checks and may return null.
TLocationRow* TLocationGrid::Row(int AIndex) const { return static_cast<TLocationRow*>(GetItem(AIndex)); }

TLocationColumn* TLocationGrid::Column(int AIndex) const {
  return dynamic_cast<TLocationColumn*>(GetColumn(AIndex));
}

TLocationColumn* TLocationGrid::ColumnByField(StringView AField) const {
  for (int i = 0; i < ColumnCount(); ++i)
    if (TLocationColumn* c = Column(i); c && c->FField == AField) return c;
  return nullptr;
}

std::vector<int32_t> TLocationGrid::SelectedIds() const {
  std::vector<int32_t> ids;
  for (int i = 0; i < ItemCount(); ++i)
    if (GetItem(i)->Selected()) ids.push_back(Row(i)->GetRowId());
  return ids;
}

uint32_t TLocationGrid::CategoryColor(int32_t ACategoryId) const {
  for (const TLocationCategory& c : FMediator->Categories())
    if (c.Id == ACategoryId) return c.Color;
  return White;
}

// HandleEvent and ReloadRows compare this noun with those for spot welds and adhesive bonds to
// pick their half of the selection store; a grid with any other noun takes no part in it.
String TLocationGrid::GetLocationNoun() { return TranslateKey(u"{generic-list-entry}Item"); }

void TLocationGrid::Dispatch(platform::vcl::TMessage& Message) {
  if (Message.Msg == WM_CONTEXTMENU && FPopupMenu) {
    FPopupMenu->Popup(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
    return;
  }
  // Keys coming in with no row to act on land on the first row, shown by the
  // frame (the row they were on was deleted).
  if (Message.Msg == WM_SETFOCUS && !FocusedItem()) FocusSelection();
  // The base class answers first, because the Tab bit is then taken out of its answer; the other
  // bits, such as the one for the arrow keys, stay as it set them.
  uni::TUniListView::Dispatch(Message);
  // Rows, not cells, have the focus here: Tab goes on to the property panel
  // and the page's other controls. A cell's editor moves cell to cell itself.
  if (Message.Msg == WM_GETDLGCODE) Message.Result &= ~static_cast<LRESULT>(platform::vcl::DLGC_WANTTAB);
  // A wider grid gives cut columns the room it gained.
  if (Message.Msg == WM_SIZE && ColumnCount() > 0 && Width() > FFittedWidth) FitColumnsToRoom();
}

void TLocationGrid::FitColumnsToRoom() {
  // Dispatch calls this only for a width above the last one fitted: after a fit at 800, going down
  // to 600 and back to 800 leaves the columns alone.
  FFittedWidth = Width();
  // The content widths are kept because measuring them looks at the cells, and are taken again
  // when the number of visible columns no longer matches, as after ReloadRows has cleared them.
  if (FContentWidths.size() != static_cast<size_t>(VisibleColumnCount())) FContentWidths = ColumnContentWidths();
  GrowColumnsIntoRoom(FContentWidths);
}

// ---- editing

int TLocationGrid::GetCellEditKind(uni::TCustomUniListItem*, uni::TUniListColumn* Column) {
  auto* column = dynamic_cast<TLocationColumn*>(Column);
  if (!column) return 0;
  // These two are the fields AddColumns gives a drop-down handler; another field with a drop-down
  // needs an entry in both places.
  if (column->FField == u"category_id" || column->FField == u"preset_id") return 3;
  if (column->FField == u"quick_collection") return 4;
  return 0;
}

int TLocationGrid::GetCellMaxLength(uni::TCustomUniListItem*, uni::TUniListColumn* Column) {
  auto* column = dynamic_cast<TLocationColumn*>(Column);
  return column && column->FValidator ? column->FValidator->MaxTextLength() : 0;
}

bool TLocationGrid::CanEdit(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column) {
  // A null Column asks about the row as a whole, so there is no Editable flag to look at.
  return FAllowEditing && uni::TUniListView::CanEdit(Item, Column) && (!Column || Column->Editable);
}

bool TLocationGrid::CanBeginEdit(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column) {
  return FAllowEditing && uni::TUniListView::CanBeginEdit(Item, Column);
}

bool TLocationGrid::DoUpdateLocation(TLocationRow* ALocationRow, StringView AField, StringView AValue) {
  assert(ALocationRow && "TLocationGrid: DoUpdateLocation ALocationRow is unassigned");
  // Later steps find the row by this id and not through ALocationRow, so they also hold if the
  // update rebuilt the rows. A refused update returns before any row is read again.
  const int32_t id = ALocationRow->GetRowId();
  if (!FMediator->UpdateLocations({id}, AField, AValue)) return false;
  // The update reloads the selected rows; the cell edited may be on a row
  // that is not (the keys on it after Escape cleared the selection): it
  // shows what the server now holds as well.
  for (int i = 0; i < ItemCount(); ++i)
    if (Row(i)->GetRowId() == id && !GetItem(i)->Selected()) {
      Row(i)->ReloadRecord();
      GetItem(i)->Invalidate();
    }
  return true;
}

bool TLocationGrid::AcceptEditing(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column, const String& Text) {
  assert(Item && "TLocationGrid: AcceptEditing AItem unassigned");
  assert(Column && "TLocationGrid: AcceptEditing AColumn unassigned");
  auto* column = dynamic_cast<TLocationColumn*>(Column);
  assert(column && "TLocationGrid: AcceptEditing AColumn is not a TLocationColumn");
  // Confirmed as the cell shows it: nothing to change, and no request may
  // set back a value another user changed meanwhile.
  String shown;
  Item->GetText(Column, true, shown);
  if (Text == shown) return true;
  String value = Text;
  // NormalizeAndValidate may rewrite value, and it is the rewritten text that is sent. On refusal
  // the error is handed to the list and nothing reaches the mediator.
  if (column->FValidator && !column->FValidator->NormalizeAndValidate(value)) {
    SetEditingError(column->FValidator->ValidationError());
    return false;
  }
  const bool updated = DoUpdateLocation(static_cast<TLocationRow*>(Item), column->FField, value);
  if (updated) {
    Sort();
    MakeSelectionVisible();
  }
  return updated;
}

void TLocationGrid::DoCellDropDown(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column,
                                   const TRect& ScreenRect, uni::TUBPopupMenu* Menu) {
  uni::TUniListView::DoCellDropDown(Item, Column, ScreenRect, Menu);
  auto* column = dynamic_cast<TLocationColumn*>(Column);
  if (!Item || !column || !Menu) return;
  auto* row = static_cast<TLocationRow*>(Item);
  column->PopulateDropDown(row, Menu);
  if (Menu->Items()->Count() == 0) return;
  uni::TUBCustomItem* picked = Menu->PopupEx(Handle(), ScreenRect, true);
  if (!picked) return;
  // The entry for none has tag 0 and is sent as an empty value; other entries send their id as
  // decimal text, such as 7 as "7".
  const String value = picked->Tag == 0 ? String() : platform::rtl::IntToStr(static_cast<int64_t>(picked->Tag));
  if (DoUpdateLocation(row, column->FField, value)) {
    Sort();
    MakeSelectionVisible();
  }
}

void TLocationGrid::AddColumns(const std::vector<TColumnSpec>& ASpecs,
                              const std::vector<const char16_t*>& AGroupCaptions,
                              const std::vector<bool>& AGroupWanted) {
  // A group's header is made with the first column that belongs to it, so a group without columns
  // gets none.
  std::vector<uni::TUniHeaderGroup*> groups(AGroupCaptions.size(), nullptr);
  for (const TColumnSpec& s : ASpecs) {
    std::unique_ptr<TLocationValidator> validator;
    if (s.Validator >= 0) validator = std::make_unique<TLocationValidator>(static_cast<TLocationFieldType>(s.Validator));
    TLocationColumnFlags flags = s.Flags;
    // A column the server does not show is still made, only hidden, so ColumnByField finds it.
    if (!ServerShowsColumn(s.ServerColumn)) flags |= lcfNotVisible;
    auto* column = new TLocationColumn(this, std::move(validator), s.Field, TranslateKey(s.Caption),
                                       TranslateKey(s.AltCaption), s.Width, flags);
    column->Editable = s.Editable;
    // s.Group is an index into both vectors, below zero for no group, and is not checked against
    // their length: AGroupWanted needs an entry for each caption. The columns of an unwanted group
    // are made without a header above them.
    if (s.Group >= 0 && AGroupWanted[s.Group]) {
      if (!groups[s.Group]) groups[s.Group] = new uni::TUniHeaderGroup(this, TranslateKey(AGroupCaptions[s.Group]));
      column->SetHeaderGroup(groups[s.Group]);
    }
    if (column->FField == u"category_id")
      column->FOnPopulateDropDown = [this](TLocationRow* r, uni::TUBPopupMenu* p) { HandleCategoryPopulateDropDown(r, p); };
    else if (column->FField == u"preset_id")
      column->FOnPopulateDropDown = [this](TLocationRow* r, uni::TUBPopupMenu* p) { HandlePresetPopulateDropDown(r, p); };
  }
  if (TLocationColumn* name = ColumnByField(u"name")) SetMainColumn(name);
}

void TLocationGrid::HandleCategoryPopulateDropDown(TLocationRow* ARow, uni::TUBPopupMenu* APopupMenu) {
  assert(ARow && "TLocationGrid: HandleCategoryPopulateDropDown ARow is unassigned");
  auto add = [&](const String& caption, intptr_t tag, bool checked) {
    auto* item = new uni::TUBItem(APopupMenu->Items(), -1, caption);
    item->Tag = tag;
    item->SetRadioItem(true);
    item->SetChecked(checked);
  };
  add(u"<" + TranslateKey(u"none") + u">", 0, ARow->GetRowCategoryId() == 0);
  for (const TLocationCategory& c : FMediator->Categories()) add(c.Name, c.Id, ARow->GetRowCategoryId() == c.Id);
}

void TLocationGrid::HandlePresetPopulateDropDown(TLocationRow* ARow, uni::TUBPopupMenu* APopupMenu) {
  auto add = [&](const String& caption, intptr_t tag, bool checked) {
    auto* item = new uni::TUBItem(APopupMenu->Items(), -1, caption);
    item->Tag = tag;
    item->SetRadioItem(true);
    item->SetChecked(checked);
  };
  const uint64_t current = ARow ? ARow->GetRowPresetId() : 0;
  add(u"<" + TranslateKey(u"none") + u">", 0, current == 0);
  // The wire carries preset ids in 32 bits; so does the tag.
  for (const TAlgPreset& p : FMediator->Presets()) add(p.name, static_cast<int32_t>(p.id), current == p.id);
}

// ---- category marker

void TLocationGrid::MeasureCellText(HDC DC, uni::TCustomUniListItem* Item, TPoint& Size, int MaxWidth,
                                    bool ForEditing, uni::TUniListColumn* Column) {
  uni::TUniListView::MeasureCellText(DC, Item, Size, MaxWidth, ForEditing, Column);
  auto* column = dynamic_cast<TLocationColumn*>(Column);
  if (ForEditing || !column || !Item || column->FField != u"category_id") return;
  // The same indent by which DrawCellText moves the text; if the two differed, a column fitted to
  // its contents would cut the name. An editor draws no marker and gets no extra room.
  if (CategoryColor(static_cast<TLocationRow*>(Item)->GetRowCategoryId()) != White) Size.X += Px(MarkerIndent);
}

int TLocationGrid::Px(int V) const {
  // The marker's measures are pixels at 96 DPI, grown with the form's density.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  return V * (form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96) / 96;
}

void TLocationGrid::DrawCellText(HDC DC, const TRect& Rect, const uni::TUniTextAttributes& Attributes,
                                 uni::TUniListColumn* Column, uni::TCustomUniListItem* Item) {
  auto* column = dynamic_cast<TLocationColumn*>(Column);
  TRect rect = Rect;
  if (column && Item && column->FField == u"category_id") {
    const uint32_t color = CategoryColor(static_cast<TLocationRow*>(Item)->GetRowCategoryId());
    if (color != White) {
      // In a cell from 0 to 20 at 96 DPI this gives (20 - 5) / 2 = 7, so the 6-pixel square runs
      // from 7 to 13, centred.
      const int top = (Rect.Top + Rect.Bottom - Px(5)) / 2;
      RECT square{Rect.Left, top, Rect.Left + Px(6), top + Px(6)};
      HBRUSH frame = CreateSolidBrush(uni::ShadeColor(color, -20));
      HBRUSH fill = CreateSolidBrush(color);
      FillRect(DC, &square, fill);
      FrameRect(DC, &square, frame);
      DeleteObject(frame);
      DeleteObject(fill);
      rect.Left += Px(MarkerIndent);
    }
  }
  if (column && Item && column->FField == u"quick_collection") {
    String text;
    Item->GetText(Column, false, text);
    if (DrawStarPicture(DC, Rect, text, Attributes.TextColor == 0xFFFFFF)) return;
  }
  uni::TUniListView::DrawCellText(DC, rect, Attributes, Column, Item);
}

void TLocationGrid::DrawHeaderText(HDC DC, const TRect& Rect, COLORREF LightColor, COLORREF TextColor,
                                   uni::TUniListColumn* Column) {
  auto* column = dynamic_cast<TLocationColumn*>(Column);
  // Black, 0, contrasts with a light text, and a light header text stands on a dark ground.
  if (column && column->FField == u"quick_collection" &&
      DrawStarPicture(DC, Rect, Column->Caption(), uni::ContrastingTextColor(TextColor) == 0))
    return;
  uni::TUniListView::DrawHeaderText(DC, Rect, LightColor, TextColor, Column);
}

void TLocationGrid::SetStarPictures(uni::TUniImageList* AImages, int AOnLight, int AOnDark) {
  // The image list is only pointed to and has to stay alive while the grid paints. A negative
  // index means that there is no picture for that ground.
  FStarImages = AImages;
  FStarOnLight = AOnLight;
  FStarOnDark = AOnDark;
  Invalidate();
}

bool TLocationGrid::DrawStarPicture(HDC DC, const TRect& R, const String& AText, bool ADarkGround) {
  // The picture stands in only where the font has no star of its own; false tells the caller to
  // draw the text as usual.
  if (!FStarImages || AText != QuickCollectionText(true) ||
      TextHasGlyphsW(DC, AText.c_str(), static_cast<int>(AText.size())))
    return false;
  const int index = ADarkGround && FStarOnDark >= 0 ? FStarOnDark : FStarOnLight;
  if (index < 0) return false;
  const int w = FStarImages->ItemWidth(), h = FStarImages->ItemHeight();
  // Saved and restored round the clipping, which would otherwise cut off whatever is drawn next in
  // this DC.
  const int saved = SaveDC(DC);
  IntersectClipRect(DC, R.Left, R.Top, R.Right, R.Bottom);
  FStarImages->Draw(DC, (R.Left + R.Right - w) / 2, (R.Top + R.Bottom - h) / 2, index, uni::TUniImageAttributes{});
  RestoreDC(DC, saved);
  return true;
}

// ---- sorting

int TLocationGrid::CompareRows(TLocationRow* A, TLocationRow* B, TLocationColumn* AColumn, bool ADescending) {
  int result;
  if (!A || !B) {
    // A missing row comes first in ascending order: null against a row gives 0 - 1 = -1.
    result = (A ? 1 : 0) - (B ? 1 : 0);
  } else {
    (void)AColumn;  // the texts were taken from it before sorting
    result = typs::NaturalCompare(A->FSortText, B->FSortText);
    if (result == 0) result = typs::NaturalCompare(A->FSortName, B->FSortName);
  }
  // The sign is turned for the whole result, so rows with equal texts also run backwards by name.
  return ADescending ? -result : result;
}

namespace {
struct TSortData {
  TLocationGrid* Grid;
  TLocationColumn* Column;
  bool Descending;
};
}  // namespace

int32_t TLocationGrid::CompareRowsProc(void* Item1, void* Item2, void* AppData) {
  auto* d = static_cast<TSortData*>(AppData);
  return d->Grid->CompareRows(static_cast<TLocationRow*>(Item1), static_cast<TLocationRow*>(Item2), d->Column,
                              d->Descending);
}

void TLocationGrid::Sort() {
  // The index chosen by DoColumnSortingChanged wins; an index out of range, or a column of another
  // class, falls back on the main column. A sorting state other than ucsDown sorts upwards.
  TLocationColumn* column = FSortingColumnIndex >= 0 && FSortingColumnIndex < ColumnCount()
                                ? Column(FSortingColumnIndex)
                                : dynamic_cast<TLocationColumn*>(MainColumn());
  if (!column) column = dynamic_cast<TLocationColumn*>(MainColumn());
  if (!column) return;
  // The texts are read once per row, since a comparison would read them again and again: 1000 rows
  // take about 10000 comparisons but only 1000 readings here. Rows changed afterwards keep their
  // old place until the next Sort.
  for (int i = 0; i < ItemCount(); ++i) {
    TLocationRow* row = Row(i);
    row->FSortText = row->GetText(column);
    row->FSortName = row->GetRowName();
  }
  TSortData data{this, column, column->ColumnSorting() == uni::ucsDown};
  uni::TUniListView::Sort(&CompareRowsProc, &data);
  InvalidateLayout();
}

void TLocationGrid::DoColumnSortingChanged() {
  uni::TUniListView::DoColumnSortingChanged();
  BeginUpdate();
  auto* sorting = dynamic_cast<TLocationColumn*>(GetSortingColumn());
  FSortingColumnIndex = sorting ? sorting->FColumnIndex : 0;
  Sort();
  EndUpdate();
  // The chosen row goes where the order puts it, and the view with it.
  if (FocusedItem() && FocusedItem()->Selected()) MakeItemVisible(FocusedItem(), true);
}

// ---- selection

void TLocationGrid::DoSelectionChange() {
  if (FIgnoreSelectionChanged) return;
  uni::TUniListView::DoSelectionChange();
  FMediator->SelectLocations(SelectedIds());
}

void TLocationGrid::SelectLocations(const std::vector<int32_t>& AIds) {
  // Ids that have no row here are passed over, and rows not named are unselected. Between the
  // Begin and End calls the change counts as one.
  const std::set<int32_t> ids(AIds.begin(), AIds.end());
  BeginSelectionChange();
  for (int i = 0; i < ItemCount(); ++i) GetItem(i)->SetSelected(ids.count(Row(i)->GetRowId()) > 0);
  EndSelectionChange();
}

void TLocationGrid::SelectAllLocations() {
  std::vector<int32_t> ids;
  for (int i = 0; i < ItemCount(); ++i) ids.push_back(Row(i)->GetRowId());
  SelectLocations(ids);
}

void TLocationGrid::ClearSelected() {
  BeginSelectionChange();
  for (int i = 0; i < ItemCount(); ++i) GetItem(i)->SetSelected(false);
  EndSelectionChange();
}

void TLocationGrid::SelectInverse() {
  std::vector<int32_t> ids;
  for (int i = 0; i < ItemCount(); ++i)
    if (!GetItem(i)->Selected()) ids.push_back(Row(i)->GetRowId());
  SelectLocations(ids);
}

// ---- mediator events

void TLocationGrid::HandleEvent(TLocationMediatorEvent AEvent) {
  switch (AEvent) {
    case lmeSelected: {
      SelectLocations(FMediator->SelectedIds());
      TSelectionStore& store = SelectionStore();
      if (store.SetSelectedIds) {
        // The other kind is passed as an empty list: a choice made here names welds or bonds, not
        // both.
        const String noun = GetLocationNoun();
        if (noun == TranslateKey(u"[noun]Spot Weld"))
          store.SetSelectedIds({}, FMediator->SelectedIds());
        else if (noun == TranslateKey(u"[noun]Adhesive Bond"))
          store.SetSelectedIds(FMediator->SelectedIds(), {});
      }
      break;
    }
    case lmeUpdated:
      // Updates are taken to concern the selected rows; DoUpdateLocation sees to an edited row
      // outside the selection.
      ReloadSelectedRows();
      Sort();
      break;
    case lmePopulated: ReloadRows(); break;
    // CreateLocation and DeleteSelected add and remove the rows themselves.
    case lmeAdded:
    case lmeDeleted: break;
  }
}

void TLocationGrid::ReloadSelectedRows() {
  std::vector<uni::TCustomUniListItem*> reloaded;
  for (int i = 0; i < ItemCount(); ++i)
    if (GetItem(i)->Selected()) {
      Row(i)->ReloadRecord();
      GetItem(i)->Invalidate();
      reloaded.push_back(GetItem(i));
    }
  // A changed value may want more room than its column has.
  if (!reloaded.empty() && FContentWidths.size() == static_cast<size_t>(VisibleColumnCount())) {
    // Only the reloaded rows are measured, and a column's figure only grows: 60 against a new 75
    // becomes 75, and a later 50 leaves it there until ReloadRows clears the widths.
    const std::vector<int> now = ColumnContentWidths(&reloaded);
    for (size_t i = 0; i < now.size() && i < FContentWidths.size(); ++i)
      FContentWidths[i] = std::max(FContentWidths[i], now[i]);
    GrowColumnsIntoRoom(FContentWidths);
  }
}

void TLocationGrid::ReloadRows() {
  if (ColumnCount() == 0) CreateColumns();
  // The keys stay on the weld and the cell they were on, read again.
  auto* keysRow = dynamic_cast<TLocationRow*>(FocusedItem());
  // The id is kept rather than the row, which DeleteItems destroys; columns survive the reload, so
  // theirs can be kept as a pointer.
  const int32_t keysRowId = keysRow ? keysRow->GetRowId() : 0;
  uni::TUniListColumn* keysColumn = FocusedColumn();
  FIgnoreSelectionChanged = true;
  try {
    SetEmptyText(TranslateKey(u"Loading product information..."));
    // Painted at once, before BeginUpdate, so that a grid still empty shows the loading text while
    // PopulateRows works.
    Repaint();
    BeginUpdate();
    DeleteItems();
    PopulateRows();
    Sort();
    EndUpdate();
    // The widths belonged to the old rows; FitColumnsToRoom measures again at its next call.
    FContentWidths.clear();
    SetEmptyText(TranslateKey(u"This list is currently empty."));
  } catch (...) {
    FIgnoreSelectionChanged = false;
    throw;
  }
  FIgnoreSelectionChanged = false;
  // The flag is down again at this point, so the selection taken from the store reaches the
  // mediator through DoSelectionChange.
  TSelectionStore& store = SelectionStore();
  const String noun = GetLocationNoun();
  if (noun == TranslateKey(u"[noun]Spot Weld") && store.GetSelectedWeldIds)
    SelectLocations(store.GetSelectedWeldIds());
  else if (noun == TranslateKey(u"[noun]Adhesive Bond") && store.GetSelectedBondIds)
    SelectLocations(store.GetSelectedBondIds());
  // Comes after the selection, because a kept row gives way to selected ones.
  FocusSelection(keysRowId, keysColumn);
}

void TLocationGrid::FocusSelection(int32_t AKeptRowId, uni::TUniListColumn* AKeptColumn) {
  if (EditWnd() || ItemCount() == 0) return;
  uni::TCustomUniListItem* kept = nullptr;
  for (int i = 0; AKeptRowId != 0 && i < ItemCount() && !kept; ++i)
    if (Row(i)->GetRowId() == AKeptRowId) kept = GetItem(i);
  // With rows 3 and 5 selected and the keys on row 7 before, the focused row is kept if it is
  // selected, otherwise the keys go to row 3; had row 5 held them, they would stay there.
  const int first = FirstSelectedIndex();
  uni::TCustomUniListItem* row;
  if (first < 0)
    // Nothing chosen: the row the keys were on, else the first one - not the
    // row that happened to be made first, which sorting may have moved.
    row = kept ? kept : GetItem(0);
  else if (kept && kept->Selected())
    row = kept;
  else if (FocusedItem() && FocusedItem()->Selected())
    row = FocusedItem();
  else
    row = GetItem(first);
  // A row without a cell has nothing for F2 or typing to edit.
  uni::TUniListColumn* column = AKeptColumn && AKeptColumn->Owner() == this && AKeptColumn->Visible() ? AKeptColumn : nullptr;
  // Without a usable column asked for, the focused one is kept if the row can be edited there,
  // else the main column, and if that is hidden the first visible one.
  if (!column) column = FocusedColumn() && CanEdit(row, FocusedColumn()) ? FocusedColumn() : MainColumn();
  if (column && !column->Visible()) column = GetVisibleColumn(0);
  SetFocusedItem(row, column);
  if (first >= 0) FSelAnchor = row;
}

void TLocationGrid::ShowSelection() {
  if (ItemCount() == 0 || FirstSelectedIndex() < 0) return;
  FocusSelection();
  if (FocusedItem() && FocusedItem()->Selected()) MakeItemVisible(FocusedItem(), true);
}

void TLocationGrid::RestoreKeys(int32_t ARowId, const String& AField) {
  if (ItemCount() == 0) return;
  // An unknown field gives a null column, and FocusSelection chooses one. Selected rows still come
  // before ARowId.
  FocusSelection(ARowId, ColumnByField(AField));
  if (CanFocus()) SetFocus();
}

// ---- adding

TLocationRow* TLocationGrid::GetTemplateRow() {
  // One selected row is the model; with none selected it is the last row, and with several there
  // is none.
  const int selected = SelCount();
  if (selected == 1) return Row(FirstSelectedIndex());
  if (selected == 0 && ItemCount() > 0) return Row(ItemCount() - 1);
  return nullptr;
}

String TLocationGrid::GetNameForNewLocation(TLocationRow* ATemplateRow) {
  std::vector<String> names;
  names.reserve(ItemCount());
  size_t templateIndex = SIZE_MAX;
  for (int i = 0; i < ItemCount(); ++i) {
    if (Row(i) == ATemplateRow) templateIndex = names.size();
    names.push_back(Row(i)->GetRowName());
  }
  // The name follows the template only when something is selected. The last row, standing in when
  // nothing is, gives its id to AddLocation but not its name.
  const bool numbered = ItemCount() > 0 && SelCount() > 0 && ATemplateRow && templateIndex != SIZE_MAX;
  return NameForNewLocation(names, numbered ? &templateIndex : nullptr, GetLocationNoun());
}

void TLocationGrid::CreateLocation() {
  if (!FAllowAdding) return;
  TLocationRow* templ = GetTemplateRow();
  const String name = GetNameForNewLocation(templ);
  const TLocation location = FMediator->AddLocation(name, templ ? templ->GetRowId() : 0);
  TLocationRow* row = DoLocationCreated(location, templ);
  if (!row) return;
  uni::TUniListColumn* main = MainColumn();
  MakeCellVisible(row, main);
  SetFocusedItem(row, main);
  PerformEdit(row, main);
}

bool TLocationGrid::GridKeyDown(uint16_t Key, TShiftState Shift) {
  // With an editor open Insert goes on to the checks below instead of adding a row.
  if (Key == VK_INSERT && FAllowEditing && FAllowAdding && !(GetViewState() & uni::vsEditing)) {
    CreateLocation();
    return true;
  }
  // A page key that would also start an edit (Del) would otherwise open the
  // editor first and have the page act while it is open: the cell would be
  // blanked under the page's question and written when the question took
  // the focus away.
  if (IsPageKey && IsPageKey(Key, Shift)) return false;
  // Space on the keys' row that is not chosen chooses it, as in any list,
  // rather than typing a blank into its cell.
  if (Key == VK_SPACE && Shift == 0 && FocusedItem() && !FocusedItem()->Selected()) return false;
  return uni::TUniListView::GridKeyDown(Key, Shift);
}

// ---- commands on the selection

void TLocationGrid::DeleteSelected() {
  const int count = SelCount();
  if (count == 0) return;
  if (!uni::ConfirmDlg(TranslateKey(u"[confirm]Confirm Delete"), TranslateKey(u"Delete Selected Items"),
                       TranslateKeyFmt(u"Number of items to delete: %d", {count}),
                       platform::vcl::TMsgDlgType::mtConfirmation, TranslateKey(u"[action]Delete")))
    return;
  // The row to select afterwards: the next unselected one, else the nearest before.
  int32_t nextId = 0;
  bool haveNext = false;
  // With rows 0 to 4 and rows 1 and 3 selected, last is 3 and the next is row 4. With 3 and 4
  // selected nothing follows, so the search goes back from 3, itself selected, to row 2.
  const int last = LastSelectedIndex();
  for (int i = last + 1; i < ItemCount() && !haveNext; ++i)
    if (!GetItem(i)->Selected()) nextId = Row(i)->GetRowId(), haveNext = true;
  for (int i = last - 1; i >= 0 && !haveNext; --i)
    if (!GetItem(i)->Selected()) nextId = Row(i)->GetRowId(), haveNext = true;

  const std::vector<int32_t> ids = SelectedIds();
  // The stars go only once the server has deleted: a refusal keeps the
  // existing locations in the collection.
  FMediator->DeleteLocations(ids);
  FMediator->RemoveFromQuickCollection(ids);

  FIgnoreSelectionChanged = true;
  BeginUpdate();
  // Backwards, because each deletion lowers the index of the rows after it.
  for (int i = ItemCount() - 1; i >= 0; --i)
    if (GetItem(i)->Selected()) delete GetItem(i);
  EndUpdate();
  FIgnoreSelectionChanged = false;
  if (haveNext)
    for (int i = 0; i < ItemCount(); ++i)
      if (Row(i)->GetRowId() == nextId) {
        // The flag is already down, so the mediator hears of this new selection.
        ClearSelection(GetItem(i));
        GetItem(i)->SetSelected(true);
        MakeItemVisible(GetItem(i), true);
        break;
      }
}

void TLocationGrid::FlipSelected() {
  const int count = SelCount();
  if (count == 0) return;
  if (!uni::ConfirmDlg(TranslateKey(u"[confirm]Confirm Flip"),
                       TranslateKey(u"Flip Front and Back Thicknesses of Selected Items"),
                       TranslateKeyFmt(u"Number of items to flip: %d", {count}),
                       platform::vcl::TMsgDlgType::mtConfirmation, TranslateKey(u"[action]Flip")))
    return;
  std::vector<int32_t> ids = SelectedIds();
  FMediator->FlipLocations(ids);
  ReloadSelectedRows();
}

void TLocationGrid::CalculateNuggetOnSelected() {
  if (SelCount() == 0 || !OnAskNuggetRules) return;
  // The handler fills in both rules and returns false to cancel. Both left at 1 ask for no
  // calculation, and the grid returns without a call to the mediator.
  int32_t minRule = 1, nomRule = 1;
  if (!OnAskNuggetRules(minRule, nomRule)) return;
  if (minRule == 1 && nomRule == 1) return;
  std::vector<int32_t> ids = SelectedIds();
  if (FMediator->CalculateNuggets(ids, minRule, nomRule) > 0)
    platform::vcl::ShowMessage(TranslateKeyFmt(
        u"NOTICE: Some of the welds' diameters were not calculated, since they exceeded the maximum value of %f.",
        {15.0}));
  ReloadSelectedRows();
}

void TLocationGrid::AddToQuickCollection() {
  if (SelCount() == 0) return;
  if (FMediator->AddToQuickCollection(SelectedIds())) ReloadSelectedRows();
}

void TLocationGrid::RemoveFromQuickCollection(bool IsQuickCollectionPage) {
  if (SelCount() == 0) return;
  if (!FMediator->RemoveFromQuickCollection(SelectedIds())) return;
  // Elsewhere the rows stay and only read their star again; on the collection's own page they no
  // longer belong and are taken out.
  if (!IsQuickCollectionPage) {
    ReloadSelectedRows();
    return;
  }
  FIgnoreSelectionChanged = true;
  BeginUpdate();
  for (int i = ItemCount() - 1; i >= 0; --i)
    if (GetItem(i)->Selected()) delete GetItem(i);
  EndUpdate();
  FIgnoreSelectionChanged = false;
}

}  // namespace velmora
