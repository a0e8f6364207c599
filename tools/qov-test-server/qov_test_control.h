// Control calls from tests to a running test data server: its control
// addresses ("/_control/...") and plain GETs outside the client under test.
// Compiled once into a small library, so that the HTTP library behind it is
// not compiled again by every test unit that asks the server something.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qov {

using THeaders = std::vector<std::pair<std::string, std::string>>;

// The body of a GET on 127.0.0.1:`port`, made on a connection of its own so
// that the client under test keeps its state; none when no answer came.
// `headers` are sent as they are (name, value).
std::optional<std::string> FetchBody(int port, const std::string& pathAndQuery, const THeaders& headers = {});

// The same, with empty text when no answer came.
inline std::string ControlGet(int port, const std::string& pathAndQuery, const THeaders& headers = {}) {
  return FetchBody(port, pathAndQuery, headers).value_or(std::string());
}

}  // namespace qov
