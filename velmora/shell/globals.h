// The program-wide objects of the user interface: the eight shared image
// lists, beside the services' own (the data-server client, the signed-in
// user and the settings managers), all freed in one order at program end
// (FinalizeGlobals).
#pragma once

#include <memory>

#include "libs/uni/src/uni_imagelist.h"
#include "velmora/services/service_globals.h"

namespace velmora {

// The image lists of the vector-icon catalogs, built once by the main form
// and never changed; each image is registered under its catalog name.
struct TSharedImageLists {
  std::unique_ptr<uni::TUniImageList> ProjectImagesSmall;
  std::unique_ptr<uni::TUniImageList> ProjectImagesMedium;
  std::unique_ptr<uni::TUniImageList> ToolbarImagesSmall;
  std::unique_ptr<uni::TUniImageList> DeviceImagesMedium;
  std::unique_ptr<uni::TUniImageList> DeviceImagesLarge;
  std::unique_ptr<uni::TUniImageList> UserImagesMedium;
  std::unique_ptr<uni::TUniImageList> UserImagesSmall;
  std::unique_ptr<uni::TUniImageList> LockImages;
};
TSharedImageLists& SharedImageLists();

// Program end: the client, then the signed-in user, then the shared image
// lists (in the order above), then the interface settings, then the
// connection settings; last the selections kept for the run.
void FinalizeGlobals();

}  // namespace velmora
