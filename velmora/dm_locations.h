// References to the inspection points of a part: a spot weld or an
// adhesive bond, by kind and id.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace velmora {

enum TLocationType : uint8_t { ltWeld, ltBond };

struct TLocation {
  int32_t Id = 0;
  TLocationType Kind = ltWeld;
  friend bool operator==(const TLocation&, const TLocation&) = default;
};
using TLocations = std::vector<TLocation>;

// "weld" or "bond".
inline platform::rtl::String LocationTypeName(TLocationType kind) { return kind == ltBond ? u"bond" : u"weld"; }

}  // namespace velmora
