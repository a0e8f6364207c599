// The combo box: an edit area with a list that drops down below it.
#pragma once

#include "platform/vcl/vcl_lists.h"

namespace platform::vcl {

enum class TComboBoxStyle { csDropDown, csDropDownList };

// A combo box: an edit area (typed into with csDropDown) and a list that
// drops down below it (F4, Alt+Down or a click). Up and Down move through
// the items while closed; while open, Enter takes the highlighted item and
// Escape closes without change (neither reaches the dialog).
class TComboBox : public TCustomControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  TComboBoxStyle Style = TComboBoxStyle::csDropDown;
  TStrings& Items() { return FItems; }
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int v);
  int DropDownCount = 8;
  bool DroppedDown() const { return FList != nullptr; }
  void SetDroppedDown(bool v);
  void SetText(const String& v) override;
  TNotifyEvent OnChange;  // the text changed by the user
  TNotifyEvent OnSelect;  // an item was chosen by the user
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;

 private:
  class TDropList;
  void Choose(int index);
  void CloseUp(bool take);
  TStrings FItems;
  int FItemIndex = -1;
  TDropList* FList = nullptr;
};

}  // namespace platform::vcl
