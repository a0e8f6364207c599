/*
 * Serves a small in-memory data server over HTTP or TLS, with users, tokens, cookie sessions and
 * search, and hands the remaining protocol addresses to three route objects. Requests that go
 * through Route are logged, then matched against the test's rules, which can delay, replace, cut
 * or hold an answer, and then reach the protocol's handler. One mutex guards the shared state for
 * as long as a handler runs; waits and sleeps before the answer let go of it. The constructor
 * fills the data and registers the routes, then the caller uses Bind, Listen and Stop in that
 * order.
 */
#include "tools/qov-test-server/qov_test_server.h"
#include "tools/qov-test-server/qov_test_server_inspections.h"
#include "tools/qov-test-server/qov_test_server_parts.h"
#include "tools/qov-test-server/qov_test_server_services.h"
#include "tools/qov-test-server/qov_test_server_xml.h"

#include <crypt.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qov {

namespace {

// Works character by character, so the ampersand of an entity just written is not escaped again.
// Double quotes are covered too, apostrophes stay as they are.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The loop variable is unsigned so that UTF-8 bytes from 0x80 up do not look negative and fall
// into the control-character branch; they pass through unchanged.
std::string JsonEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Gives two lower-case digits per byte, so the 20 bytes of a token become 40 characters and the 12
// of a nonce 24.
std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(bytes));
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) out += hex[b >> 4], out += hex[b & 15];
  return out;
}

// The digits must be upper case: the sign-in compares this text with the client's exactly. An MD5
// digest gives 32 characters, and a byte 0x3f is written as 3F.
std::string Md5UpperHex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) out += hex[digest[i] >> 4], out += hex[digest[i] & 15];
  return out;
}

// The client hashes passwords after folding case and native digits; the
// users of this server have ASCII passwords, so folding ASCII is the same.
std::string FoldAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The settings may be fresh ones from NewSettings or a whole stored hash, since crypt reads only
// the method, cost and salt at its start. Hashing the right password with its own stored hash
// therefore gives that same hash again, which is how a password is checked.
std::string Bcrypt(const std::string& password, const std::string& settings) {
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* r = crypt_r(password.c_str(), settings.c_str(), &data);
  // crypt reports a failure either as null or as a text that starts with an asterisk; both become
  // empty text here.
  return (r && r[0] != '*') ? std::string(r) : std::string();
}

// Bcrypt takes a salt of 16 bytes. The result is 29 characters long: the prefix $2a$, a two-digit
// cost, a dollar sign and 22 characters of salt. A cost that the library refuses gives empty text.
std::string NewSettings(int cost) {
  unsigned char raw[16];
  RAND_bytes(raw, sizeof raw);
  char out[CRYPT_GENSALT_OUTPUT_SIZE];
  const char* r =
      crypt_gensalt_rn("$2a$", static_cast<unsigned long>(cost), reinterpret_cast<char*>(raw), 16, out, sizeof out);
  return r ? std::string(r) : std::string();
}

// Text of the element `name` in a small request document; empty when absent.
std::string ElementText(const std::string& xml, const std::string& name) {
  // A plain text search, not a parser: the first match counts, an opening tag with attributes is
  // not found, and entities in the text come back undecoded.
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const size_t a = xml.find(open);
  if (a == std::string::npos) return {};
  const size_t b = xml.find(close, a + open.size());
  if (b == std::string::npos) return {};
  return xml.substr(a + open.size(), b - a - open.size());
}

// One piece of misbehaviour for one address, made by AddRule and used up by ApplyRule. An empty
// method matches any method, while the path must match exactly. The time fields and the hold can
// be combined with an answer of the rule's own or with the protocol's.
struct TRule {
  std::string method, path;
  // Requests the rule still acts on; it is removed when this reaches 0. A negative count is not
  // counted down, so such a rule stays until a reset.
  int count = 1;
  int skip = 0;  // matching requests let through before the rule acts
  int status = 200;
  std::string errors, location, body, type = "text/xml";
  bool drop = false;
  int trickleMs = 0;  // not 0: the body goes out one byte every this many ms
  int delayMs = 0;
  int gapMs = 0;         // not 0: the head goes out, the body this many ms later
  std::string hold;      // not empty: no answer before this name is released
  // "cut" or "stall": the protocol answers (a change is made), but only the
  // first half of its answer goes out; then the connection closes ("cut")
  // or nothing more comes until the client gives up ("stall").
  std::string lose;
  // The protocol carries the request out first (a change is made), then
  // the rule's answer goes out in place of the protocol's.
  bool made = false;
  // Set by AddRule as soon as a field describes an answer, such as status or body.
  bool answers = false;  // false: only a delay, then the protocol answers
};

