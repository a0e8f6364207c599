#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/net/net_md5.h"
#include "platform/net/net_proxy.h"

using namespace platform::net;
using namespace platform::rtl;

TEST(MD5HashAsHex, Rfc1321Vectors) {
  EXPECT_EQ(MD5HashAsHex(""), u"D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(MD5HashAsHex("abc"), u"900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(MD5HashAsHex("message digest"), u"F96B697D7CB7938D525A2F31AAF161D0");
  EXPECT_EQ(MD5HashAsHex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            u"57EDF4A22BE3C955AC49DA2E2107B67A");
}

// libproxy reads the proxy variables of the environment when no desktop
// settings are present, as on a build machine.
TEST(DiscoverProxyForUrl, FindsTheConfiguredHttpProxy) {
  setenv("http_proxy", "http://proxy.example:3128", 1);
  unsetenv("no_proxy");
  String proxy, error;
  ASSERT_TRUE(DiscoverProxyForUrl(u"http://data.example/meta", proxy, error)) << StringToUtf8(error);
  EXPECT_EQ(proxy, u"proxy.example:3128");
  unsetenv("http_proxy");
  ASSERT_TRUE(DiscoverProxyForUrl(u"http://data.example/meta", proxy, error));
  EXPECT_EQ(proxy, u"");
}
