/*
 * Runs the route calls against the test server: reading routes, changing them and their stops,
 * deleting locations they use, and exporting them as XML and JSON. Changes are checked in the
 * document sent and mostly again by reading the route back. A refused change raises an exception
 * with the server's text, while a refused read gives a null route, an untouched array, an empty
 * element or an empty optional. Stops are named by position in some calls and by id in others, and
 * the steps within a test build on each other.
 */
#include "velmora/services/ws_route.h"

#include "velmora/services/tests/ws_test_support.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"

namespace velmora::test {
namespace {

using namespace platform::rtl;

using RouteServiceTest = ServiceTest;

TEST_F(RouteServiceTest, ReadingRoutes) {
  TRoutes routes;
  GetPartRoutes(1, routes);
  EXPECT_EQ(OnlyRequest().path, "/parts/routes/1");
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0]->GetName(), u"Standard route");
  EXPECT_EQ(routes[0]->GetComment(), u"Upper flange first");
  ASSERT_EQ(routes[0]->GetItemCount(), 3);
  // A location is an id together with its kind, since welds and bonds are told apart by kind and
  // not by number alone.
  EXPECT_EQ(routes[0]->GetItems()[2].Location, (TLocation{13, ltWeld}));
  EXPECT_EQ(routes[0]->GetItems()[2].ImageId, 2);

  EXPECT_THROW(GetPartRoutes(99, routes), ENotFound);
  Rule("path=/parts/routes/1&status=403");
  // The array was filled by the first call, so the 2 also shows that the ENotFound before this
  // left it alone.
  GetPartRoutes(1, routes);
  EXPECT_EQ(routes.size(), 2u) << "a refusal leaves the array";

  auto bonded = GetRoute(3);
  ASSERT_NE(bonded, nullptr);
  EXPECT_EQ(bonded->GetPartId(), 3);
  EXPECT_EQ(bonded->GetItems()[1].Location, (TLocation{22, ltBond}));
  EXPECT_THROW(GetRoute(99), ENotFound);
  Rule("path=/routes/3&status=403");
  EXPECT_EQ(GetRoute(3), nullptr);
  // An accepted answer without a Route element counts as no route, just like a refusal.
  Rule("path=/routes/3&body=<response><Other/></response>");
  EXPECT_EQ(GetRoute(3), nullptr);
}

TEST_F(RouteServiceTest, CreateUpdateCopyDelete) {
  const int32_t id = CreateRoute(u"Night shift", u"qelt-steel", 1);
  EXPECT_GT(id, 0);
  TLoggedRequest r = OnlyRequest();
  EXPECT_EQ(r.path, "/routes");
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()->FindChildNode(u"Route")), "part_id name measurement_type");
  // Part 1 took the other measurement type above, so it is the type alone that the server refuses
  // here.
  EXPECT_EQ(MessageOf<ERouteUpdateFailed>([] { CreateRoute(u"Wrong", u"tarvo-steel", 1); }),
            "The server refused adding the new route \u201CWrong\u201D (403 Forbidden: \u201CMeasurement type does not "
            "match the part.\u201D). The change was not made.");

  ClearLog();
  UpdateRoute(id, u"Night shift B", u"Check the flange twice");
  r = OnlyRequest();
  EXPECT_EQ(r.path, "/routes/" + std::to_string(id));
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()->FindChildNode(u"Route")), "name comment");
  EXPECT_EQ(GetRoute(id)->GetComment(), u"Check the flange twice");

  ClearLog();
  // Only the source id is sent, so the name ending in "(copy)" and the three stops come from the
  // server.
  const int32_t copy = CopyRoute(1);
  r = OnlyRequest();
  EXPECT_EQ(r.path, "/routes/copy");
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()), "id");
  auto copied = GetRoute(copy);
  EXPECT_EQ(copied->GetName(), u"Standard route (copy)");
  EXPECT_EQ(copied->GetItemCount(), 3);
  EXPECT_EQ(MessageOf<ERouteCloneFailed>([] { CopyRoute(99); }),
            "The server refused copying routes (403 Forbidden: \u201CRoute not found.\u201D). The change was not made.");
  // An accepted answer that carries no new id gives 0 and raises nothing, so callers must check
  // for it.
  Rule("path=/routes/copy&body=<response><ok>1</ok></response>");
  EXPECT_EQ(CopyRoute(1), 0);

  DeleteRoute(copy);
  EXPECT_THROW(GetRoute(copy), ENotFound);
  EXPECT_THROW(DeleteRoute(copy), ENotFound);
}

