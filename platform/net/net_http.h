// The HTTP client of the program on libcurl (OpenSSL), in the shape the
// data-server client uses: one blocking exchange at a time, request headers
// that stay until cleared, the raw headers of the last response, cookies
// kept for the life of the client, no automatic redirects, and a status
// outside 2xx raised as EIdHTTPProtocolException carrying the status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_string.h"

namespace platform::net {

using platform::rtl::RawByteString;
using platform::rtl::String;
using platform::rtl::StringView;

// Root of the client's own exceptions.
using platform::rtl::Exception;
VELMORA_DECLARE_EXCEPTION(EIdException, Exception)
// The connection could not be made or broke: refused, reset, timed out,
// stalled, name not resolved, TLS handshake or certificate refused.
// `LastError` is the errno value where the system gave one, else 0.
// `NotSent`: no connection was made, so the server saw nothing of the
// request (a repeat cannot do it twice). `TlsRefused`: the TLS handshake or
// the server's certificate was refused, which a repeat would not change.
// `TimedOut`: a time limit ended the exchange (no answer in time, a stall,
// a transfer too slow), which a repeat would most likely only wait out
// again. `RequestSent`: the whole request (headers and body) went out, so
// the server may have carried it out although its answer was lost.
class EIdSocketError : public EIdException {
 public:
  EIdSocketError(String message, int lastError, bool notSent = false, bool tlsRefused = false,
                 bool timedOut = false)
      : EIdException(std::move(message)),
        LastError(lastError),
        NotSent(notSent),
        TlsRefused(tlsRefused),
        TimedOut(timedOut) {}
  int LastError;
  bool NotSent;
  bool TlsRefused;
  bool TimedOut;
  bool RequestSent = false;
};
// The server's answer broke the protocol (an over-long header line) or was
// larger than `MaxResponseSize`.
VELMORA_DECLARE_EXCEPTION(EIdProtocolError, EIdException)
// The exchange was ended by Cancel.
VELMORA_DECLARE_EXCEPTION(EIdCancelled, EIdException)
// The address of a request is not one the client can parse: "Invalid
// address: " and the address.
VELMORA_DECLARE_EXCEPTION(EIdInvalidAddress, EIdException)
// The server answered with a status outside 2xx. The message is the status
// line ("HTTP/1.1 404 Not Found"); `ErrorMessage` the body as text.
class EIdHTTPProtocolException : public EIdException {
 public:
  EIdHTTPProtocolException(String message, int errorCode, String errorMessage)
      : EIdException(std::move(message)), ErrorCode(errorCode), ErrorMessage(std::move(errorMessage)) {}
  int ErrorCode;
  String ErrorMessage;
};

// Header lines in arrival order; names compared without regard to case.
class TIdHeaderList {
 public:
  void Clear() { FItems.clear(); }
  void AddValue(StringView name, StringView value) { FItems.emplace_back(String(name), String(value)); }
  // The first value of `name`, empty when absent.
  String Values(StringView name) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  const String& Names(int index) const { return FItems.at(index).first; }
  const String& ValueFromIndex(int index) const { return FItems.at(index).second; }
  // "Name: value" lines joined with CR LF.
  String Text() const;

 private:
  std::vector<std::pair<String, String>> FItems;
};

enum TIdHTTPProtocolVersion { pv1_0, pv1_1 };
enum TWorkMode { wmRead, wmWrite };

enum TIdSSLVersion { sslvTLSv1_2, sslvTLSv1_3 };

// TLS settings of https connections. Versions below 1.2 are not offered:
// current OpenSSL builds refuse them at their default security level.
// The server's certificate is verified against the system's trust store,
// except for a server on a loopback address, which is accepted as it is.
class TIdSSLIOHandlerSocketOpenSSL {
 public:
  // The lowest version offered; every later one is offered too.
  TIdSSLVersion MinVersion = sslvTLSv1_2;
};

struct TIdProxyConnectionInfo {
  String ProxyServer;  // empty: no proxy
  int32_t ProxyPort = 0;
  // Credentials for the proxy; never logged.
  String ProxyUsername, ProxyPassword;
};

// One field of an HTML form ("application/x-www-form-urlencoded").
using TFormField = std::pair<String, String>;

class TIdHTTP {
 public:
  // Opens libcurl on the first client of the process; raises EIdException
  // naming the library when it cannot be opened.
  TIdHTTP();
  virtual ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  // Version text of the transport library, empty when it cannot be opened.
  static String LibraryVersion();

