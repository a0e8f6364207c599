// The two editing widgets of the property sheet: a painted text field that
// opens the sheet's in-place edit box (or, in its list style, a drop-down
// menu) and offers the new text to an acceptance hook; and a row or grid of
// toggle chips, single- or multi-select, with an "unknown" state for mixed
// selections.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "velmora/controls/prop_panes.h"

namespace platform::vcl {
class TBalloonHint;
}
namespace uni {
class TUBPopupMenu;
}

namespace velmora {

enum TPropTextAlign { ptaLeft, ptaCenter };
enum TPropDropDownStyle { ddNone, ddList };

class TPropCustomTextWidget : public TPropWidget {
 public:
  using TPropPrepareAutoComplete = std::function<void(TPropCustomTextWidget* Sender, std::vector<String>& Strings)>;
  using TPropDropDown =
      std::function<void(TPropCustomTextWidget* Sender, uni::TUBPopupMenu*& PopupMenu, const TRect& R)>;

  TPropCustomTextWidget(TPropBlock* ABlock, const String& ACaption, int AIndex = -1);
  ~TPropCustomTextWidget() override;

  const String& Text() const { return FText; }
  void SetText(const String& Value);
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);
  TPropTextAlign TextAlign() const { return FTextAlign; }
  void SetTextAlign(TPropTextAlign Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  TPropDropDownStyle DropDownStyle() const { return FDropDownStyle; }
  void SetDropDownStyle(TPropDropDownStyle Value);
  int NumLines() const { return FNumLines; }
  void SetNumLines(int Value) { FNumLines = Value; }
  bool ExplicitAccept() const { return FExplicitAccept; }
  void SetExplicitAccept(bool Value) { FExplicitAccept = Value; }
  void SetEditError(const String& AText);
  platform::vcl::TBalloonHint* EditErrorHint() const { return FEditErrorHint.get(); }
  bool IsFocused = false;

  bool CanEdit() override { return FDropDownStyle == ddNone && !FReadOnly; }
  // A drop-down field takes the keys in its sheet: Enter, Space, F4 or
  // Alt+Down opens its menu. So does a text field its editing ended in
  // with Enter: Enter, Space or F4 edit it again, Tab goes on from it.
  bool TakesKeys() override { return !FReadOnly; }
  bool MakeVisible();
  void Edit() override;
  // The open editor's text, taken as Enter takes it; the editor then
  // closes without taking it again. A text the field refuses keeps the
  // editor open with its balloon; one the server refuses closes it.
  bool CommitOpenEdit() override;
  void DropDown();
  void Paint(HDC DC, COLORREF BackColor) override;
  // Never narrower than the widest of its ValueTexts with the field's frame,
  // padding and drop-down button around it.
  void MeasureWidth(HDC DC, const TPoint& Metrics) override;
  void MeasureHeight(HDC DC) override;
  void MouseEvent(int Code, TShiftState Shift, const TPoint& Point) override;
  // Escape closes the balloon of a refused value first; a drop-down field
  // with the keys opens its menu.
  bool WantsKey(uint16_t Key, TShiftState Shift) override;
  void KeyPressed(uint16_t Key, TShiftState Shift) override;

  virtual bool AcceptText(String& AText) { (void)AText; return true; }
  // The texts the field must always show whole (the widest its values can
  // be); none: a long text is cut with an ellipsis.
  virtual void ValueTexts(std::vector<String>& Texts) { (void)Texts; }
  // What the field's painting takes from its width beside the text: the
  // frame, the text's padding and the drop-down button.
  int TextPaddingX() const;
  // The longest text the edit box takes (UTF-16 units); 0: no limit.
  virtual int MaxTextLength() { return 0; }
  virtual void PrepareAutoComplete(std::vector<String>& Strings);
  virtual void DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R);

  TPropPrepareAutoComplete OnPrepareAutoComplete;
  TPropDropDown OnDropDown;
  // Where the edit box comes from: the control's edit service unless a
  // test stands in for the person typing.
  std::function<bool(String& Text, TRect Rect, uni::TEditStatus& Status)> OnRunEdit;

 protected:
  String FText;
  TPropTextAlign FTextAlign = ptaLeft;
  bool FReadOnly = false;
  TPropDropDownStyle FDropDownStyle = ddNone;
  int FNumLines = 1;
  String FEmptyText;
  bool FExplicitAccept = false;
  std::unique_ptr<platform::vcl::TBalloonHint> FEditErrorHint;
  // A refusal was shown and the field has kept the keys since: Escape then
  // answers the refusal (its balloon, also one gone by itself) and leaves
  // the keys in the field.
  bool FRefusalShown = false;

