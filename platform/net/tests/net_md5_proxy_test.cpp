#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/net/net_md5.h"
#include "platform/net/net_proxy.h"
#include "platform/rtl/rtl_exception.h"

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
// A file's digest is read in blocks: the same as md5sum's for files that
// end inside a block, on its edge and past it; a missing file raises.
TEST(MD5FileHashAsHex, AgreesWithMd5sum) {
  const std::string path = ::testing::TempDir() + "md5-file-" + std::to_string(::getpid());
  for (const size_t size : {size_t{0}, size_t{5}, size_t{1} << 20, (size_t{3} << 20) + 7}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 977);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    std::string sum;
    if (FILE* f = popen(("md5sum '" + path + "'").c_str(), "r")) {
      char buf[64] = {0};
      if (fgets(buf, sizeof buf, f)) sum.assign(buf, 32);
      pclose(f);
    }
    for (char& c : sum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(MD5FileHashAsHex(platform::rtl::Utf8ToString(path)), platform::rtl::Utf8ToString(sum)) << size;
  }
  std::remove(path.c_str());
  EXPECT_THROW(MD5FileHashAsHex(platform::rtl::Utf8ToString(path)), platform::rtl::EFOpenError);
}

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

TEST(DiscoverProxyForUrl, WithoutLibproxyTheAnswerSaysSoAndTheConnectionGoesDirect) {
  setenv("http_proxy", "http://proxy.example:3128", 1);
  SetProxyLibraryForTesting("libvelmora-no-such-proxy.so.1");
  String proxy = u"stale", error;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(DiscoverProxyForUrl(u"http://data.example/meta", proxy, error));
    EXPECT_EQ(proxy, u"");
    EXPECT_NE(StringToUtf8(error).find("libvelmora-no-such-proxy.so.1"), std::string::npos) << StringToUtf8(error);
  }
  // Back to the real library: discovery works again once it is found.
  SetProxyLibraryForTesting("libproxy.so.1");
  ASSERT_TRUE(DiscoverProxyForUrl(u"http://data.example/meta", proxy, error)) << StringToUtf8(error);
  EXPECT_EQ(proxy, u"proxy.example:3128");
  unsetenv("http_proxy");
}
