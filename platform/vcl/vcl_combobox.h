// The combo box: an edit area with a list that drops down below it.
#pragma once

#include <vector>

#include "platform/vcl/vcl_edit_text.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_ownerdraw.h"

namespace platform::vcl {

// csDropDown: an edit area and a list; csDropDownList: the list's choice
// only; the owner-drawn styles are drop-down lists whose items OnDrawItem
// paints, all of ItemHeight (csOwnerDrawFixed) or each of the height that
// OnMeasureItem gives (csOwnerDrawVariable).
enum class TComboBoxStyle { csDropDown, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// A combo box: an edit area (with csDropDown it edits as a TEdit does:
// caret, selection, clipboard, undo; focus selects all) and a list that
// drops down below it (F4, Alt+Down or a click on the button). Up and Down
// move through the items while closed; while open, Enter takes the
// highlighted item and Escape closes without change (neither reaches the
// dialog). A letter typed in a drop-down list chooses the next item that
// starts with it.
class TComboBox : public TCustomControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  TComboBoxStyle Style = TComboBoxStyle::csDropDown;
  TStrings& Items() { return FItems; }
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int v);
  // The height of the items of the owner-drawn styles; the other styles
  // take theirs from the font.
  int ItemHeight() const;
  void SetItemHeight(int v);
  int DropDownCount = 8;
  int MaxLength = 0;  // of the edit area; 0: no limit
  bool DroppedDown() const { return FList != nullptr; }
  void SetDroppedDown(bool v);
  void SetText(const String& v) override;
  // The selection of the edit area (csDropDown).
  int SelStart() const { return FEdit.SelStart(); }
  int SelLength() const { return FEdit.SelLength(); }
  String SelText() const { return FEdit.SelText(); }
  void SetSelStart(int v);
  void SetSelLength(int v);
  void SelectAll();
  TNotifyEvent OnChange;  // the text changed by the user
  TNotifyEvent OnSelect;  // an item was chosen by the user
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) override;
  // Paints one item (the edit field's with odComboBoxEdit) on Canvas.
  virtual void DrawItem(int Index, const TRect& Rect, TOwnerDrawState State);

 private:
  class TDropList;
  bool Editable() const { return Style == TComboBoxStyle::csDropDown; }
  bool OwnerDrawn() const {
    return Style == TComboBoxStyle::csOwnerDrawFixed || Style == TComboBoxStyle::csOwnerDrawVariable;
  }
  int ButtonWidth() const;
  TRect TextArea() const;
  TCanvas& MeasureCanvas();
  // Draws an item through DrawItem on a context (the list's or the box's).
  void PaintItem(platform::win::HDC dc, int index, const TRect& r, TOwnerDrawState state);
  void TypedText(int result);
  void Choose(int index);
  void CloseUp(bool take);
  TStrings FItems;
  int FItemIndex = -1;
  int FItemHeight = 0;  // 0: from the font
  TEditText FEdit;
  TDropList* FList = nullptr;
};

}  // namespace platform::vcl
