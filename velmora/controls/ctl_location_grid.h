// The editable grid of a weld or bond page: one row per location of the
// mediator's scope, one column per field. Cells are edited in place (text
// through the field validators, category and preset through a drop-down),
// any sortable column sorts, the selection is shared through the mediator,
// and the page's commands (add, delete, flip, nugget sizes, quick
// collection) run on the selected rows. The weld and bond grids supply the
// columns, the rows and their texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/uni/src/uni_listview.h"
#include "velmora/controls/ctl_location_mediator.h"

namespace uni {
class TUBPopupMenu;
}

namespace velmora {

using platform::rtl::TPoint;
using platform::rtl::TRect;
using platform::vcl::TShiftState;
using platform::win::HDC;

class TLocationGrid;
class TLocationRow;

// The texts every location editor shows. A length in micrometres: 0 "?"
// (invalid), 1 "-" (not set), otherwise millimetres as "0.0#" in the
// user's decimal separator.
String LocationLengthText(int32_t AValue);
// "-" for no preset, the cached preset's name, "?" for an unknown id.
String LocationPresetText(uint64_t APresetId);
String QuickCollectionText(bool AInCollection);  // "★" or empty
// A width given for a 15-pixel font, scaled to the application's font.
int ScaleToAppFont(int ABase);

enum TLocationColumnFlag : uint8_t {
  lcfIsMain = 1,
  lcfResizable = 2,
  lcfCentered = 4,
  lcfSortable = 8,
  lcfNotVisible = 16,
};
using TLocationColumnFlags = uint8_t;

class TLocationColumn : public uni::TUniListColumn {
 public:
  using TOnPopulateDropDown = std::function<void(TLocationRow* ARow, uni::TUBPopupMenu* APopupMenu)>;

  // Appended to the grid's columns; the width is scaled to the font.
  TLocationColumn(TLocationGrid* AOwner, std::unique_ptr<TLocationValidator> AValidator, StringView AField,
                  const String& ACaption, const String& AAltCaption, int AWidth, TLocationColumnFlags AFlags);
  virtual void PopulateDropDown(TLocationRow* ARow, uni::TUBPopupMenu* APopupMenu);

  int32_t FColumnIndex = 0;
  std::unique_ptr<TLocationValidator> FValidator;
  TOnPopulateDropDown FOnPopulateDropDown;
  String FField;
};

class TLocationRow : public uni::TUniListItem {
 public:
  TLocationRow(TLocationGrid* AOwner, const String& APartName, int AIndex);

  virtual int32_t GetRowId() const = 0;
  virtual String GetRowName() const = 0;
  virtual int32_t GetRowCategoryId() const = 0;
  virtual uint64_t GetRowPresetId() const = 0;
  // Re-reads the row's record from the mediator; false when it is gone.
  virtual bool ReloadRecord() = 0;

  using uni::TUniListItem::GetText;
  void GetText(uni::TUniListColumn* Column, bool ForEditing, String& Text) override;
  String GetText(uni::TUniListColumn* AColumn);

  String FPartName;
  // The texts a sort compares, taken once per sort rather than per comparison.
  String FSortText, FSortName;

 protected:
  // The cell's text; the base gives the category name of "category_id".
  virtual String GetCellText(TLocationColumn* AColumn);
  TLocationGrid* Grid() const;
};
using TLocationRows = std::vector<TLocationRow*>;

class TLocationGrid : public uni::TUniListView, public ILocationMediatorNotifyee {
 public:
  TLocationGrid(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator);
  ~TLocationGrid() override;

  // Where the selection of the last grid of each kind is kept across pages,
  // so that it survives the page's re-creation (the route editor reads it
  // too). By default the ids are kept here, in memory.
  struct TSelectionStore {
    std::function<void(const std::vector<int32_t>& ABondIds, const std::vector<int32_t>& AWeldIds)> SetSelectedIds;
    std::function<std::vector<int32_t>()> GetSelectedWeldIds;
    std::function<std::vector<int32_t>()> GetSelectedBondIds;
  };
  static TSelectionStore& SelectionStore();

  void SelectLocations(const std::vector<int32_t>& AIds);
  // The keyboard goes on from the highlighted row: the first selected row
  // takes the row focus and anchors Shift ranges; without a selection the
  // first row has the focus - or the kept row, the weld the keys were on
  // before the rows were read again, when it is still there and chosen (or
  // nothing is). The keys keep their column, else take the main one.
  void FocusSelection(int32_t AKeptRowId = 0, uni::TUniListColumn* AKeptColumn = nullptr);
  // The grid takes the keys on the weld and the field they were on (the
  // page made again); the first row when that weld is gone.
  void RestoreKeys(int32_t ARowId, const String& AField);
  // The keys on the chosen rows (FocusSelection) and the row they are on
  // scrolled into view: a row the user chose (in the search results, before
  // a sort or an import) is never left out of sight. Nothing without a
  // selection.
  void ShowSelection();
  void SelectAllLocations();
  void ClearSelected();
  void SelectInverse();
  void Sort();
  // Widens the columns whose caption or cells are cut into the width the
  // grid leaves empty (none narrows): called once the rows and the stored
  // widths are in, and again whenever the grid grows.
  void FitColumnsToRoom();
  void SetSortingColumn(int AColumnIndex) { FSortingColumnIndex = AColumnIndex; }
  int SortingColumnIndex() const { return FSortingColumnIndex; }

