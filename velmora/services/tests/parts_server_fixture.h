// A test data server process with a signed-in client as the program's
// global client, for the tests of the part, location and image services.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "libs/typs/environment.h"
#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"

namespace velmora::testing {

class TPartsServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void TearDown() override {
    SetWebService(nullptr);
    FClient.reset();
    FServer.reset();
    std::filesystem::remove_all(FCache);
  }

  void Start(std::vector<std::string> args) {
    SetWebService(nullptr);
    FClient.reset();
    FServer = std::make_unique<qov::TTestServerProcess>(std::move(args));
    FClient = std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(FServer->Base()), true, 0);
    ASSERT_TRUE(FClient->LoginToWebService(u"inspector", u"Weld4ever"));
    SetWebService(FClient.get());
    FCache = std::filesystem::path(::testing::TempDir()) / ("velmora-parts-cache-" + std::to_string(getpid()));
    typs::CacheFolder = platform::rtl::Utf8ToString(FCache.string() + "/");
  }

  // A control address of the test server (not part of the protocol).
  std::string Control(const std::string& pathAndQuery) {
    return qov::ControlGet(FServer->Port(), pathAndQuery);
  }
  // The requests the server received so far, as "METHOD /path?query".
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const auto& r : nlohmann::json::parse(Control("/_control/log"))) {
      const std::string query = r["query"];
      out.push_back(std::string(r["method"]) + " " + std::string(r["path"]) + (query.empty() ? "" : "?" + query));
    }
    return out;
  }
  // The bodies of the requests to that path.
  std::vector<std::string> BodiesOf(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : nlohmann::json::parse(Control("/_control/log")))
      if (r["path"] == path) out.push_back(r["body"]);
    return out;
  }

  std::unique_ptr<qov::TTestServerProcess> FServer;
  std::unique_ptr<TWSInstance> FClient;
  std::filesystem::path FCache;
};

}  // namespace velmora::testing
