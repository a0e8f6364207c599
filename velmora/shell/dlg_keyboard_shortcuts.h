// The keyboard-shortcut reference: the program's shortcuts by page, as
// reference text (the pages implement the keys themselves). Resizable and
// not modal; the main form creates it once and shows it again on each
// Execute.
#pragma once

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "velmora/shell/base_dlg.h"

namespace velmora {

// The translated modifiers that are set, each followed by "+", in the
// order Ctrl, Shift, Alt, Win, then the key text: "Ctrl+Shift+L", spelt as
// the menus spell their shortcuts.
String FormatShortcut(const String& Key, bool Ctrl, bool Shift, bool Alt, bool Win);

class TKeyboardShortcutsDlg : public TBaseDlg {
 public:
  // Size from the settings (default 1200 x 1000), centred on the main form.
  explicit TKeyboardShortcutsDlg(platform::vcl::TComponent* AOwner);
  // Builds its content anew, then shows the window; always true. Without a
  // stored size, the first time fits the window to its content.
  bool Execute() override;

  layout::TRichContentControl* Content() const { return FContent; }

 private:
  layout::TRichContentControl* FContent = nullptr;  // owned by the form
};

}  // namespace velmora
