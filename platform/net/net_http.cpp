#include "platform/net/net_http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace platform::net {

using namespace platform::rtl;

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

String AsciiLowerCopy(StringView s) { return LowerCase(s); }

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
  CURL* curl = nullptr;
  bool freshConnect = false;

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
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    try {
      if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after a 100 Continue or a proxy's CONNECT answer).
        self->statusLine = line;
        self->headerLines.clear();
      } else if (line.empty()) {
        long code = 0;
        curl_easy_getinfo(self->curl, CURLINFO_RESPONSE_CODE, &code);
        if (self->mode == wmRead && code >= 200 && code < 300) {
          curl_off_t len = -1;
          curl_easy_getinfo(self->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
          self->BeginWork(len > 0 ? len : 0);
        }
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
      curl_easy_getinfo(self->curl, CURLINFO_RESPONSE_CODE, &code);
      // Only an accepted answer goes to the caller's stream; an error's body
      // is kept for the exception.
      if (self->sink && code >= 200 && code < 300)
        self->sink->WriteBuffer(data, static_cast<int32_t>(count));
      else
        self->body.append(data, count);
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
  GlobalInit();
  FImpl->curl = curl_easy_init();
  if (!FImpl->curl) throw EIdException(Str("Could not create the HTTP client"));
}

TIdHTTP::~TIdHTTP() { curl_easy_cleanup(FImpl->curl); }

String TIdHTTP::LibraryVersion() { return Str(curl_version()); }

void TIdHTTP::SetIOHandler(std::unique_ptr<TIdSSLIOHandlerSocketOpenSSL> handler) { FIOHandler = std::move(handler); }

void TIdHTTP::Disconnect() { FImpl->freshConnect = true; }

std::vector<String> TIdHTTP::Cookies() const {
  std::vector<String> result;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(FImpl->curl, CURLINFO_COOKIELIST, &list) != CURLE_OK) return result;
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
  curl_slist_free_all(list);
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
  RawByteString encoded;
  for (const auto& [name, value] : form) {
    if (!encoded.empty()) encoded += '&';
    const std::string n = StringToUtf8(name), v = StringToUtf8(value);
    char* en = curl_easy_escape(FImpl->curl, n.data(), static_cast<int>(n.size()));
    char* ev = curl_easy_escape(FImpl->curl, v.data(), static_cast<int>(v.size()));
    encoded += std::string(en ? en : "") + "=" + (ev ? ev : "");
    curl_free(en);
    curl_free(ev);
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
  curl_easy_reset(c);  // keeps connections and cookies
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
  FResponseCode = 0;
  FResponseText.clear();
  FRawHeaders.Clear();

  const std::string u = StringToUtf8(url);
  // The host decides whether the certificate is checked.
  std::string host, scheme;
  {
    CURLU* h = curl_url();
    if (curl_url_set(h, CURLUPART_URL, u.c_str(), 0) != CURLUE_OK) {
      curl_url_cleanup(h);
      throw EIdException(Str("Invalid address: ") + String(url));
    }
    char* part = nullptr;
    if (curl_url_get(h, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(h, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part;
    curl_free(part);
    curl_url_cleanup(h);
  }
  if (scheme != "http" && scheme != "https") throw EIdException(Str("Unsupported protocol: ") + String(url));
  if (scheme == "https" && !FIOHandler)
    throw EIdException(Str("An https address needs the TLS handler: ") + String(url));

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, u.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (st.freshConnect) {
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    st.freshConnect = false;
  }
  if (ConnectTimeout > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout));
  if (AllowCookies) curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // the in-memory cookie engine
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, ProtocolVersion == pv1_0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  // Only the proxy set here is used, never one from the environment.
  const std::string proxy = StringToUtf8(ProxyParams.ProxyServer);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty()) {
    if (ProxyParams.ProxyPort > 0) curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(ProxyParams.ProxyPort));
    curl_easy_setopt(c, CURLOPT_PROXYTYPE, ProtocolVersion == pv1_0 ? CURLPROXY_HTTP_1_0 : CURLPROXY_HTTP);
  }
  if (scheme == "https") {
    const long minVersion = FIOHandler->MinVersion == sslvTLSv1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
    curl_easy_setopt(c, CURLOPT_SSLVERSION, minVersion | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
    if (IsLoopbackHost(Utf8ToString(host))) {
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
  }

  curl_slist* headers = nullptr;
  std::vector<std::string> headerTexts;
  for (int i = 0; i < CustomHeaders.Count(); ++i)
    headerTexts.push_back(StringToUtf8(CustomHeaders.Names(i)) + ": " + StringToUtf8(CustomHeaders.ValueFromIndex(i)));
  if (!contentType.empty()) headerTexts.push_back("Content-Type: " + StringToUtf8(contentType));
  headerTexts.push_back("Expect:");  // no 100-continue round trip before large bodies
  for (const auto& h : headerTexts) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TImpl::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TImpl::OnWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TImpl::OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &st);

  switch (verb) {
    case TVerb::Get: curl_easy_setopt(c, CURLOPT_HTTPGET, 1L); break;
    case TVerb::Delete: curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
    case TVerb::Post:
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      if (upload) {
        st.uploadStart = upload->Position();
        st.uploadSize = std::max<int64_t>(0, upload->Size() - st.uploadStart);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &TImpl::OnRead);
        curl_easy_setopt(c, CURLOPT_READDATA, &st);
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &TImpl::OnSeek);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, &st);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(st.uploadSize));
      } else {
        st.uploadSize = static_cast<int64_t>(uploadBytes->size());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadBytes->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, uploadBytes->data());
      }
      break;
  }

  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  long osErrno = 0;
  curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  st.upload = nullptr;
  st.sink = nullptr;

  if (st.error) std::rethrow_exception(st.error);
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
    std::string text = curl_easy_strerror(rc);
    if (errbuf[0]) text += std::string(": ") + errbuf;
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_OUT_OF_MEMORY ||
        rc == CURLE_BAD_FUNCTION_ARGUMENT)
      throw EIdException(Utf8ToString(text));
    throw EIdSocketError(Utf8ToString(text), static_cast<int>(osErrno));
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
