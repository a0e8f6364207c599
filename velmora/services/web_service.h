// The application's one connection to the QOV data server: its address,
// the HTTP client every request passes through, the server's identity,
// the sign-in state, the request and response documents, and the exchange
// with its status mapping, redirects and retries on transport errors.
//
// The client holds no lock: one exchange at a time may run on it, and its
// users (the main thread, the import worker thread behind a modal dialog)
// must not overlap their calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/common/xml_dom.h"
#include "platform/net/net_http.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/services/dm_users.h"

namespace velmora {

using platform::net::TIdHeaderList;
using platform::rtl::RawByteString;
using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;

enum THttpVerb { httpGET, httpPOST, httpDelete };

struct TWSSupportedAction {
  String Controller;
  String Action;
};

// Progress of a transfer: (announced total, amount done).
using TWorkCallback = std::function<void(int64_t total, int64_t done)>;

// The HTTP client with a DELETE that answers its body.
class TwsHttp : public platform::net::TIdHTTP {
 public:
  // The body decoded with the system's ANSI code page (Windows-1252).
  String DeleteWithResponse(StringView url);
};

// ---------------------------------------------------------------- request

class IWSRequest {
 public:
  virtual ~IWSRequest() = default;
  virtual void AddValue(StringView name, int32_t value) = 0;
  virtual void AddValue(StringView name, StringView value) = 0;
  virtual void AddValue(StringView name, const TGUID& value) = 0;
  // Without this overload a literal would pick the integer or GUID form.
  void AddValue(StringView name, const char16_t* value) { AddValue(name, StringView(value)); }
  void AddValue(StringView name, const String& value) { AddValue(name, StringView(value)); }
  virtual common::TXmlNode* AddNode(StringView name) = 0;
  virtual String GetAsString() = 0;
};
using IWSRequestPtr = std::shared_ptr<IWSRequest>;

class TWSRequest : public IWSRequest {
 public:
  // A document whose root is "request"; values go to the root.
  TWSRequest();
  // Takes `data` over and wraps its root under a new root "request".
  static std::shared_ptr<TWSRequest> CreateWrapped(std::unique_ptr<common::TXmlDocument> data);
  // Takes `data` over; its root (name unchanged) receives the values.
  static std::shared_ptr<TWSRequest> CreateRaw(std::unique_ptr<common::TXmlDocument> data);

  using IWSRequest::AddValue;
  void AddValue(StringView name, int32_t value) override;
  void AddValue(StringView name, StringView value) override;
  void AddValue(StringView name, const TGUID& value) override;
  // Opens a new child of the root; the values added after it go into it.
  common::TXmlNode* AddNode(StringView name) override;
  String GetAsString() override;
  common::TXmlDocument* GetXmlDoc() const { return FXmlDoc.get(); }

 private:
  explicit TWSRequest(std::unique_ptr<common::TXmlDocument> data);
  std::unique_ptr<common::TXmlDocument> FXmlDoc;
  common::TXmlNode* FActiveNode;
};

// ---------------------------------------------------------------- response

class IWSResponse {
 public:
  virtual ~IWSResponse() = default;
  // Values by a "/" path below the root ("User/id", "nounce"); the default
  // for an absent element and, for the typed forms, an empty text.
  virtual int32_t ReadValue(StringView path, int32_t defaultValue) = 0;
  virtual String ReadValue(StringView path, StringView defaultValue) = 0;
  virtual TGUID ReadValue(StringView path, const TGUID& defaultValue) = 0;
  virtual bool ReadValue(StringView path, bool defaultValue) = 0;
  String ReadValue(StringView path, const char16_t* defaultValue) { return ReadValue(path, StringView(defaultValue)); }
  String ReadValue(StringView path, const String& defaultValue) { return ReadValue(path, StringView(defaultValue)); }
  // The parsed body; raises EBadResponse when it is not XML.
  virtual common::TXmlDocument* GetXmlDoc() = 0;
  virtual const String& GetText() const = 0;
  // The raw response headers, none for a streamed post.
  virtual const TIdHeaderList* GetHeaders() const = 0;
  bool HasHeader(StringView name) const;
  String GetHeaderValue(StringView name) const;
};
using IWSResponsePtr = std::shared_ptr<IWSResponse>;

class TWSResponse : public IWSResponse {
 public:
  // The headers are copied: the client's own list changes with its next
  // exchange. `parsed`: the body's document when it was read already.
  TWSResponse(String response, const TIdHeaderList* headers, std::unique_ptr<common::TXmlDocument> parsed = nullptr);

