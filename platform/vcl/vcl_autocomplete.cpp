/*
 * Gives an edit window suggestions from a string enumerator, by taking over its window procedure
 * and hanging a popup list below it. Init attaches, and from then on the edit's messages go
 * through SubclassProc to EditMessage. That passes typing on to the edit first and then calls
 * TextTyped, which rebuilds the matches, may complete the text and shows or hides the list. Both
 * window procedures are static, so they find their object through one map keyed by window handle.
 * Detach undoes this and also runs from the destructor.
 */
#include "platform/vcl/vcl_autocomplete.h"

#include <algorithm>
#include <map>

#include "platform/vcl/vcl_edit_text.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"

namespace platform::vcl {

using namespace platform::win;

namespace {

// Limits the rows sized and painted, not the matches kept: 12 matches give 8 rows.
constexpr int kMaxRows = 8;

// The object behind each subclassed edit and each drop-down (GUI thread only).
std::map<HWND, TAutoComplete*>& Owners() {
  static std::map<HWND, TAutoComplete*> m;
  return m;
}
void SetOwner(HWND w, TAutoComplete* a) { Owners()[w] = a; }
// Looks up with find because operator[] would add an empty entry for each unknown window.
TAutoComplete* GetOwner(HWND w) {
  auto it = Owners().find(w);
  return it == Owners().end() ? nullptr : it->second;
}
void RemoveOwner(HWND w) { Owners().erase(w); }

// Folds ASCII letters only ('A' 65 becomes 'a' 97); other letters must match exactly.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool StartsWithNoCase(const String& s, const String& prefix) {
  if (prefix.size() > s.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

// The buffer has one extra place for the terminator, and the final resize cuts it to the count
// really copied.
String WindowText(HWND w) {
  int n = GetWindowTextLengthW(w);
  String s(static_cast<size_t>(n) + 1, u'\0');
  n = GetWindowTextW(w, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(0, n)));
  return s;
}

void RegisterDropDownClass(WNDPROC proc) {
  WNDCLASSEXW existing;
  if (GetClassInfoExW(nullptr, kAutoSuggestClass, &existing)) return;
  WNDCLASSEXW wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = kAutoSuggestClass;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassExW(&wc);
}

}  // namespace

// Climbs the parent chain, so a child window inside a drop-down counts too.
bool IsAutoSuggestWindow(HWND Wnd) {
  for (HWND w = Wnd; w; w = GetParent(w)) {
    WCHAR name[64] = {};
    GetClassNameW(w, name, 64);
    if (String(name) == kAutoSuggestClass) return true;
  }
  return false;
}

TAutoComplete::TAutoComplete() = default;

TAutoComplete::~TAutoComplete() { Detach(); }

// Refuses a null or dead window and a second attachment while one is in place. The owner is
// recorded before the procedure is swapped, so the first message to reach SubclassProc already
// finds its object.
bool TAutoComplete::Init(HWND Edit, std::shared_ptr<IEnumString> Strings) {
  if (!Edit || !IsWindow(Edit) || FEdit) return false;
  RegisterDropDownClass(&DropDownProc);
  FEdit = Edit;
  FStrings = std::move(Strings);
  SetOwner(Edit, this);
  FOldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(Edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
  return true;
}

void TAutoComplete::Detach() {
  HideDropDown();
  if (FDropDown) {
    DestroyWindow(FDropDown);
    FDropDown = nullptr;
  }
  if (FEdit && IsWindow(FEdit) && FOldProc) {
    // Only when nobody subclassed the edit after us; otherwise the later
    // subclass restores its own predecessor (this procedure) and we stay a
    // pass-through without object.
    if (GetWindowLongPtrW(FEdit, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SubclassProc))
      SetWindowLongPtrW(FEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FOldProc));
    RemoveOwner(FEdit);
  }
  FEdit = nullptr;
}

// Null while the list is hidden, so callers use it as "is the list open"; FDropDown itself keeps
// the hidden window for reuse.
HWND TAutoComplete::DropDown() const { return FDropDown && IsWindowVisible(FDropDown) ? FDropDown : nullptr; }

LRESULT TAutoComplete::SubclassProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* self = GetOwner(Wnd);
  if (!self) {
    // Detached while a later subclass still calls us: behave as the class.
    WNDCLASSEXW wc;
    if (GetClassInfoExW(nullptr, u"EDIT", &wc)) return CallWindowProcW(wc.lpfnWndProc, Wnd, Msg, WParam, LParam);
    return DefWindowProcW(Wnd, Msg, WParam, LParam);
  }
  return self->EditMessage(Msg, WParam, LParam);
}

