// The text form of a hot spot's geometry: a small JSON object
//   {"lx":L, "ly":L, "ts": [{"x":X, "y":Y}, ...]}
// written exactly in that layout; the older form with one target as "tx"
// and "ty" is still read. A missing or null member reads as -251.
#pragma once

#include "velmora/services/dm_hotspots.h"

namespace velmora {

class THotSpotSerializer {
 public:
  THotSpotSerializer() = delete;
  static constexpr int16_t MissingValue = -251;
  // How far left of or above the image a label may lie.
  static constexpr int16_t MinLabelPos = -250;

  // True with both outputs set for a valid hot spot; on False the targets
  // are empty and the label is left as it was.
  static bool Decode(StringView dataStr, TVectorW& labelPos, TVectorsW& targetsPos);
  // Raises EEncodingError "Hotspot contains invalid data." for an invalid geometry.
  static String Encode(const TVectorW& labelPos, const TVectorsW& targetsPos);
  // At least one target; the label at MinLabelPos or more on both axes (it
  // may lie left of or above the image); every target at 0 or more.
  static bool IsValid(const TVectorW& labelPos, const TVectorsW& targetsPos);
};

}  // namespace velmora
