// An inspection route of a part: the order in which an operator visits its
// welds and bonds, each stop shown on one of the part's images.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_json.h"
#include "velmora/services/dm_locations.h"

namespace velmora {

using platform::rtl::Exception;
using platform::rtl::String;
using platform::rtl::StringView;

struct TRouteItem {
  int32_t Id = 0;
  int32_t RouteId = 0;
  TLocation Location;
  int32_t Position = 0;  // the server's position number
  int32_t ImageId = 0;   // 0: none
};
using TRouteItems = std::vector<TRouteItem>;

class TRoute {
 public:
  TRoute(int32_t AId, StringView AName, int32_t APartId, TRouteItems ARouteItems, StringView AComment);

  int32_t GetId() const { return FId; }
  const String& GetName() const { return FName; }
  int32_t GetPartId() const { return FPartId; }
  int32_t GetItemCount() const { return static_cast<int32_t>(FRouteItems.size()); }
  const TRouteItems& GetItems() const { return FRouteItems; }
  const String& GetComment() const { return FComment; }

  bool FindItem(int32_t ARouteItemId, TRouteItem& ARouteItem) const;
  bool FindItemByPosition(int32_t ARouteItemPosition, TRouteItem& ARouteItem) const;
  bool HasLocation(const TLocation& ALocation) const;
  bool HasLocation(int32_t ALocationId, TLocationType ALocationType) const;
  // The 1-based place in Items of the first stop at that location (not its
  // Position number); 0 when the route does not visit it.
  int32_t GetLocationPosition(int32_t ALocationId, TLocationType ALocationType) const;

 private:
  int32_t FId;
  String FName;
  int32_t FPartId;
  TRouteItems FRouteItems;
  String FComment;
};
using TRoutes = std::vector<std::unique_ptr<TRoute>>;

VELMORA_DECLARE_EXCEPTION(ERouteUpdateFailed, Exception)
VELMORA_DECLARE_EXCEPTION(ERouteCloneFailed, Exception)

// A "RouteItem" element of the server. A non-zero "bond_id" makes the stop a
// bond, otherwise it is the weld under "weld_id".
TRouteItem ReadRouteItemNode(const common::TXmlNode* node);
// A "Route" element with its "RouteItem" children; items without child
// elements are skipped.
std::unique_ptr<TRoute> ReadRouteNode(const common::TXmlNode* node);
// The route as the part export writes it: id, name, part id, item count,
// comment and the stops' locations.
platform::rtl::TJSONValue RouteToJsonValue(const TRoute& route);

}  // namespace velmora
