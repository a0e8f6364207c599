#include "platform/net/net_proxy.h"

#include <proxy.h>

#include <memory>
#include <string>

namespace platform::net {

using namespace platform::rtl;

bool DiscoverProxyForUrl(StringView url, String& proxy, String& errorText) {
  proxy.clear();
  errorText.clear();
  std::unique_ptr<pxProxyFactory, decltype(&px_proxy_factory_free)> factory(px_proxy_factory_new(),
                                                                            &px_proxy_factory_free);
  if (!factory) {
    errorText = Str("libproxy could not start");
    return false;
  }
  const std::string u = StringToUtf8(url);
  char** list = px_proxy_factory_get_proxies(factory.get(), u.c_str());
  if (!list) {
    errorText = Str("libproxy found no answer for the address");
    return false;
  }
  std::string joined;
  for (char** p = list; *p; ++p) {
    std::string item = *p;
    if (item.rfind("http://", 0) != 0) continue;  // direct://, socks://... are not for this client
    item = item.substr(7);
    while (!item.empty() && item.back() == '/') item.pop_back();
    if (item.empty()) continue;
    if (!joined.empty()) joined += ';';
    joined += item;
  }
  px_proxy_factory_free_proxies(list);
  proxy = Utf8ToString(joined);
  return true;
}

}  // namespace platform::net