// The server's side of one qov_session cookie. The nonce is filled by GET /users/login and emptied
// by the next POST there, so an empty one means that no sign-in is under way.
struct TSession {
  std::string nonce;
  int userId = 0;  // signed in when not 0
};

// Taken from the steady clock: the differences between log entries mean something, the values
// themselves are not a time of day.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct TTestServer::TImpl {
  TServerOptions options;
  std::unique_ptr<httplib::Server> server;
  // Guards the members below. Route holds it while a handler runs, so the helpers here expect it
  // to be held and must not lock it again: a std::mutex is not recursive.
  std::mutex lock;
  std::string uid = "5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5";
  std::string name = "QOV test server";
  std::string version;
  std::vector<TUserRec> users;
  std::unique_ptr<TServiceRoutes> services;
  std::vector<std::pair<int, std::string>> groups;
  std::vector<TRule> rules;
  // A name stays here until a reset, so a rule that holds on a name already released does not wait
  // at all.
  std::set<std::string> released;     // names of held answers let go
  bool stopping = false;              // lets every held answer go
  // Lets a stalled answer notice that the client has moved on; see LoseAnswer.
  uint64_t requestsSeen = 0;          // requests of any kind that arrived
  // Signalled on a release, on an arriving request and on stopping. The waiting code checks its
  // own condition again each time.
  std::condition_variable releasedChanged;
  // Grows by one entry per routed request until a reset clears it.
  std::vector<std::string> log;       // JSON objects
  std::map<std::string, int> tokens;  // token -> user id
  std::map<std::string, TSession> sessions;
  std::unique_ptr<TPartRoutes> partRoutes;
  std::unique_ptr<TInspectionRoutes> inspectionRoutes;

  // Needs the options in place, because the bcrypt cost of the hashes comes from them. The ids
  // start at 1, which leaves 0 free to mean nobody.
  void SeedData() {
    groups = {{1, "Operators"}, {2, "Inspectors"},      {3, "Administrators"}, {4, "Template editors"},
              {5, "Reviewers"}, {6, "Synchronization"}, {7, "Guests"}};
    users = {
        {1, "A1D3C5E7-0B2F-4A6C-8E1D-3F5B7D9A2C4E", "admin", "Administrator", "admin", "", {3}},
        {2, "B2E4D6F8-1C3A-4B7D-9F2E-4A6C8E0B3D5F", "inspector", "Ines Inspector", "Weld4ever", "7001", {1, 4, 6}},
        {3, "C3F5E7A9-2D4B-4C8E-A03F-5B7D9F1C4E6A", "viewer", "Viktor Viewer", "look", "", {7}},
    };
    // By position, not by id: this is the third user, viewer.
    users[2].networkAccountUpgradeRequired = true;  // the sign-in list asks for a password
    for (auto& u : users) {
      // Both hashes are of the same folded password but have salts of their own, so their texts
      // differ. Sign-ins check the private one.
      u.publicHash = Bcrypt(FoldAscii(u.password), NewSettings(options.bcryptCost));
      u.privateHash = Bcrypt(FoldAscii(u.password), NewSettings(options.bcryptCost));
    }
  }

  // The pointer leads into the vector and is good only until a user is added or removed. Deleted
  // users are found as well, so a caller that must refuse them checks the flag itself.
  TUserRec* FindUser(int id) {
    for (auto& u : users)
      if (u.id == id) return &u;
    return nullptr;
  }

  // Of the private hash only the first 29 characters go out: method, cost and salt. With them and
  // the password a client can work out the full hash, which it needs for the sign-in proof, while
  // the hash itself stays on the server.
  std::string UserXml(const TUserRec& u) {
    std::string x = "<User><id>" + std::to_string(u.id) + "</id><uid>" + u.uid + "</uid><login>" + XmlEscape(u.login) +
                    "</login><name>" + XmlEscape(u.name) + "</name><pwd_hash_public>" + u.publicHash +
                    "</pwd_hash_public><alt_id>" + XmlEscape(u.altId) + "</alt_id><pwd_hash_private>" +
                    u.privateHash.substr(0, 29) + "</pwd_hash_private><image_index>" + std::to_string(u.imageIndex) +
                    "</image_index><deleted>" + (u.deleted ? "true" : "false") + "</deleted>";
    if (u.networkAccountUpgradeRequired) x += "<network_account_upgrade_required>true</network_account_upgrade_required>";
    for (int g : u.groups) x += "<Ugroup>" + std::to_string(g) + "</Ugroup>";
    return x + "</User>";
  }

  // The inner text goes in as it is, so callers escape their values first.
  static void Xml(httplib::Response& res, const std::string& inner, int status = 200) {
    res.status = status;
    res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>" + inner + "</response>",
                    "text/xml; charset=utf-8");
  }
  // Each text becomes an error element of its own, escaped here, so callers pass plain text.
  static void Errors(httplib::Response& res, const std::vector<std::string>& texts, int status = 403) {
    std::string inner = "<errors>";
    for (const auto& t : texts) inner += "<error>" + XmlEscape(t) + "</error>";
    Xml(res, inner + "</errors>", status);
  }

  // Takes what stands between the name and the next semicolon or the end. For the header "a=1;
  // qov_session=ab12; b=2" the name is found at 5, the value starts at 17 and the semicolon at 21
  // ends it, which leaves ab12. Empty without the cookie.
  std::string SessionId(const httplib::Request& req) {
    const std::string cookie = req.get_header_value("Cookie");
    const std::string key = "qov_session=";
    const size_t p = cookie.find(key);
    if (p == std::string::npos) return {};
    const size_t e = cookie.find(';', p);
    return cookie.substr(p + key.size(), e == std::string::npos ? std::string::npos : e - p - key.size());
  }

  // The user the request is signed in as (token or session), 0 when none.
  int SignedInUser(const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    // An unknown or empty token is not refused here; the request then counts as whatever its
    // session cookie says.
    if (auth.rfind("Token:", 0) == 0) {
      auth = auth.substr(6);
      while (!auth.empty() && auth.front() == ' ') auth.erase(0, 1);
      auto t = tokens.find(auth);
      if (!auth.empty() && t != tokens.end()) return t->second;
    }
    auto s = sessions.find(SessionId(req));
    // A session that exists but has not signed in holds user 0, which gives the same result as
    // having no session.
    if (s != sessions.end()) return s->second.userId;
    return 0;
  }

  // The rights test of the client's user records: the group itself, the
  // administrators' group 3, or the built-in administrator.
  static bool IsMemberOf(const TUserRec& u, int group) {
    // None of the seeded users has one of these uids, so for them the group list decides:
    // inspector, in groups 1, 4 and 6, passes for group 4 and fails for group 2, while admin
    // passes for both through group 3.
    if (u.uid == "3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36" || u.uid == "7B42D9E1-58C3-4F0A-A6D2-91E4C3B7F605") return true;
    for (int g : u.groups)
      if (g == group || g == 3) return true;
    return false;
  }

  // Returns true when the handler may go on. On false the answer is already filled in, so the
  // handler must return without touching it.
  bool Guard(const httplib::Request& req, httplib::Response& res, int right) {
    if (right == kAnyone && !options.requireLogin) return true;
    const TUserRec* u = FindUser(SignedInUser(req));
    if (!u) {
      NotLoggedIn(res);
      return false;
    }
    // A right of 0 or less names no group: being signed in is enough.
    if (right <= 0 || IsMemberOf(*u, right)) return true;
    // Signed in but without the right gives 401 and an error document, which a client can tell
    // apart from the redirect that somebody not signed in gets.
    Errors(res, {"You are not allowed to do this."}, 401);
    return false;
  }

  // Answers with a redirect to the sign-in address instead of an error status, so a client that
  // follows redirects ends up at GET /users/login.
  static void NotLoggedIn(httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/users/login");
    res.set_content("Not logged in", "text/plain");
  }

  void Log(const httplib::Request& req) {
    std::string query;
    // Put together from the parsed fields, so the log shows them decoded and not as they were
    // sent.
    for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
    // Keeps an entry small when a request is large. A body of 5000 bytes is logged with its first
    // 4096, while body_size still says 5000.
    std::string body = req.body.size() > 4096 ? req.body.substr(0, 4096) : req.body;
    log.push_back("{\"time_ms\":" + std::to_string(NowMs()) + ",\"method\":\"" + req.method + "\",\"path\":\"" +
                  JsonEscape(req.path) + "\",\"query\":\"" + JsonEscape(query) + "\",\"version\":\"" +
                  JsonEscape(req.version) + "\",\"authorization\":\"" +
                  JsonEscape(req.get_header_value("Authorization")) +
                  "\",\"has_authorization\":" + (req.has_header("Authorization") ? "true" : "false") +
                  ",\"cookie\":\"" + JsonEscape(req.get_header_value("Cookie")) + "\",\"content_type\":\"" +
                  JsonEscape(req.get_header_value("Content-Type")) + "\",\"user_agent\":\"" +
                  JsonEscape(req.get_header_value("User-Agent")) +
                  "\",\"body_size\":" + std::to_string(req.body.size()) + ",\"body\":\"" + JsonEscape(body) + "\"}");
  }

  // Applies the first live rule for the request; True when it answered.
  // DelayMs: how long to wait before the answer goes out; Hold: the name
  // the answer waits for.
  bool ApplyRule(const httplib::Request& req, httplib::Response& res, int& DelayMs, int& GapMs, std::string& Hold,
                 std::string& Lose, std::optional<TRule>& After) {
    // Rules are tried in the order they were added, and the first match ends the search, even one
    // that is still skipping: a later rule for the same address does not see that request. With
    // skip=2 and count=1 the first two requests pass, the third is acted on and the rule is gone.
    for (auto it = rules.begin(); it != rules.end(); ++it) {
      TRule& r = *it;
      if (r.path != req.path || (!r.method.empty() && r.method != req.method)) continue;
      if (r.skip > 0) {
        --r.skip;
        return false;
      }
      // Copied before the rule may be erased, since the erase leaves the reference dangling. The
      // copy also outlives any wait in Route.
      TRule rule = r;
      if (r.count > 0 && --r.count == 0) rules.erase(it);
      DelayMs = rule.delayMs;
      GapMs = rule.gapMs;
      Hold = rule.hold;
      Lose = rule.lose;
      // The delays, the hold and the loss are already handed over at this point, so a rule without
      // an answer still shapes the protocol's one.
      if (!rule.answers) return false;
      // False lets the protocol's handler run and make its change; Route then puts this rule's
      // answer in its place.
      if (rule.made) {
        After = rule;
        return false;
      }
      return Answer(rule, res);
    }
    return false;
  }

  // The answer a rule gives in place of the protocol's.
  static bool Answer(const TRule& rule, httplib::Response& res) {
    if (rule.drop) {
      res.status = 200;
      // Promises 1000 bytes and gives up before the first one, so the client sees a proper head
      // and then a broken connection.
      res.set_content_provider(1000, "text/xml", [](size_t, size_t, httplib::DataSink&) { return false; });
      return true;
    }
    if (rule.trickleMs > 0) {
      // A server that keeps the connection alive with a byte now and
      // then: no stall limit ever sees it stand still.
      res.status = rule.status;
      // Without a body of its own the rule sends 1000 characters, so with trickle=100 the answer
      // takes about 100 seconds. The provider runs after the rule is gone and therefore keeps
      // copies.
      const std::string body = rule.body.empty() ? std::string(1000, 'x') : rule.body;
      const int ms = rule.trickleMs;
      res.set_content_provider(body.size(), rule.type, [body, ms](size_t offset, size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // One byte per call; the library calls again with the next offset until the announced size
        // is reached.
        return sink.write(body.data() + offset, 1);
      });
      return true;
    }
    res.status = rule.status;
    if (!rule.location.empty()) res.set_header("Location", rule.location);
    if (!rule.errors.empty()) {
      std::vector<std::string> texts;
      size_t start = 0, bar;
      // A bar separates the messages: "A|B" gives A and B.
      while ((bar = rule.errors.find('|', start)) != std::string::npos) {
        texts.push_back(rule.errors.substr(start, bar - start));
        start = bar + 1;
      }
      // The piece after the last bar, or the whole text when there is no bar.
      texts.push_back(rule.errors.substr(start));
      Errors(res, texts, rule.status);
    } else {
      res.set_content(rule.body, rule.type);
    }
    return true;
  }

  std::string AddRule(const std::string& query) { return AddRule(RuleFields(query)); }
  // The fields of a rule's query text. The library's query parser keeps only
  // the text after a value's last "=", which would cut a body such as
  // <?xml version="1.0"?>; here a value is everything after its field's first
  // "=", then URL-decoded.
  static httplib::Params RuleFields(const std::string& query) {
    httplib::Params params;
    size_t start = 0;
    // The start ends up one past the size, which is why the test allows equality. For
    // "path=/meta&status=500" the pairs begin at 0 and 11; the next start is 22, beyond the size
    // of 21, and the loop ends.
    while (start <= query.size()) {
      size_t amp = query.find('&', start);
      if (amp == std::string::npos) amp = query.size();
      const std::string pair = query.substr(start, amp - start);
      if (!pair.empty()) {
        const size_t eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        // Decoding comes after the splitting, so an encoded ampersand or equals sign inside a
        // value stays part of that value. A plus sign becomes a space.
        params.emplace(httplib::detail::decode_url(key, true), httplib::detail::decode_url(value, true));
      }
      start = amp + 1;
    }
    return params;
  }
  // Returns empty text when the rule was stored, otherwise the reason it was refused; a refused
  // rule leaves the list unchanged. The caller holds the lock.
  std::string AddRule(const httplib::Params& params) {
    TRule r;
    for (const auto& [k, v] : params) {
      if (k == "path")
        r.path = v;
      else if (k == "method")
        r.method = v;
      else if (k == "count")
        r.count = std::atoi(v.c_str());
      else if (k == "skip")
        r.skip = std::atoi(v.c_str());
      else if (k == "status")
        r.status = std::atoi(v.c_str());
      else if (k == "errors")
        r.errors = v;
      else if (k == "location")
        r.location = v;
      else if (k == "body")
        r.body = v;
      else if (k == "type")
        r.type = v;
      else if (k == "drop")
        r.drop = v == "1";
      else if (k == "delay")
        r.delayMs = std::atoi(v.c_str());
      else if (k == "gap")
        r.gapMs = std::atoi(v.c_str());
      else if (k == "trickle")
        r.trickleMs = std::atoi(v.c_str());
      else if (k == "hold")
        r.hold = v;
      else if (k == "lose" && (v == "cut" || v == "stall"))
        r.lose = v;
      else if (k == "made")
        r.made = v == "1";
      else
        return "unknown rule field: " + k;
      // These fields choose or shape a request without describing an answer. So path=/meta with
      // delay=200 only slows the protocol down, while status=500 added to it makes the rule answer
      // by itself.
      if (k != "path" && k != "method" && k != "count" && k != "skip" && k != "delay" && k != "gap" && k != "hold" &&
          k != "lose" && k != "made")
        r.answers = true;
    }
    if (r.path.empty()) return "a rule needs a path";
    // A count of 0 would pass ApplyRule without being counted down and so act for ever. A count
    // that is not a number reads as 0 and is refused here too.
    if (r.count == 0) return "a rule needs a count other than 0";
    rules.push_back(r);
    return {};
  }

  using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Every protocol address: log, then a rule, then the protocol's answer.
  httplib::Server::Handler Route(THandler handler) {
    // The returned handler keeps its own copy of the protocol's handler, since it outlives the
    // registration.
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock<std::mutex> guard(lock);
      Log(req);
      int delayMs = 0, gapMs = 0;
      std::string hold, lose;
      std::optional<TRule> after;
      // The rule is used up when the request arrives, before any waiting, so a second request
      // during the wait already meets the next rule.
      const bool answered = ApplyRule(req, res, delayMs, gapMs, hold, lose, after);
      // Other requests go on meanwhile (the control address among them).
      if (!hold.empty()) releasedChanged.wait(guard, [&] { return stopping || released.count(hold) > 0; });
      if (delayMs > 0) {
        // The sleep must not keep the lock, or one delayed answer would stop the whole server.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        guard.lock();
      }
      // Runs after the hold and the delay, so the protocol answers from the state as it is by
      // then, including changes made by other requests in the meantime.
      if (!answered) handler(req, res);
      if (after) {
        // What the protocol answered is replaced, headers and all.
        res = httplib::Response();
        Answer(*after, res);
      }
      // Applies to what the protocol made, or to the answer of a "made" rule that replaced it; a
      // rule that answered directly is left whole.
      if (!answered && !lose.empty()) LoseAnswer(res, lose == "stall");
      // Comes last because it takes over the finished body. An answer that is already streamed,
      // such as a lost one, is left as it is.
      if (gapMs > 0) HoldBodyBack(res, gapMs);
    };
  }

  // The head of the answer goes out at once, its body `gapMs` later: a
  // server that is slow but never stands still for longer than that.
  static void HoldBodyBack(httplib::Response& res, int gapMs) {
    if (res.content_provider_) return;  // an answer made to misbehave already
    // Copied for the provider, which runs when the response is written, after this function has
    // returned.
    const std::string body = res.body;
    const std::string type =
        res.get_header_value("Content-Type").empty() ? "text/xml" : res.get_header_value("Content-Type");
    res.body.clear();
    res.set_content_provider(body.size(), type, [body, gapMs](size_t offset, size_t, httplib::DataSink& sink) {
      // Only the first call waits. If the library asks again for a remainder, that goes out
      // without another pause.
      if (offset == 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
      return sink.write(body.data() + offset, body.size() - offset);
    });
  }

  // Sends the first half of the answer made, then closes the connection or
  // (stall) sends nothing more until the next request reaches the server
  // (the client has given up by then), the server stops, or a minute has
  // passed.
  void LoseAnswer(httplib::Response& res, bool stall) {
    // An empty answer is given 200 spaces, so that there is a first half to send: 100 bytes of the
    // 200 announced.
    const std::string body = res.body.empty() ? std::string(200, ' ') : res.body;
    const std::string type = res.get_header_value("Content-Type").empty() ? "text/xml"
                                                                           : res.get_header_value("Content-Type");
    res.body.clear();
    res.set_content_provider(body.size(), type, [this, body, stall](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0 && !sink.write(body.data(), body.size() / 2)) return false;
      if (stall) {
        // The provider runs while the response is being written, after Route has let go of the
        // lock, so taking it here does not block on itself.
        std::unique_lock<std::mutex> guard(lock);
        // Counted from this moment: the request being answered is already included, so only a
        // later one ends the wait.
        const uint64_t seen = requestsSeen;
        releasedChanged.wait_for(guard, std::chrono::seconds(60), [&] { return stopping || requestsSeen != seen; });
      }
      // Reporting failure makes the library close the connection short of the announced size.
      return false;
    });
  }

  // Registration order matters: the library takes the first pattern that matches, so the catch-all
  // addresses have to stay last.
  void SetUpRoutes() {
    auto& s = *server;
    s.set_tcp_nodelay(true);  // small answers go out at once, not after the peer's delayed ACK
    // Keeps the library from closing a connection after a number of requests in the middle of a
    // test.
    s.set_keep_alive_max_count(1000000);
    s.set_keep_alive_timeout(30);
    // Runs ahead of all routes, the control addresses included, which Route's log does not cover.
    // The lock must be free again before the route's handler asks for it.
    s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      {
        std::lock_guard<std::mutex> guard(lock);
        ++requestsSeen;
      }
      releasedChanged.notify_all();
      return httplib::Server::HandlerResponse::Unhandled;
    });

    // --- control ---
    s.Get("/_control/log", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(lock);
      std::string json = "[";
      for (size_t i = 0; i < log.size(); ++i) json += (i ? ",\n" : "") + log[i];
      res.set_content(json + "]", "application/json");
    });
    // Forgets what tests added, and signs everybody out by dropping tokens and sessions. Users and
    // groups are not filled in again, so changes to them remain. An answer being held goes on
    // waiting for its release.
    s.Get("/_control/reset", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(lock);
      rules.clear();
      released.clear();
      log.clear();
      tokens.clear();
      sessions.clear();
      version = options.version;
      res.set_content("ok", "text/plain");
    });
    s.Get("/_control/release", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The name is stored under the lock, so a waiting answer cannot check for it and fall
        // asleep between the change and the signal.
        std::lock_guard<std::mutex> guard(lock);
        released.insert(req.get_param_value("name"));
      }
      releasedChanged.notify_all();
      res.set_content("ok", "text/plain");
    });
    s.Get("/_control/version", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(lock);
      version = req.get_param_value("v");
      res.set_content("ok", "text/plain");
    });
    s.Get("/_control/rule", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(lock);
      // Reads the raw target instead of the parsed fields, because RuleFields has to see the text
      // before the library's parser has cut it.
      const size_t q = req.target.find('?');
      const std::string error = AddRule(q == std::string::npos ? std::string() : req.target.substr(q + 1));
      res.status = error.empty() ? 200 : 400;
      res.set_content(error.empty() ? "ok" : error, "text/plain");
    });
    // Unlike the other control addresses, echo goes through Route, so it is logged and rules can
    // be tried on it.
    s.Get("/_control/echo", Route([](const httplib::Request&, httplib::Response& res) { Xml(res, "<ok>1</ok>"); }));
    s.Post("/_control/echo", Route([](const httplib::Request& req, httplib::Response& res) {
             Xml(res, "<size>" + std::to_string(req.body.size()) + "</size>");
           }));
    // Counts the body piece by piece without keeping it, so a very large upload costs no memory
    // here. It bypasses Route: no log entry, no rules.
    s.Post("/_control/sink", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
      size_t total = 0;
      reader([&](const char*, size_t length) {
        total += length;
        return true;
      });
      Xml(res, "<size>" + std::to_string(total) + "</size>");
    });

    // --- protocol ---
    s.Get("/meta", Route([this](const httplib::Request&, httplib::Response& res) {
            Xml(res, "<uid>" + uid + "</uid><name>" + XmlEscape(name) + "</name><version>" + XmlEscape(version) +
                         "</version>" +
                         (options.postMaxSize > 0
                              ? "<post_max_size>" + std::to_string(options.postMaxSize) + "</post_max_size>"
                              : std::string()));
          }));
    s.Post("/users/get_token", Route([this](const httplib::Request& req, httplib::Response& res) {
             const std::string login = req.get_param_value("User[login]");
             const std::string password = req.get_param_value("User[password]");
             for (const auto& u : users) {
               if (u.login != login || u.deleted) continue;
               // A wrong password leaves the loop and ends in the same answer as an unknown login.
               if (Bcrypt(FoldAscii(password), u.privateHash) != u.privateHash) break;
               const std::string token = RandomHex(20);
               // Tokens add up: an earlier one of the same user stays valid until end_session or a
               // reset.
               tokens[token] = u.id;
               res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<token>" + token + "</token>",
                               "text/xml; charset=utf-8");
               return;
             }
             Errors(res, {"Invalid login or password."}, 401);
           }));
    s.Get("/users/self", Route([this](const httplib::Request& req, httplib::Response& res) {
            const TUserRec* u = FindUser(SignedInUser(req));
            if (!u) return NotLoggedIn(res);
            Xml(res, UserXml(*u));
          }));
    s.Get("/users/login", Route([this](const httplib::Request& req, httplib::Response& res) {
            std::string sid = SessionId(req);
            // An id the server does not know, such as one from before a reset, is replaced by a
            // new one and not taken over.
            if (sid.empty() || !sessions.count(sid)) {
              sid = RandomHex(16);
              res.set_header("Set-Cookie", "qov_session=" + sid + "; Path=/; HttpOnly");
            }
            TSession& session = sessions[sid];
            if (req.get_param_value("logout") == "true") session.userId = 0;
            // A new nonce with each call makes the one handed out before it useless.
            session.nonce = RandomHex(12);
            Xml(res, "<nounce>" + session.nonce + "</nounce>");
          }));
    s.Post("/users/login", Route([this](const httplib::Request& req, httplib::Response& res) {
             auto it = sessions.find(SessionId(req));
             if (it == sessions.end() || it->second.nonce.empty()) return Errors(res, {"No sign-in was started."});
             TSession& session = it->second;
             const std::string nonce = ElementText(req.body, "nounce");
             const std::string pwd = ElementText(req.body, "pwd");
             // A missing id reads as 0, which belongs to none of the seeded users.
             const TUserRec* u = FindUser(std::atoi(ElementText(req.body, "id").c_str()));
             // The client proves that it knows the password by sending the MD5 of the full private
             // hash followed by the nonce. The password itself is not in the request.
             const bool ok = u && !u->deleted && nonce == session.nonce && pwd == Md5UpperHex(u->privateHash + nonce);
             // Cleared before the result is looked at, so a failed attempt uses it up too and the
             // client has to fetch another.
             session.nonce.clear();  // a nonce answers one sign-in only
             if (!ok) return Errors(res, {"Invalid login or password."});
             session.userId = u->id;
             Xml(res, UserXml(*u));
           }));
    // Ends the token and the cookie session that came with the request, and answers ok even when
    // there was neither.
    s.Get("/users/end_session", Route([this](const httplib::Request& req, httplib::Response& res) {
            std::string auth = req.get_header_value("Authorization");
            if (auth.rfind("Token:", 0) == 0) {
              auth = auth.substr(6);
              while (!auth.empty() && auth.front() == ' ') auth.erase(0, 1);
              tokens.erase(auth);
            }
            sessions.erase(SessionId(req));
            Xml(res, "<ok>1</ok>");
          }));
    s.Post("/uploads", Route([this](const httplib::Request& req, httplib::Response& res) {
             // A streamed post that needs a signed-in session, as uploads do.
             if (!Guard(req, res, kSignedIn)) return;
             Xml(res, "<size>" + std::to_string(req.body.size()) + "</size>");
           }));

    // Users, groups, revisions, reasons, presets and routes.
    TServiceHost host;
    // The route objects work on the same users and groups as this class, through pointers. They
    // stay good because the members live as long as the routes do.
    host.users = &users;
    host.groups = &groups;
    host.serverUid = uid;
    host.serverName = name;
    host.lock = &lock;
    host.signedInUser = [this](const httplib::Request& req) { return SignedInUser(req); };
    host.guard = [this](const httplib::Request& req, httplib::Response& res, int right) {
      return Guard(req, res, right);
    };
    // Hashes in the same way as SeedData, so the new password works for both kinds of sign-in at
    // once. Tokens and sessions already given out stay valid.
    host.setPassword = [this](TUserRec& u, const std::string& password) {
      u.password = password;
      u.publicHash = Bcrypt(FoldAscii(password), NewSettings(options.bcryptCost));
      u.privateHash = Bcrypt(FoldAscii(password), NewSettings(options.bcryptCost));
    };
    host.route = [this](THandler handler) { return Route(std::move(handler)); };
    // partRoutes does not exist yet at this point. The lambda looks at it only when called, so the
    // service routes must not ask for a part while they are being registered.
    host.findPart = [this](int id, std::string& measurementType) {
      return partRoutes->FindPart(id, measurementType);
    };
    services = std::make_unique<TServiceRoutes>(std::move(host));
    services->Register(s);

    // Products, parts, welds, bonds, images and hot spots.
    TPartsHost partsHost;
    partsHost.lock = &lock;
    partsHost.signedInUser = [this](const httplib::Request& req) { return SignedInUser(req); };
    partsHost.guard = [this](const httplib::Request& req, httplib::Response& res, int right) {
      return Guard(req, res, right);
    };
    partsHost.route = [this](THandler handler) { return Route(std::move(handler)); };
    // The reverse link: parts ask the service routes for route data and tell them about deleted
    // locations, so that route items do not outlive the location they point to.
    partsHost.appendRouteIndexes = [this](int partId, pugi::xml_node part) {
      return services->AppendRouteIndexes(partId, part);
    };
    partsHost.routeItemCount = [this](int locationId, bool bond) { return services->RouteItemCount(locationId, bond); };
    partsHost.locationDeleted = [this](int locationId, bool bond) { services->RemoveLocationItems(locationId, bond); };
    partRoutes = std::make_unique<TPartRoutes>(std::move(partsHost));
    partRoutes->Register(s);

    // Inspection uploads.
    TInspectionsHost inspectionsHost;
    inspectionsHost.lock = &lock;
    inspectionsHost.guard = [this](const httplib::Request& req, httplib::Response& res, int right) {
      return Guard(req, res, right);
    };
    inspectionsHost.route = [this](THandler handler) { return Route(std::move(handler)); };
    inspectionRoutes = std::make_unique<TInspectionRoutes>(std::move(inspectionsHost));
    inspectionRoutes->Register(s);

    // The search over groups, parts, welds, bonds and users; its root is "search".
    s.Get("/search", Route([this](const httplib::Request& req, httplib::Response& res) {
            if (!Guard(req, res, kAnyone)) return;
            pugi::xml_document doc;
            pugi::xml_node root = doc.append_child("search");
            const std::string query = req.get_param_value("q");
            // Parts are searched with the text as typed; the folded copy below is for the user
            // names only.
            partRoutes->AppendMatches(query, root);
            std::string q = query;
            // The cast to unsigned matters: tolower is undefined for negative values, which bytes
            // of UTF-8 text can be in a plain char.
            for (auto& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const auto& u : users) {
              std::string text = u.name;
              for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
              // An empty query would be found in any name, so it is ruled out explicitly. The
              // query "INES" is folded to "ines" and finds Ines Inspector.
              if (u.deleted || q.empty() || text.find(q) == std::string::npos) continue;
              pugi::xml_node x = root.append_child("match");
              Add(x, "type", "User");
              Add(x, "id", u.id);
              Add(x, "parent_id", -1);
              Add(x, "text", u.name);
            }
            std::ostringstream out;
            // Written without a declaration because the next line puts its own in front.
            doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
            res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + out.str(), "text/xml; charset=utf-8");
          }));

    // Every other address: rules (redirect targets) or not found.
    auto notFound = Route([](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
    });
    s.Get(".*", notFound);
    s.Post(".*", notFound);
    s.Delete(".*", notFound);
  }
};

