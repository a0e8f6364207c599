// Hot spots: a label joined to one or more target points that marks a weld
// or bond on a part image, in image pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/services/dm_locations.h"

namespace velmora {

struct TVectorW {
  int16_t X = 0;
  int16_t Y = 0;
  friend bool operator==(const TVectorW&, const TVectorW&) = default;
};
using TVectorsW = std::vector<TVectorW>;

struct THotSpot {
  int32_t ImageId = 0;
  TLocation Location;
  TVectorW LabelPos;
  TVectorsW TargetsPos;
};
using THotSpots = std::vector<THotSpot>;

// Same image and same weld or bond; positions are not compared.
bool SameHotSpot(const THotSpot& a, const THotSpot& b);

// One entry of a batch of new hot spots of one kind.
struct THotSpotInfo {
  int32_t LocationId = 0;
  TVectorW LabelPos;
  TVectorsW TargetsPos;
};
using THotSpotInfos = std::vector<THotSpotInfo>;

}  // namespace velmora