TEST_F(RouteServiceTest, Stops) {
  TRouteItems items;
  // Image ids pair with locations by index: weld 14 gets 0, meaning no image, and bond 5 gets 12.
  // The last argument is the position to insert before, counted from 1, so the new stops take
  // positions 2 and 3.
  AddRouteItems(1, {{14, ltWeld}, {5, ltBond}}, {0, 12}, items, 2);
  TLoggedRequest r = OnlyRequest();
  EXPECT_EQ(r.path, "/route_items");
  auto doc = r.Doc();
  EXPECT_EQ(ChildNames(doc->GetRootNode()), "route_id before_position RouteItem RouteItem");
  // Children 0 and 1 are route_id and before_position, so the stops start at index 2.
  EXPECT_EQ(ChildNames(doc->GetRootNode()->ChildNodes[2]), "weld_id") << "no image id 0";
  EXPECT_EQ(ChildNames(doc->GetRootNode()->ChildNodes[3]), "image_id bond_id");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Position, 2);
  EXPECT_EQ(items[1].Location, (TLocation{5, ltBond}));
  EXPECT_EQ(items[1].ImageId, 12);
  EXPECT_EQ(items[1].RouteId, 1);

  auto route = GetRoute(1);
  EXPECT_EQ(route->GetLocationPosition(5, ltBond), 3);

  ClearLog();
  // These are positions, not ids. The insertion pushed stops 102 and 103 from positions 2 and 3 to
  // 4 and 5, so moving {5, 4} before position 1 puts 103 first and 102 second.
  ReorderRouteItems(1, {5, 4}, 1);
  r = OnlyRequest();
  EXPECT_EQ(r.path, "/route_items/reorder");
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()), "route_id before_position RouteItem RouteItem");
  route = GetRoute(1);
  EXPECT_EQ(route->GetItems()[0].Id, 103);
  EXPECT_EQ(route->GetItems()[1].Id, 102);

  ClearLog();
  // The arguments are stop id, route id and image id; unlike the reorder, this call does not go by
  // position.
  UpdateRouteItemImage(101, 1, 9);
  r = OnlyRequest();
  EXPECT_EQ(r.path, "/route_items/update_image_id");
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()->FindChildNode(u"RouteItem")), "id image_id route_id");
  TRouteItem item;
  ASSERT_TRUE(GetRoute(1)->FindItem(101, item));
  EXPECT_EQ(item.ImageId, 9);

  ClearLog();
  DeleteRouteItems(1, TRouteItems{});
  EXPECT_TRUE(Requests().empty()) << "nothing to delete, nothing sent";
  // The first two stops as read here go by their ids, though another user
  // has since moved the first one to the end.
  const TRouteItems read = GetRoute(1)->GetItems();
  ASSERT_EQ(read.size(), 5u);
  // A target of -1 moves the stop to the end and makes the positions in `read` stale: read[1] is
  // now at 1 and read[0] at 5. Deleting by the old positions 1 and 2 would take read[1] and
  // read[2] instead.
  ReorderRouteItems(1, {read[0].Position}, -1);
  ClearLog();
  DeleteRouteItems(1, {read[0], read[1]});
  r = OnlyRequest();
  EXPECT_EQ(r.path, "/route_items/delete");
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()), "route_id RouteItem RouteItem");
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()->ChildNodes[1]), "id position");
  std::vector<int32_t> left;
  route = GetRoute(1);
  for (const TRouteItem& i : route->GetItems()) left.push_back(i.Id);
  EXPECT_EQ(left, (std::vector<int32_t>{read[2].Id, read[3].Id, read[4].Id}));
  // The stop is already gone, so its id is refused. The message gives the route by name, whereas
  // the one for the unknown route 99 below can give only the number.
  EXPECT_EQ(MessageOf<ERouteUpdateFailed>([&] { DeleteRouteItems(1, {read[0]}); }),
            "The server refused deleting one of the route stops of route \u201CStandard route\u201D (403 Forbidden: "
            "\u201CRoute item not found.\u201D). The change was not made.");

  EXPECT_EQ(MessageOf<ERouteUpdateFailed>([] {
              TRouteItems none;
              AddRouteItems(99, {{1, ltWeld}}, {}, none, 0);
            }),
            "The server refused adding a new route stop for weld 1 of route 99 (403 Forbidden: \u201CRoute not "
            "found.\u201D). The change was not made.");
  // Three stops are left, so position 42 lies outside the route.
  EXPECT_EQ(MessageOf<ERouteUpdateFailed>([] { ReorderRouteItems(1, {42}, 1); }),
            "The server refused changing the order of route stops of route \u201CStandard route\u201D (403 "
            "Forbidden: \u201CRoute item not found.\u201D). The change was not made.");
  // The first 1 is a stop id. The route does have a stop at position 1, but none with that id.
  EXPECT_EQ(MessageOf<ERouteUpdateFailed>([] { UpdateRouteItemImage(1, 1, 1); }),
            "The server refused changing the image of route stop 1 of route \u201CStandard route\u201D (403 "
            "Forbidden: \u201CRoute item not found.\u201D). The change was not made.");
}

