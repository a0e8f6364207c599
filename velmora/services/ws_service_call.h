// The calling pattern that every data-server service follows: one request
// through the global client; a refusal of a change raises the service's own
// exception naming the change and saying the server's answer.
#pragma once

#include <memory>
#include <type_traits>

#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"

namespace velmora {

inline TWSInstance& Client() { return *GetWebService(); }

template <typename E>
IWSResponsePtr SendOrRaise(THttpVerb verb, StringView url, const IWSRequestPtr& request) {
  IWSResponsePtr response;
  if (!Client().SendRequest(verb, url, request, response)) {
    // The message names the change refused and says the server's answer;
    // the event log keeps the change and the whole answer.
    E error(Client().RefusalMessage(response));
    error.SetDetails(Client().RefusalDetails(response));
    if constexpr (std::is_base_of_v<EUpdateFailed, E>) {
      // A refusal that is no document of the server (a gateway's page)
      // has no text of its own: the message stands for it.
      try {
        error.SetServerText(TWSInstance::GetErrorText(response));
      } catch (const EBadResponse&) {
      }
    }
    throw error;
  }
  return response;
}

template <typename E>
IWSResponsePtr PostOrRaise(StringView url, const IWSRequestPtr& request) {
  return SendOrRaise<E>(httpPOST, url, request);
}

}  // namespace velmora