// The order counts: SeedData reads the options, and SetUpRoutes needs the server object and hands
// out pointers to the data.
TTestServer::TTestServer(const TServerOptions& options) : FImpl(std::make_unique<TImpl>()) {
  FImpl->options = options;
  FImpl->version = options.version;
  if (!options.certFile.empty() && !options.keyFile.empty()) {
    auto ssl = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (options.tlsMaxVersion == "1.1") {
      // OpenSSL refuses TLS 1.1 at its higher security levels, so the level goes down first. With
      // minimum and maximum equal, the server then speaks that version alone.
      SSL_CTX_set_security_level(ssl->ssl_context(), 0);
      SSL_CTX_set_min_proto_version(ssl->ssl_context(), TLS1_1_VERSION);
      SSL_CTX_set_max_proto_version(ssl->ssl_context(), TLS1_1_VERSION);
    } else if (options.tlsMaxVersion == "1.2") {
      // Only the upper limit is set; the lower one stays at the library's default.
      SSL_CTX_set_max_proto_version(ssl->ssl_context(), TLS1_2_VERSION);
    }
    FImpl->server = std::move(ssl);
  } else {
    FImpl->server = std::make_unique<httplib::Server>();
  }
  FImpl->SeedData();
  FImpl->SetUpRoutes();
}

