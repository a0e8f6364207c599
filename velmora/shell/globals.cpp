/*
 * Holds the shared image lists in one function-local object, created at first use, and gives the
 * program a single ordered teardown. FinalizeGlobals is the planned release; the object's
 * destructor repeats the image part in case it was not called.
 */
#include "velmora/shell/globals.h"

#include "velmora/controls/ctl_image_mediator.h"

namespace velmora {

namespace {

struct TShellGlobals {
  TSharedImageLists ImageLists;

  ~TShellGlobals() { FreeImageLists(); }
  // Resetting an empty pointer does nothing, so a second run from the destructor is harmless.
  void FreeImageLists() {
    for (auto* list : {&ImageLists.ProjectImagesSmall, &ImageLists.ProjectImagesMedium,
                       &ImageLists.ToolbarImagesSmall, &ImageLists.DeviceImagesMedium, &ImageLists.DeviceImagesLarge,
                       &ImageLists.UserImagesMedium, &ImageLists.UserImagesSmall, &ImageLists.LockImages})
      list->reset();
  }
};

TShellGlobals& Globals() {
  static TShellGlobals globals;
  return globals;
}

}  // namespace

TSharedImageLists& SharedImageLists() { return Globals().ImageLists; }

void FinalizeGlobals() {
  FinalizeSessionGlobals();
  Globals().FreeImageLists();
  FinalizeSettingsGlobals();
  // The selections and picture views kept for the run end with it.
  TRouteListSelectionStore::Clear();
}

}  // namespace velmora
