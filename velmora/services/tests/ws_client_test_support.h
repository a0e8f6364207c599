// A test data server per test suite, a fresh client per test, and the event
// log in a temporary file so that tests can read what the client logged.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "libs/typs/eventlog.h"
#include "platform/net/tests/net_test_support.h"
#include "velmora/services/web_service.h"

namespace velmora::test {

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FServer = new qov::TTestServerProcess();
    FLogDir = std::filesystem::temp_directory_path() / ("velmora-ws-" + std::to_string(getpid()));
    std::filesystem::create_directories(FLogDir);
    typs::OpenEventLog((FLogDir / "system-log.db3").string());
  }
  static void TearDownTestSuite() {
    typs::CloseEventLog();
    std::filesystem::remove_all(FLogDir);
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override {
    Control("/_control/reset");
    FClient = std::make_unique<TWSInstance>(platform::rtl::Str(FServer->Base()), true, 0);
    FLogStart = nettest::Log(*FServer).size();
  }

  static std::string Control(const std::string& pathAndQuery) { return nettest::Control(*FServer, pathAndQuery); }
  static void Rule(const std::string& query) { ASSERT_EQ(Control("/_control/rule?" + query), "ok"); }
  // The requests since the client was made (its meta probe excluded).
  nlohmann::json Requests() const {
    const nlohmann::json log = nettest::Log(*FServer);
    nlohmann::json result = nlohmann::json::array();
    for (size_t i = FLogStart; i < log.size(); ++i) result.push_back(log[i]);
    return result;
  }
  static platform::rtl::String Base(const std::string& host = "127.0.0.1") {
    return platform::rtl::Str(FServer->Base("http", host));
  }
  // The newest event-log entry of a source, or an empty one.
  static typs::TLogEntry LastLogEntry(platform::rtl::StringView source) {
    typs::TLogEntries entries;
    typs::QueryLogEntries(1, typs::llDebug, source, 0, 0, entries);
    return entries.empty() ? typs::TLogEntry{} : entries.front();
  }

  static qov::TTestServerProcess* FServer;
  static std::filesystem::path FLogDir;
  std::unique_ptr<TWSInstance> FClient;
  size_t FLogStart = 0;
};

inline qov::TTestServerProcess* ClientTest::FServer = nullptr;
inline std::filesystem::path ClientTest::FLogDir;

}  // namespace velmora::test