  using IWSResponse::ReadValue;
  int32_t ReadValue(StringView path, int32_t defaultValue) override;
  String ReadValue(StringView path, StringView defaultValue) override;
  TGUID ReadValue(StringView path, const TGUID& defaultValue) override;
  bool ReadValue(StringView path, bool defaultValue) override;
  common::TXmlDocument* GetXmlDoc() override;
  const String& GetText() const override { return FText; }
  const TIdHeaderList* GetHeaders() const override { return FHasHeaders ? &FHeaders : nullptr; }

 private:
  String FText;
  std::unique_ptr<common::TXmlDocument> FXmlDoc;
  TIdHeaderList FHeaders;
  bool FHasHeaders;
};

// ---------------------------------------------------------------- connection

// The limits of the exchange (settings), with the client's defaults.
struct TWSLimits {
  int32_t StallTimeout = 60000;
  int32_t RequestTimeout = 300000;
  int64_t MaxXmlResponseSize = 64 * 1024 * 1024;
  int32_t MinDownloadRate = 1024;
  int32_t MinDownloadRateWindow = 30000;
};

class TRecordNames;

class TWSInstance {
 public:
  // Builds the client and probes the server's meta document, already
  // within `limits`; exceptions of the probe leave the constructor.
  // `connectTimeout` 0 keeps the library's.
  // `probe` false: the probe is left to Probe, so that the caller can
  // give the client's first call up (Cancel) while it waits.
  TWSInstance(StringView url, bool ignoreAutoProxy, int32_t connectTimeout, const TWSLimits& limits = {},
              bool probe = true);
  ~TWSInstance();
  // Reads the server's meta document (its identity and version); raises
  // as the constructor does.
  void Probe();
  TWSInstance(const TWSInstance&) = delete;
  TWSInstance& operator=(const TWSInstance&) = delete;

  // Trims, adds "http://" when no http(s) scheme is given, lowers scheme and
  // host, keeps the port and (unless `stripResource`) the rest, and drops
  // one trailing "/". The authority is parsed as RFC 3986 describes it, so
  // hosts with hyphens keep their name and port.
  static String CleanUrl(StringView url, bool stripResource);
  // Url + "/" + controller [+ "/" + action] [+ "/" + id when > 0] [+ "?" + query].
  // `contentType` is accepted and not used: addresses carry no extension.
  String BuildUrl(StringView controller, int32_t id = 0, StringView urlQuery = {}, StringView action = {},
                  StringView contentType = {}) const;

