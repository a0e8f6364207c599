// Autocomplete of EDIT windows: while the user types, a drop-down under the
// edit lists the suggestions that begin with the typed text (case ignored),
// and auto-append completes the text with the rest of the first one,
// selected so that typing on replaces it. Up and Down move in the list.
// The suggestions are read through an enumerator.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/win/win_defs.h"

namespace platform::vcl {

using platform::rtl::String;
using HRESULT = int32_t;
using ULONG = uint32_t;
constexpr HRESULT S_OK = 0, S_FALSE = 1, E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

// The enumerator of suggestions (the shape of the system's string enumerator:
// Next copies up to Count strings into Out, the receiver owns them).
class IEnumString {
 public:
  virtual ~IEnumString() = default;
  virtual HRESULT Next(ULONG Count, String* Out, ULONG* Fetched) = 0;
  virtual HRESULT Skip(ULONG Count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(std::shared_ptr<IEnumString>* Out) = 0;
};

constexpr uint32_t ACO_NONE = 0, ACO_AUTOSUGGEST = 1, ACO_AUTOAPPEND = 2, ACO_SEARCH = 4, ACO_FILTERPREFIXES = 8,
                   ACO_USETAB = 16, ACO_UPDOWNKEYDROPSLIST = 32, ACO_RTLREADING = 64;

// The window class of the drop-down list.
inline constexpr char16_t kAutoSuggestClass[] = u"Auto-Suggest Dropdown";

// Attached to one EDIT window (it subclasses it) until freed or the window goes.
class TAutoComplete {
 public:
  TAutoComplete();
  ~TAutoComplete();
  TAutoComplete(const TAutoComplete&) = delete;
  TAutoComplete& operator=(const TAutoComplete&) = delete;

  bool Init(platform::win::HWND Edit, std::shared_ptr<IEnumString> Strings);
  void SetOptions(uint32_t Options) { FOptions = Options; }
  uint32_t Options() const { return FOptions; }
  void Enable(bool Value) { FEnabled = Value; }

  // The drop-down while it shows (null otherwise) and what it lists.
  platform::win::HWND DropDown() const;
  const std::vector<String>& Matches() const { return FMatches; }
  int SelectedMatch() const { return FSelected; }

 private:
  static platform::win::LRESULT SubclassProc(platform::win::HWND Wnd, platform::win::UINT Msg,
                                             platform::win::WPARAM WParam, platform::win::LPARAM LParam);
  static platform::win::LRESULT DropDownProc(platform::win::HWND Wnd, platform::win::UINT Msg,
                                             platform::win::WPARAM WParam, platform::win::LPARAM LParam);
  platform::win::LRESULT EditMessage(platform::win::UINT Msg, platform::win::WPARAM WParam,
                                     platform::win::LPARAM LParam);
  void TextTyped(bool Appending);
  void ShowDropDown();
  void HideDropDown();
  void Choose(int Index);
  void Detach();

  platform::win::HWND FEdit = nullptr;
  platform::win::HWND FDropDown = nullptr;
  platform::win::WNDPROC FOldProc = nullptr;
  std::shared_ptr<IEnumString> FStrings;
  uint32_t FOptions = ACO_AUTOSUGGEST;
  bool FEnabled = true;
  std::vector<String> FMatches;
  int FSelected = -1;
  int FRowHeight = 16;
};

// Whether the window is an autocomplete drop-down or a child of one.
bool IsAutoSuggestWindow(platform::win::HWND Wnd);

}  // namespace platform::vcl
