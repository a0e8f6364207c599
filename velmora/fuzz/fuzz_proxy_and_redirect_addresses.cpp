// Feeds arbitrary text to the readers of addresses that come from outside:
// proxy texts (from the environment or the desktop's settings), redirect
// targets (from the server's Location header) and their masking for the
// log. Nothing may crash, and a masked text never keeps a user's password.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/net_http.h"
#include "velmora/web_service_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::rtl;
  const String text = Utf8ToString(std::string(reinterpret_cast<const char*>(data), size));
  const velmora::TProxySetting proxy = velmora::ParseProxyText(text);
  if (!proxy.Password.empty() && proxy.Password.size() > 3 &&
      velmora::MaskProxyText(text).find(u":" + proxy.Password + u"@") != String::npos)
    __builtin_trap();
  platform::net::TUrlParts parts;
  if (platform::net::ParseHttpUrl(text, parts) && (parts.Port <= 0 || parts.Port > 65535)) __builtin_trap();
  platform::net::HostOfUrl(text);
  platform::net::StripUserInfo(text);
  platform::net::MaskUserInfo(text);
  return 0;
}
