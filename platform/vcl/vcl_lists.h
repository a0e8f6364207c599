// Lists drawn by the forms library: list box and check list box (the combo
// box drops one of these down).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_ownerdraw.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace platform::vcl {

// List box messages, with their system numbers. Indexes out of range answer LB_ERR.
constexpr UINT LB_SETSEL = 0x0185, LB_SETCURSEL = 0x0186, LB_GETSEL = 0x0187, LB_GETCURSEL = 0x0188,
               LB_GETCOUNT = 0x018B, LB_GETTOPINDEX = 0x018E, LB_SETTOPINDEX = 0x0197, LB_GETITEMRECT = 0x0198,
               LB_ITEMFROMPOINT = 0x01A9;
constexpr LRESULT LB_ERR = -1;

// How the items of a list are painted: by the list itself, or by its
// OnDrawItem in rows of ItemHeight (fixed) or of the height OnMeasureItem
// gives each item (variable).
enum class TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

// A list of text items, one row each, with a vertical scroll bar while they
// do not all fit.
//
// Selection: without MultiSelect one item is selected and it is ItemIndex.
// With MultiSelect any set of items is selected and ItemIndex is the focused
// item (the focus rectangle), which need not be selected. MultiSelect alone
// toggles an item on each click and Space, the arrows move only the focus.
// With ExtendedSelect too: a click or an arrow selects one item, Ctrl+click
// toggles one, Shift+click and Shift+arrows select the range from the anchor
// (the last item clicked alone), Ctrl+arrows move only the focus and Space
// toggles the focused item. A right press on an unselected item selects it
// alone; on a selected one it changes nothing, so a context menu acts on the
// selection.
//
// Keys: Up, Down, Home, End, Page Up, Page Down, and a letter finds the next
// item that starts with it. The wheel scrolls three items a notch.
//
// With DragMode dmAutomatic a press on an item starts a drag once the
// pointer moves; a press without modifiers on an item of a multiple
// selection keeps the selection for the drag and selects the item alone only
// when released without dragging. A drop target finds its place with
// ItemAtPos(p, false).
class TCustomListBox : public TCustomControl {
 public:
  explicit TCustomListBox(TComponent* AOwner);
  TStrings& Items() { return FItems; }

  int ItemIndex() const { return FItemIndex; }
  // Selects the item alone without MultiSelect, only moves the focus with
  // it; -1 clears the selection (the focus); out-of-range values raise.
  void SetItemIndex(int v);
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool v);
  bool ExtendedSelect() const { return FExtendedSelect; }
  void SetExtendedSelect(bool v);
  bool Selected(int index) const;
  void SetSelected(int index, bool v);
  // The number of selected items (0 or 1 without MultiSelect).
  int SelCount() const;
  void ClearSelection();
  // Only with MultiSelect.
  void SelectAll();
  void DeleteSelected();

  TListBoxStyle Style() const { return FStyle; }
  void SetStyle(TListBoxStyle v);
  // The height of a row: the font's line height plus a pixel above and below
  // unless set (0 goes back to that); the default height in lbOwnerDrawVariable.
  int ItemHeight() const;
  void SetItemHeight(int v);
  bool Sorted() const { return FItems.Sorted(); }
  void SetSorted(bool v) { FItems.SetSorted(v); }

  int TopIndex() const { return FTopIndex; }
  void SetTopIndex(int v);
  // The item at a client point, -1 when none; with Existing false a point
  // below the last item gives Count (where a drop there would add).
  int ItemAtPos(const TPoint& p) const { return ItemAtPos(p, true); }
  int ItemAtPos(const TPoint& p, bool Existing) const;
  // In client coordinates, also for items scrolled out of view.
  TRect ItemRect(int index) const;
  // The items that fit from TopIndex, at least 1.
  int VisibleRows() const;

  TNotifyEvent OnChange;  // the selection moved by the user
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateHandleDone() override;
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  // The standard look of one item: text on the window or selection colour.
  virtual void DrawItem(int index, const TRect& r, bool selected);
  // Paints one item with the canvas set up: OnDrawItem in the owner-drawn
  // styles (when assigned), DrawItem otherwise.
  virtual void DoDrawItem(int Index, const TRect& Rect, TOwnerDrawState State);
  virtual TOwnerDrawState ItemDrawState(int index);
  // The user moved the selection of a list without MultiSelect to `index`.
  virtual void SelectByUser(int index);
  virtual void ItemsChanged();
  void MakeVisible(int index);
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) override;

  // What the list keeps beside each string.
  struct TItemData {
    bool Selected = false;
    int Height = -1;  // measured height in lbOwnerDrawVariable, -1 until asked
    TCheckBoxState State = TCheckBoxState::cbUnchecked;
    bool Enabled = true;
  };
  TItemData& Data(int index);
  const TItemData& Data(int index) const;

 private:
  void ListChanged(TListChange change, int index, int newIndex);
  int RowHeight(int index) const;
  int ClientH() const;
  int ClientW() const;
  int MaxTopIndex() const;
  void UpdateScrollBar();
  void InvalidateItem(int index);
  void SetFocusIndex(int index);
  // Multiple selection helpers: true when anything changed.
  bool SetSel(int index, bool v);
  bool SelectOnly(int index);
  bool SelectRange(int from, int to, bool keepOthers);
  void UserChanged();
  void MouseSelect(int index, TShiftState shift);
  void KeySelect(int index, TShiftState shift);
  void ForgetHeights();
  void PressItem(TMessage& m);
  TStrings FItems;
  std::vector<TItemData> FData;
  int FItemIndex = -1;
  int FAnchor = -1;
  int FTopIndex = 0;
  int FItemHeight = 0;
  bool FMultiSelect = false;
  bool FExtendedSelect = true;
  TListBoxStyle FStyle = TListBoxStyle::lbStandard;
};

class TListBox : public TCustomListBox {
 public:
  using TCustomListBox::TCustomListBox;
};

// A list box whose items carry a check box; Space or a click in the box
// toggles it (OnClickCheck): unchecked, checked and, with AllowGrayed,
// grayed in turn. Disabled items are greyed and keep their state. The
// owner-drawn styles draw the text part; the list draws the boxes.
class TCheckListBox : public TCustomListBox {
 public:
  explicit TCheckListBox(TComponent* AOwner);
  bool Checked(int index) const;
  void SetChecked(int index, bool v);
  TCheckBoxState State(int index) const;
  void SetState(int index, TCheckBoxState v);
  bool ItemEnabled(int index) const;
  void SetItemEnabled(int index, bool v);
  bool AllowGrayed = false;
  TNotifyEvent OnClickCheck;

 protected:
  void DoDrawItem(int Index, const TRect& Rect, TOwnerDrawState State) override;
  TOwnerDrawState ItemDrawState(int index) override;
  void Dispatch(TMessage& Message) override;

 private:
  int CheckWidth() const;
  void Toggle(int index);
};

}  // namespace platform::vcl
