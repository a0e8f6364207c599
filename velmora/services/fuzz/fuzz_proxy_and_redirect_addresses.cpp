// Feeds arbitrary text to the readers of addresses that come from outside:
// proxy texts (from the environment or the desktop's settings), redirect
// targets (from the server's Location header) and their masking for the
// log. Nothing may crash, and a masked address keeps no user information.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/net_http.h"
#include "velmora/services/web_service_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::rtl;
  const String text = Utf8ToString(std::string(reinterpret_cast<const char*>(data), size));
  velmora::ParseProxyText(text);
  // Masking leaves no "@" before the end of an item's address.
  const String masked = platform::net::MaskUserInfo(text);
  const size_t start = masked.find(u"://") == String::npos ? 0 : masked.find(u"://") + 3;
  const String authority = masked.substr(start, masked.find_first_of(u"/?#", start) - start);
  if (authority.find(u'@') != String::npos && authority.rfind(u"***@", 0) != 0) __builtin_trap();
  platform::net::TUrlParts parts;
  if (platform::net::ParseHttpUrl(text, parts) && (parts.Port <= 0 || parts.Port > 65535)) __builtin_trap();
  platform::net::HostOfUrl(text);
  platform::net::StripUserInfo(text);
  platform::net::MaskUserInfo(text);
  return 0;
}