LRESULT TAutoComplete::EditMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  // Copied because the fields may change while the message is handled.
  HWND edit = FEdit;
  WNDPROC old = FOldProc;
  // The selection cycles through -1, meaning no row: with 3 matches, Down goes -1, 0, 1, 2, -1,
  // and Up from -1 goes to 2. At -1 the edit's text stays as it was. The keys end here and never
  // reach the edit's own procedure.
  if (Msg == WM_KEYDOWN && FEnabled && (WParam == VK_UP || WParam == VK_DOWN)) {
    if (DropDown() && !FMatches.empty()) {
      int n = static_cast<int>(FMatches.size());
      int next = WParam == VK_DOWN ? FSelected + 1 : FSelected - 1;
      if (next < -1) next = n - 1;
      if (next >= n) next = -1;
      FSelected = next;
      if (next >= 0) {
        SetWindowTextW(edit, FMatches[static_cast<size_t>(next)].c_str());
        SendMessageW(edit, EM_SETSEL, FMatches[static_cast<size_t>(next)].size(),
                     static_cast<LPARAM>(FMatches[static_cast<size_t>(next)].size()));
      }
      InvalidateRect(FDropDown, nullptr, TRUE);
    } else if (FOptions & ACO_UPDOWNKEYDROPSLIST) {
      TextTyped(false);
    }
    return 0;
  }
  // Escape and Return close the list but still go on to the edit's procedure below.
  if (Msg == WM_KEYDOWN && WParam == VK_ESCAPE && DropDown()) {
    HideDropDown();
  }
  if (Msg == WM_KEYDOWN && WParam == VK_RETURN && DropDown()) HideDropDown();
  if (Msg == WM_KILLFOCUS || Msg == WM_DESTROY) HideDropDown();
  // Kept for comparison, so a character the edit did not take starts no search.
  String before = Msg == WM_CHAR ? WindowText(edit) : String();
  LRESULT r = old ? CallWindowProcW(old, edit, Msg, WParam, LParam) : DefWindowProcW(edit, Msg, WParam, LParam);
  // Control characters are left out, and the edit may have been destroyed while its old procedure
  // ran.
  if (Msg == WM_CHAR && FEnabled && WParam >= 0x20 && WParam != 0x7F && IsWindow(edit)) {
    if (WindowText(edit) != before) TextTyped(true);
  } else if (Msg == WM_CHAR && WParam == 8 && FEnabled && IsWindow(edit)) {
    // Backspace searches without completing; otherwise the text just deleted would come straight
    // back.
    TextTyped(false);
  }
  // Done after the old procedure has had its last message. Clearing FEdit keeps a later Detach
  // from touching the dead window.
  if (Msg == WM_NCDESTROY) {
    FEdit = nullptr;
    if (FDropDown) {
      DestroyWindow(FDropDown);
      FDropDown = nullptr;
    }
  }
  return r;
}

