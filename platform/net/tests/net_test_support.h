// Helpers of the client tests: control requests to the test data server
// and its request log.
#pragma once

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/net/net_http.h"
#include "tools/qov-test-server/qov_test_server_process.h"

namespace nettest {

// A control request on a client of its own, so that the client under test
// keeps its state.
inline std::string Control(const qov::TTestServerProcess& server, const std::string& pathAndQuery) {
  platform::net::TIdHTTP http;
  return platform::rtl::StringToUtf8(http.Get(platform::rtl::Str(server.Base() + pathAndQuery)));
}

inline nlohmann::json Log(const qov::TTestServerProcess& server) {
  return nlohmann::json::parse(Control(server, "/_control/log"));
}

// The query of a control request: what may not stand in one as it is
// percent-encoded.
inline std::string EncodeQuery(const std::string& query) {
  std::string out;
  for (unsigned char c : query) {
    if (std::isalnum(c) || std::string_view("-_.~=&/").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace nettest
