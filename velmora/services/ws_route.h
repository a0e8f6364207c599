// Data-server calls about the inspection routes of a part and their stops.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "velmora/services/dm_route.h"

namespace velmora {

// The new route's id (0 when the answer has none). Refusals of changes raise
// ERouteUpdateFailed with the server's text.
int32_t CreateRoute(StringView name, StringView measurementType, int32_t partId);
// None when the server refuses or sends no route.
std::unique_ptr<TRoute> GetRoute(int32_t id);
// The part's routes; `routes` is left as it was when the server refuses.
void GetPartRoutes(int32_t partId, TRoutes& routes);
void UpdateRoute(int32_t id, StringView name, StringView comment);
void DeleteRoute(int32_t id);
// The copy's id; a refusal raises ERouteCloneFailed.
int32_t CopyRoute(int32_t id);
// Adds stops before `beforePosition`; `imageIds` pairs with `locations` (an
// id of 0 or less sends no image). `items` receives the stops created.
void AddRouteItems(int32_t routeId, const TLocations& locations, const std::vector<int32_t>& imageIds,
                   TRouteItems& items, int32_t beforePosition);
void ReorderRouteItems(int32_t routeId, const std::vector<int32_t>& positions, int32_t beforePosition);
void UpdateRouteItemImage(int32_t itemId, int32_t routeId, int32_t imageId);
// Each stop is named by its id, beside its position: the server removes the
// stop itself wherever another user has moved it since it was read. No
// request for an empty list.
void DeleteRouteItems(int32_t routeId, const TRouteItems& items);
// Appends an element "Route" to `parent` with copies of the route's elements
// as the server sends them; it stays empty when the server refuses.
void AppendRouteXml(int32_t id, common::TXmlNode* parent);
// The route as JSON for the part export; none when it cannot be read.
std::optional<platform::rtl::TJSONValue> RouteToJson(int32_t id);

}  // namespace velmora
