#include "platform/win/win_dialogs.h"

#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace platform::win {

using platform::rtl::String;

namespace detail {
// Qt's dialogs (win_qt_dialogs.cpp); false when Qt cannot show them here.
bool QtFileDialog(TFileDialogParams& params);
bool QtColorDialog(TColorDialogParams& params);
}  // namespace detail

namespace {

// Runs a dialog with its owner disabled, as a modal dialog runs, and gives
// the owner back the activation and the keys where they were afterwards,
// also when the dialog throws. (Disabling the owner took its focus; the
// owner may still count as active, so that activating it again restores
// nothing, and the first key would only find the focus.)
template <class F>
bool RunModal(HWND owner, F show) {
  struct OwnerGuard {
    HWND owner;
    bool disabled;
    HWND focus;
    ~OwnerGuard() {
      if (!owner || !IsWindow(owner)) return;
      if (disabled) EnableWindow(owner, TRUE);
      if (!IsWindowVisible(owner)) return;
      SetActiveWindow(owner);
      if (focus && IsWindow(focus) && GetFocus() != focus && GetActiveWindow() == owner &&
          IsWindowVisible(focus) && IsWindowEnabled(focus))
        SetFocus(focus);
    }
  };
  if (owner && !IsWindow(owner)) owner = nullptr;
  HWND focus = GetFocus();
  if (!owner || !(focus == owner || IsChild(owner, focus))) focus = nullptr;
  bool disable = owner && IsWindowEnabled(owner);
  if (disable) EnableWindow(owner, FALSE);
  OwnerGuard guard{owner, disable, focus};
  return show();
}

}  // namespace

bool ShowFileDialog(TFileDialogParams& params) {
  params.Files.clear();
  bool ok = RunModal(params.Owner, [&] {
    if (THeadlessBackend* h = Headless()) return h->FileDialogAnswer ? h->FileDialogAnswer(params) : false;
    return detail::QtFileDialog(params);
  });
  if (ok && params.Files.empty() && !params.FileName.empty()) params.Files.push_back(params.FileName);
  if (!ok || params.Files.empty()) {
    params.Files.clear();
    return false;
  }
  params.FileName = params.Files.front();
  return true;
}

bool ShowColorDialog(TColorDialogParams& params) {
  return RunModal(params.Owner, [&] {
    if (THeadlessBackend* h = Headless()) return h->ColorDialogAnswer ? h->ColorDialogAnswer(params) : false;
    return detail::QtColorDialog(params);
  });
}

String QtNameFilter(const TFileDialogFilter& filter) {
  // Qt takes the masks from the last parentheses, separated by spaces.
  String masks;
  for (char16_t c : filter.Masks) {
    if (c == u';' || c == u' ') {
      if (!masks.empty() && masks.back() != u' ') masks += u' ';
    } else {
      masks += c;
    }
  }
  while (!masks.empty() && masks.back() == u' ') masks.pop_back();
  return filter.Name + u" (" + (masks.empty() ? String(u"*") : masks) + u")";
}

}  // namespace platform::win