  void CreateLocation();
  void DeleteSelected();
  void FlipSelected();
  void CalculateNuggetOnSelected();
  void AddToQuickCollection();
  void RemoveFromQuickCollection(bool IsQuickCollectionPage);

  void HandleEvent(TLocationMediatorEvent AEvent) override;

  TLocationMediator* Mediator() const { return FMediator; }
  TLocationRow* Row(int AIndex) const;
  TLocationColumn* Column(int AIndex) const;
  TLocationColumn* ColumnByField(StringView AField) const;
  std::vector<int32_t> SelectedIds() const;
  // The colour of a category id; white when there is none.
  uint32_t CategoryColor(int32_t ACategoryId) const;

  bool FAllowEditing = true;
  bool FIgnoreSelectionChanged = false;
  bool FDisplayPartName = false;
  // False while the page lets nobody add (the cross-part pages): Insert
  // then creates nothing, since a location needs a part.
  bool FAllowAdding = true;

  // The grid's context menu (the page fills it); owned by the grid.
  uni::TUBPopupMenu* FPopupMenu = nullptr;

  // Asks for the two nugget rules; the page gives the nugget dialog.
  std::function<bool(int32_t& AMinRule, int32_t& ANomRule)> OnAskNuggetRules;
  // Whether the page gives the key a meaning of its own (Del deletes the
  // selected rows, Esc clears the selection): the grid then leaves the key
  // to the page instead of starting a cell edit with it.
  std::function<bool(uint16_t AKey, TShiftState AShift)> IsPageKey;

  // Column handlers of the drop-down cells.
  void HandleCategoryPopulateDropDown(TLocationRow* ARow, uni::TUBPopupMenu* APopupMenu);
  void HandlePresetPopulateDropDown(TLocationRow* ARow, uni::TUBPopupMenu* APopupMenu);

  virtual String GetLocationNoun();
  String GetNameForNewLocation(TLocationRow* ATemplateRow);

  bool AcceptEditing(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column, const String& Text) override;
  bool CanEdit(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column) override;
  bool CanBeginEdit(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column) override;
  void DoColumnSortingChanged() override;
  void DoCellDropDown(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column, const TRect& ScreenRect,
                      uni::TUBPopupMenu* Menu) override;
  void DoSelectionChange() override;
  bool GridKeyDown(uint16_t Key, TShiftState Shift) override;
  void MeasureCellText(HDC DC, uni::TCustomUniListItem* Item, TPoint& Size, int MaxWidth, bool ForEditing,
                       uni::TUniListColumn* Column) override;
  void DrawCellText(HDC DC, const TRect& Rect, const uni::TUniTextAttributes& Attributes,
                    uni::TUniListColumn* Column, uni::TCustomUniListItem* Item) override;
  int GetCellEditKind(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column) override;
  // A cell takes at most what its field holds.
  int GetCellMaxLength(uni::TCustomUniListItem* Item, uni::TUniListColumn* Column) override;
  // Pixels at 96 DPI in pixels of the grid's form.
  int Px(int V) const;
  void DrawHeaderText(HDC DC, const TRect& Rect, platform::win::COLORREF LightColor, platform::win::COLORREF TextColor,
                      uni::TUniListColumn* Column) override;
  // The pictures of the quick collection's star, on light and on dark
  // ground: drawn where no installed face draws the sign.
  void SetStarPictures(uni::TUniImageList* AImages, int AOnLight, int AOnDark);

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  virtual void CreateColumns() = 0;
  // The star as a picture centred in R when the DC's font and the faces it
  // falls back on have no glyph for it; false when the text draws.
  bool DrawStarPicture(HDC DC, const TRect& R, const String& AText, bool ADarkGround);
  virtual void PopulateRows() = 0;
  virtual TLocationRow* DoLocationCreated(const TLocation& ALocation, TLocationRow* ATemplateRow) = 0;

  // One column as a page's grid describes it.
  struct TColumnSpec {
    const char16_t *Field, *Caption, *AltCaption;
    int Width;
    TLocationColumnFlags Flags;
    int Validator;                 // a TLocationFieldType, or -1 for none
    const char16_t* ServerColumn;  // null: always visible
    int Group;                     // index into the group captions, -1 none
    bool Editable;
  };
  // Makes the columns in order: hidden where the server hides their column,
  // under their header group where that group is wanted, category and preset
  // cells with their drop-downs; the name column is the main one, also after
  // a part column.
  void AddColumns(const std::vector<TColumnSpec>& ASpecs, const std::vector<const char16_t*>& AGroupCaptions,
                  const std::vector<bool>& AGroupWanted);
  // Whether the server shows a column (null: always).
  bool ServerShowsColumn(const char16_t* AColumn) const { return !AColumn || FMediator->IsColumnVisible(AColumn); }

  bool DoUpdateLocation(TLocationRow* ALocationRow, StringView AField, StringView AValue);
  void ReloadRows();
  void ReloadSelectedRows();
  TLocationRow* GetTemplateRow();
  int CompareRows(TLocationRow* A, TLocationRow* B, TLocationColumn* AColumn, bool ADescending);

  TLocationMediator* FMediator;
  int FSortingColumnIndex = 0;

 private:
  static int32_t CompareRowsProc(void* Item1, void* Item2, void* AppData);
  // What each visible column needs to show whole, kept while the rows stay;
  // empty when it is to be measured again.
  std::vector<int> FContentWidths;
  int FFittedWidth = 0;  // the grid's width at the last fitting
  uni::TUniImageList* FStarImages = nullptr;
  int FStarOnLight = -1, FStarOnDark = -1;
};

}  // namespace velmora
