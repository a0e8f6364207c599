// The test data server: keeps users, sessions and tokens in memory and
// answers the data-server protocol (meta, token and nonce sign-in, the own
// user, end of session). On request it answers chosen statuses, redirects,
// bodies that are not XML or drops the connection, and it logs every
// request it receives so that tests can read what the client sent.
//
// Reads are open to anyone, as the data server's are (the shell reads the
// product tree, the sign-in list and the user groups before anyone signs
// in); `requireLogin` (--require-login) makes every call but the meta
// document, sign-in and sign-out answer 302 without a signed-in user.
// Changes need a signed-in user (302) who holds the right (401 otherwise):
// user group 3 for users, 6 for template revisions, 4 for everything else;
// members of group 3 may do everything. GET search?q= searches groups,
// parts, welds, bonds and users (root "search").
//
// Control address (not part of the protocol):
//   GET  /_control/log            the request log as a JSON array
//   GET  /_control/reset          forget rules, log, sessions and tokens
//   GET  /_control/version?v=X    the version the meta document reports
//   GET  /_control/rule?...       add a rule (fields below)
//   GET  /_control/release?name=N answers held by hold=N go out
//   POST /_control/sink           reads a body of any size, answers its length
//   GET  /_control/echo           answers 200 with a small XML document
// A rule answers requests whose path (without query) equals `path`
// (and whose method equals `method`, when given) for `count` requests
// (default 1, -1 for ever), after letting the first `skip` of them
// through (default 0), in place of the protocol:
//   status=N        the status (302, 401, 403, 404, 307, 308, 500...)
//   errors=a|b      for 403: an "errors" document with these texts
//   location=L      for 307/308: the Location header (relative or absolute)
//   body=T          the body text, every "=" in it kept (status=200 alone:
//                   an empty body); content type from type=T (text/xml)
//   drop=1          headers, then the connection closes before the body
//   delay=MS        wait MS milliseconds before answering; a rule with no
//                   answer field above delays the protocol's own answer
//   gap=MS          the answer's head goes out, its body MS milliseconds
//                   later (with delay: a slow answer that keeps coming)
//   hold=N          no answer before /_control/release?name=N (then any
//                   delay); other requests go on meanwhile
//   made=1          the protocol carries the request out (a change is
//                   stored), then the rule's status, body and type go out
//                   in place of its answer (a gateway that spoils an
//                   answer on its way back)
//   lose=cut        the protocol answers (a change is stored), but only the
//                   first half of its answer goes out before the connection
//                   closes; lose=stall: nothing follows that half until the
//                   next request reaches the server (at most a minute)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qov {

struct TServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: a free port of the system's choice
  std::string version = "4.8.0";
  // The request-body limit the meta document reports ("post_max_size", in
  // bytes); 0 leaves the element out.
  int64_t postMaxSize = 8 * 1024 * 1024;
  std::string certFile, keyFile;  // both set: https
  std::string tlsMaxVersion;      // "1.1", "1.2" or empty (library default)
  int bcryptCost = 5;
  // Every call but the meta document, sign-in and sign-out needs a signed-in
  // user (otherwise reads are open to anyone, as the data server's are).
  bool requireLogin = false;
};

class TTestServer {
 public:
  explicit TTestServer(const TServerOptions& options);
  ~TTestServer();
  // Adds a rule given as a query text ("path=/meta&status=404&count=2").
  // Answers an error text, empty when the rule was taken.
  std::string AddRule(const std::string& query);
  // Binds; answers the port, or -1 when the address could not be bound.
  int Bind();
  // Serves until Stop.
  void Listen();
  void Stop();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace qov