  // --- the exchange ---
  // True: accepted (2xx); False: refused with status 403, `response` holding
  // the refusal. Every other outcome raises.
  bool SendRequest(THttpVerb verb, StringView url, const IWSRequestPtr& request, IWSResponsePtr& response);
  // GETs a file to disk; never raises. A failure is logged as a warning
  // naming `what` (the record downloaded, in words; the address when
  // empty), with the address and the whole failure in the details, and
  // said in words in `why` when given.
  bool DownloadFile(StringView url, StringView path, String* why = nullptr, StringView what = {});
  // The server's error texts of a refusal joined by CR LF, or the generic
  // translated text when it names none.
  static String GetErrorText(const IWSResponsePtr& response);
  // The accepted answer of the last SendRequest lacks the record `element`
  // that it must name (the weld just added): raises as for an answer that
  // could not be read (for a change, EAnswerUnreadable naming it).
  [[noreturn]] void RaiseAnswerLacks(const IWSResponsePtr& response, StringView element) const;
  // What lies behind the refusal (`response`) of the last SendRequest, for
  // the event log: the change it asked for, then the answer as it came
  // (status line, body).
  String RefusalDetails(const IWSResponsePtr& response) const;
  // The refusal (`response`) of the last SendRequest in words for the
  // user: the change it asked for, naming its records, the server's answer
  // as it came (status and its own text) and that the change was not made.
  String RefusalMessage(const IWSResponsePtr& response) const;
  // The same for a change its caller names itself (`change`, "importing
  // the inspection …"), as the address and body cannot: a streamed body.
  String RefusalDetails(const IWSResponsePtr& response, const String& change) const;
  String RefusalMessage(const IWSResponsePtr& response, const String& change) const;
  // While it lives, every failure of a call to `url` (a refusal, an answer
  // lost or unreadable, the server's own failure) is said naming `change`
  // ("importing the inspection …"), which the address and a streamed body
  // cannot name; other calls meanwhile (a sign-in again) keep their own.
  class TNamingTheChange {
   public:
    TNamingTheChange(TWSInstance& client, String url, String change);
    ~TNamingTheChange();
    TNamingTheChange(const TNamingTheChange&) = delete;
    TNamingTheChange& operator=(const TNamingTheChange&) = delete;

   private:
    TWSInstance& FClient;
    String FUrl, FChange;
  };
  // A POST whose body is read from `contentStream` (from its current
  // position); signs in again by nonce once when the server has forgotten
  // the sign-in. Its refusal is the last call's, as SendRequest's is.
  bool PerformPost(StringView url, platform::rtl::TStream& contentStream, IWSResponsePtr& response);

  // --- sign-in ---
  bool LoginToWebService(StringView username, StringView password);
  bool LoginToWebService(StringView username, StringView password, std::unique_ptr<TUser>& user);
  bool LoginToWebService(StringView username, StringView password, std::unique_ptr<TUser>& user,
                         RawByteString& passwordHash);
  bool LoginToWebService(const TUser* user, StringView password);
  bool LoginToWebService(const TUser* user, StringView password, RawByteString& passwordHash);
  bool LoginToWebService(int32_t userId, const RawByteString& passwordHash);
  void LogoutOfWebService();
  void ClearSessionInfo();
  // The sign-in state (token, user, private hash), to be put back when a
  // sign-in is given up half-way.
  struct TSession {
    RawByteString Token;
    int32_t UserId = 0;
    RawByteString PasswordHash;
  };
  TSession Session() const { return {FToken, FUserId, FUserPasswordHash}; }
  void RestoreSession(const TSession& session);
  // A new user from a "User" element; the caller owns it.
  static std::unique_ptr<TUser> ReadUserNode(const common::TXmlNode* node);
  // The signed-in user as the server reports it; none when refused.
  std::unique_ptr<TUser> GetSelfUser();

  // --- properties ---
  int32_t BCryptStrength() const { return FBcryptStrength; }
  const String& BCryptPrefix() const { return FBcryptPrefix; }
  const TGUID& Id() const { return FId; }
  const String& IndyVersion() const { return FIndyVersion; }
  bool IsLoginRequired() const { return FIsLoginRequired; }
  bool IsLoggedInLocally() const { return FUserId != 0; }
  const String& ServerName() const { return FServerName; }
  // The server's limit of a request body in bytes from its meta document
  // ("post_max_size"); 0 when it gives none.
  int32_t PostMaxSize() const { return FPostMaxSize; }
  const RawByteString& PublicKey() const { return FPublicKey; }
  // The server uid as registry-format GUID text: names per-server cache folders.
  String ServerIdForCache() const;
  int32_t SocketRetryMax() const { return FSocketRetryMax; }
  void SetSocketRetryMax(int32_t value) { FSocketRetryMax = value; }
  const std::vector<TWSSupportedAction>& SupportedActions() const { return FSupportedActions; }
  int32_t TimeDiffInSeconds() const { return FTimeDiffInSeconds; }
  const String& Url() const { return FUrl; }
  int32_t UserId() const { return FUserId; }
  const String& Version() const { return FVersion; }
  bool IgnoreAutoProxy() const { return FIgnoreAutoProxy; }
  void SetIgnoreAutoProxy(bool value) { FIgnoreAutoProxy = value; }
  const RawByteString& Token() const { return FToken; }
  const TWorkCallback& OnWork() const { return work_callback; }
  void SetOnWork(TWorkCallback callback) { work_callback = std::move(callback); }
  TwsHttp& Http() { return *FHttp; }
  // The names of the records the server's answers named, the newest for each.
  const TRecordNames& RecordNames() const { return *FRecordNames; }