// A deleted weld or bond leaves every route with it, as its hot spots
// leave every image: the part's route counts follow.
TEST_F(RouteServiceTest, ADeletedLocationLeavesEveryRoute) {
  // Weld 13 was the third stop of route 1, so welds before it keep their places and the count
  // falls from 3 to 2.
  DeleteLocationsById(ltWeld, {13});
  auto standard = GetRoute(1);
  ASSERT_NE(standard, nullptr);
  ASSERT_EQ(standard->GetItemCount(), 2);
  EXPECT_FALSE(standard->HasLocation(13, ltWeld));
  EXPECT_EQ(standard->GetItems()[1].Location, (TLocation{12, ltWeld}));
  // A route that loses its last stop stays as an empty route and is not deleted.
  EXPECT_EQ(GetRoute(2)->GetItemCount(), 0);
  // The part carries its own stop count for each route, read separately from the routes, so both
  // must agree.
  auto part = GetPart(1);
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(part->Routes().size(), 2u);
  EXPECT_EQ(part->Routes()[0].ItemCount, 2);
  EXPECT_EQ(part->Routes()[1].ItemCount, 0);

  // Bond 21 was the first of two stops, so bond 22 moves up to index 0.
  DeleteLocationsById(ltBond, {21});
  auto beads = GetRoute(3);
  ASSERT_EQ(beads->GetItemCount(), 1);
  EXPECT_EQ(beads->GetItems()[0].Location, (TLocation{22, ltBond}));
}

TEST_F(RouteServiceTest, ExportForms) {
  common::TXmlDocument doc(u"Part");
  AppendRouteXml(1, doc.GetRootNode());
  Rule("path=/routes/99&status=403");
  // Each call adds one child to the given element, even when refused, so the count below is 2 and
  // not 1.
  AppendRouteXml(99, doc.GetRootNode());
  ASSERT_EQ(doc.GetRootNode()->GetChildNodeCount(), 2);
  const common::TXmlNode* copied = doc.GetRootNode()->ChildNodes[0];
  EXPECT_EQ(ChildNames(copied), "id name part_id comment measurement_type RouteItem RouteItem RouteItem");
  EXPECT_EQ(doc.GetRootNode()->ChildNodes[1]->GetChildNodeCount(), 0) << "refused: the element stays empty";

  // Items beside the route element are copied too.
  Rule("path=/routes/2&body=<response><Route><id>2</id></Route><RouteItem><id>7</id></RouteItem></response>");
  // The reply has the stop next to the route, but the export puts it inside the one Route element,
  // after the id.
  AppendRouteXml(2, doc.GetRootNode());
  EXPECT_EQ(ChildNames(doc.GetRootNode()->ChildNodes[2]), "id RouteItem");

  const auto json = RouteToJson(3);
  ASSERT_TRUE(json.has_value());
  // Comparing the whole text fixes the key order and the value types: route and location ids are
  // strings, while part_id and the stop count are numbers.
  EXPECT_EQ(json->dump(),
            R"({"id":"3","name":"Bead sequence","part_id":3,"route_item_count":2,"comment":"",)"
            R"("items":[{"location_id":"21","location_kind":"bond"},{"location_id":"22","location_kind":"bond"}]})");
  // An unknown route raises an exception, whereas a refusal gives an empty optional, so callers
  // have to handle both.
  EXPECT_THROW(RouteToJson(99), ENotFound);
  Rule("path=/routes/3&status=403");
  EXPECT_FALSE(RouteToJson(3).has_value());
}

}  // namespace
}  // namespace velmora::test