// Defined here, where TImpl is complete, because the unique_ptr needs the full type to delete it.
TTestServer::~TTestServer() = default;

// The entry point for callers outside a request, so it takes the lock that the inner AddRule
// expects.
std::string TTestServer::AddRule(const std::string& query) {
  std::lock_guard<std::mutex> guard(FImpl->lock);
  return FImpl->AddRule(query);
}

// Returns the port in use, or a negative number on failure. Port 0 lets the system choose a free
// one, so callers must use the result and not the option.
int TTestServer::Bind() {
  if (FImpl->options.port == 0) return FImpl->server->bind_to_any_port(FImpl->options.host);
  return FImpl->server->bind_to_port(FImpl->options.host, FImpl->options.port) ? FImpl->options.port : -1;
}

// Needs a successful Bind and blocks its thread until Stop is called from another one.
void TTestServer::Listen() { FImpl->server->listen_after_bind(); }

void TTestServer::Stop() {
  {
    std::lock_guard<std::mutex> guard(FImpl->lock);
    // Set before the server is stopped: an answer still held or stalled would otherwise keep its
    // worker thread, and with it the end of Listen, waiting.
    FImpl->stopping = true;
  }
  FImpl->releasedChanged.notify_all();
  FImpl->server->stop();
}

}  // namespace qov
