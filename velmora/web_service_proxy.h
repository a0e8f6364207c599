// The proxy for the data server's address, found automatically (log
// source "auto-proxy").
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace velmora {

struct TProxySetting {
  platform::rtl::String Server;  // empty: no proxy
  int32_t Port = 0;
};

// Discovers the proxy for `url`; with `ignoreAutoProxy` a discovered proxy
// is logged and not used. A failed discovery only logs.
TProxySetting GetAutoProxy(platform::rtl::StringView url, bool ignoreAutoProxy);

// Splits a proxy text "host:port" (several joined by ";"): the server is the
// text before the first ":", the port the number after it up to the first
// ";". A host without a port gets port 80, the HTTP default.
TProxySetting ParseProxyText(platform::rtl::StringView text);

}  // namespace velmora
