// Helpers of the client tests: control requests to the test data server
// and its request log.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace nettest
