/*
 * Sends one GET per call through a short-lived HTTP client on loopback.
 */
#include "tools/qov-test-server/qov_test_control.h"

#include <httplib.h>

namespace qov {

std::optional<std::string> FetchBody(int port, const std::string& pathAndQuery, const THeaders& headers) {
  httplib::Client c("127.0.0.1", port);
  httplib::Headers h;
  for (const auto& [name, value] : headers) h.emplace(name, value);
  auto res = c.Get(pathAndQuery, h);
  // An error status is still an answer and gives its body.
  if (!res) return std::nullopt;
  return res->body;
}

}  // namespace qov
