/*
 * Small stateless helpers for the toolkit: editing and sorting lists of untyped pointers, asking
 * the system for settings, sounds and mouse state, answering print messages, and handling captions
 * and hints. The list functions check each index against the current size, and sorting reorders
 * the list in place. Printing passes one device context through the window's own handlers, then
 * its children and owned windows, moving the origin for each and restoring it afterwards. Caption
 * helpers share one convention, in which a single ampersand marks the next character and a doubled
 * one stands for itself.
 */
#include "libs/uni/src/uni_utils.h"

#include <unicode/uchar.h>

#include <cmath>
#include <utility>

#include "platform/sys/sys_sound.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"

namespace uni {

// A null result is ambiguous: the index is out of range, or the stored entry is itself null.
void* PointerListGet(const TPointerList& List, int Index) {
  return Index >= 0 && Index < static_cast<int>(List.size()) ? List[Index] : nullptr;
}

int PointerListIndexOf(const TPointerList& List, void* P) {
  for (size_t i = 0; i < List.size(); ++i)
    if (List[i] == P) return static_cast<int>(i);
  return -1;
}

int PointerListLastIndexOf(const TPointerList& List, void* P) {
  for (int i = static_cast<int>(List.size()) - 1; i >= 0; --i)
    if (List[i] == P) return i;
  return -1;
}

int PointerListAdd(TPointerList& List, void* P) {
  List.push_back(P);
  return static_cast<int>(List.size()) - 1;
}

// An index outside 0 to size appends instead of failing, so the returned index can differ from the
// one asked for.
int PointerListInsert(TPointerList& List, void* P, int Index) {
  if (Index < 0 || Index > static_cast<int>(List.size())) return PointerListAdd(List, P);
  List.insert(List.begin() + Index, P);
  return Index;
}

bool PointerListDelete(TPointerList& List, int Index) {
  if (Index < 0 || Index >= static_cast<int>(List.size())) return false;
  List.erase(List.begin() + Index);
  return true;
}

bool PointerListMove(TPointerList& List, int FromIndex, int ToIndex) {
  int n = static_cast<int>(List.size());
  if (FromIndex < 0 || FromIndex >= n || ToIndex < 0 || ToIndex >= n) return false;
  if (FromIndex == ToIndex) return true;
  void* p = List[FromIndex];
  List.erase(List.begin() + FromIndex);
  // ToIndex is the entry's final position, counted after the removal: moving 0 to 2 in A B C D
  // gives B C A D.
  List.insert(List.begin() + ToIndex, p);
  return true;
}

namespace {

// `exchanged` is set when two different places trade their entries.
void QuickSort(void** a, int first, int count, TPointerCompareProc cmp, void* app, bool& exchanged) {
  const auto swap = [a, &exchanged](int i, int j) {
    if (i == j) return;
    std::swap(a[i], a[j]);
    exchanged = true;
  };
  while (count > 1) {
    if (count == 2) {
      if (cmp(a[first], a[first + 1], app) > 0) swap(first, first + 1);
      return;
    }
    // Median of three: afterwards the smallest is in the middle, the
    // largest last and the median first, where it serves as the pivot.
    int mid = first + count / 2, last = first + count - 1;
    if (cmp(a[mid], a[last], app) > 0) swap(mid, last);
    if (cmp(a[mid], a[first], app) > 0)
      swap(mid, first);
    else if (cmp(a[first], a[last], app) > 0)
      swap(first, last);
    if (count == 3) {
      // Only the smallest and the median are still transposed: 3 1 2 has become 2 1 3 by now, and
      // this swap gives 1 2 3.
      swap(first, mid);
      return;
    }
    void* pivot = a[first];
    int eqEnd = first + 1;  // a[first, eqEnd) equal to the pivot
    int i = first + 1, j = last;
    // Throughout the scan, [first, eqEnd) equals the pivot, [eqEnd, i) is smaller and everything
    // after j is greater; [i, j] is not yet examined.
    for (;;) {
      while (i <= j) {
        int c = cmp(a[i], pivot, app);
        if (c > 0) break;
        if (c == 0) swap(i, eqEnd++);
        ++i;
      }
      while (i <= j && cmp(a[j], pivot, app) > 0) --j;
      if (i > j) break;
      swap(i, j);  // a[i] is now not greater; the left scan looks at it again
      --j;
    }
    // Equal entries move between the smaller and the greater ones.
    int numEq = eqEnd - first, numLess = i - eqEnd;
    // Swapping only the shorter of the two blocks is enough. With pivot 5, 5 5 1 2 3 becomes 3 2 1
    // 5 5, and the equal entries need no further sorting.
    for (int k = 0; k < std::min(numEq, numLess); ++k) swap(first + k, i - 1 - k);
    int lessCount = numLess, greaterFirst = i, greaterCount = last - i + 1;
    // Recursing into the smaller part and looping on the larger keeps the stack depth logarithmic
    // even for badly split input.
    if (lessCount < greaterCount) {
      QuickSort(a, first, lessCount, cmp, app, exchanged);
      first = greaterFirst;
      count = greaterCount;
    } else {
      QuickSort(a, greaterFirst, greaterCount, cmp, app, exchanged);
      count = lessCount;
    }
  }
}

}  // namespace

// Compare returns a positive, zero or negative value and must order entries consistently. Equal
// entries may change their relative order. True means that swaps took place, not that the final
// order differs: 1 2 3 is swapped to 2 1 3 and back.
bool PointerListSort(TPointerList& List, TPointerCompareProc Compare, void* AppData) {
  if (List.size() < 2 || !Compare) return false;
  bool exchanged = false;
  QuickSort(List.data(), 0, static_cast<int>(List.size()), Compare, AppData, exchanged);
  return exchanged;
}

// Rounds towards minus infinity, where a plain cast would drop the fraction: -1.5 gives -2, not
// -1. The floored value must fit in 32 bits.
int32_t FloorToInt(float Value) { return static_cast<int32_t>(std::floor(Value)); }

// Our platform layer behaves as a current NT system.
bool IsWinXPOrLater() { return true; }

// Use this only for actions that write a single 32-bit value, since the system writes straight
// into the local variable.
int GetSystemParamInt(UINT Action, int Default) {
  int value = 0;
  return SystemParametersInfoW(Action, 0, &value, 0) ? value : Default;
}

bool AreKeyboardCuesAlwaysShown() {
  BOOL on = FALSE;
  // If the setting can't be read, cues count as shown, so keyboard users don't lose them.
  if (!SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &on, 0)) return true;
  return on != FALSE;
}

