/*
 * Turns each route operation into a request to the data server and reads the XML answer back into
 * routes and stops. Changes go through PostOrRaise or SendOrRaise, so a refusal leaves as an
 * exception before any result is read. Reads call SendRequest themselves and turn a refusal into a
 * null, an untouched list or an empty element. Nothing is kept between calls: a caller sees later
 * changes only by asking again.
 */
#include "velmora/services/ws_route.h"

#include <nlohmann/json.hpp>

#include "velmora/services/ws_service_call.h"

namespace velmora {

int32_t CreateRoute(StringView name, StringView measurementType, int32_t partId) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Route");
  request->AddValue(u"part_id", partId);
  request->AddValue(u"name", name);
  request->AddValue(u"measurement_type", measurementType);
  return PostOrRaise<ERouteUpdateFailed>(Client().BuildUrl(u"routes"), request)->ReadValue(u"Route/id", 0);
}

std::unique_ptr<TRoute> GetRoute(int32_t id) {
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"routes", id), nullptr, response)) return nullptr;
  const common::TXmlNode* node = response->GetXmlDoc()->GetRootNode()->FindChildNode(u"Route");
  return node ? ReadRouteNode(node) : nullptr;
}

void GetPartRoutes(int32_t partId, TRoutes& routes) {
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"parts", partId, u"", u"routes"), nullptr, response)) return;
  // Filled aside and moved over at the end, so an exception while a node is read leaves the
  // caller's list whole.
  TRoutes result;
  for (const common::TXmlNode* node : response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"Route")) {
    result.push_back(ReadRouteNode(node));
  }
  routes = std::move(result);
}

// Both texts are sent even when empty, so a caller that changes one must pass the current value of
// the other.
void UpdateRoute(int32_t id, StringView name, StringView comment) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Route");
  request->AddValue(u"name", name);
  request->AddValue(u"comment", comment);
  PostOrRaise<ERouteUpdateFailed>(Client().BuildUrl(u"routes", id), request);
}

void DeleteRoute(int32_t id) { SendOrRaise<ERouteUpdateFailed>(httpDelete, Client().BuildUrl(u"routes", id), nullptr); }

int32_t CopyRoute(int32_t id) {
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"id", id);
  // The source route's id travels in the request body, not in the address; the id read back
  // belongs to the copy.
  return PostOrRaise<ERouteCloneFailed>(Client().BuildUrl(u"routes", 0, u"", u"copy"), request)
      ->ReadValue(u"Route/id", 0);
}

void AddRouteItems(int32_t routeId, const TLocations& locations, const std::vector<int32_t>& imageIds,
                   TRouteItems& items, int32_t beforePosition) {
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"route_id", routeId);
  request->AddValue(u"before_position", beforePosition);
  // Each location opens its own RouteItem node, in list order. `imageIds` may be shorter than
  // `locations`: with three locations and the image ids 7 and 0, the first stop sends image_id 7
  // and the other two send none.
  for (size_t i = 0; i < locations.size(); ++i) {
    request->AddNode(u"RouteItem");
    const int32_t imageId = i < imageIds.size() ? imageIds[i] : 0;
    if (imageId > 0) request->AddValue(u"image_id", imageId);
    // Any kind other than ltBond is sent as a weld.
    request->AddValue(locations[i].Kind == ltBond ? u"bond_id" : u"weld_id", locations[i].Id);
  }
  IWSResponsePtr response = PostOrRaise<ERouteUpdateFailed>(Client().BuildUrl(u"route_items"), request);
  // Cleared only after the request went through: a refusal has thrown by now and leaves the
  // caller's stops as they were.
  items.clear();
  for (const common::TXmlNode* node : response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"RouteItem")) {
    items.push_back(ReadRouteItemNode(node));
  }
}

// Stops are named by position alone here, in the order given, while DeleteRouteItems sends their
// ids too. An empty list still makes a request.
void ReorderRouteItems(int32_t routeId, const std::vector<int32_t>& positions, int32_t beforePosition) {
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"route_id", routeId);
  request->AddValue(u"before_position", beforePosition);
  for (int32_t position : positions) {
    request->AddNode(u"RouteItem");
    request->AddValue(u"position", position);
  }
  PostOrRaise<ERouteUpdateFailed>(Client().BuildUrl(u"route_items", 0, u"", u"reorder"), request);
}

void UpdateRouteItemImage(int32_t itemId, int32_t routeId, int32_t imageId) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"RouteItem");
  request->AddValue(u"id", itemId);
  request->AddValue(u"image_id", imageId);
  request->AddValue(u"route_id", routeId);
  PostOrRaise<ERouteUpdateFailed>(Client().BuildUrl(u"route_items", 0, u"", u"update_image_id"), request);
}

void DeleteRouteItems(int32_t routeId, const TRouteItems& items) {
  if (items.empty()) return;
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"route_id", routeId);
  for (const TRouteItem& item : items) {
    request->AddNode(u"RouteItem");
    request->AddValue(u"id", item.Id);
    request->AddValue(u"position", item.Position);
  }
  PostOrRaise<ERouteUpdateFailed>(Client().BuildUrl(u"route_items", 0, u"", u"delete"), request);
}

void AppendRouteXml(int32_t id, common::TXmlNode* parent) {
  // Made before the request, so the parent gets its Route element whatever the server answers.
  common::TXmlNode* route = new common::TXmlNode(parent, u"Route");  // owned by the parent
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"routes", id), nullptr, response)) return;
  const common::TXmlNode* root = response->GetXmlDoc()->GetRootNode();
  if (const common::TXmlNode* source = root->FindChildNode(u"Route")) {
    for (const common::TXmlNode* child : source->ChildNodes) route->CopyChildNode(child);
  }
  // The answer holds the stops beside its Route element, not inside it; here they are placed
  // within the new element, after the route's own children.
  for (const common::TXmlNode* item : root->GetChildNodesByName(u"RouteItem")) route->CopyChildNode(item);
}

std::optional<platform::rtl::TJSONValue> RouteToJson(int32_t id) {
  std::unique_ptr<TRoute> route = GetRoute(id);
  // Null covers both a refusal and an answer without a Route element.
  if (!route) return std::nullopt;
  return RouteToJsonValue(*route);
}

}  // namespace velmora
