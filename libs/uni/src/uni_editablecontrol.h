// A windowed control that edits a piece of text in place: it opens a native
// EDIT window over a rectangle of its client area, runs a modal loop until
// the user ends the editing, and hands back the text with the key that ended
// it. The caller decides what the text means (commit, discard, move on).
// Also the enumerator of autocomplete suggestions and the drop-down button
// glyph of grid cells. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vcl/vcl_autocomplete.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"
#include "platform/vcl/vcl_controls.h"

namespace uni {

using namespace platform::win;
using platform::rtl::String;
using platform::rtl::TPoint;
using platform::vcl::HRESULT;
using platform::vcl::ULONG;
using platform::rtl::TRect;
using platform::vcl::TShiftState;

// Autocomplete options; bit n is the layer's ACO_ bit of value 2^n.
enum TACOption : uint32_t {
  acoAutoSuggest = 1,
  acoAutoAppend = 2,
  acoSearch = 4,
  acoFilterPrefixes = 8,
  acoUseTab = 16,
  acoUpDownKeyDropsList = 32,
  acoRtlReading = 64
};
using TACOptions = uint32_t;

// Suggestions of the editor's autocomplete, handed out in order.
class TEnumString : public platform::vcl::IEnumString {
 public:
  explicit TEnumString(std::vector<String> Strings) : FStrings(std::move(Strings)) {}
  HRESULT Next(ULONG Count, String* Out, ULONG* Fetched) override;
  HRESULT Skip(ULONG Count) override;
  HRESULT Reset() override;
  HRESULT Clone(std::shared_ptr<platform::vcl::IEnumString>* Out) override;

 private:
  std::vector<String> FStrings;
  int32_t FCurrIndex = 0;
};

struct TEditStatus {
  uint16_t LastKey = 0;  // Tab 9, Enter 13, Esc 27, a virtual key, or 0
  TShiftState LastShift = 0;
  // The key (an Alt combination, Alt alone, a shortcut) was left queued for
  // the control and its form rather than taken by the editor.
  bool KeyLeftQueued = false;
};

struct TShowEditSettings {
  std::vector<String> AutoCompleteStrings;  // empty: no autocomplete
  uint16_t InjectKey = 0;                   // posted as WM_KEYDOWN once the editor is open
  // Characters typed before the editor opened (a composed one, an input
  // method's): posted as WM_CHAR once the editor is open.
  String InjectChars;
  // The longest text the field takes (UTF-16 units), 0 for no limit: what
  // the user would type or paste past it is refused whole and said.
  int MaxLength = 0;
};

// Options of ShowEdit.
constexpr uint32_t seoAutoWidth = 1, seoCentered = 2, seoReadOnly = 8, seoMultiLine = 0x10, seoNoBorder = 0x20,
                   seoAutoHeight = 0x40;

class TEditableControl : public platform::vcl::TWinControl {
 public:
  explicit TEditableControl(platform::vcl::TComponent* AOwner);
  ~TEditableControl() override;

  // Runs an editor over Rect (client coordinates); false when none could be
  // opened (no window, one already open, the EDIT window not made).
  bool ShowEdit(String& Text, const TRect& Rect, uint32_t Options, HWND GuardedWnd, HFONT Font, COLORREF BkColor,
                COLORREF TextColor, TEditStatus& Status, const TShowEditSettings* Settings);
  bool IsFocusedOrEditing();
  HWND EditWnd() const { return FEditWnd; }
  bool InEditLoop() const { return FInEditLoop; }
  // The control whose editor runs its loop now (the innermost), or none.
  static TEditableControl* OpenEditor();
  // Takes the text of the open editor now, from a handler that runs while
  // the editor waits (the window closing): true when there is none or its
  // text was taken; the editor then closes without taking it again. False
  // when the text was refused. Exceptions of taking it pass on.
  virtual bool CommitOpenEdit() { return true; }
  TACOptions ACOptions() const { return FACOptions; }
  void SetACOptions(TACOptions Value) { FACOptions = Value; }

  virtual void UpdateEditSize();
  virtual LRESULT EditWndProc(UINT Msg, WPARAM WParam, LPARAM LParam);
  virtual bool AllowEditMessage(const MSG& Msg, HWND GuardedWnd);
  virtual void EditNotify(UINT Code, HWND Editor);

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  void EndEditLoop(uint16_t Key, TShiftState Shift);

  HWND FEditWnd = nullptr;
  bool FEditAutoWidth = false;
  bool FEditAutoHeight = false;
  bool FEditAutoSize = false;
  HBRUSH FEditBkBrush = nullptr;
  COLORREF FEditBkColor = 0;
  COLORREF FEditTextColor = 0;
  TEditStatus FEditStatus;
  bool FEditContinueLoop = false;
  TPoint FEditMargin{5, 2};
  int32_t FEditMinWidth = 28;
  bool FEditCentered = false;
  bool FEditNeedsUpDown = false;
  TRect FEditSaveLocation;
  TACOptions FACOptions = acoAutoSuggest | acoAutoAppend | acoUpDownKeyDropsList;
  bool FInEditLoop = false;
  WNDPROC FOldEditWndProc = nullptr;
  HWND FEditCombo = nullptr;

 private:
  static LRESULT EditSubclassProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  void RunEditLoop(HWND GuardedWnd);
  // The editor's width for the text, measuring no more of a long text than
  // it takes to pass Limit (then the answer is above Limit); -1 on failure.
  int MeasureEditWidth(HDC DC, const String& Text, int Limit);
  int MeasureEditHeight(HDC DC, const String& Text, int Width);
  HFONT FEditFont = nullptr;
  std::unique_ptr<platform::vcl::TAutoComplete> FAutoComplete;
};

// The drop-down button of a grid cell: a separator column and a down arrow.
void DrawDropDownButton(HDC DC, const TRect& Rect, int Size, bool Disabled, COLORREF BkColor);

}  // namespace uni
