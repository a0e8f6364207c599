// The editor of one list of decision reasons (one joint kind, one
// decision): a toolbar with Add, Delete and Edit, the same commands in the
// list's context menu, and a list that reorders its reasons by dragging
// within itself. Every change goes to the data server and the list is read
// back, so it always shows the server's order.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_listbox.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_toolbar.h"
#include "velmora/services/dm_reasons.h"

namespace velmora {

class TReasonItem : public uni::TUniListBoxItem {
 public:
  TReasonItem(uni::TUniListBox* AOwner, const TReason& AReason);
  TReason Reason;
};

class TReasonListBox : public uni::TUniListBox {
 public:
  TReasonListBox(platform::vcl::TComponent* AOwner, uint8_t AReasonType);
  // Reads every reason from the server and shows those of the list's type.
  void Populate();
  uint8_t ReasonType() const { return FReasonType; }
  TReasonItem* Reason(int Index) const { return static_cast<TReasonItem*>(GetItem(Index)); }

  // Only drops from this list, and only as insertion marks.
  void GetDropMode(TObject* Source, uni::TShiftState Shift, int X, int Y, uni::TUniListBoxItem*& Item,
                   int& Mode) override;
  void DragDropEx(TObject* Source, uni::TShiftState Shift, int X, int Y) override;
  // The id the moved reasons go before for a drop at a client point: the
  // target's for an insertion before it, the next item's for one after it,
  // 0 (the end) otherwise.
  int32_t BeforeIdAt(int X, int Y);

  uni::TUBPopupMenu* PopupMenu = nullptr;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;

 private:
  // The box's target with "onto the first half" read as "before" and
  // "onto the second half" as "after".
  void InsertionTarget(int X, int Y, uni::TUniListBoxItem*& Item, int& Mode);
  uint8_t FReasonType;
};

class TEditorPanel : public uni::TSidePanel {
 public:
  TEditorPanel(platform::vcl::TComponent* AOwner, uint8_t AReasonType);
  void AddReason();
  void EditReason();
  void RemoveReason();
  void UpdateButtons();

  uni::TUBToolbar* Toolbar = nullptr;
  uni::TUBItem* bAdd = nullptr;
  uni::TUBItem* bRemove = nullptr;
  uni::TUBItem* bEdit = nullptr;
  TReasonListBox* FListBox = nullptr;
  uni::TUBPopupMenu* PopupMenu = nullptr;
};

}  // namespace velmora
