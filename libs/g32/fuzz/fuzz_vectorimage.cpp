// Deserialize must refuse what it cannot draw safely: every image it leaves
// behind validates, and grid fitting, bounds and rendering stay in bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_vectorimages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 20)) return 0;
  g32::TVectorImage img(0, 0);
  img.Deserialize(Data, static_cast<int32_t>(Size));
  if (!img.Validate()) std::abort();
  g32::TFloatRect bb;
  img.GetBoundingBox({}, bb);
  auto copy = img.Clone();
  if (std::isfinite(copy->Height) && copy->Height > 0) copy->Scale(24 / copy->Height);
  copy->GridFit();
  g32::TG32Pixmap pm(24, 24);
  pm.ClearARGB(0);
  copy->Render(pm.RC, 0, 0);
  return 0;
}
