// The proxy for the data server's address, found automatically (log
// source "auto-proxy").
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace velmora {

struct TProxySetting {
  platform::rtl::String Server;  // empty: no proxy
  int32_t Port = 0;
  platform::rtl::String Username, Password;  // from user information; never logged
};

// Discovers the proxy for `url`; with `ignoreAutoProxy` a discovered proxy
// is logged and not used. A failed discovery only logs.
TProxySetting GetAutoProxy(platform::rtl::StringView url, bool ignoreAutoProxy);

// Reads the first of the proxies of a text (several joined by ";") as an
// address: an optional scheme prefix ("http://"), optional user information
// ("user:password@"), the host (IPv6 in brackets) and the port. A host
// without a port gets port 80, the HTTP default; a port that is not a
// number gives 0. The address of this machine (a loopback host) is left
// alone by discovery: it is always reached directly.
TProxySetting ParseProxyText(platform::rtl::StringView text);

// A proxy text as it may be logged: user information masked in each item.
platform::rtl::String MaskProxyText(platform::rtl::StringView text);

}  // namespace velmora