  // Wait between transport retries, milliseconds.
  static constexpr int32_t SocketRetryDelay = 500;

  // --- limits of the exchange (settings; defaults below) ---
  // No byte moved for this long ends any transfer with a socket error.
  int32_t StallTimeout() const { return FStallTimeout; }
  void SetStallTimeout(int32_t ms) { FStallTimeout = ms; }
  // Whole time of one XML call (not of streamed posts and downloads).
  int32_t RequestTimeout() const { return FRequestTimeout; }
  void SetRequestTimeout(int32_t ms) { FRequestTimeout = ms; }
  // Largest XML answer read into memory; a larger one is refused.
  int64_t MaxXmlResponseSize() const { return FMaxXmlResponseSize; }
  void SetMaxXmlResponseSize(int64_t bytes) { FMaxXmlResponseSize = bytes; }
  // A download slower than this many bytes per second on average over
  // MinDownloadRateWindow ms ends with a socket error: a server that sends
  // a byte now and then renews the stall limit but never gets far.
  int32_t MinDownloadRate() const { return FMinDownloadRate; }
  void SetMinDownloadRate(int32_t bytesPerSecond) { FMinDownloadRate = bytesPerSecond; }
  int32_t MinDownloadRateWindow() const { return FMinDownloadRateWindow; }
  void SetMinDownloadRateWindow(int32_t ms) { FMinDownloadRateWindow = ms; }
  void ApplyLimits(const TWSLimits& limits);
  static constexpr int32_t DefaultStallTimeout = TWSLimits{}.StallTimeout;
  static constexpr int32_t DefaultRequestTimeout = TWSLimits{}.RequestTimeout;
  static constexpr int64_t DefaultMaxXmlResponseSize = TWSLimits{}.MaxXmlResponseSize;
  static constexpr int32_t DefaultMinDownloadRate = TWSLimits{}.MinDownloadRate;
  static constexpr int32_t DefaultMinDownloadRateWindow = TWSLimits{}.MinDownloadRateWindow;
  // The window gave this client's sign-in up (a failure made it ask for a
  // new connection): from now on no call goes out on it, each raises
  // ESessionGivenUp unsent. What is still open on the old sign-in (a
  // dialog, a page's reload) cannot send twice what a lost answer may
  // have made, nor send as a user the window shows signed out.
  void GiveUpSession() { FSessionGivenUp = true; }
  bool SessionGivenUp() const { return FSessionGivenUp; }
  // From another thread: ends the exchange in progress promptly.
  void Cancel() { FHttp->Cancel(); }
  // Forgets a Cancel that came after the exchange it meant had ended.
  void ClearCancel() { FHttp->ClearCancel(); }