bool IsSoundSchemeEventSet(const String& EventName) { return platform::sys::SoundEventIsSet(EventName); }

void PlayEventSound(const String& EventAlias) {
  platform::sys::PlaySoundW(EventAlias, platform::sys::SND_ALIAS | platform::sys::SND_ASYNC |
                                            platform::sys::SND_NODEFAULT | platform::sys::SND_SYSTEM);
}

bool RequestMouseTracking(HWND Wnd, DWORD Flags) {
  TRACKMOUSEEVENT tme;
  tme.dwFlags = Flags;
  tme.hwndTrack = Wnd;
  tme.dwHoverTime = 0;
  return TrackMouseEvent(&tme) != FALSE;
}

// Removes queued messages in the range for any window of the calling thread; passing 0 for both
// bounds applies no filter and removes everything.
void DiscardPendingMessages(UINT First, UINT Last) {
  MSG m;
  while (PeekMessageW(&m, nullptr, First, Last, PM_REMOVE)) {
    // WM_QUIT is retrieved whatever the filter range. It is posted again so that the main loop
    // still ends, and the loop must stop here or it would keep fetching the same message.
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
  }
}

POINT GetLastMessagePos() {
  DWORD pos = GetMessagePos();
  // The halves are signed, because screens left of or above the primary one have negative
  // coordinates: 0xFFF6 means -10, not 65526.
  return {static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
}

void SelectNonClientClipRgn(HWND Wnd, HDC DC, HRGN Rgn) {
  uintptr_t v = reinterpret_cast<uintptr_t>(Rgn);
  // WM_NCPAINT passes 1 instead of a region handle when the whole frame needs painting, so there
  // is nothing to clip to.
  if (v == 0 || v == 1) return;
  RECT r;
  GetWindowRect(Wnd, &r);
  // The region is in screen coordinates. If it can't be selected, the window's full rectangle
  // stands in, also in screen coordinates, so the shift below suits both.
  if (SelectClipRgn(DC, Rgn) == ERROR_REGION) {
    HRGN whole = CreateRectRgnIndirect(&r);
    SelectClipRgn(DC, whole);
    DeleteObject(whole);
  }
  // A window DC has its origin at the window's corner: with the window at x = 100, a clip edge at
  // screen x = 110 becomes 10.
  OffsetClipRgn(DC, -r.left, -r.top);
}

char16_t TranslateAnsiKeyChar(HWND Wnd, char16_t Ch) {
  // An ANSI window receives a code page byte rather than a UTF-16 unit, and the two differ between
  // 0x80 and 0x9F.
  if (IsWindowUnicode(Wnd) || Ch > 255) return Ch;
  return platform::rtl::Cp1252Char(static_cast<uint8_t>(Ch));
}

// Lowering the window origin moves later drawing the other way, so output shifts by (+DX, +DY);
// the signs are flipped to let callers think in terms of the drawing.
void OffsetWindowOrg(HDC DC, int DX, int DY) { OffsetWindowOrgEx(DC, -DX, -DY, nullptr); }

// Answers WM_PRINT in painting order: frame, background, client area, children, owned windows.
// Returns 0 only when PRF_CHECKVISIBLE is set and the window is hidden, otherwise 1.
LRESULT HandleWMPrint(HWND Wnd, WPARAM WParam, LPARAM LParam, const TNonClientPaintProc& NCPaint) {
  HDC dc = reinterpret_cast<HDC>(WParam);
  if ((LParam & PRF_CHECKVISIBLE) && !IsWindowVisible(Wnd)) return 0;
  int saved = SaveDC(dc);
  if ((LParam & PRF_NONCLIENT) && NCPaint) {
    int s = SaveDC(dc);
    NCPaint(dc);
    RestoreDC(dc, s);
  }
  RECT wr;
  GetWindowRect(Wnd, &wr);
  POINT client{0, 0};
  ClientToScreen(Wnd, &client);
  // The client area's offset inside the window: a window at (100, 50) whose client starts at (108,
  // 81) gives 8 and 31. It applies only when the frame is printed too; otherwise the DC's origin
  // is already the client's.
  int dx = client.x - wr.left, dy = client.y - wr.top;
  bool nc = LParam & PRF_NONCLIENT;
  if (LParam & PRF_CLIENT) {
    auto sendMoved = [&](UINT msg, LPARAM lp) {
      int s = SaveDC(dc);
      if (nc) OffsetWindowOrg(dc, dx, dy);
      SendMessageW(Wnd, msg, WParam, lp);
      RestoreDC(dc, s);
    };
    if (LParam & PRF_ERASEBKGND) sendMoved(WM_ERASEBKGND, 0);
    sendMoved(WM_PRINTCLIENT, LParam);
    // This shift stays until the final RestoreDC, because printAt works from client coordinates.
    // It must follow the sendMoved calls, which apply the same shift themselves.
    if (nc) OffsetWindowOrg(dc, dx, dy);
    auto printAt = [&](HWND child, RECT screenRect, LPARAM flags) {
      POINT p{screenRect.left, screenRect.top};
      ScreenToClient(Wnd, &p);
      int s = SaveDC(dc);
      OffsetWindowOrg(dc, p.x, p.y);
      // Clipping comes after the origin move, so the rectangle starts at 0, 0 and keeps the
      // window's output within its own bounds.
      IntersectClipRect(dc, 0, 0, screenRect.right - screenRect.left, screenRect.bottom - screenRect.top);
      SendMessageW(child, WM_PRINT, WParam, flags);
      RestoreDC(dc, s);
    };
    if (LParam & PRF_CHILDREN) {
      // Clearing the low six bits drops PRF_CHECKVISIBLE and PRF_OWNED; children are then asked
      // for their frame, background, client area and their own children, whatever the caller
      // chose.
      LPARAM flags = (LParam & ~static_cast<LPARAM>(0x3F)) | PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN;
      // From the bottom of the z-order up, so that upper windows cover lower ones.
      for (HWND c = GetWindow(GetWindow(Wnd, GW_CHILD), GW_HWNDLAST); c; c = GetWindow(c, GW_HWNDPREV)) {
        if (!IsWindowVisible(c)) continue;
        RECT r;
        GetWindowRect(c, &r);
        printAt(c, r, flags);
      }
    }
    if (LParam & PRF_OWNED) {
      for (HWND t = GetWindow(GetTopWindow(nullptr), GW_HWNDLAST); t; t = GetWindow(t, GW_HWNDPREV)) {
        if (GetWindow(t, GW_OWNER) != Wnd || !IsWindowVisible(t)) continue;
        RECT r;
        GetWindowRect(t, &r);
        printAt(t, r, LParam);
      }
    }
  }
  RestoreDC(dc, saved);
  return 1;
}

void HandleWMPrintClient(WPARAM WParam, LPARAM, const TPaintMessageProc& Paint) {
  HDC dc = reinterpret_cast<HDC>(WParam);
  int saved = SaveDC(dc);
  // The callback gets the target DC in WParam of a WM_PAINT, so one paint routine can serve both
  // screen and print.
  if (Paint) Paint(WM_PAINT, WParam, 0);
  RestoreDC(dc, saved);
}

char16_t LowerCaseChar(char16_t Ch) {
  // Half of a surrogate pair has no case of its own and passes through unchanged.
  if (Ch >= 0xD800 && Ch <= 0xDFFF) return Ch;
  UChar32 l = u_tolower(static_cast<UChar32>(Ch));
  return l <= 0xFFFF ? static_cast<char16_t>(l) : Ch;
}

char16_t GetAccelCharOfText(StringView Caption) {
  char16_t result = 0;
  size_t n = Caption.size();
  for (size_t i = 0; i < n; ++i) {
    if (Caption[i] != u'&') continue;
    if (i + 1 >= n) break;  // a final ampersand counts for nothing
    if (Caption[i + 1] == u'&') {
      ++i;  // a literal ampersand
      continue;
    }
    // The search goes on, so the last marker wins: "&Save &As" gives A. The character keeps its
    // case, and 0 means there is none.
    result = Caption[i + 1];
  }
  return result;
}

String EscapeAmpersands(StringView Text) {
  String r;
  for (char16_t c : Text) {
    r += c;
    if (c == u'&') r += c;
  }
  return r;
}

String StripAmpersands(StringView Text) {
  String r;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'&') {
      // The character after the marker is copied without being examined, so "R&&D" gives "R&D"; a
      // final lone ampersand disappears.
      if (i + 1 < Text.size()) r += Text[++i];
      continue;
    }
    r += Text[i];
  }
  return r;
}

