/*
 * Checks how server and port are taken from a proxy text and how GetAutoProxy finds a proxy
 * through the environment. The second test sets http_proxy, asks with and without the override,
 * and reads the log entry each call leaves.
 */
#include "velmora/services/web_service_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "velmora/services/tests/ws_client_test_support.h"

using namespace velmora;
using namespace platform::rtl;

namespace {

TEST(ParseProxyText, SplitsServerAndPort) {
  struct Case {
    const char16_t* text;
    const char16_t* server;
    int32_t port;
  } cases[] = {
      {u"proxy.example:3128", u"proxy.example", 3128},
      {u"proxy.example:3128;backup.example:8080", u"proxy.example", 3128},
      {u"bare-host", u"bare-host", 80},
      {u"bare-host;other:1", u"bare-host", 80},
      {u"host:notaport", u"host", 0},
      {u"", u"", 0},
  };
  for (const auto& c : cases) {
    // Only the entry before the first semicolon counts. A missing port becomes 80, but one that is
    // not a number becomes 0.
    const TProxySetting s = ParseProxyText(c.text);
    EXPECT_EQ(s.Server, c.server) << StringToUtf8(c.text);
    EXPECT_EQ(s.Port, c.port) << StringToUtf8(c.text);
  }
}

// libproxy reads the proxy variables of the environment when there are no
// desktop settings, as on a build machine.
class AutoProxyTest : public velmora::test::ClientTest {
 protected:
  void SetUp() override {}  // no client needed
  // The variable belongs to the whole process and would otherwise reach later tests; TearDown also
  // runs after a failed check.
  void TearDown() override { unsetenv("http_proxy"); }
};

TEST_F(AutoProxyTest, DiscoveredProxyIsUsedOrLoggedAndIgnored) {
  setenv("http_proxy", "http://proxy.example:3128", 1);
  // An exception list inherited from the machine could hide the proxy.
  unsetenv("no_proxy");
  TProxySetting s = GetAutoProxy(u"http://data.example", false);
  EXPECT_EQ(s.Server, u"proxy.example");
  EXPECT_EQ(s.Port, 3128);
  typs::TLogEntry entry = LastLogEntry(u"auto-proxy");
  EXPECT_EQ(entry.Message, u"Using proxy server.");
  EXPECT_EQ(entry.Details, u"proxy.example:3128");

  s = GetAutoProxy(u"http://data.example", true);
  EXPECT_EQ(s.Server, u"");
  entry = LastLogEntry(u"auto-proxy");
  EXPECT_EQ(entry.Message, u"Proxy server overridden ");
  EXPECT_EQ(entry.Details, u"proxy.example:3128");

  unsetenv("http_proxy");
  EXPECT_EQ(GetAutoProxy(u"http://data.example", false).Server, u"");
}

}  // namespace