 private:
  void SetUpTransport();
  void ReadMeta();
  // One HTTP exchange; True with the body when accepted, False with the
  // refusal's body for 403; the other statuses raise.
  bool Exchange(THttpVerb verb, StringView url, platform::rtl::TStream* body, String& responseBody);
  // Where a call stands: the address to ask next and the base address it
  // belongs to, which becomes `FUrl` once that server has answered. Kept
  // across transport retries, so a retry goes where the redirects led.
  struct TCallTarget {
    String Url, Base;
    int32_t Redirects = 0;
  };
  // The exchange, following 307 and 308 up to FMaxRedirects times.
  bool RunRedirectLoop(THttpVerb verb, TCallTarget& target, platform::rtl::TStream* body, int64_t bodyStart,
                       String& responseBody);
  // Checks a redirect's target and moves `target` to it; raises
  // ERedirectRefused when the client must not follow it.
  void FollowRedirect(TCallTarget& target, const String& location);
  // Runs `attempt` up to SocketRetryMax times while it fails in transport;
  // a request that changes data is repeated only when it never left.
  template <typename F>
  auto RunWithRetries(bool idempotent, F attempt) -> decltype(attempt());
  // Runs `call` and says what its failure means for the user: a change
  // whose request went out whole and whose answer was lost raises
  // EAnswerLost naming it; an error status of the server is said as the
  // server's answer (its status and its own text; for a change, whether
  // it was made), with the whole answer in the exception's details.
  template <typename F>
  auto ReportingFailures(THttpVerb verb, StringView url, const IWSRequest* request, F call) -> decltype(call());
  // The limits of an XML call (`small`) or of a streamed one.
  // small: an XML call (whole-time limit); download: a file download
  // (minimum rate).
  void SetLimits(bool small, bool download = false);
  bool LoginWithNonce(int32_t userId, const RawByteString& passwordHash);
  // The sign-in by name and password; its transport failures as they came.
  bool SignInWithToken(StringView username, StringView password, std::unique_ptr<TUser>& user,
                       RawByteString& passwordHash);
  // The address below the base address (controller, action, id, query).
  String PathBelowBase(StringView url) const;
  // The change a call asks for in words, empty for a read (or a sign-in).
  String ChangeOf(THttpVerb verb, StringView url, const IWSRequest* request) const;
  // The record a read asks for in words, empty when it names none.
  String ReadOf(StringView url) const;
  // An accepted answer (`text`, its document `parsed` when it is XML) that
  // is none of the server's documents (a gateway's page, an empty body) is
  // said as such, never read as one: raises as RaiseUnreadable.
  void RaiseIfUnreadable(THttpVerb verb, StringView url, const IWSRequest* request, const String& text,
                         const common::TXmlDocument* parsed) const;
  // An accepted answer that could not be read (`why`): EAnswerUnreadable
  // for a change, EBadResponse for anything else; the answer goes into
  // the details.
  [[noreturn]] void RaiseUnreadable(THttpVerb verb, StringView url, const IWSRequest* request, const String& why,
                                    const String& statusLine, const String& body) const;

  int32_t FMaxRedirects = 3;
  int32_t FBcryptStrength = 0;
  String FBcryptPrefix;
  std::unique_ptr<TwsHttp> FHttp;
  TGUID FId{};
  String FIndyVersion;
  bool FIsLoginRequired = false;
  String FServerName;
  int32_t FPostMaxSize = 0;
  RawByteString FPublicKey;
  int32_t FSocketRetryMax = 0;
  bool FSessionGivenUp = false;
  std::vector<TWSSupportedAction> FSupportedActions;
  int32_t FTimeDiffInSeconds = 0;
  String FUrl;
  String FGivenUrl;  // as the caller gave it
  int32_t FUserId = 0;
  RawByteString FUserPasswordHash;
  String FVersion;
  bool FIgnoreAutoProxy = false;
  RawByteString FToken;
  TWorkCallback work_callback;
  int64_t work_max = 0;
  std::unique_ptr<TRecordNames> FRecordNames;
  // The last call of SendRequest or PerformPost, for what its caller finds
  // in the answer.
  THttpVerb FLastVerb = httpGET;
  String FLastUrl, FLastStatusLine;
  String FNamedChangeUrl, FNamedChange;  // see TNamingTheChange
  int32_t FLastStatusCode = 0;
  IWSRequestPtr FLastRequest;
  int32_t FStallTimeout = DefaultStallTimeout;
  int32_t FRequestTimeout = DefaultRequestTimeout;
  int64_t FMaxXmlResponseSize = DefaultMaxXmlResponseSize;
  int32_t FMinDownloadRate = DefaultMinDownloadRate;
  int32_t FMinDownloadRateWindow = DefaultMinDownloadRateWindow;
};

}  // namespace velmora
