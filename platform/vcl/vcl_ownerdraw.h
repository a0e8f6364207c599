// Items painted by their control's owner: the list box and the combo box.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vcl/vcl_controls.h"

namespace platform::vcl {

// The state of an item being drawn (bits).
using TOwnerDrawState = uint32_t;
constexpr TOwnerDrawState odSelected = 0x0001, odGrayed = 0x0002, odDisabled = 0x0004, odChecked = 0x0008,
                          odFocused = 0x0010, odDefault = 0x0020, odComboBoxEdit = 0x1000;
// Paints item `Index` into `Rect` on the control's canvas, which comes set up
// with the control's font and, for a selected item, the selection colours.
using TDrawItemEvent = std::function<void(TWinControl* Control, int Index, const TRect& Rect, TOwnerDrawState State)>;
// Gives the height of item `Index` (preset to ItemHeight) in the variable-height styles.
using TMeasureItemEvent = std::function<void(TWinControl* Control, int Index, int& Height)>;

}  // namespace platform::vcl
