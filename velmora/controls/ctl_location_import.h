// The grid of a table pasted from a spreadsheet, and the target fields of an
// import as tiles ("descriptors") that the user drags onto its columns.
//
// The text is read as rows of TAB-separated cells; a cell that starts with
// a double quote runs to the next single quote (two quotes inside stand for
// one), and control characters inside it become blanks. Every cell is
// trimmed. Rows are padded to the longest one, the leading all-text rows
// are taken for header rows (at most 3, none when every row is text), and
// each assignment of a descriptor to a column validates that column's cells
// with the descriptor's validator and colours them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "velmora/services/dm_locations.h"

namespace velmora {

using platform::rtl::Exception;
using platform::rtl::TPoint;
using platform::rtl::TRect;

enum TImportValueType { ivtEmpty, ivtText, ivtYesNo, ivtNumber };
enum TImportValidationStatus { ivsUnknown, ivsOk, ivsBad };

// One cell.
class TImportItem {
 public:
  TImportItem() = default;
  explicit TImportItem(String Value) { SetValue(std::move(Value)); }
  // Empty, a number (with "," read as "."; sign, decimal point and exponent
  // allowed) or text.
  void SetValue(String Value);
  const String& ValueAsString() const { return FValue; }
  // A whole number read as every number a person types
  // (platform::rtl::ReadTypedNumber); Default when it is none.
  int32_t ValueAsInteger(int32_t Default) const;
  // Millimetres read the same way, as micrometres, rounded (halves to
  // even); UnsetValue when the text is no number, could be read two ways,
  // or is out of range.
  int32_t ValueAsMicron() const;
  TImportValueType ValueType() const { return FValueType; }
  TImportValidationStatus ValidationStatus() const { return FValidationStatus; }
  void SetValidationStatus(TImportValidationStatus Value) { FValidationStatus = Value; }

 private:
  String FValue;
  TImportValueType FValueType = ivtEmpty;
  TImportValidationStatus FValidationStatus = ivsUnknown;
};

class TLocationImportControl;
class TImportDescriptor;

class TImportColumn {
 public:
  TImportColumn(TLocationImportControl* AOwner, int ColumnIndex);
  TLocationImportControl* Owner() const { return FOwner; }
  TImportDescriptor* Descriptor() const { return FDescriptor; }
  int ColumnIndex() const { return FColumnIndex; }
  int Position = 0;  // left edge in the grid's content
  int Width = 0;

 private:
  friend class TImportDescriptor;
  TLocationImportControl* FOwner;
  TImportDescriptor* FDescriptor = nullptr;
  int FColumnIndex;
};

class TImportRow {
 public:
  explicit TImportRow(TLocationImportControl* AOwner);
  TLocationImportControl* Owner() const { return FOwner; }
  std::vector<TImportItem> Items;
  TImportValidationStatus ValidationStatus = ivsUnknown;

 private:
  TLocationImportControl* FOwner;
};

// A target field of the import. Made with the control as owner, it joins
// the control's tile band and is freed by the control.
class TImportDescriptor {
 public:
  // Validator may be null (every text but an empty required one is valid).
  TImportDescriptor(TLocationImportControl* AOwner, const String& Name, const String& Caption, bool IsRequired,
                    std::unique_ptr<TLocationValidator> Validator);
  virtual ~TImportDescriptor();
  TImportDescriptor(const TImportDescriptor&) = delete;
  TImportDescriptor& operator=(const TImportDescriptor&) = delete;

  TLocationImportControl* Owner() const { return FOwner; }
  const String& Name() const { return FName; }
  const String& Caption() const { return FCaption; }
  bool IsRequired() const { return FIsRequired; }
  TLocationValidator* Validator() const { return FValidator.get(); }
  TImportColumn* Column() const { return FColumn; }
  // A column holds one descriptor and a descriptor one column: the column
  // leaves its previous descriptor, the descriptor its previous column.
  void SetColumn(TImportColumn* Value);
  bool Validate(const String& Text) { return Refusal(Text).empty(); }
  // Why the field refuses the text, for the person who pasted it; empty
  // when the text is valid.
  String Refusal(const String& Text);

  TImportColumn* SaveColumn = nullptr;  // before the current drag
  TImportColumn* PrevColumn = nullptr;  // before the current mouse step
  TPoint DisplayPosition;               // the tile's home in the band

