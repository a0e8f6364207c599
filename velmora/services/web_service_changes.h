// What a request that changes data does, in words a user recognises
// ("adding the new weld “W12”", "deleting bonds 7, 9"): said when the
// answer to such a request is lost, so that the user knows which change
// to check before repeating it.
#pragma once

#include "platform/rtl/rtl_string.h"
#include "velmora/services/web_service.h"

namespace velmora {

// The change that `verb` on `path` (the address below the server's base:
// controller, then action and id, then the query) with `request` asks
// for; empty for a read and for sign-in calls, which change no record.
String DescribeChange(THttpVerb verb, StringView path, const IWSRequest* request);

}  // namespace velmora