String StripTrailingColonOrEllipsis(StringView Text) {
  // The length checks keep a text that is nothing but ":" or "...". At most one ending is removed:
  // "Name:..." becomes "Name:".
  if (Text.size() > 1 && Text.back() == u':') return String(Text.substr(0, Text.size() - 1));
  if (Text.size() > 3 && Text.substr(Text.size() - 3) == u"...") return String(Text.substr(0, Text.size() - 3));
  return String(Text);
}

String GetShortHintText(StringView Hint) {
  size_t p = Hint.find(u'|');
  return String(p == StringView::npos ? Hint : Hint.substr(0, p));
}

String GetLongHintText(StringView Hint) {
  size_t p = Hint.find(u'|');
  // Splits at the first bar only, so "a|b|c" gives "b|c". Without a bar the whole hint serves as
  // both the short and the long text.
  return String(p == StringView::npos ? Hint : Hint.substr(p + 1));
}

int GetDCTextHeight(HDC DC) {
  TEXTMETRICW tm;
  return GetTextMetricsW(DC, &tm) ? tm.tmHeight : 0;
}

// Measures with the DC's current font. Set StripAmps when the text will be drawn with accelerator
// markers, which take up no width.
bool GetDCTextExtent(HDC DC, StringView Text, bool StripAmps, SIZE& Size) {
  const String text = StripAmps ? StripAmpersands(Text) : String(Text);
  return GetTextExtentPoint32W(DC, text.data(), static_cast<int>(text.size()), &Size) != FALSE;
}

}  // namespace uni
