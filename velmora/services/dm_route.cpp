/*
 * Reads routes from the server's XML, answers lookups on them and writes them as JSON.
 * ReadRouteNode gathers the stops through ReadRouteItemNode in document order and moves them into
 * a TRoute, which offers no way to change them afterwards. The lookups scan that list from the
 * front, so the first match wins.
 */
#include "velmora/services/dm_route.h"

#include <nlohmann/json.hpp>

#include "libs/common/xml_child_values.h"

namespace velmora {

using namespace platform::rtl;
using common::TXmlNode;

TRoute::TRoute(int32_t AId, StringView AName, int32_t APartId, TRouteItems ARouteItems, StringView AComment)
    : FId(AId), FName(AName), FPartId(APartId), FRouteItems(std::move(ARouteItems)), FComment(AComment) {}

// Copies the stop out, so the caller's item does not depend on the route's lifetime; on a miss
// ARouteItem keeps whatever it held before.
bool TRoute::FindItem(int32_t ARouteItemId, TRouteItem& ARouteItem) const {
  for (const TRouteItem& item : FRouteItems) {
    if (item.Id == ARouteItemId) {
      ARouteItem = item;
      return true;
    }
  }
  return false;
}

// Searches the server's position numbers, not places in the list: with two stops numbered 10 and
// 20, 20 finds the second, for which GetLocationPosition gives 2.
bool TRoute::FindItemByPosition(int32_t ARouteItemPosition, TRouteItem& ARouteItem) const {
  for (const TRouteItem& item : FRouteItems) {
    if (item.Position == ARouteItemPosition) {
      ARouteItem = item;
      return true;
    }
  }
  return false;
}

bool TRoute::HasLocation(const TLocation& ALocation) const { return HasLocation(ALocation.Id, ALocation.Kind); }

bool TRoute::HasLocation(int32_t ALocationId, TLocationType ALocationType) const {
  return GetLocationPosition(ALocationId, ALocationType) > 0;
}

int32_t TRoute::GetLocationPosition(int32_t ALocationId, TLocationType ALocationType) const {
  for (size_t i = 0; i < FRouteItems.size(); ++i) {
    // Both must match, because a weld and a bond may carry the same id.
    if (FRouteItems[i].Location.Id == ALocationId && FRouteItems[i].Location.Kind == ALocationType) {
      return static_cast<int32_t>(i + 1);
    }
  }
  return 0;
}

TRouteItem ReadRouteItemNode(const TXmlNode* node) {
  TRouteItem item;
  item.Id = common::GetChildInteger(node, u"id", 0);
  item.RouteId = common::GetChildInteger(node, u"route_id", 0);
  item.Position = common::GetChildInteger(node, u"position", 0);
  item.ImageId = common::GetChildInteger(node, u"image_id", 0);
  const int32_t bondId = common::GetChildInteger(node, u"bond_id", 0);
  // "weld_id" is looked at only when "bond_id" is 0; with neither present the stop becomes a weld
  // with id 0.
  item.Location =
      bondId != 0 ? TLocation{bondId, ltBond} : TLocation{common::GetChildInteger(node, u"weld_id", 0), ltWeld};
  return item;
}

namespace {

bool HasChildElements(const TXmlNode* node) {
  for (const TXmlNode* child : node->ChildNodes) {
    if (child->CanHaveChildren()) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<TRoute> ReadRouteNode(const TXmlNode* node) {
  TRouteItems items;
  for (const TXmlNode* child : node->GetChildNodesByName(u"RouteItem")) {
    // Without this check an empty item would become a stop with all ids 0 and raise the item
    // count.
    if (HasChildElements(child)) items.push_back(ReadRouteItemNode(child));
  }
  return std::make_unique<TRoute>(common::GetChildInteger(node, u"id", 0), common::GetChildString(node, u"name", u""),
                                  common::GetChildInteger(node, u"part_id", 0), std::move(items),
                                  common::GetChildString(node, u"comment", u""));
}

TJSONValue RouteToJsonValue(const TRoute& route) {
  TJSONValue json = TJSONValue::object();
  // The ids of the route and of its locations go out as text, but part_id and the count as
  // numbers.
  json["id"] = StringToUtf8(IntToStr(route.GetId()));
  json["name"] = StringToUtf8(route.GetName());
  json["part_id"] = route.GetPartId();
  json["route_item_count"] = route.GetItemCount();
  json["comment"] = StringToUtf8(route.GetComment());
  TJSONValue items = TJSONValue::array();
  for (const TRouteItem& item : route.GetItems()) {
    TJSONValue entry = TJSONValue::object();
    entry["location_id"] = StringToUtf8(IntToStr(item.Location.Id));
    entry["location_kind"] = StringToUtf8(LocationTypeName(item.Location.Kind));
    items.push_back(std::move(entry));
  }
  json["items"] = std::move(items);
  return json;
}

}  // namespace velmora
