// The common dialogs of the window layer: choosing files to open or save, a
// folder, or a colour. The backend that shows our windows shows them (Qt's
// own dialogs on screen); on the headless backend a test answers them. The
// owner window is disabled while a dialog is open and made active again
// afterwards, as with any modal dialog.
#pragma once

#include <functional>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/win/win_defs.h"

namespace platform::win {

// Options of a file dialog (Win32 numbers).
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2, OFN_ALLOWMULTISELECT = 0x200, OFN_FILEMUSTEXIST = 0x1000;

enum class TFileDialogMode { fdmOpen, fdmSave, fdmFolder };

// One entry of the file-type list: the name shown and its masks ("*.png;*.jpg").
struct TFileDialogFilter {
  platform::rtl::String Name;
  platform::rtl::String Masks;
};

struct TFileDialogParams {
  HWND Owner = nullptr;
  TFileDialogMode Mode = TFileDialogMode::fdmOpen;
  platform::rtl::String Title;       // empty: the dialog's own title
  platform::rtl::String InitialDir;  // empty: the current folder
  platform::rtl::String FileName;    // the name proposed
  std::vector<TFileDialogFilter> Filters;
  int FilterIndex = 1;  // 1-based, in and out
  // Added (without its dot) to a typed name that has no extension, before
  // the overwrite prompt looks at it.
  platform::rtl::String DefaultExt;
  DWORD Flags = 0;                           // OFN_*
  std::vector<platform::rtl::String> Files;  // out: the chosen names, full paths
};

struct TColorDialogParams {
  HWND Owner = nullptr;
  COLORREF Color = 0;  // in and out
};

// Shows the dialog modally; true when the user confirmed (with at least one
// name for a file dialog), false when cancelled or no dialog can be shown.
bool ShowFileDialog(TFileDialogParams& params);
bool ShowColorDialog(TColorDialogParams& params);

// How the headless backend answers in place of a user (see THeadlessBackend);
// they run while the dialog would be open.
using TFileDialogAnswer = std::function<bool(TFileDialogParams& params)>;
using TColorDialogAnswer = std::function<bool(TColorDialogParams& params)>;

// A filter as Qt's file dialog takes it: "Name (*.a *.b)".
platform::rtl::String QtNameFilter(const TFileDialogFilter& filter);

}  // namespace platform::win
