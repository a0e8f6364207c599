// libcurl, opened on the first connection instead of at program start: the
// library and the two dozen it brings (TLS, Kerberos, LDAP, SSH, HTTP/2...)
// are not needed until the program talks to its server, which comes after
// its window is shown. Only the transport's own sources include this.
#pragma once

#include <curl/curl.h>

#include <string>

namespace platform::net {

// The functions of libcurl the transport calls, resolved together.
struct TLibCurl {
  decltype(&curl_global_init) GlobalInit = nullptr;
  decltype(&curl_version) Version = nullptr;
  decltype(&curl_free) Free = nullptr;
  decltype(&curl_easy_init) EasyInit = nullptr;
  decltype(&curl_easy_cleanup) EasyCleanup = nullptr;
  decltype(&curl_easy_setopt) EasySetopt = nullptr;
  decltype(&curl_easy_getinfo) EasyGetinfo = nullptr;
  decltype(&curl_multi_init) MultiInit = nullptr;
  decltype(&curl_multi_cleanup) MultiCleanup = nullptr;
  decltype(&curl_multi_add_handle) MultiAddHandle = nullptr;
  decltype(&curl_multi_remove_handle) MultiRemoveHandle = nullptr;
  decltype(&curl_multi_perform) MultiPerform = nullptr;
  decltype(&curl_multi_poll) MultiPoll = nullptr;
  decltype(&curl_multi_info_read) MultiInfoRead = nullptr;
  decltype(&curl_easy_strerror) EasyStrerror = nullptr;
  decltype(&curl_easy_escape) EasyEscape = nullptr;
  decltype(&curl_slist_append) SlistAppend = nullptr;
  decltype(&curl_slist_free_all) SlistFreeAll = nullptr;
  decltype(&curl_url) Url = nullptr;
  decltype(&curl_url_set) UrlSet = nullptr;
  decltype(&curl_url_get) UrlGet = nullptr;
  decltype(&curl_url_cleanup) UrlCleanup = nullptr;
};

// The loaded library, its global state initialised once; nullptr when it
// cannot be opened, with `errorText` (when given) saying which library is
// missing and why. From any thread.
const TLibCurl* LoadCurl(std::string* errorText = nullptr);

}  // namespace platform::net
