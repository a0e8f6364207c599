// The XML answers and request reading that every service of the test data
// server shares.
#pragma once

#include <httplib.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace qov {

using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// An answer document with its root "response".
struct TAnswer {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("response");
};

inline void Send(httplib::Response& res, TAnswer& answer, int status = 200) {
  std::ostringstream out;
  answer.doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  res.status = status;
  res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + out.str(), "text/xml; charset=utf-8");
}

// A refusal: 403 with the server's error texts.
inline void RefuseAll(httplib::Response& res, const std::vector<std::string>& texts) {
  TAnswer answer;
  pugi::xml_node errors = answer.root.append_child("errors");
  for (const auto& t : texts) errors.append_child("error").text() = t.c_str();
  Send(res, answer, 403);
}
inline void Refuse(httplib::Response& res, const std::string& text) { RefuseAll(res, {text}); }

// A missing entity: 404 with the server's error text.
inline void NotFound(httplib::Response& res, const std::string& text) {
  TAnswer answer;
  answer.root.append_child("errors").append_child("error").text() = text.c_str();
  Send(res, answer, 404);
}

inline void Ok(httplib::Response& res) {
  TAnswer answer;
  answer.root.append_child("ok").text() = "1";
  Send(res, answer);
}

inline void NotLoggedIn(httplib::Response& res) {
  res.status = 302;
  res.set_header("Location", "/users/login");
  res.set_content("Not logged in", "text/plain");
}

// Who may call an address: anyone (reads; unless the server is started to
// require sign-in for everything), any signed-in user, or the members of a
// user group (group 3 and the built-in administrator pass every test).
constexpr int kAnyone = 0;
constexpr int kSignedIn = -1;
// Answers True when the request may go on; otherwise it has answered 302
// (nobody signed in) or 401 (the user lacks the right).
using TGuard = std::function<bool(const httplib::Request&, httplib::Response&, int right)>;

inline void Add(pugi::xml_node parent, const char* name, const std::string& text) {
  parent.append_child(name).text() = text.c_str();
}
inline void Add(pugi::xml_node parent, const char* name, long long value) { parent.append_child(name).text() = value; }

// The request document; an empty document when the body is not XML.
struct TRequestDoc {
  explicit TRequestDoc(const std::string& body) { ok = doc.load_buffer(body.data(), body.size()); }
  pugi::xml_node Root() const { return doc.child("request"); }
  pugi::xml_document doc;
  bool ok = false;
};

inline std::string Text(pugi::xml_node node, const char* name) { return node.child(name).text().as_string(); }
inline int Int(pugi::xml_node node, const char* name, int def = 0) { return node.child(name).text().as_int(def); }
inline bool Has(pugi::xml_node node, const char* name) { return bool(node.child(name)); }
// The id captured by a route's pattern.
inline int IdOf(const httplib::Request& req) { return std::atoi(req.matches[1].str().c_str()); }

inline std::string NowText() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace qov
