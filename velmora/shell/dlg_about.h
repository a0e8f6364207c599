// The about window: the product title over the home page's background
// picture, and the maker's offices with their contact data. Resizable and
// not modal; the main form creates it once and shows it again on each
// Execute.
#pragma once

#include <memory>

#include "libs/g32/g32_pixmaps.h"
#include "libs/layoutengine/src/layout_richcontrol.h"
#include "velmora/shell/base_dlg.h"

namespace velmora {

class TAboutDlg : public TBaseDlg {
 public:
  // Size from the settings (default 1200 x 1000), centred on the main form.
  explicit TAboutDlg(platform::vcl::TComponent* AOwner);
  ~TAboutDlg() override;
  // Builds its content anew, then shows the window; always true. Without a
  // stored size, the first time fits the window to its content.
  bool Execute() override;

  layout::TRichContentControl* Content() const { return FContent; }
  // The picture, read the first time it is asked for (the window is made at
  // start-up, long before it is shown).
  const g32::TG32Pixmap* Background() const;

 private:
  mutable std::shared_ptr<g32::TG32Pixmap> FBackground;
  layout::TRichContentControl* FContent = nullptr;  // owned by the form
};

// The content control of the fixed dialogs: client-aligned, white, the
// parent's font, padding 24, 30, 24, 24. Replaces (and frees) Previous.
layout::TRichContentControl* ReplaceDialogContent(platform::vcl::TForm* Dialog, layout::TRichContentControl* Previous);
// The key handler of the fixed dialogs: Escape alone closes the window.
void CloseOnEscape(platform::vcl::TForm* Dialog, uint16_t& Key, platform::vcl::TShiftState Shift);
// Fits a dialog whose size is not settled to its content (within three
// quarters of the work area; a longer content scrolls), once; its client
// area at least `Least`. A settled size (the person's, stored) stays, but
// never below what shows the whole content, and `Least`; a content too long
// for the work area, at a settled size, keeps its width and a few lines.
void FitDialogToContent(TBaseDlg* Dialog, layout::TRichContentControl* Content,
                        platform::rtl::TPoint Least = platform::rtl::TPoint{0, 0});

}  // namespace velmora
