#include "platform/net/net_http.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <exception>

#include "platform/net/net_curl.h"
#include "platform/rtl/rtl_blocked_call.h"

namespace platform::net {

using namespace platform::rtl;

namespace {

String AsciiLowerCopy(StringView s) { return LowerCase(s); }

// A look at the exchange that comes this much later than its wait allows
// means the program itself stood still meanwhile.
constexpr int64_t kPauseMs = 2000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The system's cause of a broken connection, said plainly where its own
// wording is jargon ("Connection reset by peer").
std::string PlainCause(long osErrno) {
  switch (osErrno) {
    case 0: return {};
    case ECONNRESET:
    case EPIPE: return "the other side cut it off";
    default: return std::strerror(static_cast<int>(osErrno));
  }
}

// A transport failure in words a user reads: what could not be done and
// the system's cause, each once. libcurl's own texts ("Recv failure:
// Connection reset by peer", "transfer closed with 174 bytes remaining to
// read") say it in the library's terms: they go to the details.
std::string TransportErrorText(CURLcode rc, long osErrno, const std::string& host, const std::string& port) {
  const std::string where = port.empty() ? host : host + " port " + port;
  const std::string cause = PlainCause(osErrno);
  const std::string because = cause.empty() ? std::string() : ": " + cause;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "The server name " + host + " was not found";
    case CURLE_COULDNT_RESOLVE_PROXY: return "The proxy server's name was not found";
    case CURLE_COULDNT_CONNECT: return "No connection to the server at " + where + because;
    case CURLE_OPERATION_TIMEDOUT: return "The server at " + where + " did not answer in time";
    case CURLE_RECV_ERROR:
      return "The connection to the server at " + where + " broke while its answer came in" + because;
    case CURLE_SEND_ERROR:
      return "The connection to the server at " + where + " broke while the request was sent" + because;
    case CURLE_PARTIAL_FILE: return "The server at " + where + " stopped before its answer was complete";
    case CURLE_GOT_NOTHING: return "The server at " + where + " closed the connection without answering";
    case CURLE_WEIRD_SERVER_REPLY: return "The server at " + where + " did not answer in HTTP";
    case CURLE_PEER_FAILED_VERIFICATION: return "The certificate of the server at " + where + " was not accepted";
    case CURLE_SSL_CONNECT_ERROR: return "No secure connection to the server at " + where + " could be made";
    default: return "The exchange with the server at " + where + " failed" + because;
  }
}

// The library's own account of a failure, for the event log.
std::string TransportErrorDetails(const TLibCurl& cu, CURLcode rc, const std::string& detail, long osErrno) {
  std::string text = "libcurl error " + std::to_string(static_cast<int>(rc)) + ": " + cu.EasyStrerror(rc);
  if (!detail.empty()) text += " (" + detail + ")";
  if (osErrno) text += "; errno " + std::to_string(osErrno) + ": " + std::strerror(static_cast<int>(osErrno));
  return text;
}

// Error bodies of downloads into a caller's stream are kept for the
// exception up to this size; the rest is dropped.
constexpr size_t kMaxErrorBody = 64 * 1024;
// A header line longer than this breaks the protocol.
constexpr size_t kMaxHeaderLine = 64 * 1024;

// A header value may not carry line breaks or other control characters:
// they would end the header and start others.
bool IsSafeHeaderText(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// The value of parameter `name` in a header value such as
// "text/xml; charset=UTF-8", without quotes; empty when absent.
std::string HeaderParameter(const std::string& value, const std::string& name) {
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t pos = 0;
  while ((pos = lower.find(';', pos)) != std::string::npos) {
    ++pos;
    while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t')) ++pos;
    if (lower.compare(pos, name.size(), name) == 0 && pos + name.size() < lower.size() &&
        lower[pos + name.size()] == '=') {
      size_t start = pos + name.size() + 1;
      size_t end = lower.find(';', start);
      std::string v = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------- headers

String TIdHeaderList::Values(StringView name) const {
  for (const auto& [n, v] : FItems)
    if (SameText(n, name)) return v;
  return {};
}

String TIdHeaderList::Text() const {
  String text;
  for (const auto& [n, v] : FItems) {
    if (!text.empty()) text += u"\r\n";
    text += n + u": " + v;
  }
  return text;
}

bool ParseHttpUrl(StringView url, TUrlParts& parts) {
  parts = {};
  const TLibCurl* api = LoadCurl();
  if (!api) return false;
  const TLibCurl& cu = *api;
  CURLU* h = cu.Url();
  bool ok = cu.UrlSet(h, CURLUPART_URL, StringToUtf8(url).c_str(), 0) == CURLUE_OK;
  char* text = nullptr;
  if (ok && cu.UrlGet(h, CURLUPART_SCHEME, &text, 0) == CURLUE_OK) parts.Scheme = LowerCase(Utf8ToString(text));
  cu.Free(text);
  text = nullptr;
  ok = ok && (parts.Scheme == u"http" || parts.Scheme == u"https");
  if (ok && cu.UrlGet(h, CURLUPART_HOST, &text, 0) == CURLUE_OK) parts.Host = Utf8ToString(text);
  cu.Free(text);
  text = nullptr;
  if (ok && cu.UrlGet(h, CURLUPART_PORT, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) parts.Port = std::atoi(text);
  cu.Free(text);
  cu.UrlCleanup(h);
  return ok && !parts.Host.empty() && parts.Port > 0 && parts.Port <= 65535;
}

String HostOfUrl(StringView url) {
  const TLibCurl* api = LoadCurl();
  if (!api) return {};
  const TLibCurl& cu = *api;
  CURLU* h = cu.Url();
  String host;
  char* text = nullptr;
  if (cu.UrlSet(h, CURLUPART_URL, StringToUtf8(url).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      cu.UrlGet(h, CURLUPART_HOST, &text, 0) == CURLUE_OK)
    host = Utf8ToString(text);
  cu.Free(text);
  cu.UrlCleanup(h);
  return host;
}

namespace {

// Where the user information of an address starts, and where its "@" is;
// false when it has none.
bool FindUserInfo(StringView url, size_t& start, size_t& at) {
  const size_t schemeEnd = url.find(u"://");
  start = schemeEnd == StringView::npos ? 0 : schemeEnd + 3;
  const size_t authorityEnd = url.find_first_of(u"/?#", start);
  const StringView authority =
      url.substr(start, authorityEnd == StringView::npos ? StringView::npos : authorityEnd - start);
  at = authority.rfind(u'@');
  if (at == StringView::npos) return false;
  at += start;
  return true;
}

}  // namespace

String MaskUserInfo(StringView url) {
  size_t start, at;
  if (!FindUserInfo(url, start, at)) return String(url);
  return String(url.substr(0, start)) + u"***" + String(url.substr(at));
}

String StripUserInfo(StringView url) {
  size_t start, at;
  if (!FindUserInfo(url, start, at)) return String(url);
  return String(url.substr(0, start)) + String(url.substr(at + 1));
}

bool IsLoopbackHost(StringView host) {
  String h = AsciiLowerCopy(host);
  if (h.size() >= 2 && h.front() == u'[' && h.back() == u']') h = h.substr(1, h.size() - 2);
  if (h == u"localhost" || h == u"::1") return true;
  const std::string narrow = StringToUtf8(h);
  in_addr v4{};
  if (inet_pton(AF_INET, narrow.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, narrow.c_str(), &v6) == 1) {
    // ::ffff:127.x.y.z, an IPv4 loopback address written as IPv6
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::equal(mapped, mapped + 12, v6.s6_addr) && v6.s6_addr[12] == 127;
  }
  return false;
}

// ---------------------------------------------------------------- client

struct TIdHTTP::TImpl {
  const TLibCurl* api = nullptr;
  CURL* curl = nullptr;
  // Runs the exchanges, so that the thread can look in on its watcher while
  // it waits; its connection cache keeps the connection between them.
  CURLM* multi = nullptr;
  bool freshConnect = false;
  bool cookiesOn = false;  // the cookie engine is started once per handle
  std::atomic<bool> cancelled{false};
  // An exchange is under way: what its thread does while it waits (paint)
  // may not start another on the same client.
  bool running = false;

  // State of the running exchange, read by the callbacks.
  TIdHTTP* owner = nullptr;
  TStream* upload = nullptr;
  int64_t uploadStart = 0;
  int64_t uploadSize = 0;
  TStream* sink = nullptr;
  RawByteString body;
  std::vector<std::string> headerLines;
  std::string statusLine;
  TWorkMode mode = wmRead;
  bool workBegun = false;
  int64_t workDone = 0;
  std::exception_ptr error;
  // Limits of the running exchange and why it was ended early.
  int64_t maxBody = 0;
  int32_t stallMs = 0;
  int64_t lastMoveMs = 0;
  // The minimum rate: bytes moved since the window began.
  int32_t minRate = 0, rateWindowMs = 0;
  int64_t windowStartMs = 0, windowStartBytes = 0;
  bool tooSlow = false;
  // The whole time the exchange may take (0: no limit), from its start.
  int32_t totalMs = 0;
  int64_t startMs = 0;
  bool tooLong = false;
  // The server as the messages name it: "10.0.0.5 port 8080".
  std::string where;
  curl_off_t lastDown = 0, lastUp = 0;
  bool headersDone = false;
  bool stalled = false, tooLarge = false, headerTooLong = false, cancelledNow = false;

  bool KeepsBodyInMemory(long code) const { return !sink || code < 200 || code >= 300; }

  // One transfer to its end. A thread with a watcher (the window thread)
  // looks in on it every few milliseconds while it waits; any other waits
  // as long as libcurl's own timers allow.
  CURLcode Transfer() {
    platform::rtl::TBlockedCall blocked;
    if (api->MultiAddHandle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
    running = true;
    struct TRemove {
      TImpl* Self;
      ~TRemove() {
        Self->api->MultiRemoveHandle(Self->multi, Self->curl);
        Self->running = false;
      }
    } remove{this};
    int64_t lastLook = NowMs();
    const int pollMs = blocked.Watched() ? platform::rtl::kBlockedCallLookMs : 1000;
    int64_t lastPerform = -1;
    for (;;) {
      int running = 0;
      // The program itself stood still (stopped by a signal, the machine
      // asleep) for longer than a look takes: that time is nobody's delay.
      // What arrived meanwhile is read before any limit is judged, and the
      // limits count only the time the program ran.
      if (lastPerform >= 0) {
        const int64_t gap = NowMs() - lastPerform;
        if (gap > pollMs + kPauseMs) Paused(gap - pollMs);
      }
      const CURLMcode performed = api->MultiPerform(multi, &running);
      lastPerform = NowMs();
      if (performed != CURLM_OK) return CURLE_FAILED_INIT;
      int left = 0;
      while (CURLMsg* m = api->MultiInfoRead(multi, &left))
        if (m->msg == CURLMSG_DONE && m->easy_handle == curl) return m->data.result;
      if (!running) return CURLE_GOT_NOTHING;  // ended without saying how: never seen
      if (api->MultiPoll(multi, nullptr, 0, pollMs, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
      const int64_t now = NowMs();
      if (blocked.Watched() && now - lastLook >= platform::rtl::kBlockedCallLookMs) {
        lastLook = now;
        blocked.Waiting();
      }
    }
  }

  // The limits' clocks skip a time the program did not run.
  void Paused(int64_t ms) {
    lastMoveMs += ms;
    windowStartMs += ms;
    startMs += ms;
  }

  void Work(int64_t done) {
    if (done <= workDone) return;  // progress never goes backwards, even when curl rewinds
    workDone = done;
    if (owner->OnWork) owner->OnWork(mode, done);
  }
  void BeginWork(int64_t total) {
    if (workBegun) return;
    workBegun = true;
    if (owner->OnWorkBegin) owner->OnWorkBegin(mode, total);
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<TImpl*>(user);
    if (size * n > kMaxHeaderLine) {
      self->headerTooLong = true;
      return 0;
    }
    // Every byte of the answer is data moving, its head included: a server
    // that takes its time over the head and again over the body is slow,
    // not stalled.
    self->lastMoveMs = NowMs();
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    try {
      if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after a 100 Continue or a proxy's CONNECT answer).
        self->statusLine = line;
        self->headerLines.clear();
        self->headersDone = false;
      } else if (line.empty()) {
        self->headersDone = true;
        long code = 0;
        self->api->EasyGetinfo(self->curl, CURLINFO_RESPONSE_CODE, &code);
        curl_off_t len = -1;
        self->api->EasyGetinfo(self->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
        // An announced answer above the limit is refused before it arrives.
        if (self->maxBody > 0 && len > self->maxBody && self->KeepsBodyInMemory(code) && code >= 200 && code < 300) {
          self->tooLarge = true;
          return 0;
        }
        if (self->mode == wmRead && code >= 200 && code < 300) self->BeginWork(len > 0 ? len : 0);
      } else {
        self->headerLines.push_back(line);
      }
    } catch (...) {
      self->error = std::current_exception();
      return 0;
    }
    return size * n;
  }

  static size_t OnWrite(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<TImpl*>(user);
    const size_t count = size * n;
    try {
      long code = 0;
      self->api->EasyGetinfo(self->curl, CURLINFO_RESPONSE_CODE, &code);
      // Only an accepted answer goes to the caller's stream; an error's body
      // is kept for the exception.
      if (!self->KeepsBodyInMemory(code)) {
        self->sink->WriteBuffer(data, static_cast<int32_t>(count));
      } else if (self->sink) {
        // The error body of a download: its start is enough for the message.
        if (self->body.size() < kMaxErrorBody)
          self->body.append(data, std::min(count, kMaxErrorBody - self->body.size()));
      } else {
        if (self->maxBody > 0 && static_cast<int64_t>(self->body.size() + count) > self->maxBody) {
          self->tooLarge = true;
          return 0;
        }
        self->body.append(data, count);
      }
    } catch (...) {
      self->error = std::current_exception();
      return 0;
    }
    return count;
  }

  static size_t OnRead(char* buffer, size_t size, size_t n, void* user) {
    auto* self = static_cast<TImpl*>(user);
    try {
      const int32_t want = static_cast<int32_t>(std::min<size_t>(size * n, 1 << 30));
      const int32_t got = self->upload->Read(buffer, want);
      if (got < 0) throw EReadError(Str("Stream read error"));
      return static_cast<size_t>(got);
    } catch (...) {
      self->error = std::current_exception();
      return CURL_READFUNC_ABORT;
    }
  }

  static int OnSeek(void* user, curl_off_t offset, int origin) {
    auto* self = static_cast<TImpl*>(user);
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    try {
      self->upload->Seek(self->uploadStart + offset, soBeginning);
    } catch (...) {
      return CURL_SEEKFUNC_FAIL;
    }
    return CURL_SEEKFUNC_OK;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<TImpl*>(user);
    if (self->cancelled.exchange(false)) {
      self->cancelledNow = true;
      return 1;
    }
    const int64_t now = NowMs();
    if (dlnow != self->lastDown || ulnow != self->lastUp) {
      self->lastDown = dlnow;
      self->lastUp = ulnow;
      self->lastMoveMs = now;
    } else if (self->stallMs > 0 && now - self->lastMoveMs >= self->stallMs) {
      self->stalled = true;
      return 1;
    }
    if (self->totalMs > 0 && now - self->startMs >= self->totalMs) {
      self->tooLong = true;
      return 1;
    }
    if (self->minRate > 0 && now - self->windowStartMs >= self->rateWindowMs) {
      const int64_t moved = static_cast<int64_t>(dlnow) + static_cast<int64_t>(ulnow) - self->windowStartBytes;
      if (moved * 1000 < int64_t{self->minRate} * (now - self->windowStartMs)) {
        self->tooSlow = true;
        return 1;
      }
      self->windowStartMs = now;
      self->windowStartBytes = static_cast<int64_t>(dlnow) + static_cast<int64_t>(ulnow);
    }
    try {
      if (self->mode == wmWrite) {
        self->BeginWork(self->uploadSize);
        self->Work(ulnow);
      } else if (self->workBegun) {
        self->Work(dlnow);
      }
    } catch (...) {
      self->error = std::current_exception();
      return 1;  // aborts the transfer
    }
    return 0;
  }
};

TIdHTTP::TIdHTTP() : FImpl(std::make_unique<TImpl>()) {
  std::string why;
  FImpl->api = LoadCurl(&why);
  if (!FImpl->api) throw EIdException(Str("The HTTP library could not be loaded: ") + Utf8ToString(why));
  FImpl->curl = FImpl->api->EasyInit();
  FImpl->multi = FImpl->api->MultiInit();
  if (!FImpl->curl || !FImpl->multi) {
    if (FImpl->curl) FImpl->api->EasyCleanup(FImpl->curl);
    if (FImpl->multi) FImpl->api->MultiCleanup(FImpl->multi);
    throw EIdException(Str("Could not create the HTTP client"));
  }
}

TIdHTTP::~TIdHTTP() {
  FImpl->api->EasyCleanup(FImpl->curl);
  FImpl->api->MultiCleanup(FImpl->multi);
}

String TIdHTTP::LibraryVersion() {
  const TLibCurl* api = LoadCurl();
  return api ? Str(api->Version()) : String();
}

void TIdHTTP::SetIOHandler(std::unique_ptr<TIdSSLIOHandlerSocketOpenSSL> handler) { FIOHandler = std::move(handler); }

void TIdHTTP::Disconnect() { FImpl->freshConnect = true; }

void TIdHTTP::Cancel() { FImpl->cancelled = true; }

void TIdHTTP::ClearCancel() { FImpl->cancelled = false; }

std::vector<String> TIdHTTP::Cookies() const {
  const TLibCurl& cu = *FImpl->api;
  std::vector<String> result;
  curl_slist* list = nullptr;
  if (cu.EasyGetinfo(FImpl->curl, CURLINFO_COOKIELIST, &list) != CURLE_OK) return result;
  for (curl_slist* p = list; p; p = p->next) {
    // Netscape format: domain, flag, path, secure, expiry, name, value (tab separated)
    std::vector<std::string> fields;
    std::string line = p->data;
    size_t start = 0, tab;
    while ((tab = line.find('\t', start)) != std::string::npos) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));
    if (fields.size() >= 7) result.push_back(Utf8ToString(fields[5] + "=" + fields[6]));
  }
  cu.SlistFreeAll(list);
  return result;
}

String TIdHTTP::DecodeBody(const RawByteString& body, StringView contentType) {
  const std::string charset = HeaderParameter(StringToUtf8(contentType), "charset");
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252" || charset == "us-ascii" ||
      charset == "cp1252")
    return Cp1252ToString(body);
  return Utf8ToString(body);
}

String TIdHTTP::Get(StringView url) {
  const RawByteString body = Perform(TVerb::Get, url, nullptr, nullptr, {}, nullptr);
  return DecodeBody(body, FRawHeaders.Values(u"Content-Type"));
}

void TIdHTTP::Get(StringView url, TStream& destination) {
  Perform(TVerb::Get, url, nullptr, nullptr, {}, &destination);
}

String TIdHTTP::Post(StringView url, TStream& source) {
  String type = ContentType;
  if (!type.empty() && !CharSet.empty()) type += u"; charset=" + CharSet;
  const RawByteString body = Perform(TVerb::Post, url, &source, nullptr, type, nullptr);
  return DecodeBody(body, FRawHeaders.Values(u"Content-Type"));
}

String TIdHTTP::Post(StringView url, const std::vector<TFormField>& form) {
  const TLibCurl& cu = *FImpl->api;
  RawByteString encoded;
  for (const auto& [name, value] : form) {
    if (!encoded.empty()) encoded += '&';
    const std::string n = StringToUtf8(name), v = StringToUtf8(value);
    char* en = cu.EasyEscape(FImpl->curl, n.data(), static_cast<int>(n.size()));
    char* ev = cu.EasyEscape(FImpl->curl, v.data(), static_cast<int>(v.size()));
    encoded += std::string(en ? en : "") + "=" + (ev ? ev : "");
    cu.Free(en);
    cu.Free(ev);
  }
  const RawByteString body =
      Perform(TVerb::Post, url, nullptr, &encoded, u"application/x-www-form-urlencoded", nullptr);
  return DecodeBody(body, FRawHeaders.Values(u"Content-Type"));
}

RawByteString TIdHTTP::Delete(StringView url) { return Perform(TVerb::Delete, url, nullptr, nullptr, {}, nullptr); }

RawByteString TIdHTTP::Perform(TVerb verb, StringView url, TStream* upload, const RawByteString* uploadBytes,
                               StringView contentType, TStream* sink) {
  CURL* c = FImpl->curl;
  TImpl& st = *FImpl;
  const TLibCurl& cu = *st.api;
  // Every option that differs between requests is set below each time. The
  // handle is not reset: a reset drops the cookie engine's file list without
  // freeing it, and the engine would have to be started again.
  if (st.running) throw EIdException(Str("A request was started while the client's last one was still waiting"));
  if (st.cancelled.exchange(false)) throw EIdCancelled(Str("The request was cancelled"));
  st.owner = this;
  st.upload = upload;
  st.sink = sink;
  st.body.clear();
  st.headerLines.clear();
  st.statusLine.clear();
  st.mode = verb == TVerb::Post ? wmWrite : wmRead;
  st.workBegun = false;
  st.workDone = 0;
  st.error = nullptr;
  st.maxBody = MaxResponseSize;
  st.stallMs = StallTimeout;
  st.lastMoveMs = NowMs();
  st.lastDown = st.lastUp = 0;
  st.minRate = std::max(0, MinimumRate);
  st.rateWindowMs = std::max(1, MinimumRateWindow);
  st.windowStartMs = st.lastMoveMs;
  st.windowStartBytes = 0;
  st.tooSlow = false;
  st.totalMs = std::max(0, TotalTimeout);
  st.startMs = st.lastMoveMs;
  st.tooLong = false;
  st.headersDone = false;
  st.stalled = st.tooLarge = st.headerTooLong = st.cancelledNow = false;
  FResponseCode = 0;
  FResponseText.clear();
  FRawHeaders.Clear();

  const std::string u = StringToUtf8(url);
  // The host decides whether the certificate is checked.
  std::string host, scheme, port;
  {
    CURLU* h = cu.Url();
    if (cu.UrlSet(h, CURLUPART_URL, u.c_str(), 0) != CURLUE_OK) {
      cu.UrlCleanup(h);
      throw EIdInvalidAddress(Str("Invalid address: ") + String(url));
    }
    char* part = nullptr;
    if (cu.UrlGet(h, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
    cu.Free(part);
    part = nullptr;
    if (cu.UrlGet(h, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) port = part;
    cu.Free(part);
    part = nullptr;
    if (cu.UrlGet(h, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part;
    cu.Free(part);
    cu.UrlCleanup(h);
  }
  if (scheme != "http" && scheme != "https") throw EIdException(Str("Unsupported protocol: ") + String(url));
  st.where = port.empty() ? host : host + " port " + port;
  if (scheme == "https" && !FIOHandler)
    throw EIdException(Str("An https address needs the TLS handler: ") + String(url));
  for (int i = 0; i < CustomHeaders.Count(); ++i) {
    const std::string name = StringToUtf8(CustomHeaders.Names(i)), value = StringToUtf8(CustomHeaders.ValueFromIndex(i));
    if (name.empty() || name.find(':') != std::string::npos || !IsSafeHeaderText(name) || !IsSafeHeaderText(value))
      throw EIdException(Str("A request header with control characters was refused: ") + Utf8ToString(name));
  }

  char errbuf[CURL_ERROR_SIZE] = {0};
  cu.EasySetopt(c, CURLOPT_URL, u.c_str());
  cu.EasySetopt(c, CURLOPT_ERRORBUFFER, errbuf);
  cu.EasySetopt(c, CURLOPT_NOSIGNAL, 1L);
  cu.EasySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  cu.EasySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  cu.EasySetopt(c, CURLOPT_FRESH_CONNECT, st.freshConnect ? 1L : 0L);
  st.freshConnect = false;
  cu.EasySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(0, ConnectTimeout)));  // 0: default
  // The whole time is judged here, not by libcurl, whose clock would
  // also count a time the program was stopped and end the exchange before
  // reading what had arrived.
  cu.EasySetopt(c, CURLOPT_TIMEOUT_MS, 0L);
  if (AllowCookies && !st.cookiesOn) {
    // The in-memory cookie engine; naming the file again on every request
    // would pile up copies of the name.
    cu.EasySetopt(c, CURLOPT_COOKIEFILE, "");
    st.cookiesOn = true;
  }
  cu.EasySetopt(c, CURLOPT_HTTP_VERSION, ProtocolVersion == pv1_0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  // Only the proxy set here is used, never one from the environment; and
  // this machine is always reached directly, since a proxy would see what
  // is sent to it (and its certificate is not checked, below).
  const bool loopback = IsLoopbackHost(Utf8ToString(host));
  const std::string proxy = loopback ? std::string() : StringToUtf8(ProxyParams.ProxyServer);
  const std::string proxyUser = StringToUtf8(ProxyParams.ProxyUsername);
  const std::string proxyPassword = StringToUtf8(ProxyParams.ProxyPassword);
  cu.EasySetopt(c, CURLOPT_PROXY, proxy.c_str());
  cu.EasySetopt(c, CURLOPT_PROXYPORT, proxy.empty() ? 0L : static_cast<long>(std::max(0, ProxyParams.ProxyPort)));
  cu.EasySetopt(c, CURLOPT_PROXYTYPE, ProtocolVersion == pv1_0 ? CURLPROXY_HTTP_1_0 : CURLPROXY_HTTP);
  const bool proxyLogin = !proxy.empty() && !proxyUser.empty();
  cu.EasySetopt(c, CURLOPT_PROXYUSERNAME, proxyLogin ? proxyUser.c_str() : nullptr);
  cu.EasySetopt(c, CURLOPT_PROXYPASSWORD, proxyLogin ? proxyPassword.c_str() : nullptr);
  cu.EasySetopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_DEFAULT));
  cu.EasySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  cu.EasySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (scheme == "https") {
    const long minVersion = FIOHandler->MinVersion == sslvTLSv1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
    cu.EasySetopt(c, CURLOPT_SSLVERSION, minVersion | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
    // A data server on this machine usually has a self-signed certificate;
    // it is accepted only on a direct connection.
    if (loopback && proxy.empty()) {
      cu.EasySetopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
      cu.EasySetopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
  }

  curl_slist* headers = nullptr;
  std::vector<std::string> headerTexts;
  for (int i = 0; i < CustomHeaders.Count(); ++i)
    headerTexts.push_back(StringToUtf8(CustomHeaders.Names(i)) + ": " + StringToUtf8(CustomHeaders.ValueFromIndex(i)));
  if (!contentType.empty()) headerTexts.push_back("Content-Type: " + StringToUtf8(contentType));
  headerTexts.push_back("Expect:");  // no 100-continue round trip before large bodies
  for (const auto& h : headerTexts) headers = cu.SlistAppend(headers, h.c_str());
  cu.EasySetopt(c, CURLOPT_HTTPHEADER, headers);

  cu.EasySetopt(c, CURLOPT_HEADERFUNCTION, &TImpl::OnHeader);
  cu.EasySetopt(c, CURLOPT_HEADERDATA, &st);
  cu.EasySetopt(c, CURLOPT_WRITEFUNCTION, &TImpl::OnWrite);
  cu.EasySetopt(c, CURLOPT_WRITEDATA, &st);
  cu.EasySetopt(c, CURLOPT_NOPROGRESS, 0L);
  cu.EasySetopt(c, CURLOPT_XFERINFOFUNCTION, &TImpl::OnProgress);
  cu.EasySetopt(c, CURLOPT_XFERINFODATA, &st);

  switch (verb) {
    case TVerb::Get:
      cu.EasySetopt(c, CURLOPT_HTTPGET, 1L);
      cu.EasySetopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
      break;
    case TVerb::Delete:
      cu.EasySetopt(c, CURLOPT_HTTPGET, 1L);
      cu.EasySetopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case TVerb::Post:
      cu.EasySetopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
      cu.EasySetopt(c, CURLOPT_POST, 1L);
      if (upload) {
        st.uploadStart = upload->Position();
        st.uploadSize = std::max<int64_t>(0, upload->Size() - st.uploadStart);
        cu.EasySetopt(c, CURLOPT_READFUNCTION, &TImpl::OnRead);
        cu.EasySetopt(c, CURLOPT_READDATA, &st);
        cu.EasySetopt(c, CURLOPT_SEEKFUNCTION, &TImpl::OnSeek);
        cu.EasySetopt(c, CURLOPT_SEEKDATA, &st);
        cu.EasySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(st.uploadSize));
        cu.EasySetopt(c, CURLOPT_POSTFIELDS, nullptr);  // the body comes from the read function
      } else {
        st.uploadSize = static_cast<int64_t>(uploadBytes->size());
        cu.EasySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadBytes->size()));
        cu.EasySetopt(c, CURLOPT_POSTFIELDS, uploadBytes->data());
      }
      break;
  }

  CURLcode rc = CURLE_OK;
  try {
    rc = st.Transfer();
  } catch (...) {
    // The watcher failed while the exchange waited: the connection is in
    // an unknown state.
    cu.EasySetopt(c, CURLOPT_HTTPHEADER, nullptr);
    cu.EasySetopt(c, CURLOPT_ERRORBUFFER, nullptr);
    cu.EasySetopt(c, CURLOPT_POSTFIELDS, nullptr);
    cu.SlistFreeAll(headers);
    st.upload = nullptr;
    st.sink = nullptr;
    st.freshConnect = true;
    throw;
  }
  // Nothing of this call may stay pointed at: the list and the buffer go now.
  cu.EasySetopt(c, CURLOPT_HTTPHEADER, nullptr);
  cu.EasySetopt(c, CURLOPT_ERRORBUFFER, nullptr);
  cu.EasySetopt(c, CURLOPT_POSTFIELDS, nullptr);
  cu.SlistFreeAll(headers);
  long osErrno = 0;
  cu.EasyGetinfo(c, CURLINFO_OS_ERRNO, &osErrno);
  curl_off_t connectTime = 0;
  cu.EasyGetinfo(c, CURLINFO_CONNECT_TIME_T, &connectTime);
  long code = 0;
  cu.EasyGetinfo(c, CURLINFO_RESPONSE_CODE, &code);
  // Whether the server got the whole request: its headers went out, and
  // all of its body.
  long requestSize = 0;
  cu.EasyGetinfo(c, CURLINFO_REQUEST_SIZE, &requestSize);
  curl_off_t uploaded = 0;
  cu.EasyGetinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  const bool requestSent =
      requestSize > 0 && (verb != TVerb::Post || static_cast<int64_t>(uploaded) >= st.uploadSize);
  st.upload = nullptr;
  st.sink = nullptr;

  if (st.error) std::rethrow_exception(st.error);
  if (rc != CURLE_OK &&
      (st.stalled || st.tooSlow || st.tooLong || st.tooLarge || st.headerTooLong || st.cancelledNow)) {
    st.freshConnect = true;
    if (st.cancelledNow) throw EIdCancelled(Str("The request was cancelled"));
    if (st.tooLarge)
      throw EIdProtocolError(Str("The server's answer is larger than the limit of ") + IntToStr(st.maxBody) +
                             Str(" bytes"));
    if (st.headerTooLong) throw EIdProtocolError(Str("The server's answer has an over-long header line"));
    const String where = Utf8ToString(st.where);
    String text;
    if (st.tooLong)
      text = Str("The server at ") + where + Str(" did not answer in time");
    else if (st.tooSlow)
      text = Str("The transfer from the server at ") + where + Str(" was too slow: fewer than ") +
             IntToStr(st.minRate) + Str(" bytes per second for ") + IntToStr(st.rateWindowMs) + Str(" ms");
    else
      text = Str("The connection to the server at ") + where + Str(" stalled: no data moved for ") +
             IntToStr(st.stallMs) + Str(" ms");
    // A time limit that ran out before the connection was made: the server
    // saw nothing of the request.
    EIdSocketError error(text, ETIMEDOUT, st.tooLong && connectTime == 0, false, true);
    error.RequestSent = requestSent;
    throw error;
  }
  FResponseCode = static_cast<int32_t>(code);
  FResponseText = Utf8ToString(st.statusLine);
  for (const auto& line : st.headerLines) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    FRawHeaders.AddValue(Utf8ToString(line.substr(0, colon)), Utf8ToString(line.substr(v)));
  }
  if (rc != CURLE_OK) {
    // The connection may be in any state now: start the next request afresh.
    st.freshConnect = true;
    const std::string details = TransportErrorDetails(cu, rc, errbuf, osErrno);
    // curl refuses a header line above its own limit as "out of memory".
    if (rc == CURLE_OUT_OF_MEMORY && !st.statusLine.empty() && !st.headersDone)
      throw EIdProtocolError(Str("The server's answer has an over-long header line"));
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_OUT_OF_MEMORY ||
        rc == CURLE_BAD_FUNCTION_ARGUMENT) {
      EIdException error(Str("The request to the server at ") + Utf8ToString(host) +
                         (port.empty() ? String() : Str(" port ") + Utf8ToString(port)) + Str(" could not be made"));
      error.SetDetails(Utf8ToString(details));
      throw error;
    }
    const std::string text = TransportErrorText(rc, osErrno, host, port);
    const bool notSent = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                         rc == CURLE_COULDNT_RESOLVE_PROXY || (rc == CURLE_OPERATION_TIMEDOUT && connectTime == 0);
    const bool tlsRefused = rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR ||
                            rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_CIPHER || rc == CURLE_SSL_CACERT_BADFILE ||
                            rc == CURLE_SSL_ISSUER_ERROR || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
                            rc == CURLE_USE_SSL_FAILED;
    EIdSocketError error(Utf8ToString(text), static_cast<int>(osErrno), notSent, tlsRefused,
                         rc == CURLE_OPERATION_TIMEDOUT);
    error.RequestSent = requestSent && !notSent;
    error.SetDetails(Utf8ToString(details));
    throw error;
  }
  if (st.workBegun && OnWorkEnd) OnWorkEnd(st.mode);
  if (code < 200 || code >= 300) {
    String statusText = FResponseText.empty() ? Str("HTTP ") + IntToStr(code) : FResponseText;
    throw EIdHTTPProtocolException(statusText, static_cast<int32_t>(code),
                                   DecodeBody(st.body, FRawHeaders.Values(u"Content-Type")));
  }
  return std::move(st.body);
}

}  // namespace platform::net