// Starts again from the whole text each time, dropping the selected row. Empty text matches
// nothing and so closes the list.
void TAutoComplete::TextTyped(bool Appending) {
  String typed = WindowText(FEdit);
  FMatches.clear();
  FSelected = -1;
  if (!typed.empty() && FStrings) {
    FStrings->Reset();
    String s;
    ULONG got = 0;
    while (FStrings->Next(1, &s, &got) == S_OK && got == 1)
      if (StartsWithNoCase(s, typed)) FMatches.push_back(s);
  }
  if (FMatches.empty()) {
    HideDropDown();
    return;
  }
  if (Appending && (FOptions & ACO_AUTOAPPEND)) {
    // Complete with the rest of the first suggestion, selected.
    const String& first = FMatches.front();
    // The user's own capitals stay: "ab" with a first match "Abcdef" becomes "abcdef" with 2 to 6
    // selected, so the next key typed replaces the completion.
    String full = typed + first.substr(typed.size());
    if (full != typed) {
      SetWindowTextW(FEdit, full.c_str());
      SendMessageW(FEdit, EM_SETSEL, typed.size(), static_cast<LPARAM>(full.size()));
    }
  }
  if (FOptions & ACO_AUTOSUGGEST)
    ShowDropDown();
  else
    HideDropDown();
}

void TAutoComplete::ShowDropDown() {
  if (!FDropDown) {
    FDropDown = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kAutoSuggestClass, u"",
                                WS_POPUP | WS_BORDER, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!FDropDown) return;
    // Messages sent during creation arrive before this, which is why DropDownProc checks for a
    // missing object.
    SetOwner(FDropDown, this);
  }
  HDC dc = GetDC(FEdit);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(FEdit, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  if (old) SelectObject(dc, old);
  ReleaseDC(FEdit, dc);
  // Painting and hit-testing use this same height. With a text height of 16 a row is 18, and three
  // rows make a window 56 high.
  FRowHeight = tm.tmHeight + 2;
  RECT er;
  GetWindowRect(FEdit, &er);
  int rows = std::min<int>(kMaxRows, static_cast<int>(FMatches.size()));
  // Shown without activation, so the focus stays in the edit and typing goes on.
  SetWindowPos(FDropDown, nullptr, er.left, er.bottom, std::max<int>(er.right - er.left, 80), rows * FRowHeight + 2,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(FDropDown, nullptr, TRUE);
}

void TAutoComplete::HideDropDown() {
  if (FDropDown && IsWindowVisible(FDropDown)) ShowWindow(FDropDown, SW_HIDE);
}

// Ignores an index outside the matches. Setting the text sends no WM_CHAR, so no new search
// starts.
void TAutoComplete::Choose(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FMatches.size()) || !FEdit) return;
  const String& s = FMatches[static_cast<size_t>(Index)];
  SetWindowTextW(FEdit, s.c_str());
  SendMessageW(FEdit, EM_SETSEL, s.size(), static_cast<LPARAM>(s.size()));
  HideDropDown();
}

LRESULT TAutoComplete::DropDownProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* self = GetOwner(Wnd);
  switch (Msg) {
    // Taking activation would cost the edit its focus, and WM_KILLFOCUS hides the list before a
    // row could be chosen.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // Nothing to erase, as WM_PAINT fills the whole client area.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Wnd, &ps);
      RECT c;
      GetClientRect(Wnd, &c);
      FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
      if (self && self->FEdit) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(self->FEdit, WM_GETFONT, 0, 0));
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        for (size_t i = 0; i < self->FMatches.size() && static_cast<int>(i) < kMaxRows; ++i) {
          RECT r{c.left, c.top + static_cast<int>(i) * self->FRowHeight, c.right,
                 c.top + static_cast<int>(i + 1) * self->FRowHeight};
          bool sel = static_cast<int>(i) == self->FSelected;
          if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
          SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
          RECT t = r;
          t.left += 3;
          DrawTextW(dc, self->FMatches[i].c_str(), static_cast<int>(self->FMatches[i].size()), &t,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        if (old) SelectObject(dc, old);
      }
      EndPaint(Wnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // The click's y divided by the row height gives the row: 40 / 18 is row 2. The lower bound
      // of 1 avoids dividing by zero.
      if (self) self->Choose(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(LParam))) / std::max(1, self->FRowHeight));
      return 0;
    case WM_NCDESTROY:
      // Handle values can be reused, so an entry must not outlive its window.
      RemoveOwner(Wnd);
      break;
    default: break;
  }
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

}  // namespace platform::vcl
