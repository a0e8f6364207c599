// Lists drawn by the forms library: list box, check list box and combo box.
#pragma once

#include <memory>

#include "platform/vcl/vcl_forms.h"

namespace platform::vcl {

// A single-selection list of text items, one row each; keys move the
// selection (Up, Down, Home, End, Page Up, Page Down, a letter finds the next
// item starting with it), the wheel scrolls.
class TCustomListBox : public TCustomControl {
 public:
  explicit TCustomListBox(TComponent* AOwner);
  TStrings& Items() { return FItems; }
  int ItemIndex() const { return FItemIndex; }
  // -1 clears the selection; out-of-range values raise.
  void SetItemIndex(int v);
  int ItemHeight() const;
  int TopIndex() const { return FTopIndex; }
  void SetTopIndex(int v);
  // The item at a client point, -1 when none.
  int ItemAtPos(const TPoint& p) const;
  TRect ItemRect(int index) const;
  int VisibleRows() const;
  TNotifyEvent OnChange;  // the selection moved by the user

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  virtual void DrawItem(int index, const TRect& r, bool selected);
  // The user moved the selection.
  virtual void SelectByUser(int index);
  virtual void ItemsChanged();
  void MakeVisible(int index);
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) override;

 private:
  TStrings FItems;
  int FItemIndex = -1;
  int FTopIndex = 0;
};

class TListBox : public TCustomListBox {
 public:
  using TCustomListBox::TCustomListBox;
};

// A list box whose items carry a check box; Space or a click in the box
// toggles it (OnClickCheck).
class TCheckListBox : public TCustomListBox {
 public:
  explicit TCheckListBox(TComponent* AOwner);
  bool Checked(int index) const;
  void SetChecked(int index, bool v);
  TNotifyEvent OnClickCheck;

 protected:
  void DrawItem(int index, const TRect& r, bool selected) override;
  void Dispatch(TMessage& Message) override;
  void ItemsChanged() override;

 private:
  void Toggle(int index);
  std::vector<bool> FChecked;
};

}  // namespace platform::vcl
