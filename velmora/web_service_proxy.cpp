/*
 * Asks the platform for the proxy that applies to a URL, logs the outcome and cuts the answer down
 * to one server and port. Failure, no proxy and an override all return the same empty setting, so
 * only the log tells them apart.
 */
#include "velmora/web_service_proxy.h"

#include "libs/typs/eventlog.h"
#include "platform/net/net_proxy.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_format.h"

namespace velmora {

using namespace platform::rtl;

namespace {
constexpr char16_t kSource[] = u"auto-proxy";
}

TProxySetting ParseProxyText(StringView text) {
  TProxySetting result;
  const size_t semicolon = text.find(u';');
  // Without a ";" the find yields npos and the whole text is kept; "a:8080;b:3128" leaves
  // "a:8080".
  const StringView first = text.substr(0, semicolon);
  const size_t colon = first.find(u':');
  if (colon == StringView::npos) {
    result.Server = Trim(first);
    result.Port = result.Server.empty() ? 0 : 80;
    return result;
  }
  result.Server = Trim(first.substr(0, colon));
  // A port that is not a number becomes 0, not 80, while the server stays set.
  result.Port = StrToIntDef(Trim(first.substr(colon + 1)), 0);
  return result;
}

TProxySetting GetAutoProxy(StringView url, bool ignoreAutoProxy) {
  String proxy, error;
  if (!platform::net::DiscoverProxyForUrl(url, proxy, error)) {
    typs::WriteLogEntry(typs::llDebug, kSource, u"Automatic proxy discovery failed: " + error,
                        Format(u"config url: %s", {String(url)}));
    return {};
  }
  if (proxy.empty()) return {};
  // Tested only after discovery, so the log can name the proxy being passed over.
  if (ignoreAutoProxy) {
    typs::WriteLogEntry(typs::llInfo, kSource, u"Proxy server overridden ", proxy);
    return {};
  }
  typs::WriteLogEntry(typs::llInfo, kSource, u"Using proxy server.", proxy);
  return ParseProxyText(proxy);
}

}  // namespace velmora
