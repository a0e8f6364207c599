// Pointer lists and the small system routines that the toolkit's controls
// share: version and parameter queries, mouse tracking, queue cleaning,
// WM_PRINT support, caption and hint texts.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/win/win_defs.h"

namespace uni {

using platform::rtl::String;
using platform::rtl::StringView;
using namespace platform::win;

// A dynamic array of untyped pointers; the entries are not owned.
using TPointerList = std::vector<void*>;
// Negative, zero or positive as Item1 sorts before, equal to or after Item2.
using TPointerCompareProc = int32_t (*)(void* Item1, void* Item2, void* AppData);

void* PointerListGet(const TPointerList& List, int Index);  // null outside 0..count-1
int PointerListIndexOf(const TPointerList& List, void* P);
int PointerListLastIndexOf(const TPointerList& List, void* P);
int PointerListAdd(TPointerList& List, void* P);
// An index below 0 or above the count appends; gives the index used.
int PointerListInsert(TPointerList& List, void* P, int Index);
bool PointerListDelete(TPointerList& List, int Index);
bool PointerListMove(TPointerList& List, int FromIndex, int ToIndex);
// In-place quicksort (median of three, equal entries gathered around the
// pivot); not stable.
bool PointerListSort(TPointerList& List, TPointerCompareProc Compare, void* AppData);

int32_t FloorToInt(float Value);
bool IsWinXPOrLater();
int GetSystemParamInt(UINT Action, int Default);
bool AreKeyboardCuesAlwaysShown();
// True when the desktop's sound theme has a sound for the event.
bool IsSoundSchemeEventSet(const String& EventName);
// Plays the event's sound asynchronously, and nothing when the theme has none.
void PlayEventSound(const String& EventAlias);
bool RequestMouseTracking(HWND Wnd, DWORD Flags);
// Removes the queued messages of the range; a WM_QUIT met on the way is
// posted again with its exit code and the removal stops.
void DiscardPendingMessages(UINT First, UINT Last);
POINT GetLastMessagePos();
void SelectNonClientClipRgn(HWND Wnd, HDC DC, HRGN Rgn);
char16_t TranslateAnsiKeyChar(HWND Wnd, char16_t Ch);
void OffsetWindowOrg(HDC DC, int DX, int DY);

// Draws the non-client area of the control into the DC.
using TNonClientPaintProc = std::function<void(HDC DC)>;
// The control's own message handling, called with WM_PAINT and a DC.
using TPaintMessageProc = std::function<void(UINT Msg, WPARAM WParam, LPARAM LParam)>;
// WM_PRINT: wParam the DC, lParam the PRF_ flags; gives the message result.
LRESULT HandleWMPrint(HWND Wnd, WPARAM WParam, LPARAM LParam, const TNonClientPaintProc& NCPaint);
// WM_PRINTCLIENT: the paint procedure gets WM_PAINT with the print DC.
void HandleWMPrintClient(WPARAM WParam, LPARAM LParam, const TPaintMessageProc& Paint);

char16_t LowerCaseChar(char16_t Ch);
char16_t GetAccelCharOfText(StringView Caption);  // 0 when there is none
String EscapeAmpersands(StringView Text);
String StripAmpersands(StringView Text);
String StripTrailingColonOrEllipsis(StringView Text);
String GetShortHintText(StringView Hint);
String GetLongHintText(StringView Hint);

// The height of the DC's current font (its text metrics); 0 when the DC
// cannot tell.
int GetDCTextHeight(HDC DC);
// The extent of the text in the DC's current font, with access-key
// ampersands removed first when asked. False when the DC cannot measure.
bool GetDCTextExtent(HDC DC, StringView Text, bool StripAmps, SIZE& Size);

}  // namespace uni
