// The data-server calls about the product tree, groups and parts, welds and
// bonds with their categories and optional columns, images and hot spots,
// answered from memory. Seeded with a small product: groups, parts with
// photographs, welds, bonds and hot spots (the routes are the services').
//
// Refusals are status 403 with an "errors" document, as the real server
// sends them; a read or delete of an id that does not exist answers 404.
// Reads are open to anyone, changes need user group 4 (401 otherwise).
// Control (not part of the protocol):
//   GET /_control/parts?empty=1   forget every product (ids are not reused)
//   GET /_control/parts?seed=1    lay the seeded product again
//   GET /_control/parts?thumbnail_of=N&thumbnail=T
//                                 image N answers T as its packed thumbnail
//   GET /_control/parts?add_locations=N&part=P&kind=weld|bond
//                                 N more welds (or bonds) on part P, W-1 on
//   GET /_control/parts?hot_spots=image|root|both
//                                 where an image answer puts its hot spots:
//                                 inside "Image" (the default), directly
//                                 under the root, or in both places
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace pugi {
class xml_node;
}

namespace qov {

struct TPartsHost {
  std::mutex* lock = nullptr;  // the server's data lock
  // The signed-in user of a request, 0 when none.
  std::function<int(const httplib::Request&)> signedInUser;
  // Sign-in and rights of a call (see TGuard).
  std::function<bool(const httplib::Request&, httplib::Response&, int right)> guard;
  // Wraps a protocol handler: lock, request log, rules.
  std::function<httplib::Server::Handler(std::function<void(const httplib::Request&, httplib::Response&)>)> route;
  // Appends the part's Route index elements {id, name, route_item_count};
  // answers how many there are. Empty: the part has no routes.
  std::function<int(int partId, pugi::xml_node part)> appendRouteIndexes;
  // How many route stops name the weld (or bond).
  std::function<int(int locationId, bool bond)> routeItemCount;
  // A weld (or bond) is gone: the routes drop their stops at it, as its
  // hot spots go with it.
  std::function<void(int locationId, bool bond)> locationDeleted;
};

class TPartRoutes {
 public:
  explicit TPartRoutes(TPartsHost host);
  ~TPartRoutes();
  // Registers the addresses; call before any catch-all route.
  void Register(httplib::Server& server);
  // For the other services (under the lock): the part's measurement type,
  // false when there is no such part.
  bool FindPart(int id, std::string& measurementType) const;
  // For the search (under the lock): a "match" element {type, id,
  // parent_id, parent_text, text, index} per group, part, weld and bond
  // whose name holds `query`, without regard to case.
  void AppendMatches(const std::string& query, pugi::xml_node root) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace qov