 private:
  // Shows a typed text and offers it to AcceptText when it is not the
  // text the editor opened with; false when refused.
  bool TakeText(const String& AText, const String& AOld, const TRect& AEditRect);
  // The drop-down button's width at the sheet's density (0 without one).
  int DropDownButtonWidth() const;
  String FEditOld;    // the text the open editor started with
  TRect FEditRect;    // the open editor's place
  bool FEditTaken = false;  // its text was taken while it waited
};

class TPropTextWidget : public TPropCustomTextWidget {
 public:
  using TPropCustomTextWidget::TPropCustomTextWidget;
};

// ------------------------------------------------------------------ choice widget and chips

enum TSelectedState { ssUnselected, ssSelected, ssUnknown };

class TPropChoiceWidget;

class TPropChoiceItem {
 public:
  TPropChoiceItem(TPropChoiceWidget* AOwner, const String& ACaption);
  virtual ~TPropChoiceItem();
  TPropChoiceItem(const TPropChoiceItem&) = delete;
  TPropChoiceItem& operator=(const TPropChoiceItem&) = delete;

  TPropChoiceWidget* Owner() const { return FOwner; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  TSelectedState SelectedState() const { return FSelectedState; }
  void SetSelectedState(TSelectedState Value);
  bool Selected() const { return FSelectedState == ssSelected; }
  void SetSelected(bool Value) { SetSelectedState(Value ? ssSelected : ssUnselected); }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  const TRect& Bounds() const { return FBounds; }

  virtual void Paint(HDC DC, const TRect& R, COLORREF FaceColor, bool Disabled);
  virtual void Measure(HDC DC, const TPoint& Metrics);

  int ContentWidth = 0;

 protected:
  friend class TPropChoiceWidget;
  TPropChoiceWidget* FOwner;
  String FCaption;
  TRect FBounds;
  TSelectedState FSelectedState = ssUnselected;
  int32_t FTag = 0;
};

class TPropChoiceWidget : public TPropWidget {
 public:
  using TPropChoiceItemEvent = std::function<void(TPropChoiceWidget* Sender, TPropChoiceItem* Item)>;

  TPropChoiceWidget(TPropBlock* ABlock, const String& ACaption, int AIndex = -1);
  ~TPropChoiceWidget() override;

  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TPropChoiceItem* GetItem(int Index) const { return FItems[Index]; }
  void DeleteItems();
  int FirstSelectedIndex() const;
  void LockChange() { ++SelChangeLock; }
  void UnlockChange();
  void ClearSelection(TPropChoiceItem* ExceptForItem = nullptr);
  // A chip's state changed.
  void CountSelChange();

  virtual void SelChange();
  virtual void ItemClick(TPropChoiceItem* Item);

  void MeasureWidth(HDC DC, const TPoint& Metrics) override;
  void MeasureHeight(HDC DC) override;
  void Paint(HDC DC, COLORREF BackColor) override;
  void MouseEvent(int Code, TShiftState Shift, const TPoint& Point) override;
  void MouseLeave() override;
  // With the keys the arrows, Home and End move among the chips and Space
  // or Enter clicks the chip they are on.
  bool TakesKeys() override { return !FItems.empty(); }
  bool WantsKey(uint16_t Key, TShiftState Shift) override;
  void KeyPressed(uint16_t Key, TShiftState Shift) override;
  // The chip the keys are on: the one they moved to, else the first
  // selected, else the first.
  int KeyItemIndex() const;

  bool AutoSelect = true;
  bool MultiSelect = false;
  platform::vcl::TNotifyEvent OnSelChange;
  TPropChoiceItemEvent OnItemClick;
  TPoint ItemMargins;
  int SelChangeLock = 0, SelChangeCounter = 0;
  TPropChoiceItem* HotItem = nullptr;
  TPropChoiceItem* PushedItem = nullptr;
  int KeyItem = -1;

 protected:
  friend class TPropChoiceItem;
  // Lets go of the lock a change of several chips took: one SelChange for
  // all of it once no lock is held.
  void ReleaseChangeLock();
  std::vector<TPropChoiceItem*> FItems;  // owned
};

}  // namespace velmora
