// What the property sheet and its widgets share inside the unit: keeping
// child lists, measuring and drawing one line of text, moving the window
// origin for a while, and the drop-down menu under a widget. Not for use
// outside the property sheet's own files.
#pragma once

#include <memory>
#include <vector>

#include "velmora/controls/prop_panes.h"

namespace uni {
class TUBPopupMenu;
}

namespace velmora::prop_panes_detail {

using platform::win::POINT;
using platform::win::RECT;
using platform::win::UINT;

// Inserts at the index; -1 or an index past the end appends.
template <class T>
void InsertAt(std::vector<T*>& list, T* item, int index) {
  if (index < 0 || index >= static_cast<int>(list.size()))
    list.push_back(item);
  else
    list.insert(list.begin() + index, item);
}

// Removes the last occurrence of the item.
template <class T>
void RemoveLast(std::vector<T*>& list, T* item) {
  for (size_t i = list.size(); i-- > 0;)
    if (list[i] == item) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// The size of the text as one line, (0, 0) for an empty text.
TPoint TextExtent(HDC DC, const String& Text);
// Draws the text in the colour, never taking "&" as a prefix.
void DrawTextIn(HDC DC, const String& Text, RECT R, UINT Format, COLORREF Color);

// Moves the DC's window origin so that (DX, DY) becomes (0, 0), and puts
// it back at the end of the scope, also when painting raises.
class TOriginShift {
 public:
  TOriginShift(HDC DC, int DX, int DY);
  ~TOriginShift();
  TOriginShift(const TOriginShift&) = delete;
  TOriginShift& operator=(const TOriginShift&) = delete;

 private:
  HDC FDC;
  POINT FOld;
};

// Follows the mouse over the items of a widget: the item under it becomes
// the hot one, a press (Code 1 or 2) makes it the pushed one and a release
// (-1 or -2) clears the pushed one. The answer is the item that a release
// over the pushed one clicks, else null. Every change repaints the widget.
template <class TItem>
TItem* TrackItems(TPropWidget* W, TItem* Under, int Code, TItem*& Hot, TItem*& Pushed) {
  if (Under != Hot) {
    Hot = Under;
    W->Invalidate();
  }
  if (Code == 1 || Code == 2) {
    Pushed = Under;
    W->Invalidate();
    return nullptr;
  }
  if (Code >= 0) return nullptr;
  TItem* pushed = Pushed;
  Pushed = nullptr;
  W->Invalidate();
  return pushed && pushed == Under ? pushed : nullptr;
}

// A rectangle of the widget (relative to its content's top-left) in screen
// coordinates.
TRect WidgetRectOnScreen(TPropWidget* W, const TRect& Local);
// A popup menu for a drop-down under the screen rectangle: at least as wide.
std::unique_ptr<uni::TUBPopupMenu> NewDropDownMenu(const TRect& Screen);

}  // namespace velmora::prop_panes_detail
