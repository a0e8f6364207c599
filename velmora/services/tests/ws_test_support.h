// The service tests run against the test data server in a process of its
// own, signed in as its administrator, with the program's folders in a
// temporary folder. Requests() gives what the client sent since the last
// ClearLog(), without the control requests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "libs/common/xml_reader.h"
#include "platform/net/tests/net_test_support.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"

namespace velmora::test {

struct TLoggedRequest {
  std::string method, path, query, body;
  // The request document; empty when the body was empty.
  std::unique_ptr<common::TXmlDocument> Doc() const {
    if (body.empty()) return nullptr;
    return common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(body));
  }
};

// The names of an element's child elements, in order, joined by blanks.
inline std::string ChildNames(const common::TXmlNode* node) {
  std::string names;
  for (const common::TXmlNode* child : node->ChildNodes) {
    if (!child->CanHaveChildren()) continue;
    if (!names.empty()) names += ' ';
    names += platform::rtl::StringToUtf8(child->GetName());
  }
  return names;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FServer = std::make_unique<qov::TTestServerProcess>();
    FClient = std::make_unique<TWSInstance>(platform::rtl::Str(FServer->Base()), true, 0);
    SetWebService(FClient.get());
    ASSERT_TRUE(FClient->LoginToWebService(u"admin", u"admin"));
    ClearLog();
  }
  void TearDown() override {
    SetWebService(nullptr);
    FClient.reset();
    FServer.reset();
  }

  std::string Control(const std::string& pathAndQuery) { return nettest::Control(*FServer, pathAndQuery); }
  // A rule of the test server, given as "path=/x&status=403&body=<a>b c</a>".
  void Rule(const std::string& query) { ASSERT_EQ(Control("/_control/rule?" + nettest::EncodeQuery(query)), "ok"); }
  void ClearLog() { FLogStart = nettest::Log(*FServer).size(); }

  std::vector<TLoggedRequest> Requests() {
    const nlohmann::json log = nettest::Log(*FServer);
    std::vector<TLoggedRequest> result;
    for (size_t i = FLogStart; i < log.size(); ++i) {
      const auto& e = log[i];
      result.push_back({e["method"], e["path"], e["query"], e["body"]});
    }
    return result;
  }
  // The one request the last call made.
  TLoggedRequest OnlyRequest() {
    auto requests = Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? TLoggedRequest{} : requests.back();
  }

  std::unique_ptr<qov::TTestServerProcess> FServer;
  std::unique_ptr<TWSInstance> FClient;
  size_t FLogStart = 0;
};

// The message of the exception E that `f` raises.
template <typename E, typename F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return platform::rtl::StringToUtf8(e.Message());
  }
  return "(nothing raised)";
}

}  // namespace velmora::test
