// Popup animation: a popup window slides in from a side (its window region
// grows) or fades in (layered-window alpha), stepped by the menu loop. When
// it ends the window is sent message 0x957. One animation per thread.
#pragma once

#include <cstdint>

#include "platform/win/win_gdi.h"

namespace uni {

using TUBAnimationDirection = uint32_t;  // set of the directions below
constexpr TUBAnimationDirection ubadLeft = 1, ubadRight = 2, ubadDown = 4, ubadUp = 8;

constexpr platform::win::UINT WM_POPUPANIMATIONDONE = 0x957;

// Shows the window with an animation; any running one ends first. When the
// animation cannot start (no window DC, no memory image) the window is shown
// at once without it and the answer is false.
bool StartPopupAnimation(platform::win::HWND Wnd, bool Fade, TUBAnimationDirection Direction);
// One step (the loop calls it on every turn); at most every 10 ms.
void StepPopupAnimation();
bool IsPopupAnimating();
// Ends at once when Wnd is null or the animated window.
void FinishPopupAnimation(platform::win::HWND Wnd);
void EndPopupAnimation();
platform::win::HWND AnimatedPopupWindow();

// How the memory image is made (CreateCompatibleBitmap); tests replace it to
// make the start fail.
using TAnimationBitmapFactory = platform::win::HBITMAP (*)(platform::win::HDC DC, int Width, int Height);
extern TAnimationBitmapFactory CreateAnimationBitmap;

}  // namespace uni
