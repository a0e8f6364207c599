// The data-server calls about users, user groups, template revisions,
// decision reasons, algorithm presets and routes, answered from memory.
// They are added to the test server's routes and run under its lock; the
// users are the server's own, so that sign-in sees every change.
//
// Refusals are status 403 with an "errors" document, as the real server
// sends them. Control (not part of the protocol):
//   GET /_control/services?login_user_enum=V   the X-LoginUserEnum header of
//                                              the users list ("" drops it)
//   GET /_control/services?revision_md5_case=lower|upper
//                                              how revision checksums are written
//   GET /_control/services?revisions_remade=1  the revisions made anew, as by a
//                                              server reset with the same
//                                              identity: ids from 1, other files
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

namespace qov {

struct TUserRec {
  int id = 0;
  std::string uid, login, name, password, altId;
  std::vector<int> groups;
  bool deleted = false;
  bool networkAccountUpgradeRequired = false;
  int imageIndex = 0;
  std::string publicHash, privateHash;
};

struct TServiceHost {
  std::vector<TUserRec>* users = nullptr;
  std::vector<std::pair<int, std::string>>* groups = nullptr;
  std::string serverUid, serverName;
  std::mutex* lock = nullptr;  // the server's data lock
  // The signed-in user of a request, 0 when none.
  std::function<int(const httplib::Request&)> signedInUser;
  // Sign-in and rights of a call (see TGuard).
  std::function<bool(const httplib::Request&, httplib::Response&, int right)> guard;
  // Public and private bcrypt hashes of a new password.
  std::function<void(TUserRec&, const std::string& password)> setPassword;
  // Wraps a protocol handler: lock, request log, rules.
  std::function<httplib::Server::Handler(std::function<void(const httplib::Request&, httplib::Response&)>)> route;
  // The parts as the part service keeps them (its measurement type; false
  // when there is no such part). Empty: the seeded parts of this unit.
  std::function<bool(int id, std::string& measurementType)> findPart;
};

class TServiceRoutes {
 public:
  explicit TServiceRoutes(TServiceHost host);
  ~TServiceRoutes();
  // Registers the addresses; call before any catch-all route.
  void Register(httplib::Server& server);
  // For the part service (under the lock): appends a Route element {id,
  // name, route_item_count} per route of the part and answers their number;
  // the number of stops at a weld (or bond).
  int AppendRouteIndexes(int partId, pugi::xml_node part) const;
  int RouteItemCount(int locationId, bool bond) const;
  // Removes every stop at the weld (or bond) from every route; the
  // positions behind it are numbered again.
  void RemoveLocationItems(int locationId, bool bond);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace qov
