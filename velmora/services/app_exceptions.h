// The failures of the data layer. The shell treats EWebServiceError and its
// descendants specially: it logs them, shows a not-authorised message for
// ENotAuthorized, or reconnects.
#pragma once

#include "platform/rtl/rtl_exception.h"

namespace velmora {

using platform::rtl::Exception;

VELMORA_DECLARE_EXCEPTION(EBaseError, Exception)
VELMORA_DECLARE_EXCEPTION(EWebServiceError, EBaseError)
VELMORA_DECLARE_EXCEPTION(EBadResponse, EWebServiceError)    // an answer that is not XML
VELMORA_DECLARE_EXCEPTION(ENotLoggedIn, EWebServiceError)    // status 302
VELMORA_DECLARE_EXCEPTION(ENotAuthorized, EWebServiceError)  // status 401
VELMORA_DECLARE_EXCEPTION(ENotFound, EWebServiceError)       // status 404
// A call on a sign-in the window has given up (it asked for a new
// connection): the call was not sent.
VELMORA_DECLARE_EXCEPTION(ESessionGivenUp, EWebServiceError)
// A request redirected more often than the client follows, or one that no
// connection attempt was allowed for: failures of the exchange itself that
// must not read as an empty answer.
VELMORA_DECLARE_EXCEPTION(ETooManyRedirects, EWebServiceError)
VELMORA_DECLARE_EXCEPTION(ENoConnectionAttempt, EWebServiceError)
// A redirect to another host, from https to http, or to an address that is
// not one: the client does not follow it.
VELMORA_DECLARE_EXCEPTION(ERedirectRefused, EWebServiceError)
// The server's meta document was refused: the client has no identity for it.
VELMORA_DECLARE_EXCEPTION(EProbeFailed, EWebServiceError)
// The whole of a request that changes data reached the server, but its
// answer was lost (cut off, stalled, unreadable): the change may have been
// made. The message names the change and the transport's failure.
VELMORA_DECLARE_EXCEPTION(EAnswerLost, EWebServiceError)
// The server took a request that changes data and answered, but with
// nothing the program can read (an empty body, a gateway's web page, a
// body of another type): the change may have been made. The message names
// the change; the whole answer is in the details.
class EAnswerUnreadable : public EWebServiceError {
 public:
  using EWebServiceError::EWebServiceError;
  // Why the answer could not be read, in words ("it was empty"), for a
  // caller that says the failure in words of its own.
  const platform::rtl::String& Reason() const { return FReason; }
  void SetReason(platform::rtl::String reason) { FReason = std::move(reason); }

 private:
  platform::rtl::String FReason;
};
// A change the server refused. The message names the change and says the
// server's answer; the server's own text alone is kept for a caller that
// names the records itself (the rows of an import it lists as refused).
class EUpdateFailed : public EWebServiceError {
 public:
  using EWebServiceError::EWebServiceError;
  // The server's own text, the message when none was kept.
  const platform::rtl::String& ServerText() const { return FServerText.empty() ? Message() : FServerText; }
  void SetServerText(platform::rtl::String text) { FServerText = std::move(text); }

 private:
  platform::rtl::String FServerText;
};
VELMORA_DECLARE_EXCEPTION(ELocationUpdateFailed, EUpdateFailed)
VELMORA_DECLARE_EXCEPTION(EBondUpdateFailed, ELocationUpdateFailed)
VELMORA_DECLARE_EXCEPTION(EWeldUpdateFailed, ELocationUpdateFailed)
VELMORA_DECLARE_EXCEPTION(EWeldColumnUpdateFailed, EUpdateFailed)
VELMORA_DECLARE_EXCEPTION(EWeldCategoryUpdateFailed, EUpdateFailed)

}  // namespace velmora
