/*
 * Finds the web proxy for a URL and turns its text form into server, port and credentials.
 * GetAutoProxy drives the rest: loopback hosts return before discovery runs, a discovered text
 * goes through MaskProxyText for the log, and ParseProxyText reads its first item. An empty Server
 * in the result means a direct connection.
 */
#include "velmora/services/web_service_proxy.h"

#include "libs/typs/eventlog.h"
#include "platform/net/net_http.h"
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
  StringView item = text.substr(0, text.find(u';'));
  const size_t scheme = item.find(u"://");
  if (scheme != StringView::npos) item = item.substr(scheme + 3);
  item = item.substr(0, item.find_first_of(u"/?#"));
  // The last @ ends the user information and the first colon splits it, so bob:a:b@c@host:8080
  // gives user bob, password a:b@c and port 8080.
  const size_t at = item.rfind(u'@');
  if (at != StringView::npos) {
    const StringView userInfo = item.substr(0, at);
    const size_t colon = userInfo.find(u':');
    result.Username = String(userInfo.substr(0, colon));
    if (colon != StringView::npos) result.Password = String(userInfo.substr(colon + 1));
    item = item.substr(at + 1);
  }
  size_t portColon;
  if (!item.empty() && item.front() == u'[') {
    // The port colon is searched from the closing bracket on, as the colons inside an IPv6 address
    // would match first: [::1]:3128 gives server [::1], brackets kept, and port 3128.
    const size_t close = item.find(u']');
    portColon = close == StringView::npos ? StringView::npos : item.find(u':', close);
    result.Server = Trim(item.substr(0, close == StringView::npos ? StringView::npos : close + 1));
  } else {
    portColon = item.find(u':');
    result.Server = Trim(item.substr(0, portColon));
  }
  // Without a host the whole setting is dropped, credentials included.
  if (result.Server.empty()) return {};
  result.Port = portColon == StringView::npos ? 80 : StrToIntDef(Trim(item.substr(portColon + 1)), 0);
  return result;
}

String MaskProxyText(StringView text) {
  String masked;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u';', start);
    // start is 0 for the first item only, so separators land between items and empty items keep
    // their place.
    if (start > 0) masked += u';';
    masked += platform::net::MaskUserInfo(text.substr(start, end == StringView::npos ? StringView::npos : end - start));
    if (end == StringView::npos) return masked;
    start = end + 1;
  }
}

TProxySetting GetAutoProxy(StringView url, bool ignoreAutoProxy) {
  String proxy, error;
  // This machine is reached directly: a proxy would see what is sent to it.
  const String host = platform::net::HostOfUrl(url);
  if (!host.empty() && platform::net::IsLoopbackHost(host)) return {};
  if (!platform::net::DiscoverProxyForUrl(url, proxy, error)) {
    typs::WriteLogEntry(typs::llDebug, kSource, u"Automatic proxy discovery failed: " + error,
                        Format(u"config url: %s", {String(url)}));
    return {};
  }
  if (proxy.empty()) return {};
  if (ignoreAutoProxy) {
    typs::WriteLogEntry(typs::llInfo, kSource, u"Proxy server overridden ", MaskProxyText(proxy));
    return {};
  }
  typs::WriteLogEntry(typs::llInfo, kSource, u"Using proxy server.", MaskProxyText(proxy));
  return ParseProxyText(proxy);
}

}  // namespace velmora
