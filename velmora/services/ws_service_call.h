// The calling pattern that every data-server service follows: one request
// through the global client; a refusal of a change raises the service's own
// exception with the server's error text.
#pragma once

#include <memory>

#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"

namespace velmora {

inline TWSInstance& Client() { return *GetWebService(); }

template <typename E>
IWSResponsePtr SendOrRaise(THttpVerb verb, StringView url, const IWSRequestPtr& request) {
  IWSResponsePtr response;
  if (!Client().SendRequest(verb, url, request, response)) {
    // The server's own words are the message; the event log keeps the
    // change they refused and the whole answer.
    E error(TWSInstance::GetErrorText(response));
    error.SetDetails(Client().RefusalDetails(response));
    throw error;
  }
  return response;
}

template <typename E>
IWSResponsePtr PostOrRaise(StringView url, const IWSRequestPtr& request) {
  return SendOrRaise<E>(httpPOST, url, request);
}

}  // namespace velmora
