// The strip above the picture on the images and route pages: the image
// tabs with a toolbar at their right (captions below the icons), as high as
// the toolbar's buttons need in its font and at least 40 pixels (at 96 DPI). Where the strip is too narrow for both,
// the tabs keep room for one picture and their scroll buttons, and the
// buttons that do not fit wait behind the toolbar's chevron.
#pragma once

#include <functional>

#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_imagelist.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_toolbar.h"
#include "velmora/controls/ctl_image_tabs.h"

namespace velmora {

using platform::rtl::String;

class TImageTabStrip {
 public:
  // Makes the strip's panel, top-aligned in Parent, and its toolbar with
  // the icons of Images.
  void Build(platform::vcl::TWinControl* Parent, uni::TUniImageList* Images);
  // A toolbar button with the icon of that name (none when the list lacks it).
  uni::TUBItem* AddButton(const String& Caption, const char* Icon, std::function<void()> Handler);
  // Fills the rest of the strip with the tabs (made with Panel() as their
  // owner) and sizes the strip to the toolbar: after the last button.
  void PlaceTabs(TImageTabs* Tabs);

  uni::TSidePanel* Panel() const { return FPanel; }
  uni::TUBToolbar* Buttons() const { return FButtons; }
  // The least width the tabs keep beside the toolbar.
  int TabsMinWidth() const;

 private:
  void FitButtons();
  void FitHeight();

  TImageTabs* FTabs = nullptr;
  bool FFitting = false;
  uni::TSidePanel* FPanel = nullptr;
  uni::TUBToolbar* FButtons = nullptr;
  uni::TUniImageList* FImages = nullptr;
};

}  // namespace velmora
