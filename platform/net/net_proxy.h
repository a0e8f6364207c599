// Automatic proxy discovery for an address, through libproxy (environment
// variables, the desktop's proxy settings, auto-configuration scripts and
// WPAD), in place of the system's per-user Internet proxy configuration.
#pragma once

#include "platform/rtl/rtl_string.h"

namespace platform::net {

// The proxies for `url` as "host:port" items joined by ";" (the form the
// connection code splits), empty for a direct connection. Only HTTP
// proxies are listed: the client speaks to no other kind. Answers False
// when discovery itself could not run; `errorText` then says why.
// libproxy is opened on the first call; without it the answer is False.
bool DiscoverProxyForUrl(platform::rtl::StringView url, platform::rtl::String& proxy, platform::rtl::String& errorText);

// Tests only: the next discovery opens libproxy from `fileName` (its soname
// by default). Not while another thread discovers.
void SetProxyLibraryForTesting(const char* fileName);

}  // namespace platform::net