  // --- settings (kept until changed) ---
  // Milliseconds to wait for the connection; 0 keeps the library default.
  int32_t ConnectTimeout = 0;
  // A transfer that moves no byte for this many milliseconds, in either
  // direction (the answer's head counts), ends with EIdSocketError; 0: no
  // limit.
  int32_t StallTimeout = 60000;
  // Milliseconds a whole exchange may take; 0: no limit.
  int32_t TotalTimeout = 0;
  // A transfer that moves fewer than MinimumRate bytes per second on
  // average over any MinimumRateWindow milliseconds ends with
  // EIdSocketError, so that a server sending a byte now and then (which
  // the stall limit never catches) cannot hold it for ever. 0: no minimum.
  int32_t MinimumRate = 0;
  int32_t MinimumRateWindow = 30000;
  // Bytes of an answer kept in memory (not those written to a caller's
  // stream); a larger answer ends with EIdProtocolError. 0: no limit.
  int64_t MaxResponseSize = 0;
  bool AllowCookies = false;
  TIdHTTPProtocolVersion ProtocolVersion = pv1_1;
  TIdProxyConnectionInfo ProxyParams;
  // Sent with every request until cleared.
  TIdHeaderList CustomHeaders;
  // Content type and character set of POST bodies sent from a stream.
  String ContentType;
  String CharSet;

  // TLS handler for https; owned. Without one, https addresses are
  // refused with EIdException.
  void SetIOHandler(std::unique_ptr<TIdSSLIOHandlerSocketOpenSSL> handler);
  TIdSSLIOHandlerSocketOpenSSL* IOHandler() const { return FIOHandler.get(); }
  // Drops the open connection: the next request connects afresh.
  void Disconnect();
  // From any thread: ends the running exchange (or the next one to start)
  // promptly with EIdCancelled.
  void Cancel();
  // Forgets a Cancel that came after the last exchange had ended.
  void ClearCancel();

  // Progress of a transfer: OnWorkBegin with the expected total (0 when
  // unknown), then OnWork with the amount done so far, never decreasing.
  // POST reports the upload (wmWrite), GET and DELETE the download (wmRead).
  std::function<void(TWorkMode mode, int64_t countMax)> OnWorkBegin;
  std::function<void(TWorkMode mode, int64_t count)> OnWork;
  std::function<void(TWorkMode mode)> OnWorkEnd;

  // --- requests; each raises EIdHTTPProtocolException for a status outside 2xx ---
  // Body decoded by the charset of the response's Content-Type (UTF-8 when
  // none is named).
  String Get(StringView url);
  void Get(StringView url, platform::rtl::TStream& destination);
  // Posts `source` from its current position to its end.
  String Post(StringView url, platform::rtl::TStream& source);
  String Post(StringView url, const std::vector<TFormField>& form);
  // The body's raw bytes.
  RawByteString Delete(StringView url);

  // --- the last response ---
  int32_t ResponseCode() const { return FResponseCode; }
  const String& ResponseText() const { return FResponseText; }  // status line
  const TIdHeaderList& RawHeaders() const { return FRawHeaders; }
  // Cookies the client holds, as "name=value" texts (for tests and diagnostics).
  std::vector<String> Cookies() const;

  // Decodes `body` by the charset named in `contentType`.
  static String DecodeBody(const RawByteString& body, StringView contentType);

 private:
  struct TImpl;
  enum class TVerb { Get, Post, Delete };
  // Runs one exchange; the body goes to `sink` or, without one, into the result.
  RawByteString Perform(TVerb verb, StringView url, platform::rtl::TStream* upload, const RawByteString* uploadBytes,
                        StringView contentType, platform::rtl::TStream* sink);

  std::unique_ptr<TImpl> FImpl;
  std::unique_ptr<TIdSSLIOHandlerSocketOpenSSL> FIOHandler;
  int32_t FResponseCode = 0;
  String FResponseText;
  TIdHeaderList FRawHeaders;
};

// True when `host` names this machine by a loopback address: 127.0.0.0/8,
// ::1 (with or without brackets) or "localhost".
bool IsLoopbackHost(StringView host);

// The parts of an http or https address.
struct TUrlParts {
  String Scheme;  // "http" or "https", lower case
  String Host;    // as written (IPv6 in brackets)
  int32_t Port = 0;  // the scheme's default when none is written
};
// False when `url` is not a well-formed http or https address with a host
// (a port must be a number from 1 to 65535), or when libcurl, whose parser
// this is, cannot be opened.
bool ParseHttpUrl(StringView url, TUrlParts& parts);
// The host of an address, empty when it has none (or libcurl is missing).
String HostOfUrl(StringView url);

// `url` with its user information replaced by "***", for log lines
// ("http://***@host:8080/x"); texts without user information are unchanged.
String MaskUserInfo(StringView url);
// `url` without its user information.
String StripUserInfo(StringView url);

// Tests only: the next client opens the HTTP library (libcurl, opened on
// first use) from `fileName`, its soname by default. Not while another
// thread uses a client.
void SetHttpLibraryForTesting(const char* fileName);

}  // namespace platform::net
