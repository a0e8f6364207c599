// What the list box and the section box hold and do alike, apart from their
// items: the item list, the update and selection-change counting, the
// properties both publish, the colours they derive from the box colour, the
// item colour and the system selection colour, the repaint on focus changes,
// the empty-box text and the drop mark. Each box keeps its own item type,
// layout, metrics and the kinds of its GetPaintColor. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "libs/uni/src/uni_imagelist.h"
#include "libs/uni/src/uni_scrollcontrol.h"
#include "libs/uni/src/uni_utils.h"
#include "platform/win/win_gdi.h"

namespace uni {

using platform::vcl::TColor;
using platform::vcl::TObject;
using platform::vcl::TShiftState;

// Press-state flags of a box (ListState, SectionBoxState).
constexpr uint8_t lsToggleOnUp = 1, lsClearOnUp = 2, lsDragPending = 4, lsDragging = 8, lsKineticPending = 16,
                  lsKineticScrolling = 32;
// Window timers of a box.
constexpr unsigned DragScrollTimerId = 101, LongPressTimerId = 102;
// The item colour that means "use the box colour".
constexpr TColor clDefaultItemColor = 0x20000000;

// Stores Value in Field; true when that changed it, so that the setter of a
// property goes on to re-lay out or repaint.
template <class T>
bool SetIfChanged(T& Field, const T& Value) {
  if (Field == Value) return false;
  Field = Value;
  return true;
}

class TCustomUniItemBox : public TCustomUniScrollControl {
 public:
  explicit TCustomUniItemBox(platform::vcl::TComponent* AOwner);
  ~TCustomUniItemBox() override;

  int ItemCount() const { return static_cast<int>(FItems.size()); }
  void BeginUpdate();
  void EndUpdate();
  // Every change that affects sizes: the next paint lays out again.
  void InvalidateLayout();

  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);
  TColor ItemColor() const { return FItemColor; }
  void SetItemColor(TColor Value);
  TUniImageList* Images() const { return FImagesLink->ImageList(); }
  void SetImages(TUniImageList* Value) { FImagesLink->SetImageList(Value); }
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value) { FMultiSelect = Value; }
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool Value) { FAutoScroll = Value; }
  bool DragAutoScroll() const { return FDragAutoScroll; }
  void SetDragAutoScroll(bool Value) { FDragAutoScroll = Value; }
  bool WrapCaptions() const { return FWrapCaptions; }
  void SetWrapCaptions(bool Value);

  platform::vcl::TNotifyEvent OnSelectionChange;

  // Interaction state that does not name an item.
  int DragDropMode = 0;
  TPoint DragStartPos, DragScrollDirection;
  int DragTimerCounter = 0, SelectionChangeLock = 0, SelectionChangeCounter = 0, UpdateCounter = 0;
  // Counts the times items left the box (one removed, or all cleared): a
  // press that lets the selection's listeners run compares it before and
  // after, since a listener may build the box anew and free the items the
  // press still holds.
  unsigned ItemsGone = 0;

  virtual void DoSelectionChange();
  virtual COLORREF GetPaintColor(HDC DC, int Kind) = 0;

 protected:
  void DoEnter() override;
  void DoExit() override;
  void Changed(UINT cm) override;

  // Reports a change of the selection, or counts it while the selection is
  // locked so that the unlock reports it once.
  void NotifySelectionChange();
  // Content coordinates start at the top left of the margin box and move
  // with the scroll offset: the content point under a client point, and the
  // client rectangle where a content rectangle is painted.
  TPoint ClientToContent(int X, int Y);
  RECT ContentToClient(const TRect& R);
  // A keyboard-opened context menu's point below an item (content
  // coordinates) while it is in sight, else the box's corner.
  TPoint KeyboardMenuPointBelow(const TRect& Item);
  void LockSelection() { ++SelectionChangeLock; }
  void UnlockSelection();

  // The colours of both boxes, as RGB: the box colour, the item background
  // (ItemColor, or the box colour without one), a selected item's
  // background (the system selection colour while focused and enabled, a
  // paler blend otherwise) and the empty-box text.
  COLORREF BoxColor() const;
  COLORREF ItemBackColor() const;
  COLORREF SelectedBackColor() const;
  COLORREF EmptyTextColor() const;

  // EmptyText centred and word-wrapped 8 px inside the visible client area,
  // in colour kind 8; the DC is in content coordinates.
  void PaintEmptyText(HDC DC);
  // The density the focus frame is drawn for: its form's.
  int FocusPixelsPerInch() const;
  // An empty box with the keys shows them round its inside (DC in content
  // coordinates), Back the colour under the frame.
  void PaintEmptyFocusFrame(HDC DC, COLORREF Back);
  // The insertion mark of a drop: a bar with arrow heads along a zero-height
  // or zero-width rectangle, a frame around any other.
  static void PaintDropMark(HDC DC, const TRect& R);

  // Every item of the box in display order, not owned here: the list box
  // owns its items, the section box's sections own theirs.
  TPointerList FItems;
  String FEmptyText;
  TColor FItemColor = clDefaultItemColor;
  std::unique_ptr<TUniImageListLink> FImagesLink;
  bool FMultiSelect = false;
  bool FAutoScroll = false;
  bool FDragAutoScroll = true;
  bool FWrapCaptions = false;
  bool FOwnDragPress = false;  // a left press of a dmAutomatic box, handled here

 private:
  friend struct TItemBoxInput;
  void ImagesChanged(TUniImageListChange Change);
};

}  // namespace uni
