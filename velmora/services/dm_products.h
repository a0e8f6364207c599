// The product tree as the navigation lists it: groups with sub-groups and
// parts, parts outside any group, and the server's summary counts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;

struct TRouteIndex {
  int32_t Id = 0;
  String Name;
  int32_t ItemCount = 0;
};
using TRouteIndexes = std::vector<TRouteIndex>;

struct TPartIndex {
  int32_t Id = 0;
  String Name;
  String MeasurementType;
  TRouteIndexes Routes;
};
using TPartIndexes = std::vector<TPartIndex>;

struct TGroupIndex {
  int32_t Id = 0;
  String Name;
  std::vector<TGroupIndex> SubGroups;
  TPartIndexes Parts;
};
using TGroupIndexes = std::vector<TGroupIndex>;

struct TProductIndex {
  TGroupIndexes Groups;  // top level
  TPartIndexes Parts;    // outside any group
};

struct TProductSummary {
  int32_t NumWelds = 0, NumBonds = 0, NumImages = 0, NumRoutes = 0, NumParts = 0, NumGroups = 0;
};

}  // namespace velmora