 private:
  TLocationImportControl* FOwner;
  String FName;
  String FCaption;
  TImportColumn* FColumn = nullptr;
  bool FIsRequired;
  std::unique_ptr<TLocationValidator> FValidator;
};

// A metadata column: key "meta", captioned with the name the user gave.
class TImportDescriptorMeta : public TImportDescriptor {
 public:
  TImportDescriptorMeta(TLocationImportControl* AOwner, const String& Caption);
};

// The cells of a pasted text: rows of cells as read, not yet padded.
using TPastedRows = std::vector<std::vector<String>>;

// What one paste may build. The grid holds every row padded to the widest
// one, so a paste costs its rows times its columns in memory and in time.
// A spreadsheet's table of welds, bonds or route stops (thousands of rows
// of tens of columns) stays far below these bounds; a larger text is
// refused whole, before the grid is built, so that any paste shows or is
// refused at once.
constexpr size_t kPastedTableMaxRows = 20000;  // of data: a heading line comes on top
constexpr size_t kPastedTableMaxColumns = 100;
constexpr size_t kPastedTableMaxChars = 10000000;  // of the whole text, in UTF-16 units

// Its message names the bounds, for the user.
VELMORA_DECLARE_EXCEPTION(EPastedTableTooLarge, Exception)

// A byte-order mark before the text (some programs put one on the
// clipboard) is no part of the first cell. Raises EPastedTableTooLarge for
// a text beyond the bounds above, having built no more than they allow.
TPastedRows ParsePastedTable(StringView Text);

// Whether a cell can be a column's name in a heading: text, and not one
// of the marks the location grid writes for a value.
bool NamesAColumn(const TImportItem& Cell);

using TLocationImportEvent = std::function<void(platform::vcl::TObject* Sender)>;

class TLocationImportControl : public platform::vcl::TCustomControl {
 public:
  explicit TLocationImportControl(platform::vcl::TComponent* AOwner);
  ~TLocationImportControl() override;

  // Frees the grid and every descriptor.
  void Clear();
  // Frees rows and columns; the descriptors lose their columns.
  void ClearGrid();
  // Replaces the grid by the parsed text; an empty text changes nothing.
  // A text beyond the paste bounds leaves the grid empty and raises
  // EPastedTableTooLarge.
  void ImportData(const String& Text);
  // Assigns descriptors whose key or caption is a first-row cell's text;
  // a first row that names a field is then at least one header row.
  void AutoAssignDescriptor();
  TImportDescriptorMeta* AddMetafield(const String& Name);
  // Removes a row (the import drops the rows it handled); DeleteRows
  // removes several at once, laying the grid out once.
  void DeleteRow(int Index);
  void DeleteRows(const std::vector<const TImportRow*>& Handled);

  int NumHeaderRows() const { return FNumHeaderRows; }
  void SetNumHeaderRows(int Value);  // clamped to 0 .. row count
  bool ShowBorder() const { return FShowBorder; }
  void SetShowBorder(bool Value);
  int DescriptorCount() const { return FDescriptorCount; }
  TImportDescriptor* ActiveDescriptor() const { return FActiveDescriptor; }
  TLocationImportEvent OnDescriptorChanged;

  const std::vector<std::unique_ptr<TImportRow>>& Rows() const { return FRows; }
  const std::vector<std::unique_ptr<TImportColumn>>& Columns() const { return FColumns; }
  const std::vector<std::unique_ptr<TImportDescriptor>>& Descriptors() const { return FDescriptors; }
  // The first descriptor with that key, null when none.
  TImportDescriptor* FindDescriptor(StringView Name) const;
  // Why a row that failed its validation is refused: each refused cell's
  // field and reason, in column order, one per line or parted by
  // Separator; empty for a row that is not refused.
  String RowRefusal(const TImportRow& Row, StringView Separator = u"\r\n") const;
  // The number the gutter shows for a row (data rows from 1), 0 for a
  // header row or one that is not in the grid.
  int RowNumber(const TImportRow& Row) const;

