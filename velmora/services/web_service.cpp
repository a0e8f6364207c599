#include "velmora/services/web_service.h"

#include <algorithm>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_blocked_call.h"
#include "platform/rtl/rtl_classname.h"
#include "platform/rtl/rtl_format.h"
#include "velmora/services/web_service_changes.h"
#include "velmora/services/web_service_proxy.h"

namespace velmora {

using namespace platform::rtl;
using common::TXmlDocument;
using common::TXmlNode;
using platform::net::EIdException;
using platform::net::EIdHTTPProtocolException;
using platform::net::EIdSocketError;

namespace {

constexpr char16_t kNotUnderstood[] = u"Did not understand the server's response.";

// A GUID with or without braces; the default for an empty text.
TGUID ParseGuid(const String& text, const TGUID& defaultValue) {
  if (text.empty()) return defaultValue;
  return StringToGUID(text.front() == u'{' ? text : u"{" + text + u"}");
}

// A bad body is logged by its start only: it may be huge.
constexpr size_t kLoggedBodyChars = 4096;

String BodyForLog(const String& body) {
  if (body.size() <= kLoggedBodyChars) return body;
  return body.substr(0, kLoggedBodyChars) + u"\u2026 (" + IntToStr(static_cast<int64_t>(body.size())) + u" characters)";
}

[[noreturn]] void RaiseNotUnderstood(const String& body) {
  typs::WriteLogEntry(typs::llWarn, u"DATA", kNotUnderstood, BodyForLog(body));
  throw EBadResponse(typs::TranslateKey(kNotUnderstood));
}

// A token with line breaks or other control characters would add headers
// of its own to every later request.
bool IsSafeToken(const RawByteString& token) {
  for (unsigned char c : token)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The path of an address, from the "/" after its authority on.
String PathOfUrl(StringView url) {
  const size_t scheme = url.find(u"://");
  const size_t slash = url.find(u'/', scheme == StringView::npos ? 0 : scheme + 3);
  return slash == StringView::npos ? String() : String(url.substr(slash));
}

std::unique_ptr<TXmlDocument> ParseResponse(const String& body) {
  try {
    return common::TXmlReader::LoadXmlFromBuffer(body);
  } catch (const common::EXmlException&) {
    RaiseNotUnderstood(body);
  }
}

// The document of a body, none when it is not XML (nothing is logged).
std::unique_ptr<TXmlDocument> TryParse(const String& body) {
  if (body.empty()) return nullptr;
  try {
    return common::TXmlReader::LoadXmlFromBuffer(body);
  } catch (const common::EXmlException&) {
    return nullptr;
  }
}

// The event log keeps the whole answer (its start when it is long).
String AnswerDetails(const String& statusLine, const String& body) { return statusLine + u"\r\n" + BodyForLog(body); }

// The statuses by which a server refuses a name and password: not
// authorised, forbidden, and this protocol's "not signed in".
bool IsCredentialsRefused(int32_t code) { return code == 401 || code == 403 || code == 302; }

String SignInAnswerMessage(const String& answer) {
  return typs::TranslateKeyFmt(u"[server-error]Signing in failed: %s", {answer});
}

// A redirect's `location` names another address (scheme, host or port)
// than `asked`, the address the request went to. The data server's own
// "not signed in" (302) leads to a page of its own; a network that wants
// a sign-in of its own (a captive portal) answers every request with a
// redirect to its login page elsewhere.
bool LeadsElsewhere(StringView asked, const String& location) {
  const String target = Trim(location);
  if (target.empty() || (StartsStr(u"/", target) && !StartsStr(u"//", target))) return false;
  platform::net::TUrlParts from, to;
  if (!platform::net::ParseHttpUrl(asked, from)) return false;
  const String absolute = StartsStr(u"//", target) ? from.Scheme + u":" + target : target;
  // Not an address at all: no more than the server's own answer.
  if (!platform::net::ParseHttpUrl(absolute, to)) return false;
  return to.Scheme != from.Scheme || !SameText(to.Host, from.Host) || to.Port != from.Port;
}

// Words that begin a sentence (the translations keep them in lower case
// so that a message can also say them after its change).
String Sentence(String words) {
  if (!words.empty() && words.front() >= u'a' && words.front() <= u'z') words.front() = words.front() - u'a' + u'A';
  return words + u".";
}

// A sentence said after a change's name.
String AfterColon(String sentence) {
  if (sentence.size() > 1 && sentence[0] >= u'A' && sentence[0] <= u'Z' && !(sentence[1] >= u'A' && sentence[1] <= u'Z'))
    sentence.front() = sentence.front() - u'A' + u'a';
  return sentence;
}

// A redirect elsewhere in words, with the answer as it came ("302 Found").
String RedirectedElsewhereWords(const String& location, int32_t code, const String& statusLine) {
  return typs::TranslateKeyFmt(
      u"[server-error]the request was answered with a redirect (%s) to %s, another address than the data "
      u"server's, and the redirect was not followed. The network may need a sign-in of its own: open that "
      u"address in a web browser",
      {ServerAnswerWords(code, statusLine, String()), platform::net::MaskUserInfo(location)});
}

// The whole answer of a redirect: its status line, its target and its body.
String RedirectDetails(const String& statusLine, const String& location, const String& body) {
  return AnswerDetails(statusLine + u"\r\nLocation: " + platform::net::MaskUserInfo(location), body);
}

}  // namespace

// ---------------------------------------------------------------- TwsHttp

String TwsHttp::DeleteWithResponse(StringView url) { return Cp1252ToString(Delete(url)); }

// ---------------------------------------------------------------- TWSRequest

TWSRequest::TWSRequest() : TWSRequest(std::make_unique<TXmlDocument>(u"request")) {}

TWSRequest::TWSRequest(std::unique_ptr<TXmlDocument> data) : FXmlDoc(std::move(data)) {
  FActiveNode = FXmlDoc->GetRootNode();
}

std::shared_ptr<TWSRequest> TWSRequest::CreateWrapped(std::unique_ptr<TXmlDocument> data) {
  VELMORA_ASSERT(data, "TWSRequest: Create AData is unassigned");
  data->WrapRoot(u"request");
  return std::shared_ptr<TWSRequest>(new TWSRequest(std::move(data)));
}

std::shared_ptr<TWSRequest> TWSRequest::CreateRaw(std::unique_ptr<TXmlDocument> data) {
  VELMORA_ASSERT(data, "TWSRequest: Create AData is unassigned");
  return std::shared_ptr<TWSRequest>(new TWSRequest(std::move(data)));
}

void TWSRequest::AddValue(StringView name, int32_t value) { common::AddChildInteger(FActiveNode, name, value); }
void TWSRequest::AddValue(StringView name, StringView value) { common::AddChildText(FActiveNode, name, value); }
void TWSRequest::AddValue(StringView name, const TGUID& value) { common::AddChildGuid(FActiveNode, name, value); }

TXmlNode* TWSRequest::AddNode(StringView name) {
  FActiveNode = new TXmlNode(FXmlDoc->GetRootNode(), name);
  return FActiveNode;
}

String TWSRequest::GetAsString() { return Utf8ToString(FXmlDoc->GetAsString()); }

// ---------------------------------------------------------------- TWSResponse

bool IWSResponse::HasHeader(StringView name) const {
  const TIdHeaderList* headers = GetHeaders();
  if (!headers) return false;
  for (int i = 0; i < headers->Count(); ++i)
    if (SameText(headers->Names(i), name)) return true;
  return false;
}

String IWSResponse::GetHeaderValue(StringView name) const {
  const TIdHeaderList* headers = GetHeaders();
  return headers ? headers->Values(name) : String();
}

TWSResponse::TWSResponse(String response, const TIdHeaderList* headers, std::unique_ptr<common::TXmlDocument> parsed)
    : FText(std::move(response)), FXmlDoc(std::move(parsed)), FHasHeaders(headers != nullptr) {
  if (headers) FHeaders = *headers;
}

TXmlDocument* TWSResponse::GetXmlDoc() {
  if (!FXmlDoc) FXmlDoc = ParseResponse(FText);
  return FXmlDoc.get();
}

int32_t TWSResponse::ReadValue(StringView path, int32_t defaultValue) {
  return common::GetChildInteger(GetXmlDoc()->GetRootNode(), path, defaultValue);
}

String TWSResponse::ReadValue(StringView path, StringView defaultValue) {
  return common::GetChildString(GetXmlDoc()->GetRootNode(), path, defaultValue);
}

TGUID TWSResponse::ReadValue(StringView path, const TGUID& defaultValue) {
  String text;
  if (!common::TryGetChildText(GetXmlDoc()->GetRootNode(), path, text)) return defaultValue;
  return ParseGuid(text, defaultValue);
}

bool TWSResponse::ReadValue(StringView path, bool defaultValue) {
  return common::GetChildBoolean(GetXmlDoc()->GetRootNode(), path, defaultValue);
}

// ---------------------------------------------------------------- TWSInstance

TWSInstance::TWSInstance(StringView url, bool ignoreAutoProxy, int32_t connectTimeout, const TWSLimits& limits,
                         bool probe)
    : FRecordNames(std::make_unique<TRecordNames>()) {
  ApplyLimits(limits);
  FMaxRedirects = 3;
  FHttp = std::make_unique<TwsHttp>();
  FHttp->OnWorkBegin = [this](platform::net::TWorkMode, int64_t countMax) { work_max = countMax; };
  FHttp->OnWork = [this](platform::net::TWorkMode, int64_t count) {
    if (work_callback) work_callback(work_max, count);
  };
  if (connectTimeout != 0) FHttp->ConnectTimeout = connectTimeout;
  FIndyVersion = platform::net::TIdHTTP::LibraryVersion();
  FUrl = CleanUrl(url, false);
  FUserId = 0;
  FIgnoreAutoProxy = ignoreAutoProxy;
  FIsLoginRequired = false;
  FGivenUrl = String(url);
  SetUpTransport();
  if (probe) Probe();
}

void TWSInstance::Probe() {
  try {
    ReadMeta();
  } catch (const platform::net::EIdInvalidAddress&) {
    // Named as the person gave it, not as the request's address, which
    // carries a scheme and a resource the person did not type.
    throw platform::net::EIdInvalidAddress(u"Invalid address: " + FGivenUrl);
  } catch (const ENotFound& e) {
    // No data server at that address: nothing another user deleted.
    EProbeFailed error(e.Message());
    error.SetDetails(e.Details());
    throw error;
  }
}

TWSInstance::~TWSInstance() = default;

void TWSInstance::SetUpTransport() {
  FHttp->AllowCookies = true;
  const TProxySetting proxy = GetAutoProxy(FUrl, FIgnoreAutoProxy);
  FHttp->ProxyParams.ProxyServer = proxy.Server;
  FHttp->ProxyParams.ProxyPort = proxy.Port;
  FHttp->ProxyParams.ProxyUsername = proxy.Username;
  FHttp->ProxyParams.ProxyPassword = proxy.Password;
  if (StartsStr(u"https://", FUrl))
    FHttp->SetIOHandler(std::make_unique<platform::net::TIdSSLIOHandlerSocketOpenSSL>());
  if (!FHttp->ProxyParams.ProxyServer.empty() && FHttp->IOHandler()) FHttp->ProtocolVersion = platform::net::pv1_0;
  FSocketRetryMax = 3;
}

void TWSInstance::ReadMeta() {
  FSupportedActions = {{u"meta", u"index"}};
  IWSResponsePtr response;
  // A refusal leaves the client without the server's identity, which the
  // caches and the sticks are keyed by: the probe failed.
  if (!SendRequest(httpGET, BuildUrl(u"meta"), nullptr, response))
    throw EProbeFailed(typs::TranslateKeyFmt(u"[server-error]The server refused to describe itself: %s",
                                             {GetErrorText(response)}));
  FId = response->ReadValue(u"uid", TGUID{});
  FServerName = response->ReadValue(u"name", u"");
  FVersion = response->ReadValue(u"version", u"");
  // The largest request body the server takes, in bytes; 0 when it names none.
  FPostMaxSize = std::max(0, response->ReadValue(u"post_max_size", 0));
}

String TWSInstance::CleanUrl(StringView url, bool stripResource) {
  String text = Trim(url);
  if (text.empty()) return text;
  if (!StartsText(u"http://", text) && !StartsText(u"https://", text)) text = u"http://" + text;
  // scheme "://" authority rest; the authority ends at "/", "?" or "#".
  const size_t schemeEnd = text.find(u"://") + 3;
  size_t authorityEnd = text.find_first_of(u"/?#", schemeEnd);
  if (authorityEnd == String::npos) authorityEnd = text.size();
  const String authority = text.substr(schemeEnd, authorityEnd - schemeEnd);
  // User information keeps its case; the host is lowered; a port is kept
  // only when it is all digits (otherwise it belongs to the rest, unchanged).
  const size_t at = authority.rfind(u'@');
  const size_t hostStart = at == String::npos ? 0 : at + 1;
  size_t portColon = String::npos;
  if (hostStart < authority.size() && authority[hostStart] == u'[') {
    const size_t close = authority.find(u']', hostStart);
    if (close != String::npos && close + 1 < authority.size() && authority[close + 1] == u':') portColon = close + 1;
  } else {
    portColon = authority.find(u':', hostStart);
  }
  String host = authority.substr(hostStart, portColon == String::npos ? String::npos : portColon - hostStart);
  String port, rest = text.substr(authorityEnd);
  if (portColon != String::npos) {
    const String digits = authority.substr(portColon + 1);
    bool allDigits = !digits.empty();
    for (char16_t c : digits) allDigits = allDigits && c >= u'0' && c <= u'9';
    if (allDigits)
      port = u":" + digits;
    else
      rest = authority.substr(portColon) + rest;
  }
  if (host.empty()) {
    // No host: nothing to normalise.
  } else {
    text = LowerCase(text.substr(0, schemeEnd)) + authority.substr(0, hostStart) + LowerCase(host) + port +
           (stripResource ? String() : rest);
  }
  if (!text.empty() && text.back() == u'/') text.pop_back();
  return text;
}

String TWSInstance::BuildUrl(StringView controller, int32_t id, StringView urlQuery, StringView action,
                             StringView /*contentType*/) const {
  String url = FUrl + u"/" + String(controller);
  if (!action.empty()) url += u"/" + String(action);
  if (id > 0) url += u"/" + IntToStr(id);
  if (!urlQuery.empty()) url += u"?" + String(urlQuery);
  return url;
}

String TWSInstance::ServerIdForCache() const { return GUIDToString(FId); }

// ---------------------------------------------------------------- exchange

void TWSInstance::ApplyLimits(const TWSLimits& limits) {
  FStallTimeout = limits.StallTimeout;
  FRequestTimeout = limits.RequestTimeout;
  FMaxXmlResponseSize = limits.MaxXmlResponseSize;
  FMinDownloadRate = limits.MinDownloadRate;
  FMinDownloadRateWindow = limits.MinDownloadRateWindow;
}

void TWSInstance::SetLimits(bool small, bool download) {
  FHttp->StallTimeout = FStallTimeout;
  FHttp->TotalTimeout = small ? FRequestTimeout : 0;
  FHttp->MaxResponseSize = FMaxXmlResponseSize;
  FHttp->MinimumRate = download ? FMinDownloadRate : 0;
  FHttp->MinimumRateWindow = FMinDownloadRateWindow;
}

bool TWSInstance::Exchange(THttpVerb verb, StringView url, TStream* body, String& responseBody) {
  // A redirect may have moved the client from http to https on its host.
  if (StartsText(u"https://", url) && !FHttp->IOHandler()) {
    FHttp->SetIOHandler(std::make_unique<platform::net::TIdSSLIOHandlerSocketOpenSSL>());
    if (!FHttp->ProxyParams.ProxyServer.empty()) FHttp->ProtocolVersion = platform::net::pv1_0;
  }
  FHttp->CustomHeaders.Clear();
  FHttp->CustomHeaders.AddValue(u"Authorization", u"Token: " + Utf8ToString(FToken));
  try {
    switch (verb) {
      case httpGET:
        FHttp->ConnectTimeout = 10000;
        responseBody = FHttp->Get(url);
        break;
      case httpPOST: {
        FHttp->ContentType = u"text/xml";
        FHttp->CharSet = u"utf-8";
        TMemoryStream empty;
        responseBody = FHttp->Post(url, body ? *body : empty);
        break;
      }
      case httpDelete: responseBody = FHttp->DeleteWithResponse(url); break;
    }
    return true;
  } catch (const EIdHTTPProtocolException& e) {
    switch (e.ErrorCode) {
      case 302: {
        const String location = FHttp->RawHeaders().Values(u"Location");
        if (LeadsElsewhere(url, location)) {
          ERedirectRefused error(Sentence(RedirectedElsewhereWords(location, e.ErrorCode, e.Message())));
          error.SetDetails(RedirectDetails(e.Message(), location, e.ErrorMessage));
          throw error;
        }
        ENotLoggedIn error(typs::TranslateKey(u"[server-error]Not logged in."));
        error.SetDetails(AnswerDetails(e.Message(), e.ErrorMessage));
        throw error;
      }
      case 401: {
        // The body says what right is missing; the caller words it.
        ENotAuthorized error(typs::TranslateKey(u"[server-error]The server denied the authorization request."));
        error.SetDetails(e.ErrorMessage);
        throw error;
      }
      case 403: responseBody = e.ErrorMessage; return false;
      case 404: {
        // The body tells what was not found; the caller words it.
        ENotFound error(typs::TranslateKey(u"[server-error]Could not connect to server at the specified address."));
        error.SetDetails(e.ErrorMessage);
        throw error;
      }
      default: throw;
    }
  }
}

bool TWSInstance::RunRedirectLoop(THttpVerb verb, TCallTarget& target, TStream* body, int64_t bodyStart,
                                  String& responseBody) {
  for (;;) {
    if (body) body->SetPosition(bodyStart);
    responseBody.clear();
    try {
      const bool accepted = Exchange(verb, target.Url, body, responseBody);
      FUrl = target.Base;
      return accepted;
    } catch (const EWebServiceError&) {
      FUrl = target.Base;  // the statuses the exchange maps: the server answered
      throw;
    } catch (const EIdHTTPProtocolException& e) {
      FUrl = target.Base;
      const String location = FHttp->RawHeaders().Values(u"Location");
      // A redirect without a target would empty the base address: it passes
      // on as the status it is.
      if ((e.ErrorCode != 307 && e.ErrorCode != 308) || Trim(location).empty()) throw;
      const String requested = target.Url;
      try {
        FollowRedirect(target, location);  // a refused one raises, naming its target
      } catch (ERedirectRefused& refused) {
        refused.SetDetails(RedirectDetails(e.Message(), location, e.ErrorMessage));
        throw;
      }
      typs::WriteLogEntry(typs::llInfo, u"web_service", u"following redirect",
                          Format(u"Requested url: %s, Redirected url: %s",
                                 {platform::net::MaskUserInfo(requested), platform::net::MaskUserInfo(location)}));
      if (++target.Redirects > FMaxRedirects)
        throw ETooManyRedirects(
            typs::TranslateKeyFmt(u"[server-error]Too many redirects: the server redirected the "
                                  u"request more than %d times, last to %s",
                                  {FMaxRedirects, platform::net::MaskUserInfo(location)}));
    }
  }
}

void TWSInstance::FollowRedirect(TCallTarget& target, const String& location) {
  const auto refuse = [&](const char16_t* why) {
    throw ERedirectRefused(typs::TranslateKeyFmt(why, {platform::net::MaskUserInfo(location)}));
  };
  if (StartsStr(u"/", location) && !StartsStr(u"//", location)) {
    target.Url = target.Base + location;
    return;
  }
  platform::net::TUrlParts from, to;
  if (!platform::net::ParseHttpUrl(location, to) || !platform::net::ParseHttpUrl(target.Base, from))
    refuse(u"[server-error]The server redirected to %s, which is not a valid address.");
  // The token and the sign-in's password follow the client: it moves only
  // within its host, and never from https back to plain http.
  if (!SameText(from.Host, to.Host))
    refuse(
        u"[server-error]The server redirected to %s, another host; the redirect was not followed. The network may "
        u"need a sign-in of its own: open that address in a web browser.");
  if (from.Scheme == u"https" && to.Scheme != u"https")
    refuse(u"[server-error]The server redirected to %s without encryption; the redirect was not followed.");
  // Credentials in a redirect's target are not taken over.
  const String base = CleanUrl(platform::net::StripUserInfo(location), true);
  platform::net::TUrlParts cleaned;
  if (!platform::net::ParseHttpUrl(base, cleaned) || !SameText(cleaned.Host, to.Host) || cleaned.Scheme != to.Scheme)
    refuse(u"[server-error]The server redirected to %s, which is not a valid address.");
  target.Base = base;
  target.Url = CleanUrl(platform::net::StripUserInfo(location), false);
}

template <typename F>
auto TWSInstance::RunWithRetries(bool idempotent, F attempt) -> decltype(attempt()) {
  // Every exchange comes through here.
  if (FSessionGivenUp)
    throw ESessionGivenUp(
        typs::TranslateKey(u"[server-error]The sign-in this was meant for has ended: it was not sent."));
  if (FSocketRetryMax <= 0)
    throw ENoConnectionAttempt(typs::TranslateKeyFmt(
        u"[server-error]The request was not sent: %d connection attempts are allowed.", {FSocketRetryMax}));
  for (int32_t attemptNo = 1;; ++attemptNo) {
    try {
      return attempt();
    } catch (const EIdHTTPProtocolException&) {
      throw;
    } catch (const EIdSocketError& e) {
      FHttp->Disconnect();
      // A refused certificate stays refused; a request that changes data and
      // may have reached the server must not reach it twice. A time limit
      // ends the call at once: a server that did not answer in time would
      // most likely keep the window waiting that long again.
      const bool repeatable = !e.TlsRefused && !e.TimedOut && (idempotent || e.NotSent);
      if (repeatable && attemptNo < FSocketRetryMax) {
        // The window goes on painting and showing that it waits meanwhile.
        platform::rtl::BlockedSleep(SocketRetryDelay);
        continue;
      }
      if (repeatable)
        typs::WriteLogEntry(typs::llError, u"DATA",
                            typs::TranslateKeyFmt(
                                u"[server-error]Socket reconnection timed out after %d retries each with a delay of %d",
                                {FSocketRetryMax, SocketRetryDelay}),
                            e.Message());
      throw;
    }
  }
}

template <typename F>
auto TWSInstance::ReportingFailures(THttpVerb verb, StringView url, const IWSRequest* request, F call)
    -> decltype(call()) {
  const auto change = [&] { return ChangeOf(verb, url, request); };
  // The event log keeps the change an answer refused before the answer.
  const auto withChange = [](const String& what, const String& answer) {
    return what.empty() ? answer : what + u"\r\n" + answer;
  };
  const auto lost = [&](const Exception& e) {
    const String what = change();
    if (what.empty()) return;
    EAnswerLost error(typs::TranslateKeyFmt(
        u"[server-error]The answer to %s was lost (%s). The change may have been made: check it before you "
        u"repeat it.",
        {what, e.Message()}));
    error.SetDetails(e.Details());
    throw error;
  };
  try {
    return call();
  } catch (const EIdSocketError& e) {
    if (verb != httpGET && e.RequestSent) lost(e);
    throw;
  } catch (const platform::net::EIdProtocolError& e) {
    // The server had begun to answer, so it had the whole request.
    if (verb != httpGET) lost(e);
    throw;
  } catch (const EIdHTTPProtocolException& e) {
    // The server answered, and not as the protocol has it: said as an
    // answer, not as a broken connection.
    const String what = change();
    EIdHTTPProtocolException error(ServerAnswerMessage(what, e.ErrorCode, e.Message(), e.ErrorMessage), e.ErrorCode,
                                   e.ErrorMessage);
    error.SetDetails(withChange(what, AnswerDetails(e.Message(), e.ErrorMessage)));
    throw error;
  } catch (const ERedirectRefused& e) {
    // Sent elsewhere (a network's own sign-in page): the server never had
    // the change.
    const String what = change();
    if (what.empty()) throw;
    ERedirectRefused error(
        typs::TranslateKeyFmt(u"[server-error]The change was not saved (%s): %s", {what, AfterColon(e.Message())}));
    error.SetDetails(e.Details());
    throw error;
  } catch (const ENotFound& e) {
    // A read names what is gone (another user deleted it, most likely).
    const String what = change();
    ENotFound error(what.empty() ? NotFoundMessage(ReadOf(url), 404, FHttp->ResponseText(), e.Details())
                                 : ServerAnswerMessage(what, 404, FHttp->ResponseText(), e.Details()));
    error.SetDetails(withChange(what, AnswerDetails(FHttp->ResponseText(), e.Details())));
    throw error;
  } catch (const ENotAuthorized& e) {
    // A right is missing: said with the server's own words, for a change
    // with what it means for it.
    const String what = change();
    const String answer = ServerAnswerWords(401, FHttp->ResponseText(), e.Details());
    ENotAuthorized error(
        what.empty()
            ? typs::TranslateKeyFmt(u"[server-error]The server denied the authorization request (%s).", {answer})
            : typs::TranslateKeyFmt(
                  u"[server-error]The server denied the authorization request for %s (%s). The change was not made.",
                  {what, answer}));
    error.SetDetails(withChange(what, AnswerDetails(FHttp->ResponseText(), e.Details())));
    throw error;
  } catch (const ENotLoggedIn& e) {
    // The server has forgotten the sign-in (a restart does that): nothing
    // was done, and nothing will be until the user signs in again.
    const String what = change();
    String message;
    if (!what.empty() && IsLoggedInLocally())
      message = typs::TranslateKeyFmt(
          u"[server-error]The change was not saved (%s): the server no longer knows "
          u"your sign-in, perhaps because it was restarted. Sign in again, then "
          u"repeat the change.",
          {what});
    else if (!what.empty())
      message = typs::TranslateKeyFmt(
          u"[server-error]The change was not saved (%s): the server asks for a sign-in. Sign in, then repeat the "
          u"change.",
          {what});
    else if (IsLoggedInLocally())
      message = typs::TranslateKey(
          u"[server-error]The server no longer knows your sign-in, perhaps because it was "
          u"restarted. Sign in again.");
    else
      throw;
    ENotLoggedIn error(message);
    error.SetDetails(e.Details().empty() ? e.Message() : e.Details());
    throw error;
  }
}

bool TWSInstance::SendRequest(THttpVerb verb, StringView url, const IWSRequestPtr& request, IWSResponsePtr& response) {
  response.reset();
  FLastVerb = verb;
  FLastUrl = String(url);
  FLastRequest = request;
  FLastStatusLine.clear();
  FLastStatusCode = 0;
  TMemoryStream body;
  if (request) body.Data() = StringToUtf8(request->GetAsString());
  String text;
  SetLimits(true);
  TCallTarget target{String(url), FUrl};
  const bool accepted = ReportingFailures(verb, url, request.get(), [&] {
    return RunWithRetries(verb == httpGET, [&] { return RunRedirectLoop(verb, target, &body, 0, text); });
  });
  // The names of the records read are kept, to name them in a change that fails.
  std::unique_ptr<TXmlDocument> parsed = accepted ? TryParse(text) : nullptr;
  FLastStatusLine = FHttp->ResponseText();
  FLastStatusCode = FHttp->ResponseCode();
  if (accepted) RaiseIfUnreadable(verb, url, request.get(), text, parsed.get());
  if (parsed) FRecordNames->Learn(parsed->GetRootNode());
  response = std::make_shared<TWSResponse>(std::move(text), &FHttp->RawHeaders(), std::move(parsed));
  return accepted;
}

String TWSInstance::ChangeOf(THttpVerb verb, StringView url, const IWSRequest* request) const {
  if (!FNamedChange.empty() && url == FNamedChangeUrl) return FNamedChange;
  return DescribeChange(verb, PathBelowBase(url), request, FRecordNames.get());
}

TWSInstance::TNamingTheChange::TNamingTheChange(TWSInstance& client, String url, String change)
    : FClient(client), FUrl(std::move(client.FNamedChangeUrl)), FChange(std::move(client.FNamedChange)) {
  client.FNamedChangeUrl = std::move(url);
  client.FNamedChange = std::move(change);
}

TWSInstance::TNamingTheChange::~TNamingTheChange() {
  FClient.FNamedChangeUrl = std::move(FUrl);
  FClient.FNamedChange = std::move(FChange);
}

String TWSInstance::ReadOf(StringView url) const { return DescribeRead(PathBelowBase(url), FRecordNames.get()); }

String TWSInstance::PathBelowBase(StringView url) const {
  const String base = FUrl;
  return StartsStr(base + u"/", url) ? String(url.substr(base.size())) : PathOfUrl(url);
}

void TWSInstance::RaiseIfUnreadable(THttpVerb verb, StringView url, const IWSRequest* request, const String& text,
                                    const TXmlDocument* parsed) const {
  // "No content" says on purpose that there is nothing to read.
  if (FHttp->ResponseCode() == 204) return;
  const String why = UnreadableAnswer(text, FHttp->RawHeaders().Values(u"Content-Type"), parsed);
  if (!why.empty()) RaiseUnreadable(verb, url, request, why, FHttp->ResponseText(), text);
}

void TWSInstance::RaiseUnreadable(THttpVerb verb, StringView url, const IWSRequest* request, const String& why,
                                  const String& statusLine, const String& body) const {
  const String change = ChangeOf(verb, url, request);
  const String details = AnswerDetails(statusLine, body);
  if (!change.empty()) {
    EAnswerUnreadable error(UnreadableAnswerMessage(change, String(), why));
    error.SetReason(why);
    error.SetDetails(details);
    throw error;
  }
  // A read, or a call that changes no record (a sign-in): a failed call.
  EBadResponse error(UnreadableAnswerMessage(String(), verb == httpGET ? ReadOf(url) : String(), why));
  error.SetDetails(details);
  throw error;
}

void TWSInstance::RaiseAnswerLacks(const IWSResponsePtr& response, StringView element) const {
  const String why = typs::TranslateKeyFmt(u"[server-error]it named no %s", {String(element)});
  RaiseUnreadable(FLastVerb, FLastUrl, FLastRequest.get(), why, FLastStatusLine, response ? response->GetText() : String());
}

String TWSInstance::RefusalDetails(const IWSResponsePtr& response) const {
  return RefusalDetails(response, ChangeOf(FLastVerb, FLastUrl, FLastRequest.get()));
}

String TWSInstance::RefusalDetails(const IWSResponsePtr& response, const String& change) const {
  return (change.empty() ? String() : change + u"\r\n") +
         AnswerDetails(FLastStatusLine, response ? response->GetText() : String());
}

String TWSInstance::RefusalMessage(const IWSResponsePtr& response) const {
  return RefusalMessage(response, ChangeOf(FLastVerb, FLastUrl, FLastRequest.get()));
}

String TWSInstance::RefusalMessage(const IWSResponsePtr& response, const String& change) const {
  // The server's text is taken from the answer as it came: a refusal that
  // is no document of the server (a gateway's page) is said by its title,
  // never read as one.
  return ServerAnswerMessage(change, FLastStatusCode, FLastStatusLine, response ? response->GetText() : String());
}

bool TWSInstance::DownloadFile(StringView url, StringView path, String* why, StringView what) {
  try {
    return RunWithRetries(true, [&] {
      SetLimits(false, true);  // again after a sign-in in between, which is a small call
      TFileStream file(path, TFileStream::fmCreate);
      FHttp->Get(url, file);
      return true;
    });
  } catch (const std::exception& e) {
    // Why it failed is said to the user and kept where the event log's
    // viewer shows it by default.
    const auto* own = dynamic_cast<const Exception*>(&e);
    const auto* status = dynamic_cast<const EIdHTTPProtocolException*>(&e);
    const String location = status ? FHttp->RawHeaders().Values(u"Location") : String();
    const bool elsewhere = status && status->ErrorCode >= 300 && status->ErrorCode < 400 && LeadsElsewhere(url, location);
    const String reason = elsewhere ? RedirectedElsewhereWords(location, status->ErrorCode, status->Message())
                          : status  ? ServerAnswerWords(status->ErrorCode, status->Message(), status->ErrorMessage)
                          : own     ? own->Message()
                                    : Utf8ToString(e.what());
    // The details hold what lies behind the words: the address, the answer
    // as it came or the transport's own account, and the failure's class.
    String details = u"url: " + platform::net::MaskUserInfo(url);
    if (elsewhere)
      details += u"\r\n" + RedirectDetails(status->Message(), location, status->ErrorMessage);
    else if (status)
      details += u"\r\n" + AnswerDetails(status->Message(), status->ErrorMessage);
    else if (own)
      details += u"\r\n" + own->Message();
    if (own && !own->Details().empty()) details += u"\r\n" + own->Details();
    details += u"\r\n(" + platform::rtl::ExceptionClassName(e) + u")";
    typs::WriteLogEntry(
        typs::llWarn, u"DATA",
        typs::TranslateKeyFmt(u"[server-error]The download of %s failed: %s",
                              {what.empty() ? platform::net::MaskUserInfo(url) : String(what), reason}),
        details);
    if (why) *why = reason;
    return false;
  }
}

String TWSInstance::GetErrorText(const IWSResponsePtr& response) {
  if (!response) RaiseNotUnderstood(String());
  const TXmlNode* root = response->GetXmlDoc()->GetRootNode();
  String text;
  const common::TXmlNodes errors = root->GetChildNodesByName(u"errors");
  if (!errors.empty()) {
    for (const TXmlNode* child : errors.front()->ChildNodes) {
      const String item = child->GetInnerText();
      if (item.empty()) continue;
      if (!text.empty()) text += u"\r\n";
      text += item;
    }
  }
  if (text.empty()) return typs::TranslateKey(u"[update-failed]Action could not be completed.");
  return text;
}

bool TWSInstance::PerformPost(StringView url, TStream& contentStream, IWSResponsePtr& response) {
  response.reset();
  const int64_t start = contentStream.Position();
  String text;
  TCallTarget target{String(url), FUrl};
  auto run = [&] {
    SetLimits(false);  // again after a sign-in in between, which is a small call
    return ReportingFailures(httpPOST, url, nullptr, [&] {
      return RunWithRetries(false, [&] { return RunRedirectLoop(httpPOST, target, &contentStream, start, text); });
    });
  };
  bool accepted;
  try {
    accepted = run();
  } catch (const ENotLoggedIn&) {
    if (!IsLoggedInLocally()) throw;
    const int32_t userId = FUserId;
    const RawByteString hash = FUserPasswordHash;
    if (!LoginToWebService(userId, hash)) throw;
    accepted = run();
  }
  // Kept after a sign-in in between, which is a call of its own: a refusal
  // is said for this post.
  FLastVerb = httpPOST;
  FLastUrl = String(url);
  FLastRequest = nullptr;
  FLastStatusLine = FHttp->ResponseText();
  FLastStatusCode = FHttp->ResponseCode();
  // Only an answer the program can read confirms what was posted.
  std::unique_ptr<TXmlDocument> parsed = accepted ? TryParse(text) : nullptr;
  if (accepted) RaiseIfUnreadable(httpPOST, url, nullptr, text, parsed.get());
  response = std::make_shared<TWSResponse>(std::move(text), nullptr, std::move(parsed));
  return accepted;
}

// ---------------------------------------------------------------- sign-in

bool TWSInstance::LoginToWebService(StringView username, StringView password) {
  std::unique_ptr<TUser> user;
  return LoginToWebService(username, password, user);
}

bool TWSInstance::LoginToWebService(StringView username, StringView password, std::unique_ptr<TUser>& user) {
  RawByteString hash;
  return LoginToWebService(username, password, user, hash);
}

bool TWSInstance::LoginToWebService(StringView username, StringView password, std::unique_ptr<TUser>& user,
                                    RawByteString& passwordHash) {
  // A connection that fails on the way says that it was signing in.
  try {
    return SignInWithToken(username, password, user, passwordHash);
  } catch (EIdSocketError& e) {
    e.SetMessage(SignInAnswerMessage(e.Message()));
    throw;
  } catch (platform::net::EIdProtocolError& e) {
    e.SetMessage(SignInAnswerMessage(e.Message()));
    throw;
  }
}

bool TWSInstance::SignInWithToken(StringView username, StringView password, std::unique_ptr<TUser>& user,
                                  RawByteString& passwordHash) {
  const String url = BuildUrl(u"users", 0, u"", u"get_token");
  String body;
  try {
    // Straight through the client: the headers of the previous exchange
    // stay, and the status mapping does not apply.
    SetLimits(true);
    body = RunWithRetries(false, [&] {
      return FHttp->Post(url, {{u"User[login]", String(username)}, {u"User[password]", String(password)}});
    });
  } catch (const EIdHTTPProtocolException& e) {
    // A redirect elsewhere is no refusal of the password: the request never
    // reached the server (a network's own sign-in page answered it).
    const String location = FHttp->RawHeaders().Values(u"Location");
    if (e.ErrorCode >= 300 && e.ErrorCode < 400 && LeadsElsewhere(url, location)) {
      ERedirectRefused error(SignInAnswerMessage(Sentence(RedirectedElsewhereWords(location, e.ErrorCode, e.Message()))));
      error.SetDetails(RedirectDetails(e.Message(), location, e.ErrorMessage));
      throw error;
    }
    // Only a refusal of the credentials is a wrong password; any other
    // answer (a server error, a gateway's page) is said as the answer it is.
    if (IsCredentialsRefused(e.ErrorCode)) return false;
    EIdHTTPProtocolException error(
        SignInAnswerMessage(ServerAnswerMessage(String(), e.ErrorCode, e.Message(), e.ErrorMessage)), e.ErrorCode,
        e.ErrorMessage);
    error.SetDetails(AnswerDetails(e.Message(), e.ErrorMessage));
    throw error;
  }
  const std::unique_ptr<TXmlDocument> answer = TryParse(body);
  const String why = UnreadableAnswer(body, FHttp->RawHeaders().Values(u"Content-Type"), answer.get());
  if (!why.empty()) {
    EBadResponse error(SignInAnswerMessage(UnreadableAnswerMessage(String(), String(), why)));
    error.SetDetails(AnswerDetails(FHttp->ResponseText(), body));
    throw error;
  }
  const RawByteString token = StringToUtf8(answer->GetRootNode()->GetInnerText());
  if (!IsSafeToken(token)) RaiseNotUnderstood(body);
  // No token: the server did not sign the user in.
  if (token.empty()) return false;
  FToken = token;
  user = GetSelfUser();
  if (!user) return false;
  FUserId = user->GetId();
  FUserPasswordHash = user->GeneratePrivatePasswordHash(password);
  passwordHash = FUserPasswordHash;
  return true;
}

bool TWSInstance::LoginToWebService(const TUser* user, StringView password) {
  RawByteString hash;
  return LoginToWebService(user, password, hash);
}

bool TWSInstance::LoginToWebService(const TUser* user, StringView password, RawByteString& passwordHash) {
  if (!user) return false;
  passwordHash = user->GeneratePrivatePasswordHash(password);
  return LoginToWebService(user->GetId(), passwordHash);
}

bool TWSInstance::LoginToWebService(int32_t userId, const RawByteString& passwordHash) {
  if (!LoginWithNonce(userId, passwordHash)) return false;
  FUserId = userId;
  FUserPasswordHash = passwordHash;
  return true;
}

bool TWSInstance::LoginWithNonce(int32_t userId, const RawByteString& passwordHash) {
  IWSResponsePtr response;
  if (!SendRequest(httpGET, BuildUrl(u"users", 0, u"logout=true", u"login"), nullptr, response)) return false;
  const String nonce = response->ReadValue(u"nounce", u"");
  const String answer = nonce.empty() ? String() : platform::net::MD5HashAsHex(passwordHash + StringToUtf8(nonce));
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"id", userId);
  request->AddValue(u"pwd", answer);
  request->AddValue(u"nounce", nonce);
  return SendRequest(httpPOST, BuildUrl(u"users", 0, u"", u"login"), request, response);
}

void TWSInstance::LogoutOfWebService() {
  // Ending the sign-in on the server goes out also when the window gave
  // it up: it makes nothing, and the server forgets it at once.
  struct TEnding {
    bool& GivenUp;
    const bool Was = GivenUp;
    ~TEnding() { GivenUp = Was; }
  } ending{FSessionGivenUp};
  FSessionGivenUp = false;
  try {
    IWSResponsePtr response;
    SendRequest(httpGET, BuildUrl(u"users", 0, u"", u"end_session"), nullptr, response);
  } catch (...) {
    ClearSessionInfo();
    throw;
  }
  ClearSessionInfo();
}

void TWSInstance::RestoreSession(const TSession& session) {
  FToken = session.Token;
  FUserId = session.UserId;
  FUserPasswordHash = session.PasswordHash;
}

void TWSInstance::ClearSessionInfo() {
  FToken.clear();
  FHttp->CustomHeaders.Clear();
  FUserId = 0;
  FUserPasswordHash.clear();
}

std::unique_ptr<TUser> TWSInstance::ReadUserNode(const TXmlNode* node) {
  using namespace common;
  TUserGroups groups = 0;
  for (const TXmlNode* g : node->GetChildNodesByName(u"Ugroup")) {
    const int32_t number = StrToIntDef(Trim(g->GetInnerText()), 0);
    if (number >= 1 && number <= 7) groups |= GroupBit(number);
  }
  String uidText;
  TryGetChildText(node, u"uid", uidText);
  auto user = std::make_unique<TUser>(
      GetChildInteger(node, u"id", -1), ParseGuid(uidText, TGUID{}), !GetChildBoolean(node, u"deleted", false),
      GetChildString(node, u"login", u""), GetChildString(node, u"name", u""),
      GetChildString(node, u"pwd_hash_public", u""), GetChildString(node, u"alt_id", u""),
      StringToUtf8(GetChildString(node, u"pwd_hash_private", u"")), GetChildInteger(node, u"image_index", 0), groups);
  user->SetNetworkAccountUpgradeRequired(GetChildBoolean(node, u"network_account_upgrade_required", false));
  return user;
}

std::unique_ptr<TUser> TWSInstance::GetSelfUser() {
  IWSResponsePtr response;
  if (!SendRequest(httpGET, BuildUrl(u"users", 0, u"", u"self"), nullptr, response)) return nullptr;
  const common::TXmlNodes users = response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"User");
  if (users.empty()) return nullptr;
  return ReadUserNode(users.front());
}

}  // namespace velmora
