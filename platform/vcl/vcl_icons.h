// Icons of forms and dialogs.
#pragma once

#include "platform/vcl/vcl_graphics.h"

namespace platform::vcl {

// An icon image: a 32-bit bitmap with alpha.
class TIcon : public TObject {
 public:
  int Width() const { return FImage.Width(); }
  int Height() const { return FImage.Height(); }
  bool Empty() const { return FImage.Empty(); }
  TBitmap& Image() { return FImage; }
  void Assign(TIcon& other) { FImage.Assign(other.FImage); }

 private:
  TBitmap FImage;
};

}  // namespace platform::vcl
