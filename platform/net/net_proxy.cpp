/*
 * Asks libproxy which proxies apply to an address and reduces the answer to its HTTP entries,
 * joined by semicolons. The library is loaded on demand into one shared table, while each
 * discovery creates and frees its own factory. False comes with an error text; True with an empty
 * list means no HTTP proxy was offered.
 */
#include "platform/net/net_proxy.h"

#include <proxy.h>

#include <memory>
#include <string>

#include "platform/rtl/rtl_dynlib.h"

namespace platform::net {

using namespace platform::rtl;

namespace {

// libproxy (and what it loads for the desktop's settings) is opened on the
// first discovery, when a connection is made, not at start.
struct TLibProxy {
  decltype(&px_proxy_factory_new) FactoryNew = nullptr;
  decltype(&px_proxy_factory_free) FactoryFree = nullptr;
  decltype(&px_proxy_factory_get_proxies) GetProxies = nullptr;
  decltype(&px_proxy_factory_free_proxies) FreeProxies = nullptr;
  TLazyLibrary Library{"libproxy.so.1", "proxies are not discovered: connections go direct",
                       {LazySymbol("px_proxy_factory_new", FactoryNew), LazySymbol("px_proxy_factory_free", FactoryFree),
                        LazySymbol("px_proxy_factory_get_proxies", GetProxies),
                        LazySymbol("px_proxy_factory_free_proxies", FreeProxies)}};
};

TLibProxy& LibProxy() {
  static TLibProxy loader;
  return loader;
}

}  // namespace

bool DiscoverProxyForUrl(StringView url, String& proxy, String& errorText) {
  proxy.clear();
  errorText.clear();
  TLibProxy& px = LibProxy();
  if (!px.Library.Load()) {
    errorText = Str("libproxy is not available: ") + Utf8ToString(px.Library.ErrorText());
    return false;
  }
  // Must follow a successful Load, since both the constructor and the deleter are loaded pointers.
  // The factory is then freed on every return.
  std::unique_ptr<pxProxyFactory, decltype(&px_proxy_factory_free)> factory(px.FactoryNew(), px.FactoryFree);
  if (!factory) {
    errorText = Str("libproxy could not start");
    return false;
  }
  const std::string u = StringToUtf8(url);
  char** list = px.GetProxies(factory.get(), u.c_str());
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
  // The entries were copied into `joined`, so the array can go back to libproxy.
  px.FreeProxies(list);
  proxy = Utf8ToString(joined);
  return true;
}

void SetProxyLibraryForTesting(const char* fileName) { LibProxy().Library.SetFileNameForTesting(fileName); }

}  // namespace platform::net