  // Geometry, in pixels.
  TPoint DescriptorSize() const { return FDescriptorSize; }
  int DescriptorAreaHeight() const { return FDescriptorAreaHeight; }
  int HeaderHeight() const { return FHeaderHeight; }
  int RowHeight() const { return FRowHeight; }
  int GutterWidth() const { return FGutterWidth; }
  TPoint ContentSize() const { return FContentSize; }
  TPoint ContentOffset() const { return FContentOffset; }
  void SetContentOffset(const TPoint& Value);
  // Client rectangles: a column's header cell, a descriptor's tile where it
  // is drawn now (its header cell when assigned), a cell.
  TRect ColumnHeaderRect(const TImportColumn* Column) const;
  TRect TileRect(const TImportDescriptor* Descriptor) const;
  TRect CellRect(int Row, int Column) const;
  platform::vcl::TScrollBar* HorzScrollBar() const { return FHorzScrollBar; }
  platform::vcl::TScrollBar* VertScrollBar() const { return FVertScrollBar; }
  bool Gliding() const { return FGlideDescriptor != nullptr; }
  // The tile the keys are on, and whether the keys carry it over the
  // columns (Space picked it up; Space or Enter puts it down, Escape takes
  // it back to where it was).
  TImportDescriptor* KeyDescriptor() const;
  bool Carrying() const { return FCarrying; }

 protected:
  void CreateParams(platform::vcl::TCreateParams& Params) override;
  // The client area shrinks by the border's edge once the window exists.
  void CreateHandleDone() override;
  void Paint() override;
  void Resize() override;
  void Changed(platform::vcl::UINT cm) override;
  void Dispatch(platform::vcl::TMessage& Message) override;
  void MouseDown(platform::vcl::TMouseButton Button, platform::vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(platform::vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(platform::vcl::TMouseButton Button, platform::vcl::TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override;

 private:
  friend class TImportDescriptor;
  void AddDescriptor(TImportDescriptor* Descriptor);
  void DescriptorColumnChanged();
  int DetectHeaderRows() const;
  // Validates the descriptor's column; Previous returns to "not validated".
  void ValidateDescriptor(TImportDescriptor* Descriptor, TImportColumn* Previous);
  void UpdateRowStatus();
  void RecalcSizes();
  void LayoutDescriptors();
  void UpdateScrollBars();
  int TextHeight();
  int MeasureText(const String& Text);

  // Hit tests in client coordinates.
  TImportDescriptor* DescriptorAt(int X, int Y) const;
  TImportColumn* ColumnAt(int X, int Y) const;
  bool OverSplitter(int X, int Y) const;
  int GridTop() const { return FDescriptorAreaHeight + FHeaderHeight; }
  int VisibleRight() const;
  int VisibleBottom() const;
  void EndDrag();
  void StartGlide(TImportDescriptor* Descriptor, TPoint From);
  // The keyboard's drag: picking the key tile up, moving it to a column,
  // putting it down (as a release does) or back.
  void StartCarry();
  void CarryTo(TImportColumn* Column);
  void EndCarry(bool Keep);
  void ScrollIntoView(const TImportColumn* Column);
  void GlideStep();

  void PaintTile(platform::win::HDC DC, const TRect& R, const String& Caption, platform::win::COLORREF Base,
                 bool Active, bool Rounded);
  void PaintPlaceholder(platform::win::HDC DC, const TRect& R, const String& Caption);

  int FDescriptorCount = 0;
  TImportDescriptor* FActiveDescriptor = nullptr;
  int FNumHeaderRows = 0;
  std::vector<std::unique_ptr<TImportDescriptor>> FDescriptors;
  std::vector<std::unique_ptr<TImportColumn>> FColumns;
  std::vector<std::unique_ptr<TImportRow>> FRows;
  bool FShowBorder = false;
  bool FClearing = false;

  TPoint FDescriptorSize{10, 10};
  int FDescriptorAreaHeight = 15;
  int FHeaderHeight = 11;
  int FRowHeight = 16;
  int FGutterWidth = 8;
  TPoint FContentSize;
  TPoint FContentOffset;
  platform::vcl::TScrollBar* FHorzScrollBar = nullptr;
  platform::vcl::TScrollBar* FVertScrollBar = nullptr;
  bool FUpdatingScrollBars = false;

  // Dragging.
  TPoint MouseDownPos;
  TPoint CursorOffset;
  bool DraggingDescriptor = false;
  TPoint DraggingPosition;
  bool DragHeaderSplitter = false;
  // The tile gliding home: from, to and the step (1..10).
  TImportDescriptor* FGlideDescriptor = nullptr;
  TPoint FGlideFrom;
  int FGlideStep = 0;
  // The keyboard: the index of the key tile among the descriptors.
  int FKeyIndex = 0;
  bool FCarrying = false;
};

}  // namespace velmora
