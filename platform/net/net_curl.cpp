#include "platform/net/net_curl.h"

#include "platform/net/net_http.h"

#include <mutex>

#include "platform/rtl/rtl_dynlib.h"

namespace platform::net {

namespace {

struct TCurlLoader {
  TLibCurl Api;
  platform::rtl::TLazyLibrary Library{
      "libcurl.so.4",
      "the data server cannot be reached",
      {platform::rtl::LazySymbol("curl_global_init", Api.GlobalInit),
       platform::rtl::LazySymbol("curl_version", Api.Version), platform::rtl::LazySymbol("curl_free", Api.Free),
       platform::rtl::LazySymbol("curl_easy_init", Api.EasyInit),
       platform::rtl::LazySymbol("curl_easy_cleanup", Api.EasyCleanup),
       platform::rtl::LazySymbol("curl_easy_setopt", Api.EasySetopt),
       platform::rtl::LazySymbol("curl_easy_getinfo", Api.EasyGetinfo),
       platform::rtl::LazySymbol("curl_multi_init", Api.MultiInit),
       platform::rtl::LazySymbol("curl_multi_cleanup", Api.MultiCleanup),
       platform::rtl::LazySymbol("curl_multi_add_handle", Api.MultiAddHandle),
       platform::rtl::LazySymbol("curl_multi_remove_handle", Api.MultiRemoveHandle),
       platform::rtl::LazySymbol("curl_multi_perform", Api.MultiPerform),
       platform::rtl::LazySymbol("curl_multi_poll", Api.MultiPoll),
       platform::rtl::LazySymbol("curl_multi_info_read", Api.MultiInfoRead),
       platform::rtl::LazySymbol("curl_easy_strerror", Api.EasyStrerror),
       platform::rtl::LazySymbol("curl_easy_escape", Api.EasyEscape),
       platform::rtl::LazySymbol("curl_slist_append", Api.SlistAppend),
       platform::rtl::LazySymbol("curl_slist_free_all", Api.SlistFreeAll),
       platform::rtl::LazySymbol("curl_url", Api.Url), platform::rtl::LazySymbol("curl_url_set", Api.UrlSet),
       platform::rtl::LazySymbol("curl_url_get", Api.UrlGet),
       platform::rtl::LazySymbol("curl_url_cleanup", Api.UrlCleanup)}};
  std::once_flag GlobalInitOnce;
};

TCurlLoader& CurlLoader() {
  static TCurlLoader loader;
  return loader;
}

}  // namespace

const TLibCurl* LoadCurl(std::string* errorText) {
  TCurlLoader& l = CurlLoader();
  if (!l.Library.Load()) {
    if (errorText) *errorText = l.Library.ErrorText();
    return nullptr;
  }
  // Once per process, before the first handle, as libcurl asks.
  std::call_once(l.GlobalInitOnce, [&l] { l.Api.GlobalInit(CURL_GLOBAL_DEFAULT); });
  return &l.Api;
}

void SetHttpLibraryForTesting(const char* fileName) { CurlLoader().Library.SetFileNameForTesting(fileName); }

}  // namespace platform::net
